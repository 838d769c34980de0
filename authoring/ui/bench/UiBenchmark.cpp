// Times of the window pieces under load: the fitted drawing of a large pixmap, and the task pane
// fed by a task thread at 1000 reports a second while the user-interface thread runs its loop.
#include <windows.h>
// windows.h first: commctrl.h needs its types.
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "basic/graphic/BufferPixmap.h"
#include "mfc/Frame.h"
#include "ui/PixmapDrawing.h"
#include "ui/TaskStatusBar.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void FitBenchmark(bool topDown) {
    kuvo::BufferPixmap pixmap(4096, 2048, kuvo::kFormatBGRA, topDown);
    for (int32_t y = 0; y < 2048; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(pixmap.GetPixelAddress(0, y));
        for (int32_t x = 0; x < 4096; ++x) row[x] = uint32_t(x * 0x010203 + y * 0x030201);
    }
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 1024, 512);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const int runs = 20;
    std::vector<double> times;
    kuvo::Rect drawn;
    for (int i = 0; i < runs + 1; ++i) {
        Clock::time_point start = Clock::now();
        kuvo::DrawPixmapFitted(drawn, dc, pixmap, kuvo::Rect(0, 0, 1024, 512));
        GdiFlush();
        if (i) times.push_back(Milliseconds(Clock::now() - start));  // the first run warms up
    }
    std::sort(times.begin(), times.end());
    std::printf(
        "fit 4096 x 2048 %s into 1024 x 512: median %.2f ms, worst %.2f ms (%d runs; goal below 16 ms)\n",
        topDown ? "top-down" : "bottom-up", times[times.size() / 2], times.back(), runs);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}

void ProgressBenchmark() {
    INITCOMMONCONTROLSEX init = {sizeof init, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&init);
    auto* frame = new kuvo::CFrameWnd;
    frame->Create(nullptr, "progress benchmark", WS_OVERLAPPEDWINDOW, kuvo::CRect(0, 0, 700, 200));
    kuvo::CTaskStatusBar bar;
    bar.Create(frame);
    frame->RecalcLayout();
    HWND pane = bar.Pane().GetSafeHwnd();

    const int seconds = 3, perSecond = 1000;
    std::atomic<bool> done{false};
    std::vector<double> reports;
    reports.reserve(seconds * perSecond);
    std::thread task([&] {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < seconds * perSecond; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000LL / perSecond));
            char text[64];
            std::snprintf(text, sizeof text, "Stitching Scene %d", i / 500);
            Clock::time_point before = Clock::now();
            bar.SetProgress(text, (i / 10) % 101);
            reports.push_back(Milliseconds(Clock::now() - before));
        }
        bar.SetProgress("Stitching done", 100);
        done = true;
    });

    // The user-interface thread's loop: every message dispatched, the pane's updates counted.
    int updates = 0;
    Clock::time_point reportsEnd{};
    while (true) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        MSG msg;
        if (PeekMessageA(&msg, pane, kuvo::CTaskProgressPane::kUpdateMessage,
                         kuvo::CTaskProgressPane::kUpdateMessage, PM_REMOVE)) {
            ++updates;
            DispatchMessageA(&msg);
        }
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message != WM_TIMER) DispatchMessageA(&msg);
        if (done && reportsEnd == Clock::time_point{}) reportsEnd = Clock::now();
        if (done && bar.Pane().ShownText() == "Stitching done") break;
    }
    const double catchUp = Milliseconds(Clock::now() - reportsEnd);
    task.join();
    std::sort(reports.begin(), reports.end());
    // One update is posted at a time and shows the latest report, so the queue never grows: what
    // is left when the reports stop is at most that one update.
    std::printf(
        "task pane: %d reports in %d s, %d updates shown, the last report shown %.1f ms after the "
        "task thread's last one; a report takes %.4f ms (median), %.4f ms (99th percentile) on the task "
        "thread\n",
        seconds * perSecond + 1, seconds, updates, catchUp, reports[reports.size() / 2],
        reports[reports.size() * 99 / 100]);
    frame->DestroyWindow();
}

}  // namespace

int main() {
    FitBenchmark(false);
    FitBenchmark(true);
    ProgressBenchmark();
    return 0;
}
