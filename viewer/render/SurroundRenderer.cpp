/*
 * Unrolls fisheye squares stacked in the source into a cylindrical strip. Each angle step gives
 * one direction per output row, whose point in the upper square is reused for the lower one by
 * moving it down by the source width. The two samples go to a pair of columns that start side by
 * side and move apart around the strip.
 */
#include "SurroundRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kuvo::viewer {

int CSurroundRenderer::Render() {
    if (!destination_ || !source_ || destination_->IsEmpty()) return 1;
    const DewarpImage* src = source_->MainImage();
    if (!src || src->IsEmpty()) return 1;
    if (destination_->Width() < 2 || destination_->Height() < 2) return 1;
    if (src->BytesPerPixel() != destination_->BytesPerPixel()) return 1;
    int fieldOfView, offset, unused;
    GetSurroundParams(&fieldOfView, &offset, &unused);
    // A field of view outside (0, 180) degrees has no cylinder radius.
    if (fieldOfView <= 0 || fieldOfView >= 180) return 1;
    // A refused size leaves the pointer null, so later calls stop at the first check until it is
    // set again.
    if (!SetOutputSize(destination_->Width(), destination_->Height())) destination_ = nullptr;
    if (!SetSourceSize(src->Width(), src->Height())) source_ = nullptr;
    if (!destination_ || !source_) return 1;

    DewarpImage* dst = destination_;
    const int wd = dst->Width(), hd = dst->Height(), n = dst->BytesPerPixel();
    const int ws = src->Width(), hs = src->Height();
    const int32_t ds = dst->Stride(), ss = src->Stride();
    uint8_t* out = dst->Pixels();
    const uint8_t* in = src->Pixels();
    for (int y = 0; y < hd; ++y)
        std::memset(out + static_cast<intptr_t>(y) * ds, 0, static_cast<size_t>(wd) * n);

    const int R = ws / 2;
    // The cylinder radius in pixels: 1000 rows at 90 degrees give 500, so a row 500 from the
    // middle is seen at 45 degrees.
    const double f = hd / (2.0 * std::tan(fieldOfView * WARP_DEG_TO_RAD * 0.5));
    // The offset is derived anew every frame; the stored value stays as it was set.
    const int h = (-(offset + 90)) % 360;
    // With 1440 columns and offset 0, h is -90 and o is -360: k = 0 fills columns 1080 and 1079, k
    // = 719 fills 359 and 360. The size of o stays below wd, so one wrap is enough.
    const int o = (wd * h) / 360;
    auto wrap = [wd](int c) { return c >= wd ? c - wd : (c < 0 ? c + wd : c); };
    auto copy = [&](int x, int y, int c, int r) {
        std::memcpy(out + static_cast<intptr_t>(r) * ds + static_cast<intptr_t>(c) * n,
                    in + static_cast<intptr_t>(y) * ss + static_cast<intptr_t>(x) * n, n);
    };
    const int half = wd / 2;
    for (int k = 0; k < half; ++k) {
        double phi = WARP_TWO_PI * k / wd - WARP_HALF_PI;
        if (phi < 0.0)
            phi += WARP_TWO_PI;
        else if (phi > WARP_TWO_PI)
            phi -= WARP_TWO_PI;
        const double a = f * std::sin(phi), b = f * std::cos(phi);
        const int c = wrap(o + k), cBack = wrap(wd + o - k - 1);
        for (int j = 1 - half; j <= half - 2; ++j) {
            const int r = hd / 2 + j;
            if (r < 0 || r >= hd) continue;
            const double psi = std::atan2(static_cast<double>(j), a);
            // A direction 90 degrees off the axis gives rho = R, the rim. The clamp keeps rounding
            // from turning acos into NaN.
            const double rho =
                std::acos(std::clamp(b / std::sqrt(static_cast<double>(j) * j + f * f), -1.0, 1.0)) * R *
                2.0 / WARP_PI;
            const int x = static_cast<int>(R - rho * std::cos(psi));
            const double yf = R + rho * std::sin(psi);
            const int y = static_cast<int>(yf);
            const int yBack = static_cast<int>(ws + yf);
            if (x < 0 || x >= ws) continue;
            if (y >= 0 && y < hs && c >= 0 && c < wd) copy(x, y, c, r);
            if (yBack >= 0 && yBack < hs && cBack >= 0 && cBack < wd) copy(x, yBack, cBack, r);
        }
    }
    return 0;
}

}  // namespace kuvo::viewer
