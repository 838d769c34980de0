// The eight-pixel span sampler, built with AVX2 code generation (CMakeLists.txt) and run only where
// the processor reports AVX2 (SpanSampler.cpp decides).
#include "SpanSampler.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace kuvo::detail {

#if defined(__AVX2__)
namespace {
// The low halves of the eight 64-bit lanes of a and b, in lane order.
inline __m256i LowHalves(__m256i a, __m256i b) {
    const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m128i lo = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(a, pick));
    const __m128i hi = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(b, pick));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}
}  // namespace

int SampleFixedSpanAvx2(const FixedSpan& s, int n, uint8_t* out) {
    const int count = n - n % 8;
    const __m128i shift = _mm_cvtsi32_si128(s.shift), weightShift = _mm_cvtsi32_si128(s.shift - 8);
    const __m256i du = _mm256_set1_epi64x(s.du), dv = _mm256_set1_epi64x(s.dv);
    // Lane k's position is the start plus k steps, as a pixel-by-pixel walk adds them.
    __m256i u0 = _mm256_add_epi64(_mm256_set1_epi64x(s.u), _mm256_setr_epi64x(0, s.du, 2 * s.du, 3 * s.du));
    __m256i v0 = _mm256_add_epi64(_mm256_set1_epi64x(s.v), _mm256_setr_epi64x(0, s.dv, 2 * s.dv, 3 * s.dv));
    __m256i u1 = _mm256_add_epi64(u0, _mm256_slli_epi64(du, 2));
    __m256i v1 = _mm256_add_epi64(v0, _mm256_slli_epi64(dv, 2));
    const __m256i du8 = _mm256_slli_epi64(du, 3), dv8 = _mm256_slli_epi64(dv, 3);
    const __m256i minX = _mm256_set1_epi32(s.minX), maxX = _mm256_set1_epi32(s.maxX);
    const __m256i minY = _mm256_set1_epi32(s.minY), maxY = _mm256_set1_epi32(s.maxY);
    const int stride = int(s.rowBytes / 4);
    const __m256i strideV = _mm256_set1_epi32(stride);
    const __m256i byte = _mm256_set1_epi32(255), w256 = _mm256_set1_epi32(256);
    const __m256 scale = _mm256_set1_ps(1.0f / 65536);
    const int* base = reinterpret_cast<const int*>(s.bits);
    for (int k = 0; k < count; k += 8, out += 32) {
        const __m256i x = _mm256_min_epi32(
            _mm256_max_epi32(LowHalves(_mm256_srl_epi64(u0, shift), _mm256_srl_epi64(u1, shift)), minX),
            maxX);
        const __m256i y = _mm256_min_epi32(
            _mm256_max_epi32(LowHalves(_mm256_srl_epi64(v0, shift), _mm256_srl_epi64(v1, shift)), minY),
            maxY);
        const __m256i wu = _mm256_and_si256(
            LowHalves(_mm256_srl_epi64(u0, weightShift), _mm256_srl_epi64(u1, weightShift)), byte);
        const __m256i wv = _mm256_and_si256(
            LowHalves(_mm256_srl_epi64(v0, weightShift), _mm256_srl_epi64(v1, weightShift)), byte);
        const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(y, strideV), x);
        const __m256i g00 = _mm256_i32gather_epi32(base, index, 4);
        const __m256i g10 = _mm256_i32gather_epi32(base + 1, index, 4);
        const __m256i g01 = _mm256_i32gather_epi32(base + stride, index, 4);
        const __m256i g11 = _mm256_i32gather_epi32(base + stride + 1, index, 4);
        // (256 - wu, wu) as the two 16-bit halves of each lane, for the pairs' multiply-add.
        const __m256i weights = _mm256_or_si256(_mm256_sub_epi32(w256, wu), _mm256_slli_epi32(wu, 16));
        const __m256 fv = _mm256_cvtepi32_ps(wv), gv = _mm256_cvtepi32_ps(_mm256_sub_epi32(w256, wv));
        __m256i result = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(out)),
                                          _mm256_set1_epi32(int32_t(0xFF000000u)));
        for (int c = 0; c < 3; ++c) {
            const __m128i at = _mm_cvtsi32_si128(8 * c);
            // (p, p') of channel c as the low and high 16 bits.
            const auto pair = [&](__m256i left, __m256i right) {
                return _mm256_or_si256(
                    _mm256_and_si256(_mm256_srl_epi32(left, at), byte),
                    _mm256_slli_epi32(_mm256_and_si256(_mm256_srl_epi32(right, at), byte), 16));
            };
            const __m256 top = _mm256_cvtepi32_ps(_mm256_madd_epi16(pair(g00, g10), weights));
            const __m256 bottom = _mm256_cvtepi32_ps(_mm256_madd_epi16(pair(g01, g11), weights));
            const __m256 sum = _mm256_add_ps(_mm256_mul_ps(fv, bottom), _mm256_mul_ps(gv, top));
            const __m256i level = _mm256_cvttps_epi32(_mm256_mul_ps(sum, scale));
            result = _mm256_or_si256(result, _mm256_sll_epi32(level, at));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), result);
        u0 = _mm256_add_epi64(u0, du8);
        u1 = _mm256_add_epi64(u1, du8);
        v0 = _mm256_add_epi64(v0, dv8);
        v1 = _mm256_add_epi64(v1, dv8);
    }
    return count;
}
#else
int SampleFixedSpanAvx2(const FixedSpan&, int, uint8_t*) { return 0; }
#endif

}  // namespace kuvo::detail
