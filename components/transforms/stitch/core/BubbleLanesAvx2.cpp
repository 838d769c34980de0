// The three-shot renderer's per-pixel geometry four pixels a register, built with AVX2 code
// generation (CMakeLists.txt) and run only where the processor reports AVX2 (GenerateBubbles.cpp
// decides). The operations of GenerateBubbles' Direction, SeamHalfWidth and FisheyeOf in their
// order, so that every lane is the one-pixel double.
#include <cmath>
#include <cstring>

#include "BubbleLanes.h"
#include "FastMathAvx2.h"
#include "runtime/SphereImage.h"

namespace kuvo::detail {

#if defined(__AVX2__)
namespace {
namespace ln = fastmath::lanes;
const double kPi = 3.14159265358979323846;
// Rounded to float and widened again, this is 1.5707963705..., about 4.4e-8 above the double
// quarter turn. Putting kPi / 2 in its place would change the bits of the fisheye positions.
const double kLensHalfPi = double(float(std::acos(0.0)));

// Runs body(k) for k = 0, 4, 8, ... over n values; the last group reads its missing lanes from
// copies of the last value (their results are dropped).
template <int Inputs, class Body>
void InGroups(const double* const (&in)[Inputs], int n, Body body) {
    // With n = 6 the body runs for k = 0 with 4 lanes and for k = 4 with 2. It must store no more
    // than `lanes` results.
    for (int k = 0; k < n; k += 4) {
        const int lanes = n - k < 4 ? n - k : 4;
        __m256d values[Inputs];
        for (int i = 0; i < Inputs; ++i) {
            if (lanes == 4) {
                values[i] = _mm256_loadu_pd(in[i] + k);
            } else {
                // A full load here would read past the n values. For n = 6 and k = 4 the register
                // holds in[4], in[5], in[5], in[5].
                double pad[4];
                for (int l = 0; l < 4; ++l) pad[l] = in[i][k + (l < lanes ? l : lanes - 1)];
                values[i] = _mm256_loadu_pd(pad);
            }
        }
        body(k, lanes, values);
    }
}

// Writes no further than the lanes in use, so a short last group leaves the memory behind the n
// results alone.
void Store(__m256d value, double* out, int lanes) {
    double all[4];
    _mm256_storeu_pd(all, value);
    for (int l = 0; l < lanes; ++l) out[l] = all[l];
}

// Takes the sign bit of each lane, lane 0 lowest: bits 0101 give the bytes 1, 0, 1, 0.
void StoreMask(__m256d mask, uint8_t* out, int lanes) {
    const int bits = _mm256_movemask_pd(mask);
    for (int l = 0; l < lanes; ++l) out[l] = uint8_t((bits >> l) & 1);
}
}  // namespace

void BubbleDirectionsAvx2(const double* x, double y, int n, int height, double* u, double* v, uint8_t* found,
                          uint8_t* odd) {
    const double* const in[1] = {x};
    const double c = sphere::DiscCentre(height), radius = sphere::DiscRadius(height);
    const __m256d zero = _mm256_setzero_pd();
    InGroups(in, n, [&](int k, int lanes, const __m256d* values) {
        // Handed to each ln call that may meet an argument it leaves to the one-pixel code, and
        // stored as odd at the end.
        __m256d strange = zero;
        const __m256d px = values[0];
        const __m256d back = ln::Ge(px, ln::Set(double(height)));
        // The right half is read mirrored: for height 1000, x = 1000 becomes column 999 and x =
        // 1999 becomes column 0.
        const __m256d column = ln::Select(back, _mm256_sub_pd(ln::Set(double(2 * height - 1)), px), px);
        // DiscPanTilt.
        const __m256d dx = _mm256_sub_pd(column, ln::Set(c)), dy = ln::Set(y - c);
        const __m256d r = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)));
        // The angle from the disc's axis grows linearly with the distance r and reaches a quarter
        // turn at r = radius.
        const __m256d theta = _mm256_div_pd(_mm256_mul_pd(r, ln::Set(sphere::kHalfPi)), ln::Set(radius));
        __m256d st, ct;
        ln::SinCos(theta, st, ct, strange);
        // Both choices are computed in every lane, so r = 0 does divide 0 by 0; the select drops
        // that quotient.
        const __m256d s = ln::Select(ln::Gt(r, zero), _mm256_div_pd(st, r), zero);
        // dy is negated because rows count downwards while vy points up. With vz = +-cos(theta)
        // the three make a unit vector.
        const __m256d vx = _mm256_mul_pd(dx, s), vy = _mm256_mul_pd(ln::Neg(dy), s);
        const __m256d vz = ln::Select(back, ln::Neg(ct), ct);
        const __m256d pan = ln::Atan2(vx, vz, strange);
        const __m256d tilt = ln::Atan2(
            vy, _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(vx, vx), _mm256_mul_pd(vz, vz))), strange);
        // Direction.
        __m256d uu = _mm256_add_pd(ln::Set(300.0), _mm256_mul_pd(pan, ln::Set(900 / kPi)));
        // 900 units make half a turn: tilt pi/2 gives v = 0, the horizon 450 and tilt -pi/2 gives
        // 900.
        __m256d vv = _mm256_sub_pd(ln::Set(450.0), _mm256_mul_pd(tilt, ln::Set(900 / kPi)));
        // Tested before the clamp below, which would turn an infinite v into an ordinary number.
        // The and-not with all ones is a plain complement.
        const __m256d ok = _mm256_andnot_pd(_mm256_or_pd(ln::NotFinite(uu), ln::NotFinite(vv)),
                                            _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
        // Pan -pi gives 300 - 900 = -600, wrapped to 1200, the same longitude that pan pi gives
        // directly.
        uu = ln::Select(ln::Lt(uu, zero), _mm256_add_pd(uu, ln::Set(1800.0)), uu);
        // Needed after the first wrap: a u of about -5.7e-14 plus 1800 rounds to exactly 1800,
        // which must become 0 to stay below the full turn.
        uu = ln::Select(ln::Ge(uu, ln::Set(1800.0)), _mm256_sub_pd(uu, ln::Set(1800.0)), uu);
        const double top = 900.0 - 1e-9;
        // Keeps v strictly below 900, so that its whole part is at most 899 even at the lower
        // pole.
        vv = ln::Select(ln::Lt(vv, zero), zero, ln::Select(ln::Lt(ln::Set(top), vv), ln::Set(top), vv));
        Store(uu, u + k, lanes);
        Store(vv, v + k, lanes);
        StoreMask(ok, found + k, lanes);
        StoreMask(strange, odd + k, lanes);
    });
}

// The width is 2 / c^1.25 with c = 0.8 cos(latitude), truncated. At v = 450, c is 0.8 and 2 /
// 0.757 gives 2; at v = 150, c is 0.4 and 2 / 0.318 gives 6; at the poles the limit of 148 holds.
void SeamHalfWidthsAvx2(const double* v, int n, int* m, uint8_t* odd) {
    const double* const in[1] = {v};
    InGroups(in, n, [&](int k, int lanes, const __m256d* values) {
        __m256d strange = _mm256_setzero_pd();
        const __m256d angle = _mm256_div_pd(
            _mm256_mul_pd(ln::Abs(_mm256_sub_pd(values[0], ln::Set(450.0))), ln::Set(kPi)), ln::Set(900.0));
        const __m256d c = _mm256_mul_pd(ln::Set(0.8), ln::Cos(angle, strange));
        // std::max(0.0, c) and std::max(0.001, ...): the second value where it is the larger, else
        // the first (not a number gives the first).
        const __m256d root = _mm256_sqrt_pd(_mm256_sqrt_pd(_mm256_max_pd(c, _mm256_setzero_pd())));
        // The floor of 0.001 bounds the quotient at 2000, so the conversion to int cannot overflow
        // before the limit is applied.
        const __m256d w = _mm256_max_pd(_mm256_mul_pd(c, root), ln::Set(0.001));
        const __m128i width =
            _mm_min_epi32(_mm256_cvttpd_epi32(_mm256_div_pd(ln::Set(2.0), w)), _mm_set1_epi32(148));
        int all[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(all), width);
        for (int l = 0; l < lanes; ++l) m[k + l] = all[l];
        StoreMask(strange, odd + k, lanes);
    });
}

void FisheyePositionsAvx2(const LensBlock& b, double sine, double xc, double yc, const double* X,
                          const double* Y, const double* offset, int n, double* sx, double* sy,
                          uint8_t* odd) {
    const double* const in[3] = {X, Y, offset};
    const double k = b.exponent / 1000.0, rotation = b.rotation / 1000.0;
    const __m256d zero = _mm256_setzero_pd(), one = ln::Set(1.0);
    InGroups(in, n, [&](int at, int lanes, const __m256d* values) {
        __m256d strange = zero;
        // Less its offset, X from 0 to 2 xc spans longitudes from minus to plus a quarter turn; Y
        // does the same for latitude over 2 yc.
        const __m256d lambda = _mm256_mul_pd(
            _mm256_div_pd(_mm256_sub_pd(_mm256_sub_pd(values[0], values[2]), ln::Set(xc)), ln::Set(xc)),
            ln::Set(kLensHalfPi));
        const __m256d rowT =
            ln::Tan(_mm256_mul_pd(_mm256_div_pd(_mm256_sub_pd(values[1], ln::Set(yc)), ln::Set(yc)),
                                  ln::Set(kLensHalfPi)),
                    strange);
        // sqrt(1 + tan^2) is one over the cosine of the latitude, so the ratio below is
        // cos(longitude) cos(latitude), the cosine of the angle from the optical axis.
        const __m256d rowS = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(rowT, rowT), one));
        __m256d sl, cl;
        ln::SinCos(lambda, sl, cl, strange);
        // The optical axis and the longitude's zero are cases of their own.
        strange = _mm256_or_pd(strange, ln::Eq(sl, zero));
        const __m256d ratio = _mm256_div_pd(cl, rowS);
        // Keeps rounding from carrying the cosine out of the arccosine's domain.
        const __m256d c = ln::Select(ln::Lt(ratio, ln::Set(-1.0)), ln::Set(-1.0),
                                     ln::Select(ln::Lt(one, ratio), one, ratio));
        __m256d alpha = ln::Acos(c, strange);
        const __m256d beta = ln::Atan(_mm256_div_pd(rowT, sl), strange);
        // Atan covers only half a turn, so the sign of alpha, and through it of rho, picks the
        // side of the centre.
        alpha = ln::Select(ln::Ge(lambda, zero), ln::Neg(alpha), alpha);
        // Dividing by sine makes |rho| equal the radius at a quarter turn. With Y = yc, X - offset
        // = 2 xc and no rotation, alpha is about -pi/2, rho about -radius and beta 0, so sx is
        // about centreX + radius.
        const __m256d rho = _mm256_div_pd(
            _mm256_mul_pd(ln::Set(b.radius), ln::Sin(_mm256_mul_pd(ln::Set(k), alpha), strange)),
            ln::Set(sine));
        __m256d sb, cb;
        ln::SinCos(_mm256_add_pd(beta, ln::Set(rotation)), sb, cb, strange);
        Store(_mm256_sub_pd(ln::Set(b.centreX), _mm256_mul_pd(rho, cb)), sx + at, lanes);
        Store(_mm256_sub_pd(ln::Set(b.centreY), _mm256_mul_pd(rho, sb)), sy + at, lanes);
        StoreMask(strange, odd + at, lanes);
    });
}
void AddBlockOffsetsAvx2(const uint8_t* levels, int n, int first, const double lo[3], const double hi[3],
                         int g, uint8_t* out, ptrdiff_t step) {
    const __m256d floor = _mm256_setzero_pd(), ceiling = ln::Set(255.1);
    const __m256d low[3] = {ln::Set(lo[0]), ln::Set(lo[1]), ln::Set(lo[2])};
    const __m256d span[3] = {ln::Set(hi[0] - lo[0]), ln::Set(hi[1] - lo[1]), ln::Set(hi[2] - lo[2])};
    const __m128i byte = _mm_set1_epi32(255);
    for (int k = 0; k < n; k += 4) {
        const int lanes = n - k < 4 ? n - k : 4;
        __m128i pixels;
        if (lanes == 4) {
            pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + size_t(k) * 4));
        } else {
            // Copies just the bytes of the remaining pixels, as a 16-byte load would run past the
            // end of levels.
            uint32_t pad[4] = {0, 0, 0, 0};
            std::memcpy(pad, levels + size_t(k) * 4, size_t(lanes) * 4);
            pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pad));
        }
        // Each pixel's fraction is divided afresh, not accumulated, so it doesn't depend on the
        // grouping: first = 0, g = 8, k = 4 gives 4/8 to 7/8.
        const __m256d across = _mm256_div_pd(
            _mm256_add_pd(ln::Set(double(first + k)), _mm256_setr_pd(0, 1, 2, 3)), ln::Set(double(g)));
        __m128i words = _mm_setzero_si128();
        for (int c = 0; c < 3; ++c) {
            const __m256d level = _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(pixels, 8 * c), byte));
            // Level 100 with lo = 2, hi = 10 halfway across gives 100 + (2 + 8 * 0.5) = 106. The
            // offset is summed before the level is added; another grouping could round
            // differently.
            const __m256d value = _mm256_add_pd(level, _mm256_add_pd(low[c], _mm256_mul_pd(span[c], across)));
            // Truncation after the clamp leaves 0 to 255, so no channel spills into its neighbour
            // when the bytes are joined, and the top byte of words stays zero.
            const __m128i clamped = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(value, floor), ceiling));
            words = _mm_or_si128(words, _mm_slli_epi32(clamped, 8 * c));
        }
        if (lanes == 4 && (step == 4 || step == -4)) {
            // Four neighbouring pixels, right to left where the rows run backwards.
            uint8_t* o = step == 4 ? out + size_t(k) * 4 : out + (k + 3) * step;
            // For step -4 and k = 0, o is out - 12: pixel 3 must come first in memory and pixel 0
            // last, hence the reversal.
            const __m128i ordered = step == 4 ? words : _mm_shuffle_epi32(words, _MM_SHUFFLE(0, 1, 2, 3));
            const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
            // The fourth byte comes from the destination, so out must already hold it before the
            // call.
            const __m128i kept = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(o)), alpha);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(kept, ordered));
            continue;
        }
        uint32_t result[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(result), words);
        // Short groups and other steps touch only the four bytes of each pixel, leaving whatever
        // lies between or beyond them.
        for (int l = 0; l < lanes; ++l) {
            uint8_t* o = out + (k + l) * step;
            uint32_t kept;
            std::memcpy(&kept, o, 4);
            kept = (kept & 0xFF000000u) | result[l];
            std::memcpy(o, &kept, 4);
        }
    }
}
#else
// Without AVX2 code generation these bodies only satisfy the linker. They write nothing, not even
// odd, so a caller must not use the output arrays after them.
void AddBlockOffsetsAvx2(const uint8_t*, int, int, const double*, const double*, int, uint8_t*, ptrdiff_t) {}
void BubbleDirectionsAvx2(const double*, double, int, int, double*, double*, uint8_t*, uint8_t*) {}
void SeamHalfWidthsAvx2(const double*, int, int*, uint8_t*) {}
void FisheyePositionsAvx2(const LensBlock&, double, double, double, const double*, const double*,
                          const double*, int, double*, double*, uint8_t*) {}
#endif

}  // namespace kuvo::detail
