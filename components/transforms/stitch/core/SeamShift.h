#pragma once
// The seams' brightness step applied to a pixel: each colour level plus its share of the step,
// rounded half away from zero and kept within the byte, a level moved only while the pixel (with
// the levels before it already moved) is not black. ShiftedCopy does it along a run of pixels,
// four at once with AVX2 where the processor has it (chosen at run time), the same bytes as one
// at a time.
#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kuvo {

#if defined(__SSE2__)
// std::lround of two levels plus their shifts, halves away from zero, in two lanes at once and
// without the library call (the seam pass makes six a pixel): truncation, then the exact double
// rest against a half.
inline __m128i RoundLevels(__m128d x) {
    const __m128i t = _mm_cvttpd_epi32(x);
    const __m128d rest = _mm_sub_pd(x, _mm_cvtepi32_pd(t));
    const __m128i up = _mm_castpd_si128(_mm_cmpge_pd(rest, _mm_set1_pd(0.5)));
    const __m128i down = _mm_castpd_si128(_mm_cmple_pd(rest, _mm_set1_pd(-0.5)));
    // The masks are all ones (-1) per 64-bit lane: their low words, subtracted and added.
    const __m128i up32 = _mm_shuffle_epi32(up, _MM_SHUFFLE(3, 3, 2, 0));
    const __m128i down32 = _mm_shuffle_epi32(down, _MM_SHUFFLE(3, 3, 2, 0));
    return _mm_add_epi32(_mm_sub_epi32(t, up32), down32);
}

// The first three levels of pixel p moved by shift[0..2] (rounded, kept within the byte), as
// the scalar rule does it channel by channel: a channel is moved only while the pixel, with the
// channels before it already moved, is not black.
// ShiftPixel of a pixel held as a word (blue in the low byte), the result a word, in registers.
inline uint32_t ShiftedPixel(uint32_t word, const double shift[3]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i levels =
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(word)), zero), zero);
    const __m128i low = RoundLevels(_mm_add_pd(_mm_cvtepi32_pd(levels), _mm_loadu_pd(shift)));
    const __m128i high =
        RoundLevels(_mm_add_pd(_mm_cvtepi32_pd(_mm_srli_si128(levels, 8)), _mm_load_sd(shift + 2)));
    const __m128i words = _mm_packs_epi32(_mm_unpacklo_epi64(low, high), zero);
    const uint32_t moved = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    const uint32_t m0 = moved & 0xFFu, m1 = (moved >> 8) & 0xFFu, m2 = (moved >> 16) & 0xFFu;
    const uint32_t p1 = (word >> 8) & 0xFFu, p2 = (word >> 16) & 0xFFu;
    const uint32_t r1 = (m0 | p1 | p2) ? m1 : p1;
    const uint32_t r2 = (m0 | r1 | p2) ? m2 : p2;
    return (word & 0xFF000000u) | r2 << 16 | r1 << 8 | m0;
}

inline void ShiftPixel(uint8_t* p, const double shift[3]) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    word = ShiftedPixel(word, shift);
    std::memcpy(p, &word, 4);
}
#else
// Without SSE2 (the 32-bit target): std::lround of a level plus its shift, halves away from
// zero, without the library call; the same results a channel at a time.
inline int RoundLevel(double x) {
    const int t = int(x);
    const double rest = x - t;
    return t + int(rest >= 0.5) - int(rest <= -0.5);
}

inline void ShiftPixel(uint8_t* p, const double shift[3]) {
    for (int c = 0; c < 3; ++c)
        if (p[0] | p[1] | p[2]) p[c] = uint8_t(std::clamp(RoundLevel(p[c] + shift[c]), 0, 255));
}

inline uint32_t ShiftedPixel(uint32_t word, const double shift[3]) {
    uint8_t p[4];
    std::memcpy(p, &word, 4);
    ShiftPixel(p, shift);
    std::memcpy(&word, p, 4);
    return word;
}
#endif

// n pixels from src to dst (four bytes each, dst's fourth bytes kept), each not black moved by
// 0.5 share[k] step (negated when negate) where share[k] > 0 and step is not all zero.
void ShiftedCopy(const uint8_t* src, uint8_t* dst, int n, const double* share, bool negate,
                 const double step[3]);

namespace detail {
// The four-pixel form (SeamShiftAvx2.cpp, built for AVX2): the first n - n % 4 pixels; answers how
// many it did.
int ShiftedCopyAvx2(const uint8_t* src, uint8_t* dst, int n, const double* share, bool negate,
                    const double step[3]);
}  // namespace detail

}  // namespace kuvo
