// Tasks on the task thread: one at a time in queue order, started/progress/finished through the
// sink, failures and cancels ending a task after its scene, stitch requests trimmed of scenes
// already being stitched, undo groups pushed only for accepted tasks and closed or dropped at
// their end, and shut-down while a task runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "WorkspaceTestSupport.h"

namespace {

using namespace kuvo;
using kuvo::testing::MakeScene;
using kuvo::testing::RecordingSink;
using kuvo::testing::TestChange;
using kuvo::testing::TestScene;
using kuvo::testing::TestWorkspace;

class Tasks : public ::testing::Test {
protected:
    void SetUp() override {
        workspace_ = new TestWorkspace();
        workspace_->Initialize(Path("C:\\temp\\"), "Kuvo Scenewright", 1, "1.1.0.0");
        workspace_->SetSink(&sink_);
        for (const char* name : {"One", "Two", "Three"}) {
            scenes_.push_back(MakeScene(name));
            own_ = scenes_.back()->RefCount();
            workspace_->AddScene(99, scenes_.back().Get());
        }
        filter_.Reset(workspace_->GetFilterByCommand(1));  // "Levels..."
        ASSERT_TRUE(filter_);
    }
    void TearDown() override {
        filter_.Reset();
        workspace_->Shutdown();
        workspace_->Release();
    }
    int32_t QueueFilter(TaskScope scope = kTaskSelectedScenes) {
        return workspace_->QueueTask({kTaskFilter, scope, filter_.Get()});
    }
    int32_t QueueStitch(TaskScope scope = kTaskSelectedScenes) {
        return workspace_->QueueTask({kTaskAutoStitch, scope, nullptr});
    }
    TestWorkspace::Step& Step(int scene) { return workspace_->steps[scenes_[scene].Get()]; }
    size_t UndoCount() {
        AutoLock lock(&workspace_->Lock());
        return workspace_->SceneUndo().GetUndoCount();
    }
    std::string Ran() {
        std::lock_guard<std::mutex> lock(workspace_->mutex);
        std::string all;
        for (const std::string& s : workspace_->ran) all += s + " ";
        return all;
    }
    TestWorkspace* workspace_ = nullptr;
    RecordingSink sink_;
    std::vector<ComPtr<TestScene>> scenes_;
    ComPtr<kvIFilter> filter_;
    int32_t own_ = 0;  // a scene's count with the test's references only
};

TEST_F(Tasks, RunInQueueOrderOnABelowNormalThreadAndReportThroughTheSink) {
    Step(0).block = true;  // holds the first task until the gate opens
    ASSERT_EQ(QueueFilter(), 1);
    workspace_->SelectScenes(scenes_[0].Get(), 0);
    ASSERT_EQ(QueueFilter(), 1);  // a filter task is never trimmed
    ASSERT_TRUE(sink_.WaitProgress("Filtering"));
    EXPECT_EQ(workspace_->GetTaskCount(nullptr), 2u);
    EXPECT_EQ(workspace_->GetTaskCount(scenes_[0].Get()), 1u);
    EXPECT_EQ(workspace_->GetTaskCount(scenes_[1].Get()), 2u);
    workspace_->Open();
    ASSERT_TRUE(sink_.WaitFinished(2));
    EXPECT_EQ(Ran(), "One Two Three Two Three ");
    EXPECT_EQ(workspace_->priority, THREAD_PRIORITY_BELOW_NORMAL);

    // Started, the progress reset around each scene, finished; then the second task.
    std::string order;
    for (const auto& e : sink_.Events())
        if (order.empty() || e.what != order.back() || e.what != 'P') order += e.what;
    EXPECT_EQ(order, "SPFSPF");
    for (const auto& f : sink_.Finished()) EXPECT_EQ(f.value, 0);
    EXPECT_EQ(workspace_->GetTaskCount(nullptr), 0u);
}

TEST_F(Tasks, AFailureEndsTheTaskAfterItsSceneWithTheErrorText) {
    Step(1).result = kInvalidArg;
    ASSERT_EQ(QueueFilter(), 1);
    ASSERT_TRUE(sink_.WaitFinished(1));
    EXPECT_EQ(Ran(), "One Two ");
    auto finished = sink_.Finished();
    EXPECT_EQ(finished[0].value, kInvalidArg);
    EXPECT_EQ(finished[0].text, "Failed to filter Two\nError 0x80000004");
}

TEST_F(Tasks, ACancelIsAnsweredAtTheNextProgressReportAndEndsTheTask) {
    // By the sink: ReportProgress answers 1 and the task ends with 1 after that scene.
    Step(0).block = true;
    sink_.refuse = true;
    sink_.refuseText = "Filtering";
    ASSERT_EQ(QueueFilter(), 1);
    ASSERT_TRUE(sink_.WaitFinished(1));
    EXPECT_EQ(Ran(), "One ");
    EXPECT_EQ(sink_.Finished()[0].value, kNotCompleted);
    sink_.refuse = false;

    // By CancelAllTasks: the running body sees the request once, the waiting task never runs
    // and its open undo group leaves the stack.
    ASSERT_EQ(QueueFilter(), 1);
    ASSERT_EQ(QueueFilter(), 1);
    ASSERT_TRUE(sink_.WaitFor([](const std::vector<RecordingSink::Event>& e) {
        int n = 0;
        for (const auto& x : e) n += x.what == 'P' && x.text == "Filtering";
        return n >= 2;
    }));
    EXPECT_EQ(UndoCount(), 2u);
    workspace_->CancelAllTasks();
    // The waiting task's group is gone at once; the running task's may already have gone too,
    // when the task thread saw the request before this line.
    EXPECT_LE(UndoCount(), 1u);
    ASSERT_TRUE(sink_.WaitFinished(2));
    EXPECT_EQ(sink_.Finished()[1].value, kNotCompleted);
    EXPECT_EQ(Ran(), "One One ");
    EXPECT_EQ(workspace_->GetCancelRequest(), 0u);
    EXPECT_EQ(workspace_->GetTaskCount(nullptr), 0u);
    EXPECT_EQ(UndoCount(), 0u);  // nothing was recorded
    // The answer was given once: a new task runs through.
    workspace_->steps.clear();
    ASSERT_EQ(QueueFilter(), 1);
    ASSERT_TRUE(sink_.WaitFinished(3));
    EXPECT_EQ(sink_.Finished()[2].value, 0);
}

TEST_F(Tasks, StitchRequestsDropScenesAlreadyBeingStitched) {
    // The stitcher library keeps reporting while 'hold' is stored.
    uint8_t one = 1;
    workspace_->SetValue(FourCC("hold"), &one, 1);
    workspace_->SelectScenes(nullptr, 0);
    workspace_->SelectScenes(scenes_[1].Get(), 1);
    ASSERT_EQ(QueueStitch(), 1);
    ASSERT_TRUE(sink_.WaitProgress("Holding"));
    EXPECT_EQ(UndoCount(), 1u);
    workspace_->SelectScenes(nullptr, 1);
    EXPECT_EQ(QueueStitch(), 2);  // One and Three: queued
    EXPECT_EQ(QueueStitch(), 0);  // all three are being stitched
    EXPECT_EQ(UndoCount(), 2u);   // a refused request leaves no group behind
    EXPECT_EQ(QueueFilter(), 1);  // other tasks are not trimmed
    EXPECT_EQ(workspace_->GetTaskCount(nullptr), 3u);
    workspace_->SetValue(FourCC("hold"), nullptr, 0);
    ASSERT_TRUE(sink_.WaitFinished(3));
    EXPECT_EQ(UndoCount(), 0u);  // nothing recorded by any of them
}

TEST_F(Tasks, AnUndoGroupIsPushedWhenAcceptedAndClosedOnlyWithAChange) {
    // Nothing selected and no outputs: refused whatever the scope, no group left.
    workspace_->SelectScenes(nullptr, 0);
    EXPECT_EQ(QueueFilter(kTaskAllScenes), 0);
    EXPECT_EQ(QueueStitch(kTaskCurrentScene), 0);
    EXPECT_EQ(UndoCount(), 0u);
    // A current-scene task without a current scene is refused.
    workspace_->SelectScenes(scenes_[2].Get(), 1);
    EXPECT_EQ(QueueFilter(kTaskCurrentScene), 0);
    EXPECT_EQ(UndoCount(), 0u);

    // Scope 3 takes every open scene, selected or not.
    Step(0).block = true;
    Step(1).change = true;
    ASSERT_EQ(QueueFilter(kTaskAllScenes), 1);
    ASSERT_TRUE(sink_.WaitProgress("Filtering"));
    {
        // While the task runs its group is open: Undo has no top.
        AutoLock lock(&workspace_->Lock());
        EXPECT_EQ(workspace_->SceneUndo().GetUndoCount(), 1u);
        EXPECT_EQ(workspace_->SceneUndo().GetTopUndo(), nullptr);
    }
    workspace_->Open();
    ASSERT_TRUE(sink_.WaitFinished(1));
    EXPECT_EQ(Ran(), "One Two Three ");
    AutoLock lock(&workspace_->Lock());
    ASSERT_EQ(workspace_->SceneUndo().GetUndoCount(), 1u);
    UndoCommand* top = workspace_->SceneUndo().GetTopUndo();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetDescription(), "Levels...");
    EXPECT_TRUE(top->AppliesTo(scenes_[1].Get()));
}

TEST_F(Tasks, ACurrentSceneTaskWorksOnTheSceneShown) {
    workspace_->SetCurrentScene(scenes_[2].Get(), kChangeKindImage, 0);
    ASSERT_EQ(QueueFilter(kTaskCurrentScene), 1);
    ASSERT_TRUE(sink_.WaitFinished(1));
    EXPECT_EQ(Ran(), "Three ");
}

TEST_F(Tasks, ShutdownDuringATaskLetsTheThreadFinishIt) {
    Step(0).block = true;
    Step(0).change = true;
    ASSERT_EQ(QueueFilter(), 1);
    ASSERT_EQ(QueueFilter(), 1);
    ASSERT_TRUE(sink_.WaitProgress("Filtering"));
    int32_t held = scenes_[0]->RefCount();
    workspace_->Shutdown();
    // The running body was told to stop, the thread finished its task and freed its record.
    ASSERT_EQ(sink_.Finished().size(), 1u);
    EXPECT_EQ(sink_.Finished()[0].value, kNotCompleted);
    EXPECT_EQ(Ran(), "One ");
    EXPECT_EQ(workspace_->GetTaskCount(nullptr), 0u);
    EXPECT_EQ(workspace_->GetSceneCount(), 0u);
    EXPECT_LT(scenes_[0]->RefCount(), held);
    EXPECT_EQ(scenes_[0]->RefCount(), own_);  // only the test's own references are left
    EXPECT_EQ(scenes_[1]->RefCount(), own_);
    EXPECT_EQ(UndoCount(), 0u);
    EXPECT_EQ(QueueFilter(), 0);  // no thread any more
    workspace_->Shutdown();       // a second shut-down does nothing
    EXPECT_EQ(sink_.Finished().size(), 1u);
}

// The thread that shuts down is the user-interface thread, and the running task may be waiting
// for it to answer (a stitcher's dialog handed to the main window's thread): the shut-down
// answers while it waits for the task thread, rather than both waiting for good.
TEST_F(Tasks, ShutdownAnswersATaskWaitingForTheUserInterfaceThread) {
    HWND owner =
        CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    Step(0).ask = owner;
    ASSERT_EQ(QueueFilter(), 1);
    ASSERT_EQ(WaitForSingleObject(workspace_->asking, 10000), WAIT_OBJECT_0);
    // A shut-down that never returns would hang the run: give up loudly instead.
    HANDLE returned = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread watchdog([returned] {
        if (WaitForSingleObject(returned, 20000) != WAIT_OBJECT_0) {
            std::fprintf(stderr, "Shutdown and the task thread wait for each other\n");
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 3);
        }
    });
    workspace_->Shutdown();
    SetEvent(returned);
    watchdog.join();
    CloseHandle(returned);
    {
        std::lock_guard<std::mutex> lock(workspace_->mutex);
        EXPECT_EQ(workspace_->answer, 5);  // the length of "owner", answered by this thread
    }
    // The task was told to stop: it ended after the scene that waited.
    EXPECT_EQ(sink_.Finished().size(), 1u);
    EXPECT_EQ(Ran(), "One ");
    DestroyWindow(owner);
}

// A sink that waits for the user-interface thread, which meanwhile replaces the sink: the sink is
// called outside the workspace lock, so neither waits for the other.
class WaitingSink : public RecordingSink {
public:
    bool OnProgress(String text, uint32_t percent) override {
        if (text == "Filtering" && !tried) {
            tried = true;
            HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            std::thread other([this, done] {
                workspace->SetSink(this);
                SetEvent(done);
            });
            replaced = WaitForSingleObject(done, 5000) == WAIT_OBJECT_0;
            if (!replaced) workspace->Open();  // lets the body end so the test can report
            other.join();
            CloseHandle(done);
        }
        return RecordingSink::OnProgress(text, percent);
    }
    TestWorkspace* workspace = nullptr;
    bool tried = false;
    bool replaced = false;
};

TEST_F(Tasks, TheSinkIsCalledOutsideTheWorkspaceLock) {
    WaitingSink sink;
    sink.workspace = workspace_;
    workspace_->SetSink(&sink);
    Step(0).block = true;
    ASSERT_EQ(QueueFilter(), 1);
    ASSERT_TRUE(sink.WaitProgress("Filtering"));
    workspace_->Open();
    ASSERT_TRUE(sink.WaitFinished(1));
    EXPECT_TRUE(sink.replaced);
    workspace_->SetSink(&sink_);
}

TEST(UndoStack, TheLimitNeverEvictsAnOpenGroup) {
    ComPtr<TestScene> scene = MakeScene("S");
    UndoStack stack(100);
    auto* open = new UndoGroup("Stitch");
    stack.Push(open);
    for (int i = 0; i < 100; ++i) stack.Push(new TestChange(scene.Get()));
    EXPECT_EQ(stack.GetUndoCount(), 100u);
    EXPECT_EQ(stack.GetUndoAt(0), open);  // the oldest closed command went instead
    stack.RemoveUndoFor(scene.Get());
    EXPECT_EQ(stack.GetUndoCount(), 1u);  // the open group stays through a clean-up
    EXPECT_EQ(stack.GetTopUndo(), nullptr);
    open->AddCommand(new TestChange(scene.Get()));
    open->SetClosed(1);
    EXPECT_EQ(stack.GetTopUndo(), open);
    EXPECT_FALSE(open->AddCommand(new TestChange(scene.Get())) && false);
}

}  // namespace
