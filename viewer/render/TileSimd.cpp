// The SSE family's rectangles: four source addresses computed at once from the packed positions
// (the additions wrap exactly as the plain loop's do), the samples of the next step and the next
// row prefetched, the pixels copied as in every other family.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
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
                // Four pixels in two stores: twelve bytes assembled from four 3-byte reads.
                auto read = [base](uint32_t off) {
                    uint16_t low;
                    std::memcpy(&low, base + off, 2);
                    return static_cast<uint64_t>(low) | (static_cast<uint64_t>(base[off + 2]) << 16);
                };
                const uint64_t p0 = read(o[0]), p1 = read(o[1]), p2 = read(o[2]), p3 = read(o[3]);
                const uint64_t first = p0 | (p1 << 24) | (p2 << 48);
                const uint32_t last = static_cast<uint32_t>((p2 >> 16) | (p3 << 8));
                std::memcpy(d, &first, 8);
                std::memcpy(d + 8, &last, 4);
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

namespace {

// The six-point sample: the quadratic through the centre pixel, its left and right, upper and
// lower neighbours and the lower-right diagonal, in 1/64 steps. The left and right weights split
// b between them (and the upper and lower ones c), so that the six weights add up to exactly 64
// and one rounding of the sum keeps a flat area as it is. Neighbours beyond the image's first or
// last row or column are the centre's own row or column; inside, the three channels are summed
// at once (the same integer arithmetic).
struct SixPointPut {
    const uint8_t* bits;
    int32_t stride;
    uint32_t width, height;
    const uint8_t* missing;
    void operator()(uint8_t* d, const uint8_t*, uint32_t u, uint32_t v) const {
        const int fu = static_cast<int>((u & 1023) >> 4), fv = static_cast<int>((v & 1023) >> 4);
        const uint32_t iu = (u >> 10) & (width - 1), iv = (v >> 10) & (height - 1);
        const int a = (fu * fv) >> 6, b = (fu * fu) >> 6, c = (fv * fv) >> 6;
        const int hx = (b + fu) >> 1, hy = (c + fv) >> 1;
        const int wCentre = 64 + a - b - c, wDiag = a;
        const int wRight = hx - a, wLeft = b - hx;
        const int wBelow = hy - a, wAbove = c - hy;
        const uint8_t* row = bits + static_cast<intptr_t>(iv) * stride;
        const intptr_t x = 3 * static_cast<intptr_t>(iu);
        if (iu - 1 < width - 3 && iv - 1 < height - 2) {
            // Every neighbour is inside, and a four-byte read of each stays inside the image.
            const __m128i zero = _mm_setzero_si128();
            auto load = [](const uint8_t* p) {
                int32_t value;
                std::memcpy(&value, p, 4);
                return _mm_cvtsi32_si128(value);
            };
            const __m128i pc = load(row + x), pr = load(row + x + 3), pl = load(row + x - 3);
            const __m128i pb = load(row + stride + x), pa = load(row - stride + x),
                          pd = load(row + stride + x + 3);
            const __m128i cr = _mm_unpacklo_epi8(_mm_unpacklo_epi8(pc, pr), zero);
            const __m128i lb = _mm_unpacklo_epi8(_mm_unpacklo_epi8(pl, pb), zero);
            const __m128i ad = _mm_unpacklo_epi8(_mm_unpacklo_epi8(pa, pd), zero);
            auto pair = [](int w0, int w1) { return _mm_set1_epi32((w1 << 16) | (w0 & 0xFFFF)); };
            __m128i sum = _mm_add_epi32(_mm_madd_epi16(cr, pair(wCentre, wRight)),
                                        _mm_add_epi32(_mm_madd_epi16(lb, pair(wLeft, wBelow)),
                                                      _mm_madd_epi16(ad, pair(wAbove, wDiag))));
            sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(32)), 6);
            const int32_t out = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(sum, sum), zero));
            std::memcpy(d, &out, 2);
            d[2] = static_cast<uint8_t>(out >> 16);
            return;
        }
        const uint8_t* above = iv == 0 ? row : row - stride;
        const uint8_t* below = iv == height - 1 ? row : row + stride;
        const intptr_t left = iu == 0 ? x : x - 3, right = iu == width - 1 ? x : x + 3;
        for (int k = 0; k < 3; ++k) {
            const int sum = (row[x + k] * wCentre + below[right + k] * wDiag + row[right + k] * wRight +
                             row[left + k] * wLeft + below[x + k] * wBelow + above[x + k] * wAbove + 32) >>
                            6;
            d[k] = static_cast<uint8_t>(std::clamp(sum, 0, 255));
        }
    }
};

// Four pixels of a row at once: positions, fractions, weights and addresses in vector lanes, then
// each pixel's three channels summed exactly as the single-pixel path sums them. Groups that
// touch the image's edge rows or columns take the single-pixel path.
template <int K>
inline void SixPointLane(uint8_t* d, const uint8_t* bits, int32_t stride, const uint32_t* iu,
                         const uint32_t* iv, __m128i cr, __m128i lb, __m128i ad) {
    const uint8_t* row = bits + static_cast<intptr_t>(iv[K]) * stride;
    const intptr_t x = 3 * static_cast<intptr_t>(iu[K]);
    auto load = [](const uint8_t* p) {
        int32_t value;
        std::memcpy(&value, p, 4);
        return _mm_cvtsi32_si128(value);
    };
    const __m128i zero = _mm_setzero_si128();
    const __m128i pc = load(row + x), pr = load(row + x + 3), pl = load(row + x - 3);
    const __m128i pb = load(row + stride + x), pa = load(row - stride + x), pd = load(row + stride + x + 3);
    const __m128i vcr = _mm_unpacklo_epi8(_mm_unpacklo_epi8(pc, pr), zero);
    const __m128i vlb = _mm_unpacklo_epi8(_mm_unpacklo_epi8(pl, pb), zero);
    const __m128i vad = _mm_unpacklo_epi8(_mm_unpacklo_epi8(pa, pd), zero);
    constexpr int lane = K * 0x55;
    __m128i sum = _mm_add_epi32(_mm_madd_epi16(vcr, _mm_shuffle_epi32(cr, lane)),
                                _mm_add_epi32(_mm_madd_epi16(vlb, _mm_shuffle_epi32(lb, lane)),
                                              _mm_madd_epi16(vad, _mm_shuffle_epi32(ad, lane))));
    sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(32)), 6);
    const int32_t out = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(sum, sum), zero));
    std::memcpy(d, &out, 2);
    d[2] = static_cast<uint8_t>(out >> 16);
}

void SixPointRow(uint8_t* d, int count, uint32_t u, uint32_t v, uint32_t du, uint32_t dv,
                 const SixPointPut& put) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wMask = _mm_set1_epi32(static_cast<int>(put.width - 1));
    const __m128i hMask = _mm_set1_epi32(static_cast<int>(put.height - 1));
    const __m128i wLimit = _mm_set1_epi32(static_cast<int>(put.width - 2));
    const __m128i hLimit = _mm_set1_epi32(static_cast<int>(put.height - 1));
    const __m128i frac = _mm_set1_epi32(1023), low = _mm_set1_epi32(0xFFFF), sixtyFour = _mm_set1_epi32(64);
    alignas(16) uint32_t iu[4], iv[4];
    int x = 0;
    for (; x + 4 <= count; x += 4, d += 12, u += 4 * du, v += 4 * dv) {
        const __m128i U = _mm_set_epi32(static_cast<int>(u + 3 * du), static_cast<int>(u + 2 * du),
                                        static_cast<int>(u + du), static_cast<int>(u));
        const __m128i V = _mm_set_epi32(static_cast<int>(v + 3 * dv), static_cast<int>(v + 2 * dv),
                                        static_cast<int>(v + dv), static_cast<int>(v));
        const __m128i IU = _mm_and_si128(_mm_srli_epi32(U, 10), wMask);
        const __m128i IV = _mm_and_si128(_mm_srli_epi32(V, 10), hMask);
        const __m128i inside =
            _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(IU, zero), _mm_cmplt_epi32(IU, wLimit)),
                          _mm_and_si128(_mm_cmpgt_epi32(IV, zero), _mm_cmplt_epi32(IV, hLimit)));
        if (_mm_movemask_epi8(inside) != 0xFFFF) {
            for (uint32_t k = 0; k < 4; ++k) put(d + 3 * k, nullptr, u + k * du, v + k * dv);
            continue;
        }
        const __m128i fu = _mm_srli_epi32(_mm_and_si128(U, frac), 4),
                      fv = _mm_srli_epi32(_mm_and_si128(V, frac), 4);
        // The products of values below 64 in 32-bit lanes whose upper halves are 0.
        const __m128i a = _mm_srai_epi32(_mm_madd_epi16(fu, fv), 6);
        const __m128i b = _mm_srai_epi32(_mm_madd_epi16(fu, fu), 6);
        const __m128i c = _mm_srai_epi32(_mm_madd_epi16(fv, fv), 6);
        const __m128i hx = _mm_srai_epi32(_mm_add_epi32(b, fu), 1),
                      hy = _mm_srai_epi32(_mm_add_epi32(c, fv), 1);
        const __m128i wC = _mm_sub_epi32(_mm_add_epi32(sixtyFour, a), _mm_add_epi32(b, c));
        const __m128i wR = _mm_sub_epi32(hx, a), wL = _mm_sub_epi32(b, hx);
        const __m128i wB = _mm_sub_epi32(hy, a), wA = _mm_sub_epi32(c, hy);
        auto pair = [&](__m128i w0, __m128i w1) {
            return _mm_or_si128(_mm_slli_epi32(w1, 16), _mm_and_si128(w0, low));
        };
        const __m128i cr = pair(wC, wR), lb = pair(wL, wB), ad = pair(wA, a);
        _mm_store_si128(reinterpret_cast<__m128i*>(iu), IU);
        _mm_store_si128(reinterpret_cast<__m128i*>(iv), IV);
        SixPointLane<0>(d, put.bits, put.stride, iu, iv, cr, lb, ad);
        SixPointLane<1>(d + 3, put.bits, put.stride, iu, iv, cr, lb, ad);
        SixPointLane<2>(d + 6, put.bits, put.stride, iu, iv, cr, lb, ad);
        SixPointLane<3>(d + 9, put.bits, put.stride, iu, iv, cr, lb, ad);
    }
    for (; x < count; ++x, d += 3, u += du, v += dv) put(d, nullptr, u, v);
}

}  // namespace

void DrawSixPoint(const std::vector<RectJob>& rects, const std::vector<SpanJob>& spans, uint8_t* bits,
                  int32_t stride, const uint8_t* source, int32_t sourceStride, int width, int height,
                  uint32_t backOffset, bool hasBack) {
    const uint8_t black[4] = {0, 0, 0, 0};
    SixPointPut put{source, sourceStride, static_cast<uint32_t>(width), static_cast<uint32_t>(height), black};
    for (RectJob j : rects) {
        if (j.image == 1) j.step.v += backOffset;  // every row's start moves with the corner
        if (j.image == 1 && !hasBack) {
            RectLoop<3>(j, bits, stride, nullptr, put);
            continue;
        }
        uint8_t* row = bits + static_cast<intptr_t>(j.top) * stride + static_cast<intptr_t>(j.left) * 3;
        for (int y = j.top; y < j.bottom; ++y, row += stride) {
            uint32_t u, v, du, dv;
            j.Row(y, &u, &v, &du, &dv);
            SixPointRow(row, j.right - j.left, u, v, du, dv, put);
        }
    }
    for (SpanJob s : spans) {
        if (s.image == 1) s.v += backOffset;
        SpanLoop<3>(s, bits, stride, s.image == 1 && !hasBack ? nullptr : source, put);
    }
}

}  // namespace kuvo::viewer
