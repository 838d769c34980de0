#pragma once
// What the workspace tests share: a recording sink, scenes built in the test program, and a
// workspace whose stitch body drives the test stitcher library and whose filter body the test
// steers scene by scene.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "TestScene.h"
#include "base/PluginText.h"
#include "core/Workspace.h"

namespace kuvo::testing {

class RecordingSink : public WorkspaceSink {
public:
    struct Event {
        char what;  // 'S' started, 'P' progress, 'F' finished
        std::string text;
        int32_t value;
    };

    void OnTaskStarted() override { Add({'S', "", 0}); }
    bool OnProgress(String text, uint32_t percent) override {
        Add({'P', text, int32_t(percent)});
        return !(refuse && text == refuseText);
    }
    void OnTaskFinished(int32_t result, const String* error) override {
        Add({'F', error ? *error : "", result});
    }

    std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // Waits (at most ten seconds) until the condition holds for the events so far.
    bool WaitFor(const std::function<bool(const std::vector<Event>&)>& condition) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return condition(events_); });
    }
    bool WaitFinished(size_t count) {
        return WaitFor([count](const std::vector<Event>& e) {
            size_t n = 0;
            for (const Event& x : e) n += x.what == 'F';
            return n >= count;
        });
    }
    bool WaitProgress(const std::string& text) {
        return WaitFor([&text](const std::vector<Event>& e) {
            for (const Event& x : e)
                if (x.what == 'P' && x.text == text) return true;
            return false;
        });
    }
    std::vector<Event> Finished() {
        std::vector<Event> out;
        for (const Event& e : Events())
            if (e.what == 'F') out.push_back(e);
        return out;
    }

    bool refuse = false;  // answer false to progress with refuseText
    std::string refuseText;

private:
    void Add(Event e) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(std::move(e));
        }
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

// A scene of the test program: category 'test' with the types 'fhmi' and '2hmi'.
// A new object starts with one reference, which the pointer adopts.
inline ComPtr<TestScene> MakeScene(const char* name, uint32_t type = FourCC("fhmi")) {
    ComPtr<TestScene> scene(
        new TestScene(FourCC("test"), "Test", {{FourCC("fhmi"), "F"}, {FourCC("2hmi"), "H"}}));
    scene->SetSceneType(type);
    scene->SetName(MakeTextRecord(name));
    return scene;
}

// A change the task's body records in its undo group.
class TestChange : public UndoCommand {
public:
    explicit TestChange(kvISceneType* scene) : UndoCommand("", scene) {}
    bool Execute() override { return true; }
};

class TestWorkspace : public Workspace {
public:
    // What the filter body does with one scene.
    struct Step {
        int32_t result = kOk;
        bool change = false;  // records one change in the task's group
        bool block = false;   // reports "Filtering" until the gate opens or it is told to stop
        // Waits for the window's thread to answer (as a dialog handed to the main window's
        // thread does): sets the asking event, then sends WM_GETTEXTLENGTH.
        HWND ask = nullptr;
    };

    TestWorkspace()
        : asking(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          gate_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~TestWorkspace() override {
        Open();
        Shutdown();
        CloseHandle(gate_);
        CloseHandle(asking);
    }
    void Open() { SetEvent(gate_); }

    std::map<kvISceneType*, Step> steps;
    std::vector<std::string> ran;  // scene names in the order the filter body saw them
    int priority = 0;              // of the thread the last body ran on
    std::mutex mutex;
    HANDLE asking;        // set by a body about to wait for a window's thread
    LRESULT answer = -1;  // what that thread answered

protected:
    int32_t AutoStitch(kvISceneType* scene) override {
        uint32_t type = 0;
        scene->GetSceneType(&type);
        const PluginEntry* entry = GetAutoStitcherInfo(0, type);
        if (!entry) return kFail;
        ComPtr<kvIAutoStitcher> stitcher;
        kvResult r = CreatePluginObject(entry->classId, IID_kvIAutoStitcher, stitcher.PutVoid());
        if (r >= 0) r = stitcher->Stitch(scene);
        if (r < 0) SetTaskError("Failed to stitch", scene, r);
        return r;
    }
    int32_t ApplyFilter(kvISceneType* scene, uint32_t, uint8_t, kvIFilter*) override {
        Step step;
        {
            std::lock_guard<std::mutex> lock(mutex);
            SafeArrayString name = EmptySafeArrayString();
            scene->GetName(&name);
            ran.push_back(name.Ansi());
            name.Clear();
            priority = GetThreadPriority(GetCurrentThread());
            if (steps.count(scene)) step = steps[scene];
        }
        if (step.change) {
            HostTag tag = 0;
            scene->GetHostTag(&tag);
            reinterpret_cast<UndoGroup*>(tag)->AddCommand(new TestChange(scene));
        }
        if (step.ask) {
            SetEvent(asking);
            const LRESULT got = SendMessageA(step.ask, WM_GETTEXTLENGTH, 0, 0);
            std::lock_guard<std::mutex> lock(mutex);
            answer = got;
        }
        if (step.block) {
            while (WaitForSingleObject(gate_, 2) != WAIT_OBJECT_0)
                if (ReportProgress(0, MakeTextRecord("Filtering"), 10) == kNotCompleted) return kNotCompleted;
        }
        if (step.result < 0) SetTaskError("Failed to filter", scene, step.result);
        return step.result;
    }

private:
    HANDLE gate_;
};

}  // namespace kuvo::testing
