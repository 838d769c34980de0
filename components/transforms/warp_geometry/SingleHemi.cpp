#include <algorithm>
#include <cmath>
#include <cstring>

#include "WarpEngines.h"
#include "parallel/ParallelRows.h"
#include "runtime/SphereImage.h"

namespace kuvo {

int32_t SingleHemiSize(const LensEllipse& e, int32_t lensArc) {
    const int32_t a = RoundHalfAway(e.a * 180.0f / lensArc);
    const int32_t b = RoundHalfAway(e.b * 180.0f / lensArc);
    return (2 * std::max(a, b) + 3) & ~3;
}

int ExtractHemisphere(const PixelRows& input, const PixelRows& output, bool single, const LensEllipse& e,
                      int32_t lensArc, int base, int span, const WarpProgress& progress) {
    const float cx = e.cx;
    const float cy = input.height - e.cyFromBottom;
    const int32_t L1 = RoundHalfAway(std::trunc(e.a) * 0.9944751f);
    const int32_t L2 = RoundHalfAway(L1 * 0.9944751f);
    const float a1 = static_cast<float>(RoundHalfAway(e.a * 180.0f / lensArc));
    const float b1 = static_cast<float>(RoundHalfAway(e.b * 180.0f / lensArc));
    const int32_t N = output.width;
    const int32_t half = N / 2;
    const float c = kuvo::sphere::DiscCentre<float>(N);
    const float Rout = kuvo::sphere::DiscRadius<float>(N);
    const float sx = a1 / Rout, sy = b1 / Rout;
    const float half2 = static_cast<float>(half) * half;
    const auto row = [&](int32_t y) {
        uint8_t* upper = output.Row(y);
        uint8_t* lower = single ? nullptr : output.Row(y + N);
        for (int32_t x = 0; x < N; ++x) {
            float dx = x - c, dy = y - c;
            const float d2 = dx * dx + dy * dy;
            const float r = std::sqrt(d2);
            if (d2 > half2) {
                if (single) continue;
                const float k = (Rout - 1.0f) / r;
                dx *= k;
                dy *= k;
            }
            if (lower && r > warp::kEps) {
                const float s = 2.0f * Rout - r;
                const float xp = dx / r * s * sx, yp = dy / r * s * sy;
                if (xp >= -L2 && xp <= L1 && yp >= -L2 && yp <= L2)
                    InterpolateClamping(input, {cx + xp, cy + yp}, lower + 4 * static_cast<ptrdiff_t>(x));
            }
            InterpolateClamping(input, {cx + dx * sx, cy + dy * sy}, upper + 4 * static_cast<ptrdiff_t>(x));
        }
    };
    const auto done = [&](int32_t y) {
        return progress(base + static_cast<int>(static_cast<int64_t>(span) * y / N));
    };
    const int64_t pixels = int64_t(N) * output.height;
    if (!ForEachRow(N, row, progress ? std::function<bool(int32_t)>(done) : nullptr, pixels)) return 1;
    std::memset(output.At(0, 0), 0, 4);
    std::memset(output.At(0, output.height - 1), 0, 4);
    return 0;
}

}  // namespace kuvo
