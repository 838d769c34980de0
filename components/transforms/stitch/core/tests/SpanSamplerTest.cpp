// The span sampler's wide and narrow forms against the bilinear formula one channel at a time:
// spans of every length up to a few groups of eight, both fixed-point scales, a small and a wide source,
// steps in every direction, corners at the limits, and the fourth byte of the output kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "SpanSampler.h"
#include "StitchImage.h"
#include "StitchRandom.h"

namespace {

TEST(SpanSampler, EveryFormGivesTheBilinearBytes) {
    kuvo::StitchRandom random(3);
    // A small source, and a wide one whose columns reach past the low bits of the positions.
    kuvo::StitchImage small(67, 41), wide(4103, 6);
    for (kuvo::StitchImage* image : {&small, &wide})
        for (int y = 0; y < image->Height(); ++y)
            for (int x = 0; x < image->Width(); ++x)
                for (int c = 0; c < 4; ++c) image->Pixel(x, y)[c] = uint8_t(random.Below(256));
    for (int form = 0; form < 4; ++form) {
        const int shift = form % 2 ? 32 : 12;
        const kuvo::StitchImage& source = form < 2 ? small : wide;
        const double one = double(int64_t(1) << shift);
        for (int n = 1; n <= 27; ++n) {
            for (int trial = 0; trial < 20; ++trial) {
                kuvo::FixedSpan span{source.Bits(), source.RowBytes(), 0, 0, 0, 0, shift, 0, 0, 0, 0};
                // Limits inside the image, sometimes tighter than the positions reach.
                span.minX = int(random.Below(4));
                span.maxX = source.Width() - 2 - int(random.Below(4));
                span.minY = int(random.Below(4));
                span.maxY = source.Height() - 2 - int(random.Below(4));
                span.u = int64_t((random.Uniform() * (source.Width() + 3) - 2) * one);
                span.v = int64_t((random.Uniform() * (source.Height() + 3) - 2) * one);
                span.du = int64_t((random.Uniform() * 4 - 2) * one);
                span.dv = int64_t((random.Uniform() * 3 - 1.5) * one);
                std::vector<uint8_t> got(size_t(n) * 4), expected(size_t(n) * 4);
                for (size_t i = 0; i < got.size(); ++i) got[i] = expected[i] = uint8_t(i * 37);
                int64_t u = span.u, v = span.v;
                for (int k = 0; k < n; ++k, u += span.du, v += span.dv) {
                    const int x0 = std::clamp(int(u >> shift), span.minX, span.maxX);
                    const int y0 = std::clamp(int(v >> shift), span.minY, span.maxY);
                    const int wu = int((u >> (shift - 8)) & 255), wv = int((v >> (shift - 8)) & 255);
                    const uint8_t* p00 = source.Pixel(x0, y0);
                    const uint8_t* p01 = source.Pixel(x0, y0 + 1);
                    for (int c = 0; c < 3; ++c)
                        expected[size_t(k) * 4 + c] =
                            uint8_t((wv * (p01[c] * 256 + (p01[c + 4] - p01[c]) * wu) +
                                     (256 - wv) * (p00[c] * 256 + (p00[c + 4] - p00[c]) * wu)) >>
                                    16);
                }
                kuvo::SampleFixedSpan(span, n, got.data());
                ASSERT_EQ(got, expected) << "source " << source.Width() << " shift " << shift << " length "
                                         << n << " trial " << trial;
            }
        }
    }
}

}  // namespace
