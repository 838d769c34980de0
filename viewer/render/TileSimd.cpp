// The SSE family's rectangles: four source addresses computed at once from the packed positions
// (the additions wrap exactly as the plain loop's do), or eight with the 256-bit instructions, the
// source lines of the next tile's row fetched ahead, the pixels copied as in every other family.
#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "SphereRenderer.h"
#include "TileKernels.h"
#include "dewarp/PixelBytes.h"
#include "dewarp/ProcessorFeatures.h"
#include "dewarp/Sharpen.h"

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
    const int w = j.right - j.left;
    alignas(16) uint32_t o[4];
    const WrapPut<N> put{maskU, maskV, outside};
    ForEachRow<N>(
        j, bits, stride,
        [&, put ](uint8_t * d, uint32_t su, uint32_t sv, uint32_t du, uint32_t dv)
            __attribute__((always_inline)) {
                FetchRowEnd<N>(put, base, su, sv, du, dv, w);
                __m128i u = _mm_set_epi32(static_cast<int>(su + 3 * du), static_cast<int>(su + 2 * du),
                                          static_cast<int>(su + du), static_cast<int>(su));
                __m128i v = _mm_set_epi32(static_cast<int>(sv + 3 * dv), static_cast<int>(sv + 2 * dv),
                                          static_cast<int>(sv + dv), static_cast<int>(sv));
                const __m128i du4 = _mm_set1_epi32(static_cast<int>(4 * du)),
                              dv4 = _mm_set1_epi32(static_cast<int>(4 * dv));
                int x = 0;
                for (; x + 4 <= w; x += 4, d += 4 * N) {
                    _mm_store_si128(reinterpret_cast<__m128i*>(o), Offsets<N>(u, v, mU, mV));
                    u = _mm_add_epi32(u, du4);
                    v = _mm_add_epi32(v, dv4);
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
                                              (static_cast<uint64_t>(c) << 32) |
                                              (static_cast<uint64_t>(e) << 48);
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
            });
}

#pragma GCC push_options
#pragma GCC target("avx2")

// The SSE family's rectangles on processors with the 256-bit integer instructions (entered only
// after HasAVX2()): eight addresses at once, the eight pixels read as four-byte words by one
// gather and packed to their N bytes by a byte shuffle, the same pixels as the four-pixel loop. A
// word read at the image's last pixel would reach past the image: a step with such an address
// copies its pixels one by one.
template <int N>
void OctetRect(const RectJob& j, uint8_t* bits, int32_t stride, const uint8_t* base, size_t readable,
               uint32_t maskU, uint32_t maskV, const uint8_t* outside) {
    if (!base || readable < 4) return QuadRect<N>(j, bits, stride, base, maskU, maskV, outside);
    const __m256i mU = _mm256_set1_epi32(static_cast<int>(maskU)),
                  mV = _mm256_set1_epi32(static_cast<int>(maskV));
    // Offsets are below 2^31 (packed squares are at most 2048 pixels wide).
    const __m256i lastWord = _mm256_set1_epi32(static_cast<int>(std::min<size_t>(readable - 4, INT32_MAX)));
    const int8_t z = -128;  // a zero byte
    __m256i pack, order;
    if constexpr (N == 1) {
        pack = _mm256_setr_epi8(0, 4, 8, 12, z, z, z, z, z, z, z, z, z, z, z, z, 0, 4, 8, 12, z, z, z, z, z,
                                z, z, z, z, z, z, z);
        order = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
    } else if constexpr (N == 2) {
        pack = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, z, z, z, z, z, z, z, z, 0, 1, 4, 5, 8, 9, 12, 13, z,
                                z, z, z, z, z, z, z);
        order = _mm256_setr_epi32(0, 1, 4, 5, 2, 2, 2, 2);
    } else {
        pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z, 0, 1, 2, 4, 5, 6, 8, 9,
                                10, 12, 13, 14, z, z, z, z);
        order = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    }
    auto offsets = [&](__m256i u, __m256i v) {
        const __m256i m = _mm256_or_si256(_mm256_and_si256(u, mU), _mm256_and_si256(v, mV));
        if constexpr (N == 2) return _mm256_srli_epi32(m, 9);
        const __m256i i = _mm256_srli_epi32(m, 10);
        if constexpr (N == 3) return _mm256_add_epi32(i, _mm256_add_epi32(i, i));
        return i;
    };
    const int w = j.right - j.left;
    alignas(32) uint32_t o[8];
    const WrapPut<N> put{maskU, maskV, outside};
    // Lane k's multiple of a step, k times it in 32 bits, from the step's shifts by the bits of k
    // (shorter than a multiply a row).
    const __m256i bit0 = _mm256_setr_epi32(0, -1, 0, -1, 0, -1, 0, -1),
                  bit1 = _mm256_setr_epi32(0, 0, -1, -1, 0, 0, -1, -1),
                  bit2 = _mm256_setr_epi32(0, 0, 0, 0, -1, -1, -1, -1);
    auto multiples = [&](uint32_t step) {
        const __m256i s = _mm256_set1_epi32(static_cast<int>(step));
        return _mm256_add_epi32(
            _mm256_add_epi32(_mm256_and_si256(s, bit0), _mm256_and_si256(_mm256_slli_epi32(s, 1), bit1)),
            _mm256_and_si256(_mm256_slli_epi32(s, 2), bit2));
    };
    ForEachRow<N>(j, bits, stride, [&, put](uint8_t* d, uint32_t su, uint32_t sv, uint32_t du, uint32_t dv) {
        FetchRowEnd<N>(put, base, su, sv, du, dv, w);
        // The lanes' positions wrap in 32 bits as the one-pixel additions do.
        __m256i u = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(su)), multiples(du));
        __m256i v = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(sv)), multiples(dv));
        const __m256i du8 = _mm256_set1_epi32(static_cast<int>(8 * du)),
                      dv8 = _mm256_set1_epi32(static_cast<int>(8 * dv));
        int x = 0;
        for (; x + 8 <= w; x += 8, d += 8 * N) {
            const __m256i off = offsets(u, v);
            u = _mm256_add_epi32(u, du8);
            v = _mm256_add_epi32(v, dv8);
            if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(off, lastWord)) != 0) {
                _mm256_store_si256(reinterpret_cast<__m256i*>(o), off);
                for (int k = 0; k < 8; ++k) CopyPixel<N>(d + k * N, base + o[k]);
                continue;
            }
            _mm256_store_si256(reinterpret_cast<__m256i*>(o), off);
            // Read back from memory (a load each) rather than picked out of the register.
            asm volatile("" ::: "memory");
            auto word = [base](uint32_t at) {
                int32_t value;
                std::memcpy(&value, base + at, 4);
                return value;
            };
            __m128i low = _mm_cvtsi32_si128(word(o[0])), high = _mm_cvtsi32_si128(word(o[4]));
            low = _mm_insert_epi32(low, word(o[1]), 1);
            high = _mm_insert_epi32(high, word(o[5]), 1);
            low = _mm_insert_epi32(low, word(o[2]), 2);
            high = _mm_insert_epi32(high, word(o[6]), 2);
            low = _mm_insert_epi32(low, word(o[3]), 3);
            high = _mm_insert_epi32(high, word(o[7]), 3);
            const __m256i words = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
            const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, pack), order);
            if constexpr (N == 1) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed));
            } else if constexpr (N == 2) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed));
            } else {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(packed, 1));
            }
        }
        if (x < w) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(o), offsets(u, v));
            for (int k = 0; x < w; ++x, ++k, d += N) CopyPixel<N>(d, base + o[k]);
        }
    });
}

// Flattened: the rectangle loop is inlined here, where the 256-bit code may go.
__attribute__((flatten)) void DrawOctetJobs(int bpp, const std::vector<RectJob>& rects,
                                            const std::vector<SpanJob>& spans,
                                            const std::vector<uint32_t>* spanMarks, uint8_t* bits,
                                            int32_t stride, const uint8_t* const bases[2],
                                            const size_t readable[2], uint32_t maskU, uint32_t maskV,
                                            const uint8_t* outside, bool covering) {
    ForPixelBytes(bpp, [&](auto n) {
        constexpr int N = decltype(n)::value;
        if constexpr (N <= 3) {
            const WrapPut<N> put{maskU, maskV, outside};
            BandedOutput out(bits, stride, N, rects, spans, covering);
            const int32_t bandStride = out.Stride();
            ForEachJob(
                rects, spans, spanMarks,
                [&](const RectJob& j) {
                    OctetRect<N>(j, out.Bits(BandedOutput::BandOf(j)), bandStride, bases[j.image],
                                 readable[j.image], maskU, maskV, outside);
                },
                [&](const SpanJob& s) {
                    SpanLoop<N>(s, out.Bits(BandedOutput::BandOf(s)), bandStride, bases[s.image], put);
                });
            out.Finish();
        }
    });
    _mm256_zeroupper();
}

#pragma GCC pop_options

}  // namespace

int DrawPackedJobs(int bpp, const std::vector<RectJob>& rects, const std::vector<SpanJob>& spans,
                   const std::vector<uint32_t>& spanMarks, uint8_t* bits, int32_t stride,
                   const uint8_t* const bases[2], const size_t readable[2], uint32_t maskU, uint32_t maskV,
                   const uint8_t* outside, bool wide, bool covering) {
    if (bpp < 1 || bpp > 3) return 1;
    // What the processor runs, asked once.
    static const bool avx2 = HasAVX2() == 1;
    if (wide && avx2) {
        DrawOctetJobs(bpp, rects, spans, &spanMarks, bits, stride, bases, readable, maskU, maskV, outside,
                      covering);
        return 0;
    }
    return ForPixelBytes(bpp, [&](auto n) {
        constexpr int N = decltype(n)::value;
        if constexpr (N <= 3) {
            const WrapPut<N> put{maskU, maskV, outside};
            BandedOutput out(bits, stride, N, rects, spans, covering);
            const int32_t bandStride = out.Stride();
            ForEachJob(
                rects, spans, &spanMarks,
                [&](const RectJob& j) {
                    QuadRect<N>(j, out.Bits(BandedOutput::BandOf(j)), bandStride, bases[j.image], maskU,
                                maskV, outside);
                },
                [&](const SpanJob& s) {
                    SpanLoop<N>(s, out.Bits(BandedOutput::BandOf(s)), bandStride, bases[s.image], put);
                });
            out.Finish();
        }
    });
}

namespace {

#if defined(__x86_64__)
// The plain family's rectangles: four pixels a step as in RectLoop4, the four addresses computed
// at once in 128-bit registers (every 64-bit processor has them) and taken out two at a time
// through general registers; the pixels are copied as in every other family.
template <int N>
void PlainQuadRect(const RectJob& j, uint8_t* bits, int32_t stride, const uint8_t* base,
                   const WrapPut<N>& put) {
    if (!base) return RectLoop<N>(j, bits, stride, base, put);
    const __m128i mU = _mm_set1_epi32(static_cast<int>(put.maskU)),
                  mV = _mm_set1_epi32(static_cast<int>(put.maskV));
    const int w = j.right - j.left;
    ForEachRow<N>(
        j, bits, stride,
        [&](uint8_t * d, uint32_t su, uint32_t sv, uint32_t du, uint32_t dv) __attribute__((always_inline)) {
            FetchRowEnd<N>(put, base, su, sv, du, dv, w);
            // The lanes' positions wrap in 32 bits as the one-pixel additions do.
            __m128i u = _mm_set_epi32(static_cast<int>(su + 3 * du), static_cast<int>(su + 2 * du),
                                      static_cast<int>(su + du), static_cast<int>(su));
            __m128i v = _mm_set_epi32(static_cast<int>(sv + 3 * dv), static_cast<int>(sv + 2 * dv),
                                      static_cast<int>(sv + dv), static_cast<int>(sv));
            const __m128i du4 = _mm_set1_epi32(static_cast<int>(4 * du)),
                          dv4 = _mm_set1_epi32(static_cast<int>(4 * dv));
            int x = 0;
            for (; x + 4 <= w; x += 4, d += 4 * N) {
                const __m128i o = Offsets<N>(u, v, mU, mV);
                u = _mm_add_epi32(u, du4);
                v = _mm_add_epi32(v, dv4);
                const uint64_t low = static_cast<uint64_t>(_mm_cvtsi128_si64(o));
                const uint64_t high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(o, o)));
                CopyPixel<N>(d, base + static_cast<uint32_t>(low));
                CopyPixel<N>(d + N, base + (low >> 32));
                CopyPixel<N>(d + 2 * N, base + static_cast<uint32_t>(high));
                CopyPixel<N>(d + 3 * N, base + (high >> 32));
            }
            uint32_t pu = su + static_cast<uint32_t>(x) * du, pv = sv + static_cast<uint32_t>(x) * dv;
            for (; x < w; ++x, d += N, pu += du, pv += dv) put(d, base, pu, pv);
        });
}
#endif

}  // namespace

int DrawPlainJobs(int bpp, const std::vector<RectJob>& rects, const std::vector<SpanJob>& spans,
                  const std::vector<uint32_t>& spanMarks, uint8_t* bits, int32_t stride,
                  const uint8_t* const bases[2], uint32_t maskU, uint32_t maskV, const uint8_t* outside) {
    if (bpp < 1 || bpp > 3) return 1;
    return ForPixelBytes(bpp, [&](auto n) {
        constexpr int N = decltype(n)::value;
        if constexpr (N <= 3) {
            const WrapPut<N> put{maskU, maskV, outside};
            ForEachJob(
                rects, spans, &spanMarks,
                [&](const RectJob& j) {
#if defined(__x86_64__)
                    PlainQuadRect<N>(j, bits, stride, bases[j.image], put);
#else
                    RectLoop4<N>(j, bits, stride, bases[j.image], put);
#endif
                },
                [&](const SpanJob& s) { SpanLoop<N>(s, bits, stride, bases[s.image], put); });
        }
    });
}

int DrawPackedQuads(int bpp, const std::vector<RectJob>& rects, uint8_t* bits, int32_t stride,
                    const uint8_t* const bases[2], const size_t readable[2], uint32_t maskU, uint32_t maskV,
                    const uint8_t* outside, bool wide) {
    return DrawPackedJobs(bpp, rects, {}, {}, bits, stride, bases, readable, maskU, maskV, outside, wide);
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

// Eight pixels of a row at once, the channels in planes. Positions, fractions, the six weights and
// the source offsets are computed in vector lanes for the eight pixels; the taps are gathered with
// one read a pixel (8 bytes for the centre and its right neighbour, and for the lower neighbour
// and the diagonal; 4 bytes for the left and the upper ones) and transposed into planes (one
// 16-bit lane a pixel, one register a channel), so that a weight register holds the weights of
// the eight pixels as they come. The sums are the single-pixel path's, in 16 bits: with the
// weights adding up to 64 (the positive ones at most 80, the negative ones at least -16) every
// partial sum of 8-bit values fits, so both paths give the same pixels.
struct SixPointWeights {
    __m128i centre, right, left, below, above, diagonal;
};

inline SixPointWeights WeightsOf(__m128i fu, __m128i fv) {
    const __m128i a = _mm_srli_epi16(_mm_mullo_epi16(fu, fv), 6);
    const __m128i b = _mm_srli_epi16(_mm_mullo_epi16(fu, fu), 6);
    const __m128i c = _mm_srli_epi16(_mm_mullo_epi16(fv, fv), 6);
    const __m128i hx = _mm_srli_epi16(_mm_add_epi16(b, fu), 1), hy = _mm_srli_epi16(_mm_add_epi16(c, fv), 1);
    SixPointWeights w;
    w.centre = _mm_sub_epi16(_mm_add_epi16(_mm_set1_epi16(64), a), _mm_add_epi16(b, c));
    w.right = _mm_sub_epi16(hx, a);
    w.left = _mm_sub_epi16(b, hx);
    w.below = _mm_sub_epi16(hy, a);
    w.above = _mm_sub_epi16(c, hy);
    w.diagonal = a;
    return w;
}

struct SixPointSums {
    __m128i c0, c1, c2;  // the channels of the eight pixels
};

inline __m128i Load4(const uint8_t* p) {
    int32_t value;
    std::memcpy(&value, p, 4);
    return _mm_cvtsi32_si128(value);
}

inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

inline void Accumulate(SixPointSums& s, __m128i c0, __m128i c1, __m128i c2, __m128i w) {
    s.c0 = _mm_add_epi16(s.c0, _mm_mullo_epi16(c0, w));
    s.c1 = _mm_add_epi16(s.c1, _mm_mullo_epi16(c1, w));
    s.c2 = _mm_add_epi16(s.c2, _mm_mullo_epi16(c2, w));
}

// Adds one tap: the pixel at p + off[k] for the eight centres k, times its weight.
inline void AddTap(SixPointSums& s, const uint8_t* p, const int32_t* off, __m128i w) {
    const __m128i s0 = _mm_unpacklo_epi8(Load4(p + off[0]), Load4(p + off[1]));
    const __m128i s1 = _mm_unpacklo_epi8(Load4(p + off[2]), Load4(p + off[3]));
    const __m128i s2 = _mm_unpacklo_epi8(Load4(p + off[4]), Load4(p + off[5]));
    const __m128i s3 = _mm_unpacklo_epi8(Load4(p + off[6]), Load4(p + off[7]));
    const __m128i t0 = _mm_unpacklo_epi16(s0, s1), t1 = _mm_unpacklo_epi16(s2, s3);
    // Channel 0 of the eight pixels, then channel 1; channel 2, then the spare byte.
    const __m128i p01 = _mm_unpacklo_epi32(t0, t1), p2 = _mm_unpackhi_epi32(t0, t1);
    const __m128i zero = _mm_setzero_si128();
    Accumulate(s, _mm_unpacklo_epi8(p01, zero), _mm_unpackhi_epi8(p01, zero), _mm_unpacklo_epi8(p2, zero), w);
}

// Adds two neighbouring taps (a pixel and the one right of it) from one 8-byte read a centre.
inline void AddPair(SixPointSums& s, const uint8_t* p, const int32_t* off, __m128i w, __m128i wNext) {
    const __m128i s0 = _mm_unpacklo_epi8(Load8(p + off[0]), Load8(p + off[1]));
    const __m128i s1 = _mm_unpacklo_epi8(Load8(p + off[2]), Load8(p + off[3]));
    const __m128i s2 = _mm_unpacklo_epi8(Load8(p + off[4]), Load8(p + off[5]));
    const __m128i s3 = _mm_unpacklo_epi8(Load8(p + off[6]), Load8(p + off[7]));
    // Bytes 0-3 and 4-7 of pixels 0-3 and of 4-7, then the byte planes two a register.
    const __m128i t0 = _mm_unpacklo_epi16(s0, s1), t1 = _mm_unpackhi_epi16(s0, s1);
    const __m128i t2 = _mm_unpacklo_epi16(s2, s3), t3 = _mm_unpackhi_epi16(s2, s3);
    const __m128i p01 = _mm_unpacklo_epi32(t0, t2), p23 = _mm_unpackhi_epi32(t0, t2);
    const __m128i p45 = _mm_unpacklo_epi32(t1, t3);
    const __m128i zero = _mm_setzero_si128();
    Accumulate(s, _mm_unpacklo_epi8(p01, zero), _mm_unpackhi_epi8(p01, zero), _mm_unpacklo_epi8(p23, zero),
               w);
    Accumulate(s, _mm_unpackhi_epi8(p23, zero), _mm_unpacklo_epi8(p45, zero), _mm_unpackhi_epi8(p45, zero),
               wNext);
}

// The six-point sums of eight pixels whose centres are at `off` (bytes from `bits`), written as
// 24 bytes at d.
__attribute__((always_inline)) inline void SixPointOctet(uint8_t* d, const uint8_t* bits, int32_t stride,
                                                         const int32_t* off, const SixPointWeights& w) {
    const __m128i half = _mm_set1_epi16(32);
    SixPointSums s{half, half, half};
    // One row of taps after the other: the base passes through an empty statement between them,
    // so that the compiler does not start every read at once (more values live than registers).
    const uint8_t* base = bits;
    AddPair(s, base, off, w.centre, w.right);
    asm volatile("" : "+r"(base));
    AddTap(s, base - 3, off, w.left);
    asm volatile("" : "+r"(base));
    AddPair(s, base + stride, off, w.below, w.diagonal);
    asm volatile("" : "+r"(base));
    AddTap(s, base - stride, off, w.above);
    // Bytes (clamped): channel 0 | channel 1, and channel 2.
    const __m128i planes01 = _mm_packus_epi16(_mm_srai_epi16(s.c0, 6), _mm_srai_epi16(s.c1, 6));
    const __m128i c2 = _mm_srai_epi16(s.c2, 6);
    const __m128i plane2 = _mm_packus_epi16(c2, c2);
    const __m128i pairs = _mm_unpacklo_epi8(planes01, _mm_unpackhi_epi64(planes01, planes01));
    const __m128i third = _mm_unpacklo_epi8(plane2, _mm_setzero_si128());
    // Four-byte pixels (a zero byte each) packed to three bytes: two pixels a quadword by masks and
    // shifts, then the four 6-byte runs joined into 24 bytes written in two stores.
    const __m128i first24 = _mm_set1_epi64x(0xFFFFFF), second24 = _mm_set1_epi64x(0xFFFFFF000000);
    auto pack = [&](__m128i p) {
        return _mm_or_si128(_mm_and_si128(p, first24), _mm_and_si128(_mm_srli_epi64(p, 8), second24));
    };
    const __m128i g0 = pack(_mm_unpacklo_epi16(pairs, third)), g1 = pack(_mm_unpackhi_epi16(pairs, third));
    const __m128i head = _mm_or_si128(
        _mm_or_si128(
            _mm_and_si128(g0, _mm_set_epi32(0, 0, 0xFFFF, -1)),
            _mm_and_si128(_mm_srli_si128(g0, 2), _mm_set_epi32(0, -1, static_cast<int>(0xFFFF0000), 0))),
        _mm_slli_si128(g1, 12));
    const __m128i tail = _mm_or_si128(_mm_and_si128(_mm_srli_si128(g1, 4), _mm_set_epi32(0, 0, 0, 0xFFFF)),
                                      _mm_srli_si128(g1, 6));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), head);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), tail);
}

// The octets of a row, each drawn by octet(d, bits, stride, offsets, weights); with kChecked each one is
// tested against the image's edge rows and columns (and one that touches them goes pixel by pixel), without
// it the caller has found the whole row inside.
template <bool kChecked, class Octet>
__attribute__((always_inline)) inline int SixPointOctets(uint8_t* d, int count, uint32_t u, uint32_t v,
                                                         uint32_t du, uint32_t dv, const SixPointPut& put,
                                                         Octet&& octet) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wMask = _mm_set1_epi32(static_cast<int>(put.width - 1));
    const __m128i hMask = _mm_set1_epi32(static_cast<int>(put.height - 1));
    const __m128i wLimit = _mm_set1_epi32(static_cast<int>(put.width - 2));
    const __m128i hLimit = _mm_set1_epi32(static_cast<int>(put.height - 1));
    const __m128i rowAndColumn = _mm_set1_epi32((3 << 16) | put.stride);
    const __m128i step = _mm_set1_epi32(static_cast<int>(4 * du)),
                  stepV = _mm_set1_epi32(static_cast<int>(4 * dv));
    __m128i u0 = _mm_set_epi32(static_cast<int>(u + 3 * du), static_cast<int>(u + 2 * du),
                               static_cast<int>(u + du), static_cast<int>(u));
    __m128i v0 = _mm_set_epi32(static_cast<int>(v + 3 * dv), static_cast<int>(v + 2 * dv),
                               static_cast<int>(v + dv), static_cast<int>(v));
    // The fractions depend on the low bits only: the eight pixels' low 16 bits step in one register.
    auto low16 = [](__m128i p0, __m128i p1) {
        return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(p0, 16), 16),
                               _mm_srai_epi32(_mm_slli_epi32(p1, 16), 16));
    };
    __m128i lowU = low16(u0, _mm_add_epi32(u0, step)), lowV = low16(v0, _mm_add_epi32(v0, stepV));
    const __m128i stepLowU = _mm_set1_epi16(static_cast<short>(8 * du)),
                  stepLowV = _mm_set1_epi16(static_cast<short>(8 * dv));
    const __m128i frac = _mm_set1_epi16(1023);
    alignas(16) int32_t off[8];
    int x = 0;
    for (; x + 8 <= count; x += 8, d += 24, u += 8 * du, v += 8 * dv) {
        const __m128i u1 = _mm_add_epi32(u0, step), v1 = _mm_add_epi32(v0, stepV);
        // Inside a run found inside, the masks change nothing.
        auto column = [&](__m128i p) {
            const __m128i i = _mm_srli_epi32(p, 10);
            return kChecked ? _mm_and_si128(i, wMask) : i;
        };
        auto row = [&](__m128i p) {
            const __m128i i = _mm_srli_epi32(p, 10);
            return kChecked ? _mm_and_si128(i, hMask) : i;
        };
        const __m128i iu0 = column(u0), iu1 = column(u1), iv0 = row(v0), iv1 = row(v1);
        bool inside = true;
        if constexpr (kChecked) {
            const __m128i inU =
                _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(iu0, zero), _mm_cmpgt_epi32(wLimit, iu0)),
                              _mm_and_si128(_mm_cmpgt_epi32(iu1, zero), _mm_cmpgt_epi32(wLimit, iu1)));
            const __m128i inV =
                _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(iv0, zero), _mm_cmpgt_epi32(hLimit, iv0)),
                              _mm_and_si128(_mm_cmpgt_epi32(iv1, zero), _mm_cmpgt_epi32(hLimit, iv1)));
            inside = _mm_movemask_epi8(_mm_and_si128(inU, inV)) == 0xFFFF;
        }
        if (!inside) {
            for (uint32_t k = 0; k < 8; ++k) put(d + 3 * k, nullptr, u + k * du, v + k * dv);
        } else {
            // Row times stride plus three times the column, in one multiply-add a lane.
            _mm_store_si128(reinterpret_cast<__m128i*>(off),
                            _mm_madd_epi16(_mm_or_si128(iv0, _mm_slli_epi32(iu0, 16)), rowAndColumn));
            _mm_store_si128(reinterpret_cast<__m128i*>(off + 4),
                            _mm_madd_epi16(_mm_or_si128(iv1, _mm_slli_epi32(iu1, 16)), rowAndColumn));
            // Read back from memory (a load each) rather than picked out of the register.
            asm volatile("" ::: "memory");
            auto fractions = [&](__m128i p) { return _mm_srli_epi16(_mm_and_si128(p, frac), 4); };
            octet(d, put.bits, put.stride, off, WeightsOf(fractions(lowU), fractions(lowV)));
        }
        u0 = _mm_add_epi32(u1, step);
        v0 = _mm_add_epi32(v1, stepV);
        lowU = _mm_add_epi16(lowU, stepLowU);
        lowV = _mm_add_epi16(lowV, stepLowV);
    }
    return x;
}

// How a run of the smooth family is drawn: octet by octet with the edges tested (kChecked), with
// them skipped (kInside), or pixel by pixel.
enum class RunKind { kPixels, kChecked, kInside };

// The start of a run of `count` pixels along a row from (u, v) in steps of (du, dv): the source
// rows where the run ends are where the next tile's same row continues, so their next lines are
// fetched now, while this tile is drawn; then how the run is drawn.
__attribute__((always_inline)) inline RunKind StartRun(int count, uint32_t u, uint32_t v, uint32_t du,
                                                       uint32_t dv, const SixPointPut& put) {
    const uint32_t eu = u + static_cast<uint32_t>(count) * du, ev = v + static_cast<uint32_t>(count) * dv;
    const uintptr_t at = reinterpret_cast<uintptr_t>(put.bits) +
                         static_cast<uintptr_t>((ev >> 10) & (put.height - 1)) * put.stride +
                         3 * static_cast<uintptr_t>((eu >> 10) & (put.width - 1));
    const intptr_t ahead = static_cast<int32_t>(du) < 0 ? -64 : 64, row = put.stride;
    _mm_prefetch(reinterpret_cast<const char*>(at - row), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(at - row + ahead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(at + ahead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(at + row), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(at + row + ahead), _MM_HINT_T0);
    // The offsets are formed by 16-bit multiplies: rows and the stride must fit (they do for every
    // source this family takes; others go pixel by pixel).
    if (count < 8 || put.stride > 32767 || put.height > 32768) return RunKind::kPixels;
    // The run is inside when its first and last octet pixels are (positions change linearly):
    // every neighbour is in the image and no position wraps.
    const int64_t lastU = int64_t{u} + int64_t{static_cast<int32_t>(du)} * (count / 8 * 8 - 1);
    const int64_t lastV = int64_t{v} + int64_t{static_cast<int32_t>(dv)} * (count / 8 * 8 - 1);
    const int64_t lowU = 1024, highU = (int64_t{put.width} - 2) << 10;
    const int64_t lowV = 1024, highV = (int64_t{put.height} - 1) << 10;
    auto within = [](int64_t p, int64_t low, int64_t high) { return p >= low && p < high; };
    const bool inside = within(u, lowU, highU) && within(lastU, lowU, highU) && within(v, lowV, highV) &&
                        within(lastV, lowV, highV);
    return inside ? RunKind::kInside : RunKind::kChecked;
}

// The pixels of a run after its first `done` ones, one by one.
__attribute__((always_inline)) inline void FinishRun(uint8_t* d, int done, int count, uint32_t u, uint32_t v,
                                                     uint32_t du, uint32_t dv, const SixPointPut& put) {
    d += 3 * done;
    u += static_cast<uint32_t>(done) * du;
    v += static_cast<uint32_t>(done) * dv;
    for (int x = done; x < count; ++x, d += 3, u += du, v += dv) put(d, nullptr, u, v);
}

// The smooth family's jobs with a row function row(d, count, u, v, du, dv), in the grid's order:
// rectangles row by row, spans along rows directly and spans down columns through a scratch line.
// With a band sink, sink->Finished(rows) is called whenever the rows above `rows` are drawn (the
// jobs come band by band of tile rows in the grid's order), and at the end with the last row
// reached.
template <class RowFn>
__attribute__((always_inline)) inline void SixPointJobs(const std::vector<RectJob>& rects,
                                                        const std::vector<SpanJob>& spans,
                                                        const std::vector<uint32_t>* spanMarks, uint8_t* bits,
                                                        int32_t stride, uint32_t backOffset, bool hasBack,
                                                        const SixPointPut& put, RowFn&& row,
                                                        BandSink* sink = nullptr) {
    int band = 0, bottom = 0;
    auto enter = [&](int top, int end) __attribute__((always_inline)) {
        const int b = top / CTileGrid::kTile;
        if (b > band) {
            if (sink) sink->Finished(b * CTileGrid::kTile);
            band = b;
        }
        bottom = std::max(bottom, end);
    };
    auto rect = [&](RectJob j) __attribute__((always_inline)) {
        enter(j.top, j.bottom);
        if (j.image == 1) j.step.v += backOffset;  // every row's start moves with the corner
        if (j.image == 1 && !hasBack) {
            RectLoop<3>(j, bits, stride, nullptr, put);
            return;
        }
        // RectJob::Row's sums, stepped from row to row: they are linear in the row, so the same
        // integers (and positions) come out without the multiplies.
        const SideStep& t = j.step;
        const int64_t c = j.left - j.tileLeft, r = j.top - j.tileTop;
        int64_t nu = int64_t{t.colU} * c * 32 + int64_t{t.rowU} * r * 32 + int64_t{t.crossU} * c * r;
        int64_t nv = int64_t{t.colV} * c * 32 + int64_t{t.rowV} * r * 32 + int64_t{t.crossV} * c * r;
        int64_t au = int64_t{t.colU} * 32 + int64_t{t.crossU} * r,
                av = int64_t{t.colV} * 32 + int64_t{t.crossV} * r;
        const int64_t stepU = int64_t{t.rowU} * 32 + int64_t{t.crossU} * c;
        const int64_t stepV = int64_t{t.rowV} * 32 + int64_t{t.crossV} * c;
        uint8_t* line = bits + static_cast<intptr_t>(j.top) * stride + static_cast<intptr_t>(j.left) * 3;
        for (int y = j.top; y < j.bottom; ++y, line += stride) {
            FetchNextTileOutput<3>(line + static_cast<intptr_t>(j.right - j.left) * 3);
            row(line, j.right - j.left, t.u + static_cast<uint32_t>(nu >> 10),
                t.v + static_cast<uint32_t>(nv >> 10), static_cast<uint32_t>(au >> 10),
                static_cast<uint32_t>(av >> 10));
            nu += stepU;
            nv += stepV;
            au += t.crossU;
            av += t.crossV;
        }
    };
    auto span = [&](SpanJob s) __attribute__((always_inline)) {
        enter(s.y, s.down ? s.y + s.count : s.y + 1);
        if (s.image == 1) s.v += backOffset;
        const bool drawn = s.image == 0 || hasBack;
        uint8_t* d = bits + static_cast<intptr_t>(s.y) * stride + static_cast<intptr_t>(s.x) * 3;
        if (!drawn) {
            SpanLoop<3>(s, bits, stride, nullptr, put);
        } else if (!s.down) {
            row(d, s.count, s.u, s.v, s.du, s.dv);
        } else {
            // Down a column: drawn as a row into a scratch line, then copied pixel by pixel.
            uint8_t line[3 * 64];
            for (int k = 0; k < s.count; k += 64) {
                const int n = std::min(64, s.count - k);
                row(line, n, s.u + static_cast<uint32_t>(k) * s.du, s.v + static_cast<uint32_t>(k) * s.dv,
                    s.du, s.dv);
                for (int i = 0; i < n; ++i, d += stride) CopyPixel<3>(d, line + 3 * i);
            }
        }
    };
    ForEachJob(rects, spans, spanMarks, rect, span);
    if (sink) sink->Finished(bottom);
}

// ---- The 128-bit byte-shuffle kernel ----
// For processors with byte shuffles and byte multiply-adds but without the 256-bit instructions:
// the 256-bit kernel's arithmetic one pixel a register (compiled for them, entered only after
// HasSSSE3()). The positions, offsets and weights are the 128-bit kernel's.
#pragma GCC push_options
#pragma GCC target("ssse3")

struct Ssse3Consts {
    __m128i tapsRow, tapsAround, ones, rounding, pack3, low8;
};

__attribute__((always_inline)) inline Ssse3Consts MakeSsse3Consts() {
    Ssse3Consts k;
    const int8_t z = -128;  // a zero byte
    k.tapsRow = _mm_setr_epi8(0, 3, 6, z, 1, 4, 7, z, 2, 5, 8, z, z, z, z, z);
    k.tapsAround = _mm_setr_epi8(0, 8, 11, z, 1, 9, 12, z, 2, 10, 13, z, z, z, z, z);
    k.ones = _mm_set1_epi16(1);
    k.rounding = _mm_set1_epi16(512);
    k.pack3 = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z);
    k.low8 = _mm_set1_epi16(0xFF);
    return k;
}

// The exact sums of one pixel (three 32-bit channels and a zero): the row read holds the left,
// centre and right taps, the upper neighbour's read and the lower one's (from the lower neighbour
// on: it and the diagonal) are joined into the second register.
__attribute__((always_inline)) inline __m128i SixPointOne(const uint8_t* p, int32_t stride, __m128i wRow,
                                                          __m128i wAround, const Ssse3Consts& k) {
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 3));
    const __m128i around = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p - stride)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
    const __m128i sums = _mm_add_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(row, k.tapsRow), wRow),
                                       _mm_maddubs_epi16(_mm_shuffle_epi8(around, k.tapsAround), wAround));
    return _mm_madd_epi16(sums, k.ones);
}

// Eight pixels from the 128-bit kernel's offsets and weights (16-bit lanes, one a pixel).
inline void SixPointOctetSsse3(uint8_t* d, const uint8_t* bits, int32_t stride, const int32_t* off,
                               const SixPointWeights& w, const Ssse3Consts& k) {
    // Each pixel's weight bytes as one 32-bit group: (left, centre, right) and (upper, lower,
    // diagonal), pixels 0-3 and 4-7.
    const __m128i rowLow = _mm_or_si128(_mm_and_si128(w.left, k.low8), _mm_slli_epi16(w.centre, 8));
    const __m128i rowHigh = _mm_and_si128(w.right, k.low8);
    const __m128i aroundLow = _mm_or_si128(_mm_and_si128(w.above, k.low8), _mm_slli_epi16(w.below, 8));
    const __m128i aroundHigh = _mm_and_si128(w.diagonal, k.low8);
    const __m128i rows[2] = {_mm_unpacklo_epi16(rowLow, rowHigh), _mm_unpackhi_epi16(rowLow, rowHigh)};
    const __m128i arounds[2] = {_mm_unpacklo_epi16(aroundLow, aroundHigh),
                                _mm_unpackhi_epi16(aroundLow, aroundHigh)};
    __m128i s[8];
#pragma GCC unroll 8
    for (int n = 0; n < 8; ++n) {
        const __m128i wr = _mm_shuffle_epi32(rows[n / 4], 0x55 * (n % 4));
        const __m128i wa = _mm_shuffle_epi32(arounds[n / 4], 0x55 * (n % 4));
        s[n] = SixPointOne(bits + off[n], stride, wr, wa, k);
    }
    // Rounded and shifted in 16 bits, clamped to bytes, three bytes a pixel.
    auto half = [&](int n) {
        const __m128i a = _mm_mulhrs_epi16(_mm_packs_epi32(s[n], s[n + 1]), k.rounding);
        const __m128i b = _mm_mulhrs_epi16(_mm_packs_epi32(s[n + 2], s[n + 3]), k.rounding);
        return _mm_shuffle_epi8(_mm_packus_epi16(a, b), k.pack3);
    };
    const __m128i first = half(0), second = half(4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(first, _mm_slli_si128(second, 12)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm_srli_si128(second, 4));
}

// Flattened as the 256-bit one is.
__attribute__((flatten)) void DrawSixPointSsse3(const std::vector<RectJob>& rects,
                                                const std::vector<SpanJob>& spans, uint8_t* bits,
                                                const std::vector<uint32_t>* spanMarks, int32_t stride,
                                                uint32_t backOffset, bool hasBack, const SixPointPut& put,
                                                BandSink* sink) {
    const Ssse3Consts k = MakeSsse3Consts();
    auto octet = [&k](uint8_t* d, const uint8_t* source, int32_t sourceStride, const int32_t* off,
                      const SixPointWeights& w) { SixPointOctetSsse3(d, source, sourceStride, off, w, k); };
    SixPointJobs(
        rects, spans, spanMarks, bits, stride, backOffset, hasBack, put,
        [&](uint8_t* d, int count, uint32_t u, uint32_t v, uint32_t du, uint32_t dv) {
            const RunKind kind = StartRun(count, u, v, du, dv, put);
            int done = 0;
            if (kind == RunKind::kInside)
                done = SixPointOctets<false>(d, count, u, v, du, dv, put, octet);
            else if (kind == RunKind::kChecked)
                done = SixPointOctets<true>(d, count, u, v, du, dv, put, octet);
            FinishRun(d, done, count, u, v, du, dv, put);
        },
        sink);
}

#pragma GCC pop_options

// ---- The 256-bit kernel ----
// Everything from here to the end of the region is compiled for processors with the 256-bit
// integer instructions and is only entered after HasAVX2(); the shared helpers it calls are
// defined outside it and stay plain.
#pragma GCC push_options
#pragma GCC target("avx2")

// Eight pixels a step, one pixel per 128-bit half: pixel k in the low half of register k and pixel
// k + 4 in its high half. A 16-byte read from the left neighbour holds the left, centre and right
// taps of a channel in bytes 0-8; the upper neighbour (bytes 0-2 of a read there) and the lower
// neighbour and the diagonal (bytes 8-13 of a read 8 bytes before the lower one) are blended into
// a second register. Byte shuffles put each channel's three taps of either register into one
// 4-byte group, the weights multiply them byte by byte and add pairs (at most 18360 in magnitude:
// no saturation), and a multiply-add by one finishes each channel's sum in 32 bits: the exact
// integer sum of the one-pixel sample, rounded, shifted and clamped alike. The result's four-byte
// groups come out in pixel order and are packed to three bytes in place.
struct Avx2Consts {
    __m256i tapsRow, tapsAround, ones, rounding, pack3, order;
    __m256i pick[4];  // pixel k's three weight bytes (of four pixels' planes), repeated
};

__attribute__((always_inline)) inline Avx2Consts MakeAvx2Consts() {
    Avx2Consts k;
    const int8_t z = -128;  // a zero byte
    k.tapsRow = _mm256_setr_epi8(0, 3, 6, z, 1, 4, 7, z, 2, 5, 8, z, z, z, z, z, 0, 3, 6, z, 1, 4, 7, z, 2, 5,
                                 8, z, z, z, z, z);
    k.tapsAround = _mm256_setr_epi8(0, 8, 11, z, 1, 9, 12, z, 2, 10, 13, z, z, z, z, z, 0, 8, 11, z, 1, 9, 12,
                                    z, 2, 10, 13, z, z, z, z, z);
    k.ones = _mm256_set1_epi16(1);
    // (x * 512 + 2^14) >> 15, the high-half multiply's rounding: (x + 32) >> 6 exactly.
    k.rounding = _mm256_set1_epi16(512);
    for (int n = 0; n < 4; ++n) {
        const int8_t a = static_cast<int8_t>(n), b = static_cast<int8_t>(n + 4),
                     c = static_cast<int8_t>(n + 8);
        k.pick[n] = _mm256_setr_epi8(a, b, c, z, a, b, c, z, a, b, c, z, a, b, c, z, a, b, c, z, a, b, c, z,
                                     a, b, c, z, a, b, c, z);
    }
    k.pack3 = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z, 0, 1, 2, 4, 5, 6, 8, 9, 10,
                               12, 13, 14, z, z, z, z);
    k.order = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    return k;
}

__attribute__((always_inline)) inline __m256i Both(const uint8_t* low, const uint8_t* high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// The exact sums of pixels k and k + 4: weight bytes (left, centre, right) and (upper, lower, diagonal)
// repeated through each half.
__attribute__((always_inline)) inline __m256i SixPointPair(const uint8_t* p, const uint8_t* q, int32_t stride,
                                                           __m256i wRow, __m256i wAround,
                                                           const Avx2Consts& k) {
    const __m256i row = Both(p - 3, q - 3);
    const __m256i around =
        _mm256_blend_epi32(Both(p - stride, q - stride), Both(p + stride - 8, q + stride - 8), 0xCC);
    const __m256i sums =
        _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(row, k.tapsRow), wRow),
                         _mm256_maddubs_epi16(_mm256_shuffle_epi8(around, k.tapsAround), wAround));
    return _mm256_madd_epi16(sums, k.ones);
}

template <bool kChecked>
__attribute__((always_inline)) inline int SixPointOctetsAvx2(uint8_t* d, int count, uint32_t u, uint32_t v,
                                                             uint32_t du, uint32_t dv, const SixPointPut& put,
                                                             const Avx2Consts& k) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i wMask = _mm256_set1_epi32(static_cast<int>(put.width - 1));
    const __m256i hMask = _mm256_set1_epi32(static_cast<int>(put.height - 1));
    const __m256i wLimit = _mm256_set1_epi32(static_cast<int>(put.width - 2));
    const __m256i hLimit = _mm256_set1_epi32(static_cast<int>(put.height - 1));
    const __m256i rowAndColumn = _mm256_set1_epi32((3 << 16) | put.stride);
    const __m256i frac = _mm256_set1_epi32(1023);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i step = _mm256_set1_epi32(static_cast<int>(8 * du)),
                  stepV = _mm256_set1_epi32(static_cast<int>(8 * dv));
    // Positions wrap in 32 bits exactly as the one-pixel path's additions do.
    __m256i pu = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(u)),
                                  _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(du))));
    __m256i pv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(v)),
                                  _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(dv))));
    alignas(32) int32_t off[8];
    int x = 0;
    for (; x + 8 <= count; x += 8, d += 24, u += 8 * du, v += 8 * dv) {
        __m256i iu = _mm256_srli_epi32(pu, 10), iv = _mm256_srli_epi32(pv, 10);
        bool inside = true;
        if constexpr (kChecked) {
            iu = _mm256_and_si256(iu, wMask);
            iv = _mm256_and_si256(iv, hMask);
            const __m256i in = _mm256_and_si256(
                _mm256_and_si256(_mm256_cmpgt_epi32(iu, zero), _mm256_cmpgt_epi32(wLimit, iu)),
                _mm256_and_si256(_mm256_cmpgt_epi32(iv, zero), _mm256_cmpgt_epi32(hLimit, iv)));
            inside = _mm256_movemask_epi8(in) == -1;
        }
        if (!inside) {
            for (uint32_t n = 0; n < 8; ++n) put(d + 3 * n, nullptr, u + n * du, v + n * dv);
        } else {
            _mm256_store_si256(
                reinterpret_cast<__m256i*>(off),
                _mm256_madd_epi16(_mm256_or_si256(iv, _mm256_slli_epi32(iu, 16)), rowAndColumn));
            // Read back from memory (a load each) rather than picked out of the register.
            asm volatile("" ::: "memory");
            // The weights in 32-bit lanes (the values fit 16 bits, the upper halves stay zero).
            const __m256i fu = _mm256_srli_epi32(_mm256_and_si256(pu, frac), 4);
            const __m256i fv = _mm256_srli_epi32(_mm256_and_si256(pv, frac), 4);
            const __m256i a = _mm256_srli_epi32(_mm256_mullo_epi16(fu, fv), 6);
            const __m256i b = _mm256_srli_epi32(_mm256_mullo_epi16(fu, fu), 6);
            const __m256i c = _mm256_srli_epi32(_mm256_mullo_epi16(fv, fv), 6);
            const __m256i hx = _mm256_srli_epi32(_mm256_add_epi32(b, fu), 1);
            const __m256i hy = _mm256_srli_epi32(_mm256_add_epi32(c, fv), 1);
            const __m256i centre =
                _mm256_sub_epi32(_mm256_add_epi32(_mm256_set1_epi32(64), a), _mm256_add_epi32(b, c));
            const __m256i right = _mm256_sub_epi32(hx, a), left = _mm256_sub_epi32(b, hx);
            const __m256i below = _mm256_sub_epi32(hy, a), above = _mm256_sub_epi32(c, hy);
            // Weight bytes in planes, pixels 0-3 and 4-7 a half: (left, centre, right) and (upper,
            // lower, diagonal), four bytes each (the values lie in -8..64).
            const __m256i wRow =
                _mm256_packs_epi16(_mm256_packs_epi32(left, centre), _mm256_packs_epi32(right, zero));
            const __m256i wAround =
                _mm256_packs_epi16(_mm256_packs_epi32(above, below), _mm256_packs_epi32(a, zero));
            const uint8_t* base = put.bits;
            __m256i r[4];
#pragma GCC unroll 4
            for (int n = 0; n < 4; ++n)
                r[n] = SixPointPair(base + off[n], base + off[n + 4], put.stride,
                                    _mm256_shuffle_epi8(wRow, k.pick[n]),
                                    _mm256_shuffle_epi8(wAround, k.pick[n]), k);
            // Rounded and shifted in 16 bits (the sums fit), then halves of pixels 0-3 and 4-7 as
            // four-byte groups, three bytes each, and together.
            const __m256i low = _mm256_mulhrs_epi16(_mm256_packs_epi32(r[0], r[1]), k.rounding);
            const __m256i high = _mm256_mulhrs_epi16(_mm256_packs_epi32(r[2], r[3]), k.rounding);
            const __m256i groups = _mm256_packus_epi16(low, high);
            const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, k.pack3), k.order);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(packed, 1));
        }
        pu = _mm256_add_epi32(pu, step);
        pv = _mm256_add_epi32(pv, stepV);
    }
    return x;
}

// Flattened: the shared job loop and the row function below are inlined into this function, where
// the 256-bit code may go (a row function call a row would save and restore ten registers).
__attribute__((flatten)) void DrawSixPointAvx2(const std::vector<RectJob>& rects,
                                               const std::vector<SpanJob>& spans, uint8_t* bits,
                                               const std::vector<uint32_t>* spanMarks, int32_t stride,
                                               uint32_t backOffset, bool hasBack, const SixPointPut& put,
                                               BandSink* sink) {
    const Avx2Consts k = MakeAvx2Consts();
    SixPointJobs(
        rects, spans, spanMarks, bits, stride, backOffset, hasBack, put,
        [&](uint8_t* d, int count, uint32_t u, uint32_t v, uint32_t du, uint32_t dv) {
            const RunKind kind = StartRun(count, u, v, du, dv, put);
            int done = 0;
            if (kind == RunKind::kInside)
                done = SixPointOctetsAvx2<false>(d, count, u, v, du, dv, put, k);
            else if (kind == RunKind::kChecked)
                done = SixPointOctetsAvx2<true>(d, count, u, v, du, dv, put, k);
            FinishRun(d, done, count, u, v, du, dv, put);
        },
        sink);
    _mm256_zeroupper();
}

#pragma GCC pop_options

// ---- The sharpening pass in 256-bit registers ----
#pragma GCC push_options
#pragma GCC target("avx2")

// 32 bytes a step: the nine taps of a byte paired by byte interleaves, each pair multiplied and
// added by one byte multiply-add (104 and -5 for the centre and its left neighbour, -5 and -5 for
// the others), so the 16-bit sum is 104 C - 5 S exactly (it lies in -10200..26520); then the
// pass's max(0, .) >> 6 and the clamp to 255 by the pack. Interleaves and packs work within each
// 128-bit half, so the bytes come out in their order. A row's last step is moved back to end at
// its last inner byte (the bytes it computes again come out the same).
__attribute__((always_inline)) inline __m256i Load32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

template <bool kHigh>
__attribute__((always_inline)) inline __m256i Pair(__m256i x, __m256i y) {
    return kHigh ? _mm256_unpackhi_epi8(x, y) : _mm256_unpacklo_epi8(x, y);
}

// Half the bytes of a step (the low or the high eight of each 128-bit half) in 16-bit lanes.
template <bool kHigh>
__attribute__((always_inline)) inline __m256i SharpenHalf(const __m256i* taps, __m256i centreLeft,
                                                          __m256i five) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i v = _mm256_maddubs_epi16(Pair<kHigh>(taps[0], taps[1]), centreLeft);
    v = _mm256_add_epi16(v, _mm256_maddubs_epi16(Pair<kHigh>(taps[2], taps[3]), five));
    v = _mm256_add_epi16(v, _mm256_maddubs_epi16(Pair<kHigh>(taps[4], taps[5]), five));
    v = _mm256_add_epi16(v, _mm256_maddubs_epi16(Pair<kHigh>(taps[6], taps[7]), five));
    v = _mm256_add_epi16(v, _mm256_maddubs_epi16(Pair<kHigh>(taps[8], zero), five));
    return _mm256_srai_epi16(_mm256_max_epi16(v, zero), 6);
}

void SharpenRowsAvx2(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int bpp,
                     int firstRow, int endRow) {
    // Byte pairs (centre, left): 104 and -5.
    const __m256i centreLeft = _mm256_set1_epi16(static_cast<short>(0xFB68));
    const __m256i five = _mm256_set1_epi8(-5);
    const int end = (width - 1) * bpp;
    const intptr_t up = srcStride;
    for (int y = firstRow; y < endRow; ++y) {
        const uint8_t* s = src + static_cast<intptr_t>(y) * srcStride;
        uint8_t* d = dst + static_cast<intptr_t>(y) * dstStride;
        std::memcpy(d, s, bpp);
        std::memcpy(d + end, s + end, bpp);
        for (int i = bpp;; i += 32) {
            if (i > end - 32) i = end - 32;
            const uint8_t* c = s + i;
            const __m256i taps[9] = {
                Load32(c),           Load32(c - bpp),      Load32(c + bpp),      Load32(c - up),
                Load32(c + up),      Load32(c - up - bpp), Load32(c - up + bpp), Load32(c + up - bpp),
                Load32(c + up + bpp)};
            const __m256i low = SharpenHalf<false>(taps, centreLeft, five);
            const __m256i high = SharpenHalf<true>(taps, centreLeft, five);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_packus_epi16(low, high));
            if (i == end - 32) break;
        }
    }
    _mm256_zeroupper();
}

#pragma GCC pop_options

}  // namespace

void SharpenBand(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height,
                 int bpp, int firstRow, int endRow) {
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, height);
    static const bool avx2 = HasAVX2() == 1;
    // Rows with a step's worth of inner bytes; the first and last rows are copied by the pass.
    const int inner0 = std::max(firstRow, 1), inner1 = std::min(endRow, height - 1);
    if (!avx2 || (width - 2) * bpp < 32 || inner0 >= inner1) {
        SharpenRows(src, srcStride, dst, dstStride, width, height, bpp, firstRow, endRow);
        return;
    }
    if (firstRow < inner0) SharpenRows(src, srcStride, dst, dstStride, width, height, bpp, firstRow, inner0);
    SharpenRowsAvx2(src, srcStride, dst, dstStride, width, bpp, inner0, inner1);
    if (inner1 < endRow) SharpenRows(src, srcStride, dst, dstStride, width, height, bpp, inner1, endRow);
}

SixPointKernel BestSixPointKernel() {
    static const SixPointKernel best = HasAVX2() == 1    ? SixPointKernel::kAvx2
                                       : HasSSSE3() == 1 ? SixPointKernel::kSsse3
                                                         : SixPointKernel::kSse2;
    return best;
}

void DrawSixPoint(const std::vector<RectJob>& rects, const std::vector<SpanJob>& spans, uint8_t* bits,
                  int32_t stride, const uint8_t* source, int32_t sourceStride, int width, int height,
                  uint32_t backOffset, bool hasBack, SixPointKernel kernel,
                  const std::vector<uint32_t>* spanMarks, BandSink* sink) {
    // Bands finish in order only when the jobs are drawn in the grid's order.
    if (sink && !(spanMarks && spanMarks->size() == rects.size())) {
        DrawSixPoint(rects, spans, bits, stride, source, sourceStride, width, height, backOffset, hasBack,
                     kernel, spanMarks, nullptr);
        sink->Finished(INT_MAX);
        return;
    }
    const uint8_t black[4] = {0, 0, 0, 0};
    SixPointPut put{source, sourceStride, static_cast<uint32_t>(width), static_cast<uint32_t>(height), black};
    // What the processor runs, asked once.
    static const bool wide = HasAVX2() == 1, shuffles = HasSSSE3() == 1;
    if (kernel == SixPointKernel::kAvx2 && wide)
        return DrawSixPointAvx2(rects, spans, bits, spanMarks, stride, backOffset, hasBack, put, sink);
    if ((kernel == SixPointKernel::kAvx2 || kernel == SixPointKernel::kSsse3) && shuffles)
        return DrawSixPointSsse3(rects, spans, bits, spanMarks, stride, backOffset, hasBack, put, sink);
    // Both functions inlined into the job loop (no register saves a row).
    auto octet = [](uint8_t * d, const uint8_t* source, int32_t sourceStride, const int32_t* off,
                    const SixPointWeights& w) __attribute__((always_inline)) {
        SixPointOctet(d, source, sourceStride, off, w);
    };
    SixPointJobs(
        rects, spans, spanMarks, bits, stride, backOffset, hasBack, put,
        [&put, &octet ](uint8_t * d, int count, uint32_t u, uint32_t v, uint32_t du, uint32_t dv)
            __attribute__((always_inline)) {
                const RunKind kind = StartRun(count, u, v, du, dv, put);
                int done = 0;
                if (kind == RunKind::kInside)
                    done = SixPointOctets<false>(d, count, u, v, du, dv, put, octet);
                else if (kind == RunKind::kChecked)
                    done = SixPointOctets<true>(d, count, u, v, du, dv, put, octet);
                FinishRun(d, done, count, u, v, du, dv, put);
            },
        sink);
}

}  // namespace kuvo::viewer
