/*
 * Puts data given at construction into dialog controls and brings the user's answer back. The
 * controls exist once the base OnInitDialog has run, so each dialog fills them after that call.
 * The scene type and text dialogs copy their answer into a member in OnOK before EndDialog, so
 * their getters still work when the window is gone; the question dialog answers through its
 * EndDialog code alone.
 */
#include "ui/SmallDialogs.h"

#include "core/Workspace.h"

namespace kuvo {

CSelectSceneTypeDlg::CSelectSceneTypeDlg(Workspace* workspace, uint32_t categoryIndex, CWnd* parent)
    : CDialog(kTemplate, parent), workspace_(workspace), category_(categoryIndex) {}

BOOL CSelectSceneTypeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    HWND list = ::GetDlgItem(m_hWnd, kListId);
    // Without a workspace the list stays empty; selecting entry 0 then has no effect and OnOK
    // reads back no selection.
    if (workspace_) {
        SceneTypeInfo category = {};
        category.size = sizeof category;
        // The type queries take the category's code, not its index, so the index is resolved to a
        // record first.
        workspace_->GetSceneTypeInfo(&category, category_);
        const uint32_t count = workspace_->GetFileTypeCount(category.category);
        for (uint32_t i = 0; i < count; ++i) {
            FileTypeInfo type = {};
            workspace_->GetFileTypeInfo(&type, category.category, i);
            // The 8-bit name, built from the wide one when only that exists.
            String name(type.name);
            ::SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
            type.name.Clear();
        }
        category.name.Clear();
    }
    ::SendMessageA(list, CB_SETCURSEL, WPARAM(selection_), 0);
    return TRUE;
}

void CSelectSceneTypeDlg::OnOK() {
    selection_ = int(SendDlgItemMessage(kListId, CB_GETCURSEL));
    // CB_GETCURSEL answers CB_ERR, a negative value, when nothing is chosen; callers see -1 for
    // that.
    if (selection_ < 0) selection_ = -1;
    EndDialog(IDOK);
}

BEGIN_MESSAGE_MAP(CTextPromptDlg, CDialog)
ON_EN_CHANGE(CTextPromptDlg::kEditId, OnTextChange)
END_MESSAGE_MAP()

CTextPromptDlg::CTextPromptDlg(const String& prompt, const String& text, const String& title, CWnd* parent)
    : CDialog(kTemplate, parent), prompt_(prompt), text_(text), title_(title) {}

BOOL CTextPromptDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowText(title_.c_str());
    SetDlgItemText(kPromptId, prompt_.c_str());
    // Setting the text is a change as well: OK starts disabled for an empty text.
    SetDlgItemText(kEditId, text_.c_str());
    OnTextChange();
    return TRUE;
}

void CTextPromptDlg::OnTextChange() {
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), ::GetWindowTextLengthA(::GetDlgItem(m_hWnd, kEditId)) > 0);
}

void CTextPromptDlg::OnOK() {
    // Enter in the line reaches here too, also while OK is disabled.
    if (!::IsWindowEnabled(::GetDlgItem(m_hWnd, IDOK))) return;
    // text_ is replaced here and not while typing, so leaving by Cancel keeps the text given at
    // construction.
    CString text;
    GetDlgItemText(kEditId, text);
    text_ = String(static_cast<const char*>(text));
    EndDialog(IDOK);
}

BEGIN_MESSAGE_MAP(CYesAllDlg, CDialog)
ON_BN_CLICKED(CYesAllDlg::kYes, OnYes)
ON_BN_CLICKED(CYesAllDlg::kYesAll, OnYesAll)
END_MESSAGE_MAP()

CYesAllDlg::CYesAllDlg(const String& message, CWnd* parent) : CDialog(kTemplate, parent), message_(message) {}

BOOL CYesAllDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(kMessageId, message_.c_str());
    return TRUE;
}

}  // namespace kuvo
