// The fisheye dewarp transform through the build manager.
#include <cmath>

#include "WarpTestSupport.h"
#include "warp_geometry/WarpEngines.h"

using namespace warptest;
using kuvo::ImageSlot;

TEST(FisheyeDewarp, RendersTheViewItIsGiven) {
    BuildManagerLibrary library;
    ComPtr<kvITransform> t = library.Create("fshd");
    ASSERT_TRUE(t);
    scene::Image s = scene::Sphere(256);
    ComPtr<kvIImage> sphere = ImageOf(s), out = NewImage(160, 120);
    ASSERT_EQ(kuvo::kOk, SetView(t.Get(), "vwpt", 2.5f, 0.3f, 0.1f, 0.9f));
    ASSERT_EQ(kuvo::kOk, SetView(t.Get(), "rfvp", 0.2f, -0.1f, 0, 1));
    ImageSlot in{FourCC("vsph"), sphere.Get()};
    ImageSlot o{FourCC("flat"), out.Get()};
    ComPtr<Recorder> progress(new Recorder);
    ASSERT_EQ(kuvo::kOk, t->Execute(&in, 1, &o, 1, progress.Get(), 3));
    ASSERT_EQ(120u, progress->reports.size());
    EXPECT_EQ(100 * 119 / 120, progress->reports.back());  // the last report is not 100

    // The same view rendered by the engine directly, with 'ufov' on as by default.
    scene::Image expect(160, 120);
    kuvo::FullDewarp engine(s.Rows(), expect.Rows());
    engine.view = kuvo::ViewPoint(2.5f, 0.3f, 0.1f, 0.9f);
    engine.reference = kuvo::ViewPoint(0.2f, -0.1f, 0);
    ASSERT_TRUE(engine.Render());
    scene::Image got = ToScene(out.Get());
    EXPECT_EQ(expect.pixels, got.pixels);
}

TEST(FisheyeDewarp, BadInputsAreRefused) {
    BuildManagerLibrary library;
    ComPtr<kvITransform> t = library.Create("fshd");
    ASSERT_TRUE(t);
    ComPtr<kvIImage> good = NewImage(128, 128), odd = NewImage(126, 128), out = NewImage(32, 32);
    const struct {
        kvIImage* in;
        kvIImage* out;
        float scale, radius;
    } cases[] = {
        {odd.Get(), out.Get(), 1, 0},     // not a multiple of 4
        {good.Get(), nullptr, 1, 0},      // no output image to size the view
        {good.Get(), out.Get(), 0, 0},    // focal scale 0
        {good.Get(), out.Get(), -1, 0},   // negative scale
        {good.Get(), out.Get(), 1, -20},  // negative radius
        {good.Get(), out.Get(), NAN, 0},  // not a number
    };
    for (size_t k = 0; k < sizeof(cases) / sizeof(cases[0]); ++k) {
        ASSERT_EQ(kuvo::kOk, SetView(t.Get(), "vwpt", 0, 0, 0, cases[k].scale)) << k;
        ASSERT_EQ(kuvo::kOk, t->SetParameter(FourCC("radi"), &cases[k].radius, 4)) << k;
        ImageSlot in{FourCC("fhmi"), cases[k].in};
        ImageSlot o{FourCC("flat"), cases[k].out};
        EXPECT_EQ(kuvo::kInvalidArg, t->Execute(&in, 1, &o, 1, nullptr, 0)) << k;
        if (o.image && o.image != cases[k].out) o.image->Release();
    }
}
