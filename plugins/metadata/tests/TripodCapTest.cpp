// The tripod cap plug-in: its refusals and its paint run through the fisheye warp. Each test loads
// and frees the library again, which once met a progress text left uninitialised in fresh memory.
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
}

// A 24-bit bottom-up BMP of one colour (blue, green, red), written for the cap's path.
std::string WriteBmp(const std::string& path, int w, int h, uint8_t b, uint8_t g, uint8_t r) {
    const int stride = (w * 3 + 3) & ~3;
    const uint32_t pixels = uint32_t(stride * h), size = 54 + pixels;
    std::string bytes(size, '\0');
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bytes[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, uint32_t(w), 4);
    put(22, uint32_t(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, pixels, 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t at = 54 + size_t(y) * stride + size_t(x) * 3;
            bytes[at] = char(b);
            bytes[at + 1] = char(g);
            bytes[at + 2] = char(r);
        }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return std::string();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

TEST_F(MetaData, TheTripodCapPaintsItsPictureIntoTheSphereThroughTheFisheyeWarp) {
    StitcherLibrary library("MetaData", "tripod_cap_meta");
    ComPtr<kvIMetaData> cap = Create(library, CLSID_TripodCap);
    ASSERT_TRUE(cap);
    char path[2048] = {};
    const std::string file = WriteBmp(ProgramDir() + "\\tripod_cap_test.bmp", 128, 128, 0x20, 0x40, 0xE0);
    ASSERT_FALSE(file.empty());
    std::memcpy(path, file.c_str(), file.size());
    ASSERT_EQ(kOk, cap->SetSetting(FourCC("trcp"), path, sizeof path));

    const int W = 64;
    struct Case {
        const char* what;
        const char (&kind)[5];
        int discs;        // two discs one above the other ('vsph'), or one ('fhmi')
        kvResult answer;  // the host's answer to each progress report
        kvResult result;
        const char* end;
        bool painted;
    } cases[] = {{"sphere", "vsph", 2, kOk, kOk, "proj/vsph+", true},
                 {"hemisphere", "fhmi", 1, kOk, kOk, "proj/fhmi+", true},
                 {"cancelled", "vsph", 2, 1, kNotCompleted, "proj/vsph-", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> grey(size_t(W) * c.discs * W * 4, 0x40);
        ComPtr<kvIImage> sphere = NewImage(W, c.discs * W, grey);
        ComPtr<TestScene> scene = Scene();
        scene->SetKindImage(FourCC(c.kind), sphere.Get());
        scene->SetCurrentKind(FourCC(c.kind));
        host_->ends.clear();
        host_->changes.clear();
        host_->reports.clear();
        host_->answer = c.answer;
        EXPECT_EQ(c.result, cap->Apply(scene.Get()));
        EXPECT_EQ(host_->changes, std::vector<std::string>{std::string("proj/") + c.kind});
        EXPECT_EQ(host_->ends, std::vector<std::string>{c.end});
        ASSERT_FALSE(host_->reports.empty());
        EXPECT_EQ(host_->reports.front().text, "Inserting Tripod Cap");

        // Looking straight down: the nadir lies on the rim, at the bottom of each disc, where the
        // picture lands; the discs' centres stay as they were.
        const std::vector<uint8_t> after = PixelsOf(sphere.Get());
        ASSERT_EQ(after.size(), grey.size());
        auto at = [&](int x, int y) { return &after[(size_t(y) * W + x) * 4]; };
        int changed = 0;
        for (size_t i = 0; i < after.size(); i += 4) changed += std::memcmp(&after[i], &grey[i], 4) != 0;
        if (!c.painted) {
            EXPECT_EQ(changed, 0);
            continue;
        }
        EXPECT_GT(changed, 0);
        for (int disc = 0; disc < c.discs; ++disc) {
            const uint8_t* nadir = at(W / 2, disc * W + W - 2);
            EXPECT_EQ(std::vector<int>(nadir, nadir + 3), (std::vector<int>{0x20, 0x40, 0xE0})) << disc;
            EXPECT_EQ(std::memcmp(at(W / 2, disc * W + W / 2), &grey[0], 4), 0) << disc;
        }
    }
    host_->answer = kOk;
    DeleteFileA(file.c_str());
}

TEST_F(MetaData, TripodCapEditReadsThePictureAndKeepsThePathInTheDefaults) {
    StitcherLibrary library("MetaData", "tripod_cap_meta");
    DeleteFileA(library.DefaultsPath().c_str());
    const std::string folder = ProgramDir() + "\\";
    ASSERT_FALSE(WriteBmp(folder + "cap.bmp", 20, 10, 0x80, 0x80, 0x80).empty());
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
