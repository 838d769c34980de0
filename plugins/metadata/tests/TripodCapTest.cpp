// The tripod cap plug-in: its refusals (also without a build manager or its fisheye warp, which
// leave the change uncommitted) and its paint run through the fisheye warp, looking down with a
// zoom that follows the sphere's width. Each test loads and frees the library again, which once
// met a progress text left uninitialised in fresh memory.
#include <cstdio>
#include <cstring>

#include "DialogDriver.h"
#include "MetaDataPluginBase.h"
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

// A copy of the tripod cap library alone in a scratch folder, with one of the plug-in base tests'
// stand-ins beside it under the build manager's name: the library's own folder is the first place
// its build manager link looks, so the stand-in is what it finds.
class LoneCap {
public:
    LoneCap(const char* name, const std::string& standIn) : scratch_(name) {
        const std::string library = scratch_.File("tripod_cap_meta.dll");
        EXPECT_TRUE(CopyFileA((ProgramDir() + "\\Plugins\\MetaData\\tripod_cap_meta.dll").c_str(),
                              library.c_str(), FALSE));
        const std::string fixture = ExeDir() + "..\\plugin_base_tests\\fixtures\\" + standIn;
        EXPECT_TRUE(CopyFileA(fixture.c_str(), scratch_.File("kvo_build_manager.dll").c_str(), FALSE))
            << fixture;
        module_ = LoadOrFail(library);
        auto entry =
            module_ ? reinterpret_cast<kvoGetObjectFactoryFn>(GetProcAddress(module_, "kvoGetObjectFactory"))
                    : nullptr;
        if (entry) entry(&factory_);
        EXPECT_TRUE(factory_);
    }
    ~LoneCap() {
        if (factory_) factory_->Release();
        if (module_) FreeLibrary(module_);
    }
    ComPtr<kvIMetaData> Create(kvIWorkspace* host) {
        ComPtr<kvIMetaData> cap;
        if (factory_) {
            EXPECT_EQ(kOk, factory_->CreateInstance(CLSID_TripodCap, IID_kvIMetaData, cap.PutVoid()));
        }
        if (cap) cap->SetWorkspace(host);
        return cap;
    }

private:
    ScratchDir scratch_;
    HMODULE module_ = nullptr;
    kvIObjectFactory* factory_ = nullptr;
};

TEST_F(MetaData, WithoutTheBuildManagerOrItsFisheyeWarpTheTripodCapFailsAndCommitsNothing) {
    const std::string file = WriteBmp(ProgramDir() + "\\tripod_cap_refused.bmp", 16, 16, 0x20, 0x40, 0xE0);
    ASSERT_FALSE(file.empty());
    char path[2048] = {};
    std::memcpy(path, file.c_str(), file.size());
    struct Case {
        const char* what;
        const char* standIn;  // a library without the manager export, or a manager without transforms
        kvResult result;
    } cases[] = {{"no build manager", "outside_bare.dll", kFail},
                 {"no 'fshw' transform", "outside_library.dll", kNotAvailable}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoneCap library("lone_cap", c.standIn);
        ComPtr<kvIMetaData> cap = library.Create(host_.Get());
        ASSERT_TRUE(cap);
        ASSERT_EQ(kOk, cap->SetSetting(FourCC("trcp"), path, sizeof path));
        const int W = 64;
        const std::vector<uint8_t> grey(size_t(W) * 2 * W * 4, 0x40);
        ComPtr<kvIImage> sphere = NewImage(W, 2 * W, grey);
        ComPtr<TestScene> scene = Scene();
        scene->SetKindImage(FourCC("vsph"), sphere.Get());
        scene->SetCurrentKind(FourCC("vsph"));
        host_->ends.clear();
        host_->changes.clear();
        host_->reports.clear();
        EXPECT_EQ(c.result, cap->Apply(scene.Get()));
        EXPECT_EQ(host_->changes, std::vector<std::string>{"proj/vsph"});
        EXPECT_EQ(host_->ends, std::vector<std::string>{"proj/vsph-"});
        EXPECT_TRUE(host_->reports.empty());
        EXPECT_EQ(PixelsOf(sphere.Get()), grey);
    }
    DeleteFileA(file.c_str());
}

// The picture as the cap reads it, through the installed file manager.
ComPtr<kvIImage> ReadPicture(const std::string& path) {
    ComPtr<kvIImage> copy;
    HMODULE module = LoadOrFail(CommonKuvoDir() + "\\kvo_file_manager.dll");
    auto get =
        module ? reinterpret_cast<kvoGetFileManagerFn>(GetProcAddress(module, "kvoGetFileManager")) : nullptr;
    kvIFileManager* files = nullptr;
    if (get) get(&files);
    kvIImporter* importer = nullptr;
    if (files && files->OpenImporter(path.c_str(), 0, &importer) >= 0 && importer) {
        ComPtr<kvIImage> read;
        if (importer->GetImage(0, read.Put()) >= 0 && read) {
            int32_t w = 0, h = 0;
            read->GetWidth(&w);
            read->GetHeight(&h);
            copy = NewImage(w, h, PixelsOf(read.Get()));  // pixels of our own before the library goes
        }
        importer->Close();
        importer->Release();
    }
    if (files) files->Release();
    if (module) FreeLibrary(module);
    EXPECT_TRUE(copy) << path;
    return copy;
}

TEST_F(MetaData, TheTripodCapLooksDownWithAZoomOf512PixelsOverTheSphereWidth) {
    StitcherLibrary library("MetaData", "tripod_cap_meta");
    ComPtr<kvIMetaData> cap = Create(library, CLSID_TripodCap);
    ASSERT_TRUE(cap);
    // A picture with detail, so that its scale on the sphere shows.
    const std::string file = ProgramDir() + "\\tripod_cap_zoom.bmp";
    {
        const int w = 64, h = 64, stride = w * 3;
        std::string bytes(54 + size_t(stride) * h, '\0');
        auto put = [&](size_t at, uint32_t v, int n) {
            for (int i = 0; i < n; ++i) bytes[at + i] = char((v >> (8 * i)) & 0xFF);
        };
        bytes[0] = 'B';
        bytes[1] = 'M';
        put(2, uint32_t(bytes.size()), 4);
        put(10, 54, 4);
        put(14, 40, 4);
        put(18, w, 4);
        put(22, h, 4);
        put(26, 1, 2);
        put(28, 24, 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t at = 54 + size_t(y) * stride + size_t(x) * 3;
                bytes[at] = char(x * 4);
                bytes[at + 1] = char(((x / 8 + y / 8) % 2) ? 0xC0 : 0x30);
                bytes[at + 2] = char(y * 4);
            }
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    char path[2048] = {};
    std::memcpy(path, file.c_str(), file.size());
    ASSERT_EQ(kOk, cap->SetSetting(FourCC("trcp"), path, sizeof path));
    ComPtr<kvIImage> picture = ReadPicture(file);
    ASSERT_TRUE(picture);
    BuildManager builds;
    // The initial view gives the pan; its zoom is not the cap's.
    const ViewRecord initial = {0.5f, 0.2f, 0.1f, 0.75f, 0};
    // The cap as 'fshw' paints it looking straight down from that pan with the zoom given.
    auto reference = [&](int W, const std::vector<uint8_t>& grey, float zoom) {
        ComPtr<kvIImage> sphere = NewImage(W, 2 * W, grey);
        ComPtr<kvITransform> warp = builds.Create("fshw");
        if (!warp) return std::vector<uint8_t>();
        const ViewRecord view = {initial.pan, 1.57079632679489661923f, 0.0f, zoom, 0};
        warp->SetParameter(FourCC("vwpt"), &view, sizeof view);
        const uint8_t fov = 0;
        warp->SetParameter(FourCC("ufov"), &fov, 1);
        const ViewRecord level = {0.0f, 0.0f, 0.0f, 0.75f, 0};
        warp->SetParameter(FourCC("rfvp"), &level, sizeof level);
        const uint8_t colour[4] = {0x00, 0xFF, 0x00, 0x00};
        warp->SetParameter(FourCC("trcl"), colour, 4);
        ImageSlot inputs[2] = {{FourCC("vsph"), sphere.Get()}, {FourCC("flat"), picture.Get()}};
        EXPECT_EQ(kOk, warp->Execute(inputs, 2, nullptr, 0, nullptr, 0));
        return PixelsOf(sphere.Get());
    };
    for (int W : {64, 128}) {
        SCOPED_TRACE(W);
        const std::vector<uint8_t> grey(size_t(W) * 2 * W * 4, 0x40);
        ComPtr<kvIImage> sphere = NewImage(W, 2 * W, grey);
        ComPtr<TestScene> scene = Scene();
        ComPtr<kvIProperty> node(MetaDataNode(FourCC("invp"), &initial, sizeof initial));
        scene->SetMetaData(FourCC("invp"), node.Get());
        scene->SetKindImage(FourCC("vsph"), sphere.Get());
        scene->SetCurrentKind(FourCC("vsph"));
        ASSERT_EQ(kOk, cap->Apply(scene.Get()));
        const std::vector<uint8_t> painted = PixelsOf(sphere.Get());
        EXPECT_EQ(painted, reference(W, grey, 512.0f / float(W)));
        // Neither the initial view's zoom nor the zoom of the other width paints the same.
        EXPECT_NE(painted, reference(W, grey, initial.zoom));
        EXPECT_NE(painted, reference(W, grey, 512.0f / float(W == 64 ? 128 : 64)));
    }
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
