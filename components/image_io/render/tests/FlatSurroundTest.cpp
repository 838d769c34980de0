#include <gtest/gtest.h>

#include "SphereFixture.h"

namespace kuvo {
namespace {

// An 8-bit flat image whose every pixel holds its column + 8 x row.
MemoryImage IndexedFlat(int w, int h) {
    MemoryImage image(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) *image.PixelAt(x, y) = static_cast<uint8_t>(x + 8 * y);
    return image;
}

TEST(FlatSurroundTest, FlatViewClampsPanAndTiltAndMirrorsRows) {
    MemoryImage flat = IndexedFlat(8, 8), dest(8, 8, 1);
    CBubbleDewarp r;
    r.SetDestination(&dest);
    r.SetFlatImage(&flat);
    ViewAngles still{0, 0, 0, 1};
    r.SetView(1, &still);
    ASSERT_EQ(r.Render(), 0);
    EXPECT_EQ(r.LastLayer(), RenderLayer::kFlat);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(*dest.PixelAt(x, y), *flat.PixelAt(x, 7 - y)) << x << "," << y;
    // Flat mode now: pixels map to flat-image pixels with depth 0.
    POINT p;
    EXPECT_EQ(r.MapPixel(0, 0, &p), 0.0);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 7);

    ViewAngles beyond{4.0, -2.0, 0, 1};
    r.SetView(1, &beyond);
    r.Render();
    EXPECT_DOUBLE_EQ(r.Pan(), WARP_PI - 0.001);
    EXPECT_DOUBLE_EQ(r.Tilt(), -WARP_HALF_PI);
}

TEST(FlatSurroundTest, FlatZoomAndBackground) {
    MemoryImage flat = IndexedFlat(8, 8), dest(8, 8, 1);
    CBubbleDewarp r;
    r.SetDestination(&dest);
    r.SetFlatImage(&flat);
    ViewAngles two{0, 0, 0, 2};
    r.SetView(1, &two);
    ASSERT_EQ(r.Render(), 0);
    const int columns[8] = {1, 2, 2, 3, 3, 4, 4, 5};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(*dest.PixelAt(x, 0) % 8, columns[x]) << x;

    // Off the image: the destination palette's entry nearest to the black background.
    std::vector<RGBQUAD> palette(256, RGBQUAD{200, 200, 200, 0});
    palette[12] = RGBQUAD{3, 2, 1, 0};
    dest.SetPalette(palette);
    ViewAngles away{WARP_PI, 0, 0, 8};
    r.SetView(1, &away);
    ASSERT_EQ(r.Render(), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(*dest.PixelAt(x, y), 12);

    MemoryImage rgb(8, 8, 3);
    r.SetDestination(&rgb);
    EXPECT_EQ(r.Render(), 1);  // formats differ
    CBubbleDewarp empty;
    empty.SetDestination(&dest);
    EXPECT_EQ(empty.Render(), 1);  // neither a bubble nor a flat image
}

TEST(FlatSurroundTest, FlatBubbleIsDrawnFlat) {
    MemoryImage flat = IndexedFlat(8, 8), dest(8, 8, 1);
    MemoryBubble bubble(&flat);
    bubble.SetProjection(1);
    CBubbleDewarp r;
    r.SetDestination(&dest);
    r.SetSource(&bubble);
    ViewAngles still{0, 0, 0, 1};
    r.SetView(1, &still);
    ASSERT_EQ(r.Render(), 0);
    EXPECT_EQ(r.LastLayer(), RenderLayer::kFlat);
    EXPECT_EQ(*dest.PixelAt(3, 0), *flat.PixelAt(3, 7));
}

// A surround bubble is a cylindrical strip: front hemisphere in the left half, back in the right.
TEST(FlatSurroundTest, SurroundStrip) {
    test::NoiseSource two(128, 256, 4, 11), one(128, 128, 4, 12);
    for (auto* s : {&two, &one}) {
        s->bubble.SetProjection(5);
        s->bubble.SetStacked(s == &two);
        // Noise has no zero pixels to speak of; make sure none is exactly 0.
        for (int y = 0; y < s->image.Height(); ++y)
            for (int x = 0; x < s->image.Width(); ++x) s->image.PixelAt(x, y)[3] = 0xFF;
    }
    auto nonZero = [](const MemoryImage& img, int x0, int x1, int y0, int y1) {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                uint32_t v;
                std::memcpy(&v, img.PixelAt(x, y), 4);
                count += v != 0;
            }
        return count;
    };
    {
        MemoryImage dest(200, 100, 4);
        CBubbleDewarp r;
        r.SetDestination(&dest);
        r.SetSource(&two.bubble);
        ASSERT_EQ(r.Render(), 0);
        EXPECT_EQ(r.LastLayer(), RenderLayer::kSurround);
        int a, b, c;
        r.GetSurroundParams(&a, &b, &c);
        EXPECT_EQ(b, 0);
        EXPECT_GT(nonZero(dest, 0, 100, 0, 100), 9000);
        EXPECT_GT(nonZero(dest, 100, 200, 0, 100), 9000);
    }
    {
        MemoryImage dest(200, 100, 4);
        CBubbleDewarp r;
        r.SetDestination(&dest);
        r.SetSource(&one.bubble);
        ASSERT_EQ(r.Render(), 0);
        EXPECT_GT(nonZero(dest, 0, 100, 0, 100), 9000);
        EXPECT_EQ(nonZero(dest, 100, 200, 0, 100), 0);
    }
    {
        // Higher than wide: only rows 50 + 1 - 20 to 50 + 20 - 2 are reached.
        MemoryImage dest(40, 100, 4);
        CBubbleDewarp r;
        r.SetDestination(&dest);
        r.SetSource(&two.bubble);
        ASSERT_EQ(r.Render(), 0);
        EXPECT_EQ(nonZero(dest, 0, 40, 0, 31), 0);
        EXPECT_EQ(nonZero(dest, 0, 40, 69, 100), 0);
        EXPECT_GT(nonZero(dest, 0, 40, 31, 69), 0);
    }
}

}  // namespace
}  // namespace kuvo
