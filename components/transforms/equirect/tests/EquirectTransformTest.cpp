// The equirectangular transform through the build manager.
#include <cmath>

#include "WarpTestSupport.h"

using namespace warptest;
using kuvo::ImageSlot;

namespace {

// Checks the equirectangular conversions for output sizes, refused input, picture quality and the
// answers that stop a run. The tests go through Run, which packs one input and one output into
// slots, executes with cookie 7 and stores an image created by the transform in the caller's out.
// That happens after a failure too, so a later Run with the same variable passes that image in
// again unless the test resets it.
class EquirectTest : public ::testing::Test {
protected:
    void SetUp() override {
        equi_ = library_.Create("equi");
        ASSERT_TRUE(equi_);
    }
    kvResult Run(uint32_t inKind, kvIImage* in, uint32_t outKind, ComPtr<kvIImage>& out,
                 kvITransformCallback* cb = nullptr) {
        ImageSlot i{inKind, in};
        ImageSlot o{outKind, out.Get()};
        const kvResult rc = equi_->Execute(&i, 1, &o, 1, cb, 7);
        if (o.image != out.Get()) out = ComPtr<kvIImage>(o.image);  // created for us
        return rc;
    }
    BuildManagerLibrary library_;
    ComPtr<kvITransform> equi_;
};

}  // namespace

TEST_F(EquirectTest, SizesOfTheOutputs) {
    const struct {
        int w, h;
        const char* out;
        int ow, oh;
        kvResult rc;
    } cases[] = {
        {1000, 500, "vsph", 500, 1000, kuvo::kOk},
        {1000, 502, "vsph", 504, 1008, kuvo::kOk},
        {400, 200, "fhmi", 200, 200, kuvo::kOk},
        {1002, 500, "vsph", 0, 0, kuvo::kInvalidArg},
    };
    for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k) {
        const auto& c = cases[k];
        ComPtr<kvIImage> in = NewImage(c.w, c.h), out;
        // FourCC takes an array of five chars, four letters and the closing zero, so the table's
        // plain pointer is cast back to one.
        ASSERT_EQ(c.rc,
                  Run(FourCC("equi"), in.Get(), FourCC(reinterpret_cast<const char(&)[5]>(*c.out)), out))
            << k;
        ASSERT_TRUE(out) << k;  // an empty image object is handed out even on failure
        int w, h;
        Size(out.Get(), w, h);
        EXPECT_EQ(c.ow, w) << k;
        EXPECT_EQ(c.oh, h) << k;
    }
}

TEST_F(EquirectTest, BadShapesAndSizesAreRefused) {
    ComPtr<kvIImage> out;
    // The three refusals are for a fisheye that is not square, a sphere image that is not twice as
    // high as wide, and an input without pixels. Each temporary image lives to the end of its full
    // expression, so the raw pointer stays valid during Run.
    EXPECT_EQ(kuvo::kInvalidArg, Run(FourCC("fhmi"), NewImage(256, 252).Get(), FourCC("equi"), out));
    EXPECT_EQ(kuvo::kInvalidArg, Run(FourCC("vsph"), NewImage(256, 256).Get(), FourCC("equi"), out));
    EXPECT_EQ(kuvo::kInvalidArg, Run(FourCC("equi"), NewImage(0, 0).Get(), FourCC("vsph"), out));
    out = NewImage(300, 600);  // a 'vsph' output of another size
    EXPECT_EQ(kuvo::kInvalidArg, Run(FourCC("equi"), NewImage(512, 256).Get(), FourCC("vsph"), out));
    kuvo::ViewPointRecord bad{NAN, 0, 0, 1, 0};
    // Setting the NaN succeeds; the refusal comes later, when a run needs the view point.
    ASSERT_EQ(kuvo::kOk, equi_->SetParameter(FourCC("rfvp"), &bad, sizeof(bad)));
    // Dropped so that the 300 x 600 output, wrong for this input too, cannot be what causes the
    // refusal.
    out = ComPtr<kvIImage>();
    EXPECT_EQ(kuvo::kInvalidArg, Run(FourCC("vsph"), NewImage(64, 128).Get(), FourCC("equi"), out));
}

TEST_F(EquirectTest, RoundTripAndSingleHemisphere) {
    scene::Image e = scene::Equirect(1024);
    ComPtr<kvIImage> in = ImageOf(e), sphere, back;
    ASSERT_EQ(kuvo::kOk, Run(FourCC("equi"), in.Get(), FourCC("vsph"), sphere));
    ASSERT_EQ(kuvo::kOk, Run(FourCC("vsph"), sphere.Get(), FourCC("equi"), back));
    scene::Image b = ToScene(back.Get());
    ASSERT_EQ(1024, b.width);
    // The 512 rows span 180 degrees, so 256 * 70 / 90 = 199 rows either side of the middle keep
    // the comparison within about 70 degrees of the equator, away from the poles.
    EXPECT_GT(scene::Psnr(e, b, [](int, int y) { return std::abs(y - 256) < 256 * 70 / 90; }), 35.0);

    // 'equi' to 'fhmi' fills the N x N image with the front hemisphere, nothing past it.
    ComPtr<kvIImage> half = NewImage(512, 256), hemi;
    {
        scene::Image left(512, 256);
        for (int y = 0; y < 256; ++y) std::memcpy(left.At(0, y), e.At(0, 2 * y), 512 * 4);
    }
    ComPtr<kvIImage> square = ImageOf(e);
    ASSERT_EQ(kuvo::kOk, Run(FourCC("equi"), square.Get(), FourCC("fhmi"), hemi));
    scene::Image h = ToScene(hemi.Get());
    ASSERT_EQ(512, h.width);
    ASSERT_EQ(512, h.height);
    scene::Image truth = scene::Sphere(512);
    const double c = 255.5;
    // A radius of 252 leaves out the rim of the circle and also keeps the comparison in the first
    // square of truth, as y gets no further than 507.
    EXPECT_GT(scene::Psnr(h, truth, [&](int x, int y) { return std::hypot(x - c, y - c) < 252; }), 35.0);
}

TEST_F(EquirectTest, OnlyTheAnswerOneStops) {
    ComPtr<kvIImage> in = NewImage(256, 128), out;
    ComPtr<Recorder> error(new Recorder(kuvo::kInvalidArg));
    EXPECT_EQ(kuvo::kOk, Run(FourCC("equi"), in.Get(), FourCC("vsph"), out, error.Get()));
    EXPECT_EQ(128u, error->reports.size());
    EXPECT_EQ(7, error->cookies.front());
    ComPtr<Recorder> stop(new Recorder(1, 3));
    out = ComPtr<kvIImage>();
    EXPECT_EQ(kuvo::kNotCompleted, Run(FourCC("equi"), in.Get(), FourCC("vsph"), out, stop.Get()));
    // The answer 1 is given at index 3, counted from 0, so the fourth report is the last.
    EXPECT_EQ(4u, stop->reports.size());
}
