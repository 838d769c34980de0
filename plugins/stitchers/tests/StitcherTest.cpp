// The fisheye auto stitchers as the workspace drives them: a fresh object for each scene, with
// the host set, Configure and then Stitch, on scenes whose sources are fisheye shots rendered
// from known scenes with known lenses.
#include <cstring>

#include "DialogDriver.h"
#include "StitcherTesting.h"
#include "SyntheticScene.h"
#include "tests/ThreeShotScene.h"

namespace kuvo::testing {
namespace {

constexpr float kPi = 3.14159265358979f;

ComPtr<kvIImage> ImageOf(const StitchImage& from) {
    std::vector<uint8_t> pixels(size_t(from.Width()) * from.Height() * 4);
    for (int y = 0; y < from.Height(); ++y)
        std::memcpy(pixels.data() + size_t(y) * from.Width() * 4, from.Row(y), from.RowBytes());
    return NewImage(from.Width(), from.Height(), pixels);
}

// The two-shot rig of the stitch transform's own tests: 640-pixel shots, radius 280.
const scene::Lens kLens{280.0, 318.0, 323.0, 40.0, 6.0, 188.0, 1.12};
struct TwoShots {
    ComPtr<kvIImage> first, second;
    TwoShots() {
        StitchImage a, b;
        scene::RenderFisheye(kLens, 640, true, a);
        scene::RenderFisheye(kLens, 640, false, b);
        first = ImageOf(a);
        second = ImageOf(b);
    }
};
const TwoShots& Shots2() {
    static TwoShots shots;
    return shots;
}

struct ThreeShots {
    ComPtr<kvIImage> image[3];
    ThreeShots() {
        threeshot::Lens lens;
        lens.yaw[0] = 2.0;
        lens.yaw[1] = -0.8;
        lens.yaw[2] = -1.2;
        for (int i = 0; i < 3; ++i) {
            StitchImage shot;
            threeshot::RenderShot(lens, i, 512, shot);
            image[i] = ImageOf(shot);
        }
    }
};
const ThreeShots& Shots3() {
    static ThreeShots shots;
    return shots;
}

class Stitchers : public ::testing::Test {
protected:
    void SetUp() override { host_ = ComPtr<RecordingWorkspace>(new RecordingWorkspace); }
    ComPtr<RecordingWorkspace> host_;
};

TEST_F(Stitchers, RegistrationOfTheThreeLibraries) {
    const struct {
        const char* library;
        GUID id;
        const char* name;
        uint32_t source, result;
    } cases[] = {
        {"hemi1_autostitcher", CLSID_Hemi1, "Kuvo Fisheye (1-Shot) Auto Stitcher", FourCC("fhmi"),
         FourCC("fhmi")},
        {"hemi2_autostitcher", CLSID_Hemi2, "Kuvo Fisheye (2-Shot) Auto Stitcher", FourCC("2hmi"),
         FourCC("vsph")},
        {"hemi3_autostitcher", CLSID_Hemi3, "Kuvo Fisheye (3-Shot) Auto Stitcher", FourCC("3hmi"),
         FourCC("vsph")},
    };
    for (const auto& c : cases) {
        StitcherLibrary library("Stitchers", c.library);
        ComPtr<kvIAutoStitcher> s = library.Create(c.id, host_.Get());
        ASSERT_TRUE(s) << c.library;
        StitcherInfo info{};
        info.size = sizeof(StitcherInfo) - 1;
        EXPECT_EQ(kInvalidArg, s->GetStitcherInfo(&info));
        EXPECT_EQ(nullptr, info.name.ansiArray);  // left as it was
        EXPECT_EQ(kNullPointer, s->GetStitcherInfo(nullptr));
        info.size = sizeof(StitcherInfo);
        ASSERT_EQ(kOk, s->GetStitcherInfo(&info));
        EXPECT_EQ(c.name, info.name.Ansi());
        ASSERT_EQ(1u, info.sourceTypeCount);
        EXPECT_EQ(c.source, info.sourceTypes[0]);
        info.name.Clear();
        uint32_t result = 0;
        EXPECT_EQ(kInvalidArg, s->GetResultType(0, &result));
        EXPECT_EQ(kInvalidArg, s->GetResultType(0, nullptr));  // the first test wins
        EXPECT_EQ(kNullPointer, s->GetResultType(c.source, nullptr));
        EXPECT_EQ(kOk, s->GetResultType(FourCC("abcd"), &result));  // not compared with the list
        EXPECT_EQ(c.result, result);
        PluginInfo plugin{};
        plugin.size = sizeof(PluginInfo);
        ASSERT_EQ(kOk, s->GetInfo(&plugin));
        EXPECT_EQ(1, plugin.hasPreferences);
        plugin.name.Clear();
        // The class the factory hands out and no other.
        void* other = nullptr;
        EXPECT_EQ(kClassNotFound,
                  library.Factory()->CreateInstance(CLSID_Hemi1 == c.id ? CLSID_Hemi2 : CLSID_Hemi1,
                                                    IID_kvIAutoStitcher, &other));
        // The transform's progress reaches the host as the transform gave it, with the tag.
        ComPtr<kvITransformCallback> callback;
        ASSERT_EQ(kOk, s->QueryInterface(IID_kvITransformCallback, callback.PutVoid()));
        s->SetHostTag(HostTag(0x1234));
        host_->answer = 1;
        EXPECT_EQ(1, callback->Progress(42, 9));
        host_->answer = kOk;
        ASSERT_FALSE(host_->reports.empty());
        EXPECT_EQ(42u, host_->reports.back().percent);
        EXPECT_EQ(HostTag(0x1234), host_->reports.back().tag);
    }
}

TEST_F(Stitchers, TwoHemispheresFreshSceneGetsItsImageViewAndFindings) {
    StitcherLibrary library("Stitchers", "hemi2_autostitcher");
    // Colour balance off from the defaults file; the lens coverage stays the transform's.
    DefaultsFile defaults(library.DefaultsPath(), {{FourCC("blns"), std::string(1, '\0')}});
    ComPtr<kvIAutoStitcher> s = library.Create(CLSID_Hemi2, host_.Get());
    ASSERT_TRUE(s);
    ComPtr<TestScene> scene = MakeScene(FourCC("2hmi"), {Shots2().first.Get(), Shots2().second.Get()},
                                        FourCC("fhmi"), "Garden", host_.Get());
    ASSERT_EQ(kOk, s->Configure(scene.Get(), nullptr));
    ASSERT_EQ(kOk, s->Stitch(scene.Get()));

    uint32_t kind = 0;
    scene->GetCurrentKind(&kind);
    EXPECT_EQ(FourCC("vsph"), kind);
    ComPtr<kvIImage> sphere;
    ASSERT_EQ(kOk, scene->GetKindImage(0, sphere.Put()));
    int32_t w = 0, h = 0;
    sphere->GetWidth(&w);
    sphere->GetHeight(&h);
    EXPECT_GT(w, 0);
    EXPECT_EQ(2 * w, h);

    // The initial view, as metadata and as the scene's view.
    const ViewRecord expected{kPi / 180 * 90, 0, 0, 0.75f, 0};
    ComPtr<kvIProperty> invp;
    ASSERT_EQ(kOk, scene->GetMetaData(FourCC("invp"), invp.Put()));
    uint32_t type = 0;
    uint64_t size = 0;
    invp->GetType(&type);
    invp->GetDataSize(&size);
    EXPECT_EQ(FourCC("bin "), type);
    ASSERT_EQ(20u, size);
    ViewRecord stored{};
    invp->GetData(&stored);
    EXPECT_EQ(0, std::memcmp(&expected, &stored, 20));
    ViewRecord view{};
    scene->GetView(&view);
    EXPECT_EQ(0, std::memcmp(&expected, &view, 20));

    // The transform's findings: the circle it found (y from the bottom), its defaults and ours.
    EXPECT_EQ(664u, scene->Setting(FourCC("stnf")).size());
    EXPECT_EQ(188, As<int32_t>(scene->Setting(FourCC("lnsc"))));
    EXPECT_EQ(0, As<uint8_t>(scene->Setting(FourCC("blns"))));
    const std::string circ = scene->Setting(FourCC("circ"));
    ASSERT_EQ(12u, circ.size());
    int32_t circle[3];
    std::memcpy(circle, circ.data(), 12);
    EXPECT_NEAR(kLens.centreX, circle[0], 1.5);
    EXPECT_NEAR(kLens.centreY, 640 - circle[1], 1.5);
    EXPECT_GT(circle[2], 200);

    // Every change bracketed with the host, in the order of the stitch.
    const std::vector<std::string> changes = {"proj/vsph", "meta/invp", "parm/stnf",
                                              "parm/lnsc", "parm/blns", "parm/circ"};
    EXPECT_EQ(changes, host_->changes);
    ASSERT_FALSE(host_->reports.empty());
    EXPECT_EQ("Stitching Garden", host_->reports.back().text);
    EXPECT_EQ(100u, host_->reports.back().percent);

    // The next stitch takes the circle the scene now holds. A colour balance setting of the wrong
    // size is not read (it would not fit its record): the defaults file's value is used. A scene
    // that cannot keep the image answers its failure; the view and the findings are still written.
    host_->changes.clear();
    scene->PluginBase::SetSetting(FourCC("blns"), "\1\1\1\1\1", 5);
    const ViewRecord other{1, 1, 1, 1, 0};
    scene->SetView(other);
    scene->refuseStore = true;
    ComPtr<kvIAutoStitcher> again = library.Create(CLSID_Hemi2, host_.Get());
    {
        // The scene now has a circle: the stitch dialog shows it, and OK keeps it.
        DialogDriver driver;
        driver.Then([](HWND d) { DialogDriver::Press(d, IDOK); });
        ASSERT_EQ(kOk, again->Configure(scene.Get(), nullptr));
        EXPECT_EQ(driver.captions, std::vector<std::string>{"Stitch Parameters"});
    }
    host_->changes.clear();
    EXPECT_EQ(kFail, again->Stitch(scene.Get()));
    ComPtr<kvIImage> kept;
    ASSERT_EQ(kOk, scene->GetKindImage(0, kept.Put()));
    EXPECT_EQ(sphere.Get(), kept.Get());
    EXPECT_EQ(circ, scene->Setting(FourCC("circ")));
    EXPECT_EQ(0, As<uint8_t>(scene->Setting(FourCC("blns"))));
    scene->GetView(&view);
    EXPECT_EQ(0, std::memcmp(&expected, &view, 20));
}

TEST_F(Stitchers, CancelThroughProgressLeavesTheSceneUnchanged) {
    for (int at : {0, 5}) {
        StitcherLibrary library("Stitchers", "hemi2_autostitcher");
        ComPtr<kvIAutoStitcher> s = library.Create(CLSID_Hemi2, host_.Get());
        ComPtr<TestScene> scene = MakeScene(FourCC("2hmi"), {Shots2().first.Get(), Shots2().second.Get()},
                                            FourCC("fhmi"), "Garden", host_.Get());
        // The host answers 1 from report number `at` on.
        struct Later : RecordingWorkspace {
            size_t from = 0;
            kvResult STDMETHODCALLTYPE ReportProgress(HostTag t, SafeArrayString text, uint32_t p) override {
                FakeWorkspace::ReportProgress(t, text, p);
                return reports.size() > from ? 1 : 0;
            }
        };
        ComPtr<Later> host(new Later);
        host->from = size_t(at);
        s->SetWorkspace(host.Get());
        scene->SetWorkspace(host.Get());
        EXPECT_EQ(kNotCompleted, s->Stitch(scene.Get())) << at;
        ExpectUntouched(scene.Get());
        EXPECT_TRUE(host->changes.empty());
    }
}

TEST_F(Stitchers, RefusedBeforeTheTransformRuns) {
    StitcherLibrary two("Stitchers", "hemi2_autostitcher"), one("Stitchers", "hemi1_autostitcher");
    kvIImage* shot = Shots2().first.Get();
    // Circles out of range, from the scene or from the defaults file.
    const int32_t badCircles[][3] = {{300, 300, 0}, {300, 300, -5}, {-1, 300, 250}, {300, -2, 250}};
    for (const auto& c : badCircles) {
        std::string bytes(reinterpret_cast<const char*>(c), 12);
        ComPtr<TestScene> scene = MakeScene(FourCC("2hmi"), {shot, shot}, FourCC("fhmi"), "Bad", host_.Get());
        scene->PluginBase::SetSetting(FourCC("circ"), bytes.data(), 12);
        ComPtr<kvIAutoStitcher> s = two.Create(CLSID_Hemi2, host_.Get());
        EXPECT_EQ(kInvalidArg, s->Stitch(scene.Get())) << c[0] << " " << c[1] << " " << c[2];
        uint32_t n = 9;
        scene->GetKindCount(&n);
        EXPECT_EQ(0u, n);
        EXPECT_EQ(bytes, scene->Setting(FourCC("circ")));

        DefaultsFile defaults(two.DefaultsPath(), {{FourCC("circ"), bytes}});
        ComPtr<TestScene> fresh = MakeScene(FourCC("2hmi"), {shot, shot}, FourCC("fhmi"), "Bad", host_.Get());
        EXPECT_EQ(kInvalidArg, two.Create(CLSID_Hemi2, host_.Get())->Stitch(fresh.Get()));
        ExpectUntouched(fresh.Get());
    }
    const float badEllipses[][4] = {
        {300, 300, 0, 250}, {300, 300, 250, -1}, {-3, 300, 250, 250}, {NAN, 1, 1, 1}};
    for (const auto& e : badEllipses) {
        ComPtr<TestScene> scene = MakeScene(FourCC("fhmi"), {shot}, FourCC("fhmi"), "Bad", host_.Get());
        scene->PluginBase::SetSetting(FourCC("elps"), e, 16);
        EXPECT_EQ(kInvalidArg, one.Create(CLSID_Hemi1, host_.Get())->Stitch(scene.Get()))
            << e[0] << " " << e[2];
        uint32_t n = 9;
        scene->GetKindCount(&n);
        EXPECT_EQ(0u, n);
    }
    // Source counts other than the stitcher's.
    ComPtr<TestScene> three =
        MakeScene(FourCC("2hmi"), {shot, shot, shot}, FourCC("fhmi"), "Three", host_.Get());
    EXPECT_EQ(kFail, two.Create(CLSID_Hemi2, host_.Get())->Stitch(three.Get()));
    ExpectUntouched(three.Get());
    StitcherLibrary hemi3("Stitchers", "hemi3_autostitcher");
    ComPtr<TestScene> pair = MakeScene(FourCC("3hmi"), {shot, shot}, FourCC("fhmi"), "Two", host_.Get());
    EXPECT_EQ(kFail, hemi3.Create(CLSID_Hemi3, host_.Get())->Stitch(pair.Get()));
    ExpectUntouched(pair.Get());
    EXPECT_TRUE(host_->changes.empty());
    EXPECT_TRUE(host_->reports.empty());
}

TEST_F(Stitchers, ThreeHemispheresReachTheTransformInReverseSlotOrder) {
    const ThreeShots& shots = Shots3();
    // The transform run directly with C, B, A ...
    BuildManager manager;
    ComPtr<kvITransform> stch = manager.Create("stch");
    ASSERT_TRUE(stch);
    ImageSlot in[3] = {{FourCC("fhmi"), shots.image[2].Get()},
                       {FourCC("fhmi"), shots.image[1].Get()},
                       {FourCC("fhmi"), shots.image[0].Get()}};
    ImageSlot direct{FourCC("vsph"), nullptr};
    ASSERT_EQ(kOk, stch->Execute(in, 3, &direct, 1, nullptr, 0));
    ComPtr<kvIImage> expected(direct.image);

    // ... and the stitcher on a scene of A, B, C give the same sphere.
    StitcherLibrary library("Stitchers", "hemi3_autostitcher");
    ComPtr<kvIAutoStitcher> s = library.Create(CLSID_Hemi3, host_.Get());
    ComPtr<TestScene> scene =
        MakeScene(FourCC("3hmi"), {shots.image[0].Get(), shots.image[1].Get(), shots.image[2].Get()},
                  FourCC("fhmi"), "Hall", host_.Get());
    ASSERT_EQ(kOk, s->Configure(scene.Get(), nullptr));
    ASSERT_EQ(kOk, s->Stitch(scene.Get()));
    ComPtr<kvIImage> got;
    ASSERT_EQ(kOk, scene->GetKindImage(FourCC("vsph"), got.Put()));
    EXPECT_TRUE(PixelsOf(expected.Get()) == PixelsOf(got.Get()));
    // No initial view: view and metadata as they were; the findings in the settings.
    uint32_t n = 9;
    scene->GetMetaDataCount(&n);
    EXPECT_EQ(0u, n);
    ViewRecord view{};
    scene->GetView(&view);
    EXPECT_EQ(0, std::memcmp(&view, &kSceneObjectView, sizeof view));
    const std::vector<std::string> changes = {"proj/vsph", "parm/stnf", "parm/lnsc", "parm/blns",
                                              "parm/circ"};
    EXPECT_EQ(changes, host_->changes);
    EXPECT_EQ("Stitching Hall", host_->reports.back().text);
}

TEST_F(Stitchers, OneHemisphereThroughTheSingleHemisphereTransform) {
    StitcherLibrary library("Stitchers", "hemi1_autostitcher");
    kvIImage* shot = Shots2().second.Get();
    {
        // A fresh scene: a hemisphere with pan limits, and the ellipse the transform found.
        ComPtr<TestScene> scene = MakeScene(FourCC("fhmi"), {shot}, FourCC("fhmi"), "Yard", host_.Get());
        ComPtr<kvIAutoStitcher> s = library.Create(CLSID_Hemi1, host_.Get());
        ASSERT_EQ(kOk, s->Configure(scene.Get(), nullptr));
        ASSERT_EQ(kOk, s->Stitch(scene.Get()));
        uint32_t kind = 0;
        scene->GetCurrentKind(&kind);
        EXPECT_EQ(FourCC("fhmi"), kind);
        for (auto [key, value] : {std::pair{"pmin", -kPi / 2}, std::pair{"pmax", kPi / 2}}) {
            ComPtr<kvIProperty> node;
            ASSERT_EQ(kOk, scene->GetMetaData(FourCC(reinterpret_cast<const char(&)[5]>(*key)), node.Put()));
            float angle = 0;
            node->GetData(&angle);
            EXPECT_FLOAT_EQ(value, angle);
        }
        EXPECT_EQ(1, As<uint8_t>(scene->Setting(FourCC("limt"))));
        std::string elps = scene->Setting(FourCC("elps"));
        ASSERT_EQ(16u, elps.size());
        float ellipse[4];
        std::memcpy(ellipse, elps.data(), 16);
        EXPECT_NEAR(kLens.centreX, ellipse[0], 2.0);
        EXPECT_NEAR(kLens.centreY, 640 - ellipse[1], 2.0);
        EXPECT_GT(ellipse[2], 200);
        EXPECT_EQ(4u, scene->Setting(FourCC("larc")).size());
        EXPECT_EQ("Extracting Yard", host_->reports.back().text);
    }
    {
        // Limit off in the defaults: a sphere image, no pan limits.
        DefaultsFile defaults(library.DefaultsPath(), {{FourCC("limt"), std::string(1, '\0')}});
        ComPtr<TestScene> scene = MakeScene(FourCC("fhmi"), {shot}, FourCC("fhmi"), "Yard", host_.Get());
        ASSERT_EQ(kOk, library.Create(CLSID_Hemi1, host_.Get())->Stitch(scene.Get()));
        uint32_t kind = 0, n = 9;
        scene->GetCurrentKind(&kind);
        EXPECT_EQ(FourCC("vsph"), kind);
        scene->GetMetaDataCount(&n);
        EXPECT_EQ(0u, n);
        EXPECT_EQ(0, As<uint8_t>(scene->Setting(FourCC("limt"))));
    }
    {
        // A scene that cannot keep the image: the failure is the answer, no pan limits for it.
        ComPtr<TestScene> scene = MakeScene(FourCC("fhmi"), {shot}, FourCC("fhmi"), "Yard", host_.Get());
        scene->refuseStore = true;
        EXPECT_EQ(kFail, library.Create(CLSID_Hemi1, host_.Get())->Stitch(scene.Get()));
        uint32_t n = 9;
        scene->GetMetaDataCount(&n);
        EXPECT_EQ(0u, n);
        uint32_t kind = 1;
        scene->GetCurrentKind(&kind);
        EXPECT_EQ(0u, kind);
    }
}

}  // namespace
}  // namespace kuvo::testing
