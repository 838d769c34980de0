// The shell around the content: streams one after another on one instance, content the renderer
// cannot draw refused from a file and from a stream, the stream timer that runs only while a
// streamed load is pending, the view timers reaching the host once there is output, and the depth
// the content is read and drawn at (palette output included).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "DrawKit.h"
#include "bubble/BubbleFormat.h"
#include "engine/ContentHeader.h"

namespace {

using namespace kuvo;
using namespace kuvo::viewer;
using namespace kuvo::viewer::enginetest;

// What the host window's procedure saw of the engine's ticks, by timer id.
std::map<WPARAM, int> g_ticks;

LRESULT CALLBACK CountingHost(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        ++g_ticks[wParam];
        return 0;
    }
    return HostProcedure(window, message, wParam, lParam);
}

// A shown host window whose timers are counted here instead of handled.
HWND CountingWindow() {
    HWND window = ShownWindow();
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingHost));
    return window;
}

// An instance attached in this program (the linked shell), for what the interface cannot show:
// the loader's worker and the view's timers.
// The window stays the caller's when it gives one (destroying a top-level window may take Wine
// two seconds).
struct Local {
    HWND window;
    bool own;
    KVOHANDLE h = nullptr;
    explicit Local(HWND host = nullptr) : window(host ? host : ShownWindow()), own(!host) {
        g_sent.clear();
        g_answers.clear();
        EXPECT_EQ(AttachInstance(window, 0, 0, 0, &h), 0);
        I().SetColourDepth(32);
    }
    ~Local() {
        if (InstanceRecord* record = FindRecord(h)) DetachInstance(record);
        if (own) DestroyWindow(window);
    }
    CEngineInstance& I() { return *FindRecord(h)->instance; }
};

// Whether timer 200 is still set on the window (asking kills it).
bool StreamTimerSet(HWND window) { return KillTimer(window, 200) != 0; }

std::vector<UINT> Without(std::vector<UINT> sent, UINT message) {
    sent.erase(std::remove(sent.begin(), sent.end(), message), sent.end());
    return sent;
}

// Content the reader refuses (29993): the true-colour block is a byte longer than its JPEG data.
std::vector<uint8_t> RefusedContent() {
    kit::ContentSpec spec = RoadSpec();
    spec.coding = 119;
    spec.depths = 8 | 16;
    std::vector<uint8_t> b = kit::WriteContent(spec);
    ContentHeader x;
    std::memcpy(static_cast<BubbleHeaderFields*>(&x), b.data(), kContentHeaderSize);
    const size_t end = x.headerLength + 4 * x.paletteCount + x.thumbnailSize + x.hotSpotSize + x.media1Size +
                       x.media2Size + x.image8Size + x.image16Size;
    b.insert(b.begin() + std::ptrdiff_t(end), 0);
    ++x.image16Size;
    std::memcpy(b.data(), x.Bytes(), kContentHeaderSize);
    kit::FixChecksum(b);
    return b;
}

// Streams one after another on one instance: each ends in its own notifications, and a good one
// after a finished, a refused or a failed one shows its image (the second stream once answered
// "Out of memory." and 29958, the first tick taking the last load's published "image there";
// and a failure after a refused stream was reported as refused).
TEST(ViewerShell, StreamsOneAfterAnotherEachEndInTheirOwnNotifications) {
    const Engine& e = TheEngine();
    const std::vector<uint8_t> good = kit::WriteContent(RoadSpec());
    CContentReader reference(0, 0);
    ASSERT_EQ(kit::LoadWhole(reference, good, 32, 0), kOk);
    const std::vector<uint8_t> refused = RefusedContent();
    std::vector<uint8_t> broken = good;
    broken[6] ^= 0xFF;  // the header's checksum
    const struct {
        const std::vector<uint8_t>* bytes;
        std::vector<UINT> sent;
    } rows[] = {
        {&good, {VN_CONTENTSHOWN, VN_MEDIALOADED}},
        {&good, {VN_CONTENTSHOWN, VN_MEDIALOADED}},
        {&refused, {VN_LOADABORTED}},
        {&broken, {VN_MEDIAFAILED}},
        {&good, {VN_CONTENTSHOWN, VN_MEDIALOADED}},
    };
    Attached host(ShownWindow());
    for (UINT m : {VN_CONTENTSHOWN, VN_MEDIALOADED, VN_MEDIAFAILED, VN_LOADABORTED, VN_ERRORMESSAGE})
        host.Notify(m);
    g_answers[VN_ERRORMESSAGE] = [](LPARAM) { return 1; };  // no message box
    ASSERT_EQ(e.kvoSetColorDepth(host.h, 3), 0);
    int round = 0;
    for (const auto& r : rows) {
        g_sent.clear();
        KVOSTREAM stream = nullptr;
        ASSERT_EQ(e.kvoCreateMediaStream(host.h, Media("http://example.test/road.kvo", 1), &stream), 0);
        // A tick before the first block finds nothing there yet.
        SendMessageA(host.window, WM_TIMER, 200, 0);
        for (size_t at = 0; at < r.bytes->size(); at += 4096)
            ASSERT_EQ(e.kvoProcessStreamBlock(host.h, stream, r.bytes->data() + at,
                                              int(std::min<size_t>(4096, r.bytes->size() - at))),
                      0);
        ASSERT_TRUE(TickUntil(host.window, r.sent.back())) << round;
        const std::vector<UINT> sent = SentMessages();
        EXPECT_EQ(Without(sent, VN_ERRORMESSAGE), r.sent) << round;
        if (r.bytes == &good) {
            EXPECT_EQ(std::count(sent.begin(), sent.end(), VN_ERRORMESSAGE), 0) << round;
            intptr_t address = 0;
            ASSERT_EQ(e.kvoGetSrcDibAddr(host.h, &address), 0) << round;
            EXPECT_EQ(DibSignature(address), kit::Signature(reference)) << round;
            EXPECT_NE(DestDib(host.h), nullptr) << round;
        }
        EXPECT_EQ(e.kvoDestroyMediaStream(host.h, stream), 0);
        ++round;
    }
}

// Content the renderer can never draw (a sphere image half as tall as wide) ends as content the
// reader refuses, from a file and from a stream: no "shown" or "loaded" (once both were sent and
// the window stayed empty), no error text, no back buffer, nothing loaded; the instance then
// shows good content as before. A drawable sphere and a flat picture of the same shape load.
TEST(ViewerShell, ContentTheRendererCannotDrawIsRefused) {
    const Engine& e = TheEngine();
    kit::ContentSpec wide = RoadSpec();
    wide.height = wide.width / 2;
    kit::ContentSpec flat = wide;
    flat.projection = 1;
    const struct {
        kit::ContentSpec spec;
        bool drawn;
    } rows[] = {{wide, false}, {RoadSpec(), true}, {flat, true}, {RoadSpec(), true}};
    Attached host(ShownWindow());
    for (UINT m : {VN_CONTENTSHOWN, VN_MEDIALOADED, VN_MEDIAFAILED, VN_LOADABORTED, VN_ERRORMESSAGE})
        host.Notify(m);
    g_answers[VN_ERRORMESSAGE] = [](LPARAM) { return 1; };  // no message box
    ASSERT_EQ(e.kvoSetColorDepth(host.h, 3), 0);
    int row = 0;
    for (const auto& r : rows) {
        for (bool streamed : {false, true}) {
            const std::string what = "row " + std::to_string(row) + (streamed ? ", stream" : ", file");
            const std::vector<uint8_t> bytes = kit::WriteContent(r.spec);
            g_sent.clear();
            KVOSTREAM stream = nullptr;
            if (!streamed) {
                const std::string path = ExeDir() + "undrawable" + std::to_string(row) + ".kvo";
                ASSERT_TRUE(kit::WriteFileBytes(path, bytes.data(), bytes.size()));
                EXPECT_EQ(e.kvoLoad(host.h, path.c_str(), 0), r.drawn ? 0 : KVO_E_REFUSED) << what;
            } else {
                ASSERT_EQ(e.kvoCreateMediaStream(host.h, Media("http://example.test/wide.kvo", 1), &stream),
                          0);
                ASSERT_EQ(e.kvoProcessStreamBlock(host.h, stream, bytes.data(), int(bytes.size())), 0);
                ASSERT_TRUE(TickUntil(host.window, r.drawn ? VN_MEDIALOADED : VN_LOADABORTED)) << what;
            }
            const std::vector<UINT> expected = r.drawn    ? std::vector<UINT>{VN_CONTENTSHOWN, VN_MEDIALOADED}
                                               : streamed ? std::vector<UINT>{VN_LOADABORTED}
                                                          : std::vector<UINT>{VN_MEDIAFAILED};
            EXPECT_EQ(SentMessages(), expected) << what;
            int loaded = -1;
            EXPECT_EQ(e.kvoIsKUVOLoaded(host.h, &loaded), 0) << what;
            EXPECT_EQ(loaded, r.drawn ? 1 : 0) << what;
            EXPECT_EQ(DestDib(host.h) != nullptr, r.drawn) << what;
            if (stream) {
                EXPECT_EQ(e.kvoDestroyMediaStream(host.h, stream), 0) << what;
            }
        }
        ++row;
    }
}

// Timer 200 runs while a streamed load is pending and no longer: a load that ended after the
// last tick is settled when its stream goes (shown, reported, the timer killed), and a stream
// whose content was closed or replaced by a file leaves no timer and shows nothing of its own.
TEST(ViewerShell, TheStreamTimerRunsOnlyWhileALoadIsPending) {
    const std::string file = WriteContentFile("file.kvo", RoadSpec());
    kit::ContentSpec other = RoadSpec();
    other.version = 5;  // another picture
    const std::vector<uint8_t> bytes = kit::WriteContent(other);
    CContentReader reference(0, 0);
    ASSERT_EQ(kit::LoadWhole(reference, bytes, 32, 0), kOk);
    CMediaItem item;
    item.name = "http://example.test/other.kvo";
    item.type = 1;
    const HWND window = ShownWindow();
    for (const char* end : {"destroyed after the worker ended", "closed", "file loaded"}) {
        Local local(window);
        CEngineInstance& I = local.I();
        for (UINT m : {VN_CONTENTSHOWN, VN_MEDIALOADED, VN_MEDIAFAILED, VN_ERRORMESSAGE})
            I.SetNotification(m, 1);
        CMediaStream* stream = I.CreateMediaStream(item);
        ASSERT_NE(stream, nullptr);
        const size_t pushed = end[0] == 'd' ? bytes.size() : bytes.size() / 2;
        ASSERT_NE(I.ProcessStreamBlock(stream, bytes.data(), int(pushed)), 0);
        if (end[0] == 'd') {
            // No tick meanwhile: the worker reads everything and ends.
            for (int i = 0; i < 500 && I.Content().WorkerExitCode() == kWorkerRunning; ++i) Sleep(10);
            ASSERT_NE(I.Content().WorkerExitCode(), kWorkerRunning);
            EXPECT_TRUE(g_sent.empty());
            I.DestroyMediaStream(stream);
            EXPECT_EQ(SentMessages(), (std::vector<UINT>{VN_CONTENTSHOWN, VN_MEDIALOADED})) << end;
            EXPECT_EQ(kit::Signature(I.Content()), kit::Signature(reference)) << end;
            EXPECT_FALSE(I.View().Destination().IsEmpty()) << end;
            EXPECT_FALSE(StreamTimerSet(local.window)) << end;
            continue;
        }
        if (end[0] == 'c') {
            I.Close();
        } else {
            ASSERT_EQ(I.Load(file.c_str(), 0), 0);
        }
        const std::vector<UINT> before = SentMessages();
        SendMessageA(local.window, WM_TIMER, 200, 0);
        Pump();
        EXPECT_EQ(SentMessages(), before) << end;  // nothing of the stream's own, no error text
        EXPECT_FALSE(StreamTimerSet(local.window)) << end;
        EXPECT_EQ(I.IsLoaded(), end[0] == 'c' ? 0 : 1) << end;
        I.DestroyMediaStream(stream);
        EXPECT_EQ(SentMessages(), before) << end;
    }
    DestroyWindow(window);
}

// The view timers run from the attach on; the host's procedure gets ticks 101 to 103 once the
// view has output (they are the view's own before), as the control's refresh and spin expect.
TEST(ViewerShell, ViewTicksReachTheHostOnceThereIsOutput) {
    const std::string path = WriteContentFile("ticks.kvo", RoadSpec());
    const HWND window = CountingWindow();
    Local local(window);
    const auto run = [&](int milliseconds) {
        g_ticks.clear();
        int queued = 0;
        const DWORD start = GetTickCount();
        MSG msg;
        while (GetTickCount() - start < DWORD(milliseconds)) {
            while (PeekMessageA(&msg, local.window, 0, 0, PM_REMOVE)) {
                queued += msg.message == WM_TIMER && msg.wParam == 101;
                DispatchMessageA(&msg);
            }
            Sleep(5);
        }
        return queued;
    };
    EXPECT_GE(run(300), 2);  // the view's timer runs without content
    EXPECT_EQ(g_ticks[101] + g_ticks[102] + g_ticks[103], 0);
    ASSERT_EQ(local.I().Load(path.c_str(), 0), 0);
    EXPECT_GE(run(300), 2);
    EXPECT_GE(g_ticks[101], 2);
    EXPECT_GE(g_ticks[102], 2);
    local.I().Close();
    EXPECT_GE(run(300), 2);
    EXPECT_EQ(g_ticks[101] + g_ticks[102] + g_ticks[103], 0);
    if (InstanceRecord* record = FindRecord(local.h)) DetachInstance(record);
    DestroyWindow(window);
}

// The window's pixels as 0xRRGGBB from a packed DIB of 8 bits (through its colour table), or 24.
std::vector<uint32_t> Colours(const BITMAPINFO* dib) {
    const BITMAPINFOHEADER& h = dib->bmiHeader;
    if (h.biBitCount != 8) return Pixels(dib);
    const int w = h.biWidth, rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const uint8_t* bits =
        reinterpret_cast<const uint8_t*>(dib) + h.biSize + 4 * (h.biClrUsed ? h.biClrUsed : 256);
    const int stride = (w + 3) & ~3;
    std::vector<uint32_t> out(size_t(w) * rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < w; ++x) {
            const RGBQUAD q = dib->bmiColors[bits[size_t(h.biHeight < 0 ? y : rows - 1 - y) * stride + x]];
            out[size_t(y) * w + x] = uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
        }
    return out;
}

// kvoSetColorDepth chooses the content's block and the pixels it is read at, and the back
// buffer takes the content's format: the palette image at 8 bits with its colour table, the
// true-colour image at 16 bits, and at 32 bits as 24-bit pixels (the display's 32 bits for code
// 0; the print instance's 3 included). With the palette switches of the stand-alone viewer, its
// print instance and the control (attach 1, 1), the window shows the back buffer.
TEST(ViewerShell, TheColourDepthChoosesWhatIsReadAndDrawn) {
    const Engine& e = TheEngine();
    const struct {
        int coding;
        int code;
        int bits;
    } rows[] = {{153, 1, 8}, {153, 2, 24}, {153, 3, 24}, {153, 0, 24},
                {119, 1, 8}, {119, 2, 16}, {119, 3, 24}, {119, 0, 24}};
    const HWND window = ShownWindow();
    for (const auto& r : rows) {
        kit::ContentSpec spec = RoadSpec();
        spec.depths = 8 | 32;
        spec.coding = r.coding;
        const std::string path = WriteContentFile("depths.kvo", spec);
        for (int palette : {0, 1}) {
            KVOHANDLE h = nullptr;
            ASSERT_EQ(e.kvoAttachKUVO(window, palette, palette, 0, &h), 0);
            ASSERT_EQ(e.kvoSetColorDepth(h, r.code), 0);
            ASSERT_EQ(e.kvoLoad(h, path.c_str(), 0), 0);
            Pump();
            intptr_t source = 0;
            ASSERT_EQ(e.kvoGetSrcDibAddr(h, &source), 0);
            EXPECT_EQ(reinterpret_cast<const BITMAPINFO*>(source)->bmiHeader.biBitCount, r.bits)
                << r.coding << " " << r.code;
            const BITMAPINFO* dib = DestDib(h);
            ASSERT_NE(dib, nullptr) << r.coding << " " << r.code << " " << palette;
            EXPECT_EQ(dib->bmiHeader.biBitCount, r.bits) << r.coding << " " << r.code;
            if (r.bits != 16) {  // the display's own rounding of 5-bit colours aside
                const std::vector<uint32_t> frame = Colours(dib);
                EXPECT_GT(std::count_if(frame.begin(), frame.end(), [](uint32_t p) { return p != 0; }),
                          std::ptrdiff_t(frame.size() / 2))
                    << r.coding << " " << r.code;
                RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                Pump();
                EXPECT_EQ(ScreenDiffers(window, frame), 0u) << r.coding << " " << r.code << " " << palette;
            }
            e.kvoDetachKUVO(h);
        }
    }
    DestroyWindow(window);
}

// Copies into the caller's buffers stay within their documented sizes: a thumbnail in the
// 40 + 1024 + 16384 bytes of a 256-colour 128 x 128 picture, palettes in 256 entries.
TEST(ViewerShell, CopiesIntoCallerBuffersStayInTheirSizes) {
    const Engine& e = TheEngine();
    kit::ContentSpec spec = RoadSpec();
    spec.depths = 8 | 32;
    const std::string path = WriteContentFile("buffers.kvo", spec);
    constexpr size_t kThumbnail = 40 + 1024 + 16384, kGuard = 64;
    std::vector<uint8_t> buffer(kThumbnail + kGuard, 0xCD);
    ASSERT_EQ(e.kvoGetThumbnail(path.c_str(), buffer.data()), 0);
    const auto* info = reinterpret_cast<const BITMAPINFOHEADER*>(buffer.data());
    EXPECT_EQ(info->biWidth, 128);
    EXPECT_EQ(std::abs(info->biHeight), 128);
    EXPECT_EQ(info->biBitCount, 8);
    EXPECT_EQ(std::count(buffer.begin() + kThumbnail, buffer.end(), 0xCD), std::ptrdiff_t(kGuard));

    Attached host(ShownWindow());
    ASSERT_EQ(e.kvoSetColorDepth(host.h, 1), 0);
    ASSERT_EQ(e.kvoLoad(host.h, path.c_str(), 0), 0);
    for (int fromFile : {0, 1}) {
        std::vector<RGBQUAD> entries(256 + 16, RGBQUAD{0xCD, 0xCD, 0xCD, 0xCD});
        int count = -1;
        ASSERT_EQ(fromFile ? e.kvoGetPalette2(path.c_str(), entries.data(), &count)
                           : e.kvoGetPalette(host.h, entries.data(), &count),
                  0);
        EXPECT_GT(count, 0) << fromFile;
        EXPECT_LE(count, 256) << fromFile;
        for (size_t i = 256; i < entries.size(); ++i) EXPECT_EQ(entries[i].rgbReserved, 0xCD) << fromFile;
        EXPECT_EQ(std::memcmp(entries.data(), reinterpret_cast<const BITMAPINFO*>(DestDib(host.h))->bmiColors,
                              sizeof(RGBQUAD) * size_t(count)),
                  0)
            << "the back buffer draws with the content's palette";
    }
}

// Surround mode (row 78) and back: the content's own projection returns.
TEST(ViewerShell, LeavingSurroundModeRestoresTheProjection) {
    const Engine& e = TheEngine();
    kit::ContentSpec flat = RoadSpec();
    flat.projection = 1;
    const std::string path = WriteContentFile("surround.kvo", flat);
    Attached host(ShownWindow());
    ASSERT_EQ(e.kvoLoad(host.h, path.c_str(), 0), 0);
    const auto kind = [&] {
        kvoContentInfo info{};
        EXPECT_EQ(e.kvoGetKUVOInfo(host.h, &info), 0);
        return info.kind;
    };
    EXPECT_EQ(kind(), 1);
    ASSERT_EQ(e.kvoSetSurroundDewarp(host.h, 1, 90, -90, 0), 0);
    EXPECT_NE(kind(), 1);
    ASSERT_EQ(e.kvoSetSurroundDewarp(host.h, 1, 80, -90, 0), 0);  // twice on keeps the original
    ASSERT_EQ(e.kvoSetSurroundDewarp(host.h, 0, 0, 0, 0), 0);
    EXPECT_EQ(kind(), 1);
    Pump();
    EXPECT_NE(DestDib(host.h), nullptr);
}

// On a palette display (run by palette_display.sh on an 8-bit display of its own; skipped on
// others): the content is read at 8 bits, DirectDraw asked for stays off, and the window shows
// the frame. Probing the display for DirectDraw once wrote a whole colour table past the record
// it had room for, and the load never returned.
TEST(ViewerPaletteDisplay, DirectDrawStaysOffAndTheFrameShows) {
    HDC screen = GetDC(nullptr);
    const int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    if (bits > 8) GTEST_SKIP() << "a display of " << bits << " bits";
    const Engine& e = TheEngine();
    kit::ContentSpec spec = RoadSpec();
    spec.depths = 8 | 32;
    const std::string path = WriteContentFile("palette.kvo", spec);
    const HWND window = ShownWindow();
    KVOHANDLE h = nullptr;
    ASSERT_EQ(e.kvoAttachKUVO(window, 1, 1, 0, &h), 0);
    ASSERT_EQ(e.kvoSetDDEnable(h, 1), 0);
    ASSERT_EQ(e.kvoLoad(h, path.c_str(), 0), 0);
    Pump();
    intptr_t source = 0;
    ASSERT_EQ(e.kvoGetSrcDibAddr(h, &source), 0);
    EXPECT_EQ(reinterpret_cast<const BITMAPINFO*>(source)->bmiHeader.biBitCount, 8);
    const BITMAPINFO* dib = DestDib(h);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->bmiHeader.biBitCount, 8);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Pump();
    // The display shows the frame in its own nearest colours: no logo on white.
    const std::vector<uint32_t> shot = Screen(window);
    EXPECT_LT(std::count(shot.begin(), shot.end(), 0xFFFFFFu), std::ptrdiff_t(shot.size() / 100));
    e.kvoDetachKUVO(h);
    DestroyWindow(window);
}

}  // namespace
