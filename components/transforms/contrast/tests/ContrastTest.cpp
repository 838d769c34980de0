// The contrast library as a client loads it: the filter contract, and value stretched about the
// image's mean value, checked against the tests' own HSV conversion.
#include <gtest/gtest.h>

#include <cstdlib>

#include "HsvReference.h"
#include "XformTesting.h"

namespace {

using namespace kuvo::testing;
using kuvo::FourCC;

const GUID kClass = KUVO_GUID(0xA73490E7, 0xCADD, 0x482C, 0x81, 0x0A, 0x3E, 0x34, 0xAB, 0x04, 0x2B, 0xC8);

TEST(ContrastXformTest, FilterContract) {
    ExpectFilterContract({"kvo_contrast_xform.dll", kClass, "Kuvo Contrast Transform", FourCC("cntr"),
                          FourCC("levl"), BytesOf(int32_t(70))});
}

TEST(ContrastXformTest, StretchesValueAboutTheMean) {
    TransformLibrary lib("kvo_contrast_xform.dll");
    kuvo::ComPtr<kvITransform> t = lib.Create();
    ASSERT_TRUE(t);
    // Widths that are and are not a multiple of the pixels handled together.
    for (auto size : {std::pair<int32_t, int32_t>{40, 30}, {43, 29}}) {
        const int32_t W = size.first, H = size.second;
        const std::vector<uint8_t> picture = TestPicture(W, H, 5);
        double mean = 0;
        for (size_t i = 0; i < picture.size(); i += 4)
            mean += RefToHsv(picture[i + 2], picture[i + 1], picture[i]).v;
        mean /= W * H;
        for (int32_t level : {-100, -40, 50, 100}) {
            ASSERT_EQ(t->SetParameter(FourCC("levl"), &level, 4), kuvo::kOk);
            const std::vector<uint8_t> out = RunInPlace(t.Get(), W, H, picture);
            int worst = 0;
            for (size_t i = 0; i < picture.size(); i += 4) {
                RefHsv c = RefToHsv(picture[i + 2], picture[i + 1], picture[i]);
                c.v = mean + (level + 100) * 0.01 * (c.v - mean);
                uint8_t ref[3];
                RefToBgr(c, ref);
                for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(out[i + k]) - int(ref[k])));
            }
            EXPECT_LE(worst, 1) << W << "x" << H << " level " << level;
        }
        // -100: every pixel's value is the mean value; hue and saturation stay.
        int32_t level = -100;
        ASSERT_EQ(t->SetParameter(FourCC("levl"), &level, 4), kuvo::kOk);
        const std::vector<uint8_t> flat = RunInPlace(t.Get(), W, H, picture);
        for (size_t i = 0; i < flat.size(); i += 4) {
            int mx = std::max({flat[i], flat[i + 1], flat[i + 2]});
            ASSERT_LE(std::abs(mx - int(std::lround(mean * 255))), 1) << i / 4;
            RefHsv before = RefToHsv(picture[i + 2], picture[i + 1], picture[i]);
            RefHsv after = RefToHsv(flat[i + 2], flat[i + 1], flat[i]);
            ASSERT_NEAR(after.s, before.s, 0.02) << i / 4;
        }
    }
}

}  // namespace
