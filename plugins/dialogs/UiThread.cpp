#include "dialogs/UiThread.h"

#include <cstdio>

#include "object/Result.h"

namespace kuvo {
namespace {

// An address of this library's own: a function of internal linkage, which no other library's
// export can stand in for.
HMODULE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ThisModule), &module);
    return module;
}

}  // namespace

HMODULE UiThread::Module() { return ThisModule(); }

namespace {

constexpr UINT kRunMessage = WM_APP + 0x3A1;
// The hidden window's name, the same in every library's copy: how the copies find each other's.
constexpr char kUiWindowName[] = "KuvoPluginUiThread";
DWORD g_uiThread = 0;
HWND g_uiWindow = nullptr;

struct RunRequest {
    intptr_t (*fn)(void*);
    void* context;
    DWORD thread = 0;
    intptr_t answer = 0;
    bool done = false;
};

UINT RunOnOwnerMessage() {
    static const UINT message = RegisterWindowMessageA("KuvoPluginRunOnOwner");
    return message;
}

// The owner thread's hook: a request is recognised by the message, the marker in wParam and the
// thread it was meant for, and runs once.
LRESULT CALLBACK OwnerThreadHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (sent->message == RunOnOwnerMessage() && sent->wParam == static_cast<WPARAM>(0x4B55564F)) {
            auto* request = reinterpret_cast<RunRequest*>(sent->lParam);
            if (request && request->thread == GetCurrentThreadId() && !request->done) {
                request->done = true;
                request->answer = request->fn(request->context);
            }
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK UiWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunMessage) {
        auto* request = reinterpret_cast<RunRequest*>(lParam);
        return request->fn(request->context);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

void UiThread::SetThread(DWORD threadId) { g_uiThread = threadId; }

DWORD UiThread::Thread() { return g_uiThread; }

void UiThread::EnsureWindow() {
    // A window whose thread has ended went with it.
    if (g_uiWindow && IsWindow(g_uiWindow)) {
        return;
    }
    g_uiThread = GetCurrentThreadId();
    WNDCLASSA wc{};
    wc.lpfnWndProc = UiWindowProc;
    wc.hInstance = ThisModule();
    char name[64];
    std::snprintf(name, sizeof(name), "KuvoPluginUi%p", static_cast<void*>(wc.hInstance));
    wc.lpszClassName = name;
    RegisterClassA(&wc);
    g_uiWindow =
        CreateWindowExA(0, name, kUiWindowName, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

HWND UiThread::Window() {
    if (g_uiWindow && IsWindow(g_uiWindow)) {
        return g_uiWindow;
    }
    // Message windows of other processes are listed too.
    const DWORD process = GetCurrentProcessId();
    for (HWND window = FindWindowExA(HWND_MESSAGE, nullptr, nullptr, kUiWindowName); window;
         window = FindWindowExA(HWND_MESSAGE, window, nullptr, kUiWindowName)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == process) {
            return window;
        }
    }
    return nullptr;
}

intptr_t UiThread::Run(intptr_t (*fn)(void* context), void* context) {
    if (!g_uiThread || GetCurrentThreadId() == g_uiThread) {
        return fn(context);
    }
    if (!g_uiWindow) {
        return static_cast<intptr_t>(kFail);
    }
    // A sent message is handled by the window's own thread the next time it looks for messages
    // (its main loop or any modal loop), and this thread waits for the answer.
    RunRequest request{fn, context};
    return static_cast<intptr_t>(
        SendMessageA(g_uiWindow, kRunMessage, 0, reinterpret_cast<LPARAM>(&request)));
}

intptr_t UiThread::Run(HWND owner, intptr_t (*fn)(void* context), void* context) {
    // A window that is gone has no thread to show a dialog on: the work must not fall back to
    // this (perhaps the task) thread.
    if (owner && !IsWindow(owner)) {
        return static_cast<intptr_t>(kFail);
    }
    // Without an owner the dialog still belongs on the user-interface thread, when one is known.
    if (!owner) {
        owner = Window();
    }
    const DWORD ownerThread = owner ? GetWindowThreadProcessId(owner, nullptr) : 0;
    if (!ownerThread || ownerThread == GetCurrentThreadId()) {
        return fn(context);
    }
    if (g_uiWindow && ownerThread == g_uiThread) {
        return Run(fn, context);
    }
    RunRequest request{fn, context, ownerThread};
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, OwnerThreadHook, ThisModule(), ownerThread);
    if (!hook) {
        return static_cast<intptr_t>(kFail);
    }
    // The owner's thread handles the sent message the next time it looks for messages (its
    // main loop or a modal one); this thread waits for it.
    SendMessageA(owner, RunOnOwnerMessage(), static_cast<WPARAM>(0x4B55564F),
                 reinterpret_cast<LPARAM>(&request));
    UnhookWindowsHookEx(hook);
    return request.done ? request.answer : static_cast<intptr_t>(kFail);
}

}  // namespace kuvo
