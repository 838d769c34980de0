#pragma once
// The bilinear sampler of the renders' straight spans: n pixels from a fixed-point position in
// equal steps, the 8-bit weights taken from the eight bits below the integer part. Eight pixels
// at once with AVX2 where the processor has it (chosen at run time), four channels at once with
// SSE2 elsewhere; the same bytes either way.
#include <cstddef>
#include <cstdint>

namespace kuvo {

struct FixedSpan {
    const uint8_t* bits;  // the source's pixels, rowBytes apart
    size_t rowBytes;
    int64_t u, v, du, dv;  // position and step, `shift` bits of fraction
    int shift;
    int minX, maxX, minY, maxY;  // limits of the square's corner
};

// Writes n pixels to out (4 bytes apart), the fourth byte of each kept: the bytes of
// ((p00 (256 - wu) + p10 wu) (256 - wv) + (p01 (256 - wu) + p11 wu) wv) >> 16 a channel.
void SampleFixedSpan(const FixedSpan& span, int n, uint8_t* out);

// Asks for the cache line at p. An instruction of its own: GCC drops __builtin_prefetch from a loop
// inlined into its caller as if the loop did nothing.
inline void Prefetch(const void* p) {
#if defined(__SSE__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
    (void)p;
#endif
}

// Asks for the source's lines under the square of corners (x0, y0) .. (x1 + 1, y1 + 1), clamped to the
// source of width x height pixels, to be brought to the cache: a block's samples start while the
// block before it is drawn, in place of each span waiting on its memory. Nothing is read; a square
// of 64 rows or 256 columns or more (a stretched block) is left to the hardware.
inline void PrefetchSquare(const uint8_t* bits, size_t rowBytes, int width, int height, double x0, double y0,
                           double x1, double y1) {
    if (!(x0 <= x1 && y0 <= y1 && x1 - x0 < 256 && y1 - y0 < 64)) return;
    const int left = x0 < 0 ? 0 : x0 >= width ? width - 1 : int(x0);
    const int right = x1 + 1 < 0 ? 0 : x1 + 1 >= width ? width - 1 : int(x1 + 1);
    const int top = y0 < 0 ? 0 : y0 >= height ? height - 1 : int(y0);
    const int bottom = y1 + 1 < 0 ? 0 : y1 + 1 >= height ? height - 1 : int(y1 + 1);
    const uintptr_t first = uintptr_t(bits + size_t(left) * 4) & ~uintptr_t(63);
    const uintptr_t last = uintptr_t(bits + size_t(right) * 4 + 3);
    for (int y = top; y <= bottom; ++y)
        for (uintptr_t at = first; at <= last; at += 64)
            Prefetch(reinterpret_cast<const void*>(at + size_t(y) * rowBytes));
}

namespace detail {
// The eight-pixel form (SpanSamplerAvx2.cpp, built for AVX2): the first n - n % 8 pixels of a span
// whose positions are all at or above zero (and below 2^31 pixels); answers how many it wrote.
int SampleFixedSpanAvx2(const FixedSpan& span, int n, uint8_t* out);
// The same pixels plus the colour offset of each, lo[c] + (hi[c] - lo[c]) across[k] kept within
// [0, 255.1] and truncated, written to out in steps of `step` bytes (the fourth byte kept): the
// interpolated blocks of the three-shot render, their samples and offsets in one pass.
int SampleFixedSpanOffsetsAvx2(const FixedSpan& span, int n, const double* across, const double lo[3],
                               const double hi[3], uint8_t* out, ptrdiff_t step);
// Spans of eight pixels each, their positions and steps with 32 bits of fraction, at and above
// zero at both ends: the bytes SampleFixedSpan gives them, written to each span's out. The
// tiles' rows hand their spans over by the row's worth, in place of a call a span.
struct EightSpan {
    int64_t u, v, du, dv;
    uint8_t* out;
};
void SampleEightSpansAvx2(const uint8_t* bits, size_t rowBytes, int maxX, int maxY, const EightSpan* spans,
                          int count);
bool HaveAvx2();
}  // namespace detail

}  // namespace kuvo
