// The hemisphere stitchers on shots of a real photographic panorama (made by
// make_real_panorama.sh before the test program runs): two fisheye shots rendered from it back to
// back with the known lens of the stitch transform's own tests, or three 120 degrees apart,
// stitched, and the sphere image compared with the one drawn straight from the panorama.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "PanoramaShots.h"
#include "SphereRender.h"
#include "Stitch.h"
#include "Stitch2Hemis.h"
#include "StitchResult.h"
#include "StitcherTesting.h"
#include "SyntheticScene.h"
#include "runtime/SphereImage.h"
#include "tests/ThreeShotScene.h"

namespace kuvo::testing {
namespace {

constexpr GUID CLSID_Hemi2 =
    KUVO_GUID(0xB5416457, 0x6AA7, 0x4D7F, 0xBE, 0x3C, 0x0E, 0xE1, 0xEE, 0x6B, 0x69, 0x69);
using shots::Panorama;

StitchImage Shot(const Panorama& pano, const shots::Lens& lens, int size, bool first) {
    StitchImage out(size, size);
    shots::TakeShot(pano, lens, size, first, true, [&](int x, int y) {
        uint8_t* p = out.Pixel(x, y);
        p[3] = 255;
        return p;
    });
    return out;
}

// The sphere image the stitch should give, drawn from the panorama: each pixel's direction in the
// one sphere-image format (runtime/SphereImage.h), looked up where the shots took it (u = 1200 on
// the second shot's axis, 600 units a quarter turn). The shots are taken upright in picture rows,
// which the stitcher reads the other way up, so the sphere's up is the panorama's down.
StitchImage Truth(const Panorama& pano, int W) {
    StitchImage out(W, 2 * W);
    for (int y = 0; y < 2 * W; ++y)
        for (int x = 0; x < W; ++x) {
            double pan, tilt;
            sphere::PanTiltOf(sphere::SpherePixelDirection(W, x, y), pan, tilt);
            uint8_t* p = out.Pixel(x, y);
            pano.At(1200 + pan * 1200 / sphere::kPi, 600 + tilt * 1200 / sphere::kPi, p);
            p[3] = 255;
        }
    return out;
}

ComPtr<kvIImage> ImageOf(const StitchImage& from) {
    std::vector<uint8_t> pixels(size_t(from.Width()) * from.Height() * 4);
    for (int y = 0; y < from.Height(); ++y)
        std::memcpy(pixels.data() + size_t(y) * from.Width() * 4, from.Row(y), from.RowBytes());
    return NewImage(from.Width(), from.Height(), pixels);
}

TEST(RealPhotographs, TwoShotsOfAFieldPanoramaStitchBackIntoIt) {
    Panorama pano;
    if (!pano.Read(ExeDir() + "real_panorama.ppm")) GTEST_SKIP() << "no real panorama (stellarium-data)";
    const shots::Lens lens{280.0, 318.0, 323.0, 40.0, 6.0, 188.0};
    ComPtr<kvIImage> first = ImageOf(Shot(pano, lens, 640, true)),
                     second = ImageOf(Shot(pano, lens, 640, false));
    ComPtr<RecordingWorkspace> host(new RecordingWorkspace);
    StitcherLibrary library("Stitchers", "hemi2_autostitcher");
    ComPtr<kvIAutoStitcher> s = library.Create(CLSID_Hemi2, host.Get());
    ComPtr<TestScene> scene =
        MakeScene(FourCC("2hmi"), {first.Get(), second.Get()}, FourCC("fhmi"), "Field", host.Get());
    ASSERT_EQ(kOk, s->Stitch(scene.Get()));
    ComPtr<kvIImage> sphere;
    ASSERT_EQ(kOk, scene->GetKindImage(FourCC("vsph"), sphere.Put()));
    const std::vector<uint8_t> got = PixelsOf(sphere.Get());
    int32_t W = 0;
    sphere->GetWidth(&W);
    StitchImage ours(W, 2 * W);
    std::memcpy(ours.Row(0), got.data(), got.size());
    const StitchImage truth = Truth(pano, W);
    const double psnr = scene::DiscPsnr(ours, truth, 8);
    std::printf("real panorama: sphere %d x %d, %.1f dB against the panorama\n", W, 2 * W, psnr);
    // 49.1 dB as the stitch stands (32.9 before the lens was finished on the seam at the shots'
    // scale); a lens half a pixel off or a truth drawn in another lens than the format's falls
    // short.
    EXPECT_GT(psnr, 47.0);
    // For a look with an image viewer: ours and the truth.
    WritePpm(ExeDir() + "real_sphere_ours.ppm", W, 2 * W, got);
    WritePpm(ExeDir() + "real_sphere_truth.ppm", W, 2 * W,
             std::vector<uint8_t>(truth.Row(0), truth.Row(0) + size_t(W) * 2 * W * 4));
}

// Where the stitch loses detail against the panorama, step by step, on the same shots: the true
// lens through the sphere render, then the lens the stitcher finds, then its colour matching.
TEST(RealPhotographs, LossesOfTheTwoShotStitch) {
    Panorama pano;
    if (!pano.Read(ExeDir() + "real_panorama.ppm")) GTEST_SKIP() << "no real panorama (stellarium-data)";
    const shots::Lens lens{280.0, 318.0, 323.0, 40.0, 6.0, 188.0};
    const StitchImage first = Shot(pano, lens, 640, true), second = Shot(pano, lens, 640, false);
    StitchResult truthLens{};
    truthLens.radius = lens.radius;
    truthLens.centreX = lens.centreX;
    truthLens.centreY = lens.centreY;
    truthLens.exponent = kTwoHemisphereExponent;
    truthLens.rotation = lens.roll;
    truthLens.offset = lens.pan;
    BuildManager builds;
    ComPtr<kvITransform> stitch = builds.Create("stch");
    ASSERT_TRUE(stitch);
    ComPtr<kvIImage> a = ImageOf(first), b = ImageOf(second);
    ImageSlot in[2] = {{FourCC("fhmi"), a.Get()}, {FourCC("fhmi"), b.Get()}};
    ImageSlot out{FourCC("vsph"), nullptr};
    ASSERT_EQ(kOk, stitch->Execute(in, 2, &out, 1, nullptr, 0));
    ComPtr<kvIImage> stitched(out.image);
    StitchResult found{};
    ASSERT_EQ(kOk, stitch->GetParameter(FourCC("stnf"), &found));
    const int W = 560;
    const StitchImage truth = Truth(pano, W);
    const auto render = [&](const StitchResult& r, bool match) {
        StitchImage sphereOut(W, 2 * W), m1, m2;
        const StitchImage *s1 = &first, *s2 = &second;
        if (match && MatchHemisphereColours(first, second, r, m1, m2) == kOk) {
            s1 = &m1;
            s2 = &m2;
        }
        EXPECT_EQ(kOk, RenderTwoHemispheres(*s1, *s2, r, sphereOut));
        return scene::DiscPsnr(sphereOut, truth, 8);
    };
    std::printf("found lens: radius %.2f centre %.2f %.2f roll %.2f pan %.2f\n", found.radius, found.centreX,
                found.centreY, found.rotation, found.offset);
    const double trueLens = render(truthLens, false), trueMatched = render(truthLens, true),
                 foundLens = render(found, false), foundMatched = render(found, true);
    std::printf(
        "true lens %.1f dB, with colour matching %.1f dB; found lens %.1f dB, with colour matching %.1f dB\n",
        trueLens, trueMatched, foundLens, foundMatched);
    // The one resampling of the render, its seam blend and mask keep the shots' detail (49.2 dB);
    // where the shots agree, colour matching changes nothing; the lens found is as good as the
    // true one (49.1 dB).
    EXPECT_GT(trueLens, 47.0);
    EXPECT_NEAR(trueMatched, trueLens, 0.2);
    EXPECT_NEAR(foundMatched, foundLens, 0.2);
    EXPECT_NEAR(foundLens, trueLens, 0.5);
    EXPECT_NEAR(found.radius, lens.radius, 0.5);
    EXPECT_NEAR(found.centreX, lens.centreX, 0.5);
    EXPECT_NEAR(found.centreY, lens.centreY, 0.5);
}

// The seam refinement alone: from lenses several pixels off in each value (as the solver's grid
// leaves them on large shots) it comes back to the shots' own lens, and it refuses to start
// without shots or a lens.
TEST(RealPhotographs, SeamRefinementBringsDisplacedLensesBack) {
    Panorama pano;
    if (!pano.Read(ExeDir() + "real_panorama.ppm")) GTEST_SKIP() << "no real panorama (stellarium-data)";
    const shots::Lens lens{280.0, 318.0, 323.0, 40.0, 6.0, 188.0};
    StitchImage first = Shot(pano, lens, 640, true), second = Shot(pano, lens, 640, false);
    Stitch2Hemis solver;
    StitchResult start{};
    start.radius = lens.radius;
    EXPECT_EQ(kInvalidArg, solver.RefineOnSeam(start));
    solver.SetImages(&first, &second);
    start.radius = 0;
    EXPECT_EQ(kInvalidArg, solver.RefineOnSeam(start));
    const struct {
        double radius, centreX, centreY, roll, pan;
    } offsets[] = {{-5, 0, 0, 0, -11}, {2, 1.5, -4, 0, 0}, {0, -3, 3, 6, 4}};
    for (const auto& d : offsets) {
        StitchResult r{};
        r.radius = lens.radius + d.radius;
        r.centreX = lens.centreX + d.centreX;
        r.centreY = lens.centreY + d.centreY;
        r.exponent = kTwoHemisphereExponent;
        r.rotation = lens.roll + d.roll;
        r.offset = lens.pan + d.pan;
        ASSERT_EQ(kOk, solver.RefineOnSeam(r));
        std::printf("refined: radius %.2f centre %.2f %.2f roll %.2f pan %.2f\n", r.radius, r.centreX,
                    r.centreY, r.rotation, r.offset);
        EXPECT_NEAR(r.radius, lens.radius, 0.5);
        EXPECT_NEAR(r.centreX, lens.centreX, 0.5);
        EXPECT_NEAR(r.centreY, lens.centreY, 0.5);
        EXPECT_NEAR(r.rotation, lens.roll, 1.0);
        EXPECT_NEAR(r.offset, lens.pan, 0.5);
    }
}

}  // namespace
}  // namespace kuvo::testing

namespace kuvo::testing {
namespace {

using shots::Panorama;

// Three shots of the panorama 120 degrees apart through the three-shot lens (the scene's own
// model, tests/ThreeShotScene.h) with the panorama's colours: world longitude 0 at the panorama's
// left edge, latitude downwards.
struct ThreeRealShots {
    threeshot::Lens lens;
    StitchImage image[3];
    const Panorama* pano = nullptr;
    void Colour(const double w[3], uint8_t* p) const {
        const double lon = std::atan2(w[0], w[2]), lat = std::asin(std::clamp(w[1], -1.0, 1.0));
        pano->At(lon * 1200 / threeshot::kPi, 600 + lat * 1200 / threeshot::kPi, p);
        p[3] = 255;
    }
    ThreeRealShots(const Panorama& from, const threeshot::Lens& taken) : lens(taken), pano(&from) {
        const double limit = lens.coverage * threeshot::kPi / 360.0;
        for (int i = 0; i < 3; ++i) {
            image[i].Create(640, 640);
            for (int y = 0; y < 640; ++y)
                for (int x = 0; x < 640; ++x) {
                    const double dx = x - lens.centreX, dy = y - lens.centreY;
                    const double s = std::hypot(dx, dy) * std::sin(lens.k * threeshot::kPi / 2) / lens.radius;
                    if (s > 1) continue;
                    const double theta = std::asin(s) / lens.k;
                    if (theta > limit) continue;
                    const double ang = std::atan2(dy, dx) - lens.roll;
                    const double c[3] = {std::sin(theta) * std::cos(ang), std::sin(theta) * std::sin(ang),
                                         std::cos(theta)};
                    double w[3];
                    threeshot::WorldDirection(std::atan2(c[0], c[2]) + threeshot::Axis(lens, i),
                                              std::asin(std::clamp(c[1], -1.0, 1.0)), w);
                    Colour(w, image[i].Pixel(x, y));
                }
        }
    }
    StitchImage Truth(int W) const {
        StitchImage out(W, 2 * W);
        for (int y = 0; y < 2 * W; ++y)
            for (int x = 0; x < W; ++x) {
                double w[3];
                threeshot::WorldOfSphere(sphere::SpherePixelDirection(W, x, y), w);
                Colour(w, out.Pixel(x, y));
            }
        return out;
    }
};

// Where the three-shot stitch loses detail against the panorama: the sphere render with the true
// lens, then with the lens the solver finds, with and without its seam corrections.
void ExpectThreeShotsStitchBack(const ThreeRealShots& shots) {
    const StitchImage* list[3] = {&shots.image[0], &shots.image[1], &shots.image[2]};
    const auto started = std::chrono::steady_clock::now();
    Stitch driver;
    driver.SetImages(list);
    CircleRecord circle{0, 0, 0};
    ASSERT_EQ(kOk, driver.Align(circle, 0));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    StitchResult found{};
    driver.GetResult(found);
    StitchResult truthLens{};
    truthLens.radius = shots.lens.radius;
    truthLens.centreX = shots.lens.centreX;
    truthLens.centreY = shots.lens.centreY;
    truthLens.rotation = shots.lens.roll;
    truthLens.exponent = shots.lens.k;
    truthLens.knots[1] = 100, truthLens.knots[2] = 200, truthLens.knots[3] = 300;
    // The solved offsets have mean 0 (1800 units a turn); the true ones are the yaws less theirs.
    const double meanYaw = (shots.lens.yaw[0] + shots.lens.yaw[1] + shots.lens.yaw[2]) / 3;
    truthLens.offset = (shots.lens.yaw[0] - meanYaw) * 5.0;
    truthLens.offset2 = (shots.lens.yaw[1] - meanYaw) * 5.0;
    truthLens.offset3 = (shots.lens.yaw[2] - meanYaw) * 5.0;
    const int W = 560;
    const StitchImage truth = shots.Truth(W);
    const auto render = [&](const StitchResult& r) {
        StitchImage sphereOut(W, 2 * W);
        EXPECT_EQ(kOk, RenderThreeHemispheres(list, r, 1, sphereOut));
        return scene::DiscPsnr(sphereOut, truth, 8);
    };
    const double centreError =
        std::hypot(found.centreX - shots.lens.centreX, found.centreY - shots.lens.centreY);
    std::printf(
        "three shots, found lens in %.2f s: radius %.2f centre %.2f %.2f (%.2f px off) roll %.4f "
        "offsets %.2f %.2f %.2f (true %.2f %.2f %.2f)\n",
        seconds, found.radius, found.centreX, found.centreY, centreError, found.rotation, found.offset,
        found.offset2, found.offset3, truthLens.offset, truthLens.offset2, truthLens.offset3);
    StitchResult uncorrected = found;
    std::memset(uncorrected.tables, 0, sizeof uncorrected.tables);
    const double trueLens = render(truthLens), foundLens = render(found), foundAlone = render(uncorrected);
    std::printf("three shots: true lens %.1f dB, found lens %.1f dB (%.1f dB without its seam corrections)\n",
                trueLens, foundLens, foundAlone);
    // The render with the true lens keeps the shots' detail (49.0 dB); the lens found comes within
    // a tenth of a pixel of it (48.8 dB, the centre 0.05 px off; 29.0 dB with the centre 1.9 px
    // off and the offsets on the coarse search's grid before the lens was finished on the sharp
    // seams).
    EXPECT_GT(trueLens, 47.0);
    EXPECT_NEAR(foundLens, trueLens, 0.5);
    EXPECT_LT(centreError, 0.3);
    EXPECT_NEAR(found.radius, shots.lens.radius, 0.3);
    EXPECT_NEAR(found.rotation, shots.lens.roll, 0.001);
    EXPECT_NEAR(found.offset, truthLens.offset, 0.3);
    EXPECT_NEAR(found.offset2, truthLens.offset2, 0.3);
    EXPECT_NEAR(found.offset3, truthLens.offset3, 0.3);
}

TEST(RealPhotographs, LossesOfTheThreeShotStitch) {
    Panorama pano;
    if (!pano.Read(ExeDir() + "real_panorama.ppm")) GTEST_SKIP() << "no real panorama (stellarium-data)";
    // The two-shot test's lens, and a larger circle touching the shot's top edge turned the other
    // way.
    const struct {
        double radius, centreX, centreY, roll, yaw[3];
    } lenses[] = {{280, 318, 323, 0.006, {2.0, -0.8, -1.2}}, {300, 324, 316, -0.004, {-1.5, 1.0, 0.3}}};
    for (const auto& l : lenses) {
        threeshot::Lens taken;
        taken.radius = l.radius;
        taken.centreX = l.centreX;
        taken.centreY = l.centreY;
        taken.roll = l.roll;
        std::copy(l.yaw, l.yaw + 3, taken.yaw);
        ExpectThreeShotsStitchBack(ThreeRealShots(pano, taken));
    }
}

}  // namespace
}  // namespace kuvo::testing
