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

// The wide form that adds the blocks' colour offsets: each pixel the sampler's bytes plus
// lo + (hi - lo) k / g in doubles, kept within [0, 255.1] and truncated, written forwards,
// backwards and apart, the fourth bytes kept and nothing outside the span touched.
TEST(SpanSampler, OffsetsFormGivesTheSampledBytesMoved) {
    if (!kuvo::detail::HaveAvx2()) GTEST_SKIP() << "no AVX2";
    kuvo::StitchRandom random(5);
    kuvo::StitchImage source(97, 53);
    for (int y = 0; y < source.Height(); ++y)
        for (int x = 0; x < source.Width(); ++x)
            for (int c = 0; c < 4; ++c) source.Pixel(x, y)[c] = uint8_t(random.Below(256));
    const struct {
        int n, g, step;
    } cases[] = {{8, 8, 4}, {16, 16, 4}, {16, 16, -4}, {15, 15, 4}, {10, 10, -4}, {16, 16, 12}, {8, 16, -8}};
    for (size_t row = 0; row < sizeof cases / sizeof cases[0]; ++row) {
        const auto [n, g, step] = cases[row];
        for (int trial = 0; trial < 30; ++trial) {
            kuvo::FixedSpan span{
                source.Bits(),      source.RowBytes(), 0, 0, 0, 0, 12, 0, source.Width() - 2, 0,
                source.Height() - 2};
            span.u = int64_t(random.Uniform() * 60 * 4096);
            span.v = int64_t(random.Uniform() * 40 * 4096);
            span.du = int64_t((random.Uniform() * 3 - 1) * 4096);
            span.dv = int64_t((random.Uniform() * 2 - 1) * 4096);
            if (span.u + (n - 1) * span.du < 0 || span.v + (n - 1) * span.dv < 0) continue;
            double lo[3], hi[3], across[16];
            for (int c = 0; c < 3; ++c) {
                lo[c] = random.Uniform() * 80 - 40;
                hi[c] = random.Uniform() * 80 - 40;
            }
            for (int k = 0; k < g; ++k) across[k] = double(k) / g;
            std::vector<uint8_t> levels(size_t(n) * 4, 0);
            kuvo::SampleFixedSpan(span, n, levels.data());
            const int stride = step < 0 ? -step : step;
            std::vector<uint8_t> got(size_t(n + 2) * stride), expected;
            for (size_t i = 0; i < got.size(); ++i) got[i] = uint8_t(i * 41 + trial);
            expected = got;
            // The first pixel's bytes: at the start forwards, at the end backwards (one pixel kept beyond).
            const ptrdiff_t first = step > 0 ? stride : ptrdiff_t(n) * stride;
            for (int k = 0; k < n; ++k)
                for (int c = 0; c < 3; ++c) {
                    const double value = levels[size_t(k) * 4 + c] + (lo[c] + (hi[c] - lo[c]) * across[k]);
                    expected[size_t(first + k * step + c)] = uint8_t(std::clamp(value, 0.0, 255.1));
                }
            const int done =
                kuvo::detail::SampleFixedSpanOffsetsAvx2(span, n, across, lo, hi, got.data() + first, step);
            ASSERT_EQ(done, n - n % 8) << "case " << row;
            // Pixels the wide form leaves are the caller's: compare only those it wrote.
            for (int k = done; k < n; ++k)
                for (int c = 0; c < 3; ++c)
                    expected[size_t(first + k * step + c)] = got[size_t(first + k * step + c)];
            ASSERT_EQ(got, expected) << "case " << row << " trial " << trial;
        }
    }
}

// The wide form of many eight-pixel spans at once: each span the bytes SampleFixedSpan gives it,
// spans written apart and overlapping in any order (a later span's bytes over an earlier one's),
// the fourth bytes kept, corners at the source's last row and column.
TEST(SpanSampler, EightSpansAtOnceGiveEachSpansBytes) {
    if (!kuvo::detail::HaveAvx2()) GTEST_SKIP() << "no AVX2";
    kuvo::StitchRandom random(9);
    kuvo::StitchImage source(83, 47);
    for (int y = 0; y < source.Height(); ++y)
        for (int x = 0; x < source.Width(); ++x)
            for (int c = 0; c < 4; ++c) source.Pixel(x, y)[c] = uint8_t(random.Below(256));
    const double one = 4294967296.0;
    for (int trial = 0; trial < 20; ++trial) {
        const int count = 1 + int(random.Below(40));
        std::vector<uint8_t> got(size_t(64) * 4 * 8), expected;
        for (size_t i = 0; i < got.size(); ++i) got[i] = uint8_t(i * 29 + trial);
        expected = got;
        std::vector<kuvo::detail::EightSpan> spans;
        for (int k = 0; k < count; ++k) {
            kuvo::detail::EightSpan span{};
            do {
                span.u = int64_t(random.Uniform() * (source.Width() + 4) * one);
                span.v = int64_t(random.Uniform() * (source.Height() + 4) * one);
                span.du = int64_t((random.Uniform() * 4 - 2) * one);
                span.dv = int64_t((random.Uniform() * 3 - 1.5) * one);
            } while (span.u + 7 * span.du < 0 || span.v + 7 * span.dv < 0);
            // Pixel offsets of whole pixels, so that spans overlap now and then.
            span.out = got.data() + size_t(random.Below(64 * 8 - 8)) * 4;
            spans.push_back(span);
            const kuvo::FixedSpan fixed{source.Bits(),
                                        source.RowBytes(),
                                        span.u,
                                        span.v,
                                        span.du,
                                        span.dv,
                                        32,
                                        0,
                                        source.Width() - 2,
                                        0,
                                        source.Height() - 2};
            kuvo::SampleFixedSpan(fixed, 8, expected.data() + (span.out - got.data()));
        }
        kuvo::detail::SampleEightSpansAvx2(source.Bits(), source.RowBytes(), source.Width() - 2,
                                           source.Height() - 2, spans.data(), count);
        ASSERT_EQ(got, expected) << "trial " << trial << " spans " << count;
    }
}

}  // namespace
