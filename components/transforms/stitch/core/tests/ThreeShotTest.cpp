// Three shots 120 degrees apart: the point fitter, the seam aligner and the three-shot driver
// against a synthetic scene shot with known lens values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GenerateBubbles.h"
#include "LensProjector.h"
#include "Optimization.h"
#include "Progress.h"
#include "Stitch.h"
#include "Stitch3Hemis.h"
#include "StitchCouple.h"
#include "StitchImage.h"
#include "StitchResult.h"
#include "ThreeShotScene.h"
#include "object/Result.h"

using namespace threeshot;

namespace {

// Point pairs of seam 1 (shot 1 to shot 2, around longitude 240 degrees) spread over latitude.
int SeamPoints(const Lens& lens, int count, kuvo::PointRecord* first, kuvo::PointRecord* second,
               double* fx = nullptr, double* fy = nullptr, double* sx = nullptr, double* sy = nullptr) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        double lon = (240.0 + ((i % 3) - 1) * 12.0) * kPi / 180.0;
        double lat = (-60.0 + 120.0 * i / (count - 1)) * kPi / 180.0;
        double x1, y1, x2, y2;
        if (!PixelOf(lens, 0, lon, lat, x1, y1) || !PixelOf(lens, 1, lon, lat, x2, y2)) continue;
        if (first) first[n] = kuvo::PointRecord{int(std::lround(x1)), int(std::lround(y1))};
        if (second) second[n] = kuvo::PointRecord{int(std::lround(x2)), int(std::lround(y2))};
        if (fx) {
            fx[n] = x1;
            fy[n] = y1;
            sx[n] = x2;
            sy[n] = y2;
        }
        ++n;
    }
    return n;
}

TEST(PointFitter, RecoversTheSharedLensFromExactPoints) {
    Lens lens;
    double fx[20], fy[20], sx[20], sy[20];
    int n = SeamPoints(lens, 12, nullptr, nullptr, fx, fy, sx, sy);
    ASSERT_EQ(n, 12);
    kuvo::Optimization fit;
    double start[6] = {512 * 0.485, 256, 256, 0, 280, 0}, steps[6] = {1, 1, 1, 1, 1, 1};
    fit.SetLensParameters(6, start, steps);
    fit.SetPointPairs(n, fx, fy, sx, sy);
    double cost = fit.Refine(400);
    double p[6];
    fit.GetLensParameters(p);
    std::printf("fit: cost %.3f radius %.3f centre %.3f %.3f roll %.3f k %.3f offset %.3f\n", cost, p[0],
                p[1], p[2], p[3], p[4], p[5]);
    EXPECT_LT(cost, 2.0);
    EXPECT_NEAR(p[0], lens.radius, 1.5);
    EXPECT_NEAR(p[1], lens.centreX, 1.0);
    EXPECT_NEAR(p[2], lens.centreY, 1.0);
    EXPECT_NEAR(p[3], lens.roll * 1000, 5.0);
    EXPECT_NEAR(p[5], 0.0, 1.0);
}

TEST(PointFitter, AllDifferencesZeroStepsDownToTheLimit) {
    kuvo::Optimization fit;
    double start[6] = {100, 50, 50, 0, 280, 0}, steps[6] = {1, 1, 1, 1, 1, 1};
    fit.SetLensParameters(6, start, steps);
    fit.SetPointPairs(0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(fit.Refine(10), 0.0);
    double p[6];
    fit.GetLensParameters(p);
    EXPECT_NEAR(p[0], 100 - 11, 1e-9);  // every iteration moves it down by the whole step
}

// An image and the same image moved: the matcher finds the move of every point.
TEST(PointMatcher, FindsAKnownShift) {
    kuvo::StitchImage a(256, 256), b(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            SceneColour(x / 40.0, y / 40.0, 0.3, a.Pixel(x, y));
            SceneColour((x + 5) / 40.0, (y - 3) / 40.0, 0.3, b.Pixel(x, y));
        }
    kuvo::Optimization m;
    m.SetImages(&a, &b);
    kuvo::PointRecord first[2] = {{128, 100}, {128, 160}}, second[2] = {{128, 100}, {128, 160}};
    kuvo::StitchRect region{96, 64, 160, 192};
    ASSERT_EQ(m.MatchPoints(first, second, 2, region, region, 4.0f, 2.8f), 0);
    for (auto& p : second) {
        EXPECT_EQ(p.x, 128 - 5);
        EXPECT_EQ(p.y - (&p == &second[0] ? 100 : 160), 3);
    }
}

TEST(ThreeShotDriver, FreshResultAndRoundTrip) {
    kuvo::Stitch driver;
    kuvo::StitchResult r;
    std::memset(&r, 0x55, sizeof r);
    driver.GetResult(r);
    EXPECT_EQ(r.radius, 0.0);
    EXPECT_DOUBLE_EQ(r.exponent, 0.28);
    EXPECT_EQ(r.score, -1);
    EXPECT_EQ(r.knots[1], 100);
    EXPECT_EQ(r.knots[3], 300);
    EXPECT_EQ(r.tables[5][11], 0.0);
    EXPECT_EQ(r.unused[0], 0x55);  // never written

    kuvo::StitchResult in;
    std::memset(&in, 0, sizeof in);
    in.radius = 231.5;
    in.centreX = 250.25;
    in.centreY = 260.75;
    in.exponent = 0.281;
    in.rotation = 0.0123;
    in.offset = 3;
    in.offset2 = -2;
    in.offset3 = -1;
    in.score = 2;
    for (int i = 0; i < 4; ++i) in.knots[i] = 200 + 150 * i;
    for (int t = 0; t < 6; ++t) in.tables[t][t] = t + 0.5;
    kuvo::Stitch loaded;
    EXPECT_EQ(loaded.LoadResult(in), 2);
    kuvo::StitchResult out;
    std::memset(&out, 0, sizeof out);
    loaded.GetResult(out);
    EXPECT_NEAR(out.exponent, in.exponent, 1e-15);
    EXPECT_NEAR(out.rotation, in.rotation, 1e-15);
    out.exponent = in.exponent;
    out.rotation = in.rotation;
    EXPECT_EQ(std::memcmp(&out, &in, sizeof in), 0);
}

TEST(ThreeShotDriver, RefusesBadControlPoints) {
    kuvo::StitchImage a(64, 64);
    const kuvo::StitchImage* images[3] = {&a, &a, &a};
    kuvo::Stitch driver;
    driver.SetImages(images);
    kuvo::PointRecord p[11] = {};
    EXPECT_EQ(driver.AlignWithPoints(11, p, p), kuvo::kInvalidArg);
    EXPECT_EQ(driver.AlignWithPoints(0, p, p), kuvo::kInvalidArg);
    kuvo::Stitch empty;
    EXPECT_EQ(empty.AlignWithPoints(3, p, p), kuvo::kInvalidArg);
    // Pairs that no lens can join: the fit fails and the lens stays as it was.
    kuvo::PointRecord first[4] = {{10, 10}, {50, 12}, {12, 50}, {40, 40}};
    kuvo::PointRecord second[4] = {{40, 40}, {12, 12}, {50, 50}, {10, 30}};
    EXPECT_EQ(driver.AlignWithPoints(4, first, second), kuvo::kFail);
    kuvo::StitchResult r;
    std::memset(&r, 0, sizeof r);
    driver.GetResult(r);
    EXPECT_EQ(r.radius, 0.0);
    EXPECT_DOUBLE_EQ(r.exponent, 0.28);
    EXPECT_EQ(empty.RenderTiles(), kuvo::kInvalidArg);
}

struct ThreeShots : ::testing::Test {
    static void SetUpTestSuite() {
        for (int i = 0; i < 3; ++i) RenderShot(Lens(), i, 512, shots[i]);
    }
    static kuvo::StitchImage shots[3];
};
kuvo::StitchImage ThreeShots::shots[3];

TEST_F(ThreeShots, ControlPointsToEquirectangular) {
    Lens lens;
    kuvo::PointRecord first[10], second[10];
    int n = SeamPoints(lens, 10, first, second);
    ASSERT_EQ(n, 10);
    const kuvo::StitchImage* images[3] = {&shots[0], &shots[1], &shots[2]};
    kuvo::Stitch driver;
    driver.SetImages(images);
    ASSERT_EQ(driver.AlignWithPoints(n, first, second), 0);
    kuvo::StitchResult r;
    std::memset(&r, 0, sizeof r);
    driver.GetResult(r);
    EXPECT_NEAR(r.radius, lens.radius, 2.0);
    EXPECT_NEAR(r.centreX, lens.centreX, 1.5);
    EXPECT_NEAR(r.centreY, lens.centreY, 1.5);
    EXPECT_NEAR(r.rotation, lens.roll, 0.006);
    std::printf("points: radius %.3f centre %.3f %.3f roll %.5f k %.4f\n", r.radius, r.centreX, r.centreY,
                r.rotation, r.exponent);

    const int H = 256;
    kuvo::StitchImage out(2 * H, H), truth;
    RenderTruth(H, truth);
    driver.SetOutput(&out);
    driver.tileSize = H;
    ASSERT_EQ(driver.RenderTiles(), 0);
    driver.ComposeEquirect();
    double psnr = Psnr(out, truth, 0.1, 0.9);
    EXPECT_GT(psnr, 28.0) << "PSNR " << psnr;
    RecordProperty("psnr", std::to_string(psnr));
    std::printf("three shots to equirect: PSNR %.2f dB\n", psnr);
}

TEST_F(ThreeShots, ExactRecordRendersTheScene) {
    kuvo::StitchResult r;
    std::memset(&r, 0, sizeof r);
    Lens lens;
    r.radius = lens.radius;
    r.centreX = lens.centreX;
    r.centreY = lens.centreY;
    r.rotation = lens.roll;
    r.exponent = lens.k;
    r.score = 0;
    r.knots[1] = 100, r.knots[2] = 200, r.knots[3] = 300;
    const kuvo::StitchImage* images[3] = {&shots[0], &shots[1], &shots[2]};
    for (int H : {256, 250}) {  // 250: no block size of the renders divides it
        kuvo::Stitch driver;
        driver.LoadResult(r);
        driver.SetImages(images);
        kuvo::StitchImage out(2 * H, H), again(2 * H, H), truth;
        RenderTruth(H, truth);
        driver.SetOutput(&out);
        driver.tileSize = H;
        ASSERT_EQ(driver.RenderTiles(), 0);
        driver.ComposeEquirect();
        double psnr = Psnr(out, truth, 0.1, 0.9);
        EXPECT_GT(psnr, 30.0) << "H " << H << " PSNR " << psnr;
        std::printf("exact record, height %d: PSNR %.2f dB\n", H, psnr);
        // A second driver with the same record gives the same pixels.
        kuvo::Stitch second;
        second.LoadResult(r);
        second.SetImages(images);
        second.SetOutput(&again);
        second.tileSize = H;
        ASSERT_EQ(second.RenderTiles(), 0);
        second.ComposeEquirect();
        EXPECT_EQ(std::memcmp(out.Bits(), again.Bits(), out.RowBytes() * H), 0);
    }
}

// The equirectangular picture's bytes pinned for a record whose seam corrections move every row:
// the tiles' grid columns that a correction moves take their own sines and cosines (several at
// once where the processor has the wide instructions, one at a time elsewhere), to these bytes.
TEST_F(ThreeShots, CorrectedRecordPinnedBytes) {
    kuvo::StitchResult r;
    std::memset(&r, 0, sizeof r);
    Lens lens;
    r.radius = lens.radius, r.centreX = lens.centreX, r.centreY = lens.centreY, r.rotation = lens.roll,
    r.exponent = lens.k, r.offset2 = 0.75, r.offset3 = -1.5;
    r.knots[1] = 60, r.knots[2] = 120, r.knots[3] = 180;
    for (int t = 0; t < 6; ++t)
        for (int z = 0; z < 3; ++z) {
            r.tables[t][6 + z] = 0.004 * (t + 1) - 0.002 * z;
            r.tables[t][9 + z] = 1.5 - 0.5 * t + z;
        }
    r.tables[1][9] = r.tables[1][6] = 0;  // a seam whose first zone stays in place
    const kuvo::StitchImage* images[3] = {&shots[0], &shots[1], &shots[2]};
    const struct {
        int height;
        uint32_t digest;
    } cases[] = {{1024, 0xae3add25u}, {776, 0x7002135au}};
    for (const auto& c : cases) {
        kuvo::Stitch driver;
        driver.LoadResult(r);
        driver.SetImages(images);
        kuvo::StitchImage out(2 * c.height, c.height);
        driver.SetOutput(&out);
        driver.tileSize = c.height;
        ASSERT_EQ(driver.RenderTiles(), 0);
        driver.ComposeEquirect();
        uint32_t digest = 2166136261u;  // FNV-1a
        for (int y = 0; y < c.height; ++y)
            for (size_t k = 0; k < out.RowBytes(); ++k) digest = (digest ^ out.Row(y)[k]) * 16777619u;
        EXPECT_EQ(digest, c.digest) << "height " << c.height << std::hex << ": 0x" << digest;
    }
}

TEST_F(ThreeShots, CancelledRenderAnswersOne) {
    const kuvo::StitchImage* images[3] = {&shots[0], &shots[1], &shots[2]};
    kuvo::Stitch driver;
    kuvo::StitchResult r{};
    r.radius = 240;
    r.centreX = 258;
    r.centreY = 253;
    r.exponent = 0.28;
    driver.LoadResult(r);
    driver.SetImages(images);
    driver.tileSize = 128;
    int reports = 0;
    kuvo::BeginProgress([&](int) { return ++reports >= 2 ? 1 : 0; });
    EXPECT_EQ(driver.RenderTiles(), 1);
    kuvo::EndProgress();
}

// The tile render's reports are 0, 35, 60, 85 and 100 in that order, a second composition gives
// the first one's bytes, and a driver whose tiles held another render (another record, a
// cancelled render, another size) draws the same bytes as a fresh one: every pixel of a kept
// tile is drawn anew or cleared. At 512 the tiles' rows go to several threads.
TEST_F(ThreeShots, RenderTilesReportsAndRedrawsKeptTiles) {
    const kuvo::StitchImage* images[3] = {&shots[0], &shots[1], &shots[2]};
    Lens lens;
    kuvo::StitchResult r;
    std::memset(&r, 0, sizeof r);
    r.radius = lens.radius, r.centreX = lens.centreX, r.centreY = lens.centreY, r.rotation = lens.roll,
    r.exponent = lens.k, r.offset2 = 250, r.offset3 = -250;  // tiles 2 and 3 partly off the shots
    r.knots[1] = 60, r.knots[2] = 120, r.knots[3] = 180;
    for (int t = 0; t < 6; ++t) r.tables[t][9] = 1.0 - 0.5 * t;
    // Another record: a lens of half the circle and no corrections, whose tiles take the shots'
    // middles everywhere (those of the record leave the pixels off the shots as they are).
    kuvo::StitchResult other = r;
    other.radius *= 0.5;
    std::memset(other.tables, 0, sizeof other.tables);
    const int H = 512;
    const auto render = [&](kuvo::Stitch& driver, const kuvo::StitchResult& record, int size,
                            kuvo::StitchImage& out) {
        driver.LoadResult(record);
        driver.SetImages(images);
        out.Create(2 * size, size, 7);
        driver.SetOutput(&out);
        driver.tileSize = size;
        const int32_t answer = driver.RenderTiles();
        if (answer == 0) driver.ComposeEquirect();
        return answer;
    };
    kuvo::StitchImage expected;
    {
        std::vector<int> seen;
        kuvo::BeginProgress([&](int p) {
            seen.push_back(p);
            return 0;
        });
        kuvo::Stitch fresh;
        ASSERT_EQ(render(fresh, r, H, expected), 0);
        kuvo::EndProgress();
        EXPECT_EQ(seen, (std::vector<int>{0, 35, 60, 85, 100}));
        // Composed again from the same tiles: the same bytes.
        kuvo::StitchImage again(2 * H, H, 7);
        fresh.SetOutput(&again);
        fresh.ComposeEquirect();
        EXPECT_EQ(std::memcmp(again.Bits(), expected.Bits(), again.RowBytes() * H), 0);
    }
    const struct {
        const char* name;
        int size;      // of the render before
        int cancelAt;  // the report that cancels it, -1 for none
    } cases[] = {
        {"another record", H, -1}, {"another size", 384, -1},  {"cancelled at 35", H, 1},
        {"cancelled at 60", H, 2}, {"cancelled at 100", H, 4},
    };
    for (const auto& c : cases) {
        kuvo::Stitch driver;
        kuvo::StitchImage before, out;
        int reports = 0;
        kuvo::BeginProgress([&](int) { return reports++ == c.cancelAt ? 1 : 0; });
        EXPECT_EQ(render(driver, other, c.size, before), c.cancelAt < 0 ? 0 : 1) << c.name;
        kuvo::EndProgress();
        EXPECT_EQ(reports, c.cancelAt < 0 ? 5 : c.cancelAt + 1) << c.name;
        ASSERT_EQ(render(driver, r, H, out), 0) << c.name;
        EXPECT_EQ(std::memcmp(out.Bits(), expected.Bits(), out.RowBytes() * H), 0) << c.name;
    }
}

// The tiles hold only the columns the composition for the output set at RenderTiles reads: a
// picture composed for that output, for an output set only after the render (the tiles then
// whole) or for an output of another size (the tiles then drawn again) has the same bytes.
TEST_F(ThreeShots, TilesDrawnForAnotherOutputAreDrawnAgain) {
    const kuvo::StitchImage* images[3] = {&shots[0], &shots[1], &shots[2]};
    Lens lens;
    kuvo::StitchResult r;
    std::memset(&r, 0, sizeof r);
    r.radius = lens.radius, r.centreX = lens.centreX, r.centreY = lens.centreY, r.rotation = lens.roll,
    r.exponent = lens.k, r.offset2 = 0.75, r.offset3 = -1.5;
    r.knots[1] = 60, r.knots[2] = 120, r.knots[3] = 180;
    for (int t = 0; t < 6; ++t) r.tables[t][9] = 1.0 - 0.5 * t;
    const int H = 256;
    kuvo::StitchImage expected(2 * H, H, 7);
    {
        kuvo::Stitch driver;
        driver.LoadResult(r);
        driver.SetImages(images);
        driver.SetOutput(&expected);
        driver.tileSize = H;
        ASSERT_EQ(driver.RenderTiles(), 0);
        driver.ComposeEquirect();
    }
    const struct {
        const char* name;
        int width, height;  // of the output at RenderTiles, 0 for none
    } cases[] = {{"no output", 0, 0}, {"a smaller output", H, H / 2}, {"a wider output", 2 * H + 96, H}};
    for (const auto& c : cases) {
        kuvo::Stitch driver;
        driver.LoadResult(r);
        driver.SetImages(images);
        driver.tileSize = H;
        kuvo::StitchImage before(std::max(c.width, 1), std::max(c.height, 1), 7), out(2 * H, H, 7);
        if (c.width > 0) driver.SetOutput(&before);
        ASSERT_EQ(driver.RenderTiles(), 0) << c.name;
        driver.SetOutput(&out);
        driver.ComposeEquirect();
        EXPECT_EQ(std::memcmp(out.Bits(), expected.Bits(), out.RowBytes() * H), 0) << c.name;
    }
}

}  // namespace

namespace {

TEST(ThreeShotSolver, SeamWindows) {
    int a0, a1, b0, b1;
    kuvo::Stitch3Hemis::SeamWindows(96, 4, 12, a0, a1, b0, b1);
    EXPECT_EQ(a0, 16 - 6 + 2);
    EXPECT_EQ(a1, 16 + 6 + 2);
    EXPECT_EQ(b0, 80 - 6 - 2);
    EXPECT_EQ(b1 - b0, 12);
    EXPECT_EQ(b0 - a0, 64 - 4);  // 2n/3 - s apart
    kuvo::Stitch3Hemis::SeamWindows(96, -40, 12, a0, a1, b0, b1);
    EXPECT_EQ(a0, 0);
    EXPECT_EQ(a1, 12);
}

// Shots with their axes off the nominal 120 degrees: the image-based alignment from a given
// circle recovers the lens and the offsets.
TEST(ThreeShotSolver, AlignsFromTheCircle) {
    Lens lens;
    // 5 columns of a 900-wide tile per degree: offsets 10, -4, -6.
    lens.yaw[0] = 2.0;
    lens.yaw[1] = -0.8;
    lens.yaw[2] = -1.2;
    kuvo::StitchImage shots[3];
    for (int i = 0; i < 3; ++i) RenderShot(lens, i, 512, shots[i]);
    const kuvo::StitchImage* images[3] = {&shots[0], &shots[1], &shots[2]};
    kuvo::Stitch driver;
    driver.SetImages(images);
    const double circleRadius = lens.radius * std::sin(lens.k * 94 * kPi / 180) / std::sin(lens.k * kPi / 2);
    kuvo::CircleRecord circle{258, 253, int(std::lround(circleRadius))};
    ASSERT_EQ(driver.Align(circle, 0), 0);
    kuvo::StitchResult r;
    std::memset(&r, 0, sizeof r);
    driver.GetResult(r);
    std::printf("solved: radius %.3f centre %.3f %.3f roll %.5f k %.4f offsets %.2f %.2f %.2f\n", r.radius,
                r.centreX, r.centreY, r.rotation, r.exponent, r.offset, r.offset2, r.offset3);
    // Within a tenth of a pixel and a fiftieth of a degree (the coarse search alone leaves the
    // offsets on its grid of 2.5 units and the centre a third of a pixel off).
    EXPECT_NEAR(r.radius, lens.radius, 0.3);
    EXPECT_NEAR(r.centreX, lens.centreX, 0.3);
    EXPECT_NEAR(r.centreY, lens.centreY, 0.3);
    EXPECT_NEAR(r.rotation, lens.roll, 0.001);
    EXPECT_NEAR(r.offset, 10, 0.3);
    EXPECT_NEAR(r.offset2, -4, 0.3);
    EXPECT_NEAR(r.offset3, -6, 0.3);
    const int H = 256;
    kuvo::StitchImage out(2 * H, H), truth;
    RenderTruth(H, truth);
    driver.SetOutput(&out);
    driver.tileSize = H;
    ASSERT_EQ(driver.RenderTiles(), 0);
    driver.ComposeEquirect();
    double psnr = Psnr(out, truth, 0.1, 0.9);
    std::printf("solved to equirect: PSNR %.2f dB\n", psnr);
    EXPECT_GT(psnr, 41.0);  // 43.2 dB
}

}  // namespace

namespace {

TEST(SphereDiscs, ThreeShotsOfTheSceneRenderItsDiscs) {
    Lens lens;
    kuvo::StitchImage shots[3];
    for (int i = 0; i < 3; ++i) RenderShot(lens, i, 512, shots[i]);
    const kuvo::StitchImage* images[3] = {&shots[0], &shots[1], &shots[2]};
    kuvo::StitchResult r;
    std::memset(&r, 0, sizeof r);
    r.radius = lens.radius;
    r.centreX = lens.centreX;
    r.centreY = lens.centreY;
    r.rotation = lens.roll;
    r.exponent = lens.k;
    r.knots[1] = 100, r.knots[2] = 200, r.knots[3] = 300;
    for (int H : {256, 251}) {
        kuvo::GenerateBubbles bubbles;
        kuvo::StitchImage target(2 * H, H), truth;
        ASSERT_EQ(bubbles.SetSources(images), 0);
        ASSERT_EQ(bubbles.SetTarget(&target), 0);
        EXPECT_EQ(bubbles.SetStitchResult(&r), 0);
        ASSERT_EQ(bubbles.Generate(1, 0), 0);
        RenderDiscTruth(H, truth);
        double psnr = DiscPsnr(target, truth, 0.95);
        std::printf("sphere discs, height %d: PSNR %.2f dB\n", H, psnr);
        EXPECT_GT(psnr, 30.0);
    }
}

}  // namespace

namespace {

// Shot 2 turned 1.6 degrees (8 columns of a 900-wide tile) further than the lens values say: the
// seam aligner finds that displacement (the second shot's seam 8 columns to the right) at every knot, and the
// knots follow the row band.
TEST(SeamAligner, FindsTheDisplacementOfTheSecondShot) {
    Lens lens;
    lens.yaw[1] = -1.6;
    kuvo::StitchImage a, b;
    RenderShot(lens, 0, 512, a);
    RenderShot(lens, 1, 512, b);
    kuvo::StitchCouple couple;
    couple.SetImages(&a, &b);
    const double values[7] = {lens.radius, lens.centreX, lens.centreY, lens.roll * 1000, 280, 0, 0};
    couple.SetLensParameters(7, values);
    kuvo::SetSeamRowBand(0.25, 0.95);
    int32_t knots[4];
    double dx[12], dy[12];
    ASSERT_EQ(couple.AlignSeam(900, knots, dx, dy, 2.8), 0);
    EXPECT_EQ(knots[0], 256);
    EXPECT_EQ(knots[1], 445);
    EXPECT_EQ(knots[2], 634);
    EXPECT_EQ(knots[3], 823);
    for (int k = 0; k < 4; ++k) {
        const int s = std::min(k, 2);
        const double y = knots[k];
        const double h = ((dx[s] * y + dx[3 + s]) * y + dx[6 + s]) * y + dx[9 + s];
        const double v = ((dy[s] * y + dy[3 + s]) * y + dy[6 + s]) * y + dy[9 + s];
        // The top knot lies where the tiles stretch most: it is matched within 2.5 columns.
        EXPECT_NEAR(h, 8.0, 2.5) << "knot " << k;
        EXPECT_NEAR(v, 0.0, 2.5) << "knot " << k;
        if (k > 0) {
            EXPECT_NEAR(h, 8.0, 0.5) << "knot " << k;
        }
    }
}

}  // namespace

namespace {

// Mean of blue + green + red over a band of columns, rows 30 % to 70 % of the height.
double BandMean(const kuvo::StitchImage& image, int x0, int x1) {
    double sum = 0;
    long long n = 0;
    for (int y = int(0.3 * image.Height()); y < int(0.7 * image.Height()); ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = image.Pixel((x + image.Width()) % image.Width(), y);
            sum += p[0] + p[1] + p[2];
            ++n;
        }
    return sum / double(n);
}

// Shots exposed 15 % apart: the brightness matching of the tiles takes the step out of each seam
// of the equirectangular image (measured against the scene's own change across the seam).
TEST(ThreeShotDriver, ExposureStepsLeaveTheSeams) {
    Lens lens;
    lens.gain[0] = 1.15;
    lens.gain[2] = 0.87;
    kuvo::StitchImage shots[3];
    for (int i = 0; i < 3; ++i) RenderShot(lens, i, 512, shots[i]);
    const kuvo::StitchImage* images[3] = {&shots[0], &shots[1], &shots[2]};
    kuvo::StitchResult r;
    std::memset(&r, 0, sizeof r);
    r.radius = lens.radius;
    r.centreX = lens.centreX;
    r.centreY = lens.centreY;
    r.rotation = lens.roll;
    r.exponent = lens.k;
    r.knots[1] = 100, r.knots[2] = 200, r.knots[3] = 300;
    const int H = 300, a = 2 * H / 3;
    kuvo::StitchImage truth;
    RenderTruth(H, truth);
    // The three seams: tile 3 | tile 2 at a, tile 2 | tile 1 at 2a, tile 1 | tile 3 at 3a (= 0).
    auto step = [&](const kuvo::StitchImage& image, int seam) {
        return (BandMean(image, seam + 4, seam + 12) - BandMean(image, seam - 12, seam - 4)) -
               (BandMean(truth, seam + 4, seam + 12) - BandMean(truth, seam - 12, seam - 4));
    };
    kuvo::Stitch driver;
    driver.LoadResult(r);
    driver.SetImages(images);
    kuvo::StitchImage out(2 * H, H);
    driver.SetOutput(&out);
    driver.tileSize = H;
    ASSERT_EQ(driver.RenderTiles(), 0);
    driver.ComposeEquirect();
    // Without matching, each seam steps by the exposure difference of its two shots.
    kuvo::StitchImage plain(2 * H, H);
    kuvo::Stitch bare;
    bare.SetImages(images);
    bare.SetOutput(&plain);
    kuvo::StitchImage tiles[3];
    for (int i = 0; i < 3; ++i) {
        tiles[i].Create(H, H);
        kuvo::LensProjector p;
        p.SetSource(&shots[i]);
        p.SetTarget(&tiles[i]);
        const kuvo::StitchRect whole{0, 0, H, H};
        p.RenderCorrected(&whole, kuvo::LensBlock{r.radius, r.centreX, r.centreY, r.rotation * 1000, 280, 0},
                          float(H / 2), float(H / 2), false, nullptr, nullptr, nullptr);
    }
    const kuvo::StitchImage* tileList[3] = {&tiles[0], &tiles[1], &tiles[2]};
    bare.SetImages(tileList);
    bare.ComposeEquirect();  // no tiles of its own: the images are the tiles
    for (int seam : {a, 2 * a, 3 * a}) {
        const double before = step(plain, seam), after = step(out, seam);
        std::printf("seam at %d: step %.1f without matching, %.1f with\n", seam, before, after);
        EXPECT_GT(std::fabs(before), 25.0) << seam;
        EXPECT_LT(std::fabs(after), 0.25 * std::fabs(before)) << seam;
    }
}

}  // namespace

namespace {

struct SolverShots {
    Lens lens;
    kuvo::StitchImage shots[3];
    SolverShots() {
        lens.yaw[0] = 2.0;
        lens.yaw[1] = -0.8;
        lens.yaw[2] = -1.2;
        lens.gain[1] = 1.1;
        for (int i = 0; i < 3; ++i) RenderShot(lens, i, 512, shots[i]);
    }
};
const SolverShots& TheSolverShots() {
    static SolverShots s;
    return s;
}

// Mode 8 finds the circle only: the circle record is written back, the radius is that of the
// 180-degree circle, nothing else is searched.
TEST(ThreeShotSolver, CircleOnlyAndRefinementModes) {
    const SolverShots& s = TheSolverShots();
    const kuvo::StitchImage* images[3] = {&s.shots[0], &s.shots[1], &s.shots[2]};
    kuvo::Stitch3Hemis solver;
    solver.SetImages(images);
    kuvo::CircleRecord circle{0, 0, 0};
    ASSERT_EQ(solver.Solve(circle, 8, 17, 97), 0);
    const double circleRadius =
        s.lens.radius * std::sin(s.lens.k * 94 * kPi / 180) / std::sin(s.lens.k * kPi / 2);
    EXPECT_NEAR(circle.r, circleRadius, 5.0);  // the finder's edge lies within the dark rim
    EXPECT_NEAR(circle.x, s.lens.centreX, 1.5);
    EXPECT_NEAR(circle.y, s.lens.centreY, 1.5);
    kuvo::StitchResult r;
    solver.GetResult(r);
    EXPECT_NEAR(r.radius, circle.r * 180.0 / 188.0, 1e-9);
    EXPECT_EQ(r.offset, 0.0);
    EXPECT_DOUBLE_EQ(r.exponent, 0.28);

    // Mode 1 from a slightly wrong lens: only radius, centre, exponent and rotation are kept, the
    // seams are refined again from there.
    kuvo::StitchResult previous;
    std::memset(&previous, 0, sizeof previous);
    previous.radius = s.lens.radius;
    previous.centreX = s.lens.centreX;
    previous.centreY = s.lens.centreY;
    previous.exponent = 0.28;
    previous.rotation = s.lens.roll;
    previous.offset = 50;  // dropped
    previous.knots[3] = 999;
    kuvo::Stitch driver;
    driver.SetImages(images);
    driver.LoadResult(previous);
    kuvo::CircleRecord none{0, 0, 0};
    ASSERT_EQ(driver.Align(none, 1), 0);
    driver.GetResult(r);
    EXPECT_EQ(r.radius, previous.radius);
    EXPECT_EQ(r.offset, 0.0);
    EXPECT_NE(r.knots[3], 999);
    EXPECT_EQ(r.score, 0);
    // Mode 1 without an earlier result has nothing to refine.
    kuvo::Stitch fresh;
    fresh.SetImages(images);
    EXPECT_EQ(fresh.Align(none, 1), kuvo::kInvalidArg);
}

// Progress rises to 100 and a cancel at any report answers 1; the same solve repeats exactly.
TEST(ThreeShotSolver, ProgressCancelAndRepeat) {
    const SolverShots& s = TheSolverShots();
    const kuvo::StitchImage* images[3] = {&s.shots[0], &s.shots[1], &s.shots[2]};
    std::vector<int> seen;
    kuvo::BeginProgress([&](int p) {
        seen.push_back(p);
        return 0;
    });
    kuvo::Stitch a;
    a.SetImages(images);
    kuvo::CircleRecord circle{0, 0, 0};
    ASSERT_EQ(a.Align(circle, 0), 0);
    kuvo::EndProgress();
    ASSERT_GT(seen.size(), 10u);
    EXPECT_EQ(seen.back(), 100);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]) << i;
    kuvo::StitchResult first, second;
    a.GetResult(first);
    for (size_t at : {size_t(0), seen.size() / 3, seen.size() - 1}) {
        size_t reports = 0;
        kuvo::BeginProgress([&](int) { return ++reports > at ? 1 : 0; });
        kuvo::Stitch b;
        b.SetImages(images);
        kuvo::CircleRecord c{0, 0, 0};
        EXPECT_EQ(b.Align(c, 0), 1) << at;
        kuvo::EndProgress();
        EXPECT_EQ(reports, at + 1) << at;
    }
    // A cancel answered once, inside the coarse search, still ends the solve.
    {
        size_t reports = 0;
        size_t once = 0;
        while (once < seen.size() && !(seen[once] > 35 && seen[once] < 75)) ++once;
        ASSERT_LT(once, seen.size());
        kuvo::BeginProgress([&](int) { return ++reports == once + 1 ? 1 : 0; });
        kuvo::Stitch b;
        b.SetImages(images);
        kuvo::CircleRecord c{0, 0, 0};
        EXPECT_EQ(b.Align(c, 0), 1);
        kuvo::EndProgress();
    }
    kuvo::Stitch again;
    again.SetImages(images);
    kuvo::CircleRecord c{0, 0, 0};
    ASSERT_EQ(again.Align(c, 0), 0);
    again.GetResult(second);
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
}

TEST(ThreeShotSeamAnalyser, BlackSeamsAndTheCeiling) {
    kuvo::StitchImage black(128, 128);
    const kuvo::StitchImage* images[3] = {&black, &black, &black};
    kuvo::Special3HemisAnalyzer analyser;
    analyser.SetImages(images);
    kuvo::StitchResult r;
    std::memset(&r, 0, sizeof r);
    r.radius = 60;
    r.centreX = r.centreY = 64;
    r.exponent = 0.28;
    analyser.SetRecord(r);
    double values[3] = {-5, -5, -5};
    EXPECT_EQ(analyser.Analyze(values, 512, 8), 0.0);
    EXPECT_EQ(values[0], 0.0);
    EXPECT_EQ(values[2], 0.0);
    // Shots of the scene, where the record is right, measure far less than shots turned away.
    const SolverShots& s = TheSolverShots();
    const kuvo::StitchImage* shots[3] = {&s.shots[0], &s.shots[1], &s.shots[2]};
    analyser.SetImages(shots);
    r.radius = s.lens.radius;
    r.centreX = s.lens.centreX;
    r.centreY = s.lens.centreY;
    r.rotation = s.lens.roll;
    r.offset = 10, r.offset2 = -4, r.offset3 = -6;
    analyser.SetRecord(r);
    const double good = analyser.Analyze(values, 512, 8);
    r.offset = 40, r.offset2 = -20, r.offset3 = -20;
    analyser.SetRecord(r);
    const double bad = analyser.Analyze(values, 512, 8);
    std::printf("seam analyser: %.2f at the true offsets, %.2f off them\n", good, bad);
    EXPECT_LT(good, 0.5 * bad);
}

}  // namespace

namespace {

// Shots of one colour each: the middle of every sector shows its shot, in the order the
// first-image index gives (-1, 0 and 1 keep it; 2 and 3 turn it once and twice).
TEST(ThreeShotDriver, FirstImageIndexOrdersTheSectors) {
    kuvo::StitchImage shots[3];
    const uint8_t colours[3][3] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}};
    for (int i = 0; i < 3; ++i) {
        shots[i].Create(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) std::memcpy(shots[i].Pixel(x, y), colours[i], 3);
    }
    const kuvo::StitchImage* images[3] = {&shots[0], &shots[1], &shots[2]};
    for (int index : {-1, 0, 1, 2, 3}) {
        kuvo::StitchResult r;
        std::memset(&r, 0, sizeof r);
        r.radius = 25;
        r.centreX = r.centreY = 32;
        r.exponent = 0.28;
        r.score = index;
        r.knots[1] = 100, r.knots[2] = 200, r.knots[3] = 300;
        kuvo::Stitch driver;
        driver.LoadResult(r);
        driver.SetImages(images);
        kuvo::StitchImage out(180, 90);
        driver.SetOutput(&out);
        driver.tileSize = 90;
        ASSERT_EQ(driver.RenderTiles(), 0);
        driver.ComposeEquirect();
        const int turn = index == 2 ? 1 : index == 3 ? 2 : 0;
        // Left to right: tile 3, tile 2, tile 1 (tile k shows shot k after the turn).
        const int a = 60;
        for (int sector = 0; sector < 3; ++sector) {
            const int tile = 2 - sector;
            const int shot = (tile + turn) % 3;
            const uint8_t* p = out.Pixel(sector * a + a / 2, 45);
            EXPECT_EQ(std::memcmp(p, colours[shot], 3), 0) << "index " << index << " sector " << sector;
        }
    }
}

}  // namespace
