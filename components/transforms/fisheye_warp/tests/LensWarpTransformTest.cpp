// The fisheye warp transform through the build manager.
#include <algorithm>
#include <cmath>

#include "WarpTestSupport.h"
#include "XformTesting.h"

using namespace warptest;
using kuvo::ImageSlot;

namespace {

class LensWarpTest : public ::testing::Test {
protected:
    void SetUp() override {
        t_ = library_.Create("fshw");
        ASSERT_TRUE(t_);
    }
    kvResult Paint(kvIImage* target, kvIImage* flat, uint32_t kind = FourCC("fhmi"),
                   kvITransformCallback* cb = nullptr) {
        ImageSlot in[2] = {{kind, target}, {FourCC("flat"), flat}};
        return t_->Execute(in, 2, nullptr, 0, cb, 0);
    }
    kvResult SetMask(kvIImage* mask) { return t_->SetParameter(FourCC("trmk"), &mask, sizeof(mask)); }

    BuildManagerLibrary library_;
    ComPtr<kvITransform> t_;
};

ComPtr<kvIImage> Solid(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
    scene::Image im(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = im.At(x, y);
            p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
        }
    return ImageOf(im);
}

int CountColour(kvIImage* image, uint8_t g) {
    scene::Image im = ToScene(image);
    int n = 0;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) n += im.At(x, y)[1] == g;
    return n;
}

}  // namespace

TEST_F(LensWarpTest, PaintsTheFrontAndOnlyWhereTheFlatImageLies) {
    ComPtr<kvIImage> hemi = Solid(256, 256, 0, 0, 0), flat = Solid(64, 48, 10, 200, 30);
    ASSERT_EQ(kuvo::kOk, Paint(hemi.Get(), flat.Get()));
    const int painted = CountColour(hemi.Get(), 200);
    EXPECT_GT(painted, 500);
    EXPECT_LT(painted, 256 * 256 / 2);
    // A view behind a single fisheye paints nothing.
    ComPtr<kvIImage> again = Solid(256, 256, 0, 0, 0);
    ASSERT_EQ(kuvo::kOk, SetView(t_.Get(), "vwpt", 3.1f, 0, 0, 1));
    ASSERT_EQ(kuvo::kOk, Paint(again.Get(), flat.Get()));
    EXPECT_EQ(0, CountColour(again.Get(), 200));
    // On a sphere image the same view paints the lower square.
    ComPtr<kvIImage> sphere = Solid(256, 512, 0, 0, 0);
    ComPtr<Recorder> progress(new Recorder);
    ASSERT_EQ(kuvo::kOk, Paint(sphere.Get(), flat.Get(), FourCC("vsph"), progress.Get()));
    scene::Image s = ToScene(sphere.Get());
    int lower = 0, upper = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 256; ++x) (y < 256 ? upper : lower) += s.At(x, y)[1] == 200;
    EXPECT_GT(lower, 500);
    EXPECT_EQ(0, upper);
    EXPECT_EQ(100, progress->reports.back());
}

TEST_F(LensWarpTest, OneRowRectangleReportsProgressWithoutDividingByZero) {
    // A flat image one pixel high maps onto one row of the target.
    ComPtr<kvIImage> hemi = Solid(128, 128, 0, 0, 0), line = Solid(16, 1, 0, 99, 0);
    ComPtr<Recorder> progress(new Recorder);
    ASSERT_EQ(kuvo::kOk, Paint(hemi.Get(), line.Get(), FourCC("fhmi"), progress.Get()));
    ASSERT_EQ(1u, progress->reports.size());
    EXPECT_EQ(100, progress->reports[0]);
    scene::Image s = ToScene(hemi.Get());
    int rows = 0;
    for (int y = 0; y < 128; ++y) {
        int n = 0;
        for (int x = 0; x < 128; ++x) n += s.At(x, y)[1] == 99;
        rows += n > 0;
    }
    EXPECT_EQ(1, rows);
}

TEST_F(LensWarpTest, MasksAndTransparentColour) {
    ComPtr<kvIImage> flat = Solid(64, 64, 1, 2, 3);
    // A transparent colour matching every pixel paints nothing.
    const uint8_t colour[4] = {1, 2, 3, 0};
    ASSERT_EQ(kuvo::kOk, t_->SetParameter(FourCC("trcl"), colour, 4));
    ComPtr<kvIImage> hemi = Solid(128, 128, 9, 9, 9);
    ASSERT_EQ(kuvo::kOk, Paint(hemi.Get(), flat.Get()));
    EXPECT_EQ(128 * 128, CountColour(hemi.Get(), 9));
    // The mask made from the colour follows a paste image of another size.
    ComPtr<kvIImage> other = Solid(20, 30, 1, 2, 3);
    ASSERT_EQ(kuvo::kOk, Paint(hemi.Get(), other.Get()));
    EXPECT_EQ(128 * 128, CountColour(hemi.Get(), 9));

    // A mask of the flat image's size, one byte a pixel; the left half 0.
    ComPtr<kvIImage> mask = NewImage(64, 64, kuvo::kFormat8);
    {
        kuvo::DewarpPixmap view(mask.Get());
        kuvo::PixelRows rows = view.Rows();
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) rows.Row(y)[x] = x >= 32;
    }
    ASSERT_EQ(kuvo::kOk, SetMask(mask.Get()));
    ASSERT_EQ(kuvo::kOk, Paint(hemi.Get(), flat.Get()));
    scene::Image s = ToScene(hemi.Get());
    EXPECT_EQ(9, s.At(60, 64)[1]);  // left of the centre: masked
    EXPECT_EQ(2, s.At(68, 64)[1]);  // right of it: painted
    // Setting 'trcl' releases the mask: the transform held one reference.
    mask->AddRef();
    EXPECT_EQ(2u, mask->Release());  // ours, and the transform's
    ASSERT_EQ(kuvo::kOk, t_->SetParameter(FourCC("trcl"), colour, 4));
    mask->AddRef();
    EXPECT_EQ(1u, mask->Release());
}

TEST_F(LensWarpTest, BadParametersAreRefused) {
    ComPtr<kvIImage> hemi = Solid(128, 128, 0, 0, 0), flat = Solid(32, 32, 0, 50, 0);
    ComPtr<kvIImage> bgraMask = NewImage(32, 32), smallMask = NewImage(16, 32, kuvo::kFormat8);
    ComPtr<kvIImage> odd = Solid(126, 128, 0, 0, 0), wrongOut = NewImage(64, 64);
    // The mask pointer is pointer-sized; four bytes are refused on this target.
    kvIImage* p = smallMask.Get();
    EXPECT_EQ(kuvo::kInvalidArg, t_->SetParameter(FourCC("trmk"), &p, 4 + (sizeof(void*) == 4 ? 4 : 0)));

    ASSERT_EQ(kuvo::kOk, SetMask(bgraMask.Get()));  // wrong format
    EXPECT_EQ(kuvo::kInvalidArg, Paint(hemi.Get(), flat.Get()));
    ASSERT_EQ(kuvo::kOk, SetMask(smallMask.Get()));  // wrong size
    EXPECT_EQ(kuvo::kInvalidArg, Paint(hemi.Get(), flat.Get()));
    EXPECT_EQ(0, CountColour(hemi.Get(), 50));
    ASSERT_EQ(kuvo::kOk, SetMask(nullptr));

    EXPECT_EQ(kuvo::kInvalidArg, Paint(odd.Get(), flat.Get()));
    ImageSlot in[2] = {{FourCC("fhmi"), hemi.Get()}, {FourCC("flat"), flat.Get()}};
    ImageSlot out{FourCC("fhmi"), wrongOut.Get()};
    EXPECT_EQ(kuvo::kInvalidArg, t_->Execute(in, 2, &out, 1, nullptr, 0));
    for (float scale : {0.0f, -1.0f, NAN}) {
        ASSERT_EQ(kuvo::kOk, SetView(t_.Get(), "vwpt", 0, 0, 0, scale));
        EXPECT_EQ(kuvo::kInvalidArg, Paint(hemi.Get(), flat.Get())) << scale;
    }
    ASSERT_EQ(kuvo::kOk, SetView(t_.Get(), "vwpt", 0, 0, 0, 1));
    const float radius = -4;
    ASSERT_EQ(kuvo::kOk, t_->SetParameter(FourCC("radi"), &radius, 4));
    EXPECT_EQ(kuvo::kInvalidArg, Paint(hemi.Get(), flat.Get()));
    // A radius larger than the image paints inside the image only.
    const float huge = 5000;
    ASSERT_EQ(kuvo::kOk, t_->SetParameter(FourCC("radi"), &huge, 4));
    EXPECT_EQ(kuvo::kOk, Paint(hemi.Get(), flat.Get()));
}

TEST_F(LensWarpTest, StoppedRunRestoresTheTarget) {
    ComPtr<kvIImage> hemi = Solid(128, 128, 5, 5, 5), flat = Solid(64, 64, 0, 70, 0);
    ImageSlot in[2] = {{FourCC("fhmi"), hemi.Get()}, {FourCC("flat"), flat.Get()}};
    ImageSlot out{FourCC("fhmi"), nullptr};
    ComPtr<Recorder> stop(new Recorder(1, 1));
    EXPECT_EQ(kuvo::kNotCompleted, t_->Execute(in, 2, &out, 1, stop.Get(), 0));
    ASSERT_TRUE(out.image);  // the clone stays in the output, as it was before the run
    EXPECT_EQ(0, CountColour(out.image, 70));
    EXPECT_EQ(128 * 128, CountColour(out.image, 5));
    out.image->Release();

    // A sphere image painted in both squares (a 150-degree view sideways: rectangles large enough
    // for many threads), stopped in the front square after the back one is done: every byte as
    // it was.
    const int W = 1024;
    const std::vector<uint8_t> before = kuvo::testing::TestPicture(W, 2 * W, 3);
    ComPtr<kvIImage> picture = Solid(400, 300, 0, 70, 0);
    ASSERT_EQ(kuvo::kOk,
              SetView(t_.Get(), "vwpt", 1.5f, 0.2f, 0, float(200 / std::tan(1.309) / (W / 2 - 1))));
    const uint8_t noFov = 0;
    ASSERT_EQ(kuvo::kOk, t_->SetParameter(FourCC("ufov"), &noFov, 1));
    ComPtr<kvIImage> painted = kuvo::testing::NewImage(W, 2 * W, before);
    ComPtr<Recorder> count(new Recorder);
    ASSERT_EQ(kuvo::kOk, Paint(painted.Get(), picture.Get(), FourCC("vsph"), count.Get()));
    const std::vector<uint8_t> after = kuvo::testing::PixelsOf(painted.Get());
    const size_t half = size_t(W) * W * 4;
    EXPECT_FALSE(std::equal(after.begin(), after.begin() + half, before.begin()));
    EXPECT_FALSE(std::equal(after.begin() + half, after.end(), before.begin() + half));
    ASSERT_GT(count->reports.size(), 20u);
    ComPtr<kvIImage> sphere = kuvo::testing::NewImage(W, 2 * W, before);
    ComPtr<Recorder> late(new Recorder(1, count->reports.size() - 10));
    EXPECT_EQ(kuvo::kNotCompleted, Paint(sphere.Get(), picture.Get(), FourCC("vsph"), late.Get()));
    EXPECT_GT(late->reports.back(), 50);
    EXPECT_TRUE(before == kuvo::testing::PixelsOf(sphere.Get()));
}
