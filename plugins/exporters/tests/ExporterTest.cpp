// The nine exporters as the workspace drives them: each library loaded from the program's
// Plugins\Exporters folder, given scenes of the two-hemisphere scene type and a host that
// records progress, writing through the file components and transforms of the build. The files
// land in "exports" beside the program with a list of what each must hold, which the outside
// checks (check_outputs.py) read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "DialogDriver.h"
#include "SceneTestSupport.h"
#include "TestSupport.h"
#include "base/interfaces/ChangeCodes.h"
#include "base/interfaces/ExporterInterface.h"
#include "exporters/base/CubeFaceExporter.h"
#include "exporters/base/NativeExporter.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageObject.h"
#include "runtime/PropertyNode.h"
#include "runtime/Transform.h"

namespace kuvo {
namespace {

using testing::DialogDriver;
using testing::FileComponents;
using testing::SceneLibrary;
using testing::SizeOf;

// A four-character code from a text of four characters.
uint32_t Code(const char* text) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

// {B320F2C7-...} and the others: the classes of the nine libraries.
const struct Library {
    const char* name;
    GUID classId;
} kLibraries[] = {
    {"cube_strip_exporter",
     KUVO_GUID(0xB320F2C7, 0x4058, 0x4B25, 0xB8, 0x4F, 0x60, 0x9D, 0x9A, 0x42, 0x27, 0xB8)},
    {"equirect_exporter",
     KUVO_GUID(0xC8693C14, 0x20C7, 0x411D, 0xB1, 0xE8, 0x60, 0x60, 0xD4, 0xB5, 0xA5, 0x4A)},
    {"qtcubic_exporter",
     KUVO_GUID(0x9E2A9722, 0xE700, 0x41EE, 0x94, 0xB5, 0xB9, 0x65, 0xF3, 0xAA, 0x75, 0xF3)},
    {"w3d_exporter", KUVO_GUID(0xCBF5DC2C, 0x7753, 0x40A7, 0xA0, 0xF3, 0x41, 0x7A, 0x02, 0x72, 0xB8, 0x35)},
    {"thumbnail_exporter",
     KUVO_GUID(0x5F49F6AB, 0x7114, 0x449E, 0x8B, 0x80, 0x7C, 0xC2, 0xBB, 0x56, 0x91, 0xC0)},
    {"flat_exporter", KUVO_GUID(0xA5409B1A, 0x2C5A, 0x4334, 0x97, 0xC8, 0x4B, 0x27, 0x8F, 0x43, 0x70, 0xDA)},
    {"bubble_exporter",
     KUVO_GUID(0x8463CE61, 0x4CB9, 0x4662, 0xB5, 0x84, 0x70, 0x61, 0x9E, 0x1F, 0x98, 0xAA)},
    {"kvo_exporter", KUVO_GUID(0x6559FF31, 0xB232, 0x479E, 0xA2, 0xE5, 0x11, 0x18, 0x3B, 0xB9, 0x1C, 0x1E)},
    {"proof_exporter", KUVO_GUID(0x4926BA5F, 0x7EB1, 0x4895, 0x81, 0x8C, 0x7F, 0xF0, 0x9E, 0xCB, 0x77, 0xFE)},
};
enum Index { kCubeStrip, kEquirect, kQtCubic, kW3d, kThumbnail, kFlat, kBubble, kNative, kProof };

// The authoring program as the exporters see it: version 1.1.0.0, application type 1.
class Host : public testing::FakeWorkspace {
public:
    kvResult STDMETHODCALLTYPE GetHostInfo(HostInfo* info) override {
        if (!info || info->size < sizeof(HostInfo)) return kInvalidArg;
        info->productName.Assign(std::string("Kuvo Scenewright"));
        info->flag = 1;
        const uint8_t v[4] = {1, 1, 0, 0};
        std::memcpy(info->version, v, 4);
        return kOk;
    }
    std::vector<uint32_t> Percents() const {
        std::vector<uint32_t> p;
        for (const auto& r : reports) p.push_back(r.percent);
        return p;
    }
};

// A 'BGRA' image whose pixels follow x and y, so that scaling and rendering have something to show.
kvIImage* GradientImage(int32_t w, int32_t h) {
    auto* pixmap = new BufferPixmap(w, h, FourCC("BGRA"), true);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = pixmap->GetPixelAddress(0, y);
        for (int32_t x = 0; x < w; ++x) {
            row[4 * x] = uint8_t(x * 255 / std::max(1, w - 1));
            row[4 * x + 1] = uint8_t(y * 255 / std::max(1, h - 1));
            row[4 * x + 2] = uint8_t((x + y) & 0xFF);
            row[4 * x + 3] = 255;
        }
    }
    return new ImageObject(pixmap, true);
}

// Six solid faces side by side, face i of colour kFaceColours[i].
const uint8_t kFaceColours[6][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                    {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
kvIImage* FaceStrip(int32_t face) {
    auto* pixmap = new BufferPixmap(6 * face, face, FourCC("BGRA"), true);
    for (int32_t y = 0; y < face; ++y) {
        uint8_t* row = pixmap->GetPixelAddress(0, y);
        for (int32_t x = 0; x < 6 * face; ++x) {
            const uint8_t* c = kFaceColours[x / face];
            row[4 * x] = c[2], row[4 * x + 1] = c[1], row[4 * x + 2] = c[0], row[4 * x + 3] = 255;
        }
    }
    return new ImageObject(pixmap, true);
}

void SetView(kvISceneType* scene, uint32_t key, float pan) {
    const float view[5] = {pan, 0, 0, 0.75f, 0};
    kvIProperty* node = PropertyNodeBinary(key, view, sizeof(view));
    scene->SetMetaData(key, node);
    node->Release();
}

SizeRecord SizeOfKind(kvISceneType* scene, uint32_t kind) {
    kvIImage* image = nullptr;
    SizeRecord size{};
    if (scene->GetKindImage(kind, &image) >= 0 && image) {
        image->GetSize(&size);
        image->Release();
    }
    return size;
}

class Exporters : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        exports_ = testing::ExeDir() + "exports";
        CreateDirectoryA(exports_.c_str(), nullptr);
        DeleteFileA((exports_ + "\\expect.txt").c_str());
    }
    void SetUp() override {
        for (const Library& l : kLibraries) {
            HMODULE m =
                testing::LoadOrFail(testing::ProgramDir() + "\\Plugins\\Exporters\\" + l.name + ".dll");
            ASSERT_NE(m, nullptr);
            modules_.push_back(m);
        }
        scenes_ = std::make_unique<SceneLibrary>("hemi2_source");
        ASSERT_NE(scenes_->Factory(), nullptr);
        host_ = new Host;
    }
    void TearDown() override {
        for (kvIExporterPlugin* e : exporters_) e->Release();
        exporters_.clear();
        owned_.clear();  // before their library goes
        scenes_.reset();
        host_->Release();
        for (HMODULE m : modules_) FreeLibrary(m);
    }
    kvIExporterPlugin* Create(int index) {
        auto entry = reinterpret_cast<kvoGetObjectFactoryFn>(
            reinterpret_cast<void*>(GetProcAddress(modules_[index], "kvoGetObjectFactory")));
        kvIObjectFactory* factory = nullptr;
        if (!entry || entry(&factory) < 0 || !factory) return nullptr;
        kvIExporterPlugin* exporter = nullptr;
        factory->CreateInstance(kLibraries[index].classId, IID_kvIExporterPlugin,
                                reinterpret_cast<void**>(&exporter));
        factory->Release();
        if (exporter) {
            exporter->SetWorkspace(host_);
            exporters_.push_back(exporter);
        }
        return exporter;
    }
    kvISceneType* NewScene() {
        kvISceneType* scene = scenes_->NewScene(host_);
        if (scene) owned_.emplace_back(scene);
        return scene;
    }
    // A scene holding the image under the kind (and making it current).
    kvISceneType* SceneWith(uint32_t kind, kvIImage* image) {
        kvISceneType* scene = NewScene();
        scene->SetKindImage(kind, image);
        scene->SetCurrentKind(kind);
        image->Release();
        return scene;
    }
    static std::string Out(const std::string& name) { return exports_ + "\\" + name; }
    // One save step as the workspace makes it: add, name, export, reset.
    kvResult Save(kvIExporterPlugin* exporter, kvISceneType* scene, const std::string& path) {
        DeleteFileA(path.c_str());
        if (exporter->AddScene(scene) != kOk) return kFail;
        if (exporter->SetOutputName(0, path.c_str()) != kOk) return kFail;
        kvResult r = exporter->Export();
        exporter->Reset();
        return r;
    }
    template <class T>
    static void Set(kvIExporterPlugin* exporter, const char* id, T value) {
        ASSERT_EQ(exporter->SetSetting(Code(id), &value, sizeof(T)), kOk);
    }
    // Appends a line for the outside checks.
    static void Expect(const std::string& line) {
        std::ofstream list(exports_ + "\\expect.txt", std::ios::app);
        list << line << "\n";
    }

    static std::string exports_;
    std::vector<HMODULE> modules_;
    std::unique_ptr<SceneLibrary> scenes_;
    Host* host_ = nullptr;
    std::vector<kvIExporterPlugin*> exporters_;
    std::vector<ComPtr<kvISceneType>> owned_;
};
std::string Exporters::exports_;

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A 'vsph' image made by the transforms: an equirectangular gradient turned into the sphere
// by the 'equi' transform.
kvIImage* RenderedSphere(int32_t width) {
    kvIBuildManager* manager = nullptr;
    HMODULE m = LoadLibraryA((testing::CommonKuvoDir() + "\\kvo_build_manager.dll").c_str());
    auto get = reinterpret_cast<kvoGetBuildManagerFn>(
        reinterpret_cast<void*>(GetProcAddress(m, "kvoGetBuildManager")));
    if (!get || get(&manager) < 0 || !manager) return nullptr;
    kvITransform* transform = nullptr;
    manager->CreateTransform(FourCC("equi"), &transform);
    kvIImage* result = nullptr;
    if (transform) {
        kvIImage* equi = GradientImage(2 * width, width);
        auto* out = new ImageObject(new BufferPixmap, true);
        ImageSlot in{FourCC("equi"), equi}, o{FourCC("vsph"), out};
        if (transform->Execute(&in, 1, &o, 1, nullptr, 0) == kOk)
            result = out;
        else
            out->Release();
        equi->Release();
        transform->Release();
    }
    manager->Release();
    return result;
}

TEST_F(Exporters, OneStitchedSceneThroughAllNine) {
    kvIImage* sphere = RenderedSphere(256);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(SizeOf(sphere).width, 256);
    EXPECT_EQ(SizeOf(sphere).height, 512);
    kvISceneType* scene = SceneWith(FourCC("vsph"), sphere);
    // Metadata: a user key, the initial view, and the two keys the native file never carries.
    for (auto key : {"note", "irad", "bmdm"}) {
        kvIProperty* node = PropertyNodeString(Code(key), "lobby");
        scene->SetMetaData(Code(key), node);
        node->Release();
    }
    kvIImage* flat = GradientImage(64, 48);
    kvISceneType* flatScene = SceneWith(FourCC("flat"), flat);

    const struct {
        int library;
        const char* file;
        const char* check;  // what the outside check expects
    } cases[] = {
        {kCubeStrip, "all.jpg", ""},  // at the transform's size, listed below
        {kEquirect, "all_equi.jpg", "image JPEG 512x256"},
        {kBubble, "all_bubble.jpg", "image JPEG 256x512"},
        {kThumbnail, "all_thumb.jpg", "image JPEG 128x128"},
        {kFlat, "all_flat.jpg", "image JPEG 64x48"},
        {kW3d, "all.w3d", "w3d 163"},
        {kQtCubic, "all.mov", "mov 163"},
        {kNative, "all.kvo", ""},
        {kProof, "all_proof.kvo", ""},
    };
    for (const auto& c : cases) {
        kvIExporterPlugin* exporter = Create(c.library);
        ASSERT_NE(exporter, nullptr) << kLibraries[c.library].name;
        kvISceneType* s = c.library == kFlat ? flatScene : scene;
        EXPECT_EQ(exporter->AcceptsScene(s), kOk) << c.file;
        EXPECT_EQ(Save(exporter, s, Out(c.file)), kOk) << c.file;
        EXPECT_TRUE(Exists(Out(c.file))) << c.file;
        if (*c.check) Expect(std::string(c.check) + " " + c.file);
    }
    // The cube face size of the sphere: (2W - 2) / pi + 1 for W = 256.
    EXPECT_EQ(CubeFaceExporter::FaceSize(256), 163);
    EXPECT_EQ(SizeOfKind(scene, FourCC("cfcs")).width, 6 * 163);
    const SizeRecord strip = SizeOfKind(scene, FourCC("cbst"));
    EXPECT_EQ(strip.width, 6 * strip.height);
    Expect("image JPEG " + std::to_string(strip.width) + "x" + std::to_string(strip.height) + " all.jpg");

    // The native file read back through the native importer.
    FileComponents files;
    ASSERT_NE(files.Manager(), nullptr);
    auto attribute = [&](kvIImporter* importer, const char* key, void* value, uint64_t size) {
        kvIProperty* node = nullptr;
        if (importer->GetAttribute(Code(key), &node) < 0 || !node) return false;
        uint64_t n = 0;
        node->GetDataSize(&n);
        const bool ok = n == size && node->GetData(value) >= 0;
        node->Release();
        return ok;
    };
    std::map<std::string, std::vector<uint8_t>> pixels;
    for (const char* file : {"all.kvo", "all_proof.kvo"}) {
        kvIImporter* importer = nullptr;
        ASSERT_EQ(files.Manager()->OpenImporter(Out(file).c_str(), 1, &importer), kOk) << file;
        uint32_t frmt = 0;
        uint8_t aptp = 0;
        float apvs = 0;
        EXPECT_TRUE(attribute(importer, "frmt", &frmt, 4));
        EXPECT_EQ(frmt, FourCC("vsph"));
        EXPECT_TRUE(attribute(importer, "aptp", &aptp, 1));
        EXPECT_EQ(aptp, 1);
        EXPECT_TRUE(attribute(importer, "apvs", &apvs, 4));
        EXPECT_NEAR(apvs, 1.1005f, 1e-3f);  // the file keeps the program version to 1/1000
        char note[6] = {};
        EXPECT_TRUE(attribute(importer, "note", note, 6));
        EXPECT_STREQ(note, "lobby");
        // The file's own header fields of these keys, never the scene's values.
        EXPECT_FALSE(attribute(importer, "irad", note, 6) && std::string(note) == "lobby");
        EXPECT_FALSE(attribute(importer, "bmdm", note, 6) && std::string(note) == "lobby");
        uint8_t prof = 0;
        attribute(importer, "prof", &prof, 1);
        EXPECT_EQ(prof, std::string(file) == "all_proof.kvo" ? 1 : 0) << file;
        kvIImage* image = nullptr;
        ASSERT_EQ(importer->GetImage(0, &image), kOk);
        EXPECT_EQ(SizeOf(image).width, 256);
        ImagePixmap view(image);
        for (int32_t y = 0; y < view.GetHeight(); ++y) {
            const uint8_t* row = view.GetPixelAddress(0, y);
            pixels[file].insert(pixels[file].end(), row, row + 4 * view.GetWidth());
        }
        image->Release();
        importer->Release();
    }
    // The watermark: the proof image differs visibly from the native one.
    ASSERT_EQ(pixels["all.kvo"].size(), pixels["all_proof.kvo"].size());
    size_t differing = 0;
    for (size_t i = 0; i < pixels["all.kvo"].size(); ++i)
        differing += int(pixels["all_proof.kvo"][i]) - int(pixels["all.kvo"][i]) >= 8;
    EXPECT_GT(differing, pixels["all.kvo"].size() / 200);
}

TEST_F(Exporters, ImageFormatSizes) {
    struct Case {
        int library;
        uint32_t kind;
        int32_t w, h;
        int32_t wdth, hght;
        uint8_t pcnt;
        const char* format;
        const char* file;
        const char* check;
    } cases[] = {
        {kBubble, FourCC("vsph"), 1000, 2000, 33, 100, 1, "bmp ", "bubble33.bmp", "image BMP 332x664"},
        {kCubeStrip, FourCC("cbst"), 6144, 1024, 50, 100, 1, "tif ", "strip50.tif", "image TIFF 3072x512"},
        {kEquirect, FourCC("equi"), 4000, 2000, 77, 1000, 0, "jpg ", "equi1000.jpg", "image JPEG 2000x1000"},
        {kBubble, FourCC("fhmi"), 640, 640, 100, 7, 1, "jpg ", "fisheye.jpg", "image JPEG 640x640"},
    };
    for (const Case& c : cases) {
        kvIExporterPlugin* exporter = Create(c.library);
        kvISceneType* scene = SceneWith(c.kind, GradientImage(c.w, c.h));
        Set<int32_t>(exporter, "wdth", c.wdth);
        Set<int32_t>(exporter, "hght", c.hght);
        Set<uint8_t>(exporter, "pcnt", c.pcnt);
        Set<int32_t>(exporter, "comp", 10);
        Set<uint32_t>(exporter, "frmt", Code(c.format));
        EXPECT_EQ(exporter->AcceptsScene(scene), kOk) << c.file;
        EXPECT_EQ(Save(exporter, scene, Out(c.file)), kOk) << c.file;
        Expect(std::string(c.check) + " " + c.file);
    }
    // Compression level 10 reaches the JPEG writer as quality 83.
    Expect("quality 83 equi1000.jpg");
}

TEST_F(Exporters, BaseOperations) {
    kvIExporterPlugin* exporter = Create(kBubble);
    kvISceneType* first = SceneWith(FourCC("vsph"), GradientImage(64, 128));
    kvISceneType* second = SceneWith(FourCC("vsph"), GradientImage(64, 128));
    EXPECT_EQ(exporter->AddScene(nullptr), kInvalidArg);
    EXPECT_EQ(exporter->AddScene(first), kOk);
    EXPECT_EQ(exporter->AddScene(second), kFail);  // one scene at most; the first stays
    EXPECT_EQ(exporter->SetOutputName(1, "C:\\x.jpg"), kInvalidArg);
    const std::string path = Out("base.jpg");
    EXPECT_EQ(exporter->SetOutputName(0, path.c_str()), kOk);
    // A path that does not fit a name slot is refused and the slot keeps its path.
    const std::string tooLong = exports_ + "\\" + std::string(300, 'a') + ".jpg";
    EXPECT_EQ(exporter->SetOutputName(0, tooLong.c_str()), kInvalidArg);
    const std::string fits = "C:\\" + std::string(kOutputNameSize - 8, 'b') + ".jpg";  // 259 characters
    ASSERT_EQ(fits.size(), kOutputNameSize - 1);
    EXPECT_EQ(exporter->SetOutputName(0, fits.c_str()), kOk);
    EXPECT_EQ(exporter->SetOutputName(0, path.c_str()), kOk);
    uint32_t count = 0;
    EXPECT_EQ(exporter->GetOutputCount(nullptr), kNullPointer);
    EXPECT_EQ(exporter->GetOutputCount(&count), kOk);
    EXPECT_EQ(count, 1u);
    DeleteFileA(path.c_str());
    EXPECT_EQ(exporter->Export(), kOk);
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(exporter->Reset(), kOk);
    host_->reports.clear();
    EXPECT_EQ(exporter->Export(), kFail);  // no scene: nothing reported
    EXPECT_TRUE(host_->reports.empty());
    // Reset kept the output name: the next scene goes to the same file.
    DeleteFileA(path.c_str());
    EXPECT_EQ(exporter->AddScene(second), kOk);
    EXPECT_EQ(exporter->Export(), kOk);
    EXPECT_TRUE(Exists(path));
    exporter->Reset();

    // The information record.
    ExporterInfo info{};
    info.name = EmptySafeArrayString();
    EXPECT_EQ(exporter->GetExporterInfo(nullptr), kNullPointer);
    info.size = sizeof(ExporterInfo) - 1;
    EXPECT_EQ(exporter->GetExporterInfo(&info), kInvalidArg);
    info.size = sizeof(ExporterInfo);
    EXPECT_EQ(exporter->GetExporterInfo(&info), kOk);
    EXPECT_EQ(info.name.Ansi(), "Bubble");
    EXPECT_EQ(info.flag, 0);
    info.name.Clear();

    // A scene of only 'cbst' and 'flat' is refused by an exporter of 'vsph' and 'fhmi'.
    kvISceneType* other = SceneWith(FourCC("cbst"), GradientImage(60, 10));
    other->SetKindImage(FourCC("flat"), GradientImage(8, 8));
    EXPECT_EQ(exporter->AcceptsScene(other), kFail);
}

// Each library's factory offers its one class at the library's version: 1.001 for "w3d"
// (version 1.0.0.1), 1.002 for the others.
TEST_F(Exporters, FactoriesOfferTheirClassAtTheirVersion) {
    for (int index = 0; index < int(modules_.size()); ++index) {
        SCOPED_TRACE(kLibraries[index].name);
        auto entry = reinterpret_cast<kvoGetObjectFactoryFn>(
            reinterpret_cast<void*>(GetProcAddress(modules_[index], "kvoGetObjectFactory")));
        ComPtr<kvIObjectFactory> factory;
        ASSERT_TRUE(entry && entry(factory.Put()) >= 0 && factory);
        const ClassDescriptor* table = nullptr;
        uint32_t count = 0;
        ASSERT_EQ(factory->GetClassTable(&table, &count), kOk);
        ASSERT_EQ(count, 1u);
        EXPECT_TRUE(IsEqualGUID(table[0].classId, kLibraries[index].classId));
        EXPECT_FLOAT_EQ(table[0].version, index == kW3d ? 1.001f : 1.002f);
    }
}

TEST_F(Exporters, OutputNames) {
    auto name = [](kvIExporterPlugin* e, const char* scene, const char* suffix) {
        SafeArrayString s = EmptySafeArrayString(), u = EmptySafeArrayString(), out = EmptySafeArrayString();
        s.Assign(std::string(scene));
        u.Assign(std::string(suffix));
        if (e->GetOutputFileName(0, s, u, &out) != kOk) return std::string("(failed)");
        std::string text = out.Ansi();
        out.Clear();
        return text;
    };
    EXPECT_EQ(name(Create(kQtCubic), "Lobby", "_web"), "Lobby_web.mov");
    EXPECT_EQ(name(Create(kW3d), "Lobby", ""), "Lobby.w3d");
    EXPECT_EQ(name(Create(kNative), "Lobby", "_big"), "Lobby_big.kvo");
    kvIExporterPlugin* strip = Create(kCubeStrip);
    EXPECT_EQ(name(strip, "Lobby", ""), "Lobby.jpg");
    Set<uint32_t>(strip, "frmt", FourCC("bmp "));
    EXPECT_EQ(name(strip, "Lobby", ""), "Lobby.bmp");
    Set<uint32_t>(strip, "frmt", FourCC("png "));
    EXPECT_EQ(name(strip, "Lobby", ""), "Lobby.");
    kvIExporterPlugin* thumb = Create(kThumbnail);
    Set<uint32_t>(thumb, "frmt", FourCC("tif "));
    EXPECT_EQ(name(thumb, "Lobby", "_t"), "Lobby_t.tif");
    SafeArrayString s = EmptySafeArrayString(), u = EmptySafeArrayString(), out = EmptySafeArrayString();
    EXPECT_EQ(strip->GetOutputFileName(1, s, u, &out), kInvalidArg);
}

TEST_F(Exporters, QualityBytes) {
    const uint8_t image[12] = {8, 16, 24, 33, 41, 49, 58, 66, 74, 83, 91, 99};
    const uint8_t native[12] = {247, 239, 231, 222, 214, 206, 197, 189, 181, 172, 164, 156};
    for (int level = 1; level <= 12; ++level) {
        EXPECT_EQ(ExporterPluginBase::QualityByte(level), image[level - 1]) << level;
        EXPECT_EQ(uint8_t(255 - ExporterPluginBase::QualityByte(level)), native[level - 1]) << level;
    }
    EXPECT_EQ(CubeFaceExporter::FaceSize(2048), 1304);
}

TEST_F(Exporters, ConfigureRangeChecks) {
    kvIExporterPlugin* strip = Create(kCubeStrip);
    Set<int32_t>(strip, "comp", 13);
    EXPECT_EQ(strip->Configure(nullptr), kInvalidArg);
    Set<int32_t>(strip, "comp", 12);
    Set<int32_t>(strip, "wdth", 0);
    EXPECT_EQ(strip->Configure(nullptr), kInvalidArg);
    kvIExporterPlugin* flat = Create(kFlat);
    Set<int32_t>(flat, "size", 101);
    EXPECT_EQ(flat->Configure(nullptr), kInvalidArg);
    kvIExporterPlugin* w3d = Create(kW3d);
    Set<int32_t>(w3d, "size", 512);
    Set<uint8_t>(w3d, "pcnt", 0);
    // Values in range reach the dialog; OK stores them.
    DialogDriver driver;
    driver.Then([](HWND d) { DialogDriver::Press(d, IDOK); });
    driver.Then([](HWND d) { DialogDriver::Press(d, IDOK); });
    EXPECT_EQ(w3d->Configure(nullptr), kOk);
    uint32_t size = 0;
    EXPECT_EQ(w3d->GetSettingSize(FourCC("comp"), &size), kOk);  // the default now stored
    EXPECT_EQ(size, 4u);
    // The movie exporter is installed: QuickTime's Configure goes on to its settings.
    EXPECT_EQ(Create(kQtCubic)->Configure(nullptr), kOk);
    EXPECT_EQ(driver.captions,
              (std::vector<std::string>{"Shockwave w3d File Settings", "QuickTime Cubic Pano Settings"}));
    // The defaults files written beside the libraries go again, so that no other test sees them.
    for (const Library& l : kLibraries)
        DeleteFileA((testing::ProgramDir() + "\\Plugins\\Exporters\\" + l.name + ".cfg").c_str());
}

// Settings the host pushed that no dialog would accept (a size or compression out of range) stop
// Export before anything is converted, reported or written.
TEST_F(Exporters, ExportRefusesStoredSettingsOutOfRange) {
    struct Case {
        int library;
        const char* id;
        int32_t value;
        uint8_t pcnt;  // also stored
        const char* file;
    } cases[] = {
        {kBubble, "wdth", 1000, 1, "range_bubble.jpg"},  // 1000 %
        {kEquirect, "comp", 13, 1, "range_equi.jpg"},    // compression 13
        {kCubeStrip, "hght", 0, 0, "range_strip.jpg"},   // a strip of faces 0 pixels high
        {kW3d, "size", 500, 1, "range.w3d"},             // 500 %
        {kQtCubic, "comp", 0, 1, "range.mov"},           // compression 0
        {kNative, "size", 70000, 0, "range.kvo"},        // wider than any image the file holds
        {kProof, "comp", 13, 1, "range_proof.kvo"},      //
        {kFlat, "size", 101, 1, "range_flat.jpg"},       // the flat image's size is 1 to 100 %
        {kThumbnail, "comp", 13, 1, "range_thumb.jpg"},  //
    };
    for (const Case& c : cases) {
        kvIExporterPlugin* exporter = Create(c.library);
        ASSERT_NE(exporter, nullptr) << c.file;
        kvISceneType* scene = c.library == kFlat ? SceneWith(FourCC("flat"), GradientImage(64, 48))
                                                 : SceneWith(FourCC("vsph"), GradientImage(64, 128));
        if (c.library != kFlat && c.library != kThumbnail) Set<uint8_t>(exporter, "pcnt", c.pcnt);
        Set<int32_t>(exporter, c.id, c.value);
        host_->reports.clear();
        EXPECT_EQ(Save(exporter, scene, Out(c.file)), kInvalidArg) << c.file;
        EXPECT_FALSE(Exists(Out(c.file))) << c.file;
        EXPECT_TRUE(host_->reports.empty()) << c.file;
    }
}

// Each exporter's Configure shows its own dialog from its library's resources, worked through the
// real controls; OK stores the values in the object and the defaults file, in the ids Export
// reads; Cancel stores nothing.
TEST_F(Exporters, ConfigureRunsEachExportersDialog) {
    using D = DialogDriver;
    struct Case {
        int index;
        const char* caption;
        std::function<void(HWND)> script;
        std::vector<std::pair<const char*, std::string>> stored;
    };
    auto i32 = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u8 = [](uint8_t v) { return std::string(1, char(v)); };
    auto code = [](const char* c) {
        const uint32_t v = Code(c);
        return std::string(reinterpret_cast<const char*>(&v), 4);
    };
    const Case cases[] = {
        {kCubeStrip,
         "Cube Strip Settings",
         [](HWND d) {
             D::Choose(d, 1009, 1);  // pixels: the height drives, six faces wide
             EXPECT_EQ(D::Text(d, 1006), "1024");
             EXPECT_EQ(D::Text(d, 1005), "6144");
             D::Choose(d, 1004, 2);  // TIFF: no compression
             EXPECT_FALSE(D::Enabled(d, 1001));
             D::Press(d, IDOK);
         },
         {{"wdth", i32(6144)},
          {"hght", i32(1024)},
          {"pcnt", u8(0)},
          {"comp", i32(10)},
          {"frmt", code("tif ")}}},
        {kEquirect,
         "Equirectangular Projection Settings",
         [](HWND d) {
             D::Choose(d, 1002, 1);  // "Medium"
             D::Press(d, IDOK);
         },
         {{"wdth", i32(50)}, {"hght", i32(50)}, {"pcnt", u8(1)}, {"comp", i32(7)}, {"frmt", code("jpg ")}}},
        {kBubble,
         "Bubble Settings",
         [](HWND d) {
             D::Type(d, 1005, "40");
             EXPECT_EQ(D::Text(d, 1006), "40");
             D::Press(d, IDOK);
         },
         {{"wdth", i32(40)}, {"hght", i32(40)}}},
        {kFlat,
         "Flat Image Settings",
         [](HWND d) {
             D::Type(d, 1011, "60");
             D::Type(d, 1010, "3");
             D::Press(d, IDOK);
         },
         {{"size", i32(60)}, {"comp", i32(3)}, {"frmt", code("jpg ")}}},
        {kNative,
         "Kuvo Image Settings",
         [](HWND d) {
             D::Choose(d, 1002, 4);  // "Uncompressed (Archive)"
             EXPECT_FALSE(D::Checked(d, 1011));
             EXPECT_FALSE(D::Enabled(d, 1001));
             D::Press(d, IDOK);
         },
         {{"size", i32(100)}, {"pcnt", u8(1)}, {"cmpd", u8(0)}, {"comp", i32(10)}}},
        {kProof,
         "Kuvo Proof Image Settings",
         [](HWND d) {
             D::Choose(d, 1008, 1);  // pixels: 1024 wide
             EXPECT_EQ(D::Text(d, 1004), "1024");
             D::Press(d, IDOK);
         },
         {{"size", i32(1024)}, {"pcnt", u8(0)}, {"comp", i32(10)}}},
        {kQtCubic,
         "QuickTime Cubic Pano Settings",
         [](HWND d) {
             // 512 percent is more than a face can be scaled to: OK keeps the dialog open with
             // the range message, and the corrected value goes through.
             D::Type(d, 1005, "512");
             D::Press(d, IDOK);
             D::Type(d, 1005, "300");
             D::Press(d, IDOK);
         },
         {{"size", i32(300)}, {"pcnt", u8(1)}}},
        {kW3d,
         "Shockwave w3d File Settings",
         [](HWND d) {
             D::Choose(d, 1009, 1);
             EXPECT_EQ(D::Text(d, 1004), "1024");  // one face wide
             D::Type(d, 1010, "15");
             EXPECT_EQ(D::Text(d, 1010), "12");
             D::Press(d, IDOK);
         },
         {{"size", i32(1024)}, {"pcnt", u8(0)}, {"comp", i32(12)}}},
        {kThumbnail,
         "Thumbnail Settings",
         [](HWND d) {
             EXPECT_TRUE(D::Checked(d, 1005));
             CheckRadioButton(d, 1005, 1006, 1006);
             D::Choose(d, 1004, 0);  // BMP
             D::Press(d, IDOK);
         },
         {{"invw", u8(0)}, {"comp", i32(10)}, {"frmt", code("bmp ")}}},
    };
    for (const Case& c : cases) {
        kvIExporterPlugin* exporter = Create(c.index);
        DialogDriver driver;
        // Cancel first: 1, and nothing stored.
        driver.Then([](HWND d) { D::Press(d, IDCANCEL); });
        EXPECT_EQ(exporter->Configure(nullptr), kNotCompleted) << c.caption;
        uint32_t size = 0;
        EXPECT_NE(exporter->GetSettingSize(Code(c.stored[0].first), &size), kOk) << c.caption;
        driver.Then(c.script);
        EXPECT_EQ(exporter->Configure(nullptr), kOk) << c.caption;
        EXPECT_EQ(driver.captions, (std::vector<std::string>{c.caption, c.caption}));
        EXPECT_EQ(driver.Pending(), 0u);
        for (const auto& [id, bytes] : c.stored) {
            std::string value(bytes.size(), '\0');
            ASSERT_EQ(exporter->GetSettingSize(Code(id), &size), kOk) << c.caption << " " << id;
            ASSERT_EQ(size, bytes.size()) << c.caption << " " << id;
            exporter->GetSetting(Code(id), &value[0]);
            EXPECT_EQ(value, bytes) << c.caption << " " << id;
        }
        if (c.index == kQtCubic) {
            EXPECT_EQ(driver.messages,
                      std::vector<std::string>{"A size between 1 and 400 percent is required."});
        }
    }
    // The defaults file holds them for a new object: the cube strip now names TIFF files.
    SafeArrayString scene = EmptySafeArrayString(), user = EmptySafeArrayString(),
                    out = EmptySafeArrayString();
    scene.Assign(std::string("Lobby"));
    ASSERT_EQ(Create(kCubeStrip)->GetOutputFileName(0, scene, user, &out), kOk);
    EXPECT_EQ(out.Ansi(), "Lobby.tif");
    out.Clear();
    for (const Library& l : kLibraries)
        DeleteFileA((testing::ProgramDir() + "\\Plugins\\Exporters\\" + l.name + ".cfg").c_str());
}

// The cube faces reach the writer in the order 0, 3, 1, 2, 4, 5 of the stored 'cfcs' image;
// the outside check reads each embedded JPEG texture's colour from the w3d file.
TEST_F(Exporters, FacesInCubicOrder) {
    kvISceneType* scene = SceneWith(FourCC("vsph"), GradientImage(64, 128));
    scene->SetKindImage(FourCC("cfcs"), FaceStrip(32));
    kvIExporterPlugin* w3d = Create(kW3d);
    Set<int32_t>(w3d, "comp", 12);
    EXPECT_EQ(Save(w3d, scene, Out("order.w3d")), kOk);
    Expect("w3dorder 32 order.w3d");
    // Pixel mode at the stored size keeps the faces; 50 % halves them.
    Set<uint8_t>(w3d, "pcnt", 1);
    Set<int32_t>(w3d, "size", 50);
    EXPECT_EQ(Save(w3d, scene, Out("half.w3d")), kOk);
    Expect("w3d 16 half.w3d");
    kvIExporterPlugin* movie = Create(kQtCubic);
    EXPECT_EQ(Save(movie, scene, Out("order.mov")), kOk);
    Expect("mov 32 order.mov");
}

// The cube strip and the cube faces rendered by an export are stored in the scene and used
// again for a zero view; replacing or editing the sphere drops them.
TEST_F(Exporters, RenderedKindsFollowTheSphere) {
    kvISceneType* scene = SceneWith(FourCC("vsph"), GradientImage(64, 128));
    kvIExporterPlugin* strip = Create(kCubeStrip);
    EXPECT_EQ(Save(strip, scene, Out("render1.jpg")), kOk);
    const SizeRecord rendered = SizeOfKind(scene, FourCC("cbst"));
    EXPECT_EQ(rendered.width, 6 * rendered.height);
    EXPECT_GT(rendered.height, 0);
    // The second export uses the stored strip: no transform progress between 0 and 100.
    host_->reports.clear();
    EXPECT_EQ(Save(strip, scene, Out("render2.jpg")), kOk);
    EXPECT_EQ(host_->Percents(), (std::vector<uint32_t>{0, 100}));

    kvIExporterPlugin* w3d = Create(kW3d);
    EXPECT_EQ(Save(w3d, scene, Out("render.w3d")), kOk);
    EXPECT_GT(SizeOfKind(scene, FourCC("cfcs")).width, 0);

    // A new sphere (a re-stitch) drops both.
    scene->SetKindImage(FourCC("vsph"), GradientImage(32, 64));
    EXPECT_EQ(SizeOfKind(scene, FourCC("cbst")).width, 0);
    EXPECT_EQ(SizeOfKind(scene, FourCC("cfcs")).width, 0);
    // An edit of the sphere in place (a filter, a paint stroke) drops them too.
    EXPECT_EQ(Save(strip, scene, Out("render3.jpg")), kOk);
    EXPECT_GT(SizeOfKind(scene, FourCC("cbst")).width, 0);
    scene->BeginChange(kChangeKindImage, FourCC("vsph"));
    scene->EndChange(kChangeKindImage, FourCC("vsph"), 1);
    EXPECT_EQ(SizeOfKind(scene, FourCC("cbst")).width, 0);
    // A transform's reports reach the host at 90 % of theirs.
    host_->reports.clear();
    EXPECT_EQ(Save(strip, scene, Out("render4.jpg")), kOk);
    ASSERT_GE(host_->reports.size(), 3u);
    EXPECT_EQ(host_->reports.front().percent, 0u);
    EXPECT_EQ(host_->reports.back().percent, 100u);
    EXPECT_EQ(host_->reports.back().text, "Saving render4.jpg");
    for (size_t i = 1; i + 1 < host_->reports.size(); ++i) EXPECT_LE(host_->reports[i].percent, 90u);
}

// A face render for a non-zero view that is cancelled ends the export with the cancel; the
// faces stored by an earlier export are not written in its place.
TEST_F(Exporters, CancelledFaceRenderEndsTheExport) {
    for (int library : {kQtCubic, kW3d}) {
        kvISceneType* scene = SceneWith(FourCC("vsph"), GradientImage(64, 128));
        scene->SetKindImage(FourCC("cfcs"), FaceStrip(16));
        SetView(scene, FourCC("rfvp"), 30.0f);
        kvIExporterPlugin* exporter = Create(library);
        host_->answer = 1;
        const std::string path = Out(library == kW3d ? "cancel.w3d" : "cancel.mov");
        EXPECT_EQ(Save(exporter, scene, path), kNotCompleted);
        EXPECT_FALSE(Exists(path));
        host_->answer = kOk;
        // The cube strip exporter refuses a stored strip with a non-zero view and renders anew.
        EXPECT_EQ(Create(kCubeStrip)->AcceptsScene(scene), kOk);
    }
    // A scene of only a strip and a non-zero view must be stitched first.
    kvISceneType* strip = SceneWith(FourCC("cbst"), GradientImage(60, 10));
    SetView(strip, FourCC("rfvp"), 30.0f);
    EXPECT_EQ(Create(kCubeStrip)->AcceptsScene(strip), kFail);
    EXPECT_EQ(Create(kBubble)->AcceptsScene(strip), kFail);
}

TEST_F(Exporters, ThumbnailStylesAndKinds) {
    kvIExporterPlugin* thumb = Create(kThumbnail);
    kvISceneType* scene = SceneWith(FourCC("vsph"), GradientImage(64, 128));
    host_->reports.clear();
    EXPECT_EQ(Save(thumb, scene, Out("thumb_view.jpg")), kOk);
    EXPECT_EQ(host_->Percents(), (std::vector<uint32_t>{0, 50, 100}));
    Set<uint8_t>(thumb, "invw", 0);
    Set<uint32_t>(thumb, "frmt", FourCC("bmp "));
    EXPECT_EQ(Save(thumb, scene, Out("thumb_hemi.bmp")), kOk);
    Expect("image BMP 128x128 thumb_hemi.bmp");
    // Accepted for its stored sphere, but its current image is a strip: the export fails.
    scene->SetKindImage(FourCC("cbst"), GradientImage(60, 10));
    ASSERT_EQ(scene->SetCurrentKind(FourCC("cbst")), kOk);
    EXPECT_EQ(thumb->AcceptsScene(scene), kOk);
    EXPECT_EQ(Save(thumb, scene, Out("thumb_fail.bmp")), kFail);
}

TEST_F(Exporters, NativeSizes) {
    struct Case {
        uint32_t kind;
        int32_t w, h, size;
        uint8_t pcnt;
        int32_t ow, oh;
    } cases[] = {
        {FourCC("vsph"), 100, 200, 50, 1, 52, 104},  // 50 raised to a multiple of 4
        {FourCC("vsph"), 100, 200, 101, 0, 104, 208},
        {FourCC("flat"), 100, 75, 101, 0, 101, 76},    // flat keeps its width
        {FourCC("vsph"), 102, 204, 102, 0, 102, 204},  // the image's own width: unchanged
    };
    FileComponents files;
    for (const Case& c : cases) {
        kvIExporterPlugin* exporter = Create(kNative);
        Set<int32_t>(exporter, "size", c.size);
        Set<uint8_t>(exporter, "pcnt", c.pcnt);
        kvISceneType* scene = SceneWith(c.kind, GradientImage(c.w, c.h));
        ASSERT_EQ(Save(exporter, scene, Out("size.kvo")), kOk);
        kvIImporter* importer = nullptr;
        ASSERT_EQ(files.Manager()->OpenImporter(Out("size.kvo").c_str(), 1, &importer), kOk);
        kvIImage* image = nullptr;
        ASSERT_EQ(importer->GetImage(0, &image), kOk);
        EXPECT_EQ(SizeOf(image).width, c.ow) << c.w << " " << c.size;
        EXPECT_EQ(SizeOf(image).height, c.oh) << c.w << " " << c.size;
        image->Release();
        importer->Release();
    }
}

// A refused quality byte stops both native exporters before any file is written: a native file
// without its metadata is never reported as saved. The exporter base is linked here, with its
// file manager link pointed at a manager whose exporter refuses 'cmpl'.
class LinkedNative : public NativeExporter {
public:
    explicit LinkedNative(bool proof) : NativeExporter(proof) {}
};

TEST_F(Exporters, RefusedQualityStopsTheNativeExport) {
    FileManagerLink::Link().SetSearchRoots(
        {SearchRoot{String((testing::ExeDir() + "..\\exporter_refusing").c_str()), 0, {}}});
    for (bool proof : {false, true}) {
        ComPtr<LinkedNative> exporter(new LinkedNative(proof));
        exporter->SetWorkspace(host_);
        kvISceneType* scene = SceneWith(FourCC("vsph"), GradientImage(64, 128));
        const std::string path = Out("refused.kvo");
        host_->reports.clear();
        EXPECT_EQ(Save(exporter.Get(), scene, path), kInvalidArg) << proof;
        EXPECT_FALSE(Exists(path)) << proof;
        EXPECT_EQ(host_->Percents(), (std::vector<uint32_t>{0, 100})) << proof;
    }
}

// Without a movie exporter the QuickTime exporter says so in its own dialog and fails; the
// exporter base is linked here with the file manager link pointed at a manager that has none.
class LinkedCubeFaces : public CubeFaceExporter {
public:
    explicit LinkedCubeFaces(bool probeMovie = true) : CubeFaceExporter(probeMovie) {}
};

TEST_F(Exporters, QuickTimeMissingIsShownAndRefused) {
    FileManagerLink::Link().SetSearchRoots(
        {SearchRoot{String((testing::ExeDir() + "..\\exporter_refusing").c_str()), 0, {}}});
    ModalDialog::SetResourceModule(modules_[kQtCubic]);  // the QuickTime module's templates
    ComPtr<LinkedCubeFaces> exporter(new LinkedCubeFaces);
    exporter->SetWorkspace(host_);
    DialogDriver driver;
    std::string text;
    driver.Then([&](HWND d) {
        char buffer[512] = {};
        GetDlgItemTextA(d, -1, buffer, sizeof buffer);  // the template's one text
        text = buffer;
        DialogDriver::Press(d, IDOK);
    });
    EXPECT_EQ(exporter->Configure(nullptr), kFail);
    ModalDialog::SetResourceModule(nullptr);
    EXPECT_EQ(driver.captions, std::vector<std::string>{"QuickTime Not Installed"});
    EXPECT_EQ(
        text.rfind("A full installation of QuickTime v5.0 or later is required to export QuickTime Cubic "
                   "Panoramas.",
                   0),
        0u)
        << text;
    uint32_t size = 0;
    EXPECT_NE(exporter->GetSettingSize(Code("size"), &size), kOk);
}

// A face the writer refuses ends the export with the writer's own answer: the faces after it
// are not handed on (the writer would answer them with a bare failure), and nothing is written.
TEST_F(Exporters, RefusedFaceEndsTheExportWithItsAnswer) {
    FileManagerLink::Link().SetSearchRoots(
        {SearchRoot{String((testing::ExeDir() + "..\\exporter_refusing").c_str()), 0, {}}});
    ComPtr<LinkedCubeFaces> exporter(new LinkedCubeFaces(false));
    exporter->SetWorkspace(host_);
    kvISceneType* scene = SceneWith(FourCC("vsph"), GradientImage(64, 128));
    scene->SetKindImage(FourCC("cfcs"), FaceStrip(16));
    const std::string path = Out("refused_face.w3d");
    EXPECT_EQ(Save(exporter.Get(), scene, path), kIOError);
    EXPECT_FALSE(Exists(path));
}

}  // namespace
}  // namespace kuvo
