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
#endif

}  // namespace kuvo
