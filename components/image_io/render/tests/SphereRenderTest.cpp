#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "SphereFixture.h"

namespace kuvo {
namespace {

using test::Dir;

struct ViewCase {
    double pan, tilt, rotation, zoom;
    int width, height;
};

// The view of every output pixel points where the rendered source pixel says it looks. Errors are
// in source pixels (90 degrees / focal): the grid vertices are exact positions sampled at the
// nearest pixel (the seam bands interpolate them from 32 pixels away, hence 2); inside a tile
// the bilinear interpolation of the 16-pixel grid adds up to a pixel and a half in wide views.
TEST(SphereRenderTest, RenderedDirectionsFollowThePerspectiveView) {
    static test::LonLatSphere sphere(512);
    const double pixelAngle = (test::kPi / 2) / sphere.focal;
    std::vector<ViewCase> cases;
    for (double pan : {0.0, 45.0, 90.0, 180.0, -135.0})
        for (double tilt : {0.0, 30.0, -60.0, 89.0})
            for (double zoom : {0.5, 1.0, 2.0}) cases.push_back({pan, tilt, 0.0, zoom, 160, 120});
    for (double rotation : {15.0, 90.0, -120.0}) {
        cases.push_back({90.0, 10.0, rotation, 1.0, 64, 48});
        cases.push_back({30.0, -20.0, rotation, 0.7, 100, 76});
        cases.push_back({-90.0, 45.0, rotation, 1.5, 48, 200});
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const ViewCase& c = cases[i];
        MemoryImage dest(c.width, c.height, 4);
        CBubbleDewarp r;
        r.SetDestination(&dest);
        r.SetSource(&sphere.bubble);
        ViewAngles view{c.pan, c.tilt, c.rotation, c.zoom};
        r.SetView(0, &view);
        ASSERT_EQ(r.Render(), 0) << "case " << i;
        double worst = 0.0, worstVertex = 0.0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                uint32_t value;
                std::memcpy(&value, dest.PixelAt(x, y), 4);
                double err =
                    test::AngleBetween(test::DecodeLonLat(value), test::ExactViewDirection(r, dest, x, y)) /
                    pixelAngle;
                worst = std::max(worst, err);
                if (x % 16 == 0 && y % 16 == 0) worstVertex = std::max(worstVertex, err);
            }
        EXPECT_LE(worstVertex, 2.0) << "case " << i << " pan " << c.pan << " tilt " << c.tilt << " zoom "
                                    << c.zoom;
        EXPECT_LE(worst, 3.0) << "case " << i << " pan " << c.pan << " tilt " << c.tilt << " rot "
                              << c.rotation << " zoom " << c.zoom;
    }
}

}  // namespace
}  // namespace kuvo
