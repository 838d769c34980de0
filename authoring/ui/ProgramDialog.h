#pragma once
// The dialog base of the program's own windows until they sit on the class library's dialog:
// a template of the program module's resources, run modally or created as a modeless child,
// whose messages reach the object's handlers.
#include <windows.h>

#include <cstdint>

namespace kuvo {

class ProgramDialog {
public:
    ProgramDialog(uint16_t templateId, HWND parent) : templateId_(templateId), parent_(parent) {}
    virtual ~ProgramDialog();
    ProgramDialog(const ProgramDialog&) = delete;
    ProgramDialog& operator=(const ProgramDialog&) = delete;

    // The id that ended the dialog (IDOK, IDCANCEL, ...); -1 when it cannot be created.
    INT_PTR DoModal();
    // A modeless dialog (a child when the template says so); false when it cannot be created.
    bool Create(HWND parent);
    HWND GetSafeHwnd() const { return window_; }
    HWND Item(int id) const { return GetDlgItem(window_, id); }

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    // Also the Escape key and the close box.
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // Controls other than OK and Cancel; true when handled.
    virtual bool OnCommand(UINT notifyCode, UINT id) { return false; }
    virtual void OnSize(UINT type, int width, int height) {}
    // Messages the handlers above do not cover; true when handled (the result in `result`).
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) { return false; }
    void EndDialog(INT_PTR result);

private:
    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);

    uint16_t templateId_;
    HWND parent_;
    HWND window_ = nullptr;
    bool modal_ = false;
};

}  // namespace kuvo
