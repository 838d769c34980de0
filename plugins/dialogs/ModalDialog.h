#pragma once
// Modal dialogs of the plug-in libraries. A plug-in library has no application framework, so its
// dialogs are plain dialog boxes run from the library's own resources; the dialog object receives
// the dialog's messages through the shared dialog procedure and one dialog table per library.
#include <windows.h>

#include <cstdint>

#include "dialogs/UiThread.h"
#include "object/Result.h"

namespace kuvo {

class ModalDialog {
public:
    // templateId: the dialog resource of the plug-in library; parent: the owner window.
    ModalDialog(uint16_t templateId, HWND parent);
    virtual ~ModalDialog();
    ModalDialog(const ModalDialog&) = delete;
    ModalDialog& operator=(const ModalDialog&) = delete;

    // Slot order of the dialog's handlers.
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnDestroy() {}
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnTimer(UINT_PTR /*timerId*/) {}
    // 1 (IDOK) and 2 (IDCANCEL) end the dialog and answer 1; any other control answers 0.
    virtual BOOL OnCommand(UINT notifyCode, UINT controlId);
    virtual INT_PTR OnNotify(NMHDR* /*header*/) { return 0; }
    virtual INT_PTR WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Runs the dialog: IDOK or IDCANCEL as given to EndDialog, -1 when it cannot be created (its
    // table entry is then removed again).
    INT_PTR DoModal();
    // The same dialog without a modal loop, for a caller that drives it itself (its messages
    // reach the object as DoModal's do; the caller destroys the window). Null when it cannot be
    // created.
    HWND Create();
    // Centres the dialog over a window (null: the parent of a child dialog, else the owner),
    // kept inside the parent's client area (a child) or the work area of the monitor (top level).
    void CenterWindow(HWND over);

    HWND Window() const { return window_; }
    HWND Item(int id) const { return GetDlgItem(window_, id); }
    uint16_t TemplateId() const { return templateId_; }
    // The module whose resources hold the template: the library this code is linked into,
    // unless set (a test running the templates of a resource library).
    static void SetResourceModule(HMODULE module);
    static HMODULE ResourceModule();

    // Decimal text of a number in a dialog item, and back (atoi of at most 255 characters; 0
    // when the item does not exist).
    void SetItemNumber(int id, int value);
    int GetItemNumber(int id) const;
    void SetItemText(int id, const char* text);
    void EnableItem(int id, bool enable);
    bool IsChecked(int id) const;
    void SetChecked(int id, bool checked);

private:
    friend INT_PTR CALLBACK SharedDialogProc(HWND, UINT, WPARAM, LPARAM);
    // A dialog that could not be created bound nothing: its entry would catch the next dialog's
    // messages, so it goes.
    void ForgetUnbound();
    HWND window_ = nullptr;
    uint16_t templateId_;
    HWND parent_;
};

INT_PTR CALLBACK SharedDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace kuvo
