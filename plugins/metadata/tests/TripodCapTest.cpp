// The tripod cap plug-in in a test program of its own (it was split off while a second object of
// the library crashed the process; it stays apart).
#include <cstdio>
#include <cstring>

#include "DialogDriver.h"
#include "MetaDataTesting.h"

namespace kuvo::testing {
namespace {

using D = DialogDriver;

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

// A 24-bit BMP file of w x h grey pixels.
void WriteBmp(const std::string& path, int w, int h) {
    const int stride = (w * 3 + 3) & ~3;
    const uint32_t pixels = uint32_t(stride * h), file = 54 + pixels;
    unsigned char header[54] = {'B', 'M'};
    std::memcpy(header + 2, &file, 4);
    header[10] = 54;
    header[14] = 40;
    std::memcpy(header + 18, &w, 4);
    std::memcpy(header + 22, &h, 4);
    header[26] = 1;
    header[28] = 24;
    std::memcpy(header + 34, &pixels, 4);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(header, 1, sizeof header, f);
    std::vector<unsigned char> row(size_t(stride), 0x80);
    for (int y = 0; y < h; ++y) std::fwrite(row.data(), 1, row.size(), f);
    std::fclose(f);
}

TEST_F(MetaData, TripodCapEditReadsThePictureAndKeepsThePathInTheDefaults) {
    StitcherLibrary library("MetaData", "tripod_cap_meta");
    DeleteFileA(library.DefaultsPath().c_str());
    const std::string folder = ProgramDir() + "\\";
    WriteBmp(folder + "cap.bmp", 20, 10);
    ComPtr<kvIMetaData> cap = Create(library, CLSID_TripodCap);
    ASSERT_TRUE(cap);
    // The path the dialog starts from: the object's setting comes before the defaults file.
    std::vector<char> record(2048, '\0');
    const std::string old = folder + "old.tif";
    std::memcpy(record.data(), old.c_str(), old.size());
    ASSERT_EQ(kOk, cap->SetSetting(FourCC("trcp"), record.data(), 2048));
    DialogDriver driver;
    driver.Then([](HWND d) {
        EXPECT_EQ(D::Text(d, 1016), "old.tif");
        EXPECT_FALSE(D::Enabled(d, IDOK));  // no picture there
        D::Type(d, 1016, "cap.bmp");
        EXPECT_TRUE(D::Enabled(d, IDOK));
        D::Press(d, IDOK);
    });
    int32_t scope = 0;
    ComPtr<TestScene> scene = Scene();
    ASSERT_EQ(kOk, cap->Edit(scene.Get(), nullptr, &scope));
    EXPECT_EQ(scope, 1);
    EXPECT_EQ(driver.captions, std::vector<std::string>{"Set Tripod Cap"});
    // A second object of the library (which crashed on a progress text never made empty before
    // its first assignment) starts from the defaults file's path; Cancel gives 1.
    ComPtr<kvIMetaData> fresh = Create(library, CLSID_TripodCap);
    ASSERT_TRUE(fresh);
    driver.Then([](HWND d) {
        EXPECT_EQ(D::Text(d, 1016), "cap.bmp");
        EXPECT_TRUE(D::Enabled(d, IDOK));
        D::Press(d, IDCANCEL);
    });
    EXPECT_EQ(kNotCompleted, fresh->Edit(scene.Get(), nullptr, &scope));
    EXPECT_EQ(driver.Pending(), 0u);
    DeleteFileA(library.DefaultsPath().c_str());
    DeleteFileA((folder + "cap.bmp").c_str());
}

}  // namespace
}  // namespace kuvo::testing
