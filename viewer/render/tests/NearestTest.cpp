#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "SphereRenderer.h"
#include "TileKernels.h"
#include "dewarp/PixelBytes.h"

namespace kuvo::viewer {
namespace {

// A rectangle job of the packed layout (column and row in pixels, times 1024 with the row also
// shifted by the square's bits) stepping (du, dv) pixels along a row and (ru, rv) down a column,
// plus a twist that changes the row step from row to row.
RectJob Job(int left, int top, int right, int bottom, double u, double v, double du, double dv, double ru,
            double rv, int twist, int rowBits, int image) {
    auto fx = [](double p, int shift) {
        return static_cast<uint32_t>(static_cast<int64_t>(p * static_cast<double>(int64_t{1} << shift)));
    };
    RectJob j{left, top, right, bottom, left, top, {}, image};
    j.step.u = fx(u, 10);
    j.step.v = fx(v, rowBits + 10);
    j.step.colU = static_cast<int32_t>(fx(32 * du, 10));
    j.step.colV = static_cast<int32_t>(fx(32 * dv, rowBits + 10));
    j.step.rowU = static_cast<int32_t>(fx(32 * ru, 10));
    j.step.rowV = static_cast<int32_t>(fx(32 * rv, rowBits + 10));
    j.step.crossU = twist;
    j.step.crossV = -3 * twist;
    return j;
}

// The packed families' rectangle loops (the SSE family's four- and eight-pixel loops, the plain
// family's four-pixel loops in plain code and with the addresses four at a time, and the pair
// loops) against one WrapPut copy a pixel at RectJob::Row's positions, for every
// pixel size: jobs inside the square, wrapping across its edges, right to left, steep, twisted,
// widths with remainders, the back image, and jobs that read only the
// source's first or last pixel (the eight-pixel loop's four-byte reads must not pass the end:
// the source buffer is exactly the image). Pixels outside the jobs keep their value.
TEST(NearestTest, EveryRectangleLoopCopiesTheSamePixels) {
    const int side = 64, bits = 6;
    const uint32_t maskU = static_cast<uint32_t>(side - 1) << 10;
    const uint32_t maskV = static_cast<uint32_t>(side - 1) << (bits + 10);
    const double last = side - 1 + 0.5;
    const std::vector<RectJob> jobs = {
        Job(0, 0, 32, 32, 3.5, 9.5, 1.27, 0.05, -0.02, 1.1, 0, bits, 0),    // inside
        Job(32, 0, 61, 32, -6.2, 0.4, 0.9, -0.02, 0.1, 0.95, 7, bits, 0),   // across edges, width 29
        Job(64, 0, 96, 20, 60.5, 5.1, -1.3, 0.3, 0.2, -1.0, -11, bits, 1),  // right to left, back image
        Job(96, 0, 104, 32, 30.2, 1.5, 0.01, 1.4, 1.3, 0.02, 0, bits, 1),   // steep, width 8
        Job(104, 0, 107, 32, 10.1, 10.1, 0.7, 0.7, 0.1, 0.9, 3, bits, 0),   // width 3
        Job(0, 32, 32, 48, last, last, 0, 0, 0, 0, 0, bits, 1),             // the last pixel only
        Job(32, 32, 64, 48, last, last, 0, 0, 0, 0, 0, bits, 0),            // the front's last pixel
        Job(64, 32, 96, 48, 0.5, 0.5, 0, 0, 0, 0, 0, bits, 0),              // the first pixel only
        Job(96, 32, 128, 64, last - 3, last, 0.25, 0, 0, 0, 0, bits, 1),    // up to the last pixel
    };
    const int ow = 128, oh = 64;
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        // Stacked squares, the back one directly after the front one; nothing after it.
        std::vector<uint8_t> source(static_cast<size_t>(side) * 2 * side * n);
        std::mt19937 rng(5 + n);
        for (uint8_t& b : source) b = static_cast<uint8_t>(rng());
        const size_t half = source.size() / 2;
        const uint8_t* bases[2] = {source.data(), source.data() + half};
        const size_t readable[2] = {source.size(), half};
        const uint32_t outside = 0x00C0FFEE;
        const uint8_t* missing = reinterpret_cast<const uint8_t*>(&outside);
        const int stride = ow * n + 7;
        std::vector<uint8_t> expected(static_cast<size_t>(stride) * oh, 0x5A);
        for (const RectJob& j : jobs)
            for (int y = j.top; y < j.bottom; ++y) {
                uint32_t u, v, du, dv;
                j.Row(y, &u, &v, &du, &dv);
                for (int x = j.left; x < j.right; ++x, u += du, v += dv) {
                    const uint8_t* from = bases[j.image] + (((u & maskU) | (v & maskV)) >> 10) * n;
                    std::memcpy(&expected[static_cast<size_t>(y) * stride + x * n], from, n);
                }
            }
        // Each loop draws the jobs into a fresh output.
        auto draw = [&](auto&& loop) {
            std::vector<uint8_t> out(static_cast<size_t>(stride) * oh, 0x5A);
            loop(out.data());
            return out;
        };
        std::vector<uint8_t> wide = draw([&](uint8_t* out) {
            EXPECT_EQ(0, DrawPackedQuads(n, jobs, out, stride, bases, readable, maskU, maskV, missing, true));
        });
        std::vector<uint8_t> narrow = draw([&](uint8_t* out) {
            EXPECT_EQ(0,
                      DrawPackedQuads(n, jobs, out, stride, bases, readable, maskU, maskV, missing, false));
        });
        std::vector<uint8_t> quads = draw([&](uint8_t* out) {
            EXPECT_EQ(0, DrawPlainJobs(n, jobs, {}, {}, out, stride, bases, maskU, maskV, missing));
        });
        std::vector<uint8_t> plain, pairs;
        ForPixelBytes(n, [&](auto size) {
            constexpr int N = decltype(size)::value;
            if constexpr (N <= 3) {
                const WrapPut<N> put{maskU, maskV, missing};
                plain = draw([&](uint8_t* out) {
                    for (const RectJob& j : jobs) RectLoop4<N>(j, out, stride, bases[j.image], put);
                });
                pairs = draw([&](uint8_t* out) {
                    for (const RectJob& j : jobs) RectLoop2<N>(j, out, stride, bases[j.image], put);
                });
            }
        });
        EXPECT_TRUE(wide == expected);
        EXPECT_TRUE(narrow == expected);
        EXPECT_TRUE(plain == expected);
        EXPECT_TRUE(quads == expected);
        EXPECT_TRUE(pairs == expected);
    }
}

}  // namespace
}  // namespace kuvo::viewer
