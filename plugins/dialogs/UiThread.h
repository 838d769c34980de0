#pragma once
// Dialogs of a plug-in library are user-interface objects. A plug-in operation running on the
// task thread hands the dialog's run to the user-interface thread with this and waits for it,
// so the tables of dialogs and fields are only ever touched by that one thread.
//
// Each library that links this code has its own copy of it. The hidden window one copy makes
// (the host's, when it starts its plug-ins on its user-interface thread) is found by the others
// by its name among the message windows of the process.
#include <windows.h>

#include <cstdint>

namespace kuvo {

class UiThread {
public:
    // The thread whose message loop runs dialogs: the one that called EnsureWindow.
    static void SetThread(DWORD threadId);
    static DWORD Thread();
    // Runs fn(context) on the user-interface thread and waits for its answer; on that thread
    // itself it runs at once. The waiting thread blocks until the UI thread's loop takes the
    // posted message; kFail when the message cannot be posted.
    static intptr_t Run(intptr_t (*fn)(void* context), void* context);
    // Runs fn(context) on the thread that owns the owner window (a dialog's parent belongs to
    // the user-interface thread) and waits for its answer; at once when this thread owns it.
    // Without an owner window the hidden window of the user-interface thread stands in for it
    // (this library's, else one another library of the process made); without either the work
    // runs at once. Works without EnsureWindow in this library: the request rides on a message
    // sent to the window, taken by a hook on its thread before the window's own procedure sees it.
    static intptr_t Run(HWND owner, intptr_t (*fn)(void* context), void* context);
    // Called on the user-interface thread (the host calls it when it starts its plug-ins; a
    // plug-in may call it on its first call there): makes it the dialogs' thread and creates
    // the hidden message window through which other threads hand it work.
    static void EnsureWindow();
    // The hidden window of the user-interface thread: this library's, else another library's of
    // this process; null when none exists.
    static HWND Window();
    // The library (DLL or program) this copy of the dialogs code is linked into.
    static HMODULE Module();
};

}  // namespace kuvo
