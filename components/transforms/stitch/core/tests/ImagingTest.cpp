// The stitcher's pixel work: remapping engine, two-hemisphere projection and merge, circle mask,
// filters, pyramid, shift search, tone and colour matching.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ImageTrf.h"
#include "RGBAdjust.h"
#include "ShiftSearch.h"
#include "SphereRender.h"
#include "StitchFilters.h"
#include "StitchPyramid.h"
#include "StitchRandom.h"
#include "ToneMatcher.h"

namespace {

// Fills all four channels with repeatable noise: the same seed gives the same bytes, which the
// pinned digests further down depend on. A non-zero smooth runs a box mean of that size over it,
// so neighbouring pixels resemble each other; a size of 1 averages a window of one pixel and
// changes nothing.
kuvo::StitchImage Noise(int w, int h, uint32_t seed, int smooth = 0) {
    kuvo::StitchRandom random(seed);
    kuvo::StitchImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = image.Pixel(x, y);
            // The offset of 30 keeps the colour channels off zero. RegionDifference leaves pure
            // black pixels out of its count, so a black noise pixel would upset the exact counts
            // expected of it below.
            for (int c = 0; c < 4; ++c) p[c] = uint8_t(30 + random.Below(200));
        }
    if (smooth) {
        kuvo::StitchImage out(w, h);
        kuvo::BlurImage blur;
        blur.SetSource(&image);
        // SetTarget comes after SetSource because it copies the source into the target. BlurBox
        // then writes only the inner pixels, so the border of the result is the unblurred noise.
        blur.SetTarget(&out);
        blur.BlurBox(smooth);
        return out;
    }
    return image;
}

// The simplest map for the remapping engine: the engine hands in a target position and reads the
// source at the position given back. With dx and dy at zero each target pixel reads the same
// source pixel; other values shift the reading point, so dx = 0.5 makes target column 2 read
// source column 2.5.
class Identity : public kuvo::ImageTrfFramework {
public:
    void Map(double x, double y, double& u, double& v) override {
        u = x + dx;
        v = y + dy;
    }
    double dx = 0, dy = 0;
};

TEST(Remapping, IdentityCopiesPixelsAndGridKeepsTargetAlpha) {
    kuvo::StitchImage source = Noise(40, 30, 1), target(40, 30, 7);
    Identity id;
    id.SetImages(&source, &target);
    ASSERT_EQ(id.Run(), 0);
    // Without a grid spacing set, the run writes all four channels, so the target's initial 7 is
    // gone from its alpha too.
    EXPECT_EQ(std::memcmp(source.Bits(), target.Bits(), 40 * 30 * 4), 0);  // alpha included
    kuvo::StitchImage grid(40, 30, 7);
    Identity g;
    g.SetImages(&source, &grid);
    const kuvo::StitchRect inner{0, 0, 32, 24};
    // The first rectangle is for the source, where null sets no limit, and the second for the
    // target. The 32 by 24 area is a whole number of 8-pixel grid cells in both directions.
    g.SetRegions(nullptr, &inner);
    g.gridSpacing = 8;
    ASSERT_EQ(g.Run(), 0);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            ASSERT_EQ(std::memcmp(grid.Pixel(x, y), source.Pixel(x, y), 3), 0) << x << "," << y;
            // In grid mode only the three colour channels are written, so alpha still holds the 7
            // the target was created with. Callers that need the source's alpha can't get it from
            // a grid run.
            ASSERT_EQ(grid.Pixel(x, y)[3], 7);
        }
    double many[31] = {};
    // More values than the map takes are refused with an error code. The array really holds 31
    // doubles, so the call itself passes valid memory.
    EXPECT_EQ(g.SetParameters(31, many), int32_t(0x80000004));
}

TEST(Remapping, SnappedFractionsStayInRange) {
    // Positions a hair below a whole pixel on one axis and between pixels on the other.
    kuvo::StitchImage source(8, 8), target(6, 6);
    // The ramp depends on x alone, so the choice of row can't alter the expected value and a wrong
    // result points to the blending weights.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) source.Pixel(x, y)[0] = uint8_t(x * 30);
    Identity id;
    id.dx = 0.5;
    // Target row 2 reads source row 1.995, close enough to 2 for its fraction to be snapped, while
    // the column fraction stays at one half. The mixed case needs both weights to stay in range.
    id.dy = -0.005;
    id.SetImages(&source, &target);
    ASSERT_EQ(id.Run(), 0);
    EXPECT_EQ(target.Pixel(2, 2)[0], 75);  // halfway between 60 and 90, no wrap-around
}

TEST(TwoHemisphere, DiscCentresLieOnTheNinetyDegreeCircle) {
    kuvo::StitchImage source(100, 100), target(200, 400);
    kuvo::ImageTrf_2HCFin remap;
    remap.SetImages(&source, &target);
    // Disc radius and centre in pixel-centre coordinates: a target 200 wide has its middle at
    // 99.5, between columns 99 and 100. The second disc lies one width lower, so its centre is at
    // row 299.5.
    const double geometry[3] = {99, 99.5, 99.5};
    remap.SetOutputGeometry(3, geometry);
    // Lens radius, centre x, centre y, rotation and offset. With no rotation or offset the two
    // disc centres must land exactly one radius left and right of the lens centre, at 10 and 90.
    const double lens[5] = {40, 50, 50, 0, 0};
    remap.SetParameters(5, lens);
    remap.SetHemisphere(1);
    double u, v;
    remap.Map(99.5, 99.5, u, v);
    EXPECT_NEAR(u, 50 - 40, 1e-6);
    EXPECT_NEAR(v, 50, 1e-6);
    remap.Map(99.5, 99.5 + 200, u, v);
    EXPECT_NEAR(u, 50 + 40, 1e-6);
    EXPECT_NEAR(v, 50, 1e-6);
    double many[31] = {};
    EXPECT_EQ(remap.SetOutputGeometry(31, many), int32_t(0x80000004));
}

TEST(Projections, AxisAndQuarterTurnOfTheEquirectAndThreeShotMaps) {
    kuvo::StitchImage source(100, 100), target(900, 900);
    kuvo::ImageTrf_Equirect equirect;
    equirect.SetImages(&source, &target);
    equirect.SetHalfSize(450, 450);
    // The centre's coordinates differ, 50 across and 52 down, so a map that swapped u and v would
    // fail here.
    const double lens[6] = {40, 50, 52, 0, 280, 0};
    equirect.SetParameters(6, lens);
    double u, v;
    equirect.Map(450, 450, u, v);
    EXPECT_NEAR(u, 50, 1e-9);
    EXPECT_NEAR(v, 52, 1e-9);
    equirect.Map(0, 450, u, v);  // a quarter turn off the axis: the 90-degree circle
    EXPECT_NEAR(u, 50 - 40, 1e-6);
    EXPECT_NEAR(v, 52, 1e-6);

    kuvo::StitchResult record;
    // Clearing the record first also sets the fields the test doesn't assign, among them knots[0],
    // so the knots run 0, 100, 200, 300.
    std::memset(&record, 0, sizeof record);
    record.radius = 40;
    record.centreX = 50;
    record.centreY = 52;
    record.exponent = 0.28;
    record.knots[1] = 100;
    record.knots[2] = 200;
    record.knots[3] = 300;
    kuvo::ImageTrf_3HCFin three;
    three.SetImages(&source, &target);
    three.SetStitchResult(record, 1);
    // The same pattern as for the two-disc map, for a 900-pixel target: half the width less one as
    // the radius, and 449.5 as both centre coordinates. The centre has to land on the lens centre
    // again.
    const double geometry[3] = {449, 449.5, 449.5};
    three.SetOutputGeometry(3, geometry);
    three.Map(449.5, 449.5, u, v);
    EXPECT_NEAR(u, 50, 1e-3);
    EXPECT_NEAR(v, 52, 1e-3);
    double many[7] = {};
    EXPECT_EQ(three.SetOutputGeometry(7, many), int32_t(0x80000004));
}

TEST(TwoHemisphere, MergeBlendsAroundTheMiddleColumn) {
    const int W = 1000, H = 2000;
    kuvo::StitchImage a(W, H, 200), b(W, H, 100), out(W, H, 0);
    kuvo::ImageTrf_2HCFin merge;
    const double geometry[3] = {499, 499.5, 499.5};
    merge.SetOutputGeometry(3, geometry);
    // The ramp reaches 5 pixels to each side of the centre 499.5, from 494.5 to 504.5. Column 495
    // is half a pixel into those ten, which gives image a a weight of 0.05.
    merge.SetBlendWidth(5);
    merge.Merge(a, b, out);
    EXPECT_EQ(out.Pixel(494, 10)[0], 100);  // upper half: pure B left of the band
    // 200 * 0.05 + 100 * 0.95 is 105; the added half rounds to nearest when the cast cuts off the
    // fraction.
    EXPECT_EQ(out.Pixel(495, 10)[0], int(200 * 0.05f + 100 * 0.95f + 0.5f));
    EXPECT_EQ(out.Pixel(505, 10)[0], 200);
    // Lower half: the reverse, then mirrored left to right.
    EXPECT_EQ(out.Pixel(W - 1 - 494, 1500)[0], 200);
    // The mirror sends column j to W - 1 - j, so these checks name the column before mirroring.
    // Column 495 there holds 0.95 of image a, 195 after rounding, and ends up in column 504.
    EXPECT_EQ(out.Pixel(W - 1 - 505, 1500)[0], 100);
    EXPECT_EQ(out.Pixel(W - 1 - 495, 1500)[0], int(200 * 0.95f + 100 * 0.05f + 0.5f));
    EXPECT_EQ(out.Pixel(10, 10)[3], 0);  // alpha not written
}

TEST(TwoHemisphere, CircleMaskKeepsEachDisc) {
    kuvo::StitchImage image(1000, 2000, 9);
    kuvo::ApplyCircleMask(image);
    // The disc's radius is half the width plus 2, here 502 around (500, 500). The edge pixel of
    // the middle row is 500 away and stays; the corner is about 707 away and loses its colour but
    // keeps its alpha.
    EXPECT_EQ(image.Pixel(0, 500)[0], 9);
    EXPECT_EQ(image.Pixel(0, 1500)[1], 9);
    EXPECT_EQ(image.Pixel(0, 0)[2], 0);
    EXPECT_EQ(image.Pixel(0, 0)[3], 9);
    EXPECT_EQ(image.Pixel(999, 1999)[0], 0);
}

// The mask's kept span of each row is exactly the pixels its circle test keeps, for even and odd
// widths and rows on both sides of each disc's centre.
TEST(TwoHemisphere, CircleMaskSpanIsTheCircleTest) {
    for (int W : {1, 2, 7, 48, 203, 1000}) {
        const int H = 2 * W;
        // The halves and quarters are integer divisions, so odd widths round down: W = 7 gives a
        // centre column of 3, disc centres at rows 3 and 9, and a squared limit of 25.
        const double e = W / 2, a = H / 4, limit = (e + 2) * (e + 2);
        for (int i = 0; i < H; ++i) {
            int left, right;
            kuvo::CircleMaskSpan(W, H, i, left, right);
            // Row H / 2 is still measured from the upper disc's centre; the rows after it use the
            // lower one.
            const double d = i <= H / 2 ? a - i : 3 * a - i;
            for (int j = 0; j < W; ++j)
                ASSERT_EQ(j >= left && j < right, !(d * d + (e - j) * (e - j) > limit))
                    << "W " << W << " row " << i << " column " << j;
        }
    }
}

// The sphere render goes by bands straight into the output: the bytes of the two work images
// joined by Merge and masked, alpha of the caller's picture included (the lower half mirrored),
// for widths on and off the grid's 16-pixel step and one large enough for worker threads.
TEST(TwoHemisphere, BandedRenderGivesTheBytesOfTheWorkImages) {
    const kuvo::StitchImage first = Noise(260, 250, 11, 1), second = Noise(260, 250, 12, 1);
    for (int W : {96, 203, 250, 400}) {
        kuvo::StitchResult result{};
        result.radius = W * 0.47;
        result.centreX = 131;
        result.centreY = 124;
        result.rotation = 14;
        result.offset = 2.5;
        kuvo::StitchImage expected(W, 2 * W), got;
        for (int y = 0; y < 2 * W; ++y)
            for (int x = 0; x < W; ++x) expected.Pixel(x, y)[3] = uint8_t(x * 7 + y);
        // The copy has to be taken before Merge writes into expected, so that both routes start
        // from the same caller's picture.
        got = expected;
        kuvo::StitchImage work1(W, 2 * W, 255), work2(W, 2 * W, 255);
        kuvo::ImageTrf_2HCFin remap;
        remap.SetTargetLens(kuvo::ImageTrf_2HCFin::TargetLens::kSphereImage);
        const double geometry[3] = {W * 0.5 - 1, W * 0.5 - 0.5, W * 0.5 - 0.5};
        remap.SetOutputGeometry(3, geometry);
        remap.SetBlendWidth(5);
        const double lens[5] = {result.radius, result.centreX, result.centreY, result.rotation,
                                result.offset};
        remap.SetParameters(5, lens);
        const int H = 2 * W;
        // Each image is rendered only where Merge reads it: one half of the upper disc and the
        // opposite half of the lower one. The halves reach 6 columns past the middle, which covers
        // the blend's 5. The last two rectangles are patches of 96 by 16 at the foot of each disc;
        // at W = 96 they just fill the width.
        const kuvo::StitchRect rects[2][4] = {
            {{W / 2 - 6, 0, W, H / 2},
             {0, H / 2, W / 2 + 6, H},
             {W / 2 - 48, H / 2 - 16, W / 2 + 48, H / 2},
             {W / 2 - 48, H - 16, W / 2 + 48, H}},
            {{0, 0, W / 2 + 6, H / 2},
             {W / 2 - 6, H / 2, W, H},
             {W / 2 - 48, H / 2 - 16, W / 2 + 48, H / 2},
             {W / 2 - 48, H - 16, W / 2 + 48, H}},
        };
        const kuvo::StitchImage* sources[2] = {&first, &second};
        kuvo::StitchImage* works[2] = {&work1, &work2};
        for (int image = 0; image < 2; ++image) {
            const kuvo::StitchRect whole{0, 0, first.Width(), first.Height()};
            remap.SetImages(sources[image], works[image]);
            remap.SetHemisphere(image == 0 ? 1 : 0);
            remap.clamp = remap.adaptive = true;
            for (int k = 0; k < 4; ++k) {
                // The large areas go first on the 16-pixel grid, then the patches at spacing 1
                // overwrite their part of them. In the reverse order the coarse result would
                // replace the fine one.
                remap.gridSpacing = k < 2 ? 16 : 1;
                remap.SetRegions(&whole, &rects[image][k]);
                ASSERT_EQ(remap.Run(), 0);
            }
        }
        remap.Merge(work1, work2, expected);
        // The mask follows Merge because Merge would write colour back outside the discs. It
        // leaves alpha alone, so the mirrored alpha still counts in the comparison.
        kuvo::ApplyCircleMask(expected);
        ASSERT_EQ(kuvo::RenderTwoHemispheres(first, second, result, got), 0);
        for (int y = 0; y < H; ++y)
            ASSERT_EQ(std::memcmp(got.Row(y), expected.Row(y), got.RowBytes()), 0)
                << "W " << W << " row " << y;
    }
}

// The sphere image's bytes pinned: its grid's positions are mapped four at once where the
// processor has the wide instructions and one at a time elsewhere, both to these bytes. The odd
// width puts the discs' centre column on a pixel (the map's case of its own on the axis).
TEST(TwoHemisphere, SphereImagePinnedBytes) {
    const kuvo::StitchImage first = Noise(260, 250, 11, 1), second = Noise(260, 250, 12, 1);
    const struct {
        int width;
        uint32_t digest;
    } cases[] = {{250, 0x1fe54a4cu}, {203, 0x04b3f563u}};
    for (const auto& c : cases) {
        kuvo::StitchResult result{};
        result.radius = c.width * 0.47, result.centreX = 131, result.centreY = 124, result.rotation = 14,
        result.offset = 2.5;
        kuvo::StitchImage out(c.width, 2 * c.width);
        ASSERT_EQ(kuvo::RenderTwoHemispheres(first, second, result, out), 0);
        uint32_t digest = 2166136261u;  // FNV-1a
        // Alpha bytes are hashed along with the colours, row by row from the top. The unsigned
        // product wraps at 32 bits, as this hash requires.
        for (int y = 0; y < out.Height(); ++y)
            for (size_t k = 0; k < out.RowBytes(); ++k) digest = (digest ^ out.Row(y)[k]) * 16777619u;
        EXPECT_EQ(digest, c.digest) << "width " << c.width << std::hex << ": 0x" << digest;
    }
}

TEST(Filters, BoxMeanAndItsLimits) {
    kuvo::StitchImage source = Noise(10, 10, 2), target(10, 10);
    kuvo::BlurImage blur;
    blur.SetSource(&source);
    blur.SetTarget(&target);
    // A refused size returns the error before it alters the target, which still holds the copy
    // SetTarget made.
    EXPECT_EQ(blur.BlurBox(22), int32_t(0x80000004));
    EXPECT_EQ(std::memcmp(source.Bits(), target.Bits(), 400), 0);  // already a copy
    ASSERT_EQ(blur.BlurBox(3), 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            bool inner = x >= 1 && x <= 8 && y >= 1 && y <= 8;
            if (!inner) {
                ASSERT_EQ(std::memcmp(target.Pixel(x, y), source.Pixel(x, y), 4), 0) << x << "," << y;
                continue;
            }
            int sum = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) sum += source.Pixel(x + i, y + j)[1];
            // The mean is cut off, not rounded: a sum of 17 over 9 pixels gives 1.
            ASSERT_EQ(target.Pixel(x, y)[1], sum / 9) << x << "," << y;
        }
}

// Every size of the box against the plain window mean, channel by channel, on an image of
// several row bands with saturated patches (the largest sums, which even sizes, whose window is
// one pixel wider than their size, carry past 255); the border and the alpha stay the source's.
TEST(Filters, BoxMeanOfEverySizeIsTheWindowMean) {
    const int W = 61, H = 150;
    kuvo::StitchImage source = Noise(W, H, 5);
    for (int y = 20; y < 60; ++y)
        for (int x = 0; x < 30; ++x) std::memset(source.Pixel(x, y), 255, 4);
    for (int a : {1, 2, 3, 4, 7, 8, 11, 20, 21}) {
        kuvo::StitchImage target(W, H);
        kuvo::BlurImage blur;
        blur.SetSource(&source);
        blur.SetTarget(&target);
        ASSERT_EQ(blur.BlurBox(a), 0) << a;
        // The window runs from -d to d, which is a pixels wide for odd sizes and a + 1 for even
        // ones. A border d pixels wide, where the window would leave the image, isn't filtered.
        const int d = a / 2;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint8_t* got = target.Pixel(x, y);
                if (x < d || y < d || x >= W - d || y >= H - d) {
                    ASSERT_EQ(std::memcmp(got, source.Pixel(x, y), 4), 0) << a << ": " << x << "," << y;
                    continue;
                }
                for (int c = 0; c < 3; ++c) {
                    int sum = 0;
                    for (int j = -d; j <= d; ++j)
                        for (int i = -d; i <= d; ++i) sum += source.Pixel(x + i, y + j)[c];
                    // The divisor is a * a even when the window is wider, and the quotient keeps
                    // its low eight bits. For a = 4 a saturated window sums 25 * 255 = 6375;
                    // divided by 16 that is 398, which is stored as 142.
                    ASSERT_EQ(got[c], uint8_t(sum / (a * a)))
                        << a << ": " << x << "," << y << " channel " << c;
                }
                ASSERT_EQ(got[3], source.Pixel(x, y)[3]) << a << ": " << x << "," << y;
            }
    }
}

TEST(Filters, GaussianKeepsAUniformImageUniform) {
    kuvo::StitchImage image(32, 32, 100);
    kuvo::BlurImage blur;
    blur.SetSource(&image);
    // Source and target are the same image, so the filter must also work in place.
    blur.SetTarget(&image);
    ASSERT_EQ(blur.SetGaussian(4.0), 0);
    ASSERT_EQ(blur.BlurFrequency(), 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(image.Pixel(x, y)[1], 251) << x << "," << y;
    kuvo::StitchImage odd(24, 24);
    blur.SetSource(&odd);
    blur.SetTarget(&odd);
    // The size is checked when the filter is set up, before any blurring: a side of 32 is accepted
    // and 24 is refused.
    EXPECT_EQ(blur.SetGaussian(4.0), int32_t(0x80000004));
}

TEST(RegionMeasure, SumsSkipsAndEqualises) {
    kuvo::StitchImage a = Noise(60, 90, 3), b = Noise(60, 90, 4);
    const kuvo::StitchImage a0 = a, b0 = b;
    kuvo::RegionDifference m;
    m.SetImages(&a, &b);
    // Rectangles are left, top, right, bottom. These two cover the same area but are 10 by 20 and
    // 20 by 10, and the pixels are paired by position, so the shapes have to match.
    EXPECT_EQ(m.SetRegions({0, 0, 10, 20}, {0, 0, 20, 10}), int32_t(0x80000004));
    ASSERT_EQ(m.SetRegions({5, 10, 25, 60}, {30, 20, 50, 70}), 0);
    int32_t sum = 0, count = 0, bright = -7;
    m.Difference(sum, count, &bright, false, true);
    EXPECT_EQ(count, 20 * 50);
    EXPECT_EQ(bright, -7);  // not asked for, not written
    int64_t expected = 0;
    for (int r = 0; r < 50; ++r)
        for (int c = 0; c < 20; ++c)
            for (int k = 0; k < 3; ++k)
                expected += std::abs(a.Pixel(5 + c, 10 + r)[k] - b.Pixel(30 + c, 20 + r)[k]);
    EXPECT_EQ(sum, expected);
    // A pure black pixel in either image leaves its pair out.
    std::memset(a.Pixel(6, 11), 0, 3);
    m.Difference(sum, count, nullptr, false, true);
    EXPECT_EQ(count, 20 * 50 - 1);
    // The pixel has to be put back before the later checks, which compare the whole image with a0
    // and the equalised sum with the total taken over all pairs.
    std::memcpy(a.Pixel(6, 11), a0.Pixel(6, 11), 4);
    // Equalising measures less difference and puts every pixel back.
    m.SetEqualize(true);
    int32_t equalised = 0;
    m.Difference(equalised, count, nullptr, false, false);
    EXPECT_LT(equalised, expected);
    EXPECT_EQ(std::memcmp(a.Bits(), a0.Bits(), 60 * 90 * 4), 0);
    EXPECT_EQ(std::memcmp(b.Bits(), b0.Bits(), 60 * 90 * 4), 0);
    // A threshold above every weight counts nothing.
    double weights[500];
    for (double& w : weights) w = 0.5;
    // Starting at -1 shows that the call writes its result even when nothing is counted.
    double weighted = -1;
    m.SetEqualize(false);
    m.WeightedDifference(weighted, count, nullptr, weights, weights, 500, 0.3, false, false);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(weighted, 0.0);
}

TEST(Pyramid, LevelsHalveAndStopWhereTold) {
    kuvo::StitchImage source(1000, 800, 60);
    kuvo::StitchPyramid p;
    p.SetSource(&source);
    p.SetLevelLimit(3);
    // Level 0 would only repeat the source, so without the copy it stays null and callers must use
    // the source itself. The levels above are still built: 500 by 400, then 250 by 200.
    p.SetCopyFirstLevel(false);
    ASSERT_EQ(p.Build(), 0);
    EXPECT_EQ(p.GetLevel(0), nullptr);
    ASSERT_NE(p.GetLevel(2), nullptr);
    EXPECT_EQ(p.GetLevel(1)->Width(), 500);
    EXPECT_EQ(p.GetLevel(2)->Height(), 200);
    EXPECT_EQ(p.GetLevel(2)->Pixel(3, 3)[0], 60);
    kuvo::StitchImage square(256, 256);
    kuvo::StitchPyramid q;
    q.SetSource(&square);
    q.SetMinimumSize(32);
    ASSERT_EQ(q.Build(), 0);
    // The count includes level 0: 256, 128 and 64. The next level would be 32, and a level that
    // only equals the minimum size isn't kept.
    EXPECT_EQ(q.GetLevelCount(), 3);
    // Never more than eight levels, whatever the limit.
    kuvo::StitchImage big(1024, 1024);
    kuvo::StitchPyramid r;
    r.SetSource(&big);
    ASSERT_EQ(r.Build(), 0);
    EXPECT_EQ(r.GetLevelCount(), 8);
    // Seven halvings take 1024 down to 8. Asking for a level past the last gives null.
    EXPECT_EQ(r.GetLevel(7)->Width(), 8);
    EXPECT_EQ(r.GetLevel(8), nullptr);
}

TEST(ShiftSearch, FindsAKnownShift) {
    // The 7-pixel smoothing makes neighbouring pixels alike, so the difference shrinks gradually
    // near the right shift and the search has a slope to follow.
    kuvo::StitchImage a = Noise(256, 256, 5, 7), b(256, 256);
    // b shows a moved by (+5, -3): b(x + 5, y - 3) = a(x, y).
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // To move the content by (+5, -3), each pixel of b reads a at the opposite offset:
            // b(10, 10) takes a(5, 13). Positions outside a repeat its edge pixels.
            int sx = std::clamp(x - 5, 0, 255), sy = std::clamp(y + 3, 0, 255);
            std::memcpy(b.Pixel(x, y), a.Pixel(sx, sy), 4);
        }
    kuvo::OptimizationShftRotPyr search;
    search.SetImages(&a, &b);
    search.SetRegions({128, 128}, {128, 128}, 66, 200, 66.0);
    // Success is 1 here, not the 0 that most calls in these tests return.
    ASSERT_EQ(search.Search(32.0, -0.15), 1);
    // The search gives three variables, so the array needs room for three although only the shifts
    // in x and y are checked.
    double v[3];
    search.GetVariables(v);
    EXPECT_NEAR(v[0], 5, 1.0);
    EXPECT_NEAR(v[1], -3, 1.0);
}

TEST(ToneMatching, MovesMeanAndKeepsBlack) {
    kuvo::StitchImage dark(20, 20, 60), bright(20, 20, 120);
    dark.Pixel(0, 0)[0] = dark.Pixel(0, 0)[1] = dark.Pixel(0, 0)[2] = 0;
    // The ramps give each histogram more than one filled level: green runs from 41 to 59 in the
    // dark image and from 102 to 138 in the bright one, around their main levels of 60 and 120.
    for (int i = 1; i < 20; ++i)
        dark.Pixel(i, 0)[1] = uint8_t(40 + i), bright.Pixel(i, 0)[1] = uint8_t(100 + 2 * i);
    kuvo::ToneMatcher m(&dark, &dark), reference(&bright, &bright);
    m.BuildHistogram(dark);
    reference.BuildHistogram(bright);
    // Both histograms must be built before this call, since the table is derived from the pair.
    // Apply then uses the table to change dark itself, which is why the checks read dark.
    m.MatchTo(reference);
    m.Apply();
    EXPECT_EQ(dark.Pixel(0, 0)[1], 0);  // black stays black
    EXPECT_NEAR(dark.Pixel(5, 5)[1], 120, 3);
    for (int i = 0; i < 768; ++i) {
        // The upper bound 765 is 3 * 255, the largest sum of three 8-bit channels.
        ASSERT_GE(m.Table()[i], 0);
        ASSERT_LE(m.Table()[i], 765);
    }
}

TEST(ColourMatching, SameColourGivesZeroGains) {
    // The second pair is copied from the first before the run, so comparing the pairs afterwards
    // shows whether the matching changed a pixel. With equal colours it must not.
    kuvo::StitchImage a(200, 200, 90), b(200, 200, 90), a2 = a, b2 = b;
    kuvo::RGBAdjust adjust;
    adjust.SetImages(&a, &b, &a2, &b2);
    adjust.SetGeometry(100, 100, 100, 100, 80, 80, 0.28, 0, 0, 0, 0);
    adjust.SetTuning(200, 5, 50, 0, 20, 0);
    ASSERT_EQ(adjust.Run(), 0);
    EXPECT_EQ(std::memcmp(a.Bits(), a2.Bits(), 200 * 200 * 4), 0);
    EXPECT_EQ(std::memcmp(b.Bits(), b2.Bits(), 200 * 200 * 4), 0);
    // Strip length for Rmax 500 and the default tuning.
    kuvo::StitchImage big(1100, 1100), big2 = big;
    // The same picture serves as both inputs, because this part checks only the strip's size. The
    // length is read after Run; a radius of 500 around (550, 550) fits inside the 1100-pixel
    // square.
    kuvo::RGBAdjust sized;
    sized.SetImages(&big, &big, &big2, &big2);
    sized.SetGeometry(550, 550, 550, 550, 500, 500, 0.28, 0, 0, 0, 0);
    sized.SetTuning(200, 5, 50, 0, 20, 0);
    ASSERT_EQ(sized.Run(), 0);
    EXPECT_EQ(sized.StripLength(), 2043);
}

}  // namespace
