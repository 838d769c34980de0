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

namespace detail {
// The eight-pixel form (SpanSamplerAvx2.cpp, built for AVX2): the first n - n % 8 pixels of a span
// whose positions are all at or above zero (and below 2^31 pixels); answers how many it wrote.
int SampleFixedSpanAvx2(const FixedSpan& span, int n, uint8_t* out);
bool HaveAvx2();
}  // namespace detail

}  // namespace kuvo
