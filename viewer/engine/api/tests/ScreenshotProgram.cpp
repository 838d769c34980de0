// The engine on the screen, for the screenshot check (screenshots.py): the road's panorama in a
// 640 x 480 window loaded from its file, the same bytes as a stream in blocks, a JPEG stream, and
// the panorama again with DirectDraw switched off. Each expected picture is the back buffer the
// engine hands hosts (kvoGetDestDibAddr), which must hold the renderer's own frame of the content.
//   viewer_draw_screenshots.exe <handshake folder>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ContentKit.h"
#include "ScreenshotHandshake.h"
#include "api/ContentSource.h"
#include "api/KvoView.h"
#include "bubble/JpegCodec.h"
#include "render/Output.h"

using namespace kuvo;
using namespace kuvo::viewer;
using namespace kuvo::screenshots;

namespace {

constexpr int kWidth = 640, kHeight = 480;

// Entry points of the engine library, looked up by ordinal. The pointer types come from the
// declarations in the API header, but the cast is unchecked, so each ordinal in Bind must belong
// to the function it is assigned to.
struct Engine {
    HMODULE dll = nullptr;
    template <typename F>
    F At(int ordinal) const {
        // Going through a plain function pointer keeps compilers from warning about the change of
        // signature. A missing ordinal gives null, which Bind tests for.
        return reinterpret_cast<F>(
            reinterpret_cast<void (*)()>(GetProcAddress(dll, MAKEINTRESOURCEA(ordinal))));
    }
    decltype(&::kvoAttachKUVO) attach = nullptr;
    decltype(&::kvoDetachKUVO) detach = nullptr;
    decltype(&::kvoLoad) load = nullptr;
    decltype(&::kvoGetDestDibAddr) dest = nullptr;
    decltype(&::kvoCreateMediaStream) create = nullptr;
    decltype(&::kvoProcessStreamBlock) block = nullptr;
    decltype(&::kvoDestroyMediaStream) destroy = nullptr;
    decltype(&::kvoSetColorDepth) depth = nullptr;
    decltype(&::kvoSetDDEnable) directDraw = nullptr;
    decltype(&::kvoIsKUVOLoaded) loaded = nullptr;
    bool Bind(const std::string& path) {
        dll = LoadLibraryA(path.c_str());
        if (!dll) return false;
        attach = At<decltype(attach)>(1);
        detach = At<decltype(detach)>(2);
        load = At<decltype(load)>(3);
        dest = At<decltype(dest)>(10);
        loaded = At<decltype(loaded)>(11);
        create = At<decltype(create)>(20);
        destroy = At<decltype(destroy)>(21);
        block = At<decltype(block)>(22);
        depth = At<decltype(depth)>(64);
        directDraw = At<decltype(directDraw)>(76);
        return attach && detach && load && dest && loaded && create && destroy && block && depth &&
               directDraw;
    }
} g_engine;

// The program's folder with its trailing backslash, so a file name can be appended directly:
// C:\t\shots.exe gives C:\t\. Without a backslash, npos + 1 wraps to 0 and the result is empty.
std::string Here() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s = path;
    return s.substr(0, s.find_last_of('\\') + 1);
}

// Drains the thread's queue three times with short sleeps, which catches messages posted in
// response to earlier ones. Timer messages are taken out but dropped, so queued ticks cannot
// change the picture; Shot sends the ticks a stream needs straight to the window procedure.
void Pump() {
    MSG msg;
    for (int round = 0; round < 3; ++round) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message != WM_TIMER) DispatchMessageA(&msg);
        Sleep(5);
    }
}

// Pumps everything but the timers while the driver takes the shot.
void PumpNoTimers() { Pump(); }

HWND NewWindow() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "KvoShotHost";
        RegisterClassA(&wc);
        registered = true;
    }
    // A popup without a border has a client area as large as its window, so GetWindowRect in Shot
    // gives exactly the picture's area on the screen.
    HWND window = CreateWindowA("KvoShotHost", "Kuvo", WS_POPUP | WS_VISIBLE, 100, 80, kWidth, kHeight,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    UpdateWindow(window);
    return window;
}

// Copies a packed DIB into a top-down picture of the window's size, cropping what is larger. It
// reads three bytes a pixel, so the DIB must have 24 or 32 bits; Shot's depth code 3 sees to that.
Picture FromDib(const BITMAPINFO* dib) {
    const BITMAPINFOHEADER& h = dib->bmiHeader;
    const int w = h.biWidth, rows = h.biHeight < 0 ? -h.biHeight : h.biHeight, bytes = h.biBitCount / 8;
    // Rows are padded to four bytes: 641 pixels of 24 bits take 1923 bytes, so the stride is 1924.
    const int stride = (w * bytes + 3) & ~3;
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(dib) + h.biSize + 4 * h.biClrUsed;
    Picture p(kWidth, kHeight, 0);
    for (int y = 0; y < std::min(rows, kHeight); ++y)
        for (int x = 0; x < std::min(w, kWidth); ++x) {
            // A positive height means bottom-up rows: of 480 rows, the picture's row 0 is stored
            // as row 479.
            const uint8_t* q = bits + size_t(h.biHeight < 0 ? y : rows - 1 - y) * stride + x * bytes;
            p.pixels[size_t(y) * kWidth + x] = uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
        }
    return p;
}

// Gives the renderer the window's size without a window, so its frame can be compared pixel by
// pixel.
class ReferenceOutput : public COutput {
public:
    RECT* GetOutputRect(RECT* out) override {
        *out = RECT{0, 0, kWidth, kHeight};
        return out;
    }
};

// The renderer's frame of the content file, made here.
bool SameAsRenderer(const Picture& shown, const std::string& path) {
    CContentReader reader(0, 0);
    if (reader.LoadFile(path.c_str(), 32, 0) != kOk) return false;
    CContentSource source(reader);
    source.Refresh();
    ReferenceOutput output;
    output.SetContent(&source);
    if (output.SetSrcImage(0) != 0 || output.Render() != 0) return false;
    const OutputBitmap& d = output.Destination();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* q = d.Pixels() + size_t(y) * d.Stride() + x * d.BytesPerPixel();
            if (shown.pixels[size_t(y) * kWidth + x] != (uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0]))
                return false;
        }
    return true;
}

// Shows the content (a file, or a stream in blocks of the given size), hands the shot over.
bool Shot(const std::string& name, const std::vector<uint8_t>& bytes, const std::string& path, int type,
          int blockSize, int directDraw) {
    HWND window = NewWindow();
    KVOHANDLE h = nullptr;
    if (g_engine.attach(window, 0, 0, 0, &h) != 0) return false;
    // Depth and DirectDraw are set before the load, since the content is read at the depth chosen
    // here.
    g_engine.depth(h, 3);
    g_engine.directDraw(h, directDraw);
    bool ok = true;
    if (blockSize == 0) {
        ok = g_engine.load(h, path.c_str(), 0) == 0;
    } else {
        KVOSTREAM stream = nullptr;
        kvoMediaInfo media{};
        std::snprintf(media.name, sizeof media.name, "http://example.test/%s", name.c_str());
        media.type = type;
        media.view.zoom = 1.0;
        ok = g_engine.create(h, media, &stream) == 0;
        // The last block carries the remainder: 10000 bytes in blocks of 4096 go as 4096, 4096 and
        // 1808. The first refused block ends the loop.
        for (size_t at = 0; ok && at < bytes.size(); at += blockSize)
            ok = g_engine.block(h, stream, bytes.data() + at,
                                int(std::min<size_t>(blockSize, bytes.size() - at))) == 0;
        // The stream timer settles the load: the program gives its ticks.
        intptr_t address = 0;
        // Waits for a back buffer, at most 500 rounds of 25 ms or more. Running out leaves ok
        // unchanged; the dest call after the branch then reports the failure.
        for (int i = 0; ok && i < 500 && g_engine.dest(h, &address) != 0; ++i) {
            SendMessageA(window, WM_TIMER, 200, 0);
            Pump();
            Sleep(10);
        }
        for (int i = 0; i < 3; ++i) SendMessageA(window, WM_TIMER, 200, 0);
        if (stream) g_engine.destroy(h, stream);
    }
    Pump();
    intptr_t address = 0;
    ok = ok && g_engine.dest(h, &address) == 0;
    if (ok) {
        const Picture expected = FromDib(reinterpret_cast<const BITMAPINFO*>(address));
        // Only type 1 is compared with the renderer, because path names the road's content even
        // when the JPEG is streamed.
        if (type == 1 && !SameAsRenderer(expected, path)) {
            std::fprintf(stderr, "%s: the back buffer is not the renderer's frame\n", name.c_str());
            ok = false;
        }
        RECT screen;
        GetWindowRect(window, &screen);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        Pump();
        // HandOver stands first so that the shot is taken even after a mismatch, while the earlier
        // failure still counts.
        ok = HandOver(name, screen, expected, PumpNoTimers) && ok;
    }
    g_engine.detach(h);
    DestroyWindow(window);
    return ok;
}

}  // namespace

// Exit codes: 0 when all shots pass, 1 when one fails, 2 for a missing argument or library, 3 when
// the content file cannot be written, 4 when the JPEG cannot be encoded.
int main(int argc, char** argv) {
    if (argc < 2 || !g_engine.Bind(Here() + "kvoview32.dll")) return 2;
    SetFolder(argv[1]);
    kit::ContentSpec road;
    road.name = "Road";
    road.width = 256;
    road.height = 512;
    const std::vector<uint8_t> bytes = kit::WriteContent(road);
    const std::string path = Here() + "road.kvo";
    if (!kit::WriteFileBytes(path, bytes.data(), bytes.size())) return 3;
    kuvo::CDib picture;
    kit::PaintPicture(picture, 320, 240, 3);
    CMemFile jpeg(4096);
    JpegBlockEncoder encoder(0, false);
    if (!encoder.Encode(jpeg, picture.PackedDib(), 90)) return 4;
    std::vector<uint8_t> jpegBytes(size_t(jpeg.GetLength()));
    // Encoding leaves the file position at the end, so without the rewind Read would return
    // nothing.
    jpeg.SeekToBegin();
    jpeg.Read(jpegBytes.data(), UINT(jpegBytes.size()));
    bool ok = Shot("road", bytes, path, 1, 0, 1);
    // Shot is called before ok is tested, so one failed picture does not keep the later ones from
    // being taken.
    ok = Shot("stream", bytes, path, 1, 4096, 1) && ok;
    ok = Shot("jpeg", jpegBytes, path, 2, 1000, 1) && ok;
    ok = Shot("gdi", bytes, path, 1, 0, 0) && ok;
    return ok ? 0 : 1;
}
