// Drawing: the engine attached to a shown window draws the renderer's frame of the loaded or
// streamed content through GDI or DirectDraw; the back buffer hosts read by its address holds the
// frame and the window shows it. The layers' own switches (DirectDraw, the idle logo with a clock
// of the test's) are driven on an instance of the linked library; what hosts see goes through
// kvoview32.dll bound by ordinal.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "EngineHost.h"
#include "bubble/JpegCodec.h"

namespace {

using namespace kuvo;
using namespace kuvo::viewer;
using namespace kuvo::viewer::enginetest;

constexpr int kWidth = 640, kHeight = 480;

// Every message but the timers (the test gives those).
void Pump() {
    MSG msg;
    for (int round = 0; round < 3; ++round) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message != WM_TIMER) DispatchMessageA(&msg);
        Sleep(5);
    }
}

HWND ShownWindow() {
    HWND window = NewHostWindow(WS_POPUP | WS_VISIBLE, kWidth, kHeight);
    UpdateWindow(window);
    return window;
}

// The back buffer's pixels as 0xRRGGBB, top row first (32 or 24 bits).
std::vector<uint32_t> Pixels(const BITMAPINFO* dib, int* width = nullptr, int* height = nullptr) {
    const BITMAPINFOHEADER& h = dib->bmiHeader;
    const int w = h.biWidth, rows = h.biHeight < 0 ? -h.biHeight : h.biHeight, bytes = h.biBitCount / 8;
    if (width) *width = w;
    if (height) *height = rows;
    const int stride = (w * bytes + 3) & ~3;
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(dib) + h.biSize + 4 * h.biClrUsed;
    std::vector<uint32_t> out(size_t(w) * rows);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* row = bits + size_t(h.biHeight < 0 ? y : rows - 1 - y) * stride;
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = row + x * bytes;
            out[size_t(y) * w + x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
    return out;
}

// What the window shows, read back through GDI, as 0xRRGGBB.
std::vector<uint32_t> Screen(HWND window, int width = kWidth, int height = kHeight) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP section = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, section);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    GdiFlush();
    std::vector<uint32_t> out(static_cast<uint32_t*>(bits),
                              static_cast<uint32_t*>(bits) + size_t(width) * height);
    for (uint32_t& p : out) p &= 0xFFFFFF;
    SelectObject(memory, old);
    DeleteObject(section);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    return out;
}

// The frame the renderer draws of the content in a 640 x 480 output, independently of the
// engine's windows: the content read again from the file, the render output over it.
class ReferenceOutput : public COutput {
public:
    RECT* GetOutputRect(RECT* out) override {
        *out = RECT{0, 0, kWidth, kHeight};
        return out;
    }
};

std::vector<uint32_t> ReferenceFrame(const std::string& path) {
    CContentReader reader(0, 0);
    EXPECT_EQ(reader.LoadFile(path.c_str(), 32, 0), kOk);
    CContentSource source(reader);
    source.Refresh();
    ReferenceOutput output;
    output.SetContent(&source);
    EXPECT_EQ(output.SetSrcImage(0), 0);
    EXPECT_EQ(output.Render(), 0);
    const OutputBitmap& d = output.Destination();
    std::vector<uint32_t> out(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = d.Pixels() + size_t(y) * d.Stride() + x * d.BytesPerPixel();
            out[size_t(y) * kWidth + x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    return out;
}

size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return a.size() + b.size();
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

kit::ContentSpec RoadSpec() {
    kit::ContentSpec spec;
    spec.name = "Road";
    // Two hemispheres, the back one below the front one.
    spec.width = 256;
    spec.height = 512;
    return spec;
}

const BITMAPINFO* DestDib(KVOHANDLE h) {
    intptr_t address = 0;
    if (TheEngine().kvoGetDestDibAddr(h, &address) != 0) return nullptr;
    return reinterpret_cast<const BITMAPINFO*>(address);
}

bool TickUntil(HWND window, UINT message) {
    for (int i = 0; i < 500; ++i) {
        SendMessageA(window, WM_TIMER, 200, 0);
        Pump();
        for (const Sent& s : g_sent)
            if (s.message == message) return true;
        Sleep(10);
    }
    return false;
}

// ---- through the library ----

TEST(ViewerDraw, TheWindowShowsTheRenderersFrame) {
    const Engine& e = TheEngine();
    const std::string path = WriteContentFile("road.kvo", RoadSpec());
    const std::vector<uint32_t> expected = ReferenceFrame(path);
    const std::vector<uint8_t> bytes = kit::WriteContent(RoadSpec());
    // The file, and the same bytes as streams in blocks of several sizes.
    for (int block : {0, 4096, 65536}) {
        Attached host(ShownWindow());
        host.Notify(VN_MEDIALOADED);
        ASSERT_EQ(e.kvoSetColorDepth(host.h, 3), 0);
        EXPECT_EQ(e.kvoGetDestDibAddr(host.h, nullptr), -3);
        intptr_t none = 0;
        EXPECT_EQ(e.kvoGetDestDibAddr(host.h, &none), -14);  // nothing loaded yet
        KVOSTREAM stream = nullptr;
        if (block == 0) {
            ASSERT_EQ(e.kvoLoad(host.h, path.c_str(), 0), 0);
        } else {
            ASSERT_EQ(e.kvoCreateMediaStream(host.h, Media("http://example.test/road.kvo", 1), &stream), 0);
            for (size_t at = 0; at < bytes.size(); at += block)
                ASSERT_EQ(e.kvoProcessStreamBlock(host.h, stream, bytes.data() + at,
                                                  int(std::min<size_t>(block, bytes.size() - at))),
                          0);
            ASSERT_TRUE(TickUntil(host.window, VN_MEDIALOADED)) << block;
        }
        Pump();
        const BITMAPINFO* dib = DestDib(host.h);
        ASSERT_NE(dib, nullptr) << block;
        int w = 0, h = 0;
        const std::vector<uint32_t> frame = Pixels(dib, &w, &h);
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        EXPECT_LT(dib->bmiHeader.biHeight, 0);  // top-down rows
        EXPECT_EQ(Differing(frame, expected), 0u) << block;
        RedrawWindow(host.window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        Pump();
        EXPECT_EQ(Differing(Screen(host.window), frame), 0u) << block;
        if (stream) {
            EXPECT_EQ(e.kvoDestroyMediaStream(host.h, stream), 0);
        }
        // Closing frees the back buffer.
        EXPECT_EQ(e.kvoClose(host.h), 0);
        intptr_t address = 0;
        EXPECT_EQ(e.kvoGetDestDibAddr(host.h, &address), -14);
    }
}

TEST(ViewerDraw, AJpegStreamShows) {
    const Engine& e = TheEngine();
    kuvo::CDib picture;
    kit::PaintPicture(picture, 320, 240, 3);
    CMemFile jpeg(4096);
    JpegBlockEncoder encoder(0, false);
    ASSERT_NE(encoder.Encode(jpeg, picture.PackedDib(), 90), 0);
    std::vector<uint8_t> bytes(size_t(jpeg.GetLength()));
    jpeg.SeekToBegin();
    jpeg.Read(bytes.data(), UINT(bytes.size()));
    ASSERT_GT(bytes.size(), 2u);
    ASSERT_EQ(bytes[0], 0xFF);
    ASSERT_EQ(bytes[1], 0xD8);
    Attached host(ShownWindow());
    for (UINT m : {VN_CONTENTSHOWN, VN_MEDIALOADED, VN_MEDIAFAILED}) host.Notify(m);
    ASSERT_EQ(e.kvoSetColorDepth(host.h, 3), 0);
    KVOSTREAM stream = nullptr;
    ASSERT_EQ(e.kvoCreateMediaStream(host.h, Media("http://example.test/p.jpg", 2), &stream), 0);
    for (size_t at = 0; at < bytes.size(); at += 1000)
        ASSERT_EQ(e.kvoProcessStreamBlock(host.h, stream, bytes.data() + at,
                                          int(std::min<size_t>(1000, bytes.size() - at))),
                  0);
    // The picture's end is where its decoder ends: destroying the stream ends the load.
    ASSERT_TRUE(TickUntil(host.window, VN_CONTENTSHOWN));
    EXPECT_EQ(e.kvoDestroyMediaStream(host.h, stream), 0);
    Pump();
    const BITMAPINFO* dib = DestDib(host.h);
    ASSERT_NE(dib, nullptr);
    const std::vector<uint32_t> frame = Pixels(dib);
    // A flat picture fills the window: more than a few colours, and no white logo background.
    size_t white = 0;
    for (uint32_t p : frame) white += p == 0xFFFFFF;
    EXPECT_LT(white, frame.size() / 100);
    EXPECT_EQ(Differing(Screen(host.window), frame), 0u);
    const std::vector<UINT> sent = SentMessages();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), VN_MEDIAFAILED), 0);
}

TEST(ViewerDraw, WithoutContentTheLogoShowsOnWhite) {
    Attached host(ShownWindow());
    RedrawWindow(host.window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    Pump();
    const std::vector<uint32_t> shot = Screen(host.window);
    size_t white = 0, logo = 0;
    for (uint32_t p : shot) white += p == 0xFFFFFF, logo += p == 0x2040A0;
    EXPECT_GT(logo, 1000u);  // the engine's own logo, centred
    EXPECT_EQ(white + logo, shot.size());
    EXPECT_EQ(shot[0], 0xFFFFFFu);
    EXPECT_EQ(shot[size_t(kHeight / 2) * kWidth + kWidth / 2 - 80 + 14 + 3], 0x2040A0u);
}

}  // namespace
