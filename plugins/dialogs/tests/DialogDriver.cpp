/*
 * Two hooks on the calling thread share one global driver pointer, since a hook procedure has no
 * argument for its own data. The activation hook sees a dialog, notes its handle and posts it a
 * start message; the message hook meets that message when a loop takes it off the queue and runs
 * the next script there. The post between the two matters, because at activation the dialog is not
 * yet in its loop. Range message boxes skip the script queue: their text is recorded and IDOK is
 * posted. One driver at a time may live, as the constructor overwrites the pointer and the
 * destructor clears it.
 */
#include "DialogDriver.h"

#include <algorithm>

namespace kuvo::testing {
namespace {

DialogDriver* g_driver = nullptr;
constexpr UINT kStartScript = WM_APP + 0x2D1;
constexpr WPARAM kMarker = 0x4B44;

std::string WindowText(HWND window) {
    char text[2048] = {};
    GetWindowTextA(window, text, sizeof(text));
    return text;
}

// Under a shared desktop another test program's dialog can be activated while this thread's
// hook is in place: only dialogs of this thread are driven.
bool IsDialog(HWND window) {
    if (GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) {
        return false;
    }
    char name[32] = {};
    GetClassNameA(window, name, sizeof(name));
    return std::string(name) == "#32770";
}

}  // namespace

DialogDriver::DialogDriver() {
    g_driver = this;
    cbt_ = SetWindowsHookExA(WH_CBT, &DialogDriver::OnCbt, nullptr, GetCurrentThreadId());
    messages_ = SetWindowsHookExA(WH_GETMESSAGE, &DialogDriver::OnMessage, nullptr, GetCurrentThreadId());
}

DialogDriver::~DialogDriver() {
    UnhookWindowsHookEx(messages_);
    UnhookWindowsHookEx(cbt_);
    g_driver = nullptr;
}

LRESULT CALLBACK DialogDriver::OnCbt(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && g_driver) {
        HWND window = reinterpret_cast<HWND>(wParam);
        auto& started = g_driver->started_;
        // A window is activated again when it comes back to the front, for example after a message
        // box over it closes. Looking it up in started_ keeps a second activation from using up
        // another script.
        if (IsDialog(window) && std::find(started.begin(), started.end(), window) == started.end()) {
            started.push_back(window);
            const std::string caption = WindowText(window);
            if (caption == "Out of Range Error") {
                // The message box's text is its static control 0xFFFF.
                g_driver->messages.push_back(WindowText(GetDlgItem(window, 0xFFFF)));
                PostMessageA(window, WM_COMMAND, IDOK, 0);
            } else {
                g_driver->captions.push_back(caption);
                PostMessageA(window, kStartScript, kMarker, 0);
            }
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK DialogDriver::OnMessage(int code, WPARAM wParam, LPARAM lParam) {
    auto* msg = reinterpret_cast<MSG*>(lParam);
    // The hook also sees messages that are peeked at and left in the queue. Without the PM_REMOVE
    // test one start message could run two scripts.
    if (code == HC_ACTION && wParam == PM_REMOVE && g_driver && msg->message == kStartScript &&
        msg->wParam == kMarker) {
        // As WM_NULL the message means nothing to the dialog when the loop dispatches it after the
        // script.
        msg->message = WM_NULL;
        HWND dialog = msg->hwnd;
        if (g_driver->scripts_.empty()) {
            Press(dialog, IDCANCEL);
        } else {
            // Taken off the queue before it runs: a script may open another dialog, whose inner
            // loop comes back here and must find the following script at the front.
            Script script = std::move(g_driver->scripts_.front());
            g_driver->scripts_.pop_front();
            script(dialog);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

std::string DialogDriver::Text(HWND dialog, int id) { return WindowText(GetDlgItem(dialog, id)); }

void DialogDriver::Type(HWND dialog, int id, const std::string& text) {
    SetDlgItemTextA(dialog, id, text.c_str());
}

void DialogDriver::Press(HWND dialog, int id) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// CB_SETCURSEL does not notify the parent, so the selection change is sent by hand.
void DialogDriver::Choose(HWND dialog, int id, int index) {
    SendDlgItemMessageA(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

int DialogDriver::Chosen(HWND dialog, int id) {
    return static_cast<int>(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0));
}

bool DialogDriver::Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

bool DialogDriver::Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

void DialogDriver::Leave(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), WM_KILLFOCUS, 0, 0); }

}  // namespace kuvo::testing
