#include "core/TaskThread.h"

#include <algorithm>

namespace kuvo {

namespace {

// Waits for the event while answering the messages other threads send to this one. The thread
// that shuts the workspace down is the user-interface thread, and a running task may be waiting
// for it: a stitcher's settings dialog is handed to the thread that owns the main window.
void WaitAnsweringSentMessages(HANDLE event) {
    for (;;) {
        const DWORD woken = MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_SENDMESSAGE);
        if (woken == WAIT_OBJECT_0) return;
        if (woken != WAIT_OBJECT_0 + 1) {
            WaitForSingleObject(event, INFINITE);
            return;
        }
        // Only sent messages are handled; posted ones stay for the thread's own loop.
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

}  // namespace

TaskThread::TaskThread(TaskOwner* owner)
    : owner_(owner),
      wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      ended_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

TaskThread::~TaskThread() {
    ending_ = true;
    if (wake_) SetEvent(wake_);
    // The task that runs finishes first (it was told to stop); only then is the thread joined.
    if (ended_ && GetState() != kNotRunning && GetCurrentThreadId() != GetThreadId())
        WaitAnsweringSentMessages(ended_);
    Stop();
    std::vector<std::unique_ptr<Task>> left;
    {
        AutoLock lock(&queueMutex_);
        left.swap(queue_);
        current_ = nullptr;
    }
    left.clear();  // scene and plug-in references go outside the lock
    if (wake_) CloseHandle(wake_);
    if (ended_) CloseHandle(ended_);
}

int32_t TaskThread::QueueTask(std::unique_ptr<Task> task) {
    if (!task) return 0;
    std::unique_ptr<Task> refused;
    int32_t result = 0;
    {
        AutoLock lock(&queueMutex_);
        size_t wanted = task->scenes.size();
        if (IsStitchTask(task->type)) {
            for (const auto& queued : queue_) {
                if (!IsStitchTask(queued->type)) continue;
                auto& scenes = task->scenes;
                scenes.erase(std::remove_if(scenes.begin(), scenes.end(),
                                            [&queued](const ComPtr<kvISceneType>& s) {
                                                for (const auto& held : queued->scenes)
                                                    if (held.Get() == s.Get()) return true;
                                                return false;
                                            }),
                             scenes.end());
            }
        }
        if (task->scenes.empty()) {
            refused = std::move(task);
        } else {
            result = task->scenes.size() < wanted ? 2 : 1;
            task->id = nextId_++;
            queue_.push_back(std::move(task));
        }
    }
    if (result && wake_) SetEvent(wake_);
    return result;
}

uint32_t TaskThread::CountTasks(kvISceneType* scene) {
    AutoLock lock(&queueMutex_);
    if (!scene) return uint32_t(queue_.size());
    uint32_t count = 0;
    for (const auto& task : queue_)
        for (const auto& held : task->scenes)
            if (held.Get() == scene) {
                ++count;
                break;
            }
    return count;
}

std::vector<std::unique_ptr<Task>> TaskThread::RemoveAllTasks() {
    std::vector<std::unique_ptr<Task>> removed;
    AutoLock lock(&queueMutex_);
    for (auto& task : queue_) {
        if (task.get() == current_)
            task->stopped = true;
        else
            removed.push_back(std::move(task));
    }
    queue_.erase(std::remove(queue_.begin(), queue_.end(), nullptr), queue_.end());
    return removed;
}

bool TaskThread::Run() {
    while (!ending_ && !IsStopRequested()) {
        Task* task = nullptr;
        {
            AutoLock lock(&queueMutex_);
            if (!queue_.empty()) task = current_ = queue_.front().get();
        }
        if (task)
            RunTask(task);
        else
            WaitForSingleObject(wake_, kPollMilliseconds);
    }
    if (ended_) SetEvent(ended_);
    return false;
}

void TaskThread::RunTask(Task* task) {
    owner_->NotifyTaskStarted();
    int32_t result = 0;
    for (const auto& scene : task->scenes) {
        scene->SetHostTag(reinterpret_cast<HostTag>(task->undoGroup));
        owner_->ResetProgress();
        result = owner_->RunTaskBody(*task, scene.Get());
        scene->SetHostTag(0);
        owner_->ResetProgress();
        bool stopped;
        {
            AutoLock lock(&queueMutex_);
            stopped = task->stopped;
        }
        if (result < 0 || result == kNotCompleted || stopped) break;
        owner_->ShowTaskResult(scene.Get());
    }
    std::unique_ptr<Task> done;
    {
        AutoLock lock(&queueMutex_);
        auto it = std::find_if(queue_.begin(), queue_.end(),
                               [task](const std::unique_ptr<Task>& t) { return t.get() == task; });
        done = std::move(*it);
        queue_.erase(it);
        current_ = nullptr;
    }
    // Not under the queue mutex: the owner's lock is never taken inside it.
    owner_->FinishTask(*done);
    owner_->NotifyTaskFinished(result);
    done.reset();
}

}  // namespace kuvo
