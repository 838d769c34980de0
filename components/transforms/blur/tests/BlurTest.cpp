// The blur library as a client loads it: the filter contract, passes, and the result against
// ImageMagick's repeated 3 x 3 mean (checked natively afterwards).
#include <gtest/gtest.h>

#include "XformTesting.h"

namespace {

using namespace kuvo::testing;
using kuvo::FourCC;

const GUID kClass = KUVO_GUID(0x1CA56BA0, 0xB8F7, 0x4317, 0xB6, 0xBB, 0x1F, 0xBF, 0xCD, 0x55, 0x73, 0x6B);

TEST(BlurXformTest, FilterContract) {
    ExpectFilterContract({"kvo_blur_xform.dll", kClass, "Kuvo Blur Transform", FourCC("blur"), FourCC("levl"),
                          BytesOf(int32_t(2))});
}

TEST(BlurXformTest, PassesAndLevelsOutsideTheRange) {
    TransformLibrary lib("kvo_blur_xform.dll");
    kuvo::ComPtr<kvITransform> t = lib.Create();
    ASSERT_TRUE(t);
    // 5 x 5 with one pixel of 90: one pass spreads it over 3 x 3 inner pixels as 90 / 9 = 10.
    std::vector<uint8_t> dot = Uniform(5, 5, 0, 0, 0);
    dot[(2 * 5 + 2) * 4 + 2] = 90;
    int32_t one = 1;
    ASSERT_EQ(t->SetParameter(FourCC("levl"), &one, 4), kuvo::kOk);
    std::vector<uint8_t> out = RunInPlace(t.Get(), 5, 5, dot);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            const bool inner = x >= 1 && x <= 3 && y >= 1 && y <= 3;
            EXPECT_EQ(out[(y * 5 + x) * 4 + 2], inner ? 10 : 0) << x << "," << y;
        }
    const std::vector<uint8_t> picture = TestPicture(20, 15, 4);
    int32_t five = 5;
    ASSERT_EQ(t->SetParameter(FourCC("levl"), &five, 4), kuvo::kOk);
    const std::vector<uint8_t> atFive = RunInPlace(t.Get(), 20, 15, picture);
    for (int32_t level : {7, -1}) {
        // From level 1, so that a value the transform refused would show as level 1.
        const int32_t start = 1;
        ASSERT_EQ(t->SetParameter(FourCC("levl"), &start, 4), kuvo::kOk);
        ASSERT_EQ(t->SetParameter(FourCC("levl"), &level, 4), kuvo::kOk);
        EXPECT_EQ(RunInPlace(t.Get(), 20, 15, picture), atFive) << "level " << level << " acts as 5";
    }
    // Passes add up: level 2 is level 1 run twice.
    int32_t two = 2;
    ASSERT_EQ(t->SetParameter(FourCC("levl"), &two, 4), kuvo::kOk);
    const std::vector<uint8_t> twice = RunInPlace(t.Get(), 20, 15, picture);
    ASSERT_EQ(t->SetParameter(FourCC("levl"), &one, 4), kuvo::kOk);
    EXPECT_EQ(RunInPlace(t.Get(), 20, 15, RunInPlace(t.Get(), 20, 15, picture)), twice);
}

// Native check: testing/magick_check.sh. The filter truncates every pass to whole levels while
// ImageMagick keeps 16 bits between its iterations, so after n passes the inner pixels (n from
// the border) may lie up to n levels apart.
TEST(BlurXformTest, PicturesForImageMagick) {
    TransformLibrary lib("kvo_blur_xform.dll");
    kuvo::ComPtr<kvITransform> t = lib.Create();
    ASSERT_TRUE(t);
    const int32_t W = 48, H = 40;
    const std::vector<uint8_t> picture = TestPicture(W, H, 12);
    MagickCases cases(W, H, picture);
    const char* mean =
        "0.11111111,0.11111111,0.11111111,0.11111111,0.11111111,0.11111111,0.11111111,0.11111111,"
        "0.11111111";
    for (int32_t level = 1; level <= 5; ++level) {
        ASSERT_EQ(t->SetParameter(FourCC("levl"), &level, 4), kuvo::kOk);
        cases.Add("blur-" + std::to_string(level) + ".ppm", RunInPlace(t.Get(), W, H, picture), level, level,
                  level, mean);
    }
}

}  // namespace
