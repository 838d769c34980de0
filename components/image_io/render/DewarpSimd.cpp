// The packed-integer loops of the renderer chain: two pixels a step for the pair layers, four a
// step (and a whole 16-pixel tile row at once) for the prefetching layer, and the bounded pair
// loop of the any-size layer. Every loop produces exactly the pixels of the plain loops: the
// coordinates follow the same 32-bit wrapping additions, only more of them at once.
#include <emmintrin.h>
#include <xmmintrin.h>

#include "render/DewarpLayers.h"

namespace kuvo {

namespace {

template <int N>
inline void Put(uint8_t* d, const uint8_t* s) {
    if constexpr (N == 1) {
        *d = *s;
    } else if constexpr (N == 2) {
        std::memcpy(d, s, 2);
    } else if constexpr (N == 3) {
        // Two bytes and then one: a four-byte copy would write into the next pixel, or past the
        // row's end at the last one.
        std::memcpy(d, s, 2);
        d[2] = s[2];
    } else {
        std::memcpy(d, s, 4);
    }
}

// Two pixels a step: (u0, v0, u1, v1) in one register; masking, then the v half folded onto the
// u half with a 64-bit shift, gives both pixel indices.
template <int N>
void PairTile(const TileStep& step, TileTarget& t, uint32_t mU, uint32_t mV, const uint8_t* fallback) {
    // A tile without a source base has nothing to sample, so it is filled from the fallback pixel.
    if (!t.sourceBase) {
        t.Fill(fallback);
        return;
    }
    // _mm_set_epi32 lists lanes from high to low, so the lowest lane holds mU, matching the order
    // of uv below.
    const __m128i mask =
        _mm_set_epi32(static_cast<int>(mV), static_cast<int>(mU), static_cast<int>(mV), static_cast<int>(mU));
    const uint8_t* base = t.sourceBase;
    TileStep s = step;
    uint8_t* row = t.dest;
    // An odd last pixel would stay undrawn; Render admits even output widths only.
    const int pairs = (s.x1 - s.x0) / 2;
    for (int y = s.y0; y < s.y1; ++y, row += t.destStride) {
        __m128i uv = _mm_set_epi32(static_cast<int>(s.v + s.colV), static_cast<int>(s.u + s.colU),
                                   static_cast<int>(s.v), static_cast<int>(s.u));
        // Each step covers two pixels, so both advance by twice the column increment. The products
        // wrap modulo 2^32, just as two separate additions would.
        const __m128i st = _mm_set_epi32(static_cast<int>(2 * s.colV), static_cast<int>(2 * s.colU),
                                         static_cast<int>(2 * s.colV), static_cast<int>(2 * s.colU));
        uint8_t* d = row;
        for (int p = 0; p < pairs; ++p, d += 2 * N) {
            __m128i m = _mm_and_si128(uv, mask);
            // The 64-bit shift brings each v down beside its u, and the OR joins them because
            // their masks share no bits. With masks 3 << 10 and 3 << 12, column 2 is 2048 and row
            // 3 is 12288; together 14336, and >> 10 gives index 14 = 3 * 4 + 2.
            __m128i c = _mm_srli_epi32(_mm_or_si128(m, _mm_srli_epi64(m, 32)), 10);
            uint32_t i0 = static_cast<uint32_t>(_mm_cvtsi128_si32(c));
            // The second pixel's index is in lane 2, eight bytes up; lanes 1 and 3 hold leftovers
            // of v and are not read.
            uint32_t i1 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(c, 8)));
            const uint8_t* p0 = base + static_cast<size_t>(i0) * N;
            const uint8_t* p1 = base + static_cast<size_t>(i1) * N;
            if constexpr (N == 1) {
                // The first pixel goes in the low byte, which little-endian storage puts first in
                // memory.
                uint16_t w = static_cast<uint16_t>(*p0 | (*p1 << 8));
                std::memcpy(d, &w, 2);
            } else if constexpr (N == 2) {
                uint16_t a, b;
                std::memcpy(&a, p0, 2);
                std::memcpy(&b, p1, 2);
                uint32_t w = a | (static_cast<uint32_t>(b) << 16);
                std::memcpy(d, &w, 4);
            } else {
                Put<N>(d, p0);
                Put<N>(d + N, p1);
            }
            uv = _mm_add_epi32(uv, st);
        }
        s.NextLine();
    }
}

// Byte offsets of four samples: the masked values have no bits below bit 10, so 2- and 4-byte
// pixels shift by 9 and 8 to scale at once.
template <int N>
inline __m128i Offsets(__m128i u, __m128i v, __m128i mU, __m128i mV) {
    // One OR gives index << 10 for four samples. Index 14 is 14336: >> 9 gives byte offset 28 for
    // two-byte pixels and >> 8 gives 56 for four-byte ones.
    __m128i m = _mm_or_si128(_mm_and_si128(u, mU), _mm_and_si128(v, mV));
    if constexpr (N == 2) return _mm_srli_epi32(m, 9);
    if constexpr (N == 4) return _mm_srli_epi32(m, 8);
    __m128i i = _mm_srli_epi32(m, 10);
    // SSE2 has no multiply that keeps the low 32 bits of four lanes, so three times the index is
    // made by adding: 14 becomes 42.
    if constexpr (N == 3) return _mm_add_epi32(i, _mm_add_epi32(i, i));
    return i;
}

template <int N>
inline void Write4(uint8_t* d, const uint8_t* base, const uint32_t* o) {
    if constexpr (N == 4) {
        uint32_t a, b, c, e;
        std::memcpy(&a, base + o[0], 4);
        std::memcpy(&b, base + o[1], 4);
        std::memcpy(&c, base + o[2], 4);
        std::memcpy(&e, base + o[3], 4);
        // Sample a goes in the lowest lane and so lands first in memory. The store is the
        // unaligned one because a tile row may start at any pixel.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_set_epi32(e, c, b, a));
    } else if constexpr (N == 2) {
        uint16_t a, b, c, e;
        std::memcpy(&a, base + o[0], 2);
        std::memcpy(&b, base + o[1], 2);
        std::memcpy(&c, base + o[2], 2);
        std::memcpy(&e, base + o[3], 2);
        uint64_t w = a | (static_cast<uint64_t>(b) << 16) | (static_cast<uint64_t>(c) << 32) |
                     (static_cast<uint64_t>(e) << 48);
        std::memcpy(d, &w, 8);
    } else if constexpr (N == 1) {
        // The cast on the last byte matters: a value of 128 or more shifted by 24 does not fit a
        // signed int.
        uint32_t w =
            base[o[0]] | (base[o[1]] << 8) | (base[o[2]] << 16) | (static_cast<uint32_t>(base[o[3]]) << 24);
        std::memcpy(d, &w, 4);
    } else {
        for (int k = 0; k < 4; ++k) Put<3>(d + 3 * k, base + o[k]);
    }
}

template <int N>
void QuadTile(const TileStep& step, TileTarget& t, uint32_t maskU, uint32_t maskV, const uint8_t* fallback) {
    if (!t.sourceBase) {
        t.Fill(fallback);
        return;
    }
    const __m128i mU = _mm_set1_epi32(static_cast<int>(maskU)), mV = _mm_set1_epi32(static_cast<int>(maskV));
    const uint8_t* base = t.sourceBase;
    TileStep s = step;
    uint8_t* row = t.dest;
    const int width = s.x1 - s.x0;
    // _mm_store_si128 needs a 16-byte aligned address and faults on others, hence the alignas.
    // Sixteen offsets are enough for a full tile row.
    alignas(16) uint32_t o[16];
    for (int y = s.y0; y < s.y1; ++y, row += t.destStride) {
        // On the last line this address may lie past the image; a prefetch is only a hint and does
        // not fault.
        if (width == 16)
            _mm_prefetch(reinterpret_cast<const char*>(row + t.destStride), _MM_HINT_T2);
        else
            _mm_prefetch(reinterpret_cast<const char*>(row + t.destStride), _MM_HINT_T1);
        // u + k du for k = 0..3 (the multiply is the low 32 bits, as the additions would give).
        const __m128i du = _mm_set1_epi32(static_cast<int>(s.colU)),
                      dv = _mm_set1_epi32(static_cast<int>(s.colV));
        // Lanes u, u + du, u + 2 du, u + 3 du.
        __m128i u = _mm_set_epi32(static_cast<int>(s.u + 3 * s.colU), static_cast<int>(s.u + 2 * s.colU),
                                  static_cast<int>(s.u + s.colU), static_cast<int>(s.u));
        // The v lanes must line up with the u lanes, since Offsets joins them lane by lane.
        __m128i v = _mm_set_epi32(static_cast<int>(s.v + 3 * s.colV), static_cast<int>(s.v + 2 * s.colV),
                                  static_cast<int>(s.v + s.colV), static_cast<int>(s.v));
        // Four pixels are consumed at a time, so each lane moves on by four increments; the shift
        // drops high bits exactly as repeated additions would.
        const __m128i du4 = _mm_slli_epi32(du, 2), dv4 = _mm_slli_epi32(dv, 2);
        uint8_t* d = row;
        if (width == 16) {
            // A whole tile row: all sixteen addresses first, then the writes.
            _mm_store_si128(reinterpret_cast<__m128i*>(o), Offsets<N>(u, v, mU, mV));
            u = _mm_add_epi32(u, du4), v = _mm_add_epi32(v, dv4);
            _mm_store_si128(reinterpret_cast<__m128i*>(o + 4), Offsets<N>(u, v, mU, mV));
            u = _mm_add_epi32(u, du4), v = _mm_add_epi32(v, dv4);
            _mm_store_si128(reinterpret_cast<__m128i*>(o + 8), Offsets<N>(u, v, mU, mV));
            u = _mm_add_epi32(u, du4), v = _mm_add_epi32(v, dv4);
            _mm_store_si128(reinterpret_cast<__m128i*>(o + 12), Offsets<N>(u, v, mU, mV));
            // Each group of four offsets fills 4 * N bytes, so the groups land at pixels 0, 4, 8
            // and 12.
            Write4<N>(d, base, o);
            Write4<N>(d + 4 * N, base, o + 4);
            Write4<N>(d + 8 * N, base, o + 8);
            Write4<N>(d + 12 * N, base, o + 12);
        } else {
            int x = 0;
            for (; x + 4 <= width; x += 4, d += 4 * N) {
                _mm_store_si128(reinterpret_cast<__m128i*>(o), Offsets<N>(u, v, mU, mV));
                _mm_prefetch(reinterpret_cast<const char*>(base + o[3]), _MM_HINT_T1);
                Write4<N>(d, base, o);
                u = _mm_add_epi32(u, du4), v = _mm_add_epi32(v, dv4);
            }
            // An even width leaves either nothing or two pixels: width 10 takes two steps of four
            // and ends here. Four offsets are computed, but only the first two are read through,
            // as the others belong to pixels beyond the tile.
            if (x < width) {
                // The last pair of a line.
                _mm_store_si128(reinterpret_cast<__m128i*>(o), Offsets<N>(u, v, mU, mV));
                Put<N>(d, base + o[0]);
                Put<N>(d + N, base + o[1]);
            }
        }
        s.NextLine();
    }
}

// Two pixels a step with bounds: integer parts packed as (row, column) words and multiplied by
// (row stride, pixel size) in one multiply-add; samples outside take the background.
template <int N>
void BoundedPairTile(const TileStep& step, TileTarget& t, uint32_t limit, const uint8_t* background) {
    if (!t.sourceBase) {
        t.Fill(background);
        return;
    }
    // Words alternate N and stride from the lowest up, to meet the column in the low word and the
    // row in the high word of each lane. The multiply is signed, which is why Render turns away
    // strides of 32768 and more.
    const __m128i mult = _mm_set_epi16(0, 0, 0, 0, static_cast<short>(t.sourceStride), N,
                                       static_cast<short>(t.sourceStride), N);
    // The comparisons below are signed. Render's width check keeps the limit under 32768 << 10,
    // far below the sign bit.
    const __m128i lim = _mm_set1_epi32(static_cast<int>(limit));
    const __m128i zero = _mm_setzero_si128();
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    const uint8_t* base = t.sourceBase;
    TileStep s = step;
    uint8_t* row = t.dest;
    const int pairs = (s.x1 - s.x0) / 2;
    for (int y = s.y0; y < s.y1; ++y, row += t.destStride) {
        __m128i u = _mm_set_epi32(0, 0, static_cast<int>(s.u + s.colU), static_cast<int>(s.u));
        __m128i v = _mm_set_epi32(0, 0, static_cast<int>(s.v + s.colV), static_cast<int>(s.v));
        const __m128i du = _mm_set1_epi32(static_cast<int>(2 * s.colU));
        const __m128i dv = _mm_set1_epi32(static_cast<int>(2 * s.colV));
        uint8_t* d = row;
        for (int p = 0; p < pairs; ++p, d += 2 * N) {
            // Column 5 and row 2 pack as 5 | (2 << 16); with N = 3 and a stride of 3000 the
            // multiply-add gives 5 * 3 + 2 * 3000 = 6015 bytes.
            __m128i packed = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(u, 10), low16),
                                          _mm_slli_epi32(_mm_srli_epi32(v, 10), 16));
            __m128i off = _mm_madd_epi16(packed, mult);
            // Below zero or above the limit, in either coordinate, sets the lane to all ones. This
            // is the rule of Sample, which reaches it with one unsigned comparison.
            __m128i out = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(zero, u), _mm_cmpgt_epi32(u, lim)),
                                       _mm_or_si128(_mm_cmpgt_epi32(zero, v), _mm_cmpgt_epi32(v, lim)));
            int outMask = _mm_movemask_ps(_mm_castsi128_ps(out));
            // An outside sample has a meaningless offset, so the mask bit is tested before the
            // offset is added to base. Bits 2 and 3 belong to the unused upper lanes and are
            // ignored.
            const uint8_t* p0 = (outMask & 1) ? background : base + _mm_cvtsi128_si32(off);
            const uint8_t* p1 = (outMask & 2) ? background : base + _mm_cvtsi128_si32(_mm_srli_si128(off, 4));
            Put<N>(d, p0);
            Put<N>(d + N, p1);
            u = _mm_add_epi32(u, du);
            v = _mm_add_epi32(v, dv);
        }
        s.NextLine();
    }
}

}  // namespace

int CMmxTileDewarp::DrawMmx() {
    const uint32_t mU = maskU_, mV = maskV_;
    const uint8_t* first = source_->GetPixels();
    // ForPixelBytes turns the run-time pixel size into the constant N the loops are built for, and
    // Render treats a nonzero result as a failed draw.
    return ForPixelBytes(GetDrawTarget()->BytesPerPixel(), [&](auto n) {
        constexpr int N = decltype(n)::value;
        // Single pixels go through WrapPut with the same two masks as the pair loop, so both wrap
        // coordinates alike.
        WalkTiles([&](const TileStep& s, TileTarget& t) { PairTile<N>(s, t, mU, mV, first); },
                  WrapPut<N>{mU, mV});
    });
}

int CSseTileDewarp::DrawSse() {
    const uint32_t mU = maskU_, mV = maskV_;
    const uint8_t* first = source_->GetPixels();
    return ForPixelBytes(GetDrawTarget()->BytesPerPixel(), [&](auto n) {
        constexpr int N = decltype(n)::value;
        // Differs from DrawMmx only in the tile loop, so turning the SSE flag off changes the
        // speed and not the picture.
        WalkTiles([&](const TileStep& s, TileTarget& t) { QuadTile<N>(s, t, mU, mV, first); },
                  WrapPut<N>{mU, mV});
    });
}

int CMmxAnySizeTileDewarp::DrawMmxAnySize() {
    const int32_t stride = source_->MainImage()->Stride();
    // One limit serves both coordinates because SetSourceSize gives limitU_ and limitV_ the same
    // value.
    const uint32_t limit = limitU_;
    return ForPixelBytes(GetDrawTarget()->BytesPerPixel(), [&](auto n) {
        constexpr int N = decltype(n)::value;
        WalkTiles([&](const TileStep& s, TileTarget& t) { BoundedPairTile<N>(s, t, limit, background_); },
                  [&](uint8_t* d, const uint8_t* base, uint32_t enable, uint32_t u, uint32_t v) {
                      // A disabled sample takes the background here, where the masking layers fall
                      // back to a source pixel.
                      std::memcpy(d, enable ? Sample(base, stride, N, u, v) : background_, N);
                  });
    });
}

}  // namespace kuvo
