// How long the Open dialog's slot strip takes to paint its first two previews, which reads both
// shots through their loaders (the budget is half a second for two 2048 x 2048 shots):
//   scripts/wine-run.sh build/x86_64/stage/Scenewright/open_benchmark.exe [front.jpg back.jpg]
// Without shots it writes two 2048 x 2048 bitmaps into the temporary folder. The program lives
// in the program folder, where the workspace finds the loaders.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Bmp24.h"
#include "core/Workspace.h"
#include "ui/SourceSlotStrip.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string WriteShot(const std::string& path, int shade) {
    const int size = 2048;
    std::vector<uint8_t> row(size_t(size) * 3);
    kuvo::WriteBmp24(path, size, size, 3, [&](int32_t y) {
        for (int x = 0; x < size; ++x) {
            row[size_t(x) * 3] = uint8_t(x + shade);
            row[size_t(x) * 3 + 1] = uint8_t(y);
            row[size_t(x) * 3 + 2] = uint8_t(shade);
        }
        return row.data();
    });
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kuvo;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::string shots[2];
    if (argc >= 3) {
        shots[0] = argv[1];
        shots[1] = argv[2];
    } else {
        shots[0] = WriteShot(std::string(temp) + "open_bench_front.bmp", 40);
        shots[1] = WriteShot(std::string(temp) + "open_bench_back.bmp", 200);
    }
    ComPtr<Workspace> workspace(new Workspace());
    workspace->Initialize(Path(temp), "Kuvo Scenewright", 1, "1.1.0.0");
    HWND host = CreateWindowExA(WS_EX_TOOLWINDOW, "Static", "open benchmark", WS_POPUP | WS_VISIBLE, 0, 0,
                                820, 160, nullptr, nullptr, nullptr, nullptr);
    double total = 0;
    const int runs = 5;
    for (int run = 0; run < runs; ++run) {
        CSourceSlotStrip strip(workspace.Get());
        strip.Create(RECT{0, 0, 796, 138}, CWnd::FromHandle(host));
        SafeArrayString labels[2] = {};
        labels[0].Assign(std::string("Front"));
        labels[1].Assign(std::string("Back"));
        FileTypeInfo record{};
        record.type = FourCC("2hmi");
        record.slotCount = 2;
        record.slotLabels = labels;
        strip.SetLayout(record, false);
        strip.SetShowPreviews(true);
        // The time from the files placed to both previews on the screen.
        const Clock::time_point start = Clock::now();
        strip.SetSlotFile(shots[0], 0);
        strip.SetSlotFile(shots[1], 1);
        RedrawWindow(strip.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        GdiFlush();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        total += ms;
        std::printf("run %d: two previews painted in %.1f ms\n", run + 1, ms);
        strip.DestroyWindow();
        for (SafeArrayString& l : labels) l.Clear();
    }
    std::printf("mean: %.1f ms (budget 500 ms)\n", total / runs);
    DestroyWindow(host);
    workspace->Shutdown();
    return 0;
}
