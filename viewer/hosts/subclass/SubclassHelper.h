#pragma once
// wnd_subclass_helper.dll: one subclassing of a window shared by several clients, each called back
// for the window's palette and display-change messages. Clients load it by name and resolve the
// two exports by name.
#include <windows.h>

namespace kuvo::subclass {
// The callback of a registration; its result is ignored. The user data is pointer-sized: clients
// register engine handles with it.
typedef int(WINAPI* PaletteCallback)(INT_PTR userData);

// Sent to an observed window: drops the window's first registration.
constexpr UINT kDropFirstMessage = 21760;
}  // namespace kuvo::subclass

extern "C" {
// Registers (userData, callback) for the window; the first registration of a window subclasses it.
// Answers 0, also when nothing could be registered.
int WINAPI kuvoAttach(INT_PTR userData, HWND window, kuvo::subclass::PaletteCallback callback);
// Drops the first registration with this userData; the window's own procedure is back once its
// last registration has gone. Answers 0.
int WINAPI kuvoDetach(INT_PTR userData);
}
