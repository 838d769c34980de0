#include "SpanSampler.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace kuvo {

namespace detail {
bool HaveAvx2() {
#if defined(__i386__) || defined(__x86_64__)
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return have;
#else
    return false;
#endif
}
}  // namespace detail

void SampleFixedSpan(const FixedSpan& s, int n, uint8_t* out) {
    if (n <= 0) return;
    int64_t u = s.u, v = s.v;
    // The wide form takes spans whose positions stay at or above zero (both ends: the steps are equal).
    if (n >= 8 && detail::HaveAvx2() && u >= 0 && v >= 0 && u + (n - 1) * s.du >= 0 &&
        v + (n - 1) * s.dv >= 0) {
        const int done = detail::SampleFixedSpanAvx2(s, n, out);
        out += size_t(done) * 4;
        u += done * s.du;
        v += done * s.dv;
        n -= done;
    }
    const int weightShift = s.shift - 8;
    for (int k = 0; k < n; ++k, u += s.du, v += s.dv, out += 4) {
        const int x0 = std::clamp(int(u >> s.shift), s.minX, s.maxX),
                  y0 = std::clamp(int(v >> s.shift), s.minY, s.maxY);
        const int wu = int((u >> weightShift) & 255), wv = int((v >> weightShift) & 255);
        const uint8_t* p00 = s.bits + size_t(y0) * s.rowBytes + size_t(x0) * 4;
        const uint8_t* p01 = p00 + s.rowBytes;
#if defined(__SSE2__)
        // Each row's p (256 - wu) + p' wu as pairs multiplied and added, then wv A + (256 - wv) B
        // in floats, exact below 2^24 (at most 255 x 2^16), and the shift by 16 as a
        // multiplication by 2^-16 and a truncation.
        const __m128i zero = _mm_setzero_si128();
        const __m128i weights = _mm_set1_epi32(int32_t(uint32_t(wu) << 16 | uint32_t(256 - wu)));
        const auto across = [&](const uint8_t* p) {
            const __m128i words =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
            const __m128i pairs = _mm_unpacklo_epi16(words, _mm_srli_si128(words, 8));
            return _mm_cvtepi32_ps(_mm_madd_epi16(pairs, weights));
        };
        const __m128 sum = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(float(wv)), across(p01)),
                                      _mm_mul_ps(_mm_set1_ps(float(256 - wv)), across(p00)));
        const __m128i levels = _mm_cvttps_epi32(_mm_mul_ps(sum, _mm_set1_ps(1.0f / 65536)));
        const __m128i words = _mm_packs_epi32(levels, levels);
        uint32_t value = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words))), kept;
        std::memcpy(&kept, out, 4);
        value = (value & 0x00FFFFFFu) | (kept & 0xFF000000u);
        std::memcpy(out, &value, 4);
#else
        for (int c = 0; c < 3; ++c)
            out[c] = uint8_t((wv * (p01[c] * 256 + (p01[c + 4] - p01[c]) * wu) +
                              (256 - wv) * (p00[c] * 256 + (p00[c + 4] - p00[c]) * wu)) >>
                             16);
#endif
    }
}

}  // namespace kuvo
