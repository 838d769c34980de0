/*
 * Catches the range message boxes of the calling thread and points the dialogs at a template
 * library lying beside the test program. The catcher's constructor sets the global pointer that
 * the hook procedure fills, and its destructor removes the hook and clears both globals, so one
 * catcher at a time may live.
 */
#include "DialogTesting.h"

#include <string>

namespace kuvo::testing {
namespace {

MessageBoxCatcher* g_catcher = nullptr;
HHOOK g_hook = nullptr;

std::string WindowText(HWND window) {
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof(text));
    return text;
}

LRESULT CALLBACK CatchBoxes(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && g_catcher) {
        HWND window = reinterpret_cast<HWND>(wParam);
        // Another test program's message box can be activated on the shared desktop.
        if (GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId()) {
            return CallNextHookEx(g_hook, code, wParam, lParam);
        }
        char className[32] = {};
        GetClassNameA(window, className, sizeof(className));
        const std::string caption = WindowText(window);
        if (std::string(className) == "#32770" && caption == "Out of Range Error") {
            g_catcher->shown.push_back({caption, WindowText(GetDlgItem(window, 0xFFFF))});
            // Posted rather than sent: the box is still being activated, and its own loop takes
            // the command afterwards.
            PostMessageA(window, WM_COMMAND, IDOK, 0);
        }
    }
    return CallNextHookEx(g_hook, code, wParam, lParam);
}

}  // namespace

MessageBoxCatcher::MessageBoxCatcher() {
    g_catcher = this;
    g_hook = SetWindowsHookExA(WH_CBT, CatchBoxes, nullptr, GetCurrentThreadId());
}

MessageBoxCatcher::~MessageBoxCatcher() {
    UnhookWindowsHookEx(g_hook);
    g_hook = nullptr;
    g_catcher = nullptr;
}

HMODULE UseTemplates(const char* name) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string file = path;
    // Keeps the path up to and including the last backslash: C:\t\a.exe with "proof_settings"
    // gives C:\t\proof_settings.dll.
    file = file.substr(0, file.find_last_of('\\') + 1) + name + ".dll";
    // A library that is already loaded is used again, so repeated calls do not load it once more.
    HMODULE module = GetModuleHandleA(file.c_str());
    if (!module) {
        module = LoadLibraryA(file.c_str());
    }
    ModalDialog::SetResourceModule(module);
    return module;
}

}  // namespace kuvo::testing
