#include <gtest/gtest.h>

#include <cmath>

#include "SphereFixture.h"

namespace kuvo {
namespace {

TEST(WarpGeometryTest, VectorOperations) {
    CVector3 x(1, 0, 0), y(0, 1, 0), out;
    x.Cross(&out, y);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 0);
    EXPECT_EQ(out.z, 1);
    CVector3 zero;
    zero.Normalize();
    EXPECT_EQ(zero.x, 0);
    EXPECT_EQ(zero.z, 0);
    CVector3 v(3, 0, 4);
    CVector3 sum, diff, scaled;
    v.Plus(&sum, x);
    v.Minus(&diff, x);
    v.Scaled(&scaled, 2);
    EXPECT_EQ(v.x, 3);  // the vector itself is unchanged
    EXPECT_EQ(sum.x, 4);
    EXPECT_EQ(diff.x, 2);
    EXPECT_EQ(scaled.z, 8);
    EXPECT_DOUBLE_EQ(v.Dot(v), 25);
    v.Normalize();
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    EXPECT_DOUBLE_EQ(v.z, 0.8);
}

TEST(WarpGeometryTest, SettersFallBackAndAnglesConvert) {
    EXPECT_EQ(WARP_PI, 3.141592654);
    CWarp w;
    w.SetFocal(0);
    EXPECT_EQ(w.Focal(), 1024.0);
    w.SetFocal(-5);
    EXPECT_EQ(w.Focal(), 1024.0);
    ViewAngles a{90, 0, 0, 0};
    w.SetView(0, &a);
    EXPECT_EQ(w.Zoom(), 1.0);
    EXPECT_DOUBLE_EQ(w.Pan(), WARP_HALF_PI);
    ViewAngles back;
    w.GetView(&back, 0);
    EXPECT_NEAR(back.pan, 90.0, 1e-12);
    EXPECT_EQ(RoundHalfAway(2.5), 3);
    EXPECT_EQ(RoundHalfAway(-2.5), -3);
    EXPECT_EQ(RoundHalfAway(-2.4), -2);
}

TEST(WarpGeometryTest, FisheyeProjection) {
    CWarp w;  // focal 1024, all angles 0, zoom 1
    double u = 9, v = 9;
    EXPECT_EQ(w.MapPoint(0, 0, &u, &v), 1024.0);
    EXPECT_EQ(u, 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(w.MapPoint(1024, 0, &u, &v), 1024.0);
    EXPECT_NEAR(u, 512.0, 1e-6);  // 45 degrees: half the focal radius
    EXPECT_EQ(v, 0);
    w.MapPoint(0, 10, &u, &v);
    EXPECT_LT(v, 0);
    // A ray behind the lens lands where its mirror in front does, with negative depth.
    ViewAngles behind{180, 0, 0, 1};
    w.SetView(0, &behind);
    double bu, bv;
    double depth = w.MapPoint(100, 50, &bu, &bv);
    EXPECT_LT(depth, 0);
    ViewAngles front{0, 0, 0, 1};
    w.SetView(0, &front);
    w.MapPoint(-100, 50, &u, &v);
    EXPECT_NEAR(bu, u, 1e-6);
    EXPECT_NEAR(bv, v, 1e-6);
    // 90 degrees off the axis lands on the rim.
    ViewAngles side{90, 0, 0, 1};
    w.SetView(0, &side);
    w.MapPoint(0, 0, &u, &v);
    EXPECT_NEAR(std::hypot(u, v), 1024.0, 1e-3);

    // Back again: the inverse, points behind the view, and the lens axis.
    w.SetView(0, &front);
    double x = 7, y = 7;
    ASSERT_EQ(w.MapPoint2(1.0, 512, 0, &x, &y), 1);
    EXPECT_NEAR(x, 1024.0, 1e-3);
    EXPECT_NEAR(y, 0.0, 1e-9);
    x = y = 7;
    EXPECT_EQ(w.MapPoint2(-1.0, 100, 100, &x, &y), 0);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(w.MapPoint2(1.0, 0, 0, &x, &y), 1);
    EXPECT_NEAR(x, 0, 1e-9);
    EXPECT_EQ(w.MapPoint2(-1.0, 0, 0, &x, &y), 0);

    w.SetMode(2);
    x = y = u = v = 5;
    EXPECT_EQ(w.MapPoint(10, 10, &u, &v), 0.0);
    EXPECT_EQ(w.MapPoint2(1.0, 10, 10, &x, &y), 1);
    EXPECT_EQ(u, 5);
    EXPECT_EQ(x, 5);
}

TEST(WarpGeometryTest, ReadinessOfTheBaseRenderer) {
    MemoryImage src(64, 64, 3), wide(1, 10, 3), other(10, 10, 4), good(10, 10, 3);
    MemoryBubble bubble(&src);
    CWarp w(&bubble, &wide);
    EXPECT_EQ(w.CBaseDewarp::Render(), 1);
    w.SetDestination(&other);
    EXPECT_EQ(w.CBaseDewarp::Render(), 1);
    w.SetDestination(&good);
    EXPECT_EQ(w.CBaseDewarp::Render(), 0);
    w.SetSource(nullptr);
    EXPECT_EQ(w.CBaseDewarp::Render(), 1);
    EXPECT_EQ(w.Focal(), 1024.0);
}

// Source rectangles of known views of a stacked 512-pixel sphere (circle centre 255.5, radius
// 254) into a 64 x 64 view.
TEST(WarpGeometryTest, FindSourceRects) {
    test::LonLatSphere sphere(512);
    MemoryImage dest(64, 64, 4);
    CWarp w(&sphere.bubble, &dest);
    const RECT view{0, 0, 64, 64};
    RECT front, back;

    // Straight ahead at zoom 1: the front square only, symmetric about the centre.
    ViewAngles ahead{0, 0, 0, 1};
    w.SetView(0, &ahead);
    w.FindSourceRects(&view, &front, &back);
    EXPECT_TRUE(IsRectEmpty(&back));
    EXPECT_EQ(front.left + front.right, 511);
    EXPECT_EQ(front.top + front.bottom, 511 + 2 * 512);
    EXPECT_GT(front.top, 512);
    EXPECT_LT(front.right - front.left, 64);

    // Behind: the back square only.
    ViewAngles behind{180, 0, 0, 1};
    w.SetView(0, &behind);
    w.FindSourceRects(&view, &front, &back);
    EXPECT_TRUE(IsRectEmpty(&front));
    EXPECT_LT(back.bottom, 512);
    EXPECT_EQ(back.left + back.right, 511);

    // Sideways and wide: both squares; the rim point at the lens's right is in view, so both
    // rectangles reach the circle's right extreme.
    ViewAngles side{70, 0, 0, 0.3};
    w.SetView(0, &side);
    w.FindSourceRects(&view, &front, &back);
    EXPECT_FALSE(IsRectEmpty(&front));
    EXPECT_FALSE(IsRectEmpty(&back));
    EXPECT_EQ(front.right, RoundHalfAway(255.5 + 254 + 0.5));
    EXPECT_EQ(back.right, front.right);
    EXPECT_GE(front.top, 512);
    EXPECT_LT(back.bottom, 512);

    // A single hemisphere never gives a back rectangle.
    MemoryImage single(512, 512, 4);
    MemoryBubble one(&single);
    one.SetRadius(254);
    CWarp w1(&one, &dest);
    w1.SetView(0, &side);
    w1.FindSourceRects(&view, &front, &back);
    EXPECT_TRUE(IsRectEmpty(&back));
    EXPECT_FALSE(IsRectEmpty(&front));
    EXPECT_LT(front.bottom, 512);
}

TEST(WarpGeometryTest, GridAndSeamTable) {
    MemoryImage src(1024, 1024, 1), d640(640, 480, 1), d641(641, 480, 1), d650(650, 100, 1),
        d660(660, 100, 1);
    MemoryBubble bubble(&src);
    CTileDewarp t;
    t.SetSource(&bubble);
    EXPECT_EQ(t.ShiftU(), 10);
    EXPECT_EQ(t.ShiftV(), 20);
    EXPECT_EQ(t.MaskU(), 1023u << 10);
    EXPECT_EQ(t.MaskV(), 1023u << 20);
    t.SetDestination(&d640);
    EXPECT_EQ(t.Columns(), 40);
    EXPECT_EQ(t.Rows(), 30);
    EXPECT_EQ(t.Vertices().size(), 41u * 31u);
    EXPECT_EQ(t.Vertices().back().x, 640);
    const GridVertex* grid = t.Vertices().data();
    t.SetDestination(&d640);
    EXPECT_EQ(t.Vertices().data(), grid);  // same size: the grid stays
    t.SetDestination(&d641);
    EXPECT_EQ(t.Columns(), 41);
    t.SetDestination(&d650);
    const float* table = t.Seams().Exact().data();
    EXPECT_EQ(t.Seams().Capacity(), 673);
    t.SetDestination(&d660);
    EXPECT_EQ(t.Seams().Exact().data(), table);  // same capacity: no new tables
    t.SetOutputSize(0, 0);
    EXPECT_TRUE(t.Vertices().empty());

    // Widths the plain loops cannot draw.
    MemoryImage d642(642, 32, 1);
    t.SetDestination(&d642);
    ViewAngles ahead{0, 0, 0, 1};
    t.SetView(0, &ahead);
    EXPECT_EQ(t.Render(), 1);
    MemoryImage s1000(1000, 1000, 1);
    MemoryBubble b1000(&s1000);
    t.SetSource(&b1000);
    t.SetDestination(&d640);
    t.SetView(0, &ahead);
    EXPECT_EQ(t.Render(), 1);

    // A seam straight down the middle (looking at the rim sideways), and a horizontal one.
    t.SetSource(&bubble);
    ViewAngles side{90, 0, 0, 1};
    t.SetView(0, &side);
    ASSERT_EQ(t.Render(), 0);
    EXPECT_TRUE(t.Seams().PerRow());
    EXPECT_EQ(t.Seams().Rounded()[0], 320);
    EXPECT_EQ(t.Seams().Rounded()[479], 320);
    ViewAngles up{0, 89.9, 0, 1};
    t.SetView(0, &up);
    ASSERT_EQ(t.Render(), 0);
    EXPECT_FALSE(t.Seams().PerRow());
    EXPECT_EQ(t.Seams().Rounded()[0], t.Seams().Rounded()[639]);
}

// Vertex positions in fixed point: the pixel centre plus a half, truncated toward zero.
TEST(WarpGeometryTest, VertexFixedPoint) {
    MemoryImage src(1024, 1024, 1), dest(16, 16, 1);
    dest.SetOrigin({0, 0});
    MemoryBubble bubble(&src);
    CTileDewarp t;
    t.SetDestination(&dest);
    const struct {
        double column;
        uint32_t u;
    } rows[] = {{3.0, 3584u}, {-0.75, static_cast<uint32_t>(-256)}, {-0.25, 256u}};
    for (const auto& row : rows) {
        bubble.SetCentre({row.column, 0.0});
        t.SetSource(&bubble);
        GridVertex g;
        t.MapVertex(g);  // the view's centre: fisheye point (0, 0), in front
        EXPECT_EQ(g.u, row.u) << row.column;
        EXPECT_EQ(g.v, 1u << 19);
        EXPECT_EQ(g.side, 1);
    }
}

TEST(WarpGeometryTest, SourceRequestsWhileTilesArePending) {
    test::LonLatSphere sphere(256);
    sphere.bubble.SetTilesPending(1);
    MemoryImage dest(64, 48, 4);
    CBubbleDewarp r;
    r.SetDestination(&dest);
    r.SetSource(&sphere.bubble);
    ViewAngles ahead{0, 0, 0, 1};
    r.SetView(0, &ahead);
    ASSERT_EQ(r.Render(), 0);
    ASSERT_EQ(sphere.bubble.requests.size(), 1u);
    const RECT& front = sphere.bubble.requests[0].first;
    const RECT& back = sphere.bubble.requests[0].second;
    EXPECT_TRUE(IsRectEmpty(&back) || (back.left == 0 && back.right == 0));
    EXPECT_GE(front.top, 256);
    EXPECT_LT(front.left, 128);
    EXPECT_GT(front.right, 128);
    sphere.bubble.SetTilesPending(0);
    ASSERT_EQ(r.Render(), 0);
    EXPECT_EQ(sphere.bubble.requests.size(), 1u);
}

}  // namespace
}  // namespace kuvo
