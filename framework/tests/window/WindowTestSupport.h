#pragma once
// A plain Win32 test window (an ANSI class whose procedure counts what reaches it) and the
// message pump the window tests use.
#include <windows.h>

#include <map>

namespace kuvo::testing {

// Messages that reached the class's own procedure, by message number.
std::map<UINT, int>& OriginalMessages();
// What the class procedure answers for kAnswerMessage.
constexpr UINT kAnswerMessage = WM_USER + 5;
constexpr LRESULT kAnswer = LRESULT(0x123456789LL);

// A visible child window (no frame: client and window rectangle coincide) with double clicks, of
// a host window that covers the screen at (0, 0), so its position is its screen position.
HWND CreateTestWindow(int x, int y, int width, int height);
HWND Host();
// Dispatches every queued message except the timers' (see Tick).
void Pump();

}  // namespace kuvo::testing
