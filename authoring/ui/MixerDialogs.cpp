/*
 * Lets the user pick a mixer and a count, then runs the combine task and shows its progress. In
 * the first dialog the list choice sets the allowed range, and the spin control and edit box are
 * kept within it until OK checks the count against the selection. In the second, the task thread
 * writes text, percentage and error under a mutex and posts messages, and the window thread copies
 * that state and updates the controls. A cancel only sets a flag that the next progress report
 * returns to the task; the dialog closes when the finished message arrives.
 */
#include "ui/MixerDialogs.h"

#include <commctrl.h>

#include <algorithm>

#include "core/Workspace.h"
#include "mfc/App.h"

namespace kuvo {

// The maximum is compared with the already raised minimum, so (0, 0) gives 1 to 1 and Clamp can
// rely on ordered ends.
MixCountRange MixCountRange::From(uint32_t declaredMinimum, uint32_t declaredMaximum) {
    MixCountRange range;
    range.minimum = std::max<uint32_t>(declaredMinimum, 1);
    range.maximum = std::max(declaredMaximum, range.minimum);
    return range;
}

// The 64-bit argument lets negative counts compare without wrapping: -5 in a range of 2 to 4 gives
// 2.
uint32_t MixCountRange::Clamp(int64_t count) const {
    if (count > int64_t(maximum)) return maximum;
    if (count < int64_t(minimum)) return minimum;
    return uint32_t(count);
}

BEGIN_MESSAGE_MAP(CSelectMixerDlg, CDialog)
ON_CBN_SELENDOK(CSelectMixerDlg::kListId, OnMixerChosen)
ON_EN_CHANGE(CSelectMixerDlg::kCountId, OnCountChange)
END_MESSAGE_MAP()

CSelectMixerDlg::CSelectMixerDlg(Workspace* workspace, CWnd* parent)
    : CDialog(kTemplate, parent), workspace_(workspace) {}

BOOL CSelectMixerDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    HWND spin = ::GetDlgItem(m_hWnd, kSpinId);
    ::SendMessageA(spin, UDM_SETBUDDY, WPARAM(::GetDlgItem(m_hWnd, kCountId)), 0);
    HWND list = ::GetDlgItem(m_hWnd, kListId);
    const uint32_t mixers = workspace_ ? workspace_->GetMixerCount() : 0;
    // A mixer that cannot be created or described still gets a row, with an empty name, because
    // the row number is later used as the mixer index.
    for (uint32_t i = 0; i < mixers; ++i) {
        String name;
        if (ComPtr<kvIImageMixer> mixer{workspace_->CreateMixer(i)}) {
            PluginInfo info{};
            info.size = sizeof info;
            if (mixer->GetInfo(&info) >= 0) name = info.name.Ansi();
            info.name.Clear();
        }
        ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    // A stale index is pulled into the list: with 3 mixers, 7 selects row 2 and -1 selects row 0.
    if (mixers > 0)
        ::SendMessageA(list, CB_SETCURSEL,
                       WPARAM(std::min<int64_t>(std::max<int32_t>(mixerIndex, 0), int64_t(mixers) - 1)), 0);
    // Selecting a row by message sends no notification, so the range is set up by hand.
    OnMixerChosen();
    return TRUE;
}

void CSelectMixerDlg::OnMixerChosen() {
    const int chosen = int(SendDlgItemMessage(kListId, CB_GETCURSEL));
    MixerInfo info{};
    info.size = sizeof info;
    bool known = false;
    if (chosen >= 0 && workspace_)
        if (ComPtr<kvIImageMixer> mixer{workspace_->CreateMixer(uint32_t(chosen))}) {
            known = mixer->GetMixerInfo(&info) >= 0;
            info.name.Clear();
        }
    range_ =
        known ? MixCountRange::From(info.minimumSources, info.maximumSources) : MixCountRange::From(1, 1);
    // Changing the range or position can rewrite the edit box, whose change notice would overwrite
    // the count halfway; the flag holds it off until the single call below.
    filling_ = true;
    SendDlgItemMessage(kSpinId, UDM_SETRANGE32, WPARAM(range_.minimum), LPARAM(range_.maximum));
    SendDlgItemMessage(kSpinId, UDM_SETPOS32, 0, LPARAM(range_.Clamp(count)));
    filling_ = false;
    OnCountChange();
}

void CSelectMixerDlg::OnCountChange() {
    if (filling_ || !m_hWnd) return;
    BOOL failed = FALSE;
    const LRESULT shown = SendDlgItemMessage(kSpinId, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&failed));
    // An empty or foreign text reads as the nearest end of the range.
    count = int32_t(range_.Clamp(failed ? 0 : int64_t(int32_t(shown))));
    // Text that already reads as the count is left alone, so ordinary typing is not rewritten.
    if (!failed && int64_t(int32_t(shown)) == count) return;
    filling_ = true;
    SendDlgItemMessage(kSpinId, UDM_SETPOS32, 0, LPARAM(count));
    filling_ = false;
}

void CSelectMixerDlg::OnOK() {
    BOOL failed = FALSE;
    const LRESULT shown = SendDlgItemMessage(kSpinId, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&failed));
    count = int32_t(range_.Clamp(failed ? 0 : int64_t(int32_t(shown))));
    mixerIndex = std::max(0, int(SendDlgItemMessage(kListId, CB_GETCURSEL)));
    // With 5 scenes selected and a count of 2 the remainder is 1 and the dialog stays open; no
    // selection gives 0 and passes.
    const uint32_t selected = workspace_ ? workspace_->GetSelectedSceneCount() : 0;
    // The count is at least 1 here (MixCountRange), so the test divides by something.
    if (selected % uint32_t(count) != 0) {
        AfxMessageBox("The number of scenes selected must be\na multiple of the number of scenes to mix.",
                      MB_OK);
        return;
    }
    EndDialog(IDOK);
}

BEGIN_MESSAGE_MAP(CMixingDlg, CDialog)
ON_MESSAGE(CMixingDlg::kProgressMessage, OnProgressMessage)
ON_MESSAGE(CMixingDlg::kFinishedMessage, OnFinishedMessage)
END_MESSAGE_MAP()

CMixingDlg::CMixingDlg(Workspace* workspace, int32_t mixerIndex, int32_t count, CWnd* parent)
    : CDialog(kTemplate, parent), workspace_(workspace), mixer_(mixerIndex), count_(count) {}

BOOL CMixingDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    {
        // Reset before the task is queued, since its thread may report at once.
        AutoLock lock(&mutex_);
        cancel_ = false;
        percent_ = 0;
    }
    progress_.SubclassDlgItem(kProgressId, this);
    progress_.SetStyle(CGradientProgressCtrl::kHorizontalGradient);
    progress_.SetShowText(true);
    int32_t queued = 0;
    if (workspace_) {
        workspace_->SelectMixer(uint32_t(std::max(mixer_, 0)), uint32_t(std::max(count_, 1)));
        queued = workspace_->QueueTask({kTaskCombine, kTaskSelectedScenes, nullptr});
    }
    // Nothing queued (no scenes selected, or the task thread is gone): no task will ever
    // report its end, so the dialog ends by itself rather than wait.
    if (queued <= 0) PostMessage(kFinishedMessage, 2, 0);
    return TRUE;
}

bool CMixingDlg::OnProgress(String text, uint32_t percent) {
    AutoLock lock(&mutex_);
    // A confirmed cancel stands until the task has ended.
    if (cancel_) return false;
    if (text != text_ || percent != percent_) {
        text_ = text;
        percent_ = text.empty() ? 0 : percent;
        // Posted, not sent: the handler takes this same mutex, so a send would leave both threads
        // waiting for each other.
        if (m_hWnd) ::PostMessageA(m_hWnd, kProgressMessage, 0, 0);
    }
    return true;
}

void CMixingDlg::OnTaskFinished(int32_t result, const String* errorText) {
    AutoLock lock(&mutex_);
    WPARAM ending = 1;
    // Tested before the sign, so a cancelled task leaves the error empty and no message box
    // appears.
    if (result == kNotCompleted) {
        ending = 2;
    } else if (result < 0) {
        error_ = errorText ? *errorText : String();
        ending = 2;
    }
    if (m_hWnd) ::PostMessageA(m_hWnd, kFinishedMessage, ending, 0);
}

bool CMixingDlg::CancelRequested() {
    AutoLock lock(&mutex_);
    return cancel_;
}

void CMixingDlg::OnCancel() {
    // The question is asked under the mutex: the task waits at its next report meanwhile.
    AutoLock lock(&mutex_);
    // The base handler is not called, as the task may still be reporting to this dialog.
    if (cancel_) return;
    if (AfxMessageBox("Are you sure you want to cancel this operation?", MB_YESNO | MB_ICONQUESTION) ==
        IDYES) {
        cancel_ = true;
        PostMessage(kProgressMessage, 0, 0);
    }
}

LRESULT CMixingDlg::OnProgressMessage(WPARAM, LPARAM) {
    String text;
    uint32_t percent;
    bool cancel;
    {
        // Copied out so that the task thread does not wait while the controls repaint.
        AutoLock lock(&mutex_);
        text = text_;
        percent = percent_;
        cancel = cancel_;
    }
    SetDlgItemText(kTextId, cancel ? "Cancelled. Please wait." : text.c_str());
    progress_.SetPos(int(percent));
    return 0;
}

LRESULT CMixingDlg::OnFinishedMessage(WPARAM ending, LPARAM) {
    String error;
    {
        AutoLock lock(&mutex_);
        error = error_;
    }
    if (!error.empty()) AfxMessageBox(error.c_str(), MB_OK | MB_ICONEXCLAMATION);
    // The ending serves as the dialog result: 1 equals IDOK and 2 equals IDCANCEL.
    EndDialog(int(ending));
    return 0;
}

}  // namespace kuvo
