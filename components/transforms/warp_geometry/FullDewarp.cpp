#include <algorithm>
#include <cmath>
#include <cstring>

#include "DiscLanes.h"
#include "WarpEngines.h"
#include "WideLanes.h"
#include "WideMath.h"
#include "parallel/ParallelRows.h"
#include "runtime/SphereImage.h"

namespace kuvo {

#if defined(KUVO_WIDE_LANES)
namespace {

// A row of the dewarp for its eight-column positions.
struct DewarpRow {
    Vector3 A;
    float bx, by, bz, ocx, kR, sigma;
    FloatPoint sc;
    float back;  // rows from a front position to the back hemisphere's square
    bool sphere;
};

#pragma GCC push_options
#pragma GCC target("avx2")
// The disc positions of columns c to c + n - 1 (n rounded up to 8) as the one-pixel loop of Render
// computes them, and the columns not to paint (behind a single hemisphere).
void DewarpPositions(const DewarpRow& r, int32_t c, int32_t n, float* xs, float* ys, uint8_t* skip) {
    using wide::Set;
    for (int32_t g = 0; g < n; g += 8) {
        const __m256 px = _mm256_sub_ps(wide::Columns(c + g), Set(r.ocx));
        const __m256 X = _mm256_add_ps(_mm256_mul_ps(Set(r.A.x), px), Set(r.bx));
        const __m256 Y = _mm256_add_ps(_mm256_mul_ps(Set(r.A.y), px), Set(r.by));
        const __m256 Z = _mm256_add_ps(_mm256_mul_ps(Set(r.A.z), px), Set(r.bz));
        int behind;
        wide::DiscPositions8(X, Y, Z, r.kR, r.sigma, r.sc, r.back, xs + g, ys + g, behind);
        skip[g / 8] = static_cast<uint8_t>(r.sphere ? 0 : behind);
    }
}
#pragma GCC pop_options

}  // namespace
#endif

FullDewarp::FullDewarp(const PixelRows& source, const PixelRows& output)
    : radius(kuvo::sphere::DiscRadius<float>(source.width)), source_(source), output_(output) {}

bool FullDewarp::OutputToSource(const FloatPoint& in, FloatPoint3& out) const {
    FloatPoint p = in;
    output_.ToCentred(p);
    const bool ok = fisheye_.Forward(p, out);
    source_.ToPixel(out);
    return ok;
}

bool FullDewarp::Render() {
    const int32_t w = source_.width, h = source_.height;
    const bool sphere = 2 * w == h;
    if (sphere) source_.centre = {kuvo::sphere::DiscCentre<float>(w), kuvo::sphere::DiscCentre<float>(w)};

    ViewPoint v = view, ref = reference;
    v.tilt = -v.tilt;
    v.rotation = -v.rotation;
    ref.tilt = -ref.tilt;
    ref.rotation = -ref.rotation;
    const float tw = static_cast<float>(output_.width), th = static_cast<float>(output_.height);
    if (useFieldOfView) v.scale = v.scale * 0.64f * std::sqrt(tw * tw + th * th) / radius;
    fisheye_.SetOrientation(1);
    fisheye_.SetRadius(radius);
    fisheye_.SetViewPoint(v);
    fisheye_.SetReferenceView(ref);

    // Forward of every output pixel, with the axes and the focal length taken out of the loop:
    // the same products as FisheyeTransform::Forward, one atan2 and one square root a pixel.
    const Vector3 A = fisheye_.Right(), B = fisheye_.Down(), C = fisheye_.Ahead();
    const float f = fisheye_.GetViewPoint().scale * radius;
    const float kR = warp::kTwoOverPi * radius;
    const float sigma = fisheye_.IsOrientationPositive() ? 1.0f : -1.0f;
    const FloatPoint oc = output_.centre, sc = source_.centre;
#if defined(KUVO_WIDE_LANES)
    const bool wideLanes = wide::Enabled();
    wide::SampleJob job;
    job.kind = wide::Sampler::kClamping;
    job.acrossRows = true;  // a view turned any way reads across the sphere image's rows
    job.source = &source_;
#endif
    const auto row = [&](int32_t i) {
        const float py = i - oc.y;
        const float bx = B.x * py + C.x * f, by = B.y * py + C.y * f, bz = B.z * py + C.z * f;
        uint8_t* out = output_.Row(i);
        int32_t j = 0;
#if defined(KUVO_WIDE_LANES)
        if (wideLanes) {
            // The positions of a chunk eight columns a step, then its sampling.
            alignas(32) float xs[wide::kChunk], ys[wide::kChunk];
            uint8_t skip[wide::kChunk / 8];
            const DewarpRow r{A, bx, by, bz, oc.x, kR, sigma, sc, static_cast<float>(w), sphere};
            for (int32_t c = 0; c < output_.width; c += wide::kChunk) {
                const int32_t n = std::min(wide::kChunk, output_.width - c);
                DewarpPositions(r, c, n, xs, ys, skip);
                wide::Sample(job, xs, ys, skip, n, out + 4 * static_cast<ptrdiff_t>(c));
            }
            return;
        }
#endif
#if defined(__SSE2__)
        // Four columns a step, to the bit as the loop below.
        const auto axis = [](float a, __m128 px, float b) {
            return _mm_add_ps(_mm_mul_ps(_mm_set1_ps(a), px), _mm_set1_ps(b));
        };
        const int32_t lanesEnd = output_.width & ~3;
        ChunkedColumns(
            0, lanesEnd,
            [&](int32_t c, SixPointWeights4& weights, int& skip) {
                const __m128 px =
                    _mm_sub_ps(_mm_cvtepi32_ps(_mm_setr_epi32(c, c + 1, c + 2, c + 3)), _mm_set1_ps(oc.x));
                DiscLanes lanes;
                DiscPositions4(axis(A.x, px, bx), axis(A.y, px, by), axis(A.z, px, bz), kR, sigma, sc, lanes);
                DiscWeights(lanes, static_cast<float>(w), weights);
                skip = sphere ? 0 : lanes.behind;  // nothing behind a single hemisphere
            },
            [&](int32_t c, const SixPointWeights4& weights, int l) {
                uint8_t* pixel = out + 4 * static_cast<ptrdiff_t>(c);
                if (weights.sane & (1 << l))
                    InterpolateClamping(source_, weights.Lane(l), pixel);
                else
                    std::memset(pixel, 0, 4);
            });
        j = lanesEnd;
#endif
        for (; j < output_.width; ++j) {
            const float px = j - oc.x;
            const float X = A.x * px + bx, Y = A.y * px + by, Z = A.z * px + bz;
            const float rho = std::sqrt(X * X + Y * Y);
            FloatPoint s{sc.x, sc.y};
            if (rho >= warp::kEps) {
                const float k = AngleOfRatio(rho, std::fabs(Z)) * kR / rho;
                s.x += k * X;
                s.y += k * sigma * Y;
            }
            if (Z < 0.0f) {
                if (!sphere) continue;  // a single hemisphere has nothing behind it
                s.y += static_cast<float>(w);
            }
            InterpolateClamping(source_, s, out + 4 * static_cast<ptrdiff_t>(j));
        }
    };
    return ForEachRow(output_.height, row, RowProgress(progress, output_.height),
                      int64_t(output_.width) * output_.height);
}

}  // namespace kuvo
