#pragma once
// FastMath.h's functions four doubles at once, for code built with AVX2 code generation alone
// (and run only where the processor has it): the same double operations in the same order as the
// one-value functions and no fused multiply-adds, so that each lane is the one-value result to the
// bit. A lane whose argument the one-value function hands to the library (or treats as a case of
// its own: zeros, infinities, not-a-number, very large angles) is marked in the `odd` mask; its
// result is then of no use and the caller works that lane out with the one-value function.
#if defined(__AVX2__)
#include <immintrin.h>

#include "FastMath.h"

namespace kuvo::fastmath::lanes {

inline __m256d Set(double x) { return _mm256_set1_pd(x); }
inline __m256d Neg(__m256d x) { return _mm256_xor_pd(x, Set(-0.0)); }
inline __m256d Abs(__m256d x) { return _mm256_andnot_pd(Set(-0.0), x); }
// mask ? a : b, lane by lane.
inline __m256d Select(__m256d mask, __m256d a, __m256d b) { return _mm256_blendv_pd(b, a, mask); }
inline __m256d Lt(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
inline __m256d Le(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
inline __m256d Gt(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
inline __m256d Ge(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
inline __m256d Eq(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
// Not a number, or an infinity.
inline __m256d NotFinite(__m256d x) { return _mm256_cmp_pd(Abs(x), Set(__builtin_inf()), _CMP_NLT_UQ); }
inline __m256d IsNan(__m256d x) { return _mm256_cmp_pd(x, x, _CMP_UNORD_Q); }

inline __m256d SinKernel(__m256d x) {
    const __m256d z = _mm256_mul_pd(x, x), v = _mm256_mul_pd(z, x);
    __m256d r = _mm256_mul_pd(z, Set(1.58969099521155010221e-10));
    r = _mm256_mul_pd(z, _mm256_add_pd(Set(-2.50507602534068634195e-08), r));
    r = _mm256_mul_pd(z, _mm256_add_pd(Set(2.75573137070700676789e-06), r));
    r = _mm256_mul_pd(z, _mm256_add_pd(Set(-1.98412698298579493134e-04), r));
    r = _mm256_add_pd(Set(8.33333333332248946124e-03), r);
    return _mm256_add_pd(
        x, _mm256_mul_pd(v, _mm256_add_pd(Set(-1.66666666666666324348e-01), _mm256_mul_pd(z, r))));
}

inline __m256d CosKernel(__m256d x) {
    const __m256d z = _mm256_mul_pd(x, x);
    __m256d r = _mm256_mul_pd(z, Set(-1.13596475577881948265e-11));
    r = _mm256_mul_pd(z, _mm256_add_pd(Set(2.08757232129817482790e-09), r));
    r = _mm256_mul_pd(z, _mm256_add_pd(Set(-2.75573143513906633035e-07), r));
    r = _mm256_mul_pd(z, _mm256_add_pd(Set(2.48015872894767294178e-05), r));
    r = _mm256_mul_pd(z, _mm256_add_pd(Set(-1.38888888888741095749e-03), r));
    r = _mm256_mul_pd(z, _mm256_add_pd(Set(4.16666666666666019037e-02), r));
    const __m256d hz = _mm256_mul_pd(Set(0.5), z), w = _mm256_sub_pd(Set(1.0), hz);
    return _mm256_add_pd(w,
                         _mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(Set(1.0), w), hz), _mm256_mul_pd(z, r)));
}

inline void SinCos(__m256d x, __m256d& s, __m256d& c, __m256d& odd) {
    odd = _mm256_or_pd(odd, _mm256_cmp_pd(Abs(x), Set(1.6e6), _CMP_NLT_UQ));
    const __m256d t = _mm256_mul_pd(x, Set(detail::kTwoOverPi));
    const __m256d half = Select(Ge(t, _mm256_setzero_pd()), Set(0.5), Set(-0.5));
    const __m128i quadrant = _mm256_cvttpd_epi32(_mm256_add_pd(t, half));
    const __m256d n = _mm256_cvtepi32_pd(quadrant);
    const __m256d r = _mm256_sub_pd(_mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(n, Set(detail::kPio2High))),
                                                  _mm256_mul_pd(n, Set(detail::kPio2Mid))),
                                    _mm256_mul_pd(n, Set(detail::kPio2Low)));
    const __m256d ks = SinKernel(r), kc = CosKernel(r);
    // Quadrant 1 and 3 swap the kernels; 2 and 3 negate the sine, 1 and 2 the cosine.
    const __m256i q = _mm256_cvtepi32_epi64(quadrant);
    const __m256i one = _mm256_set1_epi64x(1), two = _mm256_set1_epi64x(2);
    const __m256d swap = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(q, one), one));
    const __m256d sineSign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(q, two), 62));
    const __m256d cosineSign =
        _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(_mm256_add_epi64(q, one), two), 62));
    s = _mm256_xor_pd(Select(swap, kc, ks), sineSign);
    c = _mm256_xor_pd(Select(swap, ks, kc), cosineSign);
}

inline __m256d Sin(__m256d x, __m256d& odd) {
    __m256d s, c;
    SinCos(x, s, c, odd);
    return s;
}

inline __m256d Cos(__m256d x, __m256d& odd) {
    __m256d s, c;
    SinCos(x, s, c, odd);
    return c;
}

inline __m256d Tan(__m256d x, __m256d& odd) {
    __m256d s, c;
    SinCos(x, s, c, odd);
    return _mm256_div_pd(s, c);
}

inline __m256d Atan(__m256d x, __m256d& odd) {
    odd = _mm256_or_pd(odd, _mm256_or_pd(IsNan(x), Gt(Abs(x), Set(7.3786976294838206464e19))));
    const __m256d negative = Lt(x, _mm256_setzero_pd());
    const __m256d a = Abs(x);
    // The reductions as (p a - q) / (r + s a): a itself (1, 0, 1, 0), (2a - 1) / (2 + a),
    // (a - 1) / (1 + a), (a - 1.5) / (1 + 1.5 a) and -1 / a (0, 1, 0, 1), each the one-value
    // operations to the bit.
    const __m256d r0 = Ge(a, Set(0.4375)), r1 = Ge(a, Set(0.6875)), r2 = Ge(a, Set(1.1875)),
                  r3 = Ge(a, Set(2.4375));
    const auto pick = [&](double none, double v0, double v1, double v2, double v3) {
        return Select(r3, Set(v3), Select(r2, Set(v2), Select(r1, Set(v1), Select(r0, Set(v0), Set(none)))));
    };
    const __m256d p = pick(1, 2, 1, 1, 0), q = pick(0, 1, 1, 1.5, 1), r = pick(1, 2, 1, 1, 0),
                  s = pick(0, 1, 1, 1.5, 1);
    const __m256d b =
        _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(p, a), q), _mm256_add_pd(r, _mm256_mul_pd(s, a)));
    const __m256d z = _mm256_mul_pd(b, b), w = _mm256_mul_pd(z, z);
    __m256d s1 = _mm256_mul_pd(w, Set(1.62858201153657823623e-02));
    s1 = _mm256_mul_pd(w, _mm256_add_pd(Set(4.97687799461593236017e-02), s1));
    s1 = _mm256_mul_pd(w, _mm256_add_pd(Set(6.66107313738753120669e-02), s1));
    s1 = _mm256_mul_pd(w, _mm256_add_pd(Set(9.09088713343650656196e-02), s1));
    s1 = _mm256_mul_pd(w, _mm256_add_pd(Set(1.42857142725034663711e-01), s1));
    s1 = _mm256_mul_pd(z, _mm256_add_pd(Set(3.33333333333329318027e-01), s1));
    __m256d s2 = _mm256_mul_pd(w, Set(-3.65315727442169155270e-02));
    s2 = _mm256_mul_pd(w, _mm256_add_pd(Set(-5.83357013379057348645e-02), s2));
    s2 = _mm256_mul_pd(w, _mm256_add_pd(Set(-7.69187620504482999495e-02), s2));
    s2 = _mm256_mul_pd(w, _mm256_add_pd(Set(-1.11111104054623557880e-01), s2));
    s2 = _mm256_mul_pd(w, _mm256_add_pd(Set(-1.99999999998764832476e-01), s2));
    const __m256d sum = _mm256_add_pd(s1, s2);
    const __m256d high = pick(0, 4.63647609000806093515e-01, 7.85398163397448278999e-01,
                              9.82793723247329054082e-01, 1.57079632679489655800e+00);
    const __m256d low = pick(0, 2.26987774529616870924e-17, 3.06161699786838301793e-17,
                             1.39033110312309984516e-17, 6.12323399573676603587e-17);
    const __m256d small = _mm256_sub_pd(b, _mm256_mul_pd(b, sum));
    const __m256d large = _mm256_sub_pd(high, _mm256_sub_pd(_mm256_sub_pd(_mm256_mul_pd(b, sum), low), b));
    const __m256d result = Select(r0, large, small);
    return Select(negative, Neg(result), result);
}

inline __m256d Atan2(__m256d y, __m256d x, __m256d& odd) {
    const __m256d zero = _mm256_setzero_pd();
    odd = _mm256_or_pd(
        odd, _mm256_or_pd(_mm256_or_pd(Eq(x, zero), Eq(y, zero)), _mm256_or_pd(NotFinite(x), NotFinite(y))));
    const __m256d a = Atan(Abs(_mm256_div_pd(y, x)), odd);
    const __m256d angle = Select(
        Gt(x, zero), a,
        _mm256_sub_pd(Set(3.1415926535897931160e+00), _mm256_sub_pd(a, Set(1.2246467991473531772e-16))));
    return Select(Lt(y, zero), Neg(angle), angle);
}

inline __m256d Acos(__m256d c, __m256d& odd) {
    const __m256d one = Set(1.0);
    __m256d inner = _mm256_setzero_pd();
    const __m256d angle =
        Atan2(_mm256_sqrt_pd(_mm256_mul_pd(_mm256_sub_pd(one, c), _mm256_add_pd(one, c))), c, inner);
    // acos(1) is 0 itself; beyond [-1, 1] (or not a number) the library's.
    const __m256d unit = Eq(c, one);
    odd = _mm256_or_pd(odd,
                       _mm256_or_pd(_mm256_andnot_pd(unit, inner), _mm256_cmp_pd(Abs(c), one, _CMP_NLE_UQ)));
    return Select(unit, _mm256_setzero_pd(), angle);
}

}  // namespace kuvo::fastmath::lanes
#endif
