#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "DiscLanes.h"
#include "WarpEngines.h"
#include "WideLanes.h"
#include "WideMath.h"
#include "parallel/KeptBlocks.h"
#include "parallel/ParallelRows.h"
#include "runtime/SphereImage.h"

namespace kuvo {

using warp::kHalfPi;
using warp::kPi;

namespace {
// An entry of the equirect quarter map: a source position. Left uninitialised when made (the map
// is written whole before it is read, and for large squares it has many megabytes).
struct QuarterPoint {
    float x, y;
};
}  // namespace

#if defined(KUVO_WIDE_LANES)
namespace {

// The source positions of the columns c to c + count - 1 of a row of the square from its row q of
// the quarter map, as EquirectToSphere's one-pixel loop takes them: xs and ys for the upper square,
// lxs (when given) the x of the lower square's same column, which shows the mirrored direction
// (its y is the same). Column col >= half reads q[col - half], the others q[half - 1 - col].
__attribute__((always_inline)) inline void QuarterPosition(const QuarterPoint* q, int32_t half, float n,
                                                           bool lowerHalf, int32_t col, float* xs, float* ys,
                                                           float* lxs) {
    const bool right = col >= half;
    const QuarterPoint& p = q[right ? col - half : half - 1 - col];
    const float u = right ? p.x : n - p.x;
    *xs = u;
    *ys = lowerHalf ? p.y : n - p.y;
    // The lower square's column col holds the upper one's column N - 1 - col: the same quarter
    // entry, on the other side.
    if (lxs) *lxs = (right ? n - p.x : p.x) + n;
}

#pragma GCC push_options
#pragma GCC target("avx2")
// The quarter map's row at dy from the centre, eight columns a step as the four-column loop of
// EquirectToSphere computes them (the library's sine and cosine, to the bit); returns the number of
// columns done, the rest is left to that loop.
int32_t QuarterRow(int32_t half, float c, float R, float scale, float dy, QuarterPoint* out) {
    using wide::Select;
    using wide::Set;
    const __m256 signBit = Set(-0.0f), vdy = Set(dy);
    int32_t qj = 0;
    for (; qj + 8 <= half; qj += 8) {
        const __m256 dx = _mm256_sub_ps(wide::Columns(half + qj), Set(c));
        const __m256 d = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(vdy, vdy)));
        const __m256 r = Select(_mm256_cmp_ps(d, Set(R), _CMP_GT_OS), Set(R - 1.0f), d);
        __m256 st, ct;
        wide::LibrarySinCos8(_mm256_div_ps(_mm256_mul_ps(Set(kHalfPi), r), Set(R)), st, ct);
        const __m256 sx = _mm256_mul_ps(st, _mm256_div_ps(dx, d));
        const __m256 v = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(sx, sx), _mm256_mul_ps(ct, ct)));
        const __m256 alpha = wide::AngleOfRatio8(_mm256_andnot_ps(signBit, sx), ct);
        const __m256 sy = _mm256_mul_ps(st, _mm256_div_ps(vdy, d));
        const __m256 beta =
            _mm256_or_ps(_mm256_andnot_ps(signBit, wide::AngleOfRatio8(_mm256_andnot_ps(signBit, sy), v)),
                         _mm256_and_ps(signBit, sy));
        const __m256 us = _mm256_mul_ps(Set(scale), _mm256_add_ps(alpha, Set(kHalfPi)));
        const __m256 vs = _mm256_mul_ps(Set(scale), _mm256_add_ps(beta, Set(kHalfPi)));
        // (u, v) pairs in column order.
        const __m256 low = _mm256_unpacklo_ps(us, vs), high = _mm256_unpackhi_ps(us, vs);
        float* o = reinterpret_cast<float*>(out + qj);
        _mm256_storeu_ps(o, _mm256_permute2f128_ps(low, high, 0x20));
        _mm256_storeu_ps(o + 8, _mm256_permute2f128_ps(low, high, 0x31));
    }
    return qj;
}

void QuarterPositions(const QuarterPoint* q, int32_t half, float n, bool lowerHalf, int32_t c, int32_t count,
                      float* xs, float* ys, float* lxs) {
    const __m256 vn = _mm256_set1_ps(n);
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const int32_t col = c + k;
        const bool right = col >= half;
        if (!right && col + 8 > half) {
            // The group straddles the middle of the row.
            for (int32_t l = 0; l < 8; ++l)
                QuarterPosition(q, half, n, lowerHalf, col + l, xs + k + l, ys + k + l,
                                lxs ? lxs + k + l : nullptr);
            continue;
        }
        // Eight quarter entries in column order: ascending on the right, descending on the left.
        const float* first = reinterpret_cast<const float*>(q + (right ? col - half : half - 1 - col - 7));
        const __m256 a = _mm256_loadu_ps(first), b = _mm256_loadu_ps(first + 8);
        __m256 X = _mm256_castpd_ps(
            _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))), 0xD8));
        __m256 Y = _mm256_castpd_ps(
            _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))), 0xD8));
        if (!right) {
            X = _mm256_permutevar8x32_ps(X, reverse);
            Y = _mm256_permutevar8x32_ps(Y, reverse);
        }
        const __m256 mirrored = _mm256_sub_ps(vn, X);
        _mm256_storeu_ps(xs + k, right ? X : mirrored);
        _mm256_storeu_ps(ys + k, lowerHalf ? Y : _mm256_sub_ps(vn, Y));
        if (lxs) _mm256_storeu_ps(lxs + k, _mm256_add_ps(right ? mirrored : X, vn));
    }
    for (; k < count; ++k)
        QuarterPosition(q, half, n, lowerHalf, c + k, xs + k, ys + k, lxs ? lxs + k : nullptr);
}
#pragma GCC pop_options

}  // namespace
#endif

bool EquirectToSphere(const PixelRows& source, const PixelRows& output, bool sphere,
                      const WarpProgress& progress) {
    const int32_t N = output.width;
    const float R = kuvo::sphere::DiscRadius<float>(N);
    const float c = kuvo::sphere::DiscCentre<float>(N);
    const float scale = N / kPi;
    // The mapping is symmetric about both axes of the square (N is even, the centre lies between
    // pixels): a pixel mirrored left to right has the opposite longitude, mirrored top to bottom
    // the opposite latitude. The source positions are computed for one quarter, once.
    const int32_t half = N / 2;
    // (A kept block: a fresh one is new pages on every call, 8 MB for a 2048-wide sphere image.)
    const KeptArray<QuarterPoint> quarter(static_cast<size_t>(half) * half);
#if defined(KUVO_WIDE_LANES)
    const bool wideLanes = wide::Enabled() && source.bytesPerPixel == 4 && !source.Empty();
#endif
    ForEachRow(
        half,
        [&](int32_t qi) {
            const float dy = (half + qi) - c;
            int32_t qj = 0;
#if defined(KUVO_WIDE_LANES)
            if (wideLanes) qj = QuarterRow(half, c, R, scale, dy, &quarter[static_cast<size_t>(qi) * half]);
#endif
#if defined(__SSE2__)
            // Four columns a step, to the bit as the loop below.
            const auto set = [](float v) { return _mm_set1_ps(v); };
            const __m128 signBit = set(-0.0f), vdy = set(dy);
            QuarterPoint* out = &quarter[static_cast<size_t>(qi) * half];
            for (; qj + 4 <= half; qj += 4) {
                const __m128 dx = _mm_sub_ps(
                    _mm_cvtepi32_ps(_mm_setr_epi32(half + qj, half + qj + 1, half + qj + 2, half + qj + 3)),
                    set(c));
                const __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(vdy, vdy)));
                const __m128 r = SelectLanes(_mm_cmpgt_ps(d, set(R)), set(R - 1.0f), d);
                // The library's sine and cosine: near the rim the longitude hangs on the cosine's
                // last places.
                __m128 st, ct;
                LibrarySinCos4(_mm_div_ps(_mm_mul_ps(set(kHalfPi), r), set(R)), st, ct);
                const __m128 sx = _mm_mul_ps(st, _mm_div_ps(dx, d));
                const __m128 v = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(sx, sx), _mm_mul_ps(ct, ct)));
                const __m128 alpha = AngleOfRatio4(_mm_andnot_ps(signBit, sx), ct);
                const __m128 sy = _mm_mul_ps(st, _mm_div_ps(vdy, d));
                const __m128 beta =
                    _mm_or_ps(_mm_andnot_ps(signBit, AngleOfRatio4(_mm_andnot_ps(signBit, sy), v)),
                              _mm_and_ps(signBit, sy));
                alignas(16) float us[4], vs[4];
                _mm_store_ps(us, _mm_mul_ps(set(scale), _mm_add_ps(alpha, set(kHalfPi))));
                _mm_store_ps(vs, _mm_mul_ps(set(scale), _mm_add_ps(beta, set(kHalfPi))));
                for (int l = 0; l < 4; ++l) out[qj + l] = {us[l], vs[l]};
            }
#endif
            for (; qj < half; ++qj) {
                const float dx = (half + qj) - c;
                const float d = std::sqrt(dx * dx + dy * dy);
                const float r = d > R ? R - 1.0f : d;
                const float theta = kHalfPi * r / R;
                const float st = std::sin(theta), ct = std::cos(theta);
                // cos and sin of the direction's angle around the axis, from dx and dy directly.
                const float sx = st * (dx / d);
                const float v = std::sqrt(sx * sx + ct * ct);
                // arccos(cos(theta) / v), taken as the angle whose tangent is sx / cos(theta).
                const float alpha = AngleOfRatio(std::fabs(sx), ct);
                const float sy = st * (dy / d);
                const float beta = std::copysign(AngleOfRatio(std::fabs(sy), v), sy);
                quarter[static_cast<size_t>(qi) * half + qj] = {scale * (alpha + kHalfPi),
                                                                scale * (beta + kHalfPi)};
            }
        },
        nullptr, int64_t(half) * half);
    const float n = static_cast<float>(N);
#if defined(KUVO_WIDE_LANES)
    const float n_ = n;
    wide::SampleJob job;
    job.kind = wide::Sampler::kWrapping;
    job.source = &source;
    job.wrapX = true;
#endif
    const auto row = [&](int32_t i) {
        const bool lowerHalf = i >= half;
        const QuarterPoint* q = &quarter[static_cast<size_t>(lowerHalf ? i - half : half - 1 - i) * half];
        uint8_t* upper = output.Row(i);
        uint8_t* lower = sphere ? output.Row(N + i) : nullptr;
        int32_t j = 0;
#if defined(KUVO_WIDE_LANES)
#endif
#if defined(__SSE2__)
        // Four columns a step, the weights of the four at once: to the bit as the loop below.
        const bool fourBytes = source.bytesPerPixel == 4 && !source.Empty();
        for (; fourBytes && j + 4 <= N; j += 4) {
            alignas(16) float us[4], ys[4];
            for (int l = 0; l < 4; ++l) {
                const bool right = j + l >= half;
                const QuarterPoint& p = q[right ? j + l - half : half - 1 - (j + l)];
                us[l] = right ? p.x : n - p.x;
                ys[l] = lowerHalf ? p.y : n - p.y;
            }
            const __m128 u4 = _mm_load_ps(us), y4 = _mm_load_ps(ys);
            SixPointWeights4 w;
            Weights4(u4, y4, w);
            for (int l = 0; l < 4; ++l) {
                uint8_t* pixel = upper + 4 * static_cast<ptrdiff_t>(j + l);
                if (w.sane & (1 << l))
                    InterpolateWrapping(source, true, w.Lane(l), pixel);
                else
                    std::memset(pixel, 0, 4);
            }
            if (!lower) continue;
            Weights4(_mm_add_ps(u4, _mm_set1_ps(n)), y4, w);
            for (int l = 0; l < 4; ++l) {
                uint8_t* pixel = lower + 4 * static_cast<ptrdiff_t>(N - 1 - (j + l));
                if (w.sane & (1 << l))
                    InterpolateWrapping(source, true, w.Lane(l), pixel);
                else
                    std::memset(pixel, 0, 4);
            }
        }
#endif
        for (; j < N; ++j) {
            const bool right = j >= half;
            const QuarterPoint& p = q[right ? j - half : half - 1 - j];
            const float u = right ? p.x : n - p.x;
            const float y = lowerHalf ? p.y : n - p.y;
            // The front hemisphere (upper square) comes from the left half of the
            // equirectangular image, as SphereToEquirect lays it out; the back one (lower
            // square, mirrored) from the right half.
            InterpolateWrapping(source, true, {u, y}, upper + 4 * static_cast<ptrdiff_t>(j));
            if (lower)
                InterpolateWrapping(source, true, {u + n, y}, lower + 4 * static_cast<ptrdiff_t>(N - 1 - j));
        }
    };
#if defined(KUVO_WIDE_LANES)
    if (wideLanes) {
        // Bands of rows, each a chunk of columns across all its rows at a time, so that the part of
        // the source a band reads stays in the caches: the positions of a chunk, then its sampling
        // eight columns at a time; the lower square's row is mirrored, its positions are laid out
        // in its own column order. The rows of a band are reported after the band, in order.
        const auto band = [&](int32_t b) {
            alignas(32) float xs[wide::kChunk], ys[wide::kChunk], lxs[wide::kChunk];
            const uint8_t none[wide::kChunk / 8] = {};
            const int32_t end = std::min(N, (b + 1) * wide::kBandRows);
            for (int32_t c = 0; c < N; c += wide::kChunk) {
                const int32_t n = std::min(wide::kChunk, N - c);
                for (int32_t i = b * wide::kBandRows; i < end; ++i) {
                    const bool lowerHalf = i >= half;
                    const QuarterPoint* q =
                        &quarter[static_cast<size_t>(lowerHalf ? i - half : half - 1 - i) * half];
                    uint8_t* lower = sphere ? output.Row(N + i) : nullptr;
                    QuarterPositions(q, half, n_, lowerHalf, c, n, xs, ys, lower ? lxs : nullptr);
                    wide::Sample(job, xs, ys, none, n, output.Row(i) + 4 * static_cast<ptrdiff_t>(c));
                    if (lower) wide::Sample(job, lxs, ys, none, n, lower + 4 * static_cast<ptrdiff_t>(c));
                }
            }
        };
        return ForEachRow(wide::Bands(N), band, wide::BandProgress(RowProgress(progress, N), N),
                          int64_t(N) * N * (sphere ? 2 : 1));
    }
#endif
    return ForEachRow(N, row, RowProgress(progress, N), int64_t(N) * N * (sphere ? 2 : 1));
}

#if defined(KUVO_WIDE_LANES)
namespace {

// A row of SphereToEquirect for its eight-column positions.
struct EquirectRow {
    Vector3 rows[3];
    float ct, st, R, kR, sigma;
    FloatPoint centre;
    float back;
    bool sphere;
};

#pragma GCC push_options
#pragma GCC target("avx2")
__attribute__((always_inline)) inline __m256 Dot8(const Vector3& a, __m256 cx, __m256 cy, __m256 cz,
                                                  __m256 R) {
    using wide::Set;
    return _mm256_mul_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(Set(a.x), cx), _mm256_mul_ps(Set(a.y), cy)),
                      _mm256_mul_ps(Set(a.z), cz)),
        R);
}

// The disc positions of n columns (rounded up to 8) from their pans' sines and cosines as the
// one-pixel loop of SphereToEquirect computes them; bits of skip: behind a single hemisphere.
void EquirectPositions(const EquirectRow& e, const float* sinPan, const float* cosPan, int32_t n, float* xs,
                       float* ys, uint8_t* skip) {
    using wide::Set;
    const __m256 ct = Set(e.ct), cy = Set(-e.st), R = Set(e.R);
    for (int32_t g = 0; g < n; g += 8) {
        const __m256 cx = _mm256_mul_ps(ct, _mm256_loadu_ps(sinPan + g));
        const __m256 cz = _mm256_mul_ps(ct, _mm256_loadu_ps(cosPan + g));
        int behind;
        wide::DiscPositions8(Dot8(e.rows[0], cx, cy, cz, R), Dot8(e.rows[1], cx, cy, cz, R),
                             Dot8(e.rows[2], cx, cy, cz, R), e.kR, e.sigma, e.centre, e.back, xs + g, ys + g,
                             behind);
        skip[g / 8] = static_cast<uint8_t>(e.sphere ? 0 : behind);
    }
}
#pragma GCC pop_options

}  // namespace
#endif

bool SphereToEquirect(const PixelRows& source, const PixelRows& output, bool sphere,
                      const ViewPoint& reference, const WarpProgress& progress) {
    const int32_t W = source.width;
    const int32_t half = W / 2;
    FisheyeTransform fisheye;  // orientation sign as constructed
    fisheye.SetRadius(kuvo::sphere::DiscRadius<float>(W));
    ViewPoint ref = reference;
    ref.tilt = -ref.tilt;
    ref.rotation = -ref.rotation;
    fisheye.SetReferenceView(ref);
    const FloatPoint centre{kuvo::sphere::DiscCentre<float>(W), kuvo::sphere::DiscCentre<float>(W)};

    // Column pans and row tilts of the view points, and their sines and cosines: the view
    // point of a pixel is only its pan and tilt, so the axis it looks along is computed here
    // once per row and column instead of once per pixel.
    // (Eight more columns than the image has: the wide lanes' last step reads them.)
    std::vector<float> sinPan(2 * W + 8), cosPan(2 * W + 8);
    for (int32_t j = 0; j < W; ++j) {
        const float pan = static_cast<float>(j - half) / half * kHalfPi;
        sinPan[j] = std::sin(pan);
        cosPan[j] = std::cos(pan);
        sinPan[W + j] = std::sin(pan + kPi);
        cosPan[W + j] = std::cos(pan + kPi);
    }
    const int columns = sphere ? 2 * W : W;
    const float R = fisheye.GetRadius();
    const float kR = warp::kTwoOverPi * R;
    // Reference rows: the axis of a view is (R0.c, R1.c, R2.c) for its unturned axis c.
    const Vector3 rows[3] = {fisheye.ReferenceRow(0), fisheye.ReferenceRow(1), fisheye.ReferenceRow(2)};
    const float sigma = fisheye.IsOrientationPositive() ? 1.0f : -1.0f;

#if defined(__SSE2__)
    const bool fourBytes = source.bytesPerPixel == 4 && !source.Empty();
#endif
#if defined(KUVO_WIDE_LANES)
    const bool wideLanes = wide::Enabled() && fourBytes;
    wide::SampleJob job;
    job.kind = wide::Sampler::kWrapping;
    job.source = &source;
#endif
    const auto row = [&](int32_t r) {
        const float tilt = -static_cast<float>(r - half) / half * kHalfPi;
        const float t = sigma * tilt;
        const float st = std::sin(t), ct = std::cos(t);
        uint8_t* row = output.Row(r);
        int32_t j = 0;
#if defined(__SSE2__)
        // Four columns a step, to the bit as the loop below.
        const __m128 vct = _mm_set1_ps(ct), cy = _mm_set1_ps(-st), vR = _mm_set1_ps(R);
        const auto dot = [&](const Vector3& a, __m128 cx, __m128 cz) {
            return _mm_mul_ps(
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(a.x), cx), _mm_mul_ps(_mm_set1_ps(a.y), cy)),
                           _mm_mul_ps(_mm_set1_ps(a.z), cz)),
                vR);
        };
        const int32_t lanesEnd = columns & ~3;
        ChunkedColumns(
            0, lanesEnd,
            [&](int32_t c, SixPointWeights4& weights, int& skip) {
                const __m128 cx = _mm_mul_ps(vct, _mm_loadu_ps(&sinPan[c]));
                const __m128 cz = _mm_mul_ps(vct, _mm_loadu_ps(&cosPan[c]));
                DiscLanes lanes;
                DiscPositions4(dot(rows[0], cx, cz), dot(rows[1], cx, cz), dot(rows[2], cx, cz), kR, sigma,
                               centre, lanes);
                DiscWeights(lanes, static_cast<float>(W), weights);
                skip = sphere ? 0 : lanes.behind;  // nothing behind a single hemisphere: stays black
            },
            [&](int32_t c, const SixPointWeights4& weights, int l) {
                uint8_t* pixel = row + 4 * static_cast<ptrdiff_t>(c);
                if (fourBytes && (weights.sane & (1 << l)))
                    InterpolateWrapping(source, false, weights.Lane(l), pixel);
                else
                    std::memset(pixel, 0, 4);
            });
        j = lanesEnd;
#endif
        for (; j < columns; ++j) {
            const Vector3 c{ct * sinPan[j], -st, ct * cosPan[j]};
            const float X = rows[0].Dot(c) * R, Y = rows[1].Dot(c) * R, Z = rows[2].Dot(c) * R;
            const float rho = std::sqrt(X * X + Y * Y);
            FloatPoint s = centre;
            if (rho >= warp::kEps) {
                const float k = AngleOfRatio(rho, std::fabs(Z)) * kR / rho;
                s.x += k * X;
                s.y += k * sigma * Y;
            }
            uint8_t* out = row + 4 * static_cast<ptrdiff_t>(j);
            if (Z < 0.0f) {
                // A single hemisphere has nothing behind it: such directions stay black.
                if (!sphere) continue;
                s.y += static_cast<float>(W);
            }
            InterpolateWrapping(source, false, s, out);
        }
    };
#if defined(KUVO_WIDE_LANES)
    if (wideLanes) {
        // Bands of rows, a chunk of columns through all the rows of its band at a time (see
        // EquirectToSphere): the positions of a chunk eight columns a step, then its sampling.
        const auto band = [&](int32_t b) {
            alignas(32) float xs[wide::kChunk], ys[wide::kChunk];
            uint8_t skip[wide::kChunk / 8];
            const int32_t first = b * wide::kBandRows, end = std::min(W, first + wide::kBandRows);
            EquirectRow e[wide::kBandRows];
            for (int32_t r = first; r < end; ++r) {
                const float tilt = -static_cast<float>(r - half) / half * kHalfPi;
                const float t = sigma * tilt;
                e[r - first] = {{rows[0], rows[1], rows[2]}, std::cos(t), std::sin(t), R, kR, sigma, centre,
                                static_cast<float>(W),       sphere};
            }
            for (int32_t c = 0; c < columns; c += wide::kChunk) {
                const int32_t n = std::min(wide::kChunk, columns - c);
                for (int32_t r = first; r < end; ++r) {
                    EquirectPositions(e[r - first], sinPan.data() + c, cosPan.data() + c, n, xs, ys, skip);
                    wide::Sample(job, xs, ys, skip, n, output.Row(r) + 4 * static_cast<ptrdiff_t>(c));
                }
            }
        };
        return ForEachRow(wide::Bands(W), band, wide::BandProgress(RowProgress(progress, W), W),
                          int64_t(W) * columns);
    }
#endif
    return ForEachRow(W, row, RowProgress(progress, W), int64_t(W) * columns);
}

}  // namespace kuvo
