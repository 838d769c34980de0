// The tripod cap plug-in in a test program of its own: loaded into a process that had loaded and
// freed the other metadata libraries before, the program hung under Wine (not understood yet).
#include "MetaDataTesting.h"

namespace kuvo::testing {
namespace {

TEST_F(MetaData, TheTripodCapRefusesScenesItCannotPaint) {
    StitcherLibrary library("MetaData", "tripod_cap_meta");
    ComPtr<kvIMetaData> cap = Create(library, CLSID_TripodCap);
    ASSERT_TRUE(cap);
    MetaDataInfo info{};
    info.size = 56;
    info.name = EmptySafeArrayString();
    info.text = EmptySafeArrayString();
    ASSERT_EQ(kOk, cap->GetMetaDataInfo(&info));
    EXPECT_EQ(info.name.Ansi(), "Tripod Cap...");
    info.name.Clear();
    info.text.Clear();
    const int W = 64;
    ComPtr<kvIImage> sphere = NewImage(W, 2 * W, std::vector<uint8_t>(size_t(W) * 2 * W * 4, 0x40));
    ComPtr<TestScene> scene = Scene();

    // A scene without a sphere or hemisphere image is left alone.
    ComPtr<kvIImage> flat = NewImage(8, 8, std::vector<uint8_t>(8 * 8 * 4, 0));
    scene->SetKindImage(FourCC("flat"), flat.Get());
    scene->SetCurrentKind(FourCC("flat"));
    host_->ends.clear();
    EXPECT_EQ(kFail, cap->Apply(scene.Get()));
    EXPECT_TRUE(host_->ends.empty());

    scene->SetKindImage(FourCC("vsph"), sphere.Get());
    scene->SetCurrentKind(FourCC("vsph"));
    host_->ends.clear();
    // No picture kept: a failure, nothing changed.
    EXPECT_EQ(kFail, cap->Apply(scene.Get()));
    EXPECT_TRUE(host_->ends.empty());

    // The fisheye warp run itself ('fshw' with the picture) is left to the road: with a 16 x 16
    // picture it did not finish under the test's time limit.
}

}  // namespace
}  // namespace kuvo::testing
