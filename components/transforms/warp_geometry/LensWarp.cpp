/*
 * Warps a flat source image onto a fisheye disc, or onto two stacked squares that hold the front
 * and back halves of a sphere. Plan sets up fisheye_ and maps the outline of the source, or of its
 * mask, forward to find the rectangle to paint in each half. PaintPlanned then walks those
 * rectangles, maps target pixels back to the source and samples there. Painting relies on what
 * Plan leaves in fisheye_, target_.centre and the rectangles, so Plan must run first, as it does
 * in Render. One-, four- and eight-column code carry out the same mapping.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "DiscLanes.h"
#include "WarpEngines.h"
#include "WideLanes.h"
#include "WideMath.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "parallel/ParallelRows.h"
#include "runtime/SphereImage.h"

namespace kuvo {

// Left and top are inclusive, right and bottom exclusive: a mask whose single non-zero byte lies
// at x = 3, y = 5 gives {3, 5, 4, 6}. The start values lie outside the image on the far side, so
// the first non-zero byte sets all four bounds.
IntRect MaskBounds(const PixelRows& mask) {
    int32_t l = mask.width, t = mask.height, r = -1, b = -1;
    for (int32_t y = 0; y < mask.height; ++y) {
        const uint8_t* row = mask.Row(y);
        for (int32_t x = 0; x < mask.width; ++x) {
            if (!row[x]) continue;
            l = std::min(l, x);
            r = std::max(r, x);
            t = std::min(t, y);
            b = std::max(b, y);
        }
    }
    // With no byte set, the empty rectangle gives Plan no outline points, so it finds nothing to
    // paint.
    if (r < 0) return {0, 0, 0, 0};
    return {l, t, r + 1, b + 1};
}

// The radius follows from the width alone, so in a target of two stacked squares the disc is sized
// for one square.
LensWarp::LensWarp(const PixelRows& target, const PixelRows& source)
    : radius(kuvo::sphere::DiscRadius<float>(target.width)), target_(target), source_(source) {}

// Forward works on centred coordinates, hence the shift before and after it. Plan reads the sign
// of out.z to choose the half. The target centre is added even when Forward fails, so the result
// must be tested before out is used.
bool LensWarp::SourceToTarget(const FloatPoint& in, FloatPoint3& out) {
    FloatPoint p = in;
    source_.ToCentred(p);
    const bool ok = fisheye_.Forward(p, out);
    target_.ToPixel(out);
    return ok;
}

// Plan uses this for the four rim points; Paint does the same mapping with its own shortcut.
bool LensWarp::TargetToSource(const FloatPoint3& in, FloatPoint& out) {
    FloatPoint3 p = in;
    target_.ToCentred(p);
    const bool ok = fisheye_.Inverse(p, out);
    source_.ToPixel(out);
    return ok;
}

namespace {

#if defined(KUVO_WIDE_LANES)
// A row of the lens warp for its eight-column positions.
struct LensRow {
    // Paint fills this once per call and its rows only read it. A, B and C are the right, down and
    // ahead vectors of fisheye_, sz is the sign of the half and sc the centre of the source.
    Vector3 A, B, C;
    float cx, R2, rim, Rf, sigma, sz, f;
    FloatPoint sc;
};

#pragma GCC push_options
#pragma GCC target("avx2")
// The products are added in the same order as in the four-column dot of Paint. Float addition is
// not associative, so another order could change the last bits.
__attribute__((always_inline)) inline __m256 Dot8(const Vector3& a, __m256 dx, __m256 dy, __m256 dz) {
    using wide::Set;
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(Set(a.x), dx), _mm256_mul_ps(Set(a.y), dy)),
                         _mm256_mul_ps(Set(a.z), dz));
}

// The source positions of columns x to x + n - 1 (n rounded up to 8) of the row py as Paint's
// four-column loop computes them; bits of skip: columns not painted (behind the view) or left to
// the one-pixel code, those bits also in general. Returns whether any column is general.
int LensPositions(const LensRow& l, int32_t x, float py, int32_t n, float* xs, float* ys, uint8_t* skip,
                  uint8_t* general) {
    using wide::Select;
    using wide::Set;
    int any = 0;
    // The last step may run past n, so the arrays need room up to the next multiple of 8. Paint
    // passes whole chunks and looks only at the columns below n.
    for (int32_t g = 0; g < n; g += 8) {
        __m256 px = _mm256_sub_ps(wide::Columns(x + g), Set(l.cx));
        __m256 qy = Set(py);
        const __m256 d2 = _mm256_add_ps(_mm256_mul_ps(px, px), _mm256_mul_ps(qy, qy));
        const __m256 outside = _mm256_cmp_ps(d2, Set(l.R2), _CMP_GT_OS);
        // On the exact centre this divides by zero and the products below become NaN, but such a
        // lane is not outside, so Select keeps its original coordinates.
        const __m256 k = _mm256_div_ps(Set(l.rim), _mm256_sqrt_ps(d2));
        px = Select(outside, _mm256_mul_ps(px, k), px);
        qy = Select(outside, _mm256_mul_ps(qy, k), qy);
        const __m256 rr = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(px, px), _mm256_mul_ps(qy, qy)));
        const int gen = _mm256_movemask_ps(_mm256_or_ps(_mm256_cmp_ps(rr, Set(warp::kEps), _CMP_LT_OS),
                                                        _mm256_cmp_ps(rr, Set(l.Rf), _CMP_GT_OS)));
        __m256 st, ct;
        wide::QuarterSinCos8(_mm256_div_ps(_mm256_mul_ps(Set(warp::kHalfPi), rr), Set(l.Rf)), st, ct);
        // The direction has length rr instead of 1, which saves a division; the length cancels
        // when the dot products are divided by D.
        const __m256 dx = _mm256_mul_ps(px, st), dy = _mm256_mul_ps(_mm256_mul_ps(Set(l.sigma), qy), st),
                     dz = _mm256_mul_ps(_mm256_mul_ps(Set(l.sz), rr), ct);
        const __m256 D = Dot8(l.C, dx, dy, dz);
        const int behind = _mm256_movemask_ps(_mm256_cmp_ps(D, Set(warp::kEps), _CMP_LE_OS));
        _mm256_storeu_ps(
            xs + g,
            _mm256_add_ps(_mm256_div_ps(_mm256_mul_ps(Set(l.f), Dot8(l.A, dx, dy, dz)), D), Set(l.sc.x)));
        _mm256_storeu_ps(
            ys + g,
            _mm256_add_ps(_mm256_div_ps(_mm256_mul_ps(Set(l.f), Dot8(l.B, dx, dy, dz)), D), Set(l.sc.y)));
        skip[g / 8] = static_cast<uint8_t>(behind | gen);
        general[g / 8] = static_cast<uint8_t>(gen);
        any |= gen;
    }
    return any;
}
#pragma GCC pop_options
#endif

// Bounds are inclusive on all four sides, unlike those of MaskBounds. The first point replaces r
// as a whole, so r means nothing while widened is false.
struct Accumulator {
    IntRect r;
    bool widened = false;
    void Widen(int32_t x, int32_t y) {
        if (!widened) {
            r = {x, y, x, y};
            widened = true;
            return;
        }
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        r.right = std::max(r.right, x);
        r.bottom = std::max(r.bottom, y);
    }
};

}  // namespace

bool LensWarp::Render() {
    Plan();
    return PaintPlanned();
}

void LensWarp::Plan() {
    const int32_t w = target_.width, h = target_.height;
    // A target twice as high as wide holds the front square above the back one. An equal-sided
    // target is one disc, and other shapes get only their front painted.
    const bool sphere = 2 * w == h;
    const bool square = w == h;
    // Both halves are measured from the centre of the upper square; Paint reaches the lower one by
    // adding backRows to the row it writes.
    if (sphere) target_.centre = {kuvo::sphere::DiscCentre<float>(w), kuvo::sphere::DiscCentre<float>(w)};

    // Working on copies leaves view and reference as they were set, so a repeated Plan neither
    // flips the signs back nor applies the scale factor twice.
    ViewPoint v = view, ref = reference;
    v.tilt = -v.tilt;
    v.rotation = -v.rotation;
    ref.tilt = -ref.tilt;
    ref.rotation = -ref.rotation;
    const float sw = static_cast<float>(source_.width), sh = static_cast<float>(source_.height);
    // Dividing by the radius cancels the radius in the focal factor f of Paint. A 3000 by 4000
    // source has a diagonal of 5000, so with radius 1000 the scale is multiplied by 0.64 * 5000 /
    // 1000 = 3.2.
    if (useFieldOfView) v.scale = v.scale * 0.64f * std::sqrt(sw * sw + sh * sh) / radius;
    fisheye_.SetOrientation(1);
    fisheye_.SetRadius(radius);
    fisheye_.SetViewPoint(v);
    fisheye_.SetReferenceView(ref);

    const IntRect src = mask ? MaskBounds(*mask) : IntRect{0, 0, source_.width, source_.height};

    // The outline of the source, its top and bottom rows and its left and right columns, mapped
    // into the target: on every core by blocks of points, each block widening rectangles of its
    // own, joined after (smallest and largest bounds: the same rectangles in any order).
    const int32_t across = std::max(src.right - src.left, 0), down = std::max(src.bottom - src.top, 0);
    const int32_t points = 2 * (across + down);
    constexpr int32_t kBlock = 256;
    const int32_t blocks = (points + kBlock - 1) / kBlock;
    // A block writes only its own two entries, so the blocks need no lock.
    std::vector<Accumulator> found(size_t(2) * blocks);  // back, front of each block
    const auto outline = [&](int32_t b) {
        Accumulator& back = found[2 * size_t(b)];
        Accumulator& front = found[2 * size_t(b) + 1];
        for (int32_t p = b * kBlock; p < std::min(points, (b + 1) * kBlock); ++p) {
            // Points alternate between opposite sides. With 100 columns and 50 rows there are 300
            // points: point 7 is column 3 of the bottom row, and point 205 gives q = 5, which is
            // row 2 of the right column.
            const int32_t q = p < 2 * across ? p : p - 2 * across, along = q / 2;
            const bool far = q % 2 != 0;
            const float x = static_cast<float>(p < 2 * across ? src.left + along
                                               : far          ? src.right - 1
                                                              : src.left);
            const float y =
                static_cast<float>(p < 2 * across ? (far ? src.bottom - 1 : src.top) : src.top + along);
            FloatPoint3 t;
            if (!SourceToTarget({x, y}, t)) continue;
            // Positions near the edge of the mapping can be huge or not finite; they are dropped
            // before rounding to integers, which could not hold them.
            if (!std::isfinite(t.x) || !std::isfinite(t.y) || std::fabs(t.x) > 1.0e7f ||
                std::fabs(t.y) > 1.0e7f)
                continue;
            ((!square && t.z <= 0.0f) ? back : front).Widen(RoundHalfAway(t.x), RoundHalfAway(t.y));
        }
    };
    // A point costs an arctangent and a square root: about what sampling a few dozen pixels does.
    ForEachRow(blocks, outline, nullptr, int64_t(points) * 64);
    Accumulator back, front;
    for (int32_t b = 0; b < blocks; ++b)
        for (int half = 0; half < 2; ++half) {
            const Accumulator& a = found[2 * size_t(b) + half];
            if (!a.widened) continue;
            Accumulator& into = half ? front : back;
            // Widening by two opposite corners is enough to take in the whole rectangle of the
            // block.
            into.Widen(a.r.left, a.r.top);
            into.Widen(a.r.right, a.r.bottom);
        }
    const bool backFound = back.widened, frontFound = front.widened;

    // Where the flat image covers a rim point of the circle, the painted area reaches the rim.
    const float cx = target_.centre.x, cy = target_.centre.y, R = radius;
    // The outline alone misses this case: when the source covers the rim, its own edges may map
    // well inside or not at all. The edge numbers select the bound to move: 0 left, 1 top, 2
    // right, 3 bottom.
    const struct {
        float x, y;
        int edge;
    } probes[4] = {{cx - R, cy, 0}, {cx + R, cy, 2}, {cx, cy - R, 1}, {cx, cy + R, 3}};
    for (const auto& pr : probes) {
        FloatPoint s;
        if (!TargetToSource({pr.x, pr.y, 1.0f}, s)) continue;
        if (!std::isfinite(s.x) || !std::isfinite(s.y) || std::fabs(s.x) > 1.0e7f || std::fabs(s.y) > 1.0e7f)
            continue;
        const int32_t sx = static_cast<int32_t>(s.x), sy = static_cast<int32_t>(s.y);
        if (sx < src.left || sx >= src.right || sy < src.top || sy >= src.bottom) continue;
        // Both halves share the rim, so both are extended. This does not set widened, so a half
        // that no outline point reached stays unpainted.
        for (Accumulator* a : {&back, &front}) {
            switch (pr.edge) {
                case 0:
                    a->r.left = RoundHalfAway(cx - R - 0.5f);
                    break;
                case 1:
                    a->r.top = RoundHalfAway(cy - R - 0.5f);
                    break;
                case 2:
                    a->r.right = RoundHalfAway(cx + R + 0.5f);
                    break;
                default:
                    a->r.bottom = RoundHalfAway(cy + R + 0.5f);
                    break;
            }
        }
    }

    // Painting stays inside the square (or the image) it is meant for, whatever the radius.
    const int32_t squareRows = sphere ? w : h;
    auto clip = [&](IntRect r) {
        r.left = std::max(r.left, 0);
        r.top = std::max(r.top, 0);
        r.right = std::min(r.right, w - 1);
        r.bottom = std::min(r.bottom, squareRows - 1);
        return r;
    };
    // Painted rectangles include their right and bottom edges, so -1 there means no columns and no
    // rows.
    const IntRect none{0, 0, -1, -1};
    backPainted = (backFound && sphere) ? clip(back.r) : none;
    frontPainted = frontFound ? clip(front.r) : none;
    backRows = sphere ? h / 2 : 0;
    backFound_ = backFound && sphere;
    frontFound_ = frontFound;
}

bool LensWarp::PaintPlanned() {
    const bool backEmpty = !backFound_, frontEmpty = !frontFound_;
    // With two halves to paint, the back reports 0 to 50 and the front 50 to 100; a single half
    // reports the full range. If the back is stopped, the front is not started.
    const int share = (backEmpty || frontEmpty) ? 100 : 50;
    if (!backEmpty && !Paint(backPainted, -1.0f, backRows, share, 0)) return false;
    if (!frontEmpty && !Paint(frontPainted, 1.0f, 0, share, backEmpty ? 0 : 50)) return false;
    return true;
}

// Paints the inclusive rectangle r of one half. The sign of z selects the half, rowOffset moves
// the written rows, and base and share place this half in the overall progress. Target pixels
// without a usable source position keep their contents.
bool LensWarp::Paint(const IntRect& r, float z, int32_t rowOffset, int share, int base) {
    // FisheyeTransform::Inverse for points within the circle, its sine and cosine without a
    // library call.
    const Vector3 A = fisheye_.Right(), B = fisheye_.Down(), C = fisheye_.Ahead();
    const float f = fisheye_.GetViewPoint().scale * fisheye_.GetRadius(), Rf = fisheye_.GetRadius();
    const float sigma = fisheye_.IsOrientationPositive() ? 1.0f : -1.0f;
    const auto Inverse = [&](const FloatPoint3& in, FloatPoint& out) {
        const float rr = std::sqrt(in.x * in.x + in.y * in.y);
        // The shortcut covers distances from kEps to Rf. Others go to the full Inverse of
        // fisheye_, and the wide loops mark the same columns as general.
        if (rr < warp::kEps || rr > Rf) return fisheye_.Inverse(in, out);
        float st, ct;
        // The angle from the axis grows linearly with the distance: half of Rf gives 45 degrees
        // and Rf gives 90.
        QuarterSinCos(warp::kHalfPi * rr / Rf, st, ct);
        const float s = in.z < 0.0f ? -1.0f : 1.0f;
        const Vector3 d{in.x * st, sigma * in.y * st, s * rr * ct};
        const float D = C.Dot(d);
        // The direction lies behind the view or in its plane, so the division by D would give no
        // real source position.
        if (D <= warp::kEps) return false;
        out.x = f * A.Dot(d) / D;
        out.y = f * B.Dot(d) / D;
        return true;
    };
    // Pixels beyond the circle are pulled to one pixel inside it: with R = 500, a pixel 600 from
    // the centre is scaled by 499 / 600 and reads the colour at distance 499.
    const float R = radius, R2 = R * R, rim = R - 1.0f;
    const FloatPoint c = target_.centre;
#if defined(KUVO_WIDE_LANES)
    const bool wideLanes = wide::Enabled();
    const LensRow lens{A, B, C, c.x, R2, rim, Rf, sigma, z < 0.0f ? -1.0f : 1.0f, f, source_.centre};
    wide::SampleJob job;
    job.kind = wide::Sampler::kMasked;
    job.source = &source_;
    job.mask = mask;
#endif
    // One target pixel of row `row` (py its offset from the centre).
    const auto pixel = [&](int32_t x, float py, uint8_t* row) {
        FloatPoint3 p{x - c.x, py, z};
        const float d2 = p.x * p.x + p.y * p.y;
        if (d2 > R2) {
            // Outside the circle: the colour found at the rim in the same direction.
            const float k = rim / std::sqrt(d2);
            p.x *= k;
            p.y *= k;
        }
        FloatPoint s;
        if (!Inverse(p, s)) return;
        source_.ToPixel(s);
        InterpolateMasked(source_, mask, s, row + 4 * static_cast<ptrdiff_t>(x));
    };
    const auto paint = [&](int32_t k) {
        const int32_t y = r.top + k;
        uint8_t* row = target_.Row(y + rowOffset);
        const float py = y - c.y;
        int32_t x = r.left;
#if defined(KUVO_WIDE_LANES)
        if (wideLanes) {
            // The positions of a chunk eight columns a step, then its sampling; the columns the
            // shortcut of Inverse does not take are left to the one-pixel code afterwards.
            alignas(32) float xs[wide::kChunk], ys[wide::kChunk];
            uint8_t skip[wide::kChunk / 8], general[wide::kChunk / 8];
            for (; x <= r.right; x += wide::kChunk) {
                const int32_t n = std::min(wide::kChunk, r.right + 1 - x);
                // General columns are also set in skip, so Sample passes over them and the loop
                // below paints them once. The test on j leaves out the padding columns past n.
                const int any = LensPositions(lens, x, py, n, xs, ys, skip, general);
                wide::Sample(job, xs, ys, skip, n, row + 4 * static_cast<ptrdiff_t>(x));
                if (any)
                    for (int32_t j = 0; j < n; ++j)
                        if (general[j / 8] & (1 << (j % 8))) pixel(x + j, py, row);
            }
            return;
        }
#endif
#if defined(__SSE2__)
        // Four columns a step, to the bit as the loop below; a column the shortcut of Inverse
        // does not take (on the centre, beyond the circle) is left to that loop's code.
        const auto set = [](float v) { return _mm_set1_ps(v); };
        const auto dot = [&](const Vector3& a, __m128 dx, __m128 dy, __m128 dz) {
            return _mm_add_ps(_mm_add_ps(_mm_mul_ps(set(a.x), dx), _mm_mul_ps(set(a.y), dy)),
                              _mm_mul_ps(set(a.z), dz));
        };
        const float sz = z < 0.0f ? -1.0f : 1.0f;
        // In chunks: the positions and weights of a chunk first, then its sampling (see
        // ChunkedColumns).
        struct Step {
            SixPointWeights4 weights;
            alignas(16) float sx[4];
            alignas(16) float sy[4];
            int general, skip;
        };
        Step steps[kChunkColumns / 4];
        while (x + 3 <= r.right) {
            int32_t n = 0;
            const int32_t first = x;
            // Stops at a full chunk or when fewer than four columns remain; x moves on here, so
            // first keeps the start of the chunk for the sampling below.
            for (; n < kChunkColumns / 4 && x + 3 <= r.right; ++n, x += 4) {
                Step& st4 = steps[n];
                __m128 px = _mm_sub_ps(_mm_cvtepi32_ps(_mm_setr_epi32(x, x + 1, x + 2, x + 3)), set(c.x));
                __m128 qy = set(py);
                const __m128 d2 = _mm_add_ps(_mm_mul_ps(px, px), _mm_mul_ps(qy, qy));
                const __m128 outside = _mm_cmpgt_ps(d2, set(R2));
                const __m128 k = _mm_div_ps(set(rim), _mm_sqrt_ps(d2));
                px = SelectLanes(outside, _mm_mul_ps(px, k), px);
                qy = SelectLanes(outside, _mm_mul_ps(qy, k), qy);
                const __m128 rr = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(px, px), _mm_mul_ps(qy, qy)));
                st4.general =
                    _mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(rr, set(warp::kEps)), _mm_cmpgt_ps(rr, set(Rf))));
                __m128 st, ct;
                QuarterSinCos4(_mm_div_ps(_mm_mul_ps(set(warp::kHalfPi), rr), set(Rf)), st, ct);
                const __m128 dx = _mm_mul_ps(px, st), dy = _mm_mul_ps(_mm_mul_ps(set(sigma), qy), st),
                             dz = _mm_mul_ps(_mm_mul_ps(set(sz), rr), ct);
                const __m128 D = dot(C, dx, dy, dz);
                const int behind = _mm_movemask_ps(_mm_cmple_ps(D, set(warp::kEps)));
                const __m128 sx =
                    _mm_add_ps(_mm_div_ps(_mm_mul_ps(set(f), dot(A, dx, dy, dz)), D), set(source_.centre.x));
                const __m128 sy =
                    _mm_add_ps(_mm_div_ps(_mm_mul_ps(set(f), dot(B, dx, dy, dz)), D), set(source_.centre.y));
                _mm_store_ps(st4.sx, sx);
                _mm_store_ps(st4.sy, sy);
                Weights4(sx, sy, st4.weights);
                // General takes precedence over skip, and 15 keeps the four lane bits. With behind
                // 0011, sane 0111 and general 0001 the result is 1010: columns 1 and 3 are skipped
                // and column 0 goes to pixel.
                st4.skip = (behind | ~st4.weights.sane) & ~st4.general & 15;
            }
            for (int32_t g = 0; g < n; ++g) {
                const Step& st4 = steps[g];
                const int32_t x0 = first + 4 * g;
                for (int l = 0; l < 4; ++l) {
                    if (st4.general & (1 << l)) {
                        pixel(x0 + l, py, row);
                        continue;
                    }
                    if (st4.skip & (1 << l)) continue;
                    InterpolateMasked(source_, mask, {st4.sx[l], st4.sy[l]}, st4.weights.Lane(l),
                                      row + 4 * static_cast<ptrdiff_t>(x0 + l));
                }
            }
        }
#endif
        // Takes the last one to three columns after the four-column loop, or the whole row where
        // that loop is not built.
        for (; x <= r.right; ++x) pixel(x, py, row);
    };
    // One less than the number of rows, so that the last index reaches the full share. For rows 10
    // to 20 with base 50 and share 50, k = 5 reports 75 and k = 10 reports 100.
    const int32_t rows = r.bottom - r.top;
    const auto done = [&](int32_t k) {
        // A rectangle of one row is complete after that row.
        return progress(base + (rows > 0 ? share * k / rows : share));
    };
    const int64_t pixels = int64_t(rows + 1) * (r.right - r.left + 1);
    return ForEachRow(rows + 1, paint, progress ? std::function<bool(int32_t)>(done) : nullptr, pixels);
}

}  // namespace kuvo
