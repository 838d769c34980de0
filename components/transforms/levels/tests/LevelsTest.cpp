// The levels library as a client loads it: the filter contract over 'rlev', the parameter order,
// and the tone curves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "XformTesting.h"

namespace {

using namespace kuvo::testing;
using kuvo::FourCC;

const GUID kClass = KUVO_GUID(0x64ECB51F, 0x1D33, 0x4163, 0x91, 0xD9, 0xF3, 0x58, 0x86, 0x12, 0x95, 0x3B);

// The 20-byte record as a client lays it out.
#pragma pack(push, 4)
struct Levels {
    int32_t inputBlack;
    float gamma;
    int32_t inputWhite;
    int32_t outputBlack;
    int32_t outputWhite;
};
#pragma pack(pop)
static_assert(sizeof(Levels) == 20, "");
const Levels kIdentity{0, 1.0f, 255, 0, 255};

TEST(LevelsXformTest, FilterContract) {
    ExpectFilterContract({"kvo_levels_xform.dll", kClass, "Kuvo Levels Transform", FourCC("lvls"),
                          FourCC("rlev"), BytesOf(Levels{100, 1.0f, 200, 0, 255})});
}

TEST(LevelsXformTest, ParametersAndIdentityStart) {
    TransformLibrary lib("kvo_levels_xform.dll");
    kuvo::ComPtr<kvITransform> t = lib.Create();
    ASSERT_TRUE(t);
    int32_t count = 0;
    ASSERT_EQ(t->GetParameterCount(&count), kuvo::kOk);
    ASSERT_EQ(count, 3);
    const uint32_t tags[] = {FourCC("rlev"), FourCC("glev"), FourCC("blev")};
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t tag = 0;
        EXPECT_EQ(t->GetParameterTag(i, &tag), kuvo::kOk);
        EXPECT_EQ(tag, tags[i]);
        Levels start{};
        EXPECT_EQ(t->GetParameter(tag, &start), kuvo::kOk);
        EXPECT_EQ(std::memcmp(&start, &kIdentity, 20), 0) << "curves start as the identity";
    }
    const std::vector<uint8_t> picture = TestPicture(13, 7);
    EXPECT_EQ(RunInPlace(t.Get(), 13, 7, picture), picture);
}

// Every value 0..255 in all three channels, one pixel each; the red curve set, green and blue
// left as the identity.
std::vector<uint8_t> RedCurve(kvITransform* t, const Levels& red) {
    std::vector<uint8_t> ramp(256 * 4);
    for (int i = 0; i < 256; ++i)
        ramp[i * 4] = ramp[i * 4 + 1] = ramp[i * 4 + 2] = uint8_t(i), ramp[i * 4 + 3] = 9;
    for (uint32_t tag : {FourCC("glev"), FourCC("blev")})
        EXPECT_EQ(t->SetParameter(tag, &kIdentity, 20), kuvo::kOk);
    EXPECT_EQ(t->SetParameter(FourCC("rlev"), &red, 20), kuvo::kOk);
    std::vector<uint8_t> out = RunInPlace(t, 256, 1, ramp);
    std::vector<uint8_t> curve(256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(out[i * 4], i) << "blue follows its own identity curve";
        EXPECT_EQ(out[i * 4 + 1], i);
        EXPECT_EQ(out[i * 4 + 3], 9);
        curve[size_t(i)] = out[i * 4 + 2];
    }
    return curve;
}

TEST(LevelsXformTest, ToneCurves) {
    TransformLibrary lib("kvo_levels_xform.dll");
    kuvo::ComPtr<kvITransform> t = lib.Create();
    ASSERT_TRUE(t);

    std::vector<uint8_t> c = RedCurve(t.Get(), {100, 1.0f, 200, 0, 255});
    for (int i = 0; i <= 100; ++i) EXPECT_EQ(c[i], 0) << i;
    EXPECT_EQ(c[150], 127);  // 127.5 truncated
    for (int i = 200; i < 256; ++i) EXPECT_EQ(c[i], 255) << i;
    for (int i = 101; i < 200; ++i) EXPECT_NEAR(c[i], int((i - 100) / 100.0 * 255), 1) << i;

    c = RedCurve(t.Get(), {0, 2.0f, 255, 0, 255});
    EXPECT_EQ(c[64], 127);  // 255 x sqrt(64 / 255)
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(c[i], int(255 * std::sqrt(i / 255.0)), 1) << i;

    c = RedCurve(t.Get(), {0, 1.0f, 255, 50, 50});  // output white raised to 51
    for (int i = 0; i < 256; ++i) {
        EXPECT_GE(c[i], 50);
        EXPECT_LE(c[i], 51);
    }
    EXPECT_EQ(c[255], 51);

    c = RedCurve(t.Get(), {0, 0.1f, 255, 0, 255});  // the smallest valid gamma
    EXPECT_EQ(c[0], 0);
    EXPECT_NEAR(c[254], int(255 * std::pow(254 / 255.0, 10.0)), 1);

    // Records that describe no curve leave the image unchanged, and that is not an error.
    for (Levels bad : {Levels{200, 1.0f, 100, 0, 255}, Levels{0, 0.05f, 255, 0, 255},
                       Levels{0, 1.0f, 255, 90, 80}, Levels{0, 10.5f, 255, 0, 255}}) {
        c = RedCurve(t.Get(), bad);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(c[i], i);
    }
    // Points outside 0..255 are limited, never out of the table.
    c = RedCurve(t.Get(), {-50, 1.0f, 900, -20, 700});
    for (int i = 0; i < 256; ++i) ASSERT_NEAR(c[i], i, 1);
    c = RedCurve(t.Get(), {260, 1.0f, 300, 0, 255});
    EXPECT_EQ(c[252], 0);
    EXPECT_EQ(c[255], 255);
}

}  // namespace
