// The open scenes and the host interface of the workspace: the host record, the value store,
// progress mapping and cancel, scene access, from the test program and from a plug-in library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "WorkspaceTestSupport.h"
#include "dialogs/UiThread.h"

namespace {

using namespace kuvo;
using kuvo::testing::MakeScene;
using kuvo::testing::RecordingSink;
using kuvo::testing::TestScene;
using kuvo::testing::TestWorkspace;

class Host : public ::testing::Test {
protected:
    void SetUp() override {
        workspace_ = new TestWorkspace();
        workspace_->Initialize(Path("C:\\temp\\"), "Kuvo Scenewright", 1, "1.1.0.0");
        workspace_->SetSink(&sink_);
    }
    void TearDown() override {
        workspace_->Shutdown();
        workspace_->Release();
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < workspace_->GetSceneCount(); ++i) {
            ComPtr<kvISceneType> scene(workspace_->GetScene(i));
            SafeArrayString name = EmptySafeArrayString();
            scene->GetName(&name);
            names.push_back(name.Ansi());
            name.Clear();
        }
        return names;
    }
    kvIWorkspace* Interface() { return workspace_; }
    TestWorkspace* workspace_ = nullptr;
    RecordingSink sink_;
};

TEST_F(Host, HostInfoNeedsTheWholeRecord) {
    struct Padded {
        HostInfo info;
        uint8_t after[8];
    } record;
    std::memset(&record, 0xAB, sizeof record);
    record.info.size = sizeof(HostInfo) - 1;
    EXPECT_EQ(Interface()->GetHostInfo(&record.info), kInvalidArg);
    EXPECT_EQ(record.info.flag, 0xAB);  // unchanged
    EXPECT_EQ(Interface()->GetHostInfo(nullptr), kNullPointer);

    std::memset(&record, 0, sizeof record);
    std::memset(record.after, 0xAB, sizeof record.after);
    record.info.size = sizeof record;
    ASSERT_EQ(Interface()->GetHostInfo(&record.info), kOk);
    EXPECT_EQ(record.info.size, sizeof record);  // the host never writes it
    EXPECT_EQ(record.info.productName.Ansi(), "Kuvo Scenewright");
    EXPECT_EQ(record.info.flag, 1);
    EXPECT_EQ(std::vector<int>(record.info.version, record.info.version + 4), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(record.after[0], 0xAB);
    record.info.productName.Clear();

    kvIComponentManager* manager = nullptr;
    EXPECT_EQ(Interface()->GetComponentManager(&manager), kOk);
    EXPECT_NE(manager, nullptr);
    std::string folders = Interface()->GetDataFolder();
    EXPECT_NE(folders.find(";"), std::string::npos);
    EXPECT_NE(folders.find("\\Kuvo\\Scenewright"), std::string::npos);
}

TEST_F(Host, ValueStore) {
    kvIWorkspace* w = Interface();
    uint32_t count = 9, key = 0, size = 0;
    EXPECT_EQ(w->GetValueCount(&count), kOk);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(w->SetValue(FourCC("zzzz"), "abc", 3), kOk);
    EXPECT_EQ(w->SetValue(FourCC("aaaa"), nullptr, 0), kOk);  // absent: stored empty
    EXPECT_EQ(w->GetValueSize(FourCC("aaaa"), &size), kOk);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(w->GetValueKey(0, &key), kOk);
    EXPECT_EQ(key, FourCC("aaaa"));  // ascending keys
    EXPECT_EQ(w->GetValueKey(2, &key), kInvalidArg);
    EXPECT_EQ(w->GetValueSize(FourCC("none"), &size), kInvalidArg);
    EXPECT_EQ(w->GetValue(FourCC("none"), &key), kInvalidArg);
    EXPECT_EQ(w->GetValue(FourCC("zzzz"), nullptr), kNullPointer);
    EXPECT_EQ(w->SetValue(FourCC("zzzz"), "longer", 6), kOk);
    char buffer[8] = {};
    EXPECT_EQ(w->GetValueSize(FourCC("zzzz"), &size), kOk);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(w->GetValue(FourCC("zzzz"), buffer), kOk);
    EXPECT_EQ(std::string(buffer, 6), "longer");
    EXPECT_EQ(w->SetValue(FourCC("zzzz"), buffer, 0), kOk);  // present: removed
    EXPECT_EQ(w->GetValueCount(&count), kOk);
    EXPECT_EQ(count, 1u);
}

// A scene whose type query fails is refused whole: a new one is not opened and keeps no
// reference of the workspace; an open one keeps its place, its selection and its reference.
TEST_F(Host, SceneWithoutItsTypeIsRefused) {
    ComPtr<TestScene> open = MakeScene("Open"), other = MakeScene("Other"), fresh = MakeScene("Fresh");
    workspace_->AddScene(0, open.Get());
    workspace_->AddScene(1, other.Get());
    workspace_->SelectScenes(other.Get(), 0);
    const int32_t freshReferences = fresh->RefCount(), openReferences = open->RefCount();
    fresh->typeResult = kFail;
    open->typeResult = kUnsupportedVersion;
    workspace_->AddScene(0, fresh.Get());
    workspace_->AddScene(2, open.Get());
    EXPECT_EQ(Names(), (std::vector<std::string>{"Open", "Other"}));
    EXPECT_EQ(fresh->RefCount(), freshReferences);
    EXPECT_EQ(open->RefCount(), openReferences);
    EXPECT_FALSE(workspace_->IsSceneSelected(fresh.Get()));
    EXPECT_TRUE(workspace_->IsSceneSelected(open.Get()));
    EXPECT_EQ(ComPtr<kvISceneType>(workspace_->GetScene(0)).Get(), open.Get());
    workspace_->CloseScenes(nullptr);  // the selected ones: the refused open scene is still among them
    EXPECT_EQ(Names(), (std::vector<std::string>{"Other"}));
}

TEST_F(Host, ProgressIsMappedThroughTheTaskRange) {
    kvIWorkspace* w = Interface();
    workspace_->SetProgressRange(50, 50, "");
    EXPECT_EQ(w->ReportProgress(0, MakeTextRecord("Half"), 40), kOk);
    workspace_->SetProgressRange(0, 100, "Prefix");
    EXPECT_EQ(w->ReportProgress(0, MakeTextRecord("Hidden"), 100), kOk);
    workspace_->SetProgressRange(0, 100, "");
    sink_.refuse = true;
    sink_.refuseText = "No";
    EXPECT_EQ(w->ReportProgress(0, MakeTextRecord("No"), 1), kNotCompleted);
    sink_.refuse = false;
    auto events = sink_.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].text, "Half");
    EXPECT_EQ(events[0].value, 70);
    EXPECT_EQ(events[1].text, "Prefix");
    EXPECT_EQ(events[1].value, 100);

    workspace_->SetSink(nullptr);
    EXPECT_EQ(w->ReportProgress(0, MakeTextRecord("x"), 1), kOk);  // without a sink
}

TEST_F(Host, OpenScenes) {
    ComPtr<TestScene> one = MakeScene("One"), two = MakeScene("Two"),
                      three = MakeScene("Three", FourCC("2hmi"));
    EXPECT_EQ(workspace_->GetScene(0), nullptr);
    workspace_->AddScene(0, one.Get());
    workspace_->AddScene(99, two.Get());  // beyond the count: appended
    workspace_->AddScene(0, three.Get());
    EXPECT_EQ(Names(), (std::vector<std::string>{"Three", "One", "Two"}));
    EXPECT_EQ(workspace_->GetScene(3), nullptr);
    kvISceneType* out = reinterpret_cast<kvISceneType*>(1);
    EXPECT_EQ(Interface()->GetSceneAt(3, &out), kInvalidArg);
    EXPECT_EQ(out, nullptr);

    // Already open: moved.
    workspace_->AddScene(2, three.Get());
    EXPECT_EQ(Names(), (std::vector<std::string>{"One", "Two", "Three"}));
    // A scene that cannot say its type is refused and stays where it was.
    one->typeResult = kFail;
    workspace_->AddScene(2, one.Get());
    EXPECT_EQ(Names(), (std::vector<std::string>{"One", "Two", "Three"}));
    one->typeResult = kOk;

    EXPECT_EQ(workspace_->GetSelectedSceneType(), 0xFFFFFFFFu);
    workspace_->SelectScenes(three.Get(), 0);
    EXPECT_EQ(workspace_->GetSelectedSceneType(), FourCC("fhmi"));
    uint8_t selected = 9;
    EXPECT_EQ(Interface()->IsSceneSelectedAt(three.Get(), &selected), kOk);
    EXPECT_EQ(selected, 0);
    workspace_->SelectScenes(nullptr, 0);
    EXPECT_EQ(workspace_->GetSelectedSceneType(), 0u);
    EXPECT_EQ(workspace_->GetSelectedSceneCount(), 0u);
    workspace_->CloseScenes(nullptr);  // nothing selected: nothing closed
    EXPECT_EQ(workspace_->GetSceneCount(), 3u);
    EXPECT_FALSE(workspace_->IsSceneSelected(MakeScene("Elsewhere").Get()));

    // Closing a scene drops its undo commands, not those of others.
    {
        AutoLock lock(&workspace_->Lock());
        workspace_->SceneUndo().Push(new kuvo::testing::TestChange(one.Get()));
        workspace_->SceneUndo().Push(new kuvo::testing::TestChange(two.Get()));
    }
    int32_t before = one->RefCount();
    workspace_->CloseScenes(one.Get());
    EXPECT_EQ(Names(), (std::vector<std::string>{"Two", "Three"}));
    EXPECT_EQ(workspace_->SceneUndo().GetUndoCount(), 1u);
    EXPECT_EQ(one->RefCount(), before - 2);  // the entry's and the command's references
    workspace_->SelectScenes(two.Get(), 1);
    workspace_->CloseScenes(nullptr);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Three"}));

    one->SetModified(1);
    EXPECT_TRUE(workspace_->IsSceneModified(one.Get()));
    EXPECT_FALSE(workspace_->IsSceneModified(nullptr));
    workspace_->SetCurrentScene(three.Get(), kChangeSourceImage, 2);
    uint32_t kind = 0, index = 0;
    ComPtr<kvISceneType> current(workspace_->GetCurrentScene(&kind, &index));
    EXPECT_EQ(current.Get(), three.Get());
    EXPECT_EQ(kind, kChangeSourceImage);
    EXPECT_EQ(index, 2u);
}

TEST_F(Host, ScenesOfAPluginLibrary) {
    EXPECT_EQ(workspace_->CreateScene(FourCC("none"), "Nothing"), nullptr);
    EXPECT_EQ(workspace_->GetSceneCount(), 0u);
    ComPtr<kvISceneType> scene(workspace_->CreateScene(FourCC("2hmi"), "Made"));
    ASSERT_TRUE(scene);
    uint32_t type = 0;
    ViewRecord view{};
    scene->GetSceneType(&type);
    scene->GetView(&view);
    EXPECT_EQ(type, FourCC("2hmi"));
    EXPECT_FLOAT_EQ(view.zoom, 0.75f);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Made"}));
    // The scene was handed this workspace.
    ComPtr<kvISceneType> first(workspace_->GetScene(0));
    EXPECT_EQ(first.Get(), scene.Get());
}

// The stitcher library works through the host interface from its own module: host record,
// open scenes, its task's undo group as host tag, progress through the sink.
TEST_F(Host, APluginLibraryUsesTheHostAcrossTheBoundary) {
    ComPtr<kvISceneType> scene(workspace_->CreateScene(FourCC("fhmi"), "Fish"));
    ASSERT_TRUE(scene);
    workspace_->SetProgressRange(0, 100, "");
    ASSERT_EQ(workspace_->QueueTask({kTaskAutoStitch, kTaskSelectedScenes, nullptr}), 1);
    ASSERT_TRUE(sink_.WaitFinished(1));
    EXPECT_EQ(sink_.Finished()[0].value, 0);

    char text[64] = {};
    uint32_t size = 0;
    ASSERT_EQ(Interface()->GetValueSize(FourCC("host"), &size), kOk);
    ASSERT_EQ(Interface()->GetValue(FourCC("host"), text), kOk);
    EXPECT_EQ(std::string(text, size), "Kuvo Scenewright|1.1.0.0|1");
    uint32_t seen[3] = {};
    ASSERT_EQ(Interface()->GetValue(FourCC("scen"), seen), kOk);
    EXPECT_EQ(std::vector<uint32_t>(seen, seen + 3), (std::vector<uint32_t>{1, 1, 1}));
    HostTag tag = 0;
    ASSERT_EQ(Interface()->GetValue(FourCC("tagv"), &tag), kOk);
    EXPECT_NE(tag, 0u);  // the task's undo group
    HostTag after = 1;
    scene->GetHostTag(&after);
    EXPECT_EQ(after, 0u);
    bool stitching = false;
    for (const auto& e : sink_.Events()) stitching |= e.what == 'P' && e.text == "Stitching" && e.value == 40;
    EXPECT_TRUE(stitching);
    // Nothing was recorded: the group is gone again.
    AutoLock lock(&workspace_->Lock());
    EXPECT_EQ(workspace_->SceneUndo().GetUndoCount(), 0u);
}

// The thread that initialised the workspace is the user-interface thread: a plug-in's dialog
// asked for on another thread without a main window is run there, not on the asking thread.
TEST_F(Host, WorkWithoutAMainWindowFromAnotherThreadRunsOnTheInitialisingThread) {
    struct Job {
        DWORD ranOn = 0;
        static intptr_t Run(void* context) {
            static_cast<Job*>(context)->ranOn = GetCurrentThreadId();
            return 0;
        }
    } job;
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](void* context) -> DWORD {
            UiThread::Run(nullptr, &Job::Run, context);
            return 0;
        },
        &job, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    kuvo::testing::WaitDispatchingMessages(worker);
    CloseHandle(worker);
    EXPECT_EQ(job.ranOn, GetCurrentThreadId());
}

}  // namespace
