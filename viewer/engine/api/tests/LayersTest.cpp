// The view layers' own switches on an instance of the linked library (the same code the engine
// library is built from): the DirectDraw output and its fall-backs, the idle logo's delay with a
// clock of the test's.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "DrawKit.h"
#include "api/PixelRows.h"

namespace {

using namespace kuvo;
using namespace kuvo::viewer;
using namespace kuvo::viewer::enginetest;

// An instance attached in this program, detached and destroyed at the end.
struct Local {
    HWND window = ShownWindow();
    KVOHANDLE h = nullptr;
    Local() {
        g_sent.clear();
        g_answers.clear();
        EXPECT_EQ(AttachInstance(window, 0, 0, 0, &h), 0);
    }
    ~Local() {
        if (InstanceRecord* record = FindRecord(h)) DetachInstance(record);
        DestroyWindow(window);
    }
    CEngineInstance& I() { return *FindRecord(h)->instance; }
    CHLSdkView& View() { return I().View(); }
};

std::string PatchedContent(const std::string& name, kit::ContentSpec spec, int idleDelay) {
    std::vector<uint8_t> bytes = kit::WriteContent(spec);
    bytes[43] = uint8_t(idleDelay);  // the idle-logo delay of the header
    kit::FixChecksum(bytes);
    const std::string path = ExeDir() + name;
    EXPECT_TRUE(kit::WriteFileBytes(path, bytes.data(), bytes.size()));
    return path;
}

TEST(ViewerLayers, DirectDrawShowsWhatGdiShows) {
    const std::string path = WriteContentFile("dd.kvo", RoadSpec());
    const std::vector<uint32_t> expected = ReferenceFrame(path);
    Local local;
    ASSERT_TRUE(local.View().DirectDrawAvailable());
    local.I().SetColourDepth(32);
    ASSERT_EQ(local.I().Load(path.c_str(), 0), 0);
    Pump();
    EXPECT_TRUE(local.View().DirectDrawEnabled());
    EXPECT_TRUE(local.View().HasPrimarySurface());
    const std::vector<uint32_t> frame = Pixels(local.View().Destination().PackedDib());
    EXPECT_EQ(Differing(frame, expected), 0u);
    RedrawWindow(local.window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Pump();
    EXPECT_EQ(ScreenDiffers(local.window, frame), 0u);
    // Switched off by the host: the same picture through GDI.
    local.View().SetDirectDrawEnabled(0);
    RedrawWindow(local.window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Pump();
    EXPECT_EQ(Differing(Screen(local.window), frame), 0u);
}

// The 24-bit frame widened for a 32-bit screen: every kernel gives the one-by-one loop's pixels
// (blue, green, red, zero) at every width around its step and leaves the bytes past each row's
// pixels, in both buffers, as they were.
TEST(ViewerLayers, WidenedRowsAreTheDisplaysPixels) {
    const WidenKernel kernels[] = {WidenKernel::kPlain, WidenKernel::kSsse3, WidenKernel::kAvx2};
    const int widths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 17, 18, 19, 33, 1024};
    constexpr int kRows = 3, kGuard = 16;
    for (WidenKernel kernel : kernels)
        for (int width : widths) {
            const int fromStride = (3 * width + 3) & ~3, toStride = 4 * width + 8;
            // The source ends right after its last row's pixels, so a kernel reading past them
            // reads the guard, which must not reach the output.
            std::vector<uint8_t> from(size_t(fromStride) * (kRows - 1) + 3 * width + kGuard, 0xA5);
            for (int y = 0; y < kRows; ++y)
                for (int i = 0; i < 3 * width; ++i)
                    from[size_t(y) * fromStride + i] = uint8_t(7 * i + 31 * y + 1);
            std::vector<uint8_t> to(size_t(toStride) * kRows + kGuard, 0x5A);
            WidenRows(from.data(), fromStride, to.data(), toStride, width, kRows, kernel);
            size_t wrong = 0, spilled = 0;
            for (int y = 0; y < kRows; ++y) {
                for (int x = 0; x < width; ++x) {
                    const uint8_t* s = &from[size_t(y) * fromStride + 3 * x];
                    const uint8_t want[4] = {s[0], s[1], s[2], 0};
                    wrong += std::memcmp(&to[size_t(y) * toStride + 4 * x], want, 4) != 0;
                }
                for (int i = 4 * width; i < toStride; ++i) spilled += to[size_t(y) * toStride + i] != 0x5A;
            }
            EXPECT_EQ(wrong, 0u) << "kernel " << int(kernel) << ", width " << width;
            EXPECT_EQ(spilled, 0u) << "kernel " << int(kernel) << ", width " << width;
        }
}

TEST(ViewerLayers, DirectDrawStaysOffWhereItCannotDraw) {
    struct Row {
        const char* what;
        int depths, colourDepth, display;
        bool hugeWindow;
    } rows[] = {
        {"8-bit content", 8, 8, 0, false},
        {"16-bit content on a 5-6-5 display", 16, 16, 16, false},
        {"a surface that cannot be made", 32, 32, 0, true},
    };
    for (const Row& row : rows) {
        kit::ContentSpec spec = RoadSpec();
        spec.depths = row.depths;
        const std::string path = WriteContentFile("ddoff.kvo", spec);
        Local local;
        for (UINT m : {VN_ERRORMESSAGE}) local.I().SetNotification(m, 1);
        g_answers[VN_ERRORMESSAGE] = [](LPARAM) { return LRESULT(1); };
        if (row.display) local.View().SetDisplayProbe([&] { return row.display; });
        local.I().SetColourDepth(row.colourDepth);
        ASSERT_EQ(local.I().Load(path.c_str(), 0), 0) << row.what;
        if (row.hugeWindow) {
            EXPECT_TRUE(local.View().DirectDrawEnabled()) << row.what;
            // Wider than any surface (and any back buffer).
            const RECT huge{0, 0, 70000, 16};
            local.View().SetWindowRect(&huge);
            local.View().SetWindowRect(nullptr);
        }
        Pump();
        EXPECT_FALSE(local.View().DirectDrawEnabled()) << row.what;
        const BITMAPINFO* dib = local.View().Destination().PackedDib();
        ASSERT_NE(dib, nullptr) << row.what;
        RedrawWindow(local.window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        Pump();
        if (dib->bmiHeader.biBitCount >= 24) {
            EXPECT_EQ(ScreenDiffers(local.window, Pixels(dib)), 0u) << row.what;
        }
    }
}

TEST(ViewerLayers, IdleLogoDelayFromTheContent) {
    struct Row {
        int delay, threshold;
    } rows[] = {{0, 15}, {5, 5}, {40, 40}};
    for (const Row& row : rows) {
        const std::string path = PatchedContent("delay.kvo", RoadSpec(), row.delay);
        Local local;
        uint32_t now = 1000000;
        local.View().SetClock([&] { return now; });
        ASSERT_EQ(local.I().Load(path.c_str(), 0), 0);
        Pump();
        // The first tick: an hour without activity.
        SendMessageA(local.window, WM_TIMER, 101, 0);
        EXPECT_TRUE(local.View().IdleLogoShown()) << row.delay;
        // Activity (the default view) takes it away; it comes back after the delay.
        SendMessageA(local.window, WM_COMMAND, ID_VIEW_RESET, 0);
        EXPECT_FALSE(local.View().IdleLogoShown()) << row.delay;
        now += uint32_t(row.threshold - 1);
        SendMessageA(local.window, WM_TIMER, 102, 0);
        EXPECT_FALSE(local.View().IdleLogoShown()) << row.delay;
        now += 1;
        SendMessageA(local.window, WM_TIMER, 102, 0);
        EXPECT_TRUE(local.View().IdleLogoShown()) << row.delay;
    }
}

// B and F are the history's keys; 29698 closes the top-level window, not the view.
TEST(ViewerLayers, KeysAndTheCloseMessage) {
    HWND top = NewHostWindow(WS_OVERLAPPEDWINDOW, 300, 200);
    HWND child = CreateWindowA("KvoTestHost", "view", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    KVOHANDLE h = nullptr;
    ASSERT_EQ(AttachInstance(child, 0, 0, 0, &h), 0);
    SendMessageA(child, WM_KEYDOWN, 'B', 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, child, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(msg.wParam, ID_HISTORY_BACK);
    SendMessageA(child, WM_KEYDOWN, 'F', 0);
    ASSERT_TRUE(PeekMessageA(&msg, child, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(msg.wParam, ID_HISTORY_FORWARD);
    g_destroys = 0;
    SendMessageA(child, WM_CLOSETOPWINDOW, 0, 0);
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(FindRecord(h), nullptr);  // the instance went with its window
}

}  // namespace
