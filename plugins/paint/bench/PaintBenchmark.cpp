// Dabs per second and milliseconds per 1000-pixel drag of the paint brush for three brush
// sizes, with and without a selection mask, on a 1600 x 1200 view; the time from button-down to
// the first dab of a clone stroke (the snapshot of the view). The scene preview's repaint of a
// stroke is measured beside the preview (authoring/core/bench, preview_benchmark). A measurement,
// not a test.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "PaintHost.h"
#include "clone_stamp/CloneStampTool.h"
#include "paint_brush/ColorBrushTool.h"

using namespace kuvo;
using kuvo::testing::PaintHost;
using kuvo::testing::ViewEvents;
using Clock = std::chrono::steady_clock;

static double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

int main() {
    std::printf("%-6s %-6s %14s %18s\n", "D", "mask", "dabs/s", "ms/1000px drag");
    for (uint32_t d : {5u, 32u, 128u})
        for (bool masked : {false, true}) {
            ComPtr<PaintHost> host(new PaintHost(1600, 1200));
            host->SetBrush(d, 50);
            host->opacity = 60;
            if (masked) {
                host->MakeMask();
                host->Select(Rect(0, 0, 1600, 600));
            }
            ComPtr<ColorBrushTool> tool(new ColorBrushTool);
            tool->SetWorkspace(host.Get());
            tool->Activate();
            ViewEvents events(static_cast<kvIPaintTool*>(tool.Get()));
            events.Mouse(kMouseEnter, 0, 0);
            events.Mouse(kMouseDown, 100, 300, kButtonPrimary);
            const int dabs = d >= 128 ? 2000 : 20000;
            auto t0 = Clock::now();
            for (int i = 0; i < dabs; ++i) tool->Dab(Point(100 + i % 1400, 200 + (i / 1400) % 800));
            auto t1 = Clock::now();
            events.Mouse(kMouseUp, 100, 300);
            // A drag of 1000 pixels in 100 pointer events of 10 pixels.
            events.Mouse(kMouseDown, 100, 590, kButtonPrimary);
            auto t2 = Clock::now();
            for (int i = 1; i <= 100; ++i) events.Mouse(kMouseDrag, 100 + 10 * i, 590, kButtonPrimary);
            auto t3 = Clock::now();
            events.Mouse(kMouseUp, 1100, 590);
            tool->Deactivate();
            std::printf("%-6u %-6s %14.0f %18.1f\n", d, masked ? "yes" : "no", dabs / (Ms(t0, t1) / 1000.0),
                        Ms(t2, t3));
        }
    ComPtr<PaintHost> host(new PaintHost(1600, 1200));
    host->SetBrush(32, 50);
    ComPtr<CloneStampTool> clone(new CloneStampTool);
    clone->SetWorkspace(host.Get());
    clone->Activate();
    ViewEvents events(static_cast<kvIPaintTool*>(clone.Get()));
    events.Mouse(kMouseEnter, 0, 0);
    events.Mouse(kMouseDown, 200, 200, kButtonPrimary | kButtonAlt);
    double total = 0;
    for (int i = 0; i < 20; ++i) {
        auto t0 = Clock::now();
        events.Mouse(kMouseDown, 400 + i, 400, kButtonPrimary);
        total += Ms(t0, Clock::now());
        events.Mouse(kMouseUp, 400 + i, 400);
    }
    clone->Deactivate();
    std::printf("clone stroke start: %.2f ms (mean of 20)\n", total / 20);
    return 0;
}
