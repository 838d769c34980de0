// The seam shift along a run against ShiftedPixel one pixel at a time: runs of every length up to
// a few groups of four, shares of zero and below, steps of zero, of halves (the rounding's ties)
// and of whole levels, both signs, black pixels and levels at the byte's ends; the destination's
// fourth bytes kept.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "SeamShift.h"
#include "StitchRandom.h"

namespace {

TEST(SeamShift, RunsGiveTheBytesOfOnePixelAtATime) {
    kuvo::StitchRandom random(5);
    const double steps[][3] = {
        {0, 0, 0}, {3.0, -1.0, 0.5}, {-41.5, 17.25, 260}, {1e-9, 0, -0.75}, {-300, 300, 2}};
    for (const auto& step : steps) {
        for (bool negate : {false, true}) {
            for (int n = 0; n <= 19; ++n) {
                std::vector<uint32_t> src(static_cast<size_t>(n)), dst(src), expected(src);
                std::vector<double> share(static_cast<size_t>(n));
                for (int k = 0; k < n; ++k) {
                    const uint32_t pick = random.Below(8);
                    // Black, a level at 0 or 255, or any.
                    src[size_t(k)] = pick == 0   ? 0xAB000000u
                                     : pick == 1 ? 0x00FF00FFu
                                     : pick == 2
                                         ? 0x12000001u
                                         : uint32_t(random.Below(1u << 16)) << 16 | random.Below(1u << 16);
                    dst[size_t(k)] = uint32_t(random.Below(1u << 16)) << 16 | random.Below(1u << 16);
                    const uint32_t s = random.Below(6);
                    share[size_t(k)] = s == 0 ? 0.0 : s == 1 ? -0.25 : s == 2 ? 1.0 : random.Uniform();
                    uint32_t p = src[size_t(k)];
                    const bool moves = step[0] != 0 || step[1] != 0 || step[2] != 0;
                    if (moves && (p & 0xFFFFFFu) && share[size_t(k)] > 0) {
                        double shift[3];
                        for (int c = 0; c < 3; ++c)
                            shift[c] = negate ? -(0.5 * share[size_t(k)] * step[c])
                                              : 0.5 * share[size_t(k)] * step[c];
                        p = kuvo::ShiftedPixel(p, shift);
                    }
                    expected[size_t(k)] = (p & 0x00FFFFFFu) | (dst[size_t(k)] & 0xFF000000u);
                }
                kuvo::ShiftedCopy(reinterpret_cast<const uint8_t*>(src.data()),
                                  reinterpret_cast<uint8_t*>(dst.data()), n, share.data(), negate, step);
                ASSERT_EQ(dst, expected) << "step " << step[0] << " negate " << negate << " length " << n;
            }
        }
    }
}

// The word form is the byte rule: a level moves only while the pixel is not black.
TEST(SeamShift, ALevelMovesOnlyWhileThePixelIsNotBlack) {
    const struct {
        uint32_t pixel;
        double shift[3];
        uint32_t expected;
    } cases[] = {
        {0x00000001u, {-1, 5, 5}, 0x00000000u},  // blue to zero: the pixel is black, nothing more moves
        {0x00000101u, {-1, 5, 5}, 0x00050600u},  // green keeps it lit
        {0x00102030u, {0.5, -0.5, 1.49}, 0x00112031u},  // halves away from zero: 48.5 up, 31.5 up
        {0xFF0000FFu, {10, 0, 0}, 0xFF0000FFu},         // kept within the byte, alpha untouched
    };
    for (const auto& c : cases)
        EXPECT_EQ(kuvo::ShiftedPixel(c.pixel, c.shift), c.expected) << std::hex << c.pixel;
}

}  // namespace
