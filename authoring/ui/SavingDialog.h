#pragma once
// "Saving...": runs one save. It hands the output folder to the workspace, queues the export
// task over every scene, and is the workspace's sink while it runs: the task's reports are
// stored under the dialog's own lock and posted to its window, which shows them. Cancel asks
// first and then lets the task stop at its next report; the dialog ends when the task has.
#include <windows.h>

#include <atomic>

#include "basic/simple/Mutex.h"
#include "basic/simple/String.h"
#include "core/WorkspaceSink.h"
#include "mfc/Dialog.h"
#include "ui/GradientProgressCtrl.h"

namespace kuvo {

class Workspace;

class CSavingDlg : public CDialog, public WorkspaceSink {
public:
    static constexpr UINT kTemplate = 103;
    static constexpr int kTextId = 1008;
    static constexpr int kBarId = 1006;
    // Posted to the dialog's window: the stored progress changed; the task ended (wParam
    // kFinished or kStopped).
    static constexpr UINT kProgressMessage = WM_USER + 1;
    static constexpr UINT kFinishedMessage = WM_USER + 2;
    // The results of the modal run.
    static constexpr int kFinished = 1;
    static constexpr int kStopped = 2;

    // The folder without a trailing backslash; the workspace is not owned.
    CSavingDlg(Workspace* workspace, const String& folder, CWnd* parent);
    ~CSavingDlg() override;

    BOOL OnInitDialog() override;
    // Cancel and Escape: the question, then the request.
    void OnCancel() override;
    void OnOK() override {}

    // The sink, on the task thread: these only store and post, never touch a window.
    void OnTaskStarted() override {}
    bool OnProgress(String text, uint32_t percent) override;
    void OnTaskFinished(int32_t result, const String* errorText) override;

    // What the window shows.
    CGradientProgressCtrl& Bar() { return bar_; }

private:
    LRESULT OnProgressMessage(WPARAM, LPARAM);
    LRESULT OnFinishedMessage(WPARAM result, LPARAM);
    void Post(UINT message, WPARAM wParam);

    Workspace* workspace_;
    String folder_;
    Mutex mutex_;
    HWND window_ = nullptr;  // under the mutex: where the sink posts
    // Written under the mutex; read without it by a report that changes nothing.
    std::atomic<int> cancel_{0};
    std::atomic<bool> asking_{false};  // the Cancel question is open
    // Written by the task thread only (under the mutex), so the task thread reads them freely.
    String text_;
    int percent_ = 0;
    // An update message is posted and not yet handled: later changes ride on it.
    bool updatePosted_ = false;
    String error_;
    CGradientProgressCtrl bar_;
    DECLARE_MESSAGE_MAP()
};

// The save as the Save command runs it after the save dialog's OK: the workspace's stitcher
// choice for unstitched scenes, the Saving dialog as its sink, then the previous sink back and
// the queued outputs cleared. The Saving dialog's result (kFinished when every output was
// written).
int RunSave(Workspace* workspace, const String& folder, uint8_t preferAutoStitch, WorkspaceSink* previousSink,
            CWnd* parent);

}  // namespace kuvo
