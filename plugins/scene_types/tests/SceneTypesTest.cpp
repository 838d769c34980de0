// The scene types' own attach and classification rules, on native panorama files written by
// kvo_image_io and read back through its importer, and on sources in memory where a case needs a
// shape or a property no file gives: the native type's kind and initial view from the file,
// bubble pictures classified by shape, a cube strip, the flat type's default view, the cubic
// movie type's properties, and the marking types.
#include <cmath>

#include "SceneTestSupport.h"
#include "runtime/PropertyNode.h"

namespace kuvo::testing {
namespace {

ViewRecord ViewOf(kvISceneType* scene) {
    ViewRecord view{};
    scene->GetView(&view);
    return view;
}

uint32_t CurrentKind(kvISceneType* scene) {
    uint32_t kind = 0;
    scene->GetCurrentKind(&kind);
    return kind;
}

uint8_t Modified(kvISceneType* scene) {
    uint8_t modified = 0xFF;
    scene->GetModified(&modified);
    return modified;
}

kvIProperty* Node(kvISceneType* scene, uint32_t key) {
    kvIProperty* node = nullptr;
    if (scene->GetMetaData(key, &node) != kOk) return nullptr;
    node->Release();
    return node;
}

class SceneFiles : public ::testing::Test {
protected:
    // A native panorama archive of a width x height picture of the given kind (two stacked
    // hemispheres when none is given and it is twice as high as wide), with an initial view
    // when given.
    std::string Write(const std::string& name, int32_t width, int32_t height, const ViewRecord* initial,
                      uint32_t format = 0) {
        std::string path = dir_.File(name + ".kva");
        kvIExporter* exporter = nullptr;
        EXPECT_EQ(files_.Manager()->GetExporter(FourCC("kvae"), &exporter), kOk);
        if (!exporter) return path;
        kvIImage* image = SolidImage(width, height, 0x5A);
        EXPECT_EQ(exporter->WriteImage(image), kOk);
        if (!format && height == 2 * width) format = FourCC("vsph");
        if (format) {
            kvIProperty* node = PropertyNodeUInt32(FourCC("frmt"), format);
            exporter->SetAttribute(FourCC("frmt"), node);
            node->Release();
        }
        if (initial) {
            kvIProperty* node = PropertyNodeBinary(FourCC("invp"), initial, sizeof *initial);
            exporter->SetAttribute(FourCC("invp"), node);
            node->Release();
        }
        EXPECT_EQ(exporter->ExportFile(path.c_str()), kOk);
        exporter->Release();
        image->Release();
        return path;
    }
    FileSource* Open(const std::string& path) { return new FileSource(files_.Manager(), path); }

    ScratchDir dir_{"scene_files"};
    FileComponents files_;
    RecordingHost host_;
};

TEST_F(SceneFiles, ANativePanoramasFormatAndInitialViewBecomeTheScenes) {
    ASSERT_NE(files_.Manager(), nullptr);
    const ViewRecord initial = {0.5f, -0.25f, 0.0f, 0.9f, 0};
    FileSource* source = Open(Write("sphere", 64, 128, &initial));
    SceneLibrary library("kvo_source");
    kvISceneType* scene = library.NewScene(&host_, FourCC("kuvo"));
    ASSERT_NE(scene, nullptr);
    scene->SetView(kNewSceneView);
    ASSERT_EQ(scene->SetSourceImage(0, source), kOk);
    EXPECT_EQ(source->Kind(), FourCC("vsph"));  // the file's 'frmt'
    EXPECT_EQ(CurrentKind(scene), FourCC("vsph"));
    kvIImage* image = nullptr;
    ASSERT_EQ(scene->GetKindImage(FourCC("vsph"), &image), kOk);
    EXPECT_EQ(SizeOf(image).width, 64);
    EXPECT_EQ(SizeOf(image).height, 128);
    kvIImage* again = nullptr;
    source->GetImage(&again);
    EXPECT_EQ(image, again) << "the loader's own full image";
    image->Release();
    again->Release();
    ViewRecord view = ViewOf(scene);
    EXPECT_NEAR(view.pan, 0.5f, 1e-4);
    EXPECT_NEAR(view.tilt, -0.25f, 1e-4);
    EXPECT_NEAR(view.zoom, 0.9f, 1e-4);
    // The file's attributes are the scene's metadata, taken over without leaving it modified.
    uint32_t count = 0;
    scene->GetMetaDataCount(&count);
    EXPECT_GT(count, 20u);
    EXPECT_NE(Node(scene, FourCC("rfvp")), nullptr);
    EXPECT_EQ(Modified(scene), 0);
    scene->Release();

    // A scene that already holds an initial view keeps its own node and view.
    scene = library.NewScene(&host_, FourCC("kuvo"));
    const ViewRecord mine = {1.0f, 0, 0, 0.6f, 0};
    kvIProperty* own = PropertyNodeBinary(FourCC("invp"), &mine, sizeof mine);
    scene->SetMetaData(FourCC("invp"), own);
    ASSERT_EQ(scene->SetSourceImage(0, source), kOk);
    EXPECT_EQ(Node(scene, FourCC("invp")), own);
    EXPECT_EQ(ViewOf(scene).pan, 1.0f);
    // Attaching no source empties the slot and keeps the view from the scene's own 'invp'.
    scene->SetView(kSceneObjectView);
    ASSERT_EQ(scene->SetSourceImage(0, nullptr), kOk);
    EXPECT_EQ(ViewOf(scene).pan, 1.0f);
    EXPECT_EQ(Modified(scene), 0);
    own->Release();
    scene->Release();
    source->Release();
}

// The kind the file states, read from its header before any pixel is, is the kind the scene
// offers and shows.
TEST_F(SceneFiles, TheKindANativeFileStatesIsTheScenesKind) {
    ASSERT_NE(files_.Manager(), nullptr);
    SceneLibrary library("kvo_source");
    struct Case {
        int32_t width, height;
        uint32_t format;
        uint32_t kind;
    };
    const Case cases[] = {{64, 64, FourCC("fhmi"), FourCC("fhmi")},
                          {64, 128, 0, FourCC("vsph")},
                          {120, 80, FourCC("flat"), FourCC("flat")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        FileSource* source = Open(Write("kind" + std::to_string(c.width) + "x" + std::to_string(c.height),
                                        c.width, c.height, nullptr, c.format));
        kvISceneType* scene = library.NewScene(&host_, FourCC("kuvo"));
        ASSERT_EQ(scene->SetSourceImage(0, source), kOk);
        EXPECT_EQ(source->loads, 0) << "attaching reads no pixels";
        EXPECT_EQ(CurrentKind(scene), c.kind);
        uint32_t kind = 0;
        scene->GetKind(0, &kind);
        EXPECT_EQ(kind, c.kind);
        ViewRecord view = ViewOf(scene);
        EXPECT_EQ(view.extra, 0u);
        scene->Release();
        source->Release();
    }
}

// Property data reaches a view record or a kind value only at its exact size.
TEST_F(SceneFiles, PropertiesOfTheWrongSizeAreRefused) {
    SceneLibrary library("kvo_source");
    struct Case {
        const char* what;
        uint32_t key;
        uint32_t size;
        kvResult attach;
        float pan;  // the scene's view afterwards
    };
    const Case cases[] = {
        {"a 16-byte initial view", FourCC("invp"), 16, kOk, 0.0f},
        {"a 24-byte initial view", FourCC("invp"), 24, kOk, 0.0f},
        {"a 20-byte initial view", FourCC("invp"), 20, kOk, 2.0f},
        {"an 8-byte format", FourCC("frmt"), 8, kFail, 0.0f},
        {"a 2-byte format", FourCC("frmt"), 2, kFail, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> data(c.size, 0);
        const float pan = 2.0f;
        std::memcpy(data.data(), &pan, 4);
        MemorySource* source = new MemorySource(SolidImage(8, 16));
        kvIProperty* node = PropertyNodeBinary(c.key, data.data(), c.size);
        source->SetProperty(c.key, node);
        node->Release();
        kvISceneType* scene = library.NewScene(nullptr, FourCC("kuvo"));
        EXPECT_EQ(scene->SetSourceImage(0, source), c.attach);
        EXPECT_EQ(ViewOf(scene).pan, c.pan);
        kvIImageSource* held = nullptr;
        scene->GetSourceImage(0, &held);
        EXPECT_EQ(held != nullptr, c.attach == kOk);
        if (held) held->Release();
        scene->Release();
        source->Release();
    }
}

TEST_F(SceneFiles, BubblePicturesAreClassifiedByShapeWhenFirstRead) {
    SceneLibrary library("bubble_source");
    struct Case {
        int32_t width, height;
        uint32_t kind;
    };
    const Case cases[] = {
        {1000, 1000, FourCC("fhmi")}, {1000, 2000, FourCC("vsph")}, {2000, 1000, 0}, {1000, 1001, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        MemorySource* source = new MemorySource(SolidImage(c.width, c.height));
        kvISceneType* scene = library.NewScene(&host_, FourCC("bubl"));
        ASSERT_EQ(scene->SetSourceImage(0, source), kOk);
        // Attaching reads nothing; the offered kind is the source's until a classification.
        EXPECT_EQ(source->Kind(), FourCC("flat"));
        EXPECT_EQ(source->loads, 0);
        uint32_t kind = 0;
        scene->GetKind(0, &kind);
        EXPECT_EQ(kind, FourCC("flat"));
        EXPECT_EQ(CurrentKind(scene), c.kind);
        EXPECT_EQ(source->Kind(), c.kind);
        scene->Release();
        source->Release();
    }
    // A source someone already marked is never measured.
    MemorySource* marked = new MemorySource(SolidImage(10, 10));
    marked->SetImageKind(FourCC("vsph"));
    kvISceneType* scene = library.NewScene(&host_, FourCC("bubl"));
    scene->SetSourceImage(0, marked);
    EXPECT_EQ(CurrentKind(scene), FourCC("vsph"));
    EXPECT_EQ(marked->loads, 0);
    scene->Release();
    marked->Release();
}

TEST_F(SceneFiles, ABubbleFileOfTwoStackedHemispheresIsASphere) {
    ASSERT_NE(files_.Manager(), nullptr);
    SceneLibrary library("bubble_source");
    FileSource* source = Open(Write("bubble", 1000, 2000, nullptr));
    kvISceneType* scene = library.NewScene(&host_, FourCC("bubl"));
    scene->SetSourceImage(0, source);
    kvIImageSource* handed = nullptr;
    ASSERT_EQ(scene->GetSourceImage(0, &handed), kOk);
    EXPECT_EQ(handed, source);
    handed->Release();
    EXPECT_EQ(source->Kind(), FourCC("vsph"));
    EXPECT_EQ(CurrentKind(scene), FourCC("vsph"));
    kvIImage* image = nullptr;
    ASSERT_EQ(scene->GetKindImage(0, &image), kOk);
    EXPECT_EQ(SizeOf(image).height, 2000);
    image->Release();
    scene->Release();
    source->Release();

    // A file that cannot be decoded: the source is handed out and keeps its kind.
    const std::string broken = dir_.File("broken.kva");
    HANDLE file = CreateFileA(broken.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, "not a panorama", 14, &written, nullptr);
    CloseHandle(file);
    FileSource* bad = Open(broken);
    scene = library.NewScene(&host_, FourCC("bubl"));
    scene->SetSourceImage(0, bad);
    ASSERT_EQ(scene->GetSourceImage(0, &handed), kOk);
    EXPECT_EQ(handed, bad);
    handed->Release();
    EXPECT_EQ(bad->Kind(), FourCC("flat"));
    scene->Release();
    bad->Release();
}

TEST_F(SceneFiles, ACubeStripOfSixFacesIsTheScenesStrip) {
    ASSERT_NE(files_.Manager(), nullptr);
    SceneLibrary library("cube_strip_source");
    FileSource* source = Open(Write("strip", 6 * 512, 512, nullptr));
    kvISceneType* scene = library.NewScene(&host_, FourCC("cbst"));
    ASSERT_EQ(scene->SetSourceImage(0, source), kOk);
    EXPECT_EQ(source->Kind(), FourCC("cbst"));
    EXPECT_EQ(CurrentKind(scene), FourCC("cbst"));
    kvIImage* image = nullptr;
    ASSERT_EQ(scene->GetKindImage(FourCC("cbst"), &image), kOk);
    EXPECT_EQ(SizeOf(image).width, 3072);
    EXPECT_EQ(SizeOf(image).height, 512);
    image->Release();
    scene->Release();
    source->Release();
}

TEST_F(SceneFiles, AFlatPhotographGetsTheFlatDefaultViewOnEveryAttach) {
    ASSERT_NE(files_.Manager(), nullptr);
    SceneLibrary library("flat_source");
    FileSource* source = Open(Write("photo", 120, 80, nullptr));
    kvISceneType* scene = library.NewScene(&host_, FourCC("flat"));
    scene->SetView(kNewSceneView);
    ASSERT_EQ(scene->SetSourceImage(0, source), kOk);
    EXPECT_EQ(source->Kind(), FourCC("flat"));
    EXPECT_EQ(ViewOf(scene).zoom, 0.5f);
    EXPECT_EQ(Modified(scene), 0);
    kvIProperty* node = Node(scene, FourCC("invp"));
    ASSERT_NE(node, nullptr);
    uint32_t type = 0;
    uint64_t size = 0;
    node->GetType(&type);
    node->GetDataSize(&size);
    EXPECT_EQ(type, FourCC("bin "));
    ASSERT_EQ(size, 20u);
    ViewRecord stored{};
    node->GetData(&stored);
    ViewRecord view = ViewOf(scene);
    EXPECT_EQ(std::memcmp(&stored, &view, sizeof view), 0);
    uint32_t keys = 0;
    scene->GetMetaDataCount(&keys);
    EXPECT_EQ(keys, 1u) << "the file's own properties are not taken in";

    // Another initial view set by the user is reset when the photograph is replaced ...
    const ViewRecord user = {1, 0, 0, 2, 0};
    kvIProperty* mine = PropertyNodeBinary(FourCC("invp"), &user, sizeof user);
    scene->SetMetaData(FourCC("invp"), mine);
    // ... but not by an attach refused for its index.
    EXPECT_EQ(scene->SetSourceImage(1, source), kInvalidArg);
    EXPECT_EQ(Node(scene, FourCC("invp")), mine);
    ASSERT_EQ(scene->SetSourceImage(0, source), kOk);
    EXPECT_NE(Node(scene, FourCC("invp")), mine);
    EXPECT_EQ(ViewOf(scene).zoom, 0.5f);
    mine->Release();
    scene->Release();
    source->Release();
}

TEST_F(SceneFiles, ACubicMovieBringsItsPropertiesAndInitialView) {
    SceneLibrary library("qtcubic_source");
    const ViewRecord initial = {0.75f, 0, 0, 0.6f, 0};
    MemorySource* movie = new MemorySource(SolidImage(6 * 16, 16));
    kvIProperty* node = PropertyNodeBinary(FourCC("invp"), &initial, sizeof initial);
    kvIProperty* name = PropertyNodeString(FourCC("bnam"), "Lobby");
    movie->SetProperty(FourCC("invp"), node);
    movie->SetProperty(FourCC("bnam"), name);
    kvISceneType* scene = library.NewScene(&host_, FourCC("qtcp"));
    ASSERT_EQ(scene->SetSourceImage(0, movie), kOk);
    EXPECT_EQ(movie->Kind(), FourCC("cfcs"));
    EXPECT_EQ(CurrentKind(scene), FourCC("cfcs"));
    EXPECT_EQ(ViewOf(scene).pan, 0.75f);
    kvIProperty* taken = Node(scene, FourCC("invp"));
    ASSERT_NE(taken, nullptr);
    EXPECT_NE(taken, node) << "a clone, not the source's node";
    EXPECT_EQ(Modified(scene), 0);

    // A second movie adds only keys the scene lacks; the first movie's view stays.
    const ViewRecord other = {2, 0, 0, 1, 0};
    MemorySource* second = new MemorySource(SolidImage(6 * 16, 16));
    kvIProperty* otherView = PropertyNodeBinary(FourCC("invp"), &other, sizeof other);
    kvIProperty* author = PropertyNodeString(FourCC("phot"), "someone");
    second->SetProperty(FourCC("invp"), otherView);
    second->SetProperty(FourCC("phot"), author);
    ASSERT_EQ(scene->SetSourceImage(0, second), kOk);
    EXPECT_EQ(Node(scene, FourCC("invp")), taken);
    EXPECT_NE(Node(scene, FourCC("phot")), nullptr);
    EXPECT_EQ(ViewOf(scene).pan, 0.75f);
    scene->Release();

    // A movie that cannot be read (no movie component here) has no properties: the scene takes
    // the default view and the attach still succeeds.
    FileSource* unreadable = Open(dir_.File("missing.mov"));
    scene = library.NewScene(&host_, FourCC("qtcp"));
    ASSERT_EQ(scene->SetSourceImage(0, unreadable), kOk);
    ViewRecord view = ViewOf(scene);
    EXPECT_EQ(view.pan, 0.0f);
    EXPECT_EQ(view.zoom, 0.75f);
    uint32_t keys = 9;
    scene->GetMetaDataCount(&keys);
    EXPECT_EQ(keys, 0u);
    scene->Release();
    for (kvIProperty* p : {node, name, otherView, author}) p->Release();
    movie->Release();
    second->Release();
    unreadable->Release();
}

TEST_F(SceneFiles, MarkingTypesGiveEverySlotTheirKind) {
    struct Case {
        const char* library;
        uint32_t type;
        uint32_t slot;
        kvResult result;
        uint32_t kind;
    };
    const Case cases[] = {
        {"cube_faces_source", FourCC("cube"), 4, kOk, FourCC("cfac")},
        {"cube_faces_source", FourCC("cube"), 6, kInvalidArg, FourCC("cfac")},
        {"equirect_source", FourCC("equi"), 0, kOk, FourCC("equi")},
        {"hemi1_source", FourCC("fhmi"), 0, kOk, FourCC("fhmi")},
        {"hemi3_source", FourCC("3hmi"), 2, kOk, FourCC("fhmi")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.library) + " slot " + std::to_string(c.slot));
        SceneLibrary library(c.library);
        kvISceneType* scene = library.NewScene(&host_, c.type);
        MemorySource* source = new MemorySource(SolidImage(8, 8));
        EXPECT_EQ(scene->SetSourceImage(c.slot, source), c.result);
        EXPECT_EQ(source->Kind(), c.kind);
        scene->Release();
        source->Release();
    }
}

}  // namespace
}  // namespace kuvo::testing
