#pragma once
// The main frame's side of the Workspace's notifications. The Workspace calls its sink on the
// task thread, and may still call a sink it read just before the sink was replaced, so this
// object is not the frame: it belongs to the application and lives until the Workspace has shut
// down. It never touches a window from the task thread: progress goes to the status bar's pane,
// which stores it and posts; a failure is queued here and a message is posted to the frame,
// which shows the box on the user-interface thread. The task thread waits for that box to be
// closed, holding no lock, and stops waiting when the frame lets go of the sink.
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "basic/simple/String.h"
#include "core/WorkspaceSink.h"

namespace kuvo {

class CTaskProgressPane;

class FrameSink : public WorkspaceSink {
public:
    // Posted to the frame when a failure waits to be shown.
    static constexpr UINT kFailureMessage = WM_APP + 0x37;

    FrameSink() = default;
    ~FrameSink() override;
    FrameSink(const FrameSink&) = delete;
    FrameSink& operator=(const FrameSink&) = delete;

    // The frame's window and its progress pane, from its creation until its close. Null for both
    // lets go: a task waiting for its failure box goes on, later reports find nobody.
    void Connect(HWND frame, CTaskProgressPane* pane);
    void Disconnect() { Connect(nullptr, nullptr); }

    void OnTaskStarted() override {}
    bool OnProgress(String text, uint32_t percent) override;
    void OnTaskFinished(int32_t result, const String* errorText) override;

    // User-interface thread: the oldest failure text waiting, false when none is.
    bool TakeFailure(String& text);
    // User-interface thread: the box of a failure taken has been closed.
    void FailureShown();

private:
    std::mutex lock_;
    std::condition_variable shown_;
    HWND frame_ = nullptr;
    CTaskProgressPane* pane_ = nullptr;
    std::deque<String> failures_;
    uint64_t posted_ = 0;    // failures handed to the frame
    uint64_t answered_ = 0;  // failures whose box was closed (or given up on)
};

}  // namespace kuvo
