// The flat warp transform through the build manager.
#include <cmath>

#include "WarpTestSupport.h"

using namespace warptest;
using kuvo::ImageSlot;

namespace {
// Blue grows by 2 per column and green by 3 per row, so a sampled colour tells where it was read.
// At 64 x 48 the largest values are 126 and 141, which fit a byte without wrapping.
ComPtr<kvIImage> Ramp(int w, int h) {
    scene::Image im(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = im.At(x, y);
            p[0] = uint8_t(2 * x), p[1] = uint8_t(3 * y), p[2] = 40, p[3] = 255;
        }
    return ImageOf(im);
}
}  // namespace

TEST(PlanarWarp, SameSizeAtHalfScaleSamplesHalfAPixelOn) {
    BuildManagerLibrary library;
    ComPtr<kvITransform> t = library.Create("fltw");
    ASSERT_TRUE(t);
    ComPtr<kvIImage> target = NewImage(64, 48), source = Ramp(64, 48);
    ASSERT_EQ(kuvo::kOk, SetView(t.Get(), "vwpt", 0, 0, 0, 0.5f));
    // With no output slot the paste goes into the target image itself, which is read back below.
    ImageSlot in[2] = {{FourCC("flat"), target.Get()}, {FourCC("flat"), source.Get()}};
    ComPtr<Recorder> progress(new Recorder);
    ASSERT_EQ(kuvo::kOk, t->Execute(in, 2, nullptr, 0, progress.Get(), 0));
    EXPECT_EQ((std::vector<int32_t>{0, 100}), progress->reports);
    scene::Image got = ToScene(target.Get());
    // Each target pixel (x, y) reads the source at (x + 0.5, y + 0.5): blue 2x + 1.
    EXPECT_NEAR(2 * 20 + 1, got.At(20, 10)[0], 1);
    // Row 10.5 gives green 31.5, so 31 and 32 both pass; a sample taken without the half pixel
    // would give 30 and fail.
    EXPECT_NEAR(3 * 10 + 1.5, got.At(20, 10)[1], 1);
}

TEST(PlanarWarp, MaskAndBadParameters) {
    BuildManagerLibrary library;
    ComPtr<kvITransform> t = library.Create("fltw");
    ASSERT_TRUE(t);
    ComPtr<kvIImage> target = NewImage(64, 48), source = Ramp(64, 48);
    ASSERT_EQ(kuvo::kOk, SetView(t.Get(), "vwpt", 0, 0, 0, 0.5f));
    ComPtr<kvIImage> mask = NewImage(64, 48, kuvo::kFormat8);
    {
        // The braces end this view of the mask's pixels before the transform gets the mask.
        kuvo::DewarpPixmap view(mask.Get());
        kuvo::PixelRows rows = view.Rows();
        // Rows 0 to 23 hold 0 and keep the target; rows 24 to 47 hold 1 and let the paste through.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) rows.Row(y)[x] = y >= 24;
    }
    // The parameter's value is the image pointer itself, hence the address of a pointer and the
    // size of one.
    kvIImage* p = mask.Get();
    ASSERT_EQ(kuvo::kOk, t->SetParameter(FourCC("trmk"), &p, sizeof(p)));
    ImageSlot in[2] = {{FourCC("flat"), target.Get()}, {FourCC("flat"), source.Get()}};
    ASSERT_EQ(kuvo::kOk, t->Execute(in, 2, nullptr, 0, nullptr, 0));
    scene::Image got = ToScene(target.Get());
    EXPECT_EQ(0, got.At(20, 10)[0]);  // masked: left as it was
    EXPECT_NE(0, got.At(20, 30)[0]);

    // A mask of another size or format, a wrong output, scales that leave no image.
    ComPtr<kvIImage> small = NewImage(32, 48, kuvo::kFormat8), bgra = NewImage(64, 48);
    // SetParameter accepts both masks; it is Execute that refuses them, when it prepares the mask
    // against the source.
    for (kvIImage* m : {small.Get(), bgra.Get()}) {
        ASSERT_EQ(kuvo::kOk, t->SetParameter(FourCC("trmk"), &m, sizeof(m)));
        EXPECT_EQ(kuvo::kInvalidArg, t->Execute(in, 2, nullptr, 0, nullptr, 0));
    }
    // A null pointer takes the mask away, so the failures that follow come from the output or the
    // scale alone.
    kvIImage* none = nullptr;
    ASSERT_EQ(kuvo::kOk, t->SetParameter(FourCC("trmk"), &none, sizeof(none)));
    ComPtr<kvIImage> wrong = NewImage(10, 10);
    ImageSlot out{FourCC("flat"), wrong.Get()};
    EXPECT_EQ(kuvo::kInvalidArg, t->Execute(in, 2, &out, 1, nullptr, 0));
    // 0.01 is finite and above 1.0e-3 as given, yet it is refused as well.
    for (float scale : {0.0f, -2.0f, 0.01f, INFINITY}) {
        ASSERT_EQ(kuvo::kOk, SetView(t.Get(), "vwpt", 0, 0, 0, scale));
        EXPECT_EQ(kuvo::kInvalidArg, t->Execute(in, 2, nullptr, 0, nullptr, 0)) << scale;
    }
    // The first progress answer is returned before anything is painted.
    ASSERT_EQ(kuvo::kOk, SetView(t.Get(), "vwpt", 0, 0, 0, 0.5f));
    ComPtr<Recorder> stop(new Recorder(1, 0));
    EXPECT_EQ(1, t->Execute(in, 2, nullptr, 0, stop.Get(), 0));
}
