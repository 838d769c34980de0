// The brightness library as a client loads it: the filter contract and the brightness factors.
#include <gtest/gtest.h>

#include "XformTesting.h"

namespace {

using namespace kuvo::testing;
using kuvo::FourCC;

const GUID kClass = KUVO_GUID(0x7D79A7DA, 0x04CA, 0x4F0C, 0x95, 0x5B, 0x2E, 0x51, 0x18, 0x4B, 0xCF, 0xCA);

TEST(BrightnessXformTest, FilterContract) {
    ExpectFilterContract({"kvo_brightness_xform.dll", kClass, "Kuvo Brightness Transform", FourCC("brit"),
                          FourCC("levl"), BytesOf(int32_t(40))});
}

TEST(BrightnessXformTest, FactorsOverEveryValue) {
    TransformLibrary lib("kvo_brightness_xform.dll");
    kuvo::ComPtr<kvITransform> t = lib.Create();
    ASSERT_TRUE(t);
    // One pixel per value 0..255 in every channel; alpha keeps its own pattern.
    std::vector<uint8_t> ramp(256 * 4);
    for (int i = 0; i < 256; ++i)
        ramp[i * 4] = ramp[i * 4 + 1] = ramp[i * 4 + 2] = uint8_t(i), ramp[i * 4 + 3] = uint8_t(255 - i);
    // The factor k (scale 64) each level gives; 150 and -120 act as 100 and -100.
    struct {
        int32_t level, k;
    } cases[] = {{50, 96}, {100, 128}, {-50, 32}, {-100, 0}, {1, 64},
                 {0, 64},  {150, 128}, {-120, 0}, {-1, 63}};
    for (const auto& c : cases) {
        ASSERT_EQ(t->SetParameter(FourCC("levl"), &c.level, 4), kuvo::kOk);
        std::vector<uint8_t> out = RunInPlace(t.Get(), 256, 1, ramp);
        for (int i = 0; i < 256; ++i) {
            int expect = (c.k * i) >> 6;
            if (expect > 255) expect = 255;
            ASSERT_EQ(out[i * 4], expect) << "level " << c.level << " value " << i;
            ASSERT_EQ(out[i * 4 + 1], expect);
            ASSERT_EQ(out[i * 4 + 2], expect);
            ASSERT_EQ(out[i * 4 + 3], 255 - i) << "alpha stays";
        }
    }
    // The named points: +50 makes 100 into 150, +100 makes 100 into 200 and 200 into 255.
    int32_t level = 100;
    ASSERT_EQ(t->SetParameter(FourCC("levl"), &level, 4), kuvo::kOk);
    std::vector<uint8_t> out = RunInPlace(t.Get(), 256, 1, ramp);
    EXPECT_EQ(out[100 * 4], 200);
    EXPECT_EQ(out[200 * 4], 255);
}

}  // namespace
