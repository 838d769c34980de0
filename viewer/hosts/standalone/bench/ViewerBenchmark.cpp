// The viewer's start to its first frame, for the road's panorama (its path the first argument,
// if given) and for a 2048 x 4096 one written here, each started several times in a warm
// process; then a "3 x 4" print at 300 dpi rendered and sent to a captured page.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "ViewerHarness.h"
#include "ViewerIds.h"

using namespace kuvo::standalone;
using namespace kuvo::standalone::test;

namespace {

std::string Here() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s = path;
    return s.substr(0, s.find_last_of('\\') + 1);
}

double Milliseconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Start to the first frame: the program's start with the file, until the view has painted.
double StartToFirstFrame(const std::string& path, const std::string& profile) {
    const auto start = std::chrono::steady_clock::now();
    ViewerProgram p("\"" + path + "\"", profile);
    if (!p.Started() || !p.View()) return -1;
    RedrawWindow(p.View()->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ViewerProgram::Pump();
    const double ms = Milliseconds(start);
    p.Close();
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string profile = Here() + "benchmark.ini";
    std::vector<std::pair<std::string, std::string>> files;
    if (argc > 1) files.emplace_back("road panorama", argv[1]);
    const std::string large = Here() + "large 2048x4096.kvo";
    PanoramaSpec spec;
    spec.width = 2048;
    spec.height = 4096;
    if (!WritePanorama(large, spec)) {
        std::fprintf(stderr, "could not write %s\n", large.c_str());
        return 1;
    }
    files.emplace_back("2048 x 4096 panorama", large);
    for (const auto& [what, path] : files) {
        std::vector<double> runs;
        for (int i = 0; i < 5; ++i) runs.push_back(StartToFirstFrame(path, profile));
        std::printf("%-22s start to first frame: first %.1f ms, then", what.c_str(), runs[0]);
        for (size_t i = 1; i < runs.size(); ++i) std::printf(" %.1f", runs[i]);
        std::printf(" ms\n");
    }
    {
        ViewerProgram p("\"" + files.front().second + "\"", profile);
        // A message box (a step that failed) is answered rather than waited for.
        kuvo::testing::DialogDriver driver;
        // Letter paper at 300 dpi.
        CapturePrinter page(2550, 3300, 300);
        CRunnerView::SetPrintTarget(&page);
        const auto start = std::chrono::steady_clock::now();
        SendMessageA(p.View()->m_hWnd, WM_COMMAND, ID_PRINT_3X4, 0);
        const double ms = Milliseconds(start);
        CRunnerView::SetPrintTarget(nullptr);
        const RECT r = page.Painted();
        std::printf("3 x 4 print at 300 dpi: %.1f ms, %d page(s), picture %ld x %ld\n", ms, page.pages,
                    r.right > r.left ? r.right - r.left : 0, r.bottom > r.top ? r.bottom - r.top : 0);
        p.Close();
    }
    return 0;
}
