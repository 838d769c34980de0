// The cube transform through the build manager, which also gives it 'fshd' and 'fshw'.
#include <cmath>
#include <fstream>

#include "WarpTestSupport.h"

using namespace warptest;
using kuvo::ImageSlot;

namespace {

class CubeTest : public ::testing::Test {
protected:
    void SetUp() override {
        cube_ = library_.Create("cube");
        ASSERT_TRUE(cube_);
    }
    BuildManagerLibrary library_;
    ComPtr<kvITransform> cube_;
};

bool InsideDisc(int W, int x, int y, double margin) {
    const double c = W / 2.0 - 0.5;
    return std::hypot(x - c, (y % W) - c) < W / 2.0 - 1 - margin;
}

}  // namespace

TEST_F(CubeTest, SphereToFacesAndBack) {
    scene::Image s = scene::Sphere(512);
    ComPtr<kvIImage> sphere = ImageOf(s);
    for (const char* kind : {"cfcs", "cbst"}) {
        const uint32_t k = FourCC(reinterpret_cast<const char(&)[5]>(*kind));
        ImageSlot in{FourCC("vsph"), sphere.Get()};
        ImageSlot out{k, nullptr};
        ComPtr<Recorder> progress(new Recorder);
        ASSERT_EQ(kuvo::kOk, cube_->Execute(&in, 1, &out, 1, progress.Get(), 0)) << kind;
        ComPtr<kvIImage> strip(out.image);
        int w, h;
        Size(strip.Get(), w, h);
        EXPECT_EQ(6 * 326, w);
        EXPECT_EQ(326, h);
        // Faces report from their base percentages 0, 16, 33, 50, 66, 83 upward.
        ASSERT_FALSE(progress->reports.empty());
        EXPECT_EQ(0, progress->reports.front());
        EXPECT_GE(progress->reports.back(), 83);
        EXPECT_LT(progress->reports.back(), 100);
        for (size_t r = 1; r < progress->reports.size(); ++r)
            EXPECT_LE(progress->reports[r - 1], progress->reports[r]);

        ImageSlot in2{k, strip.Get()};
        ImageSlot out2{FourCC("vsph"), nullptr};
        ASSERT_EQ(kuvo::kOk, cube_->Execute(&in2, 1, &out2, 1, nullptr, 0)) << kind;
        ComPtr<kvIImage> back(out2.image);
        Size(back.Get(), w, h);
        ASSERT_EQ(512, w);  // round(325 * pi / 2 + 1) = 512, a multiple of 4
        ASSERT_EQ(1024, h);
        scene::Image b = ToScene(back.Get());
        EXPECT_GT(scene::Psnr(s, b, [](int x, int y) { return InsideDisc(512, x, y, 3); }), 35.0) << kind;
    }
}

TEST_F(CubeTest, SixFacesAndTheirSizes) {
    scene::Image s = scene::Sphere(512);
    ComPtr<kvIImage> sphere = ImageOf(s);
    ImageSlot in{FourCC("vsph"), sphere.Get()};
    ImageSlot faces[6];
    for (auto& f : faces) f = {FourCC("cfac"), nullptr};
    ASSERT_EQ(kuvo::kOk, cube_->Execute(&in, 1, faces, 6, nullptr, 0));
    std::vector<ComPtr<kvIImage>> held;
    for (auto& f : faces) {
        held.emplace_back(f.image);
        int w, h;
        Size(f.image, w, h);
        EXPECT_EQ(326, w);
        EXPECT_EQ(326, h);
    }
    // Six 'cfac' faces back into one fisheye: its front hemisphere.
    ImageSlot out{FourCC("fhmi"), nullptr};
    ASSERT_EQ(kuvo::kOk, cube_->Execute(faces, 6, &out, 1, nullptr, 0));
    ComPtr<kvIImage> hemi(out.image);
    scene::Image h = ToScene(hemi.Get());
    ASSERT_EQ(512, h.height);
    EXPECT_GT(scene::Psnr(h, s, [](int x, int y) { return InsideDisc(512, x, y, 3); }), 35.0);

    // A 'vsph' of width 1024 gives faces of round(2046 / pi + 1) = 652 pixels; an output of
    // another size is refused.
    ComPtr<kvIImage> big = NewImage(1024, 2048);
    ComPtr<kvIImage> wrong = NewImage(6 * 650, 650);
    ImageSlot bigIn{FourCC("vsph"), big.Get()};
    ImageSlot wrongOut{FourCC("cfcs"), wrong.Get()};
    EXPECT_EQ(kuvo::kInvalidArg, cube_->Execute(&bigIn, 1, &wrongOut, 1, nullptr, 0));
    ComPtr<kvIImage> right = NewImage(6 * 652, 652);
    ImageSlot rightOut{FourCC("cfcs"), right.Get()};
    EXPECT_EQ(kuvo::kOk, cube_->Execute(&bigIn, 1, &rightOut, 1, nullptr, 0));
}

TEST_F(CubeTest, FacesOfTheWrongShapeAndNoHost) {
    // A strip that is not six squares, and six faces of unequal sizes.
    ComPtr<kvIImage> strip = NewImage(6 * 100, 90);
    ImageSlot in{FourCC("cbst"), strip.Get()};
    ImageSlot out{FourCC("vsph"), nullptr};
    EXPECT_EQ(kuvo::kInvalidArg, cube_->Execute(&in, 1, &out, 1, nullptr, 0));
    if (out.image) out.image->Release();
    std::vector<ComPtr<kvIImage>> faces;
    ImageSlot six[6];
    for (int k = 0; k < 6; ++k) {
        faces.push_back(NewImage(k == 3 ? 64 : 100, 100));
        six[k] = {FourCC("cfac"), faces.back().Get()};
    }
    ImageSlot out2{FourCC("fhmi"), nullptr};
    EXPECT_EQ(kuvo::kInvalidArg, cube_->Execute(six, 6, &out2, 1, nullptr, 0));
    if (out2.image) out2.image->Release();

    // Without a host there are no sub-transforms: kFail, nothing painted.
    ASSERT_EQ(kuvo::kOk, cube_->SetHost(nullptr));
    ComPtr<kvIImage> sphere = NewImage(64, 128);
    ImageSlot in3{FourCC("vsph"), sphere.Get()};
    ImageSlot out3{FourCC("cfcs"), nullptr};
    EXPECT_EQ(kuvo::kFail, cube_->Execute(&in3, 1, &out3, 1, nullptr, 0));
    if (out3.image) out3.image->Release();
}

TEST_F(CubeTest, WritesViewsForTheOutsideComparison) {
    // Files for the outside check run after this program (v360_compare.py): the scene, our cube
    // faces (equirect -> 'vsph' by 'equi', -> 'cfcs' by 'cube') and a flat view of the sphere
    // image by 'fshd'.
    const std::string dir = kuvo::testing::ExeDir();
    scene::Image e = scene::Equirect(2048);
    ComPtr<kvIImage> equi = ImageOf(e);
    ComPtr<kvITransform> toSphere = library_.Create("equi"), dewarp = library_.Create("fshd");
    ASSERT_TRUE(toSphere && dewarp);
    ImageSlot in{FourCC("equi"), equi.Get()};
    ImageSlot sphere{FourCC("vsph"), nullptr};
    ASSERT_EQ(kuvo::kOk, toSphere->Execute(&in, 1, &sphere, 1, nullptr, 0));
    ComPtr<kvIImage> sphereImage(sphere.image);
    ImageSlot faces{FourCC("cfcs"), nullptr};
    ASSERT_EQ(kuvo::kOk, cube_->Execute(&sphere, 1, &faces, 1, nullptr, 0));
    ComPtr<kvIImage> facesImage(faces.image);

    const int tw = 480, th = 360;
    const float pan = 35, tilt = -20, scale = 1.1f;  // tilt -20: 20 degrees above the horizon
    ComPtr<kvIImage> flat = NewImage(tw, th);
    ASSERT_EQ(kuvo::kOk,
              SetView(dewarp.Get(), "vwpt", pan * scene::kPi / 180, tilt * scene::kPi / 180, 0, scale));
    const uint8_t noFov = 0;
    ASSERT_EQ(kuvo::kOk, dewarp->SetParameter(FourCC("ufov"), &noFov, 1));
    ImageSlot view{FourCC("flat"), flat.Get()};
    ASSERT_EQ(kuvo::kOk, dewarp->Execute(&sphere, 1, &view, 1, nullptr, 0));

    scene::Image f = ToScene(facesImage.Get()), v = ToScene(flat.Get());
    ASSERT_TRUE(scene::WritePpm(dir + "v360_equirect.ppm", e));
    ASSERT_TRUE(scene::WritePpm(dir + "v360_cube_ours.ppm", f));
    ASSERT_TRUE(scene::WritePpm(dir + "v360_flat_ours.ppm", v));
    int sw, sh;
    Size(sphereImage.Get(), sw, sh);
    const double focal = scale * (sw / 2.0 - 1);
    std::ofstream params(dir + "v360_params.txt");
    params << "face " << f.height << "\n";
    params << "flat " << tw << " " << th << " " << 2 * std::atan(tw / (2 * focal)) * 180 / scene::kPi << " "
           << 2 * std::atan(th / (2 * focal)) * 180 / scene::kPi << " " << pan << " " << tilt << "\n";
    ASSERT_TRUE(params.good());
}

// A face table or strip kept bottom-up in memory holds the same faces as one kept top-down,
// both ways: painted from a sphere image into a bottom-up output, and read from a bottom-up
// input back into a sphere image (each face is a view of the table's own rows).
TEST_F(CubeTest, BottomUpFaceTablesHoldTheSameFaces) {
    scene::Image s = scene::Sphere(256);
    ComPtr<kvIImage> sphere = ImageOf(s);
    for (const char* kind : {"cfcs", "cbst"}) {
        const uint32_t k = FourCC(reinterpret_cast<const char(&)[5]>(*kind));
        ImageSlot in{FourCC("vsph"), sphere.Get()};
        ImageSlot topDown{k, nullptr};
        ASSERT_EQ(kuvo::kOk, cube_->Execute(&in, 1, &topDown, 1, nullptr, 0)) << kind;
        ComPtr<kvIImage> table(topDown.image);
        const scene::Image want = ToScene(table.Get());

        ComPtr<kvIImage> bottomUp = NewImage(0, 0);
        ASSERT_EQ(kuvo::kOk, bottomUp->Create(want.width, want.height, kuvo::kFormatBGRA, nullptr, false));
        ImageSlot given{k, bottomUp.Get()};
        ASSERT_EQ(kuvo::kOk, cube_->Execute(&in, 1, &given, 1, nullptr, 0)) << kind;
        EXPECT_TRUE(ToScene(bottomUp.Get()).pixels == want.pixels) << kind;

        ImageSlot fromTopDown{k, table.Get()}, fromBottomUp{k, bottomUp.Get()};
        ImageSlot a{FourCC("vsph"), nullptr}, b{FourCC("vsph"), nullptr};
        ASSERT_EQ(kuvo::kOk, cube_->Execute(&fromTopDown, 1, &a, 1, nullptr, 0)) << kind;
        ASSERT_EQ(kuvo::kOk, cube_->Execute(&fromBottomUp, 1, &b, 1, nullptr, 0)) << kind;
        ComPtr<kvIImage> sa(a.image), sb(b.image);
        EXPECT_TRUE(ToScene(sa.Get()).pixels == ToScene(sb.Get()).pixels) << kind;
    }
}
