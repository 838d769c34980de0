// The saturation library as a client loads it: the filter contract, and saturation scaled as the
// tests' own HSV conversion does it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "HsvReference.h"
#include "XformTesting.h"

namespace {

using namespace kuvo::testing;
using kuvo::FourCC;

const GUID kClass = KUVO_GUID(0xF1EA3D61, 0xCA7F, 0x4177, 0x86, 0x63, 0xC9, 0xB1, 0xAC, 0x08, 0xD0, 0x90);

TEST(SaturationXformTest, FilterContract) {
    ExpectFilterContract({"kvo_saturation_xform.dll", kClass, "Kuvo Saturation Transform", FourCC("satn"),
                          FourCC("levl"), BytesOf(int32_t(-60))});
}

TEST(SaturationXformTest, ScalesMatchAnIndependentConversion) {
    TransformLibrary lib("kvo_saturation_xform.dll");
    kuvo::ComPtr<kvITransform> t = lib.Create();
    ASSERT_TRUE(t);
    const int32_t W = 64, H = 48;
    const std::vector<uint8_t> picture = TestPicture(W, H, 11);
    for (int32_t level : {-100, -50, 30, 100, 250}) {
        ASSERT_EQ(t->SetParameter(FourCC("levl"), &level, 4), kuvo::kOk);
        const std::vector<uint8_t> out = RunInPlace(t.Get(), W, H, picture);
        const double scale = 1.0 + (level > 100 ? 100 : level) * 0.01;
        int worst = 0;
        for (size_t i = 0; i < picture.size(); i += 4) {
            RefHsv c = RefToHsv(picture[i + 2], picture[i + 1], picture[i]);
            c.s *= scale;  // above 1 the darkest channel goes below 0 and is limited there
            uint8_t ref[3];
            RefToBgr(c, ref);
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(out[i + k]) - int(ref[k])));
        }
        EXPECT_LE(worst, 1) << "level " << level;
    }
    // -100 leaves grey at the value: every channel equal to the largest one.
    int32_t level = -100;
    ASSERT_EQ(t->SetParameter(FourCC("levl"), &level, 4), kuvo::kOk);
    std::vector<uint8_t> grey = RunInPlace(t.Get(), 1, 1, Uniform(1, 1, 10, 200, 90));
    EXPECT_EQ(grey, Uniform(1, 1, 200, 200, 200));
}

}  // namespace
