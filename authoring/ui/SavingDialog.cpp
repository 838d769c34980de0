#include "ui/SavingDialog.h"

#include <algorithm>

#include "core/Workspace.h"
#include "mfc/App.h"

namespace kuvo {

BEGIN_MESSAGE_MAP(CSavingDlg, CDialog)
ON_MESSAGE(CSavingDlg::kProgressMessage, OnProgressMessage)
ON_MESSAGE(CSavingDlg::kFinishedMessage, OnFinishedMessage)
END_MESSAGE_MAP()

CSavingDlg::CSavingDlg(Workspace* workspace, const String& folder, CWnd* parent)
    : CDialog(kTemplate, parent), workspace_(workspace), folder_(folder) {}

CSavingDlg::~CSavingDlg() {
    AutoLock lock(&mutex_);
    window_ = nullptr;
}

BOOL CSavingDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    {
        AutoLock lock(&mutex_);
        cancel_ = 0;
        percent_ = 0;
        window_ = m_hWnd;
    }
    bar_.SubclassDlgItem(kBarId, this);
    bar_.SetStyle(CGradientProgressCtrl::kHorizontalGradient);
    bar_.SetShowText(true);
    // A task that could not be queued never reports its end: the dialog ends at once then, as
    // for a save that wrote nothing.
    bool queued = false;
    if (workspace_) {
        workspace_->SetOutputFolder(URL(folder_ + "\\"));
        queued = workspace_->QueueTask({kTaskExport, kTaskAllScenes, nullptr}) > 0;
    }
    if (!queued) {
        AutoLock lock(&mutex_);
        Post(kFinishedMessage, kStopped);
    }
    return TRUE;
}

void CSavingDlg::Post(UINT message, WPARAM wParam) {
    if (window_) ::PostMessageA(window_, message, wParam, 0);
}

void CSavingDlg::OnCancel() {
    // The question is asked holding the lock: the task waits at its next report until the
    // user has answered. The sink only stores and posts, and the workspace calls it outside
    // its own lock, so nothing else waits on this thread meanwhile.
    AutoLock lock(&mutex_);
    asking_ = true;
    if (AfxMessageBox("Are you sure you want to cancel saving?", MB_YESNO | MB_ICONQUESTION) == IDYES)
        cancel_ = 1;
    asking_ = false;
}

bool CSavingDlg::OnProgress(String text, uint32_t percent) {
    // Most reports repeat the last one (an exporter reports every row, the percent moves a
    // hundred times). Such a report needs neither the lock, whose every round is a call to the
    // system, nor a message, unless the Cancel question is open: then it waits here for the answer
    // as every report does.
    if (!asking_ && !cancel_ && text == text_ && int(percent) == percent_) return true;
    AutoLock lock(&mutex_);
    if (cancel_) return false;
    if (text != text_ || int(percent) != percent_) {
        text_ = text;
        percent_ = text.empty() ? 0 : int(percent);
        // One update message at a time: the window shows the values as they are when it takes
        // the message, so a change made before that needs no message of its own.
        if (!updatePosted_) {
            updatePosted_ = true;
            Post(kProgressMessage, 0);
        }
    }
    return true;
}

void CSavingDlg::OnTaskFinished(int32_t result, const String* errorText) {
    AutoLock lock(&mutex_);
    if (result == 1) {
        Post(kFinishedMessage, kStopped);
    } else if (result < 0) {
        error_ = errorText ? *errorText : String();
        Post(kFinishedMessage, kStopped);
    } else {
        Post(kFinishedMessage, kFinished);
    }
}

LRESULT CSavingDlg::OnProgressMessage(WPARAM, LPARAM) {
    String text;
    int percent;
    {
        AutoLock lock(&mutex_);
        updatePosted_ = false;
        text = cancel_ ? String("Cancelled. Please wait.") : text_;
        percent = percent_;
    }
    SetDlgItemText(kTextId, text.c_str());
    bar_.SetPos(std::clamp(percent, 0, 100));
    return Default();
}

LRESULT CSavingDlg::OnFinishedMessage(WPARAM result, LPARAM) {
    String error;
    {
        AutoLock lock(&mutex_);
        error = error_;
        window_ = nullptr;
    }
    if (!error.empty()) AfxMessageBox(error.c_str(), MB_OK);
    EndDialog(int(result));
    return Default();
}

int RunSave(Workspace* workspace, const String& folder, uint8_t preferAutoStitch, WorkspaceSink* previousSink,
            CWnd* parent) {
    CSavingDlg dialog(workspace, folder, parent);
    workspace->SetPreferAutoStitch(preferAutoStitch);
    workspace->SetSink(&dialog);
    const int result = int(dialog.DoModal());
    workspace->SetSink(previousSink);
    workspace->ClearOutputs();
    return result;
}

}  // namespace kuvo
