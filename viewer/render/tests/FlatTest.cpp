#include <gtest/gtest.h>

#include <vector>

#include "Fixture.h"

namespace kuvo::viewer {
namespace {

// Flat content through the view renderer, against the flat mapping: output pixel (x, y) shows
// picture column ToU(x - ox) + px and row py - ToV(y - oy) (o and p the two origins), the fill
// colour everywhere else; no content at all draws nothing.
TEST(FlatTest, FlatContentFollowsTheFlatMapping) {
    MemoryImage picture(60, 40, 3);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const uint32_t code = test::PositionCode(x, y) | 0x800000;
            std::memcpy(picture.PixelAt(x, y), &code, 3);
        }
    MemoryContent content(&picture, 20);
    content.Header().flatFlag = 1;
    struct Case {
        double pan, tilt, zoom;
    };
    for (const Case& c : {Case{0, 0, 1}, Case{30, -20, 2}, Case{-60, 40, 0.5}}) {
        MemoryImage dest(100, 80, 3);
        CViewRenderer r;
        r.SetDestination(&dest);
        r.SetSource(&content);
        const ViewAngles view{c.pan, c.tilt, 0, c.zoom};
        r.SetView(0, &view);
        ASSERT_EQ(r.Render(), 0);
        EXPECT_EQ(r.LastFamily(), Family::kFlat);
        int inside = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 100; ++x) {
                const double u = r.ToSourceX(x - 49.5) + 29.5, v = 19.5 - r.ToSourceY(y - 39.5);
                const uint32_t code = test::Code(dest, x, y);
                // The covered range runs from the first to the last pixel's position, so the last
                // column and row show only up to their own start.
                const bool in = u >= 0.01 && u < 58.99 && v >= 0.01 && v < 38.99;
                const bool out = u < -0.01 || u > 60.01 || v < -0.01 || v > 40.01;
                if (out) {
                    EXPECT_EQ(code, 0u) << x << "," << y;
                }
                if (!in) continue;
                ++inside;
                ASSERT_NE(code, 0u) << x << "," << y;
                // Fixed-point stepping across a row may drift by a fraction of a pixel.
                EXPECT_LE(std::fabs((code & 4095) - std::floor(u)), 1.0) << x << "," << y;
                EXPECT_LE(std::fabs(((code >> 12) & 2047) - std::floor(v)), 1.0) << x << "," << y;
            }
        EXPECT_GT(inside, 0);
    }
    // Pan beyond pi is stored back as pi - 0.001, tilt below -pi/2 as -pi/2.
    MemoryImage dest(100, 80, 3);
    CViewRenderer r;
    r.SetDestination(&dest);
    r.SetSource(&content);
    const ViewAngles beyond{4.0, -2.0, 0, 1};
    r.SetView(1, &beyond);
    ASSERT_EQ(r.Render(), 0);
    EXPECT_DOUBLE_EQ(r.Pan(), WARP_PI - 0.001);
    EXPECT_DOUBLE_EQ(r.Tilt(), -WARP_HALF_PI);

    CViewRenderer none;
    none.SetDestination(&dest);
    EXPECT_EQ(none.Render(), 1);
}

// On 8-bit output the fill is the palette index nearest to black.
TEST(FlatTest, EightBitFillIsThePaletteIndexOfBlack) {
    MemoryImage picture(10, 10, 1);
    std::memset(picture.Pixels(), 7, picture.Stride() * 10);
    MemoryContent content(&picture, 4);
    content.Header().flatFlag = 1;
    for (int black : {0, 5}) {
        std::vector<RGBQUAD> palette(16, RGBQUAD{200, 200, 200, 0});
        palette[black] = RGBQUAD{0, 0, 0, 0};
        MemoryImage dest(40, 40, 1);
        dest.SetPalette(palette);
        CViewRenderer r;
        r.SetDestination(&dest);
        r.SetSource(&content);
        const ViewAngles view{0, 0, 0, 1};
        r.SetView(0, &view);
        ASSERT_EQ(r.Render(), 0);
        EXPECT_EQ(test::Code(dest, 0, 0), static_cast<uint32_t>(black));
        EXPECT_EQ(test::Code(dest, 20, 20), 7u);
    }
}

}  // namespace
}  // namespace kuvo::viewer
