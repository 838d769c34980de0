#include "WindowTestSupport.h"

namespace kuvo::testing {

std::map<UINT, int>& OriginalMessages() {
    static std::map<UINT, int> messages;
    return messages;
}

namespace {

LRESULT CALLBACK ClassProcedure(HWND h, UINT m, WPARAM w, LPARAM l) {
    ++OriginalMessages()[m];
    if (m == kAnswerMessage) return kAnswer;
    return DefWindowProcA(h, m, w, l);
}

const char* ClassName() {
    static ATOM atom = 0;
    if (!atom) {
        WNDCLASSA c = {};
        c.style = CS_DBLCLKS;
        c.lpfnWndProc = ClassProcedure;
        c.hInstance = GetModuleHandleA(nullptr);
        c.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
        c.lpszClassName = "KuvoTestWindow";
        atom = RegisterClassA(&c);
    }
    return "KuvoTestWindow";
}

}  // namespace

HWND Host() {
    // Destroying a top-level window waits for the window manager there is none of: the host
    // lives as long as the program, and the test windows are its children.
    static HWND host = nullptr;
    if (!host) {
        host = CreateWindowExA(WS_EX_TOOLWINDOW, ClassName(), "host", WS_POPUP | WS_VISIBLE, 0, 0,
                               GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
        Pump();
    }
    return host;
}

HWND CreateTestWindow(int x, int y, int width, int height) {
    HWND h = CreateWindowExA(0, ClassName(), "test", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, x, y, width,
                             height, Host(), nullptr, GetModuleHandleA(nullptr), nullptr);
    SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    Pump();
    return h;
}

void Pump() {
    // Every message but the timers': a window's own timer (the leave timer of a window the
    // pointer entered) would tick whenever the machine is slow enough and raise events the test
    // did not ask for. Tests that need a tick send it themselves.
    MSG msg;
    auto next = [&msg] {
        return PeekMessageA(&msg, nullptr, 0, WM_TIMER - 1, PM_REMOVE) ||
               PeekMessageA(&msg, nullptr, WM_TIMER + 1, 0xFFFFFFFFu, PM_REMOVE);
    };
    for (int round = 0; round < 3; ++round) {
        while (next()) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(1);
    }
}

}  // namespace kuvo::testing
