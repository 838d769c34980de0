#pragma once
// Trigonometry of the per-pixel loops, without library calls: within a few units of the last
// place of a float of the library's results over the ranges given. Shared by the warp engines and
// the stitcher's renderers.
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kuvo {

// The angle whose tangent is y / x for y, x >= 0 (0 to 90 degrees), to a few units of the last
// place of a float, without a library call: the per-pixel loops of the engines use it.
inline float AngleOfRatio(float y, float x) {
    const bool steep = y > x;
    const float a = steep ? x : y, b = steep ? y : x;
    if (!(b > 0.0f)) return 0.0f;
    float t = a / b, base = 0.0f;
    if (t > 0.41421356f) {  // tan(22.5 degrees): reduce around 45 degrees
        t = (t - 1.0f) / (t + 1.0f);
        base = 0.78539816f;
    }
    const float z = t * t;
    const float angle =
        base +
        ((((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z *
             t +
         t);
    return steep ? 1.57079633f - angle : angle;
}

// Sine and cosine of an angle of 0 to 90 degrees, to about 1e-7, without a library call.
inline void QuarterSinCos(float a, float& s, float& c) {
    const float z = a * a;
    s = a * (1.0f + z * (-1.0f / 6 + z * (1.0f / 120 + z * (-1.0f / 5040 +
                                                            z * (1.0f / 362880 + z * (-1.0f / 39916800))))));
    c = 1.0f +
        z * (-0.5f + z * (1.0f / 24 + z * (-1.0f / 720 + z * (1.0f / 40320 + z * (-1.0f / 3628800 +
                                                                                  z * (1.0f / 479001600))))));
}

// The angle of (y, x) for y >= 0 and any x: 0 to 180 degrees.
inline float AngleOfRatioHalfTurn(float y, float x) {
    return x >= 0.0f ? AngleOfRatio(y, x) : 3.14159265f - AngleOfRatio(y, -x);
}

#if defined(__SSE2__)
// Lanes of a where the mask is set, of b elsewhere.
inline __m128 SelectLanes(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// AngleOfRatio of four pairs at once: the same operations in the same order, so each lane is
// the scalar result to the bit (both branches are computed and the lanes chosen).
inline __m128 AngleOfRatio4(__m128 y, __m128 x) {
    const __m128 steep = _mm_cmpgt_ps(y, x);
    const __m128 a = SelectLanes(steep, x, y), b = SelectLanes(steep, y, x);
    const __m128 positive = _mm_cmpgt_ps(b, _mm_setzero_ps());
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 t = _mm_div_ps(a, b);
    const __m128 reduce = _mm_cmpgt_ps(t, _mm_set1_ps(0.41421356f));
    t = SelectLanes(reduce, _mm_div_ps(_mm_sub_ps(t, one), _mm_add_ps(t, one)), t);
    const __m128 base = _mm_and_ps(reduce, _mm_set1_ps(0.78539816f));
    const __m128 z = _mm_mul_ps(t, t);
    __m128 poly = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(8.05374449538e-2f), z), _mm_set1_ps(1.38776856032e-1f));
    poly = _mm_add_ps(_mm_mul_ps(poly, z), _mm_set1_ps(1.99777106478e-1f));
    poly = _mm_sub_ps(_mm_mul_ps(poly, z), _mm_set1_ps(3.33329491539e-1f));
    const __m128 angle = _mm_add_ps(base, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(poly, z), t), t));
    return _mm_and_ps(positive, SelectLanes(steep, _mm_sub_ps(_mm_set1_ps(1.57079633f), angle), angle));
}

// QuarterSinCos of four angles at once, to the bit.
inline void QuarterSinCos4(__m128 a, __m128& s, __m128& c) {
    const auto k = [](float v) { return _mm_set1_ps(v); };
    const __m128 z = _mm_mul_ps(a, a);
    __m128 ps = _mm_add_ps(k(1.0f / 362880), _mm_mul_ps(z, k(-1.0f / 39916800)));
    ps = _mm_add_ps(k(-1.0f / 5040), _mm_mul_ps(z, ps));
    ps = _mm_add_ps(k(1.0f / 120), _mm_mul_ps(z, ps));
    ps = _mm_add_ps(k(-1.0f / 6), _mm_mul_ps(z, ps));
    s = _mm_mul_ps(a, _mm_add_ps(k(1.0f), _mm_mul_ps(z, ps)));
    __m128 pc = _mm_add_ps(k(-1.0f / 3628800), _mm_mul_ps(z, k(1.0f / 479001600)));
    pc = _mm_add_ps(k(1.0f / 40320), _mm_mul_ps(z, pc));
    pc = _mm_add_ps(k(-1.0f / 720), _mm_mul_ps(z, pc));
    pc = _mm_add_ps(k(1.0f / 24), _mm_mul_ps(z, pc));
    pc = _mm_add_ps(k(-0.5f), _mm_mul_ps(z, pc));
    c = _mm_add_ps(k(1.0f), _mm_mul_ps(z, pc));
}

// The library's float sine and cosine, out of line: the lanes of LibrarySinCos4 that it hands over.
void LibrarySinCos(float angle, float& sine, float& cosine);

// The library's float sine and cosine (std::sin, std::cos) of four angles from 0 to a little past
// 90 degrees, to the bit, at a fraction of the cost of its calls. Each lane is computed in double
// precision (polynomials within a few units of the double's last place) and rounded to float: that
// is the library's float (within a unit of an extended float's last place) unless the exact value
// lies within 2^-40 of it of a rounding tie between two floats, and such a lane, which hardly ever
// occurs, is handed to the library itself.
inline void LibrarySinCos4(__m128 angle, __m128& sines, __m128& cosines) {
    const auto k = [](double v) { return _mm_set1_pd(v); };
    // sin and cos of t in [0, pi/4] (t = the angle) or cos and sin of u = pi/2 - t, pi/2 in two parts.
    const auto both = [&](__m128d t, __m128d& s, __m128d& c) {
        const __m128d beyond = _mm_cmpgt_pd(t, k(0.78539816339744830962));
        const __m128d rest =
            _mm_add_pd(_mm_sub_pd(k(1.57079632679489655800), t), k(6.12323399573676603587e-17));
        const __m128d u = _mm_or_pd(_mm_and_pd(beyond, rest), _mm_andnot_pd(beyond, t));
        const __m128d z = _mm_mul_pd(u, u);
        __m128d ps = _mm_add_pd(k(1.0 / 6227020800.0), _mm_mul_pd(z, k(-1.0 / 1307674368000.0)));
        ps = _mm_add_pd(k(-1.0 / 39916800.0), _mm_mul_pd(z, ps));
        ps = _mm_add_pd(k(1.0 / 362880.0), _mm_mul_pd(z, ps));
        ps = _mm_add_pd(k(-1.0 / 5040.0), _mm_mul_pd(z, ps));
        ps = _mm_add_pd(k(1.0 / 120.0), _mm_mul_pd(z, ps));
        ps = _mm_add_pd(k(-1.0 / 6.0), _mm_mul_pd(z, ps));
        const __m128d su = _mm_add_pd(u, _mm_mul_pd(_mm_mul_pd(u, z), ps));
        __m128d pc = _mm_add_pd(k(-1.0 / 87178291200.0), _mm_mul_pd(z, k(1.0 / 20922789888000.0)));
        pc = _mm_add_pd(k(1.0 / 479001600.0), _mm_mul_pd(z, pc));
        pc = _mm_add_pd(k(-1.0 / 3628800.0), _mm_mul_pd(z, pc));
        pc = _mm_add_pd(k(1.0 / 40320.0), _mm_mul_pd(z, pc));
        pc = _mm_add_pd(k(-1.0 / 720.0), _mm_mul_pd(z, pc));
        pc = _mm_add_pd(k(1.0 / 24.0), _mm_mul_pd(z, pc));
        pc = _mm_add_pd(k(-0.5), _mm_mul_pd(z, pc));
        const __m128d cu = _mm_add_pd(k(1.0), _mm_mul_pd(z, pc));
        s = _mm_or_pd(_mm_and_pd(beyond, cu), _mm_andnot_pd(beyond, su));
        c = _mm_or_pd(_mm_and_pd(beyond, su), _mm_andnot_pd(beyond, cu));
    };
    __m128d s01, c01, s23, c23;
    both(_mm_cvtps_pd(angle), s01, c01);
    both(_mm_cvtps_pd(_mm_movehl_ps(angle, angle)), s23, c23);
    const __m128 s = _mm_movelh_ps(_mm_cvtpd_ps(s01), _mm_cvtpd_ps(s23));
    const __m128 c = _mm_movelh_ps(_mm_cvtpd_ps(c01), _mm_cvtpd_ps(c23));
    // Lanes whose double lies within 2^-40 of itself of the midpoint between its float and a
    // neighbour of that float (or that are not finite and positive where they should be).
    const auto nearTie = [&](__m128 f, __m128d v01, __m128d v23) {
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 af = _mm_and_ps(f, absMask);
        const __m128 up = _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(af), _mm_set1_epi32(1)));
        const __m128 down = _mm_castsi128_ps(_mm_sub_epi32(_mm_castps_si128(af), _mm_set1_epi32(1)));
        const __m128d absD = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
        int mask = 0;
        for (int h = 0; h < 2; ++h) {
            const __m128 f2 = h ? _mm_movehl_ps(af, af) : af, u2 = h ? _mm_movehl_ps(up, up) : up,
                         d2 = h ? _mm_movehl_ps(down, down) : down;
            const __m128d a = _mm_and_pd(h ? v23 : v01, absD), fd = _mm_cvtps_pd(f2);
            const __m128d midUp = _mm_mul_pd(_mm_add_pd(fd, _mm_cvtps_pd(u2)), k(0.5));
            const __m128d midDown = _mm_mul_pd(_mm_add_pd(fd, _mm_cvtps_pd(d2)), k(0.5));
            const __m128d margin = _mm_mul_pd(a, k(9.094947017729282e-13));  // 2^-40
            const __m128d ok = _mm_and_pd(_mm_cmpgt_pd(_mm_sub_pd(midUp, a), margin),
                                          _mm_cmpgt_pd(_mm_sub_pd(a, midDown), margin));
            mask |= (~_mm_movemask_pd(ok) & 3) << (2 * h);
        }
        return mask;
    };
    const int tie = nearTie(s, s01, s23) | nearTie(c, c01, c23) |
                    (~_mm_movemask_ps(_mm_cmpgt_ps(angle, _mm_setzero_ps())) & 15);
    sines = s;
    cosines = c;
    if (!tie) return;
    alignas(16) float a[4], sv[4], cv[4];
    _mm_store_ps(a, angle);
    _mm_store_ps(sv, s);
    _mm_store_ps(cv, c);
    for (int l = 0; l < 4; ++l)
        if (tie & (1 << l)) LibrarySinCos(a[l], sv[l], cv[l]);
    sines = _mm_load_ps(sv);
    cosines = _mm_load_ps(cv);
}
#endif

}  // namespace kuvo
