/*
 * Sharpens 8-bit interleaved pixels by weighing each inner byte against its eight neighbours, with
 * SSE2 taking most of a row and a plain loop finishing it. SharpenPixels passes the full height to
 * SharpenRows, which holds the filter. src and dst must be separate buffers, because a row is
 * computed from the unsharpened rows above and below it.
 */
#include "dewarp/Sharpen.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace kuvo {

void SharpenPixels(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height,
                   int bpp) {
    SharpenRows(src, srcStride, dst, dstStride, width, height, bpp, 0, height);
}

void SharpenRows(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height,
                 int bpp, int firstRow, int endRow) {
    if (width <= 0 || height <= 0) return;
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, height);
    const int rowBytes = width * bpp;
    // The outer rows lack a neighbour row, so they are copied, and only by the band that holds
    // them; with height 1 both entries name the same row.
    for (const int y : {0, height - 1})
        if (y >= firstRow && y < endRow)
            std::memcpy(dst + static_cast<intptr_t>(y) * dstStride,
                        src + static_cast<intptr_t>(y) * srcStride, rowBytes);
    for (int y = std::max(firstRow, 1); y < std::min(endRow, height - 1); ++y) {
        const uint8_t* s = src + static_cast<intptr_t>(y) * srcStride;
        uint8_t* d = dst + static_cast<intptr_t>(y) * dstStride;
        std::memcpy(d, s, bpp);
        std::memcpy(d + (width - 1) * bpp, s + (width - 1) * bpp, bpp);
        // Eight bytes at once in 16-bit lanes (104 x 255 and 5 x 8 x 255 both fit), the bytes
        // left over one by one; the same arithmetic.
        const int end = (width - 1) * bpp;
        int i = bpp;
        const __m128i zero = _mm_setzero_si128(), k104 = _mm_set1_epi16(104), k5 = _mm_set1_epi16(5);
        auto load = [&](const uint8_t* p) {
            return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        };
        // The bound keeps the farthest load, at c + bpp, inside the row: i + 8 <= end means it
        // stops at or before width * bpp.
        for (; i + 8 <= end; i += 8) {
            const uint8_t* c = s + i;
            const __m128i sum = _mm_add_epi16(
                _mm_add_epi16(_mm_add_epi16(load(c - bpp), load(c + bpp)),
                              _mm_add_epi16(load(c - srcStride), load(c + srcStride))),
                _mm_add_epi16(_mm_add_epi16(load(c - srcStride - bpp), load(c - srcStride + bpp)),
                              _mm_add_epi16(load(c + srcStride - bpp), load(c + srcStride + bpp))));
            __m128i value = _mm_sub_epi16(_mm_mullo_epi16(load(c), k104), _mm_mullo_epi16(sum, k5));
            // The pack below caps the result at 255: the largest value, 104 x 255 = 26520, still
            // shifts to 414.
            value = _mm_srai_epi16(_mm_max_epi16(value, zero), 6);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(value, zero));
        }
        for (; i < end; ++i) {
            const uint8_t* c = s + i;
            int sum = c[-bpp] + c[bpp] + c[-srcStride] + c[srcStride] + c[-srcStride - bpp] +
                      c[-srcStride + bpp] + c[srcStride - bpp] + c[srcStride + bpp];
            // With C = 100 and eight neighbours of 90, S is 720 and (10400 - 3600) >> 6 gives 106.
            int value = std::max(0, 104 * c[0] - 5 * sum) >> 6;
            d[i] = static_cast<uint8_t>(std::min(value, 255));
        }
    }
}

}  // namespace kuvo
