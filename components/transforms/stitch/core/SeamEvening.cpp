/*
 * Brings two renders of one seam closer in colour by moving each towards the other's local level,
 * channel by channel. Both renders are copied first, and running sums over a vertical window of
 * that copy slide down one row at a time. The two sums of a byte position give one correction,
 * taken from the first image and added to the second in place. An SSE2 path and a scalar path give
 * the same bytes.
 */
#include "SeamEvening.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kuvo {

void EvenSeamColours(StitchImage& first, StitchImage& second, int left, int right, int a) {
    // When a is a multiple of 16 the divisor is twice the window, so each render covers half the
    // gap: a = 256 sums 32 rows and divides by 64, and a first render 10 levels brighter gives 320
    // / 64 = 5 off one and 5 onto the other.
    const int half = a / 16, window = 2 * half, divisor = 2 * (a / 8);
    const int top = 32, last = 2 * a - 33, height = 2 * a;
    left = std::max(left, 0);
    right = std::min({right, first.Width(), second.Width()});
    // An a of 32 or less has no row to even (last is 31, top 32); as with an empty column range,
    // both images stay untouched.
    if (window <= 0 || right <= left || top > last || first.Height() < height || second.Height() < height)
        return;
    // The columns as rendered, row after row: every window sums these, not the evened pixels.
    const int n = (right - left) * 4;
    std::vector<uint8_t> rendered(size_t(n) * size_t(height) * 2);
    uint8_t* const one = rendered.data();
    uint8_t* const two = one + size_t(n) * size_t(height);
    for (int y = 0; y < height; ++y) {
        std::memcpy(one + size_t(y) * n, first.Pixel(left, y), size_t(n));
        std::memcpy(two + size_t(y) * n, second.Pixel(left, y), size_t(n));
    }
    // Rows beyond the render repeat its edge row. This starts to matter when half passes 32: a =
    // 528 makes it 33, so the first window begins at row -1 and counts row 0 twice.
    const auto row = [&](const uint8_t* base, int y) {
        return base + size_t(std::clamp(y, 0, height - 1)) * n;
    };
    // Differences of sums of window rows of 255 at most: a multiply and a shift divide them
    // exactly while |difference| divisor stays below 2^32.
    const uint64_t reciprocal = ((uint64_t(1) << 32) + uint64_t(divisor) - 1) / uint64_t(divisor);
    const bool multiply = uint64_t(window) * 255 * uint64_t(divisor) < (uint64_t(1) << 32);
    std::vector<int32_t> sums(size_t(n) * 2, 0);
    int32_t* const sum1 = sums.data();
    int32_t* const sum2 = sum1 + n;
    for (int k = 0; k < window; ++k) {
        const uint8_t* p1 = row(one, top - half + k);
        const uint8_t* p2 = row(two, top - half + k);
        for (int i = 0; i < n; ++i) {
            sum1[i] += p1[i];
            sum2[i] += p2[i];
        }
    }
    for (int y = top; y <= last; ++y) {
        if (y > top) {
            // The window of row y runs from y - half to y + half - 1, so a step down gains one row
            // and loses one: with a = 256, row 33 adds row 48 and drops row 16.
            const uint8_t *add1 = row(one, y + half - 1), *sub1 = row(one, y - half - 1);
            const uint8_t *add2 = row(two, y + half - 1), *sub2 = row(two, y - half - 1);
            for (int i = 0; i < n; ++i) {
                sum1[i] += int32_t(add1[i]) - int32_t(sub1[i]);
                sum2[i] += int32_t(add2[i]) - int32_t(sub2[i]);
            }
        }
        const uint8_t* p1 = one + size_t(y) * n;
        const uint8_t* p2 = two + size_t(y) * n;
        uint8_t* q1 = first.Pixel(left, y);
        uint8_t* q2 = second.Pixel(left, y);
        int i = 0;
#if defined(__SSE2__)
        if (multiply) {
            const __m128i factor = _mm_set1_epi32(int32_t(uint32_t(reciprocal)));
            const __m128i odd = _mm_set_epi32(-1, 0, -1, 0), colour = _mm_set_epi32(0, -1, -1, -1);
            const __m128i zero = _mm_setzero_si128();
            for (; i + 4 <= n; i += 4) {
                const __m128i d = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sum1 + i)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum2 + i)));
                // Truncation towards zero: the magnitude divided, the sign put back.
                const __m128i sign = _mm_srai_epi32(d, 31);
                const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(d, sign), sign);
                const __m128i even = _mm_srli_epi64(_mm_mul_epu32(magnitude, factor), 32);
                // The odd lanes are shifted into even places to be multiplied; their quotients
                // land in the high halves, which are the odd places again, and the mask clears the
                // low halves.
                const __m128i high = _mm_and_si128(_mm_mul_epu32(_mm_srli_epi64(magnitude, 32), factor), odd);
                __m128i h = _mm_sub_epi32(_mm_xor_si128(_mm_or_si128(even, high), sign), sign);
                h = _mm_and_si128(h, colour);  // the fourth byte stays
                int32_t p1Bytes, p2Bytes;
                std::memcpy(&p1Bytes, p1 + i, 4);
                std::memcpy(&p2Bytes, p2 + i, 4);
                const __m128i v1 =
                    _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(p1Bytes), zero), zero);
                const __m128i v2 =
                    _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(p2Bytes), zero), zero);
                const __m128i r1 = _mm_sub_epi32(v1, h), r2 = _mm_add_epi32(v2, h);
                // Within -383..638: the saturating packs are the clamp to 0..255.
                const int32_t o1 = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(r1, r1), zero));
                const int32_t o2 = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(r2, r2), zero));
                std::memcpy(q1 + i, &o1, 4);
                std::memcpy(q2 + i, &o2, 4);
            }
        }
#endif
        // n is a multiple of four, so the SSE2 loop leaves nothing here; without it, or when
        // multiply is false, this loop does the whole row.
        for (; i < n; ++i) {
            if (i % 4 == 3) continue;
            const int d = sum1[i] - sum2[i];
            int h;
            if (multiply) {
                const int q = int((uint64_t(d < 0 ? -d : d) * reciprocal) >> 32);
                h = d < 0 ? -q : q;
            } else {
                h = d / divisor;
            }
            q1[i] = uint8_t(std::clamp(p1[i] - h, 0, 255));
            q2[i] = uint8_t(std::clamp(p2[i] + h, 0, 255));
        }
    }
}

}  // namespace kuvo
