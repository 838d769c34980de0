/*
 * Ties a dialog window made from a template to a C++ object, modal or modeless. The object's
 * address travels as the creation parameter and is kept in the window's DWLP_USER slot, from which
 * Procedure finds the object and passes messages to Handle. The link is cut at WM_NCDESTROY, the
 * window's last message.
 */
#include "ui/ProgramDialog.h"

#include "ui/TextFunctions.h"

namespace kuvo {

// The slot is cleared first, so messages sent during DestroyWindow no longer reach an object that
// is being destroyed.
ProgramDialog::~ProgramDialog() {
    if (window_ && !modal_) {
        SetWindowLongPtrA(window_, DWLP_USER, 0);
        DestroyWindow(window_);
    }
}

INT_PTR ProgramDialog::DoModal() {
    modal_ = true;
    INT_PTR result = DialogBoxParamA(GetProgramModule(), MAKEINTRESOURCEA(templateId_), parent_, Procedure,
                                     reinterpret_cast<LPARAM>(this));
    window_ = nullptr;
    return result;
}

bool ProgramDialog::Create(HWND parent) {
    modal_ = false;
    parent_ = parent;
    return CreateDialogParamA(GetProgramModule(), MAKEINTRESOURCEA(templateId_), parent, Procedure,
                              reinterpret_cast<LPARAM>(this)) != nullptr;
}

// A modeless dialog is just hidden: its window lives on until the destructor, and the result is
// dropped.
void ProgramDialog::EndDialog(INT_PTR result) {
    if (modal_)
        ::EndDialog(window_, result);
    else if (window_)
        ShowWindow(window_, SW_HIDE);
}

INT_PTR CALLBACK ProgramDialog::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        reinterpret_cast<ProgramDialog*>(lParam)->window_ = window;
    }
    auto* self = reinterpret_cast<ProgramDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when no object is attached yet.
    if (!self) return FALSE;
    INT_PTR result = self->Handle(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(window, DWLP_USER, 0);
        self->window_ = nullptr;
    }
    return result;
}

INT_PTR ProgramDialog::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = 0;
    // OnMessage sees messages first; returning true skips the standard handling below, including
    // OnInitDialog.
    if (OnMessage(message, wParam, lParam, result)) return result;
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case WM_COMMAND: {
            const UINT id = LOWORD(wParam), code = HIWORD(wParam);
            if (OnCommand(code, id)) return TRUE;
            if (id == IDOK && code == BN_CLICKED) {
                OnOK();
                return TRUE;
            }
            if (id == IDCANCEL) {
                OnCancel();
                return TRUE;
            }
            return FALSE;
        }
        case WM_SIZE:
            OnSize(UINT(wParam), LOWORD(lParam), HIWORD(lParam));
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace kuvo
