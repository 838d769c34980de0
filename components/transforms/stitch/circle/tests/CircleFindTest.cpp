// Circle finding on synthetic circular-fisheye photographs: a textured bright disc on a dark
// surround.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stitch/circle/CircleFind.h"

using kuvo::CircleFind;
using kuvo::CircleImage;
using kuvo::CircleResult;

namespace {

struct Photo {
    std::vector<uint8_t> pixels;
    CircleImage image;
    Photo(int w, int h, double cx, double cy, double r, uint32_t format = 0x42475241u) : pixels(size_t(w) * h * 4) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
                const double d = std::hypot(x - cx, y - cy);
                int v = 0;
                if (d <= r) v = 150 + int(60 * std::sin(x * 0.11) * std::cos(y * 0.07));  // scene texture
                else v = 8 + ((x * 7 + y * 3) % 5);                                       // dark surround
                p[0] = uint8_t(v);
                p[1] = uint8_t(v * 0.9);
                p[2] = uint8_t(v * 0.8);
                p[3] = 255;
            }
        image = {pixels.data(), w, h, ptrdiff_t(w) * 4, format};
    }
};

std::vector<int> g_phases;
bool Record(int v, void*) {
    g_phases.push_back(v);
    return true;
}
bool StopAt8(int v, void*) { return v != 8; }

}  // namespace

TEST(CircleFind, FindsTheDiscOfOneOrTwoPhotographs) {
    const struct {
        int w, h;
        double cx, cy, r;
    } cases[] = {
        {512, 512, 250, 262, 230},
        {600, 400, 304, 196, 170},
        {300, 300, 150, 148, 120},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        Photo a(c.w, c.h, c.cx, c.cy, c.r);
        CircleResult res{};
        CircleFind finder;
        g_phases.clear();
        ASSERT_EQ(0, finder.FindCircles(&a.image, &a.image, res, &Record, nullptr)) << i;
        // The fit finds the rim of the disc's edge band; the returned radius is 5 less.
        EXPECT_NEAR(res.centreX, c.cx, 3) << i;
        EXPECT_NEAR(res.centreY, c.cy, 3) << i;
        EXPECT_NEAR(res.horizontalRadius, c.r - 5, 5) << i;
        EXPECT_EQ(res.horizontalRadius, res.verticalRadius) << i;
        EXPECT_EQ(0, res.reserved);
        // Phases in order, fit percentages between them.
        std::vector<int> fixed;
        for (int v : g_phases)
            if (v == 0 || v == 2 || (v >= 3 && v <= 6) || v == 8 || v == 10 || v == 45 || v == 100) fixed.push_back(v);
        ASSERT_GE(g_phases.size(), 10u);
        EXPECT_EQ(0, g_phases.front());
        EXPECT_EQ(100, g_phases.back());
        for (size_t k = 1; k < g_phases.size(); ++k) EXPECT_LE(g_phases[k - 1], g_phases[k]) << i << " at " << k;
    }
}

TEST(CircleFind, RefusesMissingAndMismatchedImagesAndStops) {
    Photo a(256, 256, 128, 128, 100), b(256, 200, 128, 100, 80), argb(256, 256, 128, 128, 100, 0x41524742u);
    CircleFind finder;
    CircleResult res{7, 7, 7, 7, 0};
    EXPECT_EQ(1, finder.FindCircles(&a.image, nullptr, res, nullptr, nullptr));
    EXPECT_EQ(2, finder.FindCircles(&a.image, &b.image, res, nullptr, nullptr));
    // An image in another format contributes an empty map, which differs in size.
    EXPECT_EQ(2, finder.FindCircles(&a.image, &argb.image, res, nullptr, nullptr));
    EXPECT_EQ(5, finder.FindCircles(&a.image, &a.image, res, &StopAt8, nullptr));
    EXPECT_EQ(7, res.horizontalRadius);  // untouched by a stopped search
    // A single empty map runs through without reading outside it.
    const CircleImage* one[1] = {&argb.image};
    EXPECT_EQ(0, finder.FindCircles(one, 1, res, nullptr, nullptr));
}

TEST(CircleFind, FitWithoutEdgePointsAndNarrowedRanges) {
    kuvo::IntMap<int> map;
    ASSERT_EQ(0, map.Create(300, 511, true));
    CircleFind finder;
    finder.TakeEdgePoints(map);
    EXPECT_TRUE(finder.EdgePoints().empty());
    CircleResult res{};
    ASSERT_TRUE(finder.Fit(map, res, 10, 30));
    EXPECT_EQ(0, res.horizontalRadius);
    EXPECT_EQ(0, res.centreX);

    // A ring of points of radius 480 about (512, 520) on a 1024 map; a coarse answer near it
    // narrows the fit to radii r0-8..r0+7 and centres x0-10..x0+9.
    ASSERT_EQ(0, map.Create(1024, 1024, true));
    for (int k = 0; k < 720; ++k) {
        const double a = k * 3.14159265358979323846 / 360;
        map[int(std::lround(520 + 480 * std::sin(a)))][int(std::lround(512 + 480 * std::cos(a)))] = 1;
    }
    finder.TakeEdgePoints(map);
    EXPECT_LE(finder.EdgePoints().size(), 2u * (1024 + 1024));
    res = {480 - 3, 480 - 3, 512 + 4, 520 - 4, 0};
    ASSERT_TRUE(finder.Fit(map, res, 45, 55));
    EXPECT_EQ(480, res.horizontalRadius);
    EXPECT_EQ(512, res.centreX);
    EXPECT_EQ(520, res.centreY);
    // A coarse answer far from it cannot reach it: the best inside the narrowed window.
    res = {440, 440, 512, 520, 0};
    ASSERT_TRUE(finder.Fit(map, res, 45, 55));
    EXPECT_EQ(447, res.horizontalRadius);
}
