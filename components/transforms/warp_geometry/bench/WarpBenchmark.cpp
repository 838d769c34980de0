// Speed of each conversion of the warp transforms on a 4096 x 2048 equirectangular scene, one
// thread, in megapixels of output per second. Not a test: run it by hand (under Wine), next to
// v360_bench.sh for the outside converter's figures.
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "warp_geometry/WarpEngines.h"

using namespace kuvo;

namespace {

// A picture of four bytes a pixel, zero-filled until something is drawn in it. Rows() gives a view
// into px, so the Buffer must outlive that view and not be reassigned while it is in use.
struct Buffer {
    int w, h;
    std::vector<uint8_t> px;
    Buffer(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_ * 4) {}
    PixelRows Rows() { return PixelRows(px.data(), w, h, ptrdiff_t(w) * 4, 4); }
};

// Prints the best of three timed runs, the one least disturbed by other work. The rate counts outW
// x outH once per run: 2048 x 4096 is 8.39 Mpixel, so 100 ms gives about 84 Mpixel/s.
void Report(const char* name, int outW, int outH, const std::function<void()>& run) {
    run();  // warm the caches and the pages
    double best = 1e9;
    for (int k = 0; k < 3; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::fmin(best, s);
    }
    const double mpx = double(outW) * outH / 1e6;
    std::printf("%-34s %5d x %-5d %7.1f ms %8.1f Mpixel/s\n", name, outW, outH, best * 1e3, mpx / best);
}

// Pan, tilt and rotation in degrees for front, back, left, right, up and down. Face k sits at x =
// k * c in the strip, so the loops that write and read the strip must share this order.
const float kFaces[6][3] = {{0, 0, 0}, {180, 0, 0}, {-90, 0, 0}, {90, 0, 0}, {0, -90, 0}, {0, 90, 0}};

}  // namespace

int main() {
    Buffer equi(4096, 2048);
    for (int y = 0; y < equi.h; ++y)
        for (int x = 0; x < equi.w; ++x) {
            uint8_t* p = &equi.px[(size_t(y) * equi.w + x) * 4];
            p[0] = uint8_t(x * 7 + y), p[1] = uint8_t(x ^ y), p[2] = uint8_t(y * 3), p[3] = 255;
        }
    Buffer sphere(2048, 4096), hemi(2048, 2048), back(4096, 2048);
    // This run also fills sphere, which the conversions below read, so it has to come first.
    Report("equi -> vsph (equi)", 2048, 4096,
           [&] { EquirectToSphere(equi.Rows(), sphere.Rows(), true, nullptr); });
    Report("equi -> fhmi (equi)", 2048, 2048,
           [&] { EquirectToSphere(equi.Rows().Sub(0, 0, 2048, 2048), hemi.Rows(), false, nullptr); });
    Report("vsph -> equi (equi)", 4096, 2048,
           [&] { SphereToEquirect(sphere.Rows(), back.Rows(), true, ViewPoint(), nullptr); });

    // 4094 / pi + 1 = 1304.16 gives c = 1304 and a strip of 7824 x 1304. With scale c / 2048 the
    // focal length is about 651, half a face, so each face spans about 90 degrees.
    const int c = RoundHalfAway((2.0f * 2048 - 2.0f) / warp::kPi + 1.0f);
    Buffer faces(6 * c, c);
    Report("vsph -> cfcs (cube via fshd)", 6 * c, c, [&] {
        for (int k = 0; k < 6; ++k) {
            FullDewarp d(sphere.Rows(), faces.Rows().Sub(k * c, 0, c, c));
            d.useFieldOfView = 0;
            d.view =
                ViewPoint(kFaces[k][0] * warp::kDegToRad, kFaces[k][1] * warp::kDegToRad, 0, float(c) / 2048);
            d.Render();
        }
    });
    int s = RoundHalfAway((c - 1) * warp::kHalfPi + 1.0f);
    // Rounds the side up to a multiple of four. Here 1303 * pi / 2 + 1 rounds to 2048, which stays
    // as it is; 2049 would become 2052.
    s = (s + 3) & ~3;
    Buffer again(s, 2 * s);
    Report("cfcs -> vsph (cube via fshw)", s, 2 * s, [&] {
        for (int k = 0; k < 6; ++k) {
            // The sphere comes first for both engines, but here it is the target and the face is
            // the source.
            LensWarp w(again.Rows(), faces.Rows().Sub(k * c, 0, c, c));
            w.useFieldOfView = 0;
            w.view =
                ViewPoint(kFaces[k][0] * warp::kDegToRad, kFaces[k][1] * warp::kDegToRad, 0, float(c) / s);
            w.Render();
        }
    });
    Buffer flat(1920, 1080);
    Report("vsph -> flat 90 deg (fshd)", 1920, 1080, [&] {
        FullDewarp d(sphere.Rows(), flat.Rows());
        d.useFieldOfView = 0;
        d.view = ViewPoint(0.6f, -0.3f, 0, 960.0f / 1023.0f);  // focal length 960: 90 degrees across
        d.Render();
    });
    // The rate counts the flat picture's pixels, not those of the larger sphere it is pasted into.
    Report("flat -> vsph paste (fshw)", 1920, 1080, [&] {
        LensWarp w(sphere.Rows(), flat.Rows());
        w.useFieldOfView = 0;
        w.view = ViewPoint(0.6f, -0.3f, 0, 960.0f / 1023.0f);
        w.Render();
    });
    Buffer photo(3000, 3000), extracted(SingleHemiSize({1500, 1500, 1450, 1450}, 185), 0);
    // The height depends on the width SingleHemiSize returned, so the buffer is first made with no
    // rows, then replaced by two stacked squares.
    extracted = Buffer(extracted.w, 2 * extracted.w);
    Report("photo -> vsph (shmi)", extracted.w, extracted.h, [&] {
        ExtractHemisphere(photo.Rows(), extracted.Rows(), false, {1500, 1500, 1450, 1450}, 185, 0, 100,
                          nullptr);
    });
    Buffer pasteTarget(4096, 2048);
    Report("flat -> flat paste (fltw)", 4096, 2048, [&] {
        PlanarWarp w(pasteTarget.Rows(), equi.Rows());
        w.view = ViewPoint(0, 0, 0, 0.5f);
        w.Render();
    });
    return 0;
}
