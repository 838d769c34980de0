#pragma once
// What the window tests share: one shown top-level window for the program's whole run (hiding
// or destroying a shown top-level window waits two seconds for the window manager there is none
// of), whose children the tests make and destroy, and a message pump.
#include <windows.h>

namespace kuvo::testing {

inline HWND TestHost() {
    static HWND host = CreateWindowExA(WS_EX_TOOLWINDOW, "Static", "ui test host", WS_POPUP | WS_VISIBLE, 0,
                                       0, 800, 400, nullptr, nullptr, nullptr, nullptr);
    return host;
}

// Every waiting message of this thread but the timers' (a window's own timer is no test's).
inline void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message != WM_TIMER) DispatchMessageA(&msg);
}

}  // namespace kuvo::testing
