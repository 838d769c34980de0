#pragma once
// The engines' per-pixel math eight lanes at a time with the 256-bit instructions, for the engines'
// position code that runs only after wide::Enabled() (WideLanes.h). Every function is the
// four-lane one of FastTrig.h or DiscLanes.h with the same float operations in the same order and
// no fused multiply-adds, so each lane is the one-pixel result to the bit. Everything here is
// compiled for those processors alone.
#include "WideLanes.h"

#if defined(KUVO_WIDE_LANES)
#include <immintrin.h>

#include "WarpGeometry.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace kuvo {
namespace wide {

__attribute__((always_inline)) inline __m256 Set(float v) { return _mm256_set1_ps(v); }

// Lanes of a where the mask is set, of b elsewhere.
__attribute__((always_inline)) inline __m256 Select(__m256 mask, __m256 a, __m256 b) {
    return _mm256_blendv_ps(b, a, mask);
}

// The columns c to c + 7 as floats.
__attribute__((always_inline)) inline __m256 Columns(int32_t c) {
    return _mm256_cvtepi32_ps(
        _mm256_add_epi32(_mm256_set1_epi32(c), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
}

// AngleOfRatio4 of eight pairs.
__attribute__((always_inline)) inline __m256 AngleOfRatio8(__m256 y, __m256 x) {
    const __m256 steep = _mm256_cmp_ps(y, x, _CMP_GT_OS);
    const __m256 a = Select(steep, x, y), b = Select(steep, y, x);
    const __m256 positive = _mm256_cmp_ps(b, _mm256_setzero_ps(), _CMP_GT_OS);
    const __m256 one = Set(1.0f);
    __m256 t = _mm256_div_ps(a, b);
    const __m256 reduce = _mm256_cmp_ps(t, Set(0.41421356f), _CMP_GT_OS);
    t = Select(reduce, _mm256_div_ps(_mm256_sub_ps(t, one), _mm256_add_ps(t, one)), t);
    const __m256 base = _mm256_and_ps(reduce, Set(0.78539816f));
    const __m256 z = _mm256_mul_ps(t, t);
    __m256 poly = _mm256_sub_ps(_mm256_mul_ps(Set(8.05374449538e-2f), z), Set(1.38776856032e-1f));
    poly = _mm256_add_ps(_mm256_mul_ps(poly, z), Set(1.99777106478e-1f));
    poly = _mm256_sub_ps(_mm256_mul_ps(poly, z), Set(3.33329491539e-1f));
    const __m256 angle = _mm256_add_ps(base, _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(poly, z), t), t));
    return _mm256_and_ps(positive, Select(steep, _mm256_sub_ps(Set(1.57079633f), angle), angle));
}

// QuarterSinCos4 of eight angles.
__attribute__((always_inline)) inline void QuarterSinCos8(__m256 a, __m256& s, __m256& c) {
    const __m256 z = _mm256_mul_ps(a, a);
    __m256 ps = _mm256_add_ps(Set(1.0f / 362880), _mm256_mul_ps(z, Set(-1.0f / 39916800)));
    ps = _mm256_add_ps(Set(-1.0f / 5040), _mm256_mul_ps(z, ps));
    ps = _mm256_add_ps(Set(1.0f / 120), _mm256_mul_ps(z, ps));
    ps = _mm256_add_ps(Set(-1.0f / 6), _mm256_mul_ps(z, ps));
    s = _mm256_mul_ps(a, _mm256_add_ps(Set(1.0f), _mm256_mul_ps(z, ps)));
    __m256 pc = _mm256_add_ps(Set(-1.0f / 3628800), _mm256_mul_ps(z, Set(1.0f / 479001600)));
    pc = _mm256_add_ps(Set(1.0f / 40320), _mm256_mul_ps(z, pc));
    pc = _mm256_add_ps(Set(-1.0f / 720), _mm256_mul_ps(z, pc));
    pc = _mm256_add_ps(Set(1.0f / 24), _mm256_mul_ps(z, pc));
    pc = _mm256_add_ps(Set(-0.5f), _mm256_mul_ps(z, pc));
    c = _mm256_add_ps(Set(1.0f), _mm256_mul_ps(z, pc));
}

__attribute__((always_inline)) inline __m256d K4(double v) { return _mm256_set1_pd(v); }

// The double sine and cosine of four angles t of LibrarySinCos4.
__attribute__((always_inline)) inline void SinCosD4(__m256d t, __m256d& s, __m256d& c) {
    const __m256d beyond = _mm256_cmp_pd(t, K4(0.78539816339744830962), _CMP_GT_OS);
    const __m256d rest =
        _mm256_add_pd(_mm256_sub_pd(K4(1.57079632679489655800), t), K4(6.12323399573676603587e-17));
    const __m256d u = _mm256_blendv_pd(t, rest, beyond);
    const __m256d z = _mm256_mul_pd(u, u);
    __m256d ps = _mm256_add_pd(K4(1.0 / 6227020800.0), _mm256_mul_pd(z, K4(-1.0 / 1307674368000.0)));
    ps = _mm256_add_pd(K4(-1.0 / 39916800.0), _mm256_mul_pd(z, ps));
    ps = _mm256_add_pd(K4(1.0 / 362880.0), _mm256_mul_pd(z, ps));
    ps = _mm256_add_pd(K4(-1.0 / 5040.0), _mm256_mul_pd(z, ps));
    ps = _mm256_add_pd(K4(1.0 / 120.0), _mm256_mul_pd(z, ps));
    ps = _mm256_add_pd(K4(-1.0 / 6.0), _mm256_mul_pd(z, ps));
    const __m256d su = _mm256_add_pd(u, _mm256_mul_pd(_mm256_mul_pd(u, z), ps));
    __m256d pc = _mm256_add_pd(K4(-1.0 / 87178291200.0), _mm256_mul_pd(z, K4(1.0 / 20922789888000.0)));
    pc = _mm256_add_pd(K4(1.0 / 479001600.0), _mm256_mul_pd(z, pc));
    pc = _mm256_add_pd(K4(-1.0 / 3628800.0), _mm256_mul_pd(z, pc));
    pc = _mm256_add_pd(K4(1.0 / 40320.0), _mm256_mul_pd(z, pc));
    pc = _mm256_add_pd(K4(-1.0 / 720.0), _mm256_mul_pd(z, pc));
    pc = _mm256_add_pd(K4(1.0 / 24.0), _mm256_mul_pd(z, pc));
    pc = _mm256_add_pd(K4(-0.5), _mm256_mul_pd(z, pc));
    const __m256d cu = _mm256_add_pd(K4(1.0), _mm256_mul_pd(z, pc));
    s = _mm256_blendv_pd(su, cu, beyond);
    c = _mm256_blendv_pd(cu, su, beyond);
}

// Bit l set where lane l of f, the float of the double of lo (lanes 0-3) or hi (4-7), is not
// certainly the library's: the double lies within 2^-40 of itself of a rounding tie.
__attribute__((always_inline)) inline int NearTie8(__m256 f, __m256d lo, __m256d hi) {
    const __m256 af = _mm256_and_ps(f, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
    const __m256 up = _mm256_castsi256_ps(_mm256_add_epi32(_mm256_castps_si256(af), _mm256_set1_epi32(1)));
    const __m256 down = _mm256_castsi256_ps(_mm256_sub_epi32(_mm256_castps_si256(af), _mm256_set1_epi32(1)));
    const __m256d absD = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    int mask = 0;
    for (int h = 0; h < 2; ++h) {
        const __m128 f4 = h ? _mm256_extractf128_ps(af, 1) : _mm256_castps256_ps128(af);
        const __m128 u4 = h ? _mm256_extractf128_ps(up, 1) : _mm256_castps256_ps128(up);
        const __m128 d4 = h ? _mm256_extractf128_ps(down, 1) : _mm256_castps256_ps128(down);
        const __m256d a = _mm256_and_pd(h ? hi : lo, absD), fd = _mm256_cvtps_pd(f4);
        const __m256d midUp = _mm256_mul_pd(_mm256_add_pd(fd, _mm256_cvtps_pd(u4)), K4(0.5));
        const __m256d midDown = _mm256_mul_pd(_mm256_add_pd(fd, _mm256_cvtps_pd(d4)), K4(0.5));
        const __m256d margin = _mm256_mul_pd(a, K4(9.094947017729282e-13));  // 2^-40
        const __m256d ok = _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(midUp, a), margin, _CMP_GT_OS),
                                         _mm256_cmp_pd(_mm256_sub_pd(a, midDown), margin, _CMP_GT_OS));
        mask |= (~_mm256_movemask_pd(ok) & 15) << (4 * h);
    }
    return mask;
}

// LibrarySinCos4 of eight angles: the same double operations, so the same floats (the library's).
__attribute__((always_inline)) inline void LibrarySinCos8(__m256 angle, __m256& sines, __m256& cosines) {
    __m256d slo, clo, shi, chi;
    SinCosD4(_mm256_cvtps_pd(_mm256_castps256_ps128(angle)), slo, clo);
    SinCosD4(_mm256_cvtps_pd(_mm256_extractf128_ps(angle, 1)), shi, chi);
    const __m256 s = _mm256_set_m128(_mm256_cvtpd_ps(shi), _mm256_cvtpd_ps(slo));
    const __m256 c = _mm256_set_m128(_mm256_cvtpd_ps(chi), _mm256_cvtpd_ps(clo));
    // Lanes near a tie, or whose angle is not positive: the library's own answer.
    const int tie = NearTie8(s, slo, shi) | NearTie8(c, clo, chi) |
                    (~_mm256_movemask_ps(_mm256_cmp_ps(angle, _mm256_setzero_ps(), _CMP_GT_OS)) & 0xFF);
    sines = s;
    cosines = c;
    if (!tie) return;
    alignas(32) float a[8], sv[8], cv[8];
    _mm256_store_ps(a, angle);
    _mm256_store_ps(sv, s);
    _mm256_store_ps(cv, c);
    for (int l = 0; l < 8; ++l)
        if (tie & (1 << l)) LibrarySinCos(a[l], sv[l], cv[l]);
    sines = _mm256_load_ps(sv);
    cosines = _mm256_load_ps(cv);
}

// DiscPositions4 and DiscWeights' shift of eight directions: the disc position of each, those
// looking backwards (bits of `behind`) moved down by backShift rows.
__attribute__((always_inline)) inline void DiscPositions8(__m256 X, __m256 Y, __m256 Z, float kR, float sigma,
                                                          FloatPoint centre, float backShift, float* xs,
                                                          float* ys, int& behind) {
    const __m256 rho = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(X, X), _mm256_mul_ps(Y, Y)));
    const __m256 absZ = _mm256_andnot_ps(Set(-0.0f), Z);
    const __m256 k = _mm256_div_ps(_mm256_mul_ps(AngleOfRatio8(rho, absZ), Set(kR)), rho);
    const __m256 offAxis = _mm256_cmp_ps(rho, Set(warp::kEps), _CMP_GE_OS);
    const __m256 cx = Set(centre.x), cy = Set(centre.y);
    const __m256 sx = _mm256_add_ps(cx, _mm256_mul_ps(k, X));
    const __m256 sy = _mm256_add_ps(cy, _mm256_mul_ps(_mm256_mul_ps(k, Set(sigma)), Y));
    const __m256 back = _mm256_cmp_ps(Z, _mm256_setzero_ps(), _CMP_LT_OS);
    const __m256 y = Select(offAxis, sy, cy);
    _mm256_storeu_ps(xs, Select(offAxis, sx, cx));
    _mm256_storeu_ps(ys, Select(back, _mm256_add_ps(y, Set(backShift)), y));
    behind = _mm256_movemask_ps(back);
}

}  // namespace wide
}  // namespace kuvo

#pragma GCC pop_options
#endif
