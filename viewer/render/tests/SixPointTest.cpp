#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "SphereRenderer.h"
#include "dewarp/ProcessorFeatures.h"
#include "dewarp/Sharpen.h"

namespace kuvo::viewer {
namespace {

// The six-point sample as the smooth family defines it, one pixel at a time: 1/64 fractions, the
// weights of the quadratic through the centre, its four neighbours and the lower-right diagonal
// (adding up to 64), neighbours beyond the first or last row or column taken from the centre's
// own row or column.
void Reference(uint8_t* d, const std::vector<uint8_t>& src, int stride, int w, int h, uint32_t u,
               uint32_t v) {
    const int fu = static_cast<int>((u & 1023) >> 4), fv = static_cast<int>((v & 1023) >> 4);
    const int iu = static_cast<int>((u >> 10) & static_cast<uint32_t>(w - 1));
    const int iv = static_cast<int>((v >> 10) & static_cast<uint32_t>(h - 1));
    const int a = (fu * fv) >> 6, b = (fu * fu) >> 6, c = (fv * fv) >> 6;
    const int hx = (b + fu) >> 1, hy = (c + fv) >> 1;
    const int left = std::max(iu - 1, 0), right = std::min(iu + 1, w - 1);
    const int above = std::max(iv - 1, 0), below = std::min(iv + 1, h - 1);
    auto at = [&](int x, int y, int k) {
        return static_cast<int>(src[static_cast<size_t>(y) * stride + 3 * x + k]);
    };
    for (int k = 0; k < 3; ++k) {
        const int sum = at(iu, iv, k) * (64 + a - b - c) + at(right, iv, k) * (hx - a) +
                        at(left, iv, k) * (b - hx) + at(iu, below, k) * (hy - a) +
                        at(iu, above, k) * (c - hy) + at(right, below, k) * a;
        d[k] = static_cast<uint8_t>(std::clamp((sum + 32) >> 6, 0, 255));
    }
}

// Every job kind of the smooth family against the one-pixel definition, on a noise source: runs
// along rows inside the image and across its edges (positions wrapping), right to left and
// steep, short ones and ones with remainders; runs down columns (longer than the scratch line);
// rectangles; the back image moved down by the offset, and black where there is none. Pixels
// outside every job keep their value.
TEST(SixPointTest, EveryJobMatchesTheOnePixelSample) {
    const int w = 64, h = 128, stride = w * 3;
    std::vector<uint8_t> src(static_cast<size_t>(stride) * h);
    std::mt19937 rng(7);
    for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
    // Extremes next to each other, where a sum could leave 0..255.
    for (int x = 0; x < w; ++x) src[static_cast<size_t>(20) * stride + 3 * x] = (x & 1) ? 255 : 0;

    const int ow = 160, oh = 120, ostride = ow * 3 + 5;
    const uint32_t backOffset = static_cast<uint32_t>(h / 2) << 10;
    auto px = [](double p) { return static_cast<uint32_t>(static_cast<int64_t>(p * 1024.0)); };
    std::vector<SpanJob> spans = {
        // x, y, count, down, u, v, du, dv, image
        {0, 0, 37, false, px(3.3), px(9.7), px(1.27), px(0.05), 0},    // inside, remainder 5
        {0, 1, 40, false, px(-6.2), px(0.4), px(0.9), px(-0.02), 0},   // across the left and top edges
        {0, 2, 48, false, px(60.5), px(5.1), px(-1.3), px(0.3), 0},    // right to left from the right edge
        {0, 3, 24, false, px(30.2), px(1.5), px(0.01), px(1.4), 0},    // steep, to the lower square
        {0, 4, 7, false, px(10.1), px(10.1), px(0.7), px(0.7), 0},     // shorter than eight
        {0, 5, 64, false, px(2.0), px(19.5), px(0.5), px(0.0), 0},     // over the 0/255 row
        {0, 6, 33, false, px(5.5), px(40.25), px(1.1), px(-0.4), 1},   // the back image
        {0, 7, 16, false, px(62.9), px(62.9), px(0.02), px(0.03), 0},  // last row and column
        {0, 8, 20, false, px(1.0), px(126.4), px(3.0), px(0.06), 0},   // the image's last rows
        {100, 10, 70, true, px(12.3), px(2.2), px(0.1), px(0.8), 0},   // down, two scratch lines
        {101, 10, 9, true, px(50.3), px(30.2), px(-0.3), px(1.1), 1},  // down, the back image
    };
    for (int y = 20; y < 28; ++y)  // random rows, both images
        spans.push_back({3, y, 20 + y, false, static_cast<uint32_t>(rng()) % (64u << 10),
                         static_cast<uint32_t>(rng()) % (64u << 10),
                         static_cast<uint32_t>(rng() % 3000) - 1500,
                         static_cast<uint32_t>(rng() % 3000) - 1500, y & 1});
    std::vector<RectJob> rects;
    for (int image : {0, 1}) {
        RectJob j{};
        j.left = 8 + 40 * image;
        j.top = 40;
        j.right = j.left + 29;
        j.bottom = 52;
        j.tileLeft = j.left - 3;
        j.tileTop = 38;
        j.step.u = px(7.2);
        j.step.v = px(5.6);
        j.step.colU = static_cast<int32_t>(px(35.0));
        j.step.colV = static_cast<int32_t>(px(4.0));
        j.step.rowU = static_cast<int32_t>(px(-3.0));
        j.step.rowV = static_cast<int32_t>(px(30.0));
        j.step.crossU = static_cast<int32_t>(px(1.5));
        j.step.crossV = static_cast<int32_t>(px(-2.5));
        j.image = image;
        rects.push_back(j);
    }

    // Every kernel the processor runs (one it does not falls back: the same again).
    for (SixPointKernel kernel : {SixPointKernel::kSse2, SixPointKernel::kSsse3, SixPointKernel::kAvx2})
        for (bool hasBack : {true, false}) {
            std::vector<uint8_t> out(static_cast<size_t>(ostride) * oh, 0xCD), expected = out;
            DrawSixPoint(rects, spans, out.data(), ostride, src.data(), stride, w, h, backOffset, hasBack,
                         kernel);
            auto expect = [&](int x, int y, int image, uint32_t u, uint32_t v) {
                uint8_t* d = expected.data() + static_cast<size_t>(y) * ostride + 3 * x;
                if (image == 1 && !hasBack)
                    std::memset(d, 0, 3);
                else
                    Reference(d, src, stride, w, h, u, image == 1 ? v + backOffset : v);
            };
            for (const SpanJob& s : spans)
                for (int k = 0; k < s.count; ++k)
                    expect(s.down ? s.x : s.x + k, s.down ? s.y + k : s.y, s.image, s.u + k * s.du,
                           s.v + k * s.dv);
            for (const RectJob& j : rects)
                for (int y = j.top; y < j.bottom; ++y) {
                    uint32_t u, v, du, dv;
                    j.Row(y, &u, &v, &du, &dv);
                    for (int x = j.left; x < j.right; ++x, u += du, v += dv) expect(x, y, j.image, u, v);
                }
            for (int y = 0; y < oh; ++y)
                for (int x = 0; x < ow; ++x)
                    ASSERT_EQ(std::memcmp(out.data() + static_cast<size_t>(y) * ostride + 3 * x,
                                          expected.data() + static_cast<size_t>(y) * ostride + 3 * x, 3),
                              0)
                        << x << "," << y << " back " << hasBack << " kernel " << static_cast<int>(kernel);
            // The padding after each output row is never written.
            for (int y = 0; y < oh; ++y)
                for (int k = ow * 3; k < ostride; ++k)
                    ASSERT_EQ(out[static_cast<size_t>(y) * ostride + k], 0xCD) << y;
        }
}

// The byte-shuffle kernels are chosen only where the processor has the instructions and, for the
// 256-bit one, the system saves the wide registers.
TEST(SixPointTest, KernelsNeedProcessorAndSystem) {
    EXPECT_EQ(Ssse3FromFeatures(6, 1u << 9), 1);
    EXPECT_EQ(Ssse3FromFeatures(6, ~(1u << 9)), 0);
    EXPECT_EQ(Ssse3FromFeatures(5, 1u << 9), 0);
    const uint32_t osxsave = 1u << 27, avx = 1u << 28, avx2 = 1u << 5;
    struct Case {
        int level;
        uint32_t ecx, leaf7;
        uint64_t xcr0;
        int expected;
    } cases[] = {
        {6, osxsave | avx, avx2, 7, 1}, {6, osxsave | avx, avx2, 0xE7, 1}, {6, osxsave | avx, 0, 7, 0},
        {6, avx, avx2, 7, 0},           {6, osxsave, avx2, 7, 0},          {6, osxsave | avx, avx2, 3, 0},
        {6, osxsave | avx, avx2, 5, 0}, {5, osxsave | avx, avx2, 7, 0},    {23, osxsave | avx, avx2, 7, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Avx2FromFeatures(c.level, c.ecx, c.leaf7, c.xcr0), c.expected)
            << c.level << " " << c.ecx << " " << c.leaf7 << " " << c.xcr0;
    EXPECT_EQ(BestSixPointKernel() == SixPointKernel::kAvx2, HasAVX2() == 1);
    EXPECT_EQ(BestSixPointKernel() == SixPointKernel::kSsse3, HasAVX2() != 1 && HasSSSE3() == 1);
}

// The sharpening pass run band by band, in bands of any height and in any width (rows shorter
// than a 32-byte step, and rows whose last step overlaps the one before), gives the bytes of the
// whole pass at once.
TEST(SixPointTest, SharpenedBandsMatchTheWholePass) {
    std::mt19937 rng(5);
    for (int width : {3, 12, 13, 40, 333})
        for (int bands : {1, 2, 7}) {
            const int height = 23, stride = width * 3 + 7;
            std::vector<uint8_t> src(static_cast<size_t>(stride) * height), whole(src.size(), 0xAB),
                banded(src.size(), 0xAB);
            for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
            SharpenPixels(src.data(), stride, whole.data(), stride, width, height, 3);
            for (int k = 0; k < bands; ++k)
                SharpenBand(src.data(), stride, banded.data(), stride, width, height, 3, height * k / bands,
                            height * (k + 1) / bands);
            EXPECT_EQ(banded, whole) << "width " << width << " bands " << bands;
        }
}

}  // namespace
}  // namespace kuvo::viewer
