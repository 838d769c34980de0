// Three fisheye shots of the test scene 120 degrees apart, per stage: the image-based alignment
// (circle finding, coarse search, seam refinement and analysis), the control-point alignment,
// the sphere discs and the equirectangular image; with the peak memory of the process.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "SphereRender.h"
#include "Stitch.h"
#include "tests/ThreeShotScene.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// A high-water mark that never falls: a reading taken before a stage is a baseline, and a later
// one shows only growth beyond it.
double PeakMiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize / 1048576.0;
}

}  // namespace

void RunThreeShots(int size, int height) {
    using namespace threeshot;
    // The lens defaults are taken as those of a 512-pixel shot: a size of 2048 multiplies radius
    // and centre by 4, while the angles stay as they are.
    const double scale = size / 512.0;
    Lens lens;
    lens.radius *= scale;
    lens.centreX *= scale;
    lens.centreY *= scale;
    // The true offsets printed at the end, 10 -4 -6, are five times these yaws, so the two must be
    // changed together.
    lens.yaw[0] = 2.0;
    lens.yaw[1] = -0.8;
    lens.yaw[2] = -1.2;
    kuvo::StitchImage shots[3];
    for (int i = 0; i < 3; ++i) RenderShot(lens, i, size, shots[i]);
    const kuvo::StitchImage* list[3] = {&shots[0], &shots[1], &shots[2]};
    const double before = PeakMiB();

    auto t = std::chrono::steady_clock::now();
    kuvo::Stitch driver;
    driver.SetImages(list);
    kuvo::CircleRecord circle{0, 0, 0};
    int r = driver.Align(circle, 0);
    const double align = Seconds(t);
    kuvo::StitchResult result;
    std::memset(&result, 0, sizeof result);
    driver.GetResult(result);

    // Control points: ten exact pairs of seam 1.
    kuvo::PointRecord first[10], second[10];
    // Counts the pairs kept: a direction that either shot cannot see is skipped without leaving a
    // gap in the arrays.
    int n = 0;
    for (int i = 0; i < 10; ++i) {
        // Longitudes cycle through 228, 240 and 252 degrees while latitudes climb from -60 to 60,
        // so the points spread around the seam instead of lying on one line: i = 0 gives (228,
        // -60), i = 9 gives (228, 60).
        double lon = (240.0 + ((i % 3) - 1) * 12.0) * kPi / 180.0,
               lat = (-60.0 + 120.0 * i / 9) * kPi / 180.0;
        double x1, y1, x2, y2;
        if (!PixelOf(lens, 0, lon, lat, x1, y1) || !PixelOf(lens, 1, lon, lat, x2, y2)) continue;
        first[n] = kuvo::PointRecord{int(std::lround(x1)), int(std::lround(y1))};
        second[n++] = kuvo::PointRecord{int(std::lround(x2)), int(std::lround(y2))};
    }
    t = std::chrono::steady_clock::now();
    // A driver of its own, so that nothing carries over from the image-based alignment. Only its
    // return code and time are reported; the rendering below uses the first driver's result.
    kuvo::Stitch pointDriver;
    pointDriver.SetImages(list);
    int rp = pointDriver.AlignWithPoints(n, first, second);
    const double points = Seconds(t);

    // A given height is used as it is; otherwise the diameter found is rounded up to a multiple of
    // 4.
    const int W = height > 0 ? height : (int(std::floor(2 * result.radius)) + 3) & ~3;
    t = std::chrono::steady_clock::now();
    kuvo::StitchImage sphere(W, 2 * W);
    int rs = kuvo::RenderThreeHemispheres(list, result, 1, sphere);
    const double discs = Seconds(t);

    t = std::chrono::steady_clock::now();
    // Twice as wide as high, for 360 by 180 degrees. The allocation and the renderer's setup count
    // in the tile time.
    kuvo::StitchImage equi(2 * W, W);
    kuvo::Stitch renderer;
    renderer.LoadResult(result);
    renderer.SetImages(list);
    renderer.SetOutput(&equi);
    renderer.tileSize = W;
    int rt = renderer.RenderTiles();
    const double tiles = Seconds(t);
    t = std::chrono::steady_clock::now();
    renderer.ComposeEquirect();
    const double compose = Seconds(t);
    std::printf(
        "three %d x %d shots (results %d %d %d %d): image alignment %.3f s (r %.2f, true %.2f; offsets "
        "%.1f %.1f %.1f, true 10 -4 -6), control points %.3f s, sphere %d x %d %.3f s, equirect %d x %d: "
        "tiles %.3f s, composition %.3f s; peak working set %.1f MiB (%.1f MiB with the shots alone)\n",
        size, size, r, rp, rs, rt, align, result.radius, lens.radius, result.offset, result.offset2,
        result.offset3, points, W, 2 * W, discs, 2 * W, W, tiles, compose, PeakMiB(), before);
}
