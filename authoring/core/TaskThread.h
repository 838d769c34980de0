#pragma once
// Every long operation of the authoring program runs as a task on one persistent worker thread,
// one task at a time, in queue order. The workspace builds the task records; the thread owns them
// from the moment they are queued until it has finished them.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/interfaces/SceneTypeInterface.h"
#include "basic/simple/Mutex.h"
#include "basic/simple/Thread.h"

namespace kuvo {

class UndoGroup;

enum TaskType : uint32_t {
    kTaskCombine = 0,
    kTaskAutoStitch = 1,
    kTaskManualStitch = 2,
    kTaskFilter = 3,
    kTaskProperty = 4,
    kTaskExport = 5,
};

// Any value but 2 and 3 means the current scene.
enum TaskScope : uint32_t {
    kTaskCurrentScene = 1,
    kTaskSelectedScenes = 2,
    kTaskAllScenes = 3,
};

struct TaskRequest {
    TaskType type;
    TaskScope scope;
    kvIPlugin* plugin;  // the filter or metadata plug-in object of types 3 and 4, else null
};

inline bool IsStitchTask(uint32_t type) { return type == kTaskAutoStitch || type == kTaskManualStitch; }

struct Task {
    uint32_t id = 0;
    TaskType type = kTaskCombine;
    ComPtr<kvIPlugin> plugin;
    // Records the task's changes; owned by the scene undo stack once the task is accepted.
    UndoGroup* undoGroup = nullptr;
    std::vector<ComPtr<kvISceneType>> scenes;  // in the order of the open-scene list
    uint32_t viewKind = 0;                     // the workspace's view kind when queued
    uint8_t severalScenes = 0;
    // Set by RemoveAllTasks while the task runs: it stops after its current scene and the
    // thread still finishes it (guarded by the queue mutex).
    bool stopped = false;
};

// What the task thread asks of its owner while it runs a task, all on the task thread and never
// under the queue mutex (the owner takes its own lock inside these).
class TaskOwner {
public:
    virtual void NotifyTaskStarted() = 0;
    // Clears the progress display before and after each scene's body.
    virtual void ResetProgress() = 0;
    // The task's body for one scene: negative failure, kNotCompleted cancelled.
    virtual int32_t RunTaskBody(Task& task, kvISceneType* scene) = 0;
    // The scene has been worked on without failure: the view shows what became of it.
    virtual void ShowTaskResult(kvISceneType* scene) = 0;
    // The task has left the queue; its undo group is closed or dropped here.
    virtual void FinishTask(Task& task) = 0;
    virtual void NotifyTaskFinished(int32_t result) = 0;

protected:
    ~TaskOwner() = default;
};

class TaskThread : public Thread {
public:
    // How long the thread waits for work before it looks at its queue again.
    static constexpr DWORD kPollMilliseconds = 50;

    explicit TaskThread(TaskOwner* owner);
    // Stops and joins the thread; tasks still queued are destroyed.
    ~TaskThread() override;

    // Stitch tasks first lose every scene that a queued or running stitch task holds. Then 1 when
    // the task was queued whole, 2 when queued with some scenes dropped, 0 when it has no scene
    // left (the record is destroyed).
    int32_t QueueTask(std::unique_ptr<Task> task);
    // Tasks in the queue (the running one included) that hold the scene; with null, all of them.
    uint32_t CountTasks(kvISceneType* scene);
    // Hands every waiting task back to the caller and marks the running one stopped: the thread
    // lets it end after its current scene and then finishes and frees it itself.
    std::vector<std::unique_ptr<Task>> RemoveAllTasks();

    bool Run() override;

private:
    void RunTask(Task* task);

    TaskOwner* owner_;
    uint32_t nextId_ = 1;
    Mutex queueMutex_;
    std::vector<std::unique_ptr<Task>> queue_;  // the running task stays at the front until it ends
    Task* current_ = nullptr;
    HANDLE wake_;                      // auto-reset: set when a task is queued or the thread must stop
    HANDLE ended_;                     // manual-reset: set when Run has left its loop
    std::atomic<bool> ending_{false};  // the destructor has begun: no further task is taken
};

}  // namespace kuvo
