// Times the two-shot alignment alone: the solver's search (Stitch2Hemis::Align) and the seam
// refinement after it (RefineOnSeam), on the test scene's shots, shots taken from a panorama
// (the real-photograph test's, the road's) or two shot files, each run several times; prints the
// median of each stage and the lens each stage found. Not a test: run it by hand, pinned with
// taskset (the number of threads follows the affinity mask).
//   stitch_align_benchmark [--runs N] [--refinements M] case...
//     --refinements M          the refinement M times a run from the search's lens (for profiling
//                              it alone; its median is over every one of them)
//     scene:SIZE               the stitch tests' synthetic scene, SIZE x SIZE shots
//     pano:FILE.ppm,SIZE       shots taken inside an equirectangular panorama with the real-photograph
//                              test's lens scaled to SIZE (640: the test's own, 2048: the road's)
//     shots:FRONT.ppm,BACK.ppm two shots as files (the road's JPEG shots decoded by djpeg)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "PanoramaShots.h"
#include "Stitch2Hemis.h"
#include "SyntheticScene.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

bool ReadShot(const std::string& path, kuvo::StitchImage& out) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    if (!(f >> magic >> w >> h >> max) || magic != "P6" || max != 255 || w <= 0 || h <= 0) return false;
    f.get();
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    if (!f.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()))) return false;
    out.Create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* s = &rgb[(size_t(y) * w + x) * 3];
            uint8_t* p = out.Pixel(x, y);
            p[0] = s[2];
            p[1] = s[1];
            p[2] = s[0];
            p[3] = 255;
        }
    return true;
}

struct Shots {
    std::string name;
    kuvo::StitchImage first, second;
};

bool MakeShots(const std::string& shotCase, Shots& shots) {
    shots.name = shotCase;
    if (shotCase.rfind("scene:", 0) == 0) {
        const int size = std::atoi(shotCase.c_str() + 6);
        if (size < 64) return false;
        const scene::Lens lens{size * 0.43, size / 2.0 - 2, size / 2.0 + 3, 40.0, 6.0, 188.0, 1.12};
        scene::RenderFisheye(lens, size, true, shots.first);
        scene::RenderFisheye(lens, size, false, shots.second);
        return true;
    }
    const size_t colon = shotCase.find(':'), comma = shotCase.rfind(',');
    if (colon == std::string::npos || comma == std::string::npos || comma < colon) return false;
    const std::string kind = shotCase.substr(0, colon), a = shotCase.substr(colon + 1, comma - colon - 1),
                      b = shotCase.substr(comma + 1);
    if (kind == "shots") return ReadShot(a, shots.first) && ReadShot(b, shots.second);
    if (kind != "pano") return false;
    kuvo::shots::Panorama pano;
    const int size = std::atoi(b.c_str());
    if (!pano.Read(a) || size < 64) return false;
    const double s = size / 640.0;
    const kuvo::shots::Lens lens{280.0 * s, 318.0 * s, 323.0 * s, 40.0, 6.0, 188.0};
    for (kuvo::StitchImage* shot : {&shots.first, &shots.second}) {
        shot->Create(size, size);
        kuvo::shots::TakeShot(pano, lens, size, shot == &shots.first, true, [&](int x, int y) {
            uint8_t* p = shot->Pixel(x, y);
            p[3] = 255;
            return p;
        });
    }
    return true;
}

void PrintLens(const char* what, const kuvo::StitchResult& r) {
    std::printf("  %-8s radius %.6f centre %.6f %.6f roll %.6f pan %.6f\n", what, r.radius, r.centreX,
                r.centreY, r.rotation, r.offset);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void Run(const Shots& shots, int runs, int refinements) {
    std::vector<double> align, refine, total;
    kuvo::StitchResult searched{}, refined{};
    int result = 0;
    for (int run = 0; run < runs && result == 0; ++run) {
        kuvo::StitchImage copy1 = shots.first, copy2 = shots.second;
        kuvo::Stitch2Hemis solver;
        solver.SetImages(&copy1, &copy2);
        kuvo::StitchResult working{}, out{};
        result = solver.FindCircles(&working);
        if (result != 0) break;
        solver.SetLensCoverage(188);
        auto t = Clock::now();
        result = solver.Align(working, out);
        align.push_back(Seconds(t));
        searched = out;
        for (int k = 0; k < refinements && result == 0; ++k) {
            out = searched;
            t = Clock::now();
            result = solver.RefineOnSeam(out);
            refine.push_back(Seconds(t));
        }
        total.push_back(align.back() + (refine.empty() ? 0.0 : refine.back()));
        refined = out;
    }
    std::printf("%s: result %d, %d runs, median alignment %.3f s (search %.3f s, refinement %.3f s)\n",
                shots.name.c_str(), result, int(total.size()), Median(total), Median(align), Median(refine));
    PrintLens("search", searched);
    PrintLens("refined", refined);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5, refinements = 1;
    std::vector<std::string> cases;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--refinements") == 0 && i + 1 < argc)
            refinements = std::max(1, std::atoi(argv[++i]));
        else
            cases.push_back(argv[i]);
    }
    if (cases.empty()) cases = {"scene:1024", "scene:2048"};
    for (const std::string& shotCase : cases) {
        Shots shots;
        if (!MakeShots(shotCase, shots)) {
            std::printf("%s: cannot make the shots\n", shotCase.c_str());
            continue;
        }
        Run(shots, runs, refinements);
        std::fflush(stdout);
    }
    return 0;
}
