#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fixture.h"

namespace kuvo::viewer {
namespace {

using test::Dir;

struct ViewCase {
    double pan, tilt, rotation, zoom;
    int width, height;
};

struct Errors {
    double worst = 0.0;  // largest angle, in source pixels, between shown and exact direction
    int wrongSide = 0;   // pixels shown from the other hemisphere further than a pixel from the horizon
};

Errors Measure(CViewRenderer& r, const DewarpImage& dest, const test::Content& c, bool stacked,
               int side = 0) {
    const double pixelAngle = (test::kPi / 2) / c.focal;
    const int w = c.image.Width();
    Errors e;
    for (int y = 0; y < dest.Height(); ++y)
        for (int x = 0; x < dest.Width(); ++x) {
            const Dir ray = test::ExactRay(r, dest, x, y);
            const Dir exact = test::Normalised(ray);
            const int s = side ? side : (exact.z >= 0 ? 1 : -1);
            const uint32_t code = test::Code(dest, x, y);
            const Dir shown = test::CodedDirection(code, w, c.focal, stacked, side ? s : 0);
            const double distance = test::HorizonDistance(r, ray);
            if (distance >= 1.0) e.worst = std::max(e.worst, test::AngleBetween(shown, exact) / pixelAngle);
            if (stacked && !side) {
                const bool lower = ((code >> 12) & 4095) >= static_cast<uint32_t>(w);
                if (distance > 1.0 && lower != (ray.z >= 0)) ++e.wrongSide;
            }
        }
    return e;
}

// Golden frames against the exact perspective view: for a table of views, zooms and output sizes,
// every output pixel shows the source pixel of its own direction. Errors are in source pixels
// (90 degrees / focal): the nearest pixel is up to 0.71 away; the bilinear stepping over
// 32-pixel tiles adds up to 0.3 more (measured worst 0.92 for zooms from 0.7 on) and, in the
// widest views, where a tile covers 80 source pixels, up to about 1.7 (worst 2.37 at zoom 0.4). Within a
// pixel of the horizon the pixel may come from either hemisphere (both show the rim there); further away
// never.
TEST(SphereRenderTest, FramesFollowTheExactPerspectiveView) {
    static auto pow2 = test::PositionSphere(1024, true);
    static auto odd = test::PositionSphere(1000, true);  // drawn by the direct stages
    std::vector<ViewCase> cases;
    for (double pan : {0.0, 45.0, 90.0, 180.0, -135.0})
        for (double tilt : {0.0, 30.0, -60.0, 89.0})
            for (double zoom : {0.4, 1.0, 2.5}) cases.push_back({pan, tilt, 0.0, zoom, 320, 240});
    for (double rotation : {15.0, 90.0, -120.0}) {
        cases.push_back({90.0, 10.0, rotation, 1.0, 64, 48});
        cases.push_back({30.0, -20.0, rotation, 0.7, 100, 76});
        cases.push_back({-90.0, 45.0, rotation, 1.5, 48, 200});
    }
    for (test::Content* sphere : {pow2.get(), odd.get()})
        for (size_t i = 0; i < cases.size(); ++i) {
            const ViewCase& c = cases[i];
            MemoryImage dest(c.width, c.height, 3);
            CViewRenderer r;
            r.SetDestination(&dest);
            r.SetSource(&sphere->content);
            ViewAngles view{c.pan, c.tilt, c.rotation, c.zoom};
            r.SetView(0, &view);
            ASSERT_EQ(r.Render(), 0) << "case " << i;
            const Errors e = Measure(r, dest, *sphere, true);
            const double tolerance = c.zoom < 0.5 ? 2.5 : 1.2;
            EXPECT_LE(e.worst, tolerance) << "case " << i << " pan " << c.pan << " tilt " << c.tilt << " rot "
                                          << c.rotation << " zoom " << c.zoom;
            EXPECT_EQ(e.wrongSide, 0) << "case " << i;
        }
}

}  // namespace
}  // namespace kuvo::viewer
