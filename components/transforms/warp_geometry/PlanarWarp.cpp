/*
 * Places a flat source image in a flat target, moved and scaled but not turned. Render sets up
 * flat_, maps two opposite corners of the source or its mask forward to get the target rectangle,
 * then maps each pixel of it back and samples with InterpolateMasked. Columns and rows map
 * independently of each other, so two corners are enough and a row needs its source y only once.
 * AdjustedScale must be applied to flat_ before any position is mapped.
 */
#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "WarpEngines.h"
#include "WideLanes.h"
#include "parallel/ParallelRows.h"

namespace kuvo {

PlanarWarp::PlanarWarp(const PixelRows& target, const PixelRows& source) : target_(target), source_(source) {}

bool PlanarWarp::SourceToTarget(const FloatPoint& in, FloatPoint3& out) {
    FloatPoint p = in;
    source_.ToCentred(p);
    const bool ok = flat_.Forward(p, out);
    target_.ToPixel(out);
    return ok;
}

bool PlanarWarp::TargetToSource(const FloatPoint3& in, FloatPoint& out) {
    FloatPoint3 p = in;
    target_.ToCentred(p);
    const bool ok = flat_.Inverse(p, out);
    source_.ToPixel(out);
    return ok;
}

// The result is the number of source pixels per target pixel, so a larger view.scale shows the
// image smaller. At view.scale = 0.5 the constants cancel and m is left: a 2000 by 1000 source in
// a 1000 by 1000 target gives min(2, 1) = 1, which fills the target.
float PlanarWarp::AdjustedScale() const {
    const float m = std::min(static_cast<float>(source_.width) / target_.width,
                             static_cast<float>(source_.height) / target_.height);
    return 2.173913f * view.scale + m + 5.0f - 6.0869565f;
}

bool PlanarWarp::Render() {
    const int32_t tw = target_.width, th = target_.height;
    // The copy keeps view unchanged, so AdjustedScale starts from the same value at the next
    // Render.
    ViewPoint v = view;
    v.scale = AdjustedScale();
    v.tilt = -v.tilt;
    flat_.SetViewPoint(v);
    flat_.SetOrigin({tw, th});

    const IntRect src = mask ? MaskBounds(*mask) : IntRect{0, 0, source_.width, source_.height};
    FloatPoint3 tl, br;
    SourceToTarget({static_cast<float>(src.left), static_cast<float>(src.top)}, tl);
    SourceToTarget({static_cast<float>(src.right), static_cast<float>(src.bottom)}, br);
    // Limited before the conversion to integers, so that far-away positions cannot overflow.
    auto lim = [](float v, float lo, float hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : lo; };
    // In a target 1280 wide, a left edge at -3e9 becomes -1 and then column 0, and a right edge at
    // 3e9 becomes 1280 and then column 1279.
    int32_t left = static_cast<int32_t>(lim(std::min(static_cast<float>(tw), tl.x), -1.0f, float(tw)));
    int32_t top = static_cast<int32_t>(lim(std::min(static_cast<float>(th), tl.y), -1.0f, float(th)));
    int32_t right = static_cast<int32_t>(lim(std::max(0.0f, br.x), 0.0f, float(tw)));
    int32_t bottom = static_cast<int32_t>(lim(std::max(0.0f, br.y), 0.0f, float(th)));
    // The bounds are inclusive from here on. An image wholly to the right gives left = tw and
    // right = tw - 1, so no column is visited. One wholly to the left still visits column 0, where
    // the sampler finds no source pixel and leaves the target as it is.
    if (left <= 0) left = 0;
    if (top <= 0) top = 0;
    if (right > tw - 1) right = tw - 1;
    if (bottom > th - 1) bottom = th - 1;

    // The same mapping as TargetToSource, taken out of the loop.
    const FloatPoint tc = target_.centre, sc = source_.centre;
#if defined(KUVO_WIDE_LANES)
    const bool wideLanes = wide::Enabled();
    wide::SampleJob job;
    job.kind = wide::Sampler::kMasked;
    job.source = &source_;
    job.mask = mask;
#endif
    ForEachRow(
        bottom - top + 1,
        [&](int32_t k) {
            const int32_t y = top + k;
            uint8_t* row = target_.Row(y);
            const float sy = flat_.InverseY(y + 0.5f - tc.y) + sc.y;
            int32_t x = left;
#if defined(__SSE2__)
            // Four columns a step, their weights at once: to the bit as the loop below.
            // InverseX of FlatTransform with its shift and scale taken out of the loop.
            const __m128 shift = _mm_set1_ps(static_cast<float>(tw) * v.pan / warp::kPi);
#if defined(KUVO_WIDE_LANES)
            if (wideLanes) {
                // The positions of a chunk four columns a step, then its sampling eight at a time.
                alignas(32) float xs[wide::kChunk], ys[wide::kChunk];
                const uint8_t none[wide::kChunk / 8] = {};
                // The whole row shares one source y, so ys is filled once and serves all its
                // chunks.
                for (int32_t i = 0; i < wide::kChunk; i += 4) _mm_store_ps(ys + i, _mm_set1_ps(sy));
                while (x + 3 <= right) {
                    // Rounded down to a multiple of four: with 10 columns left and room in the
                    // chunk, n is 8 and the last two go to the one-pixel loop.
                    const int32_t n = std::min(wide::kChunk, (right + 1 - x) & ~3);
                    for (int32_t g = 0; g < n; g += 4) {
                        const int32_t col = x + g;
                        const __m128 column = _mm_cvtepi32_ps(_mm_setr_epi32(col, col + 1, col + 2, col + 3));
                        const __m128 arg =
                            _mm_sub_ps(_mm_add_ps(column, _mm_set1_ps(0.5f)), _mm_set1_ps(tc.x));
                        _mm_store_ps(xs + g,
                                     _mm_add_ps(_mm_mul_ps(_mm_sub_ps(arg, shift), _mm_set1_ps(v.scale)),
                                                _mm_set1_ps(sc.x)));
                    }
                    wide::Sample(job, xs, ys, none, n, row + 4 * static_cast<ptrdiff_t>(x));
                    x += n;
                }
            }
#endif
            for (; x + 3 <= right; x += 4) {
                const __m128 column = _mm_cvtepi32_ps(_mm_setr_epi32(x, x + 1, x + 2, x + 3));
                const __m128 arg = _mm_sub_ps(_mm_add_ps(column, _mm_set1_ps(0.5f)), _mm_set1_ps(tc.x));
                const __m128 sx4 =
                    _mm_add_ps(_mm_mul_ps(_mm_sub_ps(arg, shift), _mm_set1_ps(v.scale)), _mm_set1_ps(sc.x));
                alignas(16) float sx[4];
                _mm_store_ps(sx, sx4);
                SixPointWeights4 w;
                Weights4(sx4, _mm_set1_ps(sy), w);
                // A lane that is not sane leaves its target pixel unchanged, as a position outside
                // the source does.
                for (int l = 0; l < 4; ++l)
                    if (w.sane & (1 << l))
                        InterpolateMasked(source_, mask, {sx[l], sy}, w.Lane(l),
                                          row + 4 * static_cast<ptrdiff_t>(x + l));
            }
#endif
            // Finishes the last columns after either of the wider loops.
            for (; x <= right; ++x) {
                const FloatPoint s{flat_.InverseX(x + 0.5f - tc.x) + sc.x, sy};
                InterpolateMasked(source_, mask, s, row + 4 * static_cast<ptrdiff_t>(x));
            }
        },
        nullptr, int64_t(bottom - top + 1) * (right - left + 1));
    // No progress callback is passed to ForEachRow, so there is no stopped state to report.
    return true;
}

}  // namespace kuvo
