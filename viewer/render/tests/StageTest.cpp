#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "Fixture.h"

namespace kuvo::viewer {
namespace {

const ViewAngles kLargeViews[] = {{30, 10, 0, 1}, {95, -5, 20, 0.8}, {-150, 60, 0, 2}};

uint32_t Hash(int x, int y, int bpp) {
    const uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
    return bpp == 1 ? (h >> 13) & 0xFF : (h >> 7) & 0xFFFF;
}

// The largest angle between the direction a 160 x 120 frame shows and the exact one, in source
// pixels.
double WorstErrorInPixels(CViewRenderer& r, MemoryImage& dest, test::Content& content) {
    const double pixelAngle = (test::kPi / 2) / content.focal;
    double worst = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            const test::Dir exact = test::Normalised(test::ExactRay(r, dest, x, y));
            const test::Dir shown =
                test::CodedDirection(test::Code(dest, x, y), content.image.Width(), content.focal, true);
            worst = std::max(worst, test::AngleBetween(shown, exact) / pixelAngle);
        }
    return worst;
}

// Sources of 1024 x 2048, 2048 x 4096 and 4096 x 8192 (the large stage) at 24 bits show the
// right directions, and at 8 and 16 bits the very positions the 24-bit frame shows.
TEST(StageTest, LargeSourcesAtEveryDepth) {
    for (int w : {1024, 2048, 4096}) {
        std::vector<uint32_t> positions[std::size(kLargeViews)];
        {
            auto s = test::PositionSphere(w, true);
            for (size_t v = 0; v < std::size(kLargeViews); ++v) {
                MemoryImage dest(64, 48, 3);
                CViewRenderer r;
                r.SetDestination(&dest);
                r.SetSource(&s->content);
                r.SetView(0, &kLargeViews[v]);
                ASSERT_EQ(r.Render(), 0) << w;
                EXPECT_EQ(r.LastFamily(), w == 4096 ? Family::kLarge : Family::kSse) << w;
                const double pixelAngle = (test::kPi / 2) / s->focal;
                double worst = 0;
                for (int y = 0; y < 48; ++y)
                    for (int x = 0; x < 64; ++x) {
                        const test::Dir exact = test::Normalised(test::ExactRay(r, dest, x, y));
                        const uint32_t code = test::Code(dest, x, y);
                        positions[v].push_back(code);
                        // The code keeps 12 bits of the row: the square comes from the direction.
                        const test::Dir shown =
                            test::CodedDirection(code, w, s->focal, true, exact.z >= 0 ? 1 : -1);
                        // Within a pixel of the horizon either hemisphere may show (the seam test
                        // checks where they meet).
                        if (test::HorizonDistance(r, test::ExactRay(r, dest, x, y)) < 1.0) continue;
                        worst = std::max(worst, test::AngleBetween(shown, exact) / pixelAngle);
                    }
                EXPECT_LE(worst, 1.2) << "width " << w << " view " << v;
            }
        }
        for (int bpp : {1, 2}) {
            test::Content c(w, 2 * w, bpp);
            c.SetStacked(true);
            for (int y = 0; y < 2 * w; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint32_t h = Hash(x, y, bpp);
                    std::memcpy(c.image.PixelAt(x, y), &h, bpp);
                }
            for (size_t v = 0; v < std::size(kLargeViews); ++v) {
                MemoryImage dest(64, 48, bpp);
                ASSERT_EQ(test::RenderWith(c.content, dest, kLargeViews[v], {true, true}), 0);
                int mismatches = 0;
                for (int y = 0; y < 48; ++y)
                    for (int x = 0; x < 64; ++x) {
                        const uint32_t code = positions[v][y * 64 + x];
                        const int px = code & 4095, py = (code >> 12) & 4095;
                        // Which square: the one whose hash matches (the 24-bit code keeps only
                        // 12 bits of the row).
                        const uint32_t shown = test::Code(dest, x, y);
                        if (shown != Hash(px, py, bpp) && shown != Hash(px, py + 4096, bpp) &&
                            shown != Hash(px, py + w, bpp))
                            ++mismatches;
                    }
                EXPECT_EQ(mismatches, 0) << "width " << w << " bpp " << bpp << " view " << v;
            }
        }
    }
}

// The stage of a frame is chosen for the content it draws: when the content's image changes
// under the renderer, the very first frame is drawn by the stage for the new size (not from the
// flags the old content left, which read past a smaller image or refuse a larger one).
TEST(StageTest, FirstFrameAfterAContentChangeUsesTheNewContentsStage) {
    auto odd = test::PositionSphere(1000, true);
    auto pow2 = test::PositionSphere(1024, true);
    MemoryContent content(&odd->image, odd->focal);
    content.Header() = odd->content.Header();
    MemoryImage dest(160, 120, 3);
    CViewRenderer r;
    r.SetMmxFlag(true);
    r.SetSseFlag(true);
    r.SetDestination(&dest);
    r.SetSource(&content);
    const ViewAngles view{20, 10, 0, 1};
    r.SetView(0, &view);
    ASSERT_EQ(r.Render(), 0);
    EXPECT_EQ(r.LastFamily(), Family::kDirectMmx);
    for (test::Content* next : {pow2.get(), odd.get()}) {
        // As the output view does when it takes new content: the image and the focal value.
        content.SetImage(&next->image);
        r.SetFocal(next->focal);
        ASSERT_EQ(r.Render(), 0);
        EXPECT_EQ(r.LastFamily(), next == pow2.get() ? Family::kSse : Family::kDirectMmx);
        EXPECT_LE(WorstErrorInPixels(r, dest, *next), 1.2) << next->image.Width();
    }
}

// The any-size stage called on its own chooses for the content it draws too: after a change from
// a power-of-two image to one of 1000 pixels it draws the new image itself (the old flag would
// hand it to the power-of-two stages, which refuse it), and after the change back it hands it on.
TEST(StageTest, DirectStageChoosesForTheNewContent) {
    auto odd = test::PositionSphere(1000, true);
    auto pow2 = test::PositionSphere(1024, true);
    MemoryContent content(&pow2->image, pow2->focal);
    content.Header() = pow2->content.Header();
    MemoryImage dest(160, 120, 3);
    CViewRenderer r;
    r.SetDestination(&dest);
    r.SetSource(&content);
    const ViewAngles view{20, 10, 0, 1};
    r.SetView(0, &view);
    ASSERT_EQ(r.CSphereDirectStage::Render(), 0);
    EXPECT_EQ(r.CTileGrid::LastFamily(), Family::kSse);
    for (test::Content* next : {odd.get(), pow2.get()}) {
        content.SetImage(&next->image);
        r.SetFocal(next->focal);
        ASSERT_EQ(r.CSphereDirectStage::Render(), 0) << next->image.Width();
        EXPECT_EQ(r.CTileGrid::LastFamily(), next == odd.get() ? Family::kDirect : Family::kSse);
        EXPECT_LE(WorstErrorInPixels(r, dest, *next), 1.2) << next->image.Width();
    }
}

// A single hemisphere's missing side shows the outside value (palette index 255 on 8-bit output,
// black otherwise) in the tiled families; the source is never written, not even for a 16 x 16
// image that the corner's 64 x 8 pixels would overrun.
TEST(StageTest, TheSourceIsNeverWritten) {
    for (int w : {16, 256})
        for (int bpp : {1, 3}) {
            auto s = test::NoiseContent(w, w, bpp, 11);
            const std::vector<uint8_t> before(s->image.Pixels(), s->image.Pixels() + s->image.Stride() * w);
            for (test::Flags f :
                 {test::Flags{false, false}, test::Flags{true, false}, test::Flags{true, true}}) {
                MemoryImage dest(64, 32, bpp);
                ASSERT_EQ(test::RenderWith(s->content, dest, {180, 0, 0, 2}, f), 0);
                for (int y = 0; y < 32; ++y)
                    for (int x = 0; x < 64; ++x)
                        ASSERT_EQ(test::Code(dest, x, y), bpp == 1 ? 255u : 0u) << w << " " << x << "," << y;
            }
            EXPECT_TRUE(std::equal(before.begin(), before.end(), s->image.Pixels())) << w << " " << bpp;
        }
}

// The smooth family: the six-point sample reproduces a linear ramp at the exact position (the
// nearest families are up to half a level per pixel off), and sharpening keeps the outer rows
// and columns.
TEST(StageTest, SmoothAndSharpen) {
    test::Content ramp(256, 512, 3);
    ramp.SetStacked(true);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t* p = ramp.image.PixelAt(x, y);
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y % 256);
            p[2] = 100;
        }
    const ViewAngles view{20, 15, 10, 3};
    MemoryImage smooth(64, 48, 3), sharp(64, 48, 3);
    Family family;
    ASSERT_EQ(test::RenderWith(ramp.content, smooth, view, {true, true}, &family, 1), 0);
    ASSERT_EQ(family, Family::kSmooth);
    CViewRenderer probe;
    probe.SetDestination(&smooth);
    probe.SetSource(&ramp.content);
    probe.SetView(0, &view);
    double worst = 0;
    for (int y = 2; y < 46; ++y)
        for (int x = 2; x < 62; ++x) {
            double u, v;
            WarpPoint p{static_cast<double>(x), static_cast<double>(y)};
            smooth.PixelToCentred(p);
            probe.MapPoint(p.x, p.y, &u, &v);
            const double sx = u + 127.5, sy = v + 127.5;
            const uint8_t* px = smooth.PixelAt(x, y);
            worst = std::max({worst, std::fabs(px[0] - sx), std::fabs(px[1] - sy), std::fabs(px[2] - 100.0)});
        }
    // The 1/64 fractions and the rounding cost up to about a level.
    EXPECT_LE(worst, 1.5);
    // Four pixels at once or one by one (a row's last pixels), the same sums: a narrower output
    // with the same origin shows the same pixels where the two overlap.
    MemoryImage narrow(62, 48, 3);
    narrow.SetOrigin(smooth.GetOrigin());
    ASSERT_EQ(test::RenderWith(ramp.content, narrow, view, {true, true}, &family, 1), 0);
    for (int y = 0; y < 48; ++y)
        EXPECT_EQ(std::memcmp(smooth.PixelAt(0, y), narrow.PixelAt(0, y), 62 * 3), 0) << y;

    ASSERT_EQ(test::RenderWith(ramp.content, sharp, view, {true, true}, &family, 3), 0);
    ASSERT_EQ(family, Family::kSmooth);
    EXPECT_EQ(std::memcmp(smooth.PixelAt(0, 0), sharp.PixelAt(0, 0), 64 * 3), 0);
    EXPECT_EQ(std::memcmp(smooth.PixelAt(0, 47), sharp.PixelAt(0, 47), 64 * 3), 0);
    for (int y = 0; y < 48; ++y) {
        EXPECT_EQ(std::memcmp(smooth.PixelAt(0, y), sharp.PixelAt(0, y), 3), 0);
        EXPECT_EQ(std::memcmp(smooth.PixelAt(63, y), sharp.PixelAt(63, y), 3), 0);
    }
}

// A content whose tiles are still decoding is asked for the source rectangles the frame needs:
// the lower (back) square's first, in image rows; the other one empty when the view does not
// reach it; nothing is asked of a content that has all its tiles.
TEST(StageTest, TileRequestsOfTheFrame) {
    auto s = test::PositionSphere(512, true);
    MemoryImage dest(96, 64, 3);
    struct Case {
        double pan;
        bool lower, upper;
    };
    for (const Case& c : {Case{0, true, false}, Case{180, false, true}, Case{90, true, true}}) {
        s->content.requests.clear();
        s->content.SetTilesPending(1);
        ASSERT_EQ(test::RenderWith(s->content, dest, {c.pan, 0, 0, 1}, {true, true}), 0);
        ASSERT_EQ(s->content.requests.size(), 1u) << c.pan;
        const RECT &lower = s->content.requests[0].first, &upper = s->content.requests[0].second;
        EXPECT_EQ(!IsRectEmpty(&lower), c.lower) << c.pan;
        EXPECT_EQ(!IsRectEmpty(&upper), c.upper) << c.pan;
        if (c.lower) {
            EXPECT_GE(lower.top, 512) << c.pan;
        }
        if (c.upper) {
            EXPECT_LT(upper.bottom, 512) << c.pan;
        }
    }
    s->content.requests.clear();
    s->content.SetTilesPending(0);
    ASSERT_EQ(test::RenderWith(s->content, dest, {0, 0, 0, 1}, {true, true}), 0);
    EXPECT_TRUE(s->content.requests.empty());
}

// Picking: a view pixel to its content pixel (the lower square for positive depth) and back.
TEST(StageTest, ViewAndContentPixels) {
    auto s = test::PositionSphere(1024, true);
    MemoryImage dest(320, 240, 3);
    CViewRenderer r;
    r.SetDestination(&dest);
    r.SetSource(&s->content);
    const ViewAngles ahead{0, 0, 0, 1};
    r.SetView(0, &ahead);
    POINT p;
    EXPECT_GT(r.MapPixel(160, 120, &p), 0.0);
    // View (0.5, 0.5) from the centre: just right of and below the lens axis.
    EXPECT_EQ(p.x, 512);
    EXPECT_EQ(p.y, 1024 + 511);
    POINT back;
    EXPECT_EQ(r.MapPixel2(1.0, p.x, p.y, &back), 1);
    EXPECT_LE(std::abs(back.x - 160), 1);
    EXPECT_LE(std::abs(back.y - 120), 1);
    const ViewAngles behind{180, 0, 0, 1};
    r.SetView(0, &behind);
    EXPECT_LT(r.MapPixel(160, 120, &p), 0.0);
    EXPECT_LT(p.y, 1024);  // the upper square
}

// The grid: tile counts and clipping, reuse of the arrays while the rounded size stays, the
// empty grid, and the horizon of a view that looks along the lens's rim.
TEST(StageTest, TileGrid) {
    CViewRenderer r;
    ASSERT_EQ(r.BuildTileGrid(100, 70), 1);
    EXPECT_EQ(r.Columns(), 4);
    EXPECT_EQ(r.Rows(), 3);
    const CTileGrid::Tile& last = r.Tiles()[2 * 4 + 3];
    EXPECT_EQ(last.left, 96);
    EXPECT_EQ(last.right, 100);
    EXPECT_EQ(last.top, 64);
    EXPECT_EQ(last.bottom, 70);
    const int32_t* arrays = r.TileArrayIdentity();
    ASSERT_EQ(r.BuildTileGrid(110, 90), 1);
    EXPECT_EQ(r.TileArrayIdentity(), arrays);
    EXPECT_EQ(r.Tiles()[2 * 4 + 3].right, 110);
    EXPECT_EQ(r.Tiles()[2 * 4 + 3].bottom, 90);
    ASSERT_EQ(r.BuildTileGrid(0, 0), 1);
    EXPECT_EQ(r.Columns(), 0);
    EXPECT_TRUE(r.Tiles().empty());

    for (int n : {1, 2, 1024}) EXPECT_EQ(IsPowerOfTwo(n), 1) << n;
    for (int n : {0, 3, 1000}) EXPECT_EQ(IsPowerOfTwo(n), 0) << n;
    POINT a = RoundToPoint({2.5, -2.5}), b = RoundToPoint({-0.4, 0.4});
    EXPECT_EQ(a.x, 3);
    EXPECT_EQ(a.y, -3);
    EXPECT_EQ(b.x, 0);
    EXPECT_EQ(b.y, 0);

    // Pan 90: forward and up have no depth part, so the horizon is vertical through the column of
    // the destination's origin.
    auto s = test::PositionSphere(256, true);
    MemoryImage dest(96, 64, 3);
    dest.SetOrigin({40.5, 31.5});
    r.SetDestination(&dest);
    r.SetSource(&s->content);
    const ViewAngles side{90, 0, 0, 1};
    r.SetView(0, &side);
    ASSERT_EQ(r.Render(), 0);
    EXPECT_EQ(r.HorizonSense(), 1);
    for (int32_t c : r.HorizonByRow()) EXPECT_EQ(c, 40);
}

}  // namespace
}  // namespace kuvo::viewer
