/*
 * Cuts the 180-degree part out of a fisheye lens image and resamples it to a round disc; for a
 * two-square output it also fills part of the lower square from the lens area beyond that circle.
 * SingleHemiSize gives an output size that fits the lens. ExtractHemisphere works out the scales
 * once, then paints a row of the upper square together with the matching row of the lower one,
 * with eight-, four- or one-column code. If asked to clear, it zeroes rows as it goes and keeps
 * track of them, so a stopped run still leaves no old pixels.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "DiscLanes.h"
#include "WarpEngines.h"
#include "WideLanes.h"
#include "WideMath.h"
#include "parallel/ParallelRows.h"
#include "runtime/SphereImage.h"

namespace kuvo {

// Scales both half-axes from the lens arc to 180 degrees, doubles the larger and rounds up to a
// multiple of 4. Half-axes 1000 and 990 with an arc of 200 give 900 and 891, so the size is 1800;
// a larger half-axis of 1003 after scaling gives 2006, rounded up to 2008. lensArc must not be
// zero.
int32_t SingleHemiSize(const LensEllipse& e, int32_t lensArc) {
    const int32_t a = RoundHalfAway(e.a * 180.0f / lensArc);
    const int32_t b = RoundHalfAway(e.b * 180.0f / lensArc);
    return (2 * std::max(a, b) + 3) & ~3;
}

#if defined(KUVO_WIDE_LANES)
namespace {

// A row of ExtractHemisphere for its eight-column positions.
struct HemiRow {
    // Holds the values ExtractHemisphere computes once per call. half2 is the squared limit of the
    // disc, sx and sy turn disc distances into input distances, and L1 and L2 bound the area read
    // for the lower square.
    float c, half2, Rout, cx, cy, sx, sy, L1, L2;
    bool single;
};

#pragma GCC push_options
#pragma GCC target("avx2")
// The source positions of columns x to x + n - 1 (n rounded up to 8) of the row dy (from the
// centre) as the one-pixel loop of ExtractHemisphere computes them: the upper square's, and where
// `lx` is given the lower square's; bits of the skip bytes: columns not painted. Returns whether
// any column of the lower square is painted.
bool HemiPositions(const HemiRow& h, int32_t x, float dy0, int32_t n, float* ux, float* uy,
                   uint8_t* skipUpper, float* lx, float* ly, uint8_t* skipLower) {
    using wide::Select;
    using wide::Set;
    int anyLower = 0;
    for (int32_t g = 0; g < n; g += 8) {
        __m256 dx = _mm256_sub_ps(wide::Columns(x + g), Set(h.c));
        __m256 dy = Set(dy0);
        const __m256 d2 = _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy));
        const __m256 r = _mm256_sqrt_ps(d2);
        const __m256 outside = _mm256_cmp_ps(d2, Set(h.half2), _CMP_GT_OS);
        if (!h.single) {
            // In the centre r is zero and the product is NaN, but that lane is not outside, so
            // Select discards it.
            const __m256 k = _mm256_div_ps(Set(h.Rout - 1.0f), r);
            dx = Select(outside, _mm256_mul_ps(dx, k), dx);
            dy = Select(outside, _mm256_mul_ps(dy, k), dy);
        }
        _mm256_storeu_ps(ux + g, _mm256_add_ps(Set(h.cx), _mm256_mul_ps(dx, Set(h.sx))));
        _mm256_storeu_ps(uy + g, _mm256_add_ps(Set(h.cy), _mm256_mul_ps(dy, Set(h.sy))));
        skipUpper[g / 8] = static_cast<uint8_t>(h.single ? _mm256_movemask_ps(outside) : 0);
        if (!lx) continue;
        const __m256 sr = _mm256_sub_ps(Set(2.0f * h.Rout), r);
        const __m256 xp = _mm256_mul_ps(_mm256_mul_ps(_mm256_div_ps(dx, r), sr), Set(h.sx));
        const __m256 yp = _mm256_mul_ps(_mm256_mul_ps(_mm256_div_ps(dy, r), sr), Set(h.sy));
        const __m256 lo = Set(-h.L2);
        const __m256 inBox = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(xp, lo, _CMP_GE_OS), _mm256_cmp_ps(xp, Set(h.L1), _CMP_LE_OS)),
            _mm256_and_ps(_mm256_cmp_ps(yp, lo, _CMP_GE_OS), _mm256_cmp_ps(yp, Set(h.L2), _CMP_LE_OS)));
        // Where r is zero the divisions above give NaN. Ordered comparisons with NaN are false,
        // and the test on r excludes the centre as well.
        const int paint =
            _mm256_movemask_ps(_mm256_and_ps(inBox, _mm256_cmp_ps(r, Set(warp::kEps), _CMP_GT_OS)));
        _mm256_storeu_ps(lx + g, _mm256_add_ps(Set(h.cx), xp));
        _mm256_storeu_ps(ly + g, _mm256_add_ps(Set(h.cy), yp));
        skipLower[g / 8] = static_cast<uint8_t>(~paint);
        anyLower |= paint;
    }
    return anyLower != 0;
}
#pragma GCC pop_options

}  // namespace
#endif

// Returns 0 when finished and 1 when stopped. Pixels are addressed as 4 bytes, and unless single
// is set the output needs at least 2 * N rows. With cleared set, the function zeroes what it does
// not paint; without it, those pixels keep their contents.
int ExtractHemisphere(const PixelRows& input, const PixelRows& output, bool single, const LensEllipse& e,
                      int32_t lensArc, int base, int span, const WarpProgress& progress, bool cleared) {
    const float cx = e.cx;
    // The ellipse is measured from the bottom of the image, while rows count from the top.
    const float cy = input.height - e.cyFromBottom;
    // The limits are whole pixels: e.a = 1000 gives L1 = 994 and L2 = 989, so offsets from -989 to
    // 994 across and -989 to 989 down are accepted for the lower square.
    const int32_t L1 = RoundHalfAway(std::trunc(e.a) * 0.9944751f);
    const int32_t L2 = RoundHalfAway(L1 * 0.9944751f);
    const float a1 = static_cast<float>(RoundHalfAway(e.a * 180.0f / lensArc));
    const float b1 = static_cast<float>(RoundHalfAway(e.b * 180.0f / lensArc));
    const int32_t N = output.width;
    const int32_t half = N / 2;
    const float c = kuvo::sphere::DiscCentre<float>(N);
    const float Rout = kuvo::sphere::DiscRadius<float>(N);
    // Input pixels per output pixel on each axis, which turns the round disc into the ellipse.
    // With a1 = 900 and Rout = 450, sx is 2, so a column 100 right of the centre reads 200 right
    // of cx.
    const float sx = a1 / Rout, sy = b1 / Rout;
    const float half2 = static_cast<float>(half) * half;
#if defined(KUVO_WIDE_LANES)
    const bool wideLanes = wide::Enabled();
    const HemiRow h{c, half2, Rout, cx, cy, sx, sy, static_cast<float>(L1), static_cast<float>(L2), single};
    wide::SampleJob job;
    job.kind = wide::Sampler::kClamping;
    job.source = &input;
#endif
    // The output's rows beyond the painted ones (none in a sphere image of the usual size).
    const int32_t painted = single ? N : std::min(output.height, 2 * N);
    const size_t rowBytes = size_t(output.width) * output.bytesPerPixel;
    // One flag per row, set when the row starts. After a stop they tell which rows have not been
    // zeroed yet.
    std::unique_ptr<std::atomic<uint8_t>[]> started(cleared ? new std::atomic<uint8_t>[size_t(N)] : nullptr);
    if (cleared)
        for (int32_t y = 0; y < N; ++y) started[size_t(y)].store(0, std::memory_order_relaxed);
    const auto clearRow = [&](int32_t y) {
        std::memset(output.Row(y), 0, rowBytes);
        if (!single) std::memset(output.Row(y + N), 0, rowBytes);
    };
    const auto row = [&](int32_t y) {
        uint8_t* upper = output.Row(y);
        uint8_t* lower = single ? nullptr : output.Row(y + N);
        if (cleared) {
            // Relaxed order is enough, since the flag guards no other data and is read after the
            // ForEachRow that runs these rows has returned.
            started[size_t(y)].store(1, std::memory_order_relaxed);
            clearRow(y);
        }
        int32_t x = 0;
#if defined(KUVO_WIDE_LANES)
        if (wideLanes) {
            // The positions of a chunk eight columns a step, the upper row's and the lower row's,
            // then their sampling.
            alignas(32) float ux[wide::kChunk], uy[wide::kChunk], lx[wide::kChunk], ly[wide::kChunk];
            uint8_t skipUpper[wide::kChunk / 8], skipLower[wide::kChunk / 8];
            for (; x < N; x += wide::kChunk) {
                const int32_t n = std::min(wide::kChunk, N - x);
                const bool anyLower =
                    HemiPositions(h, x, y - c, n, ux, uy, skipUpper, lower ? lx : nullptr, ly, skipLower);
                const ptrdiff_t at = 4 * static_cast<ptrdiff_t>(x);
                wide::Sample(job, ux, uy, skipUpper, n, upper + at);
                // Without a painted column the lower row needs no sampling; it keeps the zeros of
                // clearRow or its former contents.
                if (anyLower) wide::Sample(job, lx, ly, skipLower, n, lower + at);
            }
            return;
        }
#endif
#if defined(__SSE2__)
        // Four columns a step, in chunks: the positions and weights of a chunk first, then its
        // sampling; to the bit as the loop below.
        struct Step {
            SixPointWeights4 upper, lower;
            int skipUpper, paintLower;
        };
        Step steps[kChunkColumns / 4];
        const auto set = [](float v) { return _mm_set1_ps(v); };
        const __m128 vdy = set(y - c);
        // N is an exclusive bound here, so a step runs only if all four of its columns exist.
        while (x + 4 <= N) {
            const int32_t first = x;
            int32_t n = 0;
            for (; n < kChunkColumns / 4 && x + 4 <= N; ++n, x += 4) {
                Step& st = steps[n];
                __m128 dx = _mm_sub_ps(_mm_cvtepi32_ps(_mm_setr_epi32(x, x + 1, x + 2, x + 3)), set(c));
                __m128 dy = vdy;
                const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
                const __m128 r = _mm_sqrt_ps(d2);
                const __m128 outside = _mm_cmpgt_ps(d2, set(half2));
                const int out = _mm_movemask_ps(outside);
                if (!single) {
                    const __m128 k = _mm_div_ps(set(Rout - 1.0f), r);
                    dx = SelectLanes(outside, _mm_mul_ps(dx, k), dx);
                    dy = SelectLanes(outside, _mm_mul_ps(dy, k), dy);
                }
                Weights4(_mm_add_ps(set(cx), _mm_mul_ps(dx, set(sx))),
                         _mm_add_ps(set(cy), _mm_mul_ps(dy, set(sy))), st.upper);
                st.skipUpper = single ? out : 0;
                // The steps are reused from chunk to chunk. Without this reset a single disc,
                // which has no lower row, would act on bits left in memory.
                st.paintLower = 0;
                if (lower) {
                    // Reflects the distance at the edge of the disc: with Rout = 500, a pixel at r
                    // = 480 reads at 520 in the same direction, 20 beyond the 180-degree circle.
                    const __m128 sr = _mm_sub_ps(set(2.0f * Rout), r);
                    const __m128 xp = _mm_mul_ps(_mm_mul_ps(_mm_div_ps(dx, r), sr), set(sx));
                    const __m128 yp = _mm_mul_ps(_mm_mul_ps(_mm_div_ps(dy, r), sr), set(sy));
                    const __m128 lo = set(static_cast<float>(-L2));
                    const __m128 inBox = _mm_and_ps(
                        _mm_and_ps(_mm_cmpge_ps(xp, lo), _mm_cmple_ps(xp, set(static_cast<float>(L1)))),
                        _mm_and_ps(_mm_cmpge_ps(yp, lo), _mm_cmple_ps(yp, set(static_cast<float>(L2)))));
                    st.paintLower = _mm_movemask_ps(_mm_and_ps(inBox, _mm_cmpgt_ps(r, set(warp::kEps))));
                    Weights4(_mm_add_ps(set(cx), xp), _mm_add_ps(set(cy), yp), st.lower);
                }
            }
            for (int32_t g = 0; g < n; ++g) {
                const Step& st = steps[g];
                for (int l = 0; l < 4; ++l) {
                    const ptrdiff_t at = 4 * static_cast<ptrdiff_t>(first + 4 * g + l);
                    // Leaving the lower pixel out as well loses nothing, because skipUpper is set
                    // only for a single disc.
                    if (st.skipUpper & (1 << l)) continue;
                    if (st.paintLower & (1 << l)) {
                        // Lanes that are not sane are written as zeros, matching the black
                        // InterpolateClamping gives for a base point outside the input.
                        if (st.lower.sane & (1 << l))
                            InterpolateClamping(input, st.lower.Lane(l), lower + at);
                        else
                            std::memset(lower + at, 0, 4);
                    }
                    if (st.upper.sane & (1 << l))
                        InterpolateClamping(input, st.upper.Lane(l), upper + at);
                    else
                        std::memset(upper + at, 0, 4);
                }
            }
        }
#endif
        // Handles the columns left by the four-column loop, or the full row where that loop is not
        // built.
        for (; x < N; ++x) {
            float dx = x - c, dy = y - c;
            const float d2 = dx * dx + dy * dy;
            const float r = std::sqrt(d2);
            if (d2 > half2) {
                if (single) continue;
                const float k = (Rout - 1.0f) / r;
                dx *= k;
                dy *= k;
            }
            // The test on r keeps the centre from dividing by zero.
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
        // The 64-bit product cannot overflow for large images. With base 0, span 100 and N = 1000,
        // row 500 reports 50 and the last row 99.
        return progress(base + static_cast<int>(static_cast<int64_t>(span) * y / N));
    };
    const int64_t pixels = int64_t(N) * output.height;
    // Rows below the painted squares belong to no call of row, so they are cleared separately:
    // with N = 1000 and a height of 2004, these are rows 2000 to 2003.
    if (cleared && painted < output.height)
        output.Sub(0, painted, output.width, output.height - painted).Fill(0);
    if (!ForEachRow(N, row, progress ? std::function<bool(int32_t)>(done) : nullptr, pixels)) {
        // Zeroes only the rows that never started. Started rows have cleared themselves and keep
        // what they painted.
        if (cleared)
            ForEachRow(
                N,
                [&](int32_t y) {
                    if (!started[size_t(y)].load(std::memory_order_relaxed)) clearRow(y);
                },
                nullptr, pixels);
        return 1;
    }
    // Only a finished run gets here. The first pixel of the top row and of the bottom row are set
    // to zero, whatever was painted there.
    std::memset(output.At(0, 0), 0, 4);
    std::memset(output.At(0, output.height - 1), 0, 4);
    return 0;
}

}  // namespace kuvo
