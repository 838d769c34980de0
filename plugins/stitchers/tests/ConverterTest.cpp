// The converters on scenes made from one equirectangular panorama: the panorama itself, the cube
// strip and the six cube faces the cube transform cuts from its sphere image, and the same faces
// as the QuickTime loader's strip. Each result is compared with the panorama's own sphere image
// by flat views rendered in the same directions.
#include <cstdio>
#include <cstring>

#include "StitcherTesting.h"

namespace kuvo::testing {
namespace {

// Builds one set of source images from a computed panorama and runs four converter libraries on
// it. Sources makes the reference sphere first and cuts the cube layouts from that, so a
// converter's result can be held against the sphere its input came from. The set is built once and
// shared by the tests that need it, while each test gets a fresh recording host. The tests cover
// what the libraries declare, the spheres they produce, and what is left in a scene after a
// refusal or a cancel.
constexpr GUID CLSID_QtCubic =
    KUVO_GUID(0xF9228763, 0xABB8, 0x4731, 0x8D, 0x43, 0x25, 0x3E, 0x4F, 0x5C, 0x41, 0xEA);
constexpr GUID CLSID_Equirect =
    KUVO_GUID(0xDAC66B73, 0x9764, 0x4011, 0x85, 0xA9, 0xF1, 0x3C, 0x9C, 0x02, 0xDC, 0xC4);
constexpr GUID CLSID_CubeStrip =
    KUVO_GUID(0x713F5487, 0xDE85, 0x4910, 0x95, 0x4B, 0x57, 0x84, 0xD0, 0x86, 0x34, 0x5A);
constexpr GUID CLSID_CubeFaces =
    KUVO_GUID(0xDCB06304, 0x5D49, 0x4463, 0x91, 0x5A, 0xB2, 0xAB, 0x23, 0x2F, 0x55, 0x24);

// A smooth panorama with detail at several sizes, different in each channel.
std::vector<uint8_t> Panorama(int w, int h) {
    std::vector<uint8_t> p(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Angles are taken at pixel centres: in a 1024 x 512 panorama the first pixel has
            // longitude 0.003 and latitude 1.568, just short of the pole.
            const double lon = (x + 0.5) / w * 2 * 3.14159265358979,
                         lat = (0.5 - (y + 0.5) / h) * 3.14159265358979;
            uint8_t* q = &p[(size_t(y) * w + x) * 4];
            // The amplitudes keep each channel inside a byte: 128 +/- 90 here, and at most 128 +/-
            // 100 in the next two, so the casts never wrap. Longitude has whole-number factors
            // throughout, which makes the left and right edges meet without a seam.
            q[0] = uint8_t(128 + 90 * std::sin(3 * lon + 2 * lat) * std::cos(lat));
            q[1] = uint8_t(128 + 60 * std::cos(5 * lat) + 40 * std::sin(2 * lon));
            q[2] = uint8_t(128 + 80 * std::sin(7 * lon) * std::cos(3 * lat) + 20 * std::sin(lat));
            q[3] = 255;
        }
    return p;
}

// The constructor's order matters: the panorama gives the sphere, and the sphere gives both the
// strip and the faces. Cube inputs have therefore been resampled once more than the reference.
struct Sources {
    ComPtr<kvIImage> equirect, sphere, strip, faces;
    ComPtr<kvIImage> face[6];
    explicit Sources(const BuildManager& manager) {
        equirect = NewImage(1024, 512, Panorama(1024, 512));
        ComPtr<kvITransform> equi = manager.Create("equi"), cube = manager.Create("cube");
        // The output slot starts empty and the transform puts its own image there, which the smart
        // pointer then takes over. The strip below is obtained the same way.
        ImageSlot in{FourCC("equi"), equirect.Get()}, out{FourCC("vsph"), nullptr};
        EXPECT_EQ(kOk, equi->Execute(&in, 1, &out, 1, nullptr, 0));
        sphere.Reset(out.image);
        ImageSlot s{FourCC("vsph"), sphere.Get()}, cbst{FourCC("cbst"), nullptr};
        EXPECT_EQ(kOk, cube->Execute(&s, 1, &cbst, 1, nullptr, 0));
        strip.Reset(cbst.image);
        // The faces of a sphere image of width W are round((2W - 2) / pi + 1) pixels.
        int32_t w = 0;
        sphere->GetWidth(&w);
        // For example, W = 100 gives 198 / pi + 1 = 64.03, so faces of 64 pixels.
        const int32_t f = int32_t(std::lround((2.0 * w - 2) / 3.14159265358979 + 1));
        // Here the slot is given a ready image of six squares side by side, so the transform draws
        // into it and its size must be right beforehand.
        faces = NewImage(6 * f, f, std::vector<uint8_t>(size_t(6 * f) * f * 4, 0));
        ImageSlot cfcs{FourCC("cfcs"), faces.Get()};
        EXPECT_EQ(kOk, cube->Execute(&s, 1, &cfcs, 1, nullptr, 0));
        for (int i = 0; i < 6; ++i) {
            // The right and bottom edges are exclusive: with f = 64, face 2 is {128, 0, 192, 64}.
            const RectRecord r{i * f, 0, (i + 1) * f, f};
            EXPECT_EQ(kOk, faces->CreateSubImage(face[i].Put(), &r));
        }
    }
};

class Converters : public ::testing::Test {
protected:
    // A new host for each test keeps recorded changes, progress reports and a cancel answer from
    // reaching the next one.
    void SetUp() override { host_ = ComPtr<RecordingWorkspace>(new RecordingWorkspace); }
    // Built on the first call and kept until the program ends, since the transforms are costly to
    // repeat. The manager is declared first so that it outlives the images made through it. Tests
    // must treat the images as read-only.
    static const Sources& Made() {
        static BuildManager manager;
        static Sources sources(manager);
        return sources;
    }
    static const BuildManager& Manager() {
        static BuildManager manager;
        return manager;
    }
    ComPtr<RecordingWorkspace> host_;
};

TEST_F(Converters, RegistrationOfTheFourLibraries) {
    const struct {
        const char* library;
        GUID id;
        const char* name;
        uint32_t source;
    } cases[] = {
        {"qtcubic_autostitcher", CLSID_QtCubic, "QT Cubic Pano Converter", FourCC("qtcp")},
        {"equirect_autostitcher", CLSID_Equirect, "Equirectangular Converter", FourCC("equi")},
        {"cube_strip_autostitcher", CLSID_CubeStrip, "Cube Strip Converter", FourCC("cbst")},
        {"cube_faces_autostitcher", CLSID_CubeFaces, "Cube Faces Converter", FourCC("cube")},
    };
    // Each library is loaded, asked for its description and released within its own pass. A failed
    // ASSERT ends the whole test, so later libraries are then not looked at.
    for (const auto& c : cases) {
        StitcherLibrary library("Converters", c.library);
        ComPtr<kvIAutoStitcher> s = library.Create(c.id, host_.Get());
        ASSERT_TRUE(s) << c.library;
        StitcherInfo info{};
        // The structure carries its own size, which is filled in before the call; the other fields
        // start at zero.
        info.size = sizeof(StitcherInfo);
        ASSERT_EQ(kOk, s->GetStitcherInfo(&info));
        EXPECT_EQ(c.name, info.name.Ansi());
        ASSERT_EQ(1u, info.sourceTypeCount);
        EXPECT_EQ(c.source, info.sourceTypes[0]);
        info.name.Clear();
        uint32_t result = 0;
        EXPECT_EQ(kOk, s->GetResultType(c.source, &result));
        EXPECT_EQ(FourCC("vsph"), result);
        EXPECT_EQ(kOk, s->ShowPreferences(nullptr));  // none: nothing shown
        // The scene has no images at all: Configure must succeed without looking for a source and
        // without a parent window.
        ComPtr<TestScene> scene = MakeScene(c.source, {}, FourCC("equi"), "Any", host_.Get());
        EXPECT_EQ(kOk, s->Configure(scene.Get(), nullptr));
    }
}

TEST_F(Converters, EachLayoutBecomesASphereWithTheSourcesViews) {
    const Sources& src = Made();
    const struct {
        const char* library;
        GUID id;
        uint32_t type, kind;
        std::vector<kvIImage*> images;
        // The least likeness in dB. The equirectangular case repeats the very conversion that made
        // the reference, so it must match almost exactly; the cube layouts lose detail in the
        // extra resampling and need only 30.
        double minPsnr;
    } cases[] = {
        {"equirect_autostitcher", CLSID_Equirect, FourCC("equi"), FourCC("equi"), {src.equirect.Get()}, 90},
        {"cube_strip_autostitcher", CLSID_CubeStrip, FourCC("cbst"), FourCC("cbst"), {src.strip.Get()}, 30},
        {"cube_faces_autostitcher",
         CLSID_CubeFaces,
         FourCC("cube"),
         FourCC("jpeg"),
         {src.face[0].Get(), src.face[1].Get(), src.face[2].Get(), src.face[3].Get(), src.face[4].Get(),
          src.face[5].Get()},
         30},
        {"qtcubic_autostitcher", CLSID_QtCubic, FourCC("qtcp"), FourCC("qtim"), {src.faces.Get()}, 30},
    };
    // Pan and tilt in degrees, chosen to include views close to both poles (80 and -85) besides
    // those near the horizon.
    const float directions[][2] = {{0, 0}, {100, 10}, {-150, -40}, {30, 80}, {200, -85}};
    // Filled by the six-face case and compared in the QuickTime case, so the six-face case has to
    // stay earlier in the table.
    std::vector<uint8_t> facesResult;
    for (const auto& c : cases) {
        StitcherLibrary library("Converters", c.library);
        ComPtr<kvIAutoStitcher> s = library.Create(c.id, host_.Get());
        ASSERT_TRUE(s);
        // The host is shared by all the cases, and the check below expects exactly one recorded
        // change.
        host_->changes.clear();
        ComPtr<TestScene> scene = MakeScene(c.type, c.images, c.kind, "Square", host_.Get());
        ASSERT_EQ(kOk, s->Configure(scene.Get(), nullptr));
        ASSERT_EQ(kOk, s->Stitch(scene.Get())) << c.library;
        // The count starts at 9 so that a call which leaves it unwritten cannot pass for an empty
        // list.
        uint32_t kind = 0, n = 9;
        scene->GetCurrentKind(&kind);
        EXPECT_EQ(FourCC("vsph"), kind);
        // Nothing else is written: no view, metadata or settings.
        scene->GetSettingCount(&n);
        EXPECT_EQ(0u, n);
        scene->GetMetaDataCount(&n);
        EXPECT_EQ(0u, n);
        EXPECT_EQ(std::vector<std::string>{"proj/vsph"}, host_->changes);
        EXPECT_EQ("Converting Square", host_->reports.back().text);

        ComPtr<kvIImage> sphere;
        ASSERT_EQ(kOk, scene->GetKindImage(0, sphere.Put()));
        for (const auto& d : directions) {
            // Both spheres are rendered by the same code at the same view size, so a difference
            // comes from the spheres and not from the viewing.
            const double psnr = Psnr(FlatView(Manager(), src.sphere.Get(), d[0], d[1], 160, 120),
                                     FlatView(Manager(), sphere.Get(), d[0], d[1], 160, 120));
            std::printf("%s pan %.0f tilt %.0f: %.1f dB\n", c.library, d[0], d[1], psnr);
            EXPECT_GT(psnr, c.minPsnr) << c.library << " " << d[0] << " " << d[1];
        }
        // The QuickTime strip cut into squares gives what the six faces give.
        if (c.type == FourCC("cube")) facesResult = PixelsOf(sphere.Get());
        if (c.type == FourCC("qtcp")) {
            EXPECT_TRUE(facesResult == PixelsOf(sphere.Get()));
        }
    }
}

TEST_F(Converters, RefusalsAndCancelLeaveTheSceneUnchanged) {
    const Sources& src = Made();
    // Declared ahead of the scenes, so the scenes are destroyed before the libraries.
    StitcherLibrary faces("Converters", "cube_faces_autostitcher"), qt("Converters", "qtcubic_autostitcher"),
        equi("Converters", "equirect_autostitcher");
    // Five faces: no transform has such a configuration.
    ComPtr<TestScene> five = MakeScene(
        FourCC("cube"),
        {src.face[0].Get(), src.face[1].Get(), src.face[2].Get(), src.face[3].Get(), src.face[4].Get()},
        FourCC("cfac"), "Five", host_.Get());
    EXPECT_EQ(kFail, faces.Create(CLSID_CubeFaces, host_.Get())->Stitch(five.Get()));
    ExpectUntouched(five.Get());
    // A source kind no transform takes to a sphere.
    ComPtr<TestScene> odd =
        MakeScene(FourCC("equi"), {src.equirect.Get()}, FourCC("zzzz"), "Odd", host_.Get());
    EXPECT_EQ(kFail, equi.Create(CLSID_Equirect, host_.Get())->Stitch(odd.Get()));
    ExpectUntouched(odd.Get());
    // A QuickTime scene holds one strip.
    ComPtr<TestScene> two =
        MakeScene(FourCC("qtcp"), {src.faces.Get(), src.faces.Get()}, FourCC("qtim"), "Two", host_.Get());
    // The wrong number of sources is answered as a bad argument, unlike the plain failures above.
    EXPECT_EQ(kInvalidArg, qt.Create(CLSID_QtCubic, host_.Get())->Stitch(two.Get()));
    ExpectUntouched(two.Get());
    // No source in slot 0 of a base conversion: the scene's failure.
    ComPtr<TestScene> empty(new TestScene(FourCC("equi"), 1));
    EXPECT_EQ(kFail, equi.Create(CLSID_Equirect, host_.Get())->Stitch(empty.Get()));

    // A cancel answer from the host: 1, and the earlier image stays.
    ComPtr<TestScene> scene =
        MakeScene(FourCC("equi"), {src.equirect.Get()}, FourCC("equi"), "Kept", host_.Get());
    // A small image with a known identity stands as the scene's current sphere, so that the
    // cancelled stitch has something it could wrongly replace.
    ComPtr<kvIImage> earlier = NewImage(8, 16, std::vector<uint8_t>(8 * 16 * 4, 7));
    scene->SetKindImage(FourCC("vsph"), earlier.Get());
    scene->SetCurrentKind(FourCC("vsph"));
    // From here the host answers progress reports with 1, which the stitchers must pass on as not
    // completed.
    host_->answer = 1;
    for (auto* lib : {&equi})
        EXPECT_EQ(kNotCompleted, lib->Create(CLSID_Equirect, host_.Get())->Stitch(scene.Get()));
    ComPtr<TestScene> qtScene =
        MakeScene(FourCC("qtcp"), {src.faces.Get()}, FourCC("qtim"), "Kept", host_.Get());
    // This scene never had a result, so the cancel must leave it as empty as the refusals did.
    EXPECT_EQ(kNotCompleted, qt.Create(CLSID_QtCubic, host_.Get())->Stitch(qtScene.Get()));
    ExpectUntouched(qtScene.Get());
    host_->answer = kOk;
    ComPtr<kvIImage> kept;
    ASSERT_EQ(kOk, scene->GetKindImage(0, kept.Put()));
    // Compares the pointers: the scene must hold the same image object, not merely one with equal
    // pixels.
    EXPECT_EQ(earlier.Get(), kept.Get());
}

}  // namespace
}  // namespace kuvo::testing
