#include "ui/FrameSink.h"

#include "ui/TaskStatusBar.h"

namespace kuvo {

FrameSink::~FrameSink() { Disconnect(); }

void FrameSink::Connect(HWND frame, CTaskProgressPane* pane) {
    std::lock_guard<std::mutex> guard(lock_);
    frame_ = frame;
    pane_ = pane;
    if (!frame) {
        // Nobody will show what is queued: the task waiting for it goes on.
        failures_.clear();
        answered_ = posted_;
        shown_.notify_all();
    }
}

bool FrameSink::OnProgress(String text, uint32_t percent) {
    std::lock_guard<std::mutex> guard(lock_);
    // The pane stores the report and posts; it never waits for the user-interface thread.
    return pane_ ? pane_->SetProgress(text, int(percent)) : true;
}

void FrameSink::OnTaskFinished(int32_t result, const String* errorText) {
    std::unique_lock<std::mutex> guard(lock_);
    if (pane_) pane_->ResetCancel();
    if (result >= 0 || !frame_) return;
    failures_.push_back(errorText ? *errorText : String());
    const uint64_t mine = ++posted_;
    if (!::PostMessageA(frame_, kFailureMessage, 0, 0)) {
        failures_.pop_back();
        answered_ = posted_;
        return;
    }
    // The box is the user's answer to this task; the next task waits until it is closed.
    shown_.wait(guard, [&] { return answered_ >= mine; });
}

bool FrameSink::TakeFailure(String& text) {
    std::lock_guard<std::mutex> guard(lock_);
    if (failures_.empty()) return false;
    text = failures_.front();
    failures_.pop_front();
    return true;
}

void FrameSink::FailureShown() {
    std::lock_guard<std::mutex> guard(lock_);
    if (answered_ < posted_) ++answered_;
    shown_.notify_all();
}

}  // namespace kuvo
