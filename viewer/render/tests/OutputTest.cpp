#include <gtest/gtest.h>

#include "Fixture.h"
#include "Output.h"

namespace kuvo::viewer {
namespace {

constexpr double kDeg = 180.0 / 3.141592654;

struct OutputFixture {
    std::unique_ptr<test::Content> sphere = test::PositionSphere(1024, true);
    COutput output;
    OutputFixture() {
        output.SetContent(&sphere->content);
        output.SetOutputRect({0, 0, 320, 240});
        EXPECT_EQ(output.SetSrcImage(0), 0);
    }
};

// The view's clamps and wraps: pan and tilt limits by the content and the switches, the wrap of
// any angle into [-180, 180], and the vertical field of a partial sphere.
TEST(OutputTest, ClampsAndWraps) {
    struct Row {
        const char* what;
        int backHemisphere, mirror, tiltLimit;
        double pan, tilt, expectPan, expectTilt;
    };
    const double limit = (3.141592654 * 0.5 - 0.001) * kDeg;  // about 89.94
    const Row rows[] = {
        {"full sphere wraps pan", 1, 0, 1, 450, 0, 90, 0},
        {"far below -360 wraps", 1, 0, 1, -700, 0, 20, 0},
        {"tilt limit", 1, 0, 1, 0, 100, 0, limit},
        {"tilt unlimited stays", 1, 0, 0, 0, 100, 0, 100},
        {"tilt unlimited wraps", 1, 0, 0, 0, 200, 0, -160},
        {"single hemisphere limits pan", 0, 0, 1, 100, 0, limit, 0},
        {"mirrored hemisphere wraps pan", 0, 1, 1, 300, 0, -60, 0},
    };
    for (const Row& row : rows) {
        OutputFixture f;
        f.sphere->content.Header().backHemisphere = static_cast<uint8_t>(row.backHemisphere);
        f.sphere->content.Header().mirrorFlag = static_cast<uint8_t>(row.mirror);
        f.output.SetNavigationLimits(1, row.tiltLimit, 1);
        kvoPTRZ view{row.pan, row.tilt, 0, 1};
        f.output.SetPTRZ(0, &view);
        EXPECT_NEAR(view.pan, row.expectPan, 1e-6) << row.what;
        EXPECT_NEAR(view.tilt, row.expectTilt, 1e-6) << row.what;
        kvoPTRZ back;
        f.output.GetPTRZ(&back, 0);
        EXPECT_NEAR(back.pan, view.pan, 1e-9) << row.what;
    }

    // A content of 90 degrees' vertical field: the zoom never falls below H / (2 f tan 45) and
    // the tilt keeps the view's upper edge inside 45 degrees (at the clamp's zoom).
    OutputFixture f;
    f.sphere->content.Header().fieldAngle = 90;
    kvoPTRZ view{0, 80, 0, 0.01};
    f.output.SetPTRZ(0, &view);
    const double focal = f.sphere->focal;
    EXPECT_GE(view.zoom, 240 / (2 * focal * std::tan(3.141592654 / 4)) - 1e-9);
    EXPECT_LE(view.tilt, 1e-9);

    // A zoom of 0 that reaches the renderer (zoom switch off, no header limits) becomes 1.0.
    OutputFixture z;
    z.output.SetNavigationLimits(1, 1, 0);
    kvoPTRZ zero{0, 0, 0, 0};
    z.output.SetPTRZ(0, &zero);
    EXPECT_EQ(z.output.GetRenderer()->Zoom(), 1.0);
}

// The renderer's zoom is the view's zoom times 0.64 of the window's diagonal over the focal
// length. With the zoom switch on it stays between diagonal / (2 f tan 1) and 2.8, and when that
// lower bound reaches 2.8 (a small sphere in a large window) it is the default view's zoom
// rescaled, whatever was asked; the header's smallest and largest zoom apply to the view's zoom
// first. The view's zoom reads back through the same factor.
TEST(OutputTest, ZoomRescaleAndLimits) {
    struct Row {
        const char* what;
        int sphere, zoomLimit;
        float minZoom, maxZoom;
        double zoom, expectRenderer;  // expectRenderer < 0: the view's zoom times the factor
    };
    const double diagonal = 400.0;  // a window of 320 x 240
    const double lower = diagonal / (2.0 * 510 * std::tan(1.0));
    const Row rows[] = {
        {"inside the limits", 1024, 1, 0, 0, 1.0, -1},
        {"below the lower bound", 1024, 1, 0, 0, 0.1, lower},
        {"above 2.8", 1024, 1, 0, 0, 10.0, 2.8},
        {"small sphere: the default zoom", 64, 1, 0, 0, 0.5, 1.5 * diagonal * 0.64 / 30},
        {"small sphere, another zoom asked", 64, 1, 0, 0, 3.0, 1.5 * diagonal * 0.64 / 30},
        {"header minimum", 1024, 0, 0.8f, 1.2f, 0.5, 0.8 * diagonal * 0.64 / 510},
        {"header maximum", 1024, 0, 0.8f, 1.2f, 2.0, 1.2 * diagonal * 0.64 / 510},
        {"between the header's", 1024, 0, 0.8f, 1.2f, 1.1, -1},
        {"header maximum, then the switch's bound", 1024, 1, 0, 8.0f, 7.0, 2.8},
    };
    for (const Row& row : rows) {
        auto sphere = test::PositionSphere(row.sphere, true);
        sphere->content.Header().minZoom = row.minZoom;
        sphere->content.Header().maxZoom = row.maxZoom;
        sphere->content.Header().defaultView[3] = 1.5f;
        COutput output;
        output.SetContent(&sphere->content);
        output.SetOutputRect({0, 0, 320, 240});
        ASSERT_EQ(output.SetSrcImage(0), 0);
        output.SetNavigationLimits(1, 1, row.zoomLimit);
        const double k = diagonal * 0.64 / sphere->focal;
        kvoPTRZ view{0, 0, 0, row.zoom};
        output.SetPTRZ(0, &view);
        const double expect = row.expectRenderer < 0 ? row.zoom * k : row.expectRenderer;
        EXPECT_NEAR(output.GetRenderer()->Zoom(), expect, 1e-6) << row.what;
        EXPECT_NEAR(view.zoom, expect / k, 1e-6) << row.what;
        EXPECT_NEAR(output.WindowDiagonal(), diagonal, 1e-9) << row.what;
    }
}

// A flat picture in a window larger than the picture: the smallest zoom that fills the window is
// above 3, so it is also the largest and the zoom is fixed.
TEST(OutputTest, FlatZoomIsFixedWhenThePictureIsSmall) {
    MemoryImage picture(100, 80, 3);
    MemoryContent content(&picture, 40);
    content.Header().flatFlag = 1;
    COutput output;
    output.SetContent(&content);
    output.SetOutputRect({0, 0, 400, 300});
    ASSERT_EQ(output.SetSrcImage(0), 0);
    for (double zoom : {0.5, 4.0, 10.0}) {
        kvoPTRZ view{0, 0, 0, zoom};
        output.SetPTRZ(0, &view);
        EXPECT_NEAR(view.zoom, std::max(400.0 / 99, 300.0 / 79), 1e-9) << zoom;
    }
    EXPECT_EQ(output.Render(), 0);
    EXPECT_EQ(output.GetRenderer()->LastFamily(), Family::kFlat);
}

// The back buffer: sized to multiples of 4, refused (with the message) when it cannot be had,
// freed when new content has no image, and when a frame cannot be drawn.
TEST(OutputTest, BackBuffer) {
    OutputFixture f;
    ASSERT_EQ(f.output.ResizeOutput(317, 241, 0), 0);
    EXPECT_EQ(f.output.Destination().Width(), 320);
    EXPECT_EQ(f.output.Destination().Height(), 244);
    EXPECT_TRUE(f.output.OutputReady());
    EXPECT_EQ(f.output.Render(), 0);

    EXPECT_EQ(f.output.ResizeOutput(70000, 10, 1), static_cast<int>(0x8007000E));
    EXPECT_EQ(f.output.LastError(), "Not enough memory.  Make window smaller.");
    EXPECT_FALSE(f.output.OutputReady());
    f.output.ClearLastError();
    EXPECT_EQ(f.output.ResizeOutput(0, 0, 1), static_cast<int>(0x8007000E));
    EXPECT_TRUE(f.output.LastError().empty());

    // Closing: the content's image is gone.
    f.sphere->content.SetImage(nullptr);
    EXPECT_EQ(f.output.SetSrcImage(0), static_cast<int>(0x80000016));
    EXPECT_TRUE(f.output.Destination().IsEmpty());
    EXPECT_FALSE(f.output.OutputReady());
    kvoPTRZ d;
    f.output.GetDefaultPTRZ(&d, 0);
    EXPECT_EQ(d.zoom, 1.0);
    EXPECT_EQ(f.output.GetSourceFocal(), 1.0);

    // A frame no part can draw (4 bytes a pixel, not a power of two) frees the back buffer.
    auto odd = test::NoiseContent(300, 300, 4, 1);
    odd->SetMirrored(true);
    COutput o;
    o.SetContent(&odd->content);
    o.SetOutputRect({0, 0, 64, 48});
    ASSERT_EQ(o.SetSrcImage(0), 0);
    EXPECT_NE(o.Render(), 0);
    EXPECT_TRUE(o.Destination().IsEmpty());
}

// The default view is kept in the content's header in degrees; the reset goes back to it and
// centres the output's origin.
TEST(OutputTest, DefaultView) {
    OutputFixture f;
    const kvoPTRZ radians{0.5, -0.25, 0.0, 1.5};
    f.output.SetDefaultPTRZ(1, &radians);
    EXPECT_NEAR(f.sphere->content.Header().defaultView[0], 0.5 * kDeg, 1e-4);
    EXPECT_EQ(f.sphere->content.Header().defaultView[3], 1.5f);
    f.output.SetOutputOrigin({10, 10});
    f.output.ResetPTRZ();
    kvoPTRZ now;
    f.output.GetPTRZ(&now, 1);
    EXPECT_NEAR(now.pan, 0.5, 1e-6);
    EXPECT_NEAR(now.tilt, -0.25, 1e-6);
    WarpPoint o;
    f.output.GetOutputOrigin(&o);
    EXPECT_EQ(o.x, 159.5);
    EXPECT_EQ(o.y, 119.5);
}

// The surround mode keeps the content's own projection and gives it back when it ends.
TEST(OutputTest, SurroundModeRestoresTheProjection) {
    for (int projection : {0, 1}) {
        OutputFixture f;
        f.sphere->content.Header().flatFlag = static_cast<uint8_t>(projection);
        f.output.SetSurroundDewarp(1, 90, -90, 0);
        EXPECT_EQ(f.sphere->content.Header().flatFlag, 5);
        f.output.SetSurroundDewarp(1, 80, -90, 0);  // again: still the original kept
        ASSERT_EQ(f.output.Render(), 0);
        EXPECT_EQ(f.output.GetRenderer()->LastFamily(), Family::kSurround);
        f.output.SetSurroundDewarp(0, 0, 0, 0);
        EXPECT_EQ(f.sphere->content.Header().flatFlag, projection);
    }
}

}  // namespace
}  // namespace kuvo::viewer
