// The SSE family's rectangles: four source addresses computed at once from the packed positions
// (the additions wrap exactly as the plain loop's do), the samples of the next step and the next
// row prefetched, the pixels copied as in every other family.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstring>

#include "SphereRenderer.h"
#include "TileKernels.h"
#include "dewarp/PixelBytes.h"

namespace kuvo::viewer {

namespace {

template <int N>
inline __m128i Offsets(__m128i u, __m128i v, __m128i mU, __m128i mV) {
    const __m128i m = _mm_or_si128(_mm_and_si128(u, mU), _mm_and_si128(v, mV));
    if constexpr (N == 2) return _mm_srli_epi32(m, 9);
    const __m128i i = _mm_srli_epi32(m, 10);
    if constexpr (N == 3) return _mm_add_epi32(i, _mm_add_epi32(i, i));
    return i;
}

template <int N>
void QuadRect(const RectJob& j, uint8_t* bits, int32_t stride, const uint8_t* base, uint32_t maskU,
              uint32_t maskV, const uint8_t* outside) {
    if (!base) {
        WrapPut<N> put{maskU, maskV, outside};
        RectLoop<N>(j, bits, stride, base, put);
        return;
    }
    const __m128i mU = _mm_set1_epi32(static_cast<int>(maskU)), mV = _mm_set1_epi32(static_cast<int>(maskV));
    uint8_t* row = bits + static_cast<intptr_t>(j.top) * stride + static_cast<intptr_t>(j.left) * N;
    const int w = j.right - j.left;
    alignas(16) uint32_t o[4];
    for (int y = j.top; y < j.bottom; ++y, row += stride) {
        uint32_t su, sv, du, dv;
        j.Row(y, &su, &sv, &du, &dv);
        __m128i u = _mm_set_epi32(static_cast<int>(su + 3 * du), static_cast<int>(su + 2 * du),
                                  static_cast<int>(su + du), static_cast<int>(su));
        __m128i v = _mm_set_epi32(static_cast<int>(sv + 3 * dv), static_cast<int>(sv + 2 * dv),
                                  static_cast<int>(sv + dv), static_cast<int>(sv));
        const __m128i du4 = _mm_set1_epi32(static_cast<int>(4 * du)),
                      dv4 = _mm_set1_epi32(static_cast<int>(4 * dv));
        if (y + 1 < j.bottom) {
            // The first sample of the next row.
            uint32_t nu, nv, ndu, ndv;
            j.Row(y + 1, &nu, &nv, &ndu, &ndv);
            _mm_prefetch(reinterpret_cast<const char*>(base + (((nu & maskU) | (nv & maskV)) >> 10) * N),
                         _MM_HINT_T0);
        }
        uint8_t* d = row;
        int x = 0;
        for (; x + 4 <= w; x += 4, d += 4 * N) {
            _mm_store_si128(reinterpret_cast<__m128i*>(o), Offsets<N>(u, v, mU, mV));
            u = _mm_add_epi32(u, du4);
            v = _mm_add_epi32(v, dv4);
            _mm_prefetch(reinterpret_cast<const char*>(
                             base + static_cast<uint32_t>(_mm_cvtsi128_si32(Offsets<N>(u, v, mU, mV)))),
                         _MM_HINT_T0);
            if constexpr (N == 1) {
                const uint32_t word = base[o[0]] | (base[o[1]] << 8) | (base[o[2]] << 16) |
                                      (static_cast<uint32_t>(base[o[3]]) << 24);
                std::memcpy(d, &word, 4);
            } else if constexpr (N == 2) {
                uint16_t a, b, c, e;
                std::memcpy(&a, base + o[0], 2);
                std::memcpy(&b, base + o[1], 2);
                std::memcpy(&c, base + o[2], 2);
                std::memcpy(&e, base + o[3], 2);
                const uint64_t word = a | (static_cast<uint64_t>(b) << 16) |
                                      (static_cast<uint64_t>(c) << 32) | (static_cast<uint64_t>(e) << 48);
                std::memcpy(d, &word, 8);
            } else {
                CopyPixel<3>(d, base + o[0]);
                CopyPixel<3>(d + 3, base + o[1]);
                CopyPixel<3>(d + 6, base + o[2]);
                CopyPixel<3>(d + 9, base + o[3]);
            }
        }
        if (x < w) {
            _mm_store_si128(reinterpret_cast<__m128i*>(o), Offsets<N>(u, v, mU, mV));
            for (int k = 0; x < w; ++x, ++k, d += N) CopyPixel<N>(d, base + o[k]);
        }
    }
}

}  // namespace

int DrawPackedQuads(int bpp, const std::vector<RectJob>& rects, uint8_t* bits, int32_t stride,
                    const uint8_t* const bases[2], uint32_t maskU, uint32_t maskV, const uint8_t* outside) {
    if (bpp < 1 || bpp > 3) return 1;
    return ForPixelBytes(bpp, [&](auto n) {
        constexpr int N = decltype(n)::value;
        if constexpr (N <= 3)
            for (const RectJob& j : rects)
                QuadRect<N>(j, bits, stride, bases[j.image], maskU, maskV, outside);
    });
}

}  // namespace kuvo::viewer
