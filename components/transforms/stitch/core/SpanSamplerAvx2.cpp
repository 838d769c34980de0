// The eight-pixel span sampler, built with AVX2 code generation (CMakeLists.txt) and run only where
// the processor reports AVX2 (SpanSampler.cpp decides).
#include "SpanSampler.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include <cstring>

namespace kuvo::detail {

#if defined(__AVX2__)
namespace {
// What the eight-pixel body takes of a span's source.
struct Source {
    __m256i minX, maxX, minY, maxY, stride;
    const int* base;
    int rowWords;
};

Source SourceOf(const uint8_t* bits, size_t rowBytes, int minX, int maxX, int minY, int maxY) {
    return Source{_mm256_set1_epi32(minX),
                  _mm256_set1_epi32(maxX),
                  _mm256_set1_epi32(minY),
                  _mm256_set1_epi32(maxY),
                  _mm256_set1_epi32(int(rowBytes / 4)),
                  reinterpret_cast<const int*>(bits),
                  int(rowBytes / 4)};
}

inline __m256i High(__m256i a, __m256i b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
}
inline __m256i Low(__m256i a, __m256i b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

// The levels of blue, green and red (one a 32-bit lane, in order) of the eight pixels at the
// positions (u0, v0) of pixels (0, 1, 4, 5) and (u1, v1) of pixels (2, 3, 6, 7), 32 bits of fraction.
__attribute__((always_inline)) inline void EightLevels(const Source& s, __m256i u0, __m256i u1, __m256i v0,
                                                       __m256i v1, __m256i& blue, __m256i& green,
                                                       __m256i& red) {
    const __m256i byte = _mm256_set1_epi32(255), w256 = _mm256_set1_epi32(256);
    const __m256 scale = _mm256_set1_ps(1.0f / 65536);
    const __m256i x = _mm256_min_epi32(_mm256_max_epi32(High(u0, u1), s.minX), s.maxX);
    const __m256i y = _mm256_min_epi32(_mm256_max_epi32(High(v0, v1), s.minY), s.maxY);
    const __m256i wu = _mm256_srli_epi32(Low(u0, u1), 24);
    const __m256i wv = _mm256_srli_epi32(Low(v0, v1), 24);
    const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(y, s.stride), x);
    const __m256i g00 = _mm256_i32gather_epi32(s.base, index, 4);
    const __m256i g10 = _mm256_i32gather_epi32(s.base + 1, index, 4);
    const __m256i g01 = _mm256_i32gather_epi32(s.base + s.rowWords, index, 4);
    const __m256i g11 = _mm256_i32gather_epi32(s.base + s.rowWords + 1, index, 4);
    // (256 - wu, wu) as the two 16-bit halves of each lane, for the pairs' multiply-add.
    const __m256i weights = _mm256_or_si256(_mm256_sub_epi32(w256, wu), _mm256_slli_epi32(wu, 16));
    const __m256 fv = _mm256_cvtepi32_ps(wv), gv = _mm256_cvtepi32_ps(_mm256_sub_epi32(w256, wv));
    const auto level = [&](int c) {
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
        return _mm256_cvttps_epi32(_mm256_mul_ps(sum, scale));
    };
    blue = level(0);
    green = level(1);
    red = level(2);
}

// The lanes' positions of a span's first eight pixels (32 bits of fraction): pixels (0, 1, 4, 5)
// in the first pair of registers, (2, 3, 6, 7) in the second, so that one shuffle of the halves
// gives the eight in order.
inline void FirstLanes(int64_t u, int64_t v, int64_t du, int64_t dv, __m256i& u0, __m256i& u1, __m256i& v0,
                       __m256i& v1) {
    u0 = _mm256_add_epi64(_mm256_set1_epi64x(u), _mm256_setr_epi64x(0, du, 4 * du, 5 * du));
    v0 = _mm256_add_epi64(_mm256_set1_epi64x(v), _mm256_setr_epi64x(0, dv, 4 * dv, 5 * dv));
    u1 = _mm256_add_epi64(u0, _mm256_set1_epi64x(2 * du));
    v1 = _mm256_add_epi64(v0, _mm256_set1_epi64x(2 * dv));
}

// Eight pixels' levels written at out, the fourth bytes kept.
inline void StoreKept(uint8_t* o, __m256i blue, __m256i green, __m256i red) {
    const __m256i kept = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(o)),
                                          _mm256_set1_epi32(int32_t(0xFF000000u)));
    const __m256i colour =
        _mm256_or_si256(blue, _mm256_or_si256(_mm256_slli_epi32(green, 8), _mm256_slli_epi32(red, 16)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_or_si256(kept, colour));
}

// The first n - n % 8 pixels of the span eight at a time: finish(k, blue, green, red) gets pixels
// k .. k + 7's levels (one a 32-bit lane, in order).
template <class Finish>
int SampleEights(const FixedSpan& s, int n, Finish finish) {
    const int count = n - n % 8;
    // The positions moved to 32 bits of fraction: the integer part is then each lane's high half
    // and the weight the top byte of its low half.
    const int up = 32 - s.shift;
    const auto raise = [up](int64_t value) { return int64_t(uint64_t(value) << up); };
    const int64_t du = raise(s.du), dv = raise(s.dv);
    __m256i u0, u1, v0, v1;
    FirstLanes(raise(s.u), raise(s.v), du, dv, u0, u1, v0, v1);
    const __m256i du8 = _mm256_set1_epi64x(8 * du), dv8 = _mm256_set1_epi64x(8 * dv);
    const Source source = SourceOf(s.bits, s.rowBytes, s.minX, s.maxX, s.minY, s.maxY);
    for (int k = 0; k < count; k += 8) {
        __m256i blue, green, red;
        EightLevels(source, u0, u1, v0, v1, blue, green, red);
        finish(k, blue, green, red);
        u0 = _mm256_add_epi64(u0, du8);
        u1 = _mm256_add_epi64(u1, du8);
        v0 = _mm256_add_epi64(v0, dv8);
        v1 = _mm256_add_epi64(v1, dv8);
    }
    return count;
}
}  // namespace

int SampleFixedSpanAvx2(const FixedSpan& s, int n, uint8_t* out) {
    return SampleEights(s, n, [out](int k, __m256i blue, __m256i green, __m256i red) {
        StoreKept(out + size_t(k) * 4, blue, green, red);
    });
}

void SampleEightSpansAvx2(const uint8_t* bits, size_t rowBytes, int maxX, int maxY, const EightSpan* spans,
                          int count) {
    const Source source = SourceOf(bits, rowBytes, 0, maxX, 0, maxY);
    for (int i = 0; i < count; ++i) {
        const EightSpan& span = spans[i];
        __m256i u0, u1, v0, v1, blue, green, red;
        FirstLanes(span.u, span.v, span.du, span.dv, u0, u1, v0, v1);
        EightLevels(source, u0, u1, v0, v1, blue, green, red);
        StoreKept(span.out, blue, green, red);
    }
}

int SampleFixedSpanOffsetsAvx2(const FixedSpan& s, int n, const double* across, const double lo[3],
                               const double hi[3], uint8_t* out, ptrdiff_t step) {
    const __m256d floor = _mm256_setzero_pd(), ceiling = _mm256_set1_pd(255.1);
    const __m256d low[3] = {_mm256_set1_pd(lo[0]), _mm256_set1_pd(lo[1]), _mm256_set1_pd(lo[2])};
    const __m256d span[3] = {_mm256_set1_pd(hi[0] - lo[0]), _mm256_set1_pd(hi[1] - lo[1]),
                             _mm256_set1_pd(hi[2] - lo[2])};
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    const __m256i backwards = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    return SampleEights(s, n, [&](int k, __m256i blue, __m256i green, __m256i red) {
        const __m256i levels[3] = {blue, green, red};
        const __m256d a0 = _mm256_loadu_pd(across + k), a1 = _mm256_loadu_pd(across + k + 4);
        __m256i words = _mm256_setzero_si256();
        for (int c = 0; c < 3; ++c) {
            // level + (lo + (hi - lo) across) kept within [0, 255.1] and truncated, four lanes a half.
            const auto add = [&](__m128i level, __m256d a) {
                const __m256d value = _mm256_add_pd(_mm256_cvtepi32_pd(level),
                                                    _mm256_add_pd(low[c], _mm256_mul_pd(span[c], a)));
                return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(value, floor), ceiling));
            };
            const __m256i moved =
                _mm256_inserti128_si256(_mm256_castsi128_si256(add(_mm256_castsi256_si128(levels[c]), a0)),
                                        add(_mm256_extracti128_si256(levels[c], 1), a1), 1);
            words = _mm256_or_si256(words, _mm256_slli_epi32(moved, 8 * c));
        }
        if (step == 4 || step == -4) {
            // Eight neighbouring pixels, right to left where the rows run backwards.
            uint8_t* o = step == 4 ? out + size_t(k) * 4 : out + (k + 7) * step;
            const __m256i ordered = step == 4 ? words : _mm256_permutevar8x32_epi32(words, backwards);
            const __m256i kept =
                _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(o)), alpha);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_or_si256(kept, ordered));
            return;
        }
        alignas(32) uint32_t result[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(result), words);
        for (int l = 0; l < 8; ++l) {
            uint8_t* o = out + (k + l) * step;
            uint32_t kept;
            std::memcpy(&kept, o, 4);
            kept = (kept & 0xFF000000u) | result[l];
            std::memcpy(o, &kept, 4);
        }
    });
}

#else
int SampleFixedSpanAvx2(const FixedSpan&, int, uint8_t*) { return 0; }
void SampleEightSpansAvx2(const uint8_t*, size_t, int, int, const EightSpan*, int) {}
int SampleFixedSpanOffsetsAvx2(const FixedSpan&, int, const double*, const double*, const double*, uint8_t*,
                               ptrdiff_t) {
    return 0;
}
#endif

}  // namespace kuvo::detail
