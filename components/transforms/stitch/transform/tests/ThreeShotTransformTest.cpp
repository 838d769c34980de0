// The stitch transform on three shots 120 degrees apart: aligned and rendered into the sphere
// image and into the equirectangular image, cancelled, and refused on bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "KuvoStitchTransform.h"
#include "StitchResult.h"
#include "StitchTesting.h"
#include "tests/ThreeShotScene.h"

namespace {

using namespace threeshot;
using kuvo::testing::ProgressRecorder;
using stitchtest::ImageOf;
using stitchtest::PictureOf;

struct Shots {
    kuvo::StitchImage image[3];
    Shots() {
        Lens lens;
        lens.yaw[0] = 2.0;
        lens.yaw[1] = -0.8;
        lens.yaw[2] = -1.2;
        for (int i = 0; i < 3; ++i) RenderShot(lens, i, 512, image[i]);
    }
};
const Shots& TheShots() {
    static Shots shots;
    return shots;
}

class ThreeShotTransform : public stitchtest::StitchFixture {
protected:
    void SetUp() override {
        StitchFixture::SetUp();
        for (int i = 0; i < 3; ++i) shots_[i] = ImageOf(TheShots().image[i]);
    }
    void TearDown() override {
        for (auto& s : shots_) s.Reset();
        StitchFixture::TearDown();
    }
    kuvo::StitchResult Result() { return Get<kuvo::StitchResult>("stnf"); }
    kvResult Run(const char (&kind)[5], kvIImage** out, kvITransformCallback* progress = nullptr,
                 kvIImage* third = nullptr) {
        kuvo::ImageSlot in[3] = {{kuvo::FourCC("fhmi"), shots_[0].Get()},
                                 {kuvo::FourCC("fhmi"), shots_[1].Get()},
                                 {kuvo::FourCC("fhmi"), third ? third : shots_[2].Get()}};
        kuvo::ImageSlot slot{kuvo::FourCC(kind), out ? *out : nullptr};
        kvResult r = transform_->Execute(in, 3, out ? &slot : nullptr, out ? 1 : 0, progress, 5);
        if (out) *out = slot.image;
        return r;
    }

    kuvo::ComPtr<kvIImage> shots_[3];
};

kuvo::ComPtr<ProgressRecorder> CancelAt(int at) {
    kuvo::ComPtr<ProgressRecorder> r(new ProgressRecorder());
    r->answerAt = at;
    return r;
}

TEST_F(ThreeShotTransform, AlignsAndRendersTheSphere) {
    kvIImage* out = nullptr;
    ASSERT_EQ(Run("vsph", &out), 0);
    kuvo::ComPtr<kvIImage> sphere(out);
    const kuvo::StitchResult r = Result();
    const Lens lens;
    // The lens comes within a tenth of a pixel (it was 2 to 3 pixels off before the solver
    // finished it on the sharp seams).
    EXPECT_NEAR(r.radius, lens.radius, 0.3);
    EXPECT_NEAR(r.centreX, lens.centreX, 0.3);
    EXPECT_NEAR(r.centreY, lens.centreY, 0.3);
    EXPECT_EQ(r.score, 0);
    kuvo::CircleSetting circle;
    ASSERT_EQ(transform_->GetParameter(kuvo::FourCC("circ"), &circle), 0);
    EXPECT_GT(circle.r, 0);
    const kuvo::StitchImage got = PictureOf(out);
    const int W = got.Width();
    ASSERT_EQ(got.Height(), 2 * W);
    // Held against the scene drawn straight from the sphere image's layout, and exported through
    // the 'equi' transform against the scene's equirectangular image.
    kuvo::StitchImage truth, equiTruth;
    RenderSphereTruth(W, truth);
    const double psnr = stitchtest::SpherePsnr(got, truth, 0.95);
    const kuvo::StitchImage equi = stitchtest::ExportEquirect(got);
    ASSERT_EQ(equi.Width(), 2 * W);
    RenderTruth(W, equiTruth);
    const double equiPsnr = Psnr(equi, equiTruth, 0.1, 0.9);
    std::printf(
        "three shots through the transform, W %d: sphere PSNR %.2f dB, equirectangular export %.2f dB\n", W,
        psnr, equiPsnr);
    // 51.0 and 47.0 dB (33.1 and 33.0 with the coarse lens).
    EXPECT_GT(psnr, 48.0);
    EXPECT_GT(equiPsnr, 45.0);
}

TEST_F(ThreeShotTransform, RendersTheEquirectangularImage) {
    Set("frct", kuvo::RectRecord{0, 0, 502, 251});  // no block size of the renders divides 251
    kvIImage* out = nullptr;
    ASSERT_EQ(Run("equi", &out), 0);
    kuvo::ComPtr<kvIImage> equi(out);
    kuvo::StitchImage got = PictureOf(out), truth;
    ASSERT_EQ(got.Width(), 502);
    ASSERT_EQ(got.Height(), 251);
    // The solved offsets have mean 0: the scene's frame is off by the mean of the true ones
    // (zero here), so the image compares column for column.
    RenderTruth(251, truth);
    const double psnr = Psnr(got, truth, 0.1, 0.9);
    std::printf("three shots through the transform: equirect PSNR %.2f dB\n", psnr);
    // 44.4 dB (33.4 with the coarse lens).
    EXPECT_GT(psnr, 42.0);
}

TEST_F(ThreeShotTransform, CancelLeavesNothingAndResultsRepeat) {
    kuvo::ComPtr<ProgressRecorder> count = CancelAt(-1);
    ASSERT_EQ(Run("vsph", nullptr, count.Get()), 0);
    const kuvo::StitchResult done = Result();
    const int reports = int(count->reports.size());
    ASSERT_GT(reports, 5);
    for (size_t i = 1; i < count->reports.size(); ++i) EXPECT_GE(count->reports[i], count->reports[i - 1]);
    EXPECT_EQ(count->reports.back(), 100);
    Renew();
    kuvo::StitchResult zero;
    std::memset(&zero, 0, sizeof zero);
    for (int at : {0, 3, reports / 2, reports - 1}) {
        kuvo::ComPtr<ProgressRecorder> cancel = CancelAt(at);
        kvIImage* none = nullptr;
        EXPECT_EQ(Run("vsph", &none, cancel.Get()), 1) << at;
        EXPECT_EQ(none, nullptr) << at;
        const kuvo::StitchResult r = Result();
        EXPECT_EQ(std::memcmp(&r, &zero, sizeof zero), 0) << at;
    }
    ASSERT_EQ(Run("vsph", nullptr), 0);
    const kuvo::StitchResult again = Result();
    EXPECT_EQ(std::memcmp(&again, &done, sizeof done), 0);
}

TEST_F(ThreeShotTransform, BadInputIsRefused) {
    kuvo::StitchImage small(256, 256);
    kuvo::ComPtr<kvIImage> other = ImageOf(small);
    EXPECT_EQ(Run("vsph", nullptr, nullptr, other.Get()), kuvo::kInvalidArg);
    Set("smth", int32_t(1));  // refining without an earlier result
    EXPECT_EQ(Run("vsph", nullptr), kuvo::kInvalidArg);
    Set("smth", int32_t(4));  // control points: none given
    EXPECT_EQ(Run("vsph", nullptr), kuvo::kInvalidArg);
    Set("smth", int32_t(0));
    Set("frct", kuvo::RectRecord{0, 0, 300, 300});
    kvIImage* out = nullptr;
    EXPECT_EQ(Run("equi", &out), kuvo::kInvalidArg);
    EXPECT_EQ(out, nullptr);
    kuvo::StitchResult zero;
    std::memset(&zero, 0, sizeof zero);
    const kuvo::StitchResult r = Result();
    EXPECT_EQ(std::memcmp(&r, &zero, sizeof zero), 0);
}

}  // namespace

namespace {

double ColumnsMean(const kuvo::StitchImage& image, int x0, int x1) {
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

// Shots exposed up to 24 % apart, aligned and rendered through the transform: no seam of the
// equirectangular image keeps more than a quarter of the exposure difference (measured 4 to 12
// columns either side, where the correction has begun to fade towards the middle of the tiles).
TEST_F(ThreeShotTransform, ExposureDifferencesLeaveNoSteps) {
    Lens lens;
    lens.yaw[0] = 2.0;
    lens.yaw[1] = -0.8;
    lens.yaw[2] = -1.2;
    lens.gain[0] = 1.12;
    lens.gain[2] = 0.9;
    for (int i = 0; i < 3; ++i) {
        kuvo::StitchImage shot;
        RenderShot(lens, i, 512, shot);
        shots_[i] = ImageOf(shot);
    }
    Set("frct", kuvo::RectRecord{0, 0, 480, 240});
    kvIImage* out = nullptr;
    ASSERT_EQ(Run("equi", &out), 0);
    kuvo::ComPtr<kvIImage> equi(out);
    kuvo::StitchImage got = PictureOf(out), truth;
    RenderTruth(240, truth);
    const double gains[3] = {lens.gain[2], lens.gain[1], lens.gain[0]};  // left to right
    for (int k = 1; k <= 3; ++k) {
        const int seam = 160 * k;
        const double step =
            (ColumnsMean(got, seam + 4, seam + 12) - ColumnsMean(got, seam - 12, seam - 4)) -
            (ColumnsMean(truth, seam + 4, seam + 12) - ColumnsMean(truth, seam - 12, seam - 4));
        const double exposure =
            std::fabs(gains[k % 3] - gains[k - 1]) * ColumnsMean(truth, seam - 12, seam + 12);
        std::printf("seam at %d: step %.1f, exposure difference %.1f\n", seam, step, exposure);
        EXPECT_LT(std::fabs(step), 0.25 * exposure) << seam;
    }
}

}  // namespace
