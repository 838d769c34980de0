// The hue library as a client loads it: the filter contract, and hue turns checked against the
// tests' own HSV conversion.
#include <gtest/gtest.h>

#include <cstdlib>

#include "HsvReference.h"
#include "XformTesting.h"

namespace {

using namespace kuvo::testing;
using kuvo::FourCC;

const GUID kClass = KUVO_GUID(0x296C3645, 0x7A7B, 0x454E, 0x97, 0x51, 0x20, 0x95, 0x82, 0xB0, 0x69, 0x2D);

TEST(HueXformTest, FilterContract) {
    ExpectFilterContract({"kvo_hue_xform.dll", kClass, "Kuvo Hue Transform", FourCC("hue "), FourCC("levl"),
                          BytesOf(int32_t(60))});
}

TEST(HueXformTest, TurnsMatchAnIndependentConversion) {
    TransformLibrary lib("kvo_hue_xform.dll");
    kuvo::ComPtr<kvITransform> t = lib.Create();
    ASSERT_TRUE(t);
    // Rows of whole groups of sixteen pixels and rows ending in single pixels.
    for (auto size : {std::pair<int32_t, int32_t>{64, 48}, {640, 420}, {61, 37}})
        for (int32_t level : {180, -180, 90, -45, 1, 400, -200}) {
            const int32_t W = size.first, H = size.second;
            const std::vector<uint8_t> picture = TestPicture(W, H, 7);
            // Levels beyond the range act as its ends: 400 as 180, -200 as -180.
            ASSERT_EQ(t->SetParameter(FourCC("levl"), &level, 4), kuvo::kOk);
            const std::vector<uint8_t> out = RunInPlace(t.Get(), W, H, picture);
            const int32_t turn = level > 180 ? 180 : level < -180 ? -180 : level;
            int worst = 0;
            for (size_t i = 0; i < picture.size(); i += 4) {
                RefHsv c = RefToHsv(picture[i + 2], picture[i + 1], picture[i]);
                c.h += turn / 360.0;
                uint8_t ref[3];
                RefToBgr(c, ref);
                for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(out[i + k]) - int(ref[k])));
                ASSERT_EQ(out[i + 3], picture[i + 3]) << "alpha stays";
            }
            EXPECT_LE(worst, 1) << W << "x" << H << " level " << level;  // fixed point against double
        }
    // Pure red turned by 180 degrees is cyan.
    int32_t level = 180;
    ASSERT_EQ(t->SetParameter(FourCC("levl"), &level, 4), kuvo::kOk);
    std::vector<uint8_t> cyan = RunInPlace(t.Get(), 1, 1, Uniform(1, 1, 0, 0, 255));
    EXPECT_EQ(cyan, Uniform(1, 1, 255, 255, 0));
}

TEST(HueXformTest, ColoursAcrossTheCubeWithinOneLevel) {
    // A spread of a million colours from the whole cube, in rows of 1021 pixels; turns whose
    // sixtieths of a sector land on exact halves of a level for many spreads (90, 30) and a
    // one-degree turn.
    TransformLibrary lib("kvo_hue_xform.dll");
    kuvo::ComPtr<kvITransform> t = lib.Create();
    ASSERT_TRUE(t);
    const int32_t W = 1021, H = 1024;
    std::vector<uint8_t> picture(size_t(W) * H * 4);
    for (size_t i = 0; i < size_t(W) * H; ++i) {
        const uint32_t c = uint32_t(i * 16411u) & 0xFFFFFFu;
        picture[4 * i] = uint8_t(c), picture[4 * i + 1] = uint8_t(c >> 8),
                    picture[4 * i + 2] = uint8_t(c >> 16);
        picture[4 * i + 3] = uint8_t(i);
    }
    for (int32_t level : {90, -30, 1}) {
        ASSERT_EQ(t->SetParameter(FourCC("levl"), &level, 4), kuvo::kOk);
        const std::vector<uint8_t> out = RunInPlace(t.Get(), W, H, picture);
        int worst = 0;
        for (size_t i = 0; i < picture.size(); i += 4) {
            RefHsv c = RefToHsv(picture[i + 2], picture[i + 1], picture[i]);
            c.h += level / 360.0;
            uint8_t ref[3];
            RefToBgr(c, ref);
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(out[i + k]) - int(ref[k])));
            ASSERT_EQ(out[i + 3], picture[i + 3]) << "alpha stays";
        }
        EXPECT_LE(worst, 1) << "level " << level;
    }
}

}  // namespace
