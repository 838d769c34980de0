// The four-pixel seam shift, built with AVX2 code generation (CMakeLists.txt) and run only where
// the processor reports AVX2 (SeamShift.cpp decides). The same double operations as ShiftedPixel,
// four pixels a register, so the bytes are the same.
#include "SeamShift.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace kuvo::detail {

#if defined(__AVX2__)
int ShiftedCopyAvx2(const uint8_t* src, uint8_t* dst, int n, const double* share, bool negate,
                    const double step[3]) {
    const int count = n - n % 4;
    if (!(step[0] != 0 || step[1] != 0 || step[2] != 0)) return 0;  // the plain copy is the narrow loop's
    const __m128i byte = _mm_set1_epi32(255), zero = _mm_setzero_si128();
    const __m256d half = _mm256_set1_pd(0.5), plusHalf = _mm256_set1_pd(0.5),
                  minusHalf = _mm256_set1_pd(-0.5);
    const __m256d sign = negate ? _mm256_set1_pd(-0.0) : _mm256_setzero_pd();
    const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    // The low words of four 64-bit masks.
    const auto low = [&](__m256d mask) {
        return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(mask), pick));
    };
    for (int k = 0; k < count; k += 4) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t(k) * 4));
        const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + size_t(k) * 4));
        const __m256d f = _mm256_loadu_pd(share + k);
        const __m256d hf = _mm256_mul_pd(half, f);
        __m128i m[3], levels[3];
        for (int c = 0; c < 3; ++c) {
            levels[c] = _mm_and_si128(_mm_srli_epi32(words, 8 * c), byte);
            // 0.5 share step, negated by its sign bit: the scalar -(0.5 share step).
            const __m256d s = _mm256_xor_pd(_mm256_mul_pd(hf, _mm256_set1_pd(step[c])), sign);
            const __m256d x = _mm256_add_pd(_mm256_cvtepi32_pd(levels[c]), s);
            const __m128i t = _mm256_cvttpd_epi32(x);
            const __m256d rest = _mm256_sub_pd(x, _mm256_cvtepi32_pd(t));
            const __m128i up = low(_mm256_cmp_pd(rest, plusHalf, _CMP_GE_OQ));
            const __m128i down = low(_mm256_cmp_pd(rest, minusHalf, _CMP_LE_OQ));
            const __m128i r = _mm_add_epi32(_mm_sub_epi32(t, up), down);
            m[c] = _mm_max_epi32(_mm_min_epi32(r, byte), zero);
        }
        // A level moves only while the pixel, its levels before it already moved, is not black.
        const __m128i black1 = _mm_cmpeq_epi32(_mm_or_si128(_mm_or_si128(m[0], levels[1]), levels[2]), zero);
        const __m128i r1 = _mm_blendv_epi8(m[1], levels[1], black1);
        const __m128i black2 = _mm_cmpeq_epi32(_mm_or_si128(_mm_or_si128(m[0], r1), levels[2]), zero);
        const __m128i r2 = _mm_blendv_epi8(m[2], levels[2], black2);
        const __m128i moved = _mm_or_si128(_mm_or_si128(m[0], _mm_slli_epi32(r1, 8)), _mm_slli_epi32(r2, 16));
        // Black pixels and those of no share are copied as they are.
        const __m128i colour = _mm_and_si128(words, _mm_set1_epi32(0x00FFFFFF));
        const __m128i active = _mm_andnot_si128(_mm_cmpeq_epi32(colour, zero),
                                                low(_mm256_cmp_pd(f, _mm256_setzero_pd(), _CMP_GT_OQ)));
        const __m128i result = _mm_or_si128(_mm_blendv_epi8(colour, moved, active),
                                            _mm_and_si128(kept, _mm_set1_epi32(int32_t(0xFF000000u))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + size_t(k) * 4), result);
    }
    return count;
}
#else
int ShiftedCopyAvx2(const uint8_t*, uint8_t*, int, const double*, bool, const double*) { return 0; }
#endif

}  // namespace kuvo::detail
