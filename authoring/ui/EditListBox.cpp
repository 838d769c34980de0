#include "ui/EditListBox.h"

#include <algorithm>
#include <string>

namespace kuvo {
namespace {

// Posted to the list box to destroy an edit field that has ended: the field ends inside its own
// focus change, and a window is not destroyed from within its own message.
constexpr UINT kDestroyField = WM_APP + 0x151;

bool MultipleSelection(HWND list) {
    return (::GetWindowLongPtrA(list, GWL_STYLE) & (LBS_EXTENDEDSEL | LBS_MULTIPLESEL)) != 0;
}

}  // namespace

BEGIN_MESSAGE_MAP(CEditListBox::Field, CEdit)
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_CHAR()
END_MESSAGE_MAP()

void CEditListBox::Field::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (key == VK_RETURN) {
        ::SetFocus(::GetParent(m_hWnd));
        return;
    }
    Default();
}

void CEditListBox::Field::OnKeyUp(UINT key, UINT repeat, UINT flags) {
    if (key == VK_RETURN) {
        if (::GetFocus() == m_hWnd) ::SetFocus(::GetParent(m_hWnd));
        return;
    }
    Default();
}

void CEditListBox::Field::OnChar(UINT key, UINT repeat, UINT flags) {
    // The field is one line: Enter ends it and never becomes a line break.
    if (key == '\r' || key == '\n') return;
    Default();
}

BEGIN_MESSAGE_MAP(CEditListBox, CListBox)
ON_CONTROL_REFLECT(LBN_SELCHANGE, OnSelChange)
ON_WM_KEYUP()
ON_EN_KILLFOCUS(CEditListBox::kEditId, OnEditKillFocus)
ON_MESSAGE(kDestroyField, OnDestroyField)
END_MESSAGE_MAP()

CEditListBox::CEditListBox() = default;

CEditListBox::~CEditListBox() {
    if (edit_.m_hWnd) edit_.DestroyWindow();
}

void CEditListBox::RememberSelection() {
    rememberedCount_ = GetCount();
    rememberedSelection_.clear();
    if (MultipleSelection(m_hWnd)) {
        const int count = std::max(0, GetSelCount());
        rememberedSelection_.resize(size_t(count));
        if (count > 0) GetSelItems(count, rememberedSelection_.data());
    } else if (GetCurSel() >= 0) {
        rememberedSelection_.push_back(GetCurSel());
    }
}

void CEditListBox::OnSelChange() {
    std::vector<int> now;
    if (MultipleSelection(m_hWnd)) {
        const int count = std::max(0, GetSelCount());
        now.resize(size_t(count));
        if (count > 0) GetSelItems(count, now.data());
    } else if (GetCurSel() >= 0) {
        now.push_back(GetCurSel());
    }
    // A click on the one line that was already selected (alone or among others) renames it.
    const bool again = GetCount() == rememberedCount_ && !rememberedSelection_.empty() && now.size() == 1 &&
                       std::find(rememberedSelection_.begin(), rememberedSelection_.end(), now[0]) !=
                           rememberedSelection_.end();
    if (again) BeginEdit(now[0]);
    RememberSelection();
}

void CEditListBox::OnKeyUp(UINT key, UINT repeat, UINT flags) {
    if (key == VK_F2) {
        const int line = int(SendMessage(LB_GETCARETINDEX));
        if (line >= 0 && line < GetCount()) BeginEdit(line);
        return;
    }
    Default();
}

BOOL CEditListBox::BeginEdit(int index) {
    if (index < 0 || index >= GetCount()) return FALSE;
    if (editing_ >= 0) EndEdit();
    if (edit_.m_hWnd) edit_.DestroyWindow();
    RECT rect = {};
    GetItemRect(index, &rect);
    rect.top -= 2;
    rect.bottom += 2;
    if (!edit_.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_AUTOHSCROLL | ES_WANTRETURN, rect,
                      this, kEditId))
        return FALSE;
    editing_ = index;
    ::SetWindowPos(edit_.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CString text;
    GetText(index, text);
    edit_.SendMessage(WM_SETFONT, WPARAM(SendMessage(WM_GETFONT)), FALSE);
    edit_.SetWindowText(text);
    edit_.SetSel(0, -1);
    edit_.SetFocus();
    return TRUE;
}

void CEditListBox::OnEditKillFocus() {
    if (editing_ >= 0) EndEdit();
}

void CEditListBox::EndEdit() {
    const int index = editing_;
    // Hiding the field moves the focus, which ends it again: from here on it is no longer open.
    editing_ = -1;
    if (index < 0 || !edit_.m_hWnd) return;
    const int length = ::GetWindowTextLengthA(edit_.m_hWnd);
    std::string text(size_t(length) + 1, '\0');
    ::GetWindowTextA(edit_.m_hWnd, &text[0], length + 1);
    text.resize(size_t(length));
    // Whatever the parent answers, the field goes: a refused text leaves the line as it was.
    edit_.ShowWindow(SW_HIDE);
    ::PostMessageA(m_hWnd, kDestroyField, 0, 0);

    EditListNotify notify = {};
    notify.header.hwndFrom = m_hWnd;
    notify.header.idFrom = UINT_PTR(::GetDlgCtrlID(m_hWnd));
    notify.header.code = kEndEdit;
    notify.text = text.c_str();
    HWND parent = ::GetParent(m_hWnd);
    ending_ = index;
    const LRESULT accepted =
        parent ? ::SendMessageA(parent, WM_NOTIFY, notify.header.idFrom, reinterpret_cast<LPARAM>(&notify))
               : 0;
    ending_ = -1;
    if (accepted && ::IsWindow(m_hWnd)) ReplaceLine(index, text.c_str());
}

void CEditListBox::ReplaceLine(int index, const char* text) {
    if (index < 0 || index >= GetCount()) return;
    const DWORD_PTR data = GetItemData(index);
    DeleteString(UINT(index));
    InsertString(index, text);
    SetItemData(index, data);
    if (MultipleSelection(m_hWnd)) {
        SetSel(index, TRUE);
        SendMessage(LB_SETCARETINDEX, WPARAM(index), FALSE);
    } else {
        SetCurSel(index);
    }
}

LRESULT CEditListBox::OnDestroyField(WPARAM, LPARAM) {
    if (editing_ < 0 && edit_.m_hWnd) edit_.DestroyWindow();
    return 0;
}

}  // namespace kuvo
