#include "api/PixelRows.h"

#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "dewarp/ProcessorFeatures.h"

namespace kuvo::viewer {

namespace {

void WidenPlain(const uint8_t* from, uint8_t* to, int count) {
    for (int x = 0; x < count; ++x, from += 3, to += 4) {
        const uint32_t pixel = uint32_t(from[0]) | uint32_t(from[1]) << 8 | uint32_t(from[2]) << 16;
        std::memcpy(to, &pixel, 4);
    }
}

#pragma GCC push_options
#pragma GCC target("ssse3")

// Four pixels a step from 16-byte reads: a read reaches 4 bytes past its pixels, so the last
// steps of a row are left to the plain loop.
void WidenSsse3(const uint8_t* from, uint8_t* to, int count) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    int x = 0;
    for (; x + 6 <= count; x += 4)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(to + 4 * x),
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 3 * x)), spread));
    WidenPlain(from + 3 * x, to + 4 * x, count - x);
}

#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2")

// Eight pixels a step: each 128-bit half reads 16 bytes from its four pixels' start.
void WidenAvx2(const uint8_t* from, uint8_t* to, int count) {
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128, 0,
                                            1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    int x = 0;
    for (; x + 10 <= count; x += 8) {
        const uint8_t* p = from + 3 * x;
        const __m256i both = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 4 * x), _mm256_shuffle_epi8(both, spread));
    }
    WidenPlain(from + 3 * x, to + 4 * x, count - x);
}

#pragma GCC pop_options

}  // namespace

WidenKernel BestWidenKernel() {
    static const WidenKernel best = HasAVX2() == 1    ? WidenKernel::kAvx2
                                    : HasSSSE3() == 1 ? WidenKernel::kSsse3
                                                      : WidenKernel::kPlain;
    return best;
}

void WidenRows(const uint8_t* from, int fromStride, uint8_t* to, int toStride, int width, int rows,
               WidenKernel kernel) {
    // A kernel the processor lacks is never entered.
    static const bool wide = HasAVX2() == 1, shuffles = HasSSSE3() == 1;
    void (*row)(const uint8_t*, uint8_t*, int) = WidenPlain;
    if (kernel == WidenKernel::kAvx2 && wide)
        row = WidenAvx2;
    else if (kernel != WidenKernel::kPlain && shuffles)
        row = WidenSsse3;
    for (int y = 0; y < rows; ++y) row(from + ptrdiff_t(y) * fromStride, to + ptrdiff_t(y) * toStride, width);
}

}  // namespace kuvo::viewer
