#pragma once
// The two dialogs of Combine Selected: the choice of an image mixer and of the number of scenes
// in one mix, then the progress of the combine task, which the dialog queues and watches as the
// workspace's sink while it runs.
#include <windows.h>

#include <cstdint>

#include "basic/simple/Mutex.h"
#include "basic/simple/String.h"
#include "core/WorkspaceSink.h"
#include "mfc/Dialog.h"
#include "ui/GradientProgressCtrl.h"

namespace kuvo {

class Workspace;

// A mixer's declared range of scenes per mix as the dialogs use it: a minimum of 0 counts as 1
// (a mix of nothing divides nothing), and a maximum below the minimum is the minimum.
struct MixCountRange {
    uint32_t minimum;
    uint32_t maximum;
    static MixCountRange From(uint32_t declaredMinimum, uint32_t declaredMaximum);
    uint32_t Clamp(int64_t count) const;
};

// "Select Image Mixer". The caller sets the mixer index and the count (selm and nmim) before
// the run and reads them back after OK.
class CSelectMixerDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 145;
    static constexpr int kListId = 1049;
    static constexpr int kCountId = 1032;
    static constexpr int kSpinId = 1050;

    CSelectMixerDlg(Workspace* workspace, CWnd* parent);
    int32_t mixerIndex = 0;
    int32_t count = 2;
    MixCountRange Range() const { return range_; }

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnMixerChosen();
    void OnCountChange();

private:
    Workspace* workspace_;
    MixCountRange range_{1, 1};
    bool filling_ = false;
    DECLARE_MESSAGE_MAP()
};

// "Mixing Selected Scenes...": queues the combine task on opening and ends with 1 when it
// finished, 2 when it was cancelled or failed (the failure's text shown first). The caller makes
// it the workspace's sink for the run.
class CMixingDlg : public CDialog, public WorkspaceSink {
public:
    static constexpr UINT kTemplate = 146;
    static constexpr int kTextId = 1008;
    static constexpr int kProgressId = 1006;
    static constexpr UINT kProgressMessage = WM_USER + 1;
    static constexpr UINT kFinishedMessage = WM_USER + 2;

    CMixingDlg(Workspace* workspace, int32_t mixerIndex, int32_t count, CWnd* parent);

    // Sink calls, on the task thread.
    void OnTaskStarted() override {}
    bool OnProgress(String text, uint32_t percent) override;
    void OnTaskFinished(int32_t result, const String* errorText) override;

    BOOL OnInitDialog() override;
    void OnCancel() override;
    bool CancelRequested();

private:
    LRESULT OnProgressMessage(WPARAM, LPARAM);
    LRESULT OnFinishedMessage(WPARAM, LPARAM);

    Workspace* workspace_;
    int32_t mixer_;
    int32_t count_;
    CGradientProgressCtrl progress_;
    Mutex mutex_;
    bool cancel_ = false;
    String text_;
    uint32_t percent_ = 0;
    String error_;
    DECLARE_MESSAGE_MAP()
};

}  // namespace kuvo
