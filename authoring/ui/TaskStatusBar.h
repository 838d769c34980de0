#pragma once
// The main frame's status bar with the task progress pane at its right end: the running task's
// text, a progress bar with its percentage and a Cancel button. Progress comes from the task
// thread; the pane stores it under its own lock and posts one update to its window, so the task
// thread never waits for the user-interface thread. The answer to a report says whether the
// user asked the task to stop.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "basic/simple/String.h"
#include "mfc/Dialog.h"
#include "mfc/Frame.h"
#include "ui/GradientProgressCtrl.h"

namespace kuvo {

class CTaskProgressPane : public CDialog {
public:
    // Template and control ids.
    static constexpr UINT kTemplate = 157;
    static constexpr int kTextId = 1008;
    static constexpr int kBarId = 1006;
    // Posted to the pane when a report is waiting to be shown.
    static constexpr UINT kUpdateMessage = WM_USER + 1;

    CTaskProgressPane() = default;
    ~CTaskProgressPane() override;

    // Any thread. Empty text (a scene of the task is done) clears the display; other text shows
    // the text and the percent, unless the user cancelled: then nothing changes. The answer is
    // false once Cancel was pressed, until the task ends.
    bool SetProgress(const String& text, int percent);
    // Any thread: the task has ended. Clears the cancel request and the display.
    void ResetCancel();
    bool IsCancelled() const { return cancel_.load() != 0; }

    CGradientProgressCtrl& Bar() { return bar_; }
    // What the pane shows now (user-interface thread).
    const String& ShownText() const { return shownText_; }

    BOOL OnInitDialog() override;
    // The Cancel button and the Escape key: the task is asked to stop; the pane stays.
    void OnCancel() override;
    // Enter does not close the pane either.
    void OnOK() override {}
    void OnSize(UINT type, int width, int height);
    void OnDestroy();

private:
    struct Report {
        String text;
        int percent = 0;
        // The display is cleared whatever the cancel request says (the task ended).
        bool reset = false;
    };
    void Store(const Report& report);
    LRESULT OnUpdate(WPARAM, LPARAM);

    CGradientProgressCtrl bar_;
    std::atomic<int> cancel_{0};
    std::mutex lock_;
    Report pending_;
    bool posted_ = false;
    HWND target_ = nullptr;  // under lock_: where updates are posted, null once the window goes
    String shownText_;
    DECLARE_MESSAGE_MAP()
};

class CTaskStatusBar : public CStatusBar {
public:
    // The space between the pane and the right end of the bar.
    static constexpr int kRightMargin = 15;

    // Sets the width of pane `index` of the bar (the frame gives pane 0 the width 180).
    void SetPaneWidth(int index, int width);
    bool SetProgress(const String& text, int percent) { return pane_.SetProgress(text, percent); }
    // The frame calls it when a task has ended.
    void ResetCancel() { pane_.ResetCancel(); }
    CTaskProgressPane& Pane() { return pane_; }

    // The bar, then the pane from its template as the bar's child, shown.
    int OnCreate(LPCREATESTRUCT cs);
    // The pane stays at the right end, 15 pixels from it.
    void OnSize(UINT type, int width, int height);

private:
    CTaskProgressPane pane_;
    DECLARE_MESSAGE_MAP()
};

}  // namespace kuvo
