#include "ui/SmallDialogs.h"

#include "core/Workspace.h"

namespace kuvo {

CSelectSceneTypeDlg::CSelectSceneTypeDlg(Workspace* workspace, uint32_t categoryIndex, HWND parent)
    : ProgramDialog(kTemplate, parent), workspace_(workspace), category_(categoryIndex) {}

BOOL CSelectSceneTypeDlg::OnInitDialog() {
    HWND list = Item(kListId);
    if (workspace_) {
        SceneTypeInfo category = {};
        category.size = sizeof category;
        workspace_->GetSceneTypeInfo(&category, category_);
        const uint32_t count = workspace_->GetFileTypeCount(category.category);
        for (uint32_t i = 0; i < count; ++i) {
            FileTypeInfo type = {};
            workspace_->GetFileTypeInfo(&type, category.category, i);
            // The 8-bit name, built from the wide one when only that exists.
            String name(type.name);
            SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
            type.name.Clear();
        }
        category.name.Clear();
    }
    SendMessageA(list, CB_SETCURSEL, WPARAM(selection_), 0);
    return TRUE;
}

void CSelectSceneTypeDlg::OnOK() {
    selection_ = int(SendMessageA(Item(kListId), CB_GETCURSEL, 0, 0));
    if (selection_ < 0) selection_ = -1;
    EndDialog(IDOK);
}

CTextPromptDlg::CTextPromptDlg(const String& prompt, const String& text, const String& title, HWND parent)
    : ProgramDialog(kTemplate, parent), prompt_(prompt), text_(text), title_(title) {}

BOOL CTextPromptDlg::OnInitDialog() {
    SetWindowTextA(GetSafeHwnd(), title_.c_str());
    SetDlgItemTextA(GetSafeHwnd(), kPromptId, prompt_.c_str());
    // Setting the text is a change as well: OK starts disabled for an empty text.
    SetDlgItemTextA(GetSafeHwnd(), kEditId, text_.c_str());
    EnableWindow(Item(IDOK), GetWindowTextLengthA(Item(kEditId)) > 0);
    return TRUE;
}

bool CTextPromptDlg::OnCommand(UINT notifyCode, UINT id) {
    if (id == UINT(kEditId) && notifyCode == EN_CHANGE) {
        EnableWindow(Item(IDOK), GetWindowTextLengthA(Item(kEditId)) > 0);
        return true;
    }
    return false;
}

void CTextPromptDlg::OnOK() {
    // Enter in the line reaches here too, also while OK is disabled.
    if (!IsWindowEnabled(Item(IDOK))) return;
    const int length = GetWindowTextLengthA(Item(kEditId));
    String text(size_t(length) + 1, '\0');
    GetDlgItemTextA(GetSafeHwnd(), kEditId, text.GetBuffer(), length + 1);
    text_ = text.TrimAtZero();
    EndDialog(IDOK);
}

CYesAllDlg::CYesAllDlg(const String& message, HWND parent)
    : ProgramDialog(kTemplate, parent), message_(message) {}

BOOL CYesAllDlg::OnInitDialog() {
    SetDlgItemTextA(GetSafeHwnd(), kMessageId, message_.c_str());
    return TRUE;
}

bool CYesAllDlg::OnCommand(UINT notifyCode, UINT id) {
    if (notifyCode == BN_CLICKED && (id == UINT(kYes) || id == UINT(kYesAll))) {
        EndDialog(INT_PTR(id));
        return true;
    }
    return false;
}

}  // namespace kuvo
