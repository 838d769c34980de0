/*
 * Runs dialog boxes from resource templates and passes their messages to C++ objects. DoModal and
 * Create first add a table entry with a null window, then have Windows build the dialog with
 * SharedDialogProc as its procedure. That procedure finds the object by window handle, or binds
 * the waiting entry, and calls the virtual WindowProc, which splits messages into the handlers.
 * OnOK and OnCancel end a modal run through EndDialog. The item helpers work on window_, so they
 * need a dialog that has already received a message.
 */
#include "dialogs/ModalDialog.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace kuvo {
namespace {

// The library's dialogs in the order they were started; an entry's window is bound by the first
// message that reaches a window no entry knows yet.
std::vector<std::pair<HWND, ModalDialog*>>& DialogTable() {
    static std::vector<std::pair<HWND, ModalDialog*>> table;
    return table;
}

HMODULE g_resourceModule = nullptr;

}  // namespace

ModalDialog::ModalDialog(uint16_t templateId, HWND parent) : templateId_(templateId), parent_(parent) {}

// The table holds plain pointers, so the object's entries, bound or not, go before the object
// does; a later message would otherwise reach freed memory.
ModalDialog::~ModalDialog() {
    auto& table = DialogTable();
    for (auto it = table.begin(); it != table.end();) {
        it = it->second == this ? table.erase(it) : it + 1;
    }
}

void ModalDialog::SetResourceModule(HMODULE module) { g_resourceModule = module; }

HMODULE ModalDialog::ResourceModule() { return g_resourceModule ? g_resourceModule : UiThread::Module(); }

// IDOK becomes DoModal's answer. An override that stores the fields calls this last, and keeps the
// dialog open by returning without calling it.
void ModalDialog::OnOK() { EndDialog(window_, IDOK); }

void ModalDialog::OnCancel() { EndDialog(window_, IDCANCEL); }

// Goes by the control id alone and calls the virtual handlers, so an overridden OnOK still gets to
// check its fields.
BOOL ModalDialog::OnCommand(UINT /*notifyCode*/, UINT controlId) {
    switch (controlId) {
        case IDOK:
            OnOK();
            return TRUE;
        case IDCANCEL:
            OnCancel();
            return TRUE;
        default:
            return FALSE;
    }
}

INT_PTR ModalDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            CenterWindow(nullptr);
            return 0;
        case WM_DESTROY:
            OnDestroy();
            return 1;
        case WM_NOTIFY:
            return OnNotify(reinterpret_cast<NMHDR*>(lParam));
        case WM_INITDIALOG:
            // A dialog procedure never sees WM_CREATE (the dialog box is created before its
            // procedure is set): the dialog is centred here, before its own initialisation.
            CenterWindow(nullptr);
            return OnInitDialog();
        case WM_COMMAND:
            return OnCommand(HIWORD(wParam), LOWORD(wParam));
        case WM_TIMER:
            OnTimer(wParam);
            return 1;
        default:
            return 0;
    }
}

namespace {
// Templates use the slider and the other common controls.
void RegisterCommonControls() {
    // The static's initialiser runs once, at the first dialog start. It has to come before
    // creation, because a template naming an unregistered control class fails to open.
    static const bool registered = [] {
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
        return InitCommonControlsEx(&controls) != FALSE;
    }();
    (void)registered;
}
}  // namespace

void ModalDialog::ForgetUnbound() {
    auto& table = DialogTable();
    for (auto it = table.begin(); it != table.end();) {
        // An entry that already has its window stays until the destructor.
        it = (it->second == this && !it->first) ? table.erase(it) : it + 1;
    }
}

INT_PTR ModalDialog::DoModal() {
    RegisterCommonControls();
    // Added before the call below, since messages arrive while Windows is still building the
    // dialog.
    DialogTable().emplace_back(nullptr, this);
    const INT_PTR answer =
        DialogBoxParamA(ResourceModule(), MAKEINTRESOURCEA(templateId_), parent_, SharedDialogProc, 0);
    if (answer == -1) {
        ForgetUnbound();
    }
    return answer;
}

HWND ModalDialog::Create() {
    RegisterCommonControls();
    DialogTable().emplace_back(nullptr, this);
    HWND window =
        CreateDialogParamA(ResourceModule(), MAKEINTRESOURCEA(templateId_), parent_, SharedDialogProc, 0);
    if (!window) {
        ForgetUnbound();
    }
    return window;
}

void ModalDialog::CenterWindow(HWND over) {
    if (!IsWindow(window_)) {
        return;
    }
    const LONG style = GetWindowLongA(window_, GWL_STYLE);
    const bool child = (style & WS_CHILD) != 0;
    if (!over) {
        over = child ? GetParent(window_) : GetWindow(window_, GW_OWNER);
    }
    RECT own;
    GetWindowRect(window_, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    RECT area;
    RECT target;
    if (child) {
        HWND parent = GetParent(window_);
        GetClientRect(parent, &area);
        if (over) {
            GetClientRect(over, &target);
            // Turns both corners into the parent's client coordinates, the system in which a child
            // window is positioned.
            MapWindowPoints(over, parent, reinterpret_cast<POINT*>(&target), 2);
        } else {
            target = area;
        }
    } else {
        // A top-level dialog: over its owner (or the screen without one), kept on the owner's
        // monitor's work area.
        HMONITOR monitor = MonitorFromWindow(over ? over : window_, MONITOR_DEFAULTTONEAREST);
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        GetMonitorInfoA(monitor, &info);
        area = info.rcWork;
        // A hidden or minimised owner gives no useful place to centre on, so the work area is used
        // instead.
        if (over && IsWindowVisible(over) && !IsIconic(over)) {
            GetWindowRect(over, &target);
        } else {
            target = area;
        }
    }
    // An owner from 100 to 500 and a dialog 200 wide give 300 - 100 = 200. With an owner from 0 to
    // 100 and a width of 300 the result is -100, which the check below moves to a work area edge
    // at 0.
    int x = (target.left + target.right) / 2 - width / 2;
    int y = (target.top + target.bottom) / 2 - height / 2;
    if (x < area.left) {
        x = area.left;
    } else if (x + width > area.right) {
        x = area.right - width;
    }
    if (y < area.top) {
        y = area.top;
    } else if (y + height > area.bottom) {
        y = area.bottom - height;
    }
    SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ModalDialog::SetItemNumber(int id, int value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    SetDlgItemTextA(window_, id, text);
}

// Reads the leading number, so "12ab" gives 12. Empty text gives 0, the same as a missing item.
int ModalDialog::GetItemNumber(int id) const {
    HWND item = GetDlgItem(window_, id);
    if (!item) {
        return 0;
    }
    char text[256] = {};
    GetWindowTextA(item, text, sizeof(text));
    return std::atoi(text);
}

void ModalDialog::SetItemText(int id, const char* text) { SetDlgItemTextA(window_, id, text); }

void ModalDialog::EnableItem(int id, bool enable) {
    EnableWindow(GetDlgItem(window_, id), enable ? TRUE : FALSE);
}

// The third state of a three-state box counts as not checked.
bool ModalDialog::IsChecked(int id) const { return IsDlgButtonChecked(window_, id) == BST_CHECKED; }

void ModalDialog::SetChecked(int id, bool checked) {
    CheckDlgButton(window_, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

INT_PTR CALLBACK SharedDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& table = DialogTable();
    for (auto& entry : table) {
        if (entry.first == window) {
            // The handler may start another dialog and so grow the table, which invalidates the
            // loop's references; returning straight away means none is used afterwards.
            return entry.second->WindowProc(message, wParam, lParam);
        }
    }
    ModalDialog* bound = nullptr;
    for (auto& entry : table) {
        if (!entry.first) {
            entry.first = window;
            // Set before the first WindowProc call, because the handlers reach the dialog through
            // window_.
            entry.second->window_ = window;
            bound = entry.second;
        }
    }
    return bound ? bound->WindowProc(message, wParam, lParam) : FALSE;
}

}  // namespace kuvo
