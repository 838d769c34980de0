/*
 * Draws a full-turn cylindrical strip by projecting half of the output columns and using each
 * source position for both stacked hemispheres. Render converts the angle, validates the images,
 * updates the sizes and calls DrawSurround, which clears the destination first so that pixels
 * without a sample stay zero. Both methods rewrite the angle in surround_[1], while the field of
 * view in surround_[0] is only read.
 */
#include "render/SurroundDewarp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kuvo {

// ---- CSurroundDewarp ----

int CSurroundDewarp::Render() {
    surround_[1] = -(surround_[1] + 90);
    if (!destination_ || !source_ || destination_->IsEmpty()) return 1;
    const DewarpImage* image = source_->MainImage();
    if (!image || image->IsEmpty()) return 1;
    if (destination_->Width() < 2 || destination_->Height() < 2) return 1;
    if (image->BytesPerPixel() != destination_->BytesPerPixel()) return 1;
    // A field of view outside (0, 180) degrees has no cylinder radius.
    if (surround_[0] <= 0 || surround_[0] >= 180) return 1;
    if (!SetOutputSize(destination_->Width(), destination_->Height())) destination_ = nullptr;
    if (!SetSourceSize(image->Width(), image->Height())) source_ = nullptr;
    if (!destination_ || !source_) return 1;
    DrawSurround();
    lastLayer_ = RenderLayer::kSurround;
    return 0;
}

void CSurroundDewarp::DrawSurround() {
    DewarpImage* dst = destination_;
    const DewarpImage* src = source_->MainImage();
    const int Wd = dst->Width(), Hd = dst->Height(), b = dst->BytesPerPixel();
    const int Ws = src->Width(), Hs = src->Height();
    for (int y = 0; y < Hd; ++y)
        std::memset(dst->Pixels() + static_cast<intptr_t>(y) * dst->Stride(), 0, Wd * b);
    const double K = Hd / (2.0 * std::tan(surround_[0] * WARP_DEG_TO_RAD * 0.5));
    const int R = Ws / 2;
    const int half = Wd / 2;
    surround_[1] = surround_[1] % 360;
    const int shift = (Wd * surround_[1]) / 360;
    auto wrap = [Wd](int dx) { return dx > Wd ? dx - Wd : (dx < 0 ? dx + Wd : dx); };
    auto copy = [&](int sx, int sy, int dx, int dy) {
        std::memcpy(dst->Pixels() + static_cast<intptr_t>(dy) * dst->Stride() + dx * b,
                    src->Pixels() + static_cast<intptr_t>(sy) * src->Stride() + sx * b, b);
    };
    for (int x = 0; x < half; ++x) {
        double phi = (WARP_PI * x + WARP_PI * x) / Wd - WARP_PI * 0.5;
        if (phi < 0.0)
            phi += 2.0 * WARP_PI;
        else if (phi > 2.0 * WARP_PI)
            phi -= 2.0 * WARP_PI;
        const double A = K * std::sin(phi), B = K * std::cos(phi);
        // j counts rows from the middle, over a range that follows the width. The bounds check
        // drops rows beyond a shorter strip; in a taller one the outermost rows stay zero.
        for (int j = 1 - half; j < half - 1; ++j) {
            double alpha = std::atan2(static_cast<double>(j), A);
            double c = std::clamp(B / std::sqrt(static_cast<double>(j) * j + K * K), -1.0, 1.0);
            // The distance from the centre grows linearly with the ray's angle from the axis: with
            // R = 512, 45 degrees gives 256 and 90 degrees the rim.
            double r = std::acos(c) * R * 2.0 / WARP_PI;
            int sx = static_cast<int>(R - r * std::cos(alpha));
            int sy = static_cast<int>(R + r * std::sin(alpha));
            int dx = wrap(x + shift);
            int dy = Hd / 2 + j;
            if (!(sx >= 0 && sx < Ws && sy >= 0 && sy < Hs && dx >= 0 && dx < Wd && dy >= 0 && dy < Hd))
                continue;
            copy(sx, sy, dx, dy);
            // The second hemisphere runs in the opposite direction. With Wd = 720, shift = -180
            // and x = 0, the first copy goes to column 540 and this one to 539, so the halves meet
            // there.
            int bx = wrap((Wd - 1) + (shift - x));
            if (sy + Ws < Hs && bx >= 0 && bx < Wd) copy(sx, sy + Ws, bx, dy);
        }
    }
}

}  // namespace kuvo
