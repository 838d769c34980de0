// The coordinate transforms and the six-point interpolation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "warp_geometry/DiscLanes.h"
#include "warp_geometry/PixelRows.h"
#include "warp_geometry/WarpGeometry.h"
#include "warp_geometry/WideMath.h"

using namespace kuvo;

TEST(FisheyeTransform, ConstructionAndIdentityAxes) {
    FisheyeTransform t;
    EXPECT_EQ(512.0f, t.GetRadius());
    EXPECT_FALSE(t.IsOrientationPositive());
    FlatTransform flat;
    EXPECT_TRUE(flat.IsOrientationPositive());

    t.SetOrientation(1);
    t.SetRadius(100.0f);
    t.SetViewPoint(ViewPoint());
    t.SetReferenceView(ViewPoint());
    FloatPoint3 out;
    ASSERT_TRUE(t.Forward({0, 0}, out));
    EXPECT_FLOAT_EQ(0.0f, out.x);
    EXPECT_FLOAT_EQ(0.0f, out.y);
    EXPECT_FLOAT_EQ(100.0f, out.z);  // z = f = scale * R
    EXPECT_FLOAT_EQ(1.0f, t.GetForwardZ());
    EXPECT_FLOAT_EQ(0.0f, t.GetRightZ());
    EXPECT_FLOAT_EQ(0.0f, t.GetDownZ());
}

TEST(FisheyeTransform, ForwardAndInverseAgree) {
    // A table of views; each maps view-plane points into the fisheye and back.
    const struct {
        float pan, tilt, rot, scale, refPan, refTilt;
        int sign;
    } views[] = {
        {0, 0, 0, 1, 0, 0, 1},
        {0.5f, 0.3f, 0.2f, 0.8f, 0, 0, 1},
        {-1.2f, -0.4f, 0.7f, 1.5f, 0.3f, 0.2f, 1},
        {0.9f, 0.6f, -0.3f, 1, 0, 0, 0},
        {2.5f, 0.1f, 0, 1, 0.4f, -0.2f, 0},
    };
    for (size_t v = 0; v < sizeof(views) / sizeof(views[0]); ++v) {
        const auto& c = views[v];
        FisheyeTransform t;
        t.SetOrientation(c.sign);
        t.SetRadius(255.0f);
        t.SetViewPoint(ViewPoint(c.pan, c.tilt, c.rot, c.scale));
        t.SetReferenceView(ViewPoint(c.refPan, c.refTilt, 0));
        for (float px = -150; px <= 150; px += 50)
            for (float py = -120; py <= 120; py += 40) {
                FloatPoint3 f;
                ASSERT_TRUE(t.Forward({px, py}, f));
                FloatPoint back;
                ASSERT_TRUE(t.Inverse(f, back)) << v;
                EXPECT_NEAR(px, back.x, 0.05f) << v << " " << px << "," << py;
                EXPECT_NEAR(py, back.y, 0.05f) << v << " " << px << "," << py;
            }
    }
}

TEST(FisheyeTransform, DirectionsBehindTheViewAreRefused) {
    FisheyeTransform t;
    t.SetOrientation(1);
    t.SetRadius(100.0f);
    t.SetViewPoint(ViewPoint());
    t.SetReferenceView(ViewPoint());
    FloatPoint out;
    EXPECT_FALSE(t.Inverse({10, 20, -1}, out));  // back hemisphere, forward view
    EXPECT_TRUE(t.Inverse({10, 20, 1}, out));
    // The optical axis maps to the view centre; turned away it is refused.
    EXPECT_TRUE(t.Inverse({0, 0, 1}, out));
    EXPECT_FLOAT_EQ(0.0f, out.x);
    t.SetViewPoint(ViewPoint(warp::kPi, 0, 0));
    EXPECT_FALSE(t.Inverse({0, 0, 1}, out));
    EXPECT_TRUE(t.Inverse({0, 0, -1}, out));
    // A view-plane point along the optical axis maps to the centre.
    t.SetViewPoint(ViewPoint(0.4f, 0.2f, 0));
    FloatPoint3 f;
    t.Forward({0, 0}, f);
    FloatPoint centre;
    ASSERT_TRUE(t.Inverse(f, centre));
    EXPECT_NEAR(0.0f, centre.x, 1e-3f);
}

TEST(FisheyeTransform, OrientationChangesOnlyOnANewSign) {
    FisheyeTransform t;
    t.SetReferenceView(ViewPoint(0.3f, 0.4f, 0.1f));
    t.SetViewPoint(ViewPoint(0.2f, 0.5f, 0));
    const Vector3 before = t.Ahead();
    t.SetOrientation(0);  // sign already -1
    EXPECT_EQ(before.y, t.Ahead().y);
    t.SetOrientation(1);
    EXPECT_NE(before.y, t.Ahead().y);
    EXPECT_TRUE(t.IsOrientationPositive());
}

TEST(FlatTransform, PanShiftsByTheOriginAndScaleSizes) {
    FlatTransform t;
    t.SetOrigin({200, 100});
    t.SetViewPoint(ViewPoint(warp::kPi, 0, 0, 2.0f));
    FloatPoint3 f;
    t.Forward({10, 10}, f);
    EXPECT_FLOAT_EQ(205.0f, f.x);
    EXPECT_FLOAT_EQ(5.0f, f.y);
    FloatPoint b;
    t.Inverse(f, b);
    EXPECT_FLOAT_EQ(10.0f, b.x);
    EXPECT_FLOAT_EQ(10.0f, b.y);
}

namespace {
struct Grid {
    std::vector<uint8_t> px;
    PixelRows rows;
    Grid(int w, int h) : px(size_t(w) * h * 4) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &px[(size_t(y) * w + x) * 4];
                p[0] = uint8_t(10 * x + y);
                p[1] = uint8_t(20 + 3 * y);
                p[2] = uint8_t(200 - x);
                p[3] = 77;
            }
        rows = PixelRows(px.data(), w, h, w * 4, 4);
    }
};
}  // namespace

TEST(Interpolation, ExactPositionsAndEdges) {
    Grid g(8, 6);
    uint8_t out[4] = {1, 1, 1, 1};
    const uint8_t* p = g.rows.At(3, 2);
    ASSERT_TRUE(InterpolateMasked(g.rows, nullptr, {3, 2}, out));
    EXPECT_EQ(p[0], out[0]);
    EXPECT_EQ(p[2], out[2]);
    EXPECT_EQ(0, out[3]);
    InterpolateClamping(g.rows, {3, 2}, out);
    EXPECT_EQ(p[1], out[1]);
    EXPECT_EQ(0, out[3]);
    InterpolateWrapping(g.rows, false, {3, 2}, out);
    EXPECT_EQ(77, out[3]);  // all four bytes

    // A linear ramp is reproduced between pixels.
    InterpolateClamping(g.rows, {3.5f, 2}, out);
    EXPECT_NEAR(0.5 * (g.rows.At(3, 2)[0] + g.rows.At(4, 2)[0]), out[0], 1.0);

    // Masked: nearest pixel outside the source or on a zero mask byte leaves the target.
    uint8_t keep[4] = {9, 9, 9, 9};
    EXPECT_FALSE(InterpolateMasked(g.rows, nullptr, {-0.6f, 2}, keep));
    EXPECT_FALSE(InterpolateMasked(g.rows, nullptr, {7.6f, 2}, keep));
    std::vector<uint8_t> m(8 * 6, 1);
    m[2 * 8 + 3] = 0;
    PixelRows mask(m.data(), 8, 6, 8, 1);
    EXPECT_FALSE(InterpolateMasked(g.rows, &mask, {3.2f, 1.8f}, keep));
    EXPECT_EQ(9, keep[0]);
    EXPECT_TRUE(InterpolateMasked(g.rows, &mask, {4.2f, 1.8f}, keep));

    // Clamping: a base point outside reads black.
    InterpolateClamping(g.rows, {-1.0f, 2}, out);
    EXPECT_EQ(0, out[0]);
    // Far-away and non-finite positions read nothing outside the image.
    InterpolateClamping(g.rows, {1e30f, -1e30f}, out);
    InterpolateClamping(g.rows, {NAN, 0}, out);
    EXPECT_FALSE(InterpolateMasked(g.rows, nullptr, {NAN, 0}, keep));
    InterpolateWrapping(g.rows, true, {INFINITY, 3}, out);

    // Wrapping: x = -0.5 takes the base point from the last column and its right-hand
    // neighbour from the first one.
    InterpolateWrapping(g.rows, true, {-0.5f, 2}, out);
    const double fx = 0.5;
    const double expect = (1 - fx * fx) * g.rows.At(7, 2)[1] + (fx * fx / 2 + fx / 2) * g.rows.At(0, 2)[1] +
                          (fx * fx / 2 - fx / 2) * g.rows.At(6, 2)[1];
    EXPECT_NEAR(expect, out[1], 1.0);
    // A source that is not 4 bytes a pixel gives zeros.
    PixelRows three(g.px.data(), 8, 6, 32, 3);
    InterpolateWrapping(three, false, {2, 2}, out);
    EXPECT_EQ(0, out[0] | out[1] | out[2] | out[3]);
}

namespace {

// The engines' own arctangent, sine and cosine stay within a few float units of the library's over
// the whole quarter turn: 2e-7 radian moves a position by at most 1e-3 pixel on a disc of radius 8000,
// far below what changes an interpolated byte by more than one level.
TEST(EngineTrigonometry, FollowsTheLibrary) {
    double worst = 0;
    for (int i = 0; i <= 2000; ++i)
        for (int j = 0; j <= 2000; j += (i % 97 == 0) ? 1 : 37) {
            const float y = float(i) / 7.0f, x = float(j) / 3.0f;
            if (x == 0 && y == 0) continue;
            worst = std::fmax(worst,
                              std::fabs(double(kuvo::AngleOfRatio(y, x)) - std::atan2(double(y), double(x))));
        }
    EXPECT_LT(worst, 2e-7);
    EXPECT_EQ(kuvo::AngleOfRatio(0.0f, 5.0f), 0.0f);
    // And its sine and cosine of a quarter turn.
    double sinWorst = 0, cosWorst = 0;
    for (int i = 0; i <= 10000; ++i) {
        const float a = float(i) * 1.5707963f / 10000;
        float s, c;
        kuvo::QuarterSinCos(a, s, c);
        sinWorst = std::fmax(sinWorst, std::fabs(s - std::sin(double(a))));
        cosWorst = std::fmax(cosWorst, std::fabs(c - std::cos(double(a))));
    }
    EXPECT_LT(sinWorst, 3e-7);
    EXPECT_LT(cosWorst, 3e-7);
    EXPECT_NEAR(kuvo::AngleOfRatio(5.0f, 0.0f), std::acos(0.0), 2e-7);
}

#if defined(__SSE2__)
// The four-lane forms the engines use four columns at a time give each lane the one-lane result to
// the bit (outputs stay the same bytes): steep and shallow ratios, both sides of the 22.5-degree
// reduction, zero and negative denominators, and the disc positions on and off the axis, in front
// and behind.
TEST(EngineTrigonometry, FourLanesMatchOneLaneToTheBit) {
    const float pairs[][2] = {{0, 5},           {5, 0},         {0, 0},       {-1, -2},
                              {0.41421356f, 1}, {0.4142f, 1},   {0.4143f, 1}, {1, 1},
                              {3, 1e-30f},      {1e-20f, 7},    {123.5f, 77}, {77, 123.5f},
                              {1, 0.9999f},     {2e-7f, 1e-7f}, {1e6f, 3},    {3, 1e6f}};
    const size_t n = sizeof(pairs) / sizeof(pairs[0]);
    for (size_t i = 0; i + 4 <= n; i += 4) {
        alignas(16) float y[4], x[4], got[4];
        for (int l = 0; l < 4; ++l) y[l] = pairs[i + l][0], x[l] = pairs[i + l][1];
        _mm_store_ps(got, kuvo::AngleOfRatio4(_mm_load_ps(y), _mm_load_ps(x)));
        for (int l = 0; l < 4; ++l)
            EXPECT_EQ(got[l], kuvo::AngleOfRatio(y[l], x[l])) << y[l] << " / " << x[l];
    }
    for (int i = 0; i < 1000; i += 4) {
        alignas(16) float a[4], s4[4], c4[4];
        for (int l = 0; l < 4; ++l) a[l] = float(i + l) * 1.5707963f / 999;
        __m128 s, c;
        kuvo::QuarterSinCos4(_mm_load_ps(a), s, c);
        _mm_store_ps(s4, s);
        _mm_store_ps(c4, c);
        for (int l = 0; l < 4; ++l) {
            float s1, c1;
            kuvo::QuarterSinCos(a[l], s1, c1);
            EXPECT_EQ(s4[l], s1) << a[l];
            EXPECT_EQ(c4[l], c1) << a[l];
        }
    }
    // Disc positions: (X, Y, Z) of four columns, one of them on the axis, two behind.
    const float kR = kuvo::warp::kTwoOverPi * 1023.0f, sigma = -1.0f;
    const kuvo::FloatPoint centre{1023.5f, 1023.5f};
    alignas(16) const float X[4] = {0.0f, 300.5f, -700.25f, 1e-9f}, Y[4] = {0.0f, -20.0f, 650.0f, 0.0f},
                            Z[4] = {900.0f, -400.0f, 10.0f, -5.0f};
    kuvo::DiscLanes lanes;
    kuvo::DiscPositions4(_mm_load_ps(X), _mm_load_ps(Y), _mm_load_ps(Z), kR, sigma, centre, lanes);
    EXPECT_EQ(lanes.behind, 0b1010);
    for (int l = 0; l < 4; ++l) {
        const float rho = std::sqrt(X[l] * X[l] + Y[l] * Y[l]);
        kuvo::FloatPoint s = centre;
        if (rho >= kuvo::warp::kEps) {
            const float k = kuvo::AngleOfRatio(rho, std::fabs(Z[l])) * kR / rho;
            s.x += k * X[l];
            s.y += k * sigma * Y[l];
        }
        EXPECT_EQ(lanes.x[l], s.x) << l;
        EXPECT_EQ(lanes.y[l], s.y) << l;
    }
}

#if defined(KUVO_WIDE_LANES)
__attribute__((target("avx2"))) void LibrarySinCos8Of(const float* angles, float* sines, float* cosines) {
    __m256 s, c;
    kuvo::wide::LibrarySinCos8(_mm256_loadu_ps(angles), s, c);
    _mm256_storeu_ps(sines, s);
    _mm256_storeu_ps(cosines, c);
}
#endif

// The equirect quarter map's sine and cosine are the library's to the bit: the edges of its range
// (the smallest angle, both sides of 45 degrees, 90 degrees and the float just past it that a
// position on the rim gives), the angles of the map's own grid for two disc sizes, and every
// 4099th float of the range; four lanes and, where the processor runs them, eight.
TEST(EngineTrigonometry, LibrarySineAndCosineToTheBit) {
    std::vector<float> angles = {1e-30f,
                                 1.4e-45f,
                                 1e-7f,
                                 std::nextafter(0.78539816f, 0.0f),
                                 0.78539816f,
                                 std::nextafter(0.78539816f, 1.0f),
                                 1.57079625f,
                                 1.5707963f,
                                 kuvo::warp::kHalfPi,
                                 std::nextafter(kuvo::warp::kHalfPi, 2.0f)};
    for (int N : {2048, 1000}) {
        const float R = N / 2 - 1.0f, c = N / 2 - 0.5f;
        for (int i = N / 2; i < N; i += 7)
            for (int j = N / 2; j < N; j += 3) {
                const float d = std::sqrt((j - c) * (j - c) + (i - c) * (i - c));
                angles.push_back(kuvo::warp::kHalfPi * (d > R ? R - 1.0f : d) / R);
            }
    }
    for (float a = 1e-6f; a <= kuvo::warp::kHalfPi;) {
        angles.push_back(a);
        uint32_t bits;
        std::memcpy(&bits, &a, 4);
        bits += 4099;
        std::memcpy(&a, &bits, 4);
    }
    while (angles.size() % 8) angles.push_back(1.0f);
    size_t wrong = 0;
#if defined(KUVO_WIDE_LANES)
    // And the eight-lane form the wide paths use.
    if (kuvo::wide::Enabled())
        for (size_t i = 0; i < angles.size(); i += 8) {
            float s8[8], c8[8];
            LibrarySinCos8Of(&angles[i], s8, c8);
            for (int l = 0; l < 8; ++l)
                if (s8[l] != std::sin(angles[i + l]) || c8[l] != std::cos(angles[i + l]))
                    if (wrong++ < 5) ADD_FAILURE() << "eight lanes, angle " << angles[i + l];
        }
#endif
    for (size_t i = 0; i < angles.size(); i += 4) {
        alignas(16) float s4[4], c4[4];
        __m128 s, c;
        kuvo::LibrarySinCos4(_mm_loadu_ps(&angles[i]), s, c);
        _mm_store_ps(s4, s);
        _mm_store_ps(c4, c);
        for (int l = 0; l < 4; ++l) {
            const float a = angles[i + l];
            if (s4[l] != std::sin(a) || c4[l] != std::cos(a)) {
                if (wrong++ < 5) ADD_FAILURE() << "angle " << a << ": " << s4[l] << " " << c4[l];
            }
        }
    }
    EXPECT_EQ(0u, wrong);
}
#endif

}  // namespace
