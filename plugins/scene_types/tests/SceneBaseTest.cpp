// The scene base through a scene-type library's object: type and slots, name, views, images by
// kind with a current kind, metadata, parameters, and the change brackets the host records. The
// base linked directly shows what only a subclass can: numbered slot labels, and that the host
// hears of a reloaded scene only once the scene's lock is free.
#include <thread>

#include "SceneTestSupport.h"
#include "runtime/PropertyNode.h"
#include "scene_types/base/SourceKindScene.h"

namespace kuvo::testing {
namespace {

using Call = RecordingHost::Call;

ULONG Refs(kvIUnknown* object) {
    object->AddRef();
    return object->Release();
}

TEST(SceneBase, NewSceneTypeSlotsAndViews) {
    SceneLibrary library("hemi2_source");
    RecordingHost host;
    kvISceneType* scene = library.NewScene(&host);
    ASSERT_NE(scene, nullptr);
    uint32_t type = 0, count = 99;
    EXPECT_EQ(scene->GetSceneType(&type), kOk);
    EXPECT_EQ(type, FourCC("2hmi"));
    EXPECT_EQ(scene->GetSourceImageCount(&count), kOk);
    EXPECT_EQ(count, 0u);
    ViewRecord view{};
    EXPECT_EQ(scene->GetView(&view), kOk);
    EXPECT_EQ(std::memcmp(&view, &kSceneObjectView, sizeof view), 0);

    ASSERT_EQ(scene->SetSceneType(FourCC("2hmi")), kOk);
    EXPECT_EQ(scene->SetSceneType(FourCC("none")), kInvalidArg);
    scene->GetSourceImageCount(&count);
    EXPECT_EQ(count, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_EQ(scene->GetSourceView(i, &view), kOk);
        EXPECT_EQ(std::memcmp(&view, &kNewSourceView, sizeof view), 0);
    }
    // A source view keeps its angles; its extra field reads 0. Neither is a change.
    EXPECT_EQ(scene->SetSourceView(1, ViewRecord{1, 2, 3, 4, 99}), kOk);
    ASSERT_EQ(scene->GetSourceView(1, &view), kOk);
    EXPECT_EQ(view.pan, 1.0f);
    EXPECT_EQ(view.zoom, 4.0f);
    EXPECT_EQ(view.extra, 0u);
    // The scene view keeps all five fields.
    EXPECT_EQ(scene->SetView(ViewRecord{0.5f, 0.25f, 0, 0.75f, 7}), kOk);
    scene->GetView(&view);
    EXPECT_EQ(view.extra, 7u);
    EXPECT_TRUE(host.calls.empty());

    // Indexes are checked before out pointers; a refused source gets no reference.
    MemorySource* source = new MemorySource;
    const ULONG before = Refs(source);
    EXPECT_EQ(scene->SetSourceImage(5, source), kInvalidArg);
    EXPECT_EQ(Refs(source), before);
    EXPECT_EQ(scene->GetSourceImage(2, nullptr), kInvalidArg);
    EXPECT_EQ(scene->GetSourceView(2, nullptr), kInvalidArg);
    EXPECT_EQ(scene->SetSourceView(2, view), kInvalidArg);
    EXPECT_EQ(scene->GetSourceImage(0, nullptr), kNullPointer);
    EXPECT_EQ(scene->GetSourceView(0, nullptr), kNullPointer);
    ASSERT_EQ(scene->SetSourceImage(1, source), kOk);
    EXPECT_EQ(Refs(source), before + 1);
    kvIImageSource* back = nullptr;
    ASSERT_EQ(scene->GetSourceImage(1, &back), kOk);
    EXPECT_EQ(back, source);
    back->Release();
    // Shrinking the slot list releases the sources of the slots it drops; a null source empties.
    ASSERT_EQ(scene->SetSourceImage(1, nullptr), kOk);
    EXPECT_EQ(Refs(source), before);
    // Marked 'fhmi' by both attaches (also the one refused for its index), never by the null one.
    EXPECT_EQ(source->kindSets, 2);
    EXPECT_EQ(source->Kind(), FourCC("fhmi"));
    uint8_t modified = 1;
    scene->GetModified(&modified);
    EXPECT_EQ(modified, 0);
    EXPECT_TRUE(host.calls.empty());

    // The name: a copy of the texts handed over.
    SafeArrayString name = EmptySafeArrayString();
    name.Assign(std::string("Harbour at dusk"));
    EXPECT_EQ(scene->SetName(name), kOk);
    SafeArrayString out = EmptySafeArrayString();
    ASSERT_EQ(scene->GetName(&out), kOk);
    EXPECT_EQ(out.Ansi(), "Harbour at dusk");
    out.Clear();
    scene->Release();
    source->Release();
}

TEST(SceneBase, NullOutPointersAreRefused) {
    SceneLibrary library("cube_faces_source");
    kvISceneType* scene = library.NewScene(nullptr, FourCC("cube"));
    ASSERT_NE(scene, nullptr);
    const kvResult results[] = {
        scene->GetSceneType(nullptr),      scene->GetName(nullptr),
        scene->GetModified(nullptr),       scene->GetSourceImageCount(nullptr),
        scene->GetKindCount(nullptr),      scene->GetKind(0, nullptr),
        scene->GetKindImage(0, nullptr),   scene->GetCurrentKind(nullptr),
        scene->GetView(nullptr),           scene->GetMetaDataCount(nullptr),
        scene->GetMetaDataKey(0, nullptr), scene->GetMetaData(0, nullptr),
    };
    for (kvResult r : results) EXPECT_EQ(r, kNullPointer);
    scene->Release();
}

TEST(SceneBase, ImagesByKindAndTheCurrentKind) {
    SceneLibrary library("cube_faces_source");
    RecordingHost host;
    kvISceneType* scene = library.NewScene(&host, FourCC("cube"));
    ASSERT_NE(scene, nullptr);
    kvIImage* sphere = SolidImage(8, 16);
    kvIImage* equi = SolidImage(16, 8);
    const ULONG sphereRefs = Refs(sphere);
    ASSERT_EQ(scene->SetKindImage(FourCC("vsph"), sphere), kOk);
    ASSERT_EQ(scene->SetKindImage(FourCC("equi"), equi), kOk);
    const std::vector<Call> expected = {{'B', nullptr, FourCC("proj"), FourCC("vsph"), 0},
                                        {'E', nullptr, FourCC("proj"), FourCC("vsph"), 1},
                                        {'B', nullptr, FourCC("proj"), FourCC("equi"), 0},
                                        {'E', nullptr, FourCC("proj"), FourCC("equi"), 1}};
    EXPECT_EQ(host.calls, expected);
    EXPECT_EQ(host.calls[0].sender, static_cast<kvIUnknown*>(scene));
    uint8_t modified = 0;
    scene->GetModified(&modified);
    EXPECT_EQ(modified, 1);

    uint32_t kind = 0, count = 0;
    scene->GetKindCount(&count);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(scene->GetKind(0, &kind), kOk);
    EXPECT_EQ(kind, FourCC("equi"));  // ascending codes
    ASSERT_EQ(scene->GetKind(1, &kind), kOk);
    EXPECT_EQ(kind, FourCC("vsph"));
    EXPECT_EQ(scene->GetKind(2, &kind), kInvalidArg);

    // The current kind names a stored kind; a kind never stored is refused.
    EXPECT_EQ(scene->SetCurrentKind(FourCC("cbst")), kInvalidArg);
    scene->GetCurrentKind(&kind);
    EXPECT_EQ(kind, 0u);
    kvIImage* out = nullptr;
    EXPECT_EQ(scene->GetKindImage(0, &out), kFail);
    ASSERT_EQ(scene->SetCurrentKind(FourCC("vsph")), kOk);
    ASSERT_EQ(scene->GetKindImage(0, &out), kOk);
    EXPECT_EQ(out, sphere);  // the stored object itself, with a reference for the caller
    EXPECT_EQ(Refs(sphere), sphereRefs + 2);
    out->Release();
    EXPECT_EQ(scene->GetKindImage(FourCC("cfac"), &out), kFail);

    // Storing the stored image again keeps one reference; replacing releases the old one once.
    ASSERT_EQ(scene->SetKindImage(FourCC("vsph"), sphere), kOk);
    EXPECT_EQ(Refs(sphere), sphereRefs + 1);
    kvIImage* other = SolidImage(8, 16);
    ASSERT_EQ(scene->SetKindImage(FourCC("vsph"), other), kOk);
    EXPECT_EQ(Refs(sphere), sphereRefs);
    EXPECT_EQ(Refs(other), 2u);
    // Removing the current kind leaves no current image; the removal is a change too.
    scene->SetModified(0);
    host.calls.clear();
    ASSERT_EQ(scene->SetKindImage(FourCC("vsph"), nullptr), kOk);
    EXPECT_EQ(Refs(other), 1u);
    scene->GetCurrentKind(&kind);
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(scene->GetKindImage(0, &out), kFail);
    EXPECT_EQ(host.calls.size(), 2u);
    scene->GetModified(&modified);
    EXPECT_EQ(modified, 1);

    scene->Release();
    EXPECT_EQ(Refs(equi), 1u);  // the scene let go of what it held
    for (kvIImage* image : {sphere, equi, other}) image->Release();
}

TEST(SceneBase, MetaDataByKey) {
    SceneLibrary library("hemi1_source");
    RecordingHost host;
    kvISceneType* scene = library.NewScene(&host, FourCC("fhmi"));
    ASSERT_NE(scene, nullptr);
    // Removing a key the scene does not hold is still one announced change.
    ASSERT_EQ(scene->SetMetaData(FourCC("cpyr"), nullptr), kOk);
    const std::vector<Call> removal = {{'B', nullptr, FourCC("meta"), FourCC("cpyr"), 0},
                                       {'E', nullptr, FourCC("meta"), FourCC("cpyr"), 1}};
    EXPECT_EQ(host.calls, removal);
    uint8_t modified = 0;
    scene->GetModified(&modified);
    EXPECT_EQ(modified, 1);

    kvIProperty* reference = PropertyNodeBinary(FourCC("rfvp"), &kNewSceneView, sizeof kNewSceneView);
    kvIProperty* initial = PropertyNodeBinary(FourCC("invp"), &kNewSceneView, sizeof kNewSceneView);
    scene->SetMetaData(FourCC("rfvp"), reference);
    scene->SetMetaData(FourCC("invp"), initial);
    uint32_t count = 0, key = 0;
    scene->GetMetaDataCount(&count);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(scene->GetMetaDataKey(0, &key), kOk);
    EXPECT_EQ(key, FourCC("invp"));
    EXPECT_EQ(scene->GetMetaDataKey(2, &key), kInvalidArg);
    kvIProperty* node = nullptr;
    ASSERT_EQ(scene->GetMetaData(FourCC("rfvp"), &node), kOk);
    EXPECT_EQ(node, reference);
    node->Release();
    EXPECT_EQ(scene->GetMetaData(FourCC("cpyr"), &node), kInvalidArg);
    scene->Release();
    EXPECT_EQ(Refs(reference), 1u);
    reference->Release();
    initial->Release();
}

TEST(SceneBase, ChangeBracketsAndParameters) {
    SceneLibrary library("hemi2_source");
    RecordingHost host;
    kvISceneType* scene = library.NewScene(&host, FourCC("2hmi"));
    ASSERT_NE(scene, nullptr);
    MemorySource* source = new MemorySource;
    scene->SetSourceImage(0, source);

    // An uncommitted change leaves a clear flag clear; a committed source edit marks the source.
    EXPECT_EQ(scene->EndChange(FourCC("proj"), 0, 0), kOk);
    uint8_t modified = 1;
    scene->GetModified(&modified);
    EXPECT_EQ(modified, 0);
    EXPECT_EQ(scene->BeginChange(FourCC("simg"), 0), kOk);
    EXPECT_EQ(scene->EndChange(FourCC("simg"), 0, 1), kOk);
    EXPECT_EQ(source->Flag(), 1);
    scene->GetModified(&modified);
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(scene->SetModified(0), kOk);
    scene->GetModified(&modified);
    EXPECT_EQ(modified, 0);

    // 'proj' with id 0 stands for the current kind; the host's answers pass through.
    kvIImage* image = SolidImage(4, 8);
    scene->SetKindImage(FourCC("vsph"), image);
    scene->SetCurrentKind(FourCC("vsph"));
    host.calls.clear();
    host.beginAnswer = kNotCompleted;
    host.endAnswer = kFail;
    EXPECT_EQ(scene->BeginChange(FourCC("proj"), 0), kNotCompleted);
    EXPECT_EQ(scene->EndChange(FourCC("proj"), 0, 1), kFail);
    const std::vector<Call> brackets = {{'B', nullptr, FourCC("proj"), FourCC("vsph"), 0},
                                        {'E', nullptr, FourCC("proj"), FourCC("vsph"), 1}};
    EXPECT_EQ(host.calls, brackets);

    // A parameter is a 'parm' change and marks the scene modified, whatever the store answers.
    host.calls.clear();
    scene->SetModified(0);
    const uint32_t value = 42;
    EXPECT_EQ(scene->SetSetting(FourCC("rads"), &value, sizeof value), kOk);
    const std::vector<Call> parameter = {{'B', nullptr, FourCC("parm"), FourCC("rads"), 0},
                                         {'E', nullptr, FourCC("parm"), FourCC("rads"), 1}};
    EXPECT_EQ(host.calls, parameter);
    scene->GetModified(&modified);
    EXPECT_EQ(modified, 1);
    uint32_t size = 0, back = 0;
    ASSERT_EQ(scene->GetSettingSize(FourCC("rads"), &size), kOk);
    EXPECT_EQ(size, 4u);
    ASSERT_EQ(scene->GetSetting(FourCC("rads"), &back), kOk);
    EXPECT_EQ(back, value);
    // A scene file that cannot be created: Save fails (the stream's exception, logged) and the
    // scene keeps its data.
    EXPECT_EQ(scene->Save("C:\\nowhere\\scene_.tmp"), kCaughtException);
    uint32_t kinds = 0;
    scene->GetKindCount(&kinds);
    EXPECT_EQ(kinds, 1u);
    scene->Release();
    image->Release();
    source->Release();
}

// A scene built on the base in this program, to reach what only a subclass can.
class TestScene : public SourceKindScene {
public:
    TestScene() {
        SetCategory(FourCC("test"), "Test", 1);
        AddTypeEntry(FourCC("numb"), "Numbered", 101, 3, 1, {{102, "Shot"}});
        AddTypeEntry(FourCC("pair"), "Pairs", 101, 3, 1, {{102, ""}, {103, "Second"}, {104, "Third"}});
        AddTypeEntry(FourCC("shrt"), "Short list", 101, 3, 0, {{102, "One"}, {103, "Two"}});
    }
    // Reads the scene's data back as a swapped-out scene does on its next use.
    kvResult STDMETHODCALLTYPE GetKindCount(uint32_t* count) override {
        SceneLock lock(this);
        RequestTouch();
        return SourceKindScene::GetKindCount(count);
    }
    // Whether a thread other than the caller's could take the scene's lock now.
    bool LockIsFree() {
        bool free = false;
        std::thread other([&] {
            free = lockState_.mutex.TryLock();
            if (free) lockState_.mutex.Unlock();
        });
        other.join();
        return free;
    }
};

TEST(SceneBase, NumberedAndListedSlotLabels) {
    TestScene* scene = new TestScene;
    SceneTypeInfo info{};
    info.size = sizeof info;
    info.name = EmptySafeArrayString();
    ASSERT_EQ(scene->GetSceneTypeInfo(&info), kOk);
    ASSERT_EQ(info.typeCount, 3u);
    const std::vector<std::vector<std::string>> labels = {
        {"Shot #1", "Shot #2", "Shot #3"}, {"", "Second", "Third"}, {"One", "Two", "Two"}};
    for (uint32_t t = 0; t < 3; ++t)
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(info.types[t].slotLabels[i].Ansi(), labels[t][i]) << t << i;
    info.name.Clear();
    scene->Release();
}

TestScene* touchedScene = nullptr;
bool lockFreeAtTouch = false;

TEST(SceneBase, TheHostHearsOfAReloadOnlyWithTheSceneLockFree) {
    RecordingHost host;
    TestScene* scene = new TestScene;
    scene->SetWorkspace(&host);
    touchedScene = scene;
    host.onTouch = [] { lockFreeAtTouch = touchedScene->LockIsFree(); };
    uint32_t count = 0;
    // Called through another locked operation: the touch waits for the outermost one to end.
    ASSERT_EQ(scene->GetKindCount(&count), kOk);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].what, 'T');
    EXPECT_EQ(host.calls[0].sender, static_cast<kvIUnknown*>(static_cast<kvISceneType*>(scene)));
    EXPECT_TRUE(lockFreeAtTouch);
    scene->SetWorkspace(nullptr);
    scene->Release();
}

}  // namespace
}  // namespace kuvo::testing
