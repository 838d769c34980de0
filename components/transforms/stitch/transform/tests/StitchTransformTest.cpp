// The stitch transform as a client uses it: loaded from its kit folder, created through its
// factory, run on two fisheye shots rendered from a known scene with known lens values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ImageTrf.h"
#include "KuvoStitchTransform.h"
#include "StitchResult.h"
#include "StitchTesting.h"
#include "SyntheticScene.h"
#include "TestSupport.h"
#include "runtime/Managers.h"
#include "runtime/ObjectFactory.h"
#include "tests/ThreeShotScene.h"

namespace {

using kuvo::testing::NewEmptyImage;
using kuvo::testing::ProgressRecorder;
using stitchtest::ImageOf;
using stitchtest::PictureOf;

// A recorder that answers 1 (cancel) at report number `at` (0-based); never when at < 0.
kuvo::ComPtr<ProgressRecorder> CancelAt(int at) {
    kuvo::ComPtr<ProgressRecorder> r(new ProgressRecorder());
    r->answerAt = at;
    return r;
}

// The known rig: 640-pixel shots, 90-degree radius 280, centre a little off the middle.
const scene::Lens kLens{280.0, 318.0, 323.0, 40.0, 6.0, 188.0, 1.12};
const int kSize = 640;

struct Shots {
    kuvo::StitchImage first, second;
    explicit Shots(const scene::Lens& lens) {
        scene::RenderFisheye(lens, kSize, true, first);
        scene::RenderFisheye(lens, kSize, false, second);
    }
};
const Shots& TheShots() {
    static Shots shots(kLens);
    return shots;
}

class StitchTransformTest : public stitchtest::StitchFixture {
protected:
    kvResult Stitch(kvIImage* a, kvIImage* b, kvIImage** out, kvITransformCallback* progress) {
        kuvo::ImageSlot in[2] = {{kuvo::FourCC("fhmi"), a}, {kuvo::FourCC("fhmi"), b}};
        kuvo::ImageSlot slot{kuvo::FourCC("vsph"), out ? *out : nullptr};
        kvResult r = transform_->Execute(in, 2, out ? &slot : nullptr, out ? 1 : 0, progress, 77);
        if (out) *out = slot.image;
        return r;
    }
};

TEST_F(StitchTransformTest, DescribesItselfAndItsParameters) {
    kuvo::TransformInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(transform_->GetInfo(&info), 0);
    EXPECT_EQ(info.type, kuvo::FourCC("stch"));
    // Two or three shots with no output or the sphere; three shots to the equirectangular image.
    EXPECT_EQ(info.configurationCount, 5);
    EXPECT_EQ(info.name.Ansi(), "Kuvo Stitch Transform");
    EXPECT_EQ(info.version.Ansi(), "1.2.0.0");
    info.name.Clear();
    info.version.Clear();
    const struct {
        const char* tag;
        int32_t size;
    } table[] = {{"frct", 16}, {"smth", 4}, {"stnf", 664}, {"circ", 12}, {"lnsc", 4}, {"blns", 1}};
    int32_t count = 0;
    ASSERT_EQ(transform_->GetParameterCount(&count), 0);
    ASSERT_EQ(count, 6);
    for (int i = 0; i < 6; ++i) {
        uint32_t tag = 0;
        int32_t size = 0;
        ASSERT_EQ(transform_->GetParameterTag(i, &tag), 0);
        char name[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
        EXPECT_STREQ(name, table[i].tag) << i;
        ASSERT_EQ(transform_->GetParameterSize(tag, &size), 0);
        EXPECT_EQ(size, table[i].size) << table[i].tag;
    }
    EXPECT_EQ(Get<int32_t>("lnsc"), 188);
    EXPECT_EQ(Get<uint8_t>("blns"), 1);
}

// As the auto stitchers get it: by its type from the build manager, which finds the library in
// its kit folder.
TEST(StitchThroughBuildManager, CreatedByType) {
    HMODULE manager = kuvo::testing::LoadOrFail(kuvo::testing::CommonKuvoDir() + "\\kvo_build_manager.dll");
    ASSERT_NE(manager, nullptr);
    auto get = reinterpret_cast<kvoGetBuildManagerFn>(GetProcAddress(manager, "kvoGetBuildManager"));
    ASSERT_NE(get, nullptr);
    kvIBuildManager* builds = nullptr;
    ASSERT_NE(get(&builds), 0);  // non-zero means success
    ASSERT_NE(builds, nullptr);
    kvITransform* stitch = nullptr;
    ASSERT_EQ(builds->CreateTransform(kuvo::FourCC("stch"), &stitch), 0);
    ASSERT_NE(stitch, nullptr);
    kuvo::TransformInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(stitch->GetInfo(&info), 0);
    EXPECT_EQ(info.type, kuvo::FourCC("stch"));
    EXPECT_EQ(info.name.Ansi(), "Kuvo Stitch Transform");
    info.name.Clear();
    info.version.Clear();
    stitch->Release();
    builds->Release();
    FreeLibrary(manager);
}

// The projection itself, with the true lens: the sphere drawn from the two shots matches the
// sphere drawn straight from the scene.
TEST(TwoHemisphereRemap, TrueLensReproducesTheScene) {
    scene::Lens lens = kLens;
    lens.gain = 1.0;
    kuvo::StitchImage first, second;
    scene::RenderFisheye(lens, kSize, true, first);
    scene::RenderFisheye(lens, kSize, false, second);
    const int W = 560;
    kuvo::StitchImage work1(W, 2 * W, 255), work2(W, 2 * W, 255), out(W, 2 * W), truth;
    kuvo::ImageTrf_2HCFin remap;
    remap.SetTargetLens(kuvo::ImageTrf_2HCFin::TargetLens::kSphereImage);
    const double geometry[3] = {W / 2 - 1.0, W / 2 - 0.5, W / 2 - 0.5};
    const double values[5] = {lens.radius, lens.centreX, lens.centreY, lens.roll, lens.pan};
    remap.SetOutputGeometry(3, geometry);
    remap.SetBlendWidth(5);
    remap.SetParameters(5, values);
    remap.clamp = remap.adaptive = true;
    remap.gridSpacing = 1;
    remap.SetImages(&first, &work1);
    remap.SetHemisphere(1);
    ASSERT_EQ(remap.Run(), 0);
    remap.SetImages(&second, &work2);
    remap.SetHemisphere(0);
    ASSERT_EQ(remap.Run(), 0);
    remap.Merge(work1, work2, out);
    kuvo::ApplyCircleMask(out);
    scene::RenderSphere(W, truth);
    kuvo::ApplyCircleMask(truth);
    EXPECT_GT(scene::DiscPsnr(out, truth, 3), 30.0);
}

TEST_F(StitchTransformTest, StitchesTwoHemispheresFromAKnownScene) {
    const Shots& shots = TheShots();
    kuvo::ComPtr<kvIImage> a = ImageOf(shots.first), b = ImageOf(shots.second);
    kuvo::ComPtr<ProgressRecorder> progress = CancelAt(-1);
    kvIImage* out = nullptr;
    ASSERT_EQ(Stitch(a.Get(), b.Get(), &out, progress.Get()), 0);
    ASSERT_NE(out, nullptr);
    kuvo::ComPtr<kvIImage> sphere(out);

    // Progress runs from 0 to 100 without going back, with the caller's cookie.
    ASSERT_FALSE(progress->reports.empty());
    EXPECT_EQ(progress->reports.front(), 0);
    EXPECT_EQ(progress->reports.back(), 100);
    for (size_t i = 1; i < progress->reports.size(); ++i)
        EXPECT_GE(progress->reports[i], progress->reports[i - 1]) << i;
    EXPECT_EQ(progress->cookies.back(), 77);

    // The circle found, written back with y counted from the bottom.
    const double disc = kLens.radius * kLens.coverage / 180.0;
    auto circle = Get<kuvo::CircleSetting>("circ");
    EXPECT_NEAR(circle.x, kLens.centreX, 1.0);
    EXPECT_NEAR(kSize - circle.y, kLens.centreY, 1.0);
    // The finder answers the rim of the disc less its 5-pixel safety margin.
    EXPECT_NEAR(circle.r, disc - 5, 1.0);

    auto result = Get<kuvo::StitchResult>("stnf");
    EXPECT_EQ(result.exponent, 280.0);
    EXPECT_NEAR(result.radius, kLens.radius, 0.01 * kLens.radius);
    EXPECT_NEAR(result.centreX, kLens.centreX, 1.5);
    EXPECT_NEAR(result.centreY, kLens.centreY, 1.5);
    EXPECT_NEAR(result.rotation, kLens.roll, 5.0);  // milliradians
    EXPECT_NEAR(result.offset, kLens.pan, 1.5);     // 0.45 degrees
    printf("found: r %.2f c %.2f %.2f roll %.2f pan %.2f score %d\n", result.radius, result.centreX,
           result.centreY, result.rotation, result.offset, result.score);

    int32_t w = 0, h = 0;
    sphere->GetWidth(&w);
    sphere->GetHeight(&h);
    const int W = (int(std::floor(2 * result.radius)) + 3) & ~3;
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, 2 * W);
    kuvo::StitchImage got = PictureOf(sphere.Get()), truth;
    scene::RenderSphere(W, truth);
    kuvo::ApplyCircleMask(truth);
    double psnr = scene::DiscPsnr(got, truth, 3);
    printf("sphere %dx%d PSNR %.2f dB\n", w, h, psnr);
    EXPECT_GT(psnr, 27.0);
}

// What a reader of the stitch sees: the sphere image is two equidistant discs, held here against
// the scene drawn straight from that layout (not through the stitcher's projections), and its
// equirectangular export through the 'equi' transform against the scene's equirectangular image.
TEST_F(StitchTransformTest, SphereIsInTheLayoutEveryReaderUses) {
    scene::Lens lens = kLens;
    lens.gain = 1.0;
    const Shots shots(lens);
    kuvo::ComPtr<kvIImage> a = ImageOf(shots.first), b = ImageOf(shots.second);
    kvIImage* out = nullptr;
    ASSERT_EQ(Stitch(a.Get(), b.Get(), &out, nullptr), 0);
    kuvo::ComPtr<kvIImage> sphere(out);
    const kuvo::StitchImage got = PictureOf(sphere.Get());
    const int W = got.Width();
    kuvo::StitchImage truth;
    scene::RenderSphere(W, truth);
    const double psnr = stitchtest::SpherePsnr(got, truth, 0.98);
    const kuvo::StitchImage equi = stitchtest::ExportEquirect(got);
    ASSERT_EQ(equi.Width(), 2 * W);
    kuvo::StitchImage equiTruth;
    scene::RenderEquirect(2 * W, equiTruth);
    const double equiPsnr = threeshot::Psnr(equi, equiTruth, 0.1, 0.9);
    printf("two shots, W %d: sphere PSNR %.2f dB, its equirectangular export %.2f dB\n", W, psnr, equiPsnr);
    // The stitcher's own lens read as these discs stays near 32.5 dB on this scene (0.7 degree of
    // radial error at the rim); the discs themselves come within a few tenths of a pixel.
    EXPECT_GT(psnr, 36.0);
    EXPECT_GT(equiPsnr, 36.0);
}

// Mean of blue + green + red over columns [x0, x1) of the upper disc's middle rows.
double BandMean(const kuvo::StitchImage& image, int x0, int x1) {
    const int W = image.Width();
    double sum = 0;
    int n = 0;
    for (int y = W / 4; y < 3 * W / 4; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = image.Pixel(x, y);
            sum += p[0] + p[1] + p[2];
            ++n;
        }
    return sum / n;
}

// The first shot is 12 % brighter. Across the seam of the upper disc (the reference shot left of
// the middle column, the first shot right of it) the step in brightness, less the scene's own,
// is what colour matching takes away.
TEST_F(StitchTransformTest, ColourMatchingRemovesTheExposureStep) {
    const Shots& shots = TheShots();
    kuvo::ComPtr<kvIImage> a = ImageOf(shots.first, true), b = ImageOf(shots.second, true);
    double steps[2];
    for (uint8_t match : {0, 1}) {
        Set("blns", match);
        Set("circ", kuvo::CircleSetting{0, 0, 0});
        kvIImage* out = nullptr;
        ASSERT_EQ(Stitch(a.Get(), b.Get(), &out, nullptr), 0);
        kuvo::ComPtr<kvIImage> sphere(out);
        kuvo::StitchImage got = PictureOf(out), truth;
        const int W = got.Width();
        scene::RenderSphere(W, truth);
        double step = (BandMean(got, W / 2 + 8, W / 2 + 24) - BandMean(got, W / 2 - 24, W / 2 - 8)) -
                      (BandMean(truth, W / 2 + 8, W / 2 + 24) - BandMean(truth, W / 2 - 24, W / 2 - 8));
        steps[match] = step;
    }
    printf("seam step without matching %.2f, with %.2f (sum of three channels)\n", steps[0], steps[1]);
    EXPECT_GT(steps[0], 20.0);
    EXPECT_LT(std::fabs(steps[1]), 0.3 * steps[0]);
}

TEST_F(StitchTransformTest, CancelAtAnyReportLeavesNothing) {
    const Shots& shots = TheShots();
    kuvo::ComPtr<kvIImage> a = ImageOf(shots.first), b = ImageOf(shots.second);
    Set("blns", uint8_t(0));
    kuvo::ComPtr<ProgressRecorder> counter = CancelAt(-1);
    kvIImage* out = nullptr;
    ASSERT_EQ(Stitch(a.Get(), b.Get(), &out, counter.Get()), 0);
    kuvo::ComPtr<kvIImage> first(out);
    const int reports = int(counter->reports.size());
    ASSERT_GT(reports, 5);
    const auto done = Get<kuvo::StitchResult>("stnf");
    const auto circle = Get<kuvo::CircleSetting>("circ");

    // From a fresh transform: nothing may be stored by a cancelled run.
    Renew();
    Set("blns", uint8_t(0));
    kuvo::StitchResult zero;
    std::memset(&zero, 0, sizeof zero);
    for (int at : {0, 1, reports / 2, reports - 1}) {
        kuvo::ComPtr<ProgressRecorder> cancel = CancelAt(at);
        kvIImage* none = nullptr;
        EXPECT_EQ(Stitch(a.Get(), b.Get(), &none, cancel.Get()), 1) << "cancel at report " << at;
        EXPECT_EQ(none, nullptr) << at;
        EXPECT_EQ(int(cancel->reports.size()), at + 1) << at;
        auto result = Get<kuvo::StitchResult>("stnf");
        EXPECT_EQ(std::memcmp(&result, &zero, sizeof zero), 0) << at;
        auto c = Get<kuvo::CircleSetting>("circ");
        EXPECT_EQ(c.r, 0) << at;
        // An output image the caller gave without pixels stays without them.
        if (at != 0 && at != reports - 1) continue;
        kuvo::ComPtr<kvIImage> empty = NewEmptyImage();
        kuvo::ComPtr<ProgressRecorder> again = CancelAt(at);
        kvIImage* given = empty.Get();
        EXPECT_EQ(Stitch(a.Get(), b.Get(), &given, again.Get()), 1) << at;
        EXPECT_TRUE(kuvo::testing::PixelsOf(empty.Get()).empty()) << at;
    }
    // The same run without cancelling stores what the first did: results repeat.
    ASSERT_EQ(Stitch(a.Get(), b.Get(), nullptr, nullptr), 0);
    auto again = Get<kuvo::StitchResult>("stnf");
    EXPECT_EQ(std::memcmp(&again, &done, sizeof done), 0);
    EXPECT_EQ(Get<kuvo::CircleSetting>("circ").r, circle.r);
}

TEST_F(StitchTransformTest, BadInputGivesAClearCodeAndStoresNothing) {
    const Shots& shots = TheShots();
    kuvo::StitchImage small(600, 600), grey(kSize, kSize, 128);
    for (int y = 0; y < 600; ++y) std::memcpy(small.Row(y), shots.first.Row(y), 600 * 4);
    kuvo::StitchImage wrongOut(100, 200), flat(kSize, kSize), tiny(3, 3, 200);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) scene::SceneColour(x * 0.6, 300 + y * 0.9, flat.Pixel(x, y));
    struct Case {
        const char* what;
        const kuvo::StitchImage* first;
        const kuvo::StitchImage* second;
        kuvo::CircleSetting circle;
        kuvo::RectRecord rect;
        int32_t method;
        const kuvo::StitchImage* output;
        bool emptyInput;
        kvResult expected;
    };
    const kuvo::StitchImage* A = &shots.first;
    const kuvo::StitchImage* B = &shots.second;
    const Case cases[] = {
        {"shots of different sizes",
         A,
         &small,
         {0, 0, 0},
         {0, 0, 0, 0},
         0,
         nullptr,
         false,
         kuvo::kInvalidArg},
        {"flat picture, no fisheye circle",
         &flat,
         &flat,
         {0, 0, 0},
         {0, 0, 0, 0},
         0,
         nullptr,
         false,
         kuvo::kInvalidArg},
        {"uniform picture, no fisheye circle",
         &grey,
         &grey,
         {0, 0, 0},
         {0, 0, 0, 0},
         0,
         nullptr,
         false,
         kuvo::kInvalidArg},
        {"circle centre right of the image",
         A,
         B,
         {700, 320, 290},
         {0, 0, 0, 0},
         0,
         nullptr,
         false,
         kuvo::kInvalidArg},
        {"circle centre below the image",
         A,
         B,
         {320, 0, 290},
         {0, 0, 0, 0},
         0,
         nullptr,
         false,
         kuvo::kInvalidArg},
        {"negative radius", A, B, {320, 320, -4}, {0, 0, 0, 0}, 0, nullptr, false, kuvo::kInvalidArg},
        {"output not twice as high as wide",
         A,
         B,
         {0, 0, 0},
         {0, 0, 800, 1000},
         0,
         nullptr,
         false,
         kuvo::kInvalidArg},
        {"refinement without an earlier result",
         A,
         B,
         {0, 0, 0},
         {0, 0, 0, 0},
         1,
         nullptr,
         false,
         kuvo::kInvalidArg},
        {"control points without points",
         A,
         B,
         {0, 0, 0},
         {0, 0, 0, 0},
         4,
         nullptr,
         false,
         kuvo::kInvalidArg},
        {"output of the wrong size", A, B, {0, 0, 0}, {0, 0, 0, 0}, 0, &wrongOut, false, kuvo::kInvalidArg},
        {"tiny shots", &tiny, &tiny, {0, 0, 0}, {0, 0, 0, 0}, 0, nullptr, false, kuvo::kInvalidArg},
        {"tiny shots with a circle",
         &tiny,
         &tiny,
         {1, 2, 1},
         {0, 0, 0, 0},
         0,
         nullptr,
         false,
         kuvo::kInvalidArg},
        {"input without pixels", A, B, {0, 0, 0}, {0, 0, 0, 0}, 0, nullptr, true, kuvo::kFail},
    };
    kuvo::StitchResult zero;
    std::memset(&zero, 0, sizeof zero);
    for (const Case& c : cases) {
        Set("circ", c.circle);
        Set("frct", c.rect);
        Set("smth", c.method);
        kuvo::ComPtr<kvIImage> a = c.emptyInput ? NewEmptyImage() : ImageOf(*c.first);
        kuvo::ComPtr<kvIImage> b = ImageOf(*c.second);
        kuvo::ComPtr<kvIImage> given = c.output ? ImageOf(*c.output) : kuvo::ComPtr<kvIImage>();
        kvIImage* out = given.Get();
        EXPECT_EQ(Stitch(a.Get(), b.Get(), &out, nullptr), c.expected) << c.what;
        EXPECT_EQ(out, given.Get()) << c.what;
        auto result = Get<kuvo::StitchResult>("stnf");
        EXPECT_EQ(std::memcmp(&result, &zero, sizeof zero), 0) << c.what;
        auto circle = Get<kuvo::CircleSetting>("circ");
        EXPECT_EQ(std::memcmp(&circle, &c.circle, sizeof circle), 0) << c.what;
    }
    // Sizes the parameters refuse.
    int32_t three = 3;
    EXPECT_EQ(transform_->SetParameter(kuvo::FourCC("circ"), &three, 4), kuvo::kInvalidArg);
}

// Method 8 ends after the circle search: the record holds the found circle with its radius taken
// to 90 degrees; a given output rectangle sets the output size whatever the radius.
TEST_F(StitchTransformTest, CircleOnlyMethodAndGivenOutputSize) {
    const Shots& shots = TheShots();
    kuvo::ComPtr<kvIImage> a = ImageOf(shots.first), b = ImageOf(shots.second);
    Set("smth", int32_t(8));
    ASSERT_EQ(Stitch(a.Get(), b.Get(), nullptr, nullptr), 0);
    auto circle = Get<kuvo::CircleSetting>("circ");
    auto result = Get<kuvo::StitchResult>("stnf");
    EXPECT_NEAR(result.radius, circle.r * 180.0 / 188.0, 0.5);
    EXPECT_NEAR(result.centreX, circle.x, 0.5);
    EXPECT_NEAR(result.centreY, kSize - circle.y, 0.5);
    EXPECT_EQ(result.rotation, 0.0);
    EXPECT_EQ(result.offset, 0.0);

    // A refinement from that record, with the circle given, into an output of 400 x 800.
    Set("smth", int32_t(1));
    Set("frct", kuvo::RectRecord{0, 0, 400, 800});
    Set("blns", uint8_t(0));
    kvIImage* out = nullptr;
    ASSERT_EQ(Stitch(a.Get(), b.Get(), &out, nullptr), 0);
    kuvo::ComPtr<kvIImage> sphere(out);
    int32_t w = 0, h = 0;
    out->GetWidth(&w);
    out->GetHeight(&h);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 800);
    auto refined = Get<kuvo::StitchResult>("stnf");
    EXPECT_NEAR(refined.offset, kLens.pan, 1.5);
    EXPECT_NEAR(refined.rotation, kLens.roll, 5.0);
}

}  // namespace
