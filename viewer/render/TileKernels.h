#pragma once
// The pixel loops of the tiled families, as templates over the pixel size and the way a source
// position becomes a pixel (the "put"). Every family draws the same jobs of the tile grid, so
// families that address the source the same way produce the same pixels.
#include <emmintrin.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "TileGrid.h"

namespace kuvo::viewer {

template <int N>
inline void CopyPixel(uint8_t* d, const uint8_t* s) {
    if constexpr (N == 3) {
        std::memcpy(d, s, 2);
        d[2] = s[2];
    } else {
        std::memcpy(d, s, N);
    }
}

// The packed power-of-two layout: v carries the row stride, so the masked sum is the index and
// positions wrap inside the square.
template <int N>
struct WrapPut {
    static constexpr bool kPacked = true;
    uint32_t maskU, maskV;
    const uint8_t* missing;
    const uint8_t* At(const uint8_t* base, uint32_t u, uint32_t v) const {
        return base + static_cast<size_t>(((u & maskU) | (v & maskV)) >> 10) * N;
    }
    void operator()(uint8_t* d, const uint8_t* base, uint32_t u, uint32_t v) const {
        CopyPixel<N>(d, At(base, u, v));
    }
};

// Sources of 4096 pixels and wider: v keeps 10 fraction bits and the row bits are shifted into
// place.
template <int N>
struct LargePut {
    uint32_t columnMask, maskV;
    int rowShift;
    const uint8_t* missing;
    void operator()(uint8_t* d, const uint8_t* base, uint32_t u, uint32_t v) const {
        size_t index = (columnMask & (u >> 10)) | (static_cast<size_t>(v & maskV) << rowShift);
        CopyPixel<N>(d, base + index * N);
    }
};

// Any source size: bounds tests against the square, the background outside.
template <int N>
struct DirectPut {
    uint32_t limitU, limitV;
    int32_t stride;
    const uint8_t* missing;  // the background value
    void operator()(uint8_t* d, const uint8_t* base, uint32_t u, uint32_t v) const {
        if (u > limitU || v > limitV)
            CopyPixel<N>(d, missing);
        else
            CopyPixel<N>(d,
                         base + static_cast<intptr_t>(v >> 10) * stride + static_cast<intptr_t>(u >> 10) * N);
    }
};

// Asks for the output bytes where a row goes on in the next tile (the jobs run tile by tile along
// the output rows), to be written: the output is written once a frame and is too large to stay in
// the caches, so without this every row of a tile would wait for its lines to come in before its
// stores could finish. A prefetch is a hint and never faults, also past the output's end.
template <int N>
__attribute__((always_inline)) inline void FetchNextTileOutput(const uint8_t* at) {
    constexpr int kBytes = CTileGrid::kTile * N;
    // Every line of the kBytes from `at` on: probes at most a line apart, and the last byte.
    for (int k = 0; k < kBytes - 1; k += 64) __builtin_prefetch(at + k, 1);
    __builtin_prefetch(at + kBytes - 1, 1);
}

// Calls row(d, u, v, du, dv) with the first output pixel of every row of a rectangle job (in
// bits, N bytes a pixel) and the row's start and pixel step:
// RectJob::Row's sums stepped from row to row (they are linear in the row, so the same integers
// and positions come out without its multiplies).
template <int N, class RowFn>
__attribute__((always_inline)) inline void ForEachRow(const RectJob& j, uint8_t* bits, int32_t stride,
                                                      RowFn&& row) {
    const SideStep& t = j.step;
    const int64_t c = j.left - j.tileLeft, r = j.top - j.tileTop;
    int64_t nu = int64_t{t.colU} * c * 32 + int64_t{t.rowU} * r * 32 + int64_t{t.crossU} * c * r;
    int64_t nv = int64_t{t.colV} * c * 32 + int64_t{t.rowV} * r * 32 + int64_t{t.crossV} * c * r;
    int64_t au = int64_t{t.colU} * 32 + int64_t{t.crossU} * r,
            av = int64_t{t.colV} * 32 + int64_t{t.crossV} * r;
    const int64_t stepU = int64_t{t.rowU} * 32 + int64_t{t.crossU} * c;
    const int64_t stepV = int64_t{t.rowV} * 32 + int64_t{t.crossV} * c;
    uint8_t* d = bits + static_cast<intptr_t>(j.top) * stride + static_cast<intptr_t>(j.left) * N;
    const intptr_t width = static_cast<intptr_t>(j.right - j.left) * N;
    for (int y = j.top; y < j.bottom; ++y, d += stride) {
        FetchNextTileOutput<N>(d + width);
        row(d, t.u + static_cast<uint32_t>(nu >> 10), t.v + static_cast<uint32_t>(nv >> 10),
            static_cast<uint32_t>(au >> 10), static_cast<uint32_t>(av >> 10));
        nu += stepU;
        nv += stepV;
        au += t.crossU;
        av += t.crossV;
    }
}

template <class P, class = void>
struct IsPacked : std::false_type {};
template <class P>
struct IsPacked<P, std::void_t<decltype(P::kPacked)>> : std::bool_constant<P::kPacked> {};

// The start of a rectangle row fetches the source lines where the row ends and half a tile
// further: there the next tile's same row goes on (the jobs run tile by tile along the output
// rows), so by the time the next tile reads them they are in the cache. At the horizon, where
// every row of a tile lies in another part of the source, this keeps the next tile's reads under
// way while the current one is drawn. Only the packed layout's put says where a position lies.
template <int N, class Put>
__attribute__((always_inline)) inline void FetchRowEnd(const Put& put, const uint8_t* base, uint32_t u,
                                                       uint32_t v, uint32_t du, uint32_t dv, int count) {
    if constexpr (IsPacked<Put>::value) {
        const uint32_t eu = u + static_cast<uint32_t>(count) * du, ev = v + static_cast<uint32_t>(count) * dv;
        const intptr_t ahead = static_cast<int32_t>(du) < 0 ? -64 : 64;
        const uint8_t* at = put.At(base, eu, ev);
        __builtin_prefetch(at);
        __builtin_prefetch(at + ahead);
        const uint8_t* mid = put.At(base, eu + 16 * du, ev + 16 * dv);
        __builtin_prefetch(mid);
        __builtin_prefetch(mid + ahead);
    }
}

// Draws a rectangle job with `put`; a job without an image takes the put's missing pixel.
template <int N, class Put>
void RectLoop(const RectJob& j, uint8_t* bits, int32_t stride, const uint8_t* base, const Put& put) {
    uint8_t* row = bits + static_cast<intptr_t>(j.top) * stride + static_cast<intptr_t>(j.left) * N;
    const int w = j.right - j.left;
    if (!base) {
        for (int y = j.top; y < j.bottom; ++y, row += stride)
            for (int x = 0; x < w; ++x) CopyPixel<N>(row + x * N, put.missing);
        return;
    }
    ForEachRow<N>(
        j, bits, stride,
        [&, put ](uint8_t * d, uint32_t u, uint32_t v, uint32_t du, uint32_t dv)
            __attribute__((always_inline)) {
                FetchRowEnd<N>(put, base, u, v, du, dv, w);
                for (int x = 0; x < w; ++x, d += N) {
                    put(d, base, u, v);
                    u += du;
                    v += dv;
                }
            });
}

template <int N, class Put>
void SpanLoop(const SpanJob& s, uint8_t* bits, int32_t stride, const uint8_t* base, const Put& put) {
    uint8_t* d = bits + static_cast<intptr_t>(s.y) * stride + static_cast<intptr_t>(s.x) * N;
    const intptr_t step = s.down ? stride : N;
    if (!base) {
        for (int k = 0; k < s.count; ++k, d += step) CopyPixel<N>(d, put.missing);
        return;
    }
    uint32_t u = s.u, v = s.v;
    for (int k = 0; k < s.count; ++k, d += step, u += s.du, v += s.dv) put(d, base, u, v);
}

// The plain family's rectangles: four pixels a step (remainders one by one).
template <int N, class Put>
void RectLoop4(const RectJob& j, uint8_t* bits, int32_t stride, const uint8_t* base, const Put& put) {
    if (!base) return RectLoop<N>(j, bits, stride, base, put);
    const int w = j.right - j.left;
    ForEachRow<N>(
        j, bits, stride,
        [&, put ](uint8_t * d, uint32_t u, uint32_t v, uint32_t du, uint32_t dv)
            __attribute__((always_inline)) {
                FetchRowEnd<N>(put, base, u, v, du, dv, w);
                int x = 0;
                for (; x + 4 <= w; x += 4, d += 4 * N) {
                    put(d, base, u, v);
                    put(d + N, base, u + du, v + dv);
                    put(d + 2 * N, base, u + 2 * du, v + 2 * dv);
                    put(d + 3 * N, base, u + 3 * du, v + 3 * dv);
                    u += 4 * du;
                    v += 4 * dv;
                }
                for (; x < w; ++x, d += N, u += du, v += dv) put(d, base, u, v);
            });
}

// The pair families' rectangles: two pixels a step (an odd last pixel on its own).
template <int N, class Put>
void RectLoop2(const RectJob& j, uint8_t* bits, int32_t stride, const uint8_t* base, const Put& put) {
    if (!base) return RectLoop<N>(j, bits, stride, base, put);
    const int w = j.right - j.left;
    ForEachRow<N>(
        j, bits, stride,
        [&, put ](uint8_t * d, uint32_t u0, uint32_t v0, uint32_t step, uint32_t stepV)
            __attribute__((always_inline)) {
                FetchRowEnd<N>(put, base, u0, v0, step, stepV, w);
                uint32_t u1 = u0 + step, v1 = v0 + stepV;
                const uint32_t du = 2 * step, dv = 2 * stepV;
                int x = 0;
                for (; x + 2 <= w; x += 2, d += 2 * N) {
                    put(d, base, u0, v0);
                    put(d + N, base, u1, v1);
                    u0 += du, v0 += dv, u1 += du, v1 += dv;
                }
                if (x < w) put(d, base, u0, v0);
            });
}

// Calls rect(job) and span(job) for every job in the order the grid made them: spanMarks[k] spans
// before rectangle k (the grid's spanMarks_). Without marks, the rectangles and then the spans.
template <class RectFn, class SpanFn>
__attribute__((always_inline)) inline void ForEachJob(const std::vector<RectJob>& rects,
                                                      const std::vector<SpanJob>& spans,
                                                      const std::vector<uint32_t>* spanMarks, RectFn&& rect,
                                                      SpanFn&& span) {
    size_t s = 0;
    if (spanMarks && spanMarks->size() == rects.size())
        for (size_t k = 0; k < rects.size(); ++k) {
            for (const size_t mark = std::min<size_t>((*spanMarks)[k], spans.size()); s < mark; ++s)
                span(spans[s]);
            rect(rects[k]);
        }
    else
        for (const RectJob& j : rects) rect(j);
    for (; s < spans.size(); ++s) span(spans[s]);
}

// The output drawn one band of tile rows at a time into a scratch band that stays in the cache,
// and each finished band copied to the output with ordinary stores: the view presents the frame
// right after it is drawn (widened for the screen or copied into a surface), and stores past the
// caches would send it to memory first (and, mixed with the ordinary stores of a row's unaligned
// ends, cost more than the drawing). Jobs come in the grid's order (band by band); Bits(band) is the output
// base a job of that band draws with, at Stride(). Only the bytes of the output's pixels are copied (its
// rows' padding stays as it was). Without a scratch band (no memory, a bottom-up output) the
// jobs draw into the output directly. Every pixel of a band is copied, so this is only for jobs
// that cover the output from its first pixel to the last one they reach, as the grid's do
// (`covering`); jobs whose areas do not add up to that are drawn directly as well.
class BandedOutput {
public:
    BandedOutput(uint8_t* bits, int32_t stride, int bpp, const std::vector<RectJob>& rects,
                 const std::vector<SpanJob>& spans, bool covering)
        : bits_(bits), stride_(stride) {
        if (!covering) return;
        int right = 0, bottom = 0;
        int64_t area = 0;
        for (const RectJob& j : rects) {
            right = std::max(right, j.right), bottom = std::max(bottom, j.bottom);
            area += int64_t{std::max(0, j.right - j.left)} * std::max(0, j.bottom - j.top);
        }
        for (const SpanJob& s : spans) {
            right = std::max(right, s.down ? s.x + 1 : s.x + s.count);
            bottom = std::max(bottom, s.down ? s.y + s.count : s.y + 1);
            area += std::max(0, s.count);
        }
        rowBytes_ = static_cast<size_t>(right) * bpp;
        height_ = bottom;
        if (area != int64_t{right} * bottom) return;
        if (stride <= 0 || rowBytes_ == 0 || rowBytes_ > static_cast<size_t>(stride)) return;
        // Rows a line apart plus one, so that a tile's rows do not crowd into a few cache sets.
        bandStride_ = static_cast<int32_t>((rowBytes_ + 63) / 64 * 64 + 64);
        static thread_local std::vector<uint8_t> scratch;
        const size_t need = static_cast<size_t>(bandStride_) * CTileGrid::kTile + 64;
        try {
            if (scratch.size() < need) scratch.resize(need);
        } catch (...) {
            return;
        }
        const uintptr_t at = reinterpret_cast<uintptr_t>(scratch.data());
        band_ = scratch.data() + ((64 - at % 64) % 64);
    }
    ~BandedOutput() { Finish(); }
    static int BandOf(const RectJob& j) { return j.top / CTileGrid::kTile; }
    static int BandOf(const SpanJob& s) { return s.y / CTileGrid::kTile; }
    int32_t Stride() const { return band_ ? bandStride_ : stride_; }
    // The base for a job of band b (finishing the band before it).
    uint8_t* Bits(int b) {
        if (!band_) return bits_;
        if (b != current_) {
            Flush();
            current_ = b;
        }
        return band_ - static_cast<intptr_t>(b) * CTileGrid::kTile * bandStride_;
    }
    void Finish() { Flush(); }

private:
    void Flush() {
        if (current_ < 0) return;
        const int top = current_ * CTileGrid::kTile, end = std::min(top + CTileGrid::kTile, height_);
        for (int y = top; y < end; ++y) {
            uint8_t* d = bits_ + static_cast<intptr_t>(y) * stride_;
            const uint8_t* s = band_ + static_cast<intptr_t>(y - top) * bandStride_;
            size_t n = rowBytes_;
            for (; n >= 16; n -= 16, d += 16, s += 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
            std::memcpy(d, s, n);
        }
        current_ = -1;
    }
    uint8_t* bits_;
    int32_t stride_;
    size_t rowBytes_ = 0;
    int height_ = 0;
    int32_t bandStride_ = 0;
    uint8_t* band_ = nullptr;
    int current_ = -1;
};

// Draws every job of the frame with one rectangle loop and the span loop, one put per image, in the
// grid's order.
template <int N, class Put, class Rect>
void DrawJobs(const std::vector<RectJob>& rects, const std::vector<SpanJob>& spans,
              const std::vector<uint32_t>& spanMarks, uint8_t* bits, int32_t stride,
              const uint8_t* const bases[2], const Put& put, Rect rect) {
    ForEachJob(
        rects, spans, &spanMarks, [&](const RectJob& j) { rect(j, bits, stride, bases[j.image], put); },
        [&](const SpanJob& s) { SpanLoop<N>(s, bits, stride, bases[s.image], put); });
}

}  // namespace kuvo::viewer
