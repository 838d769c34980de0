// What a user sees of the program's windows, for the user road's script, which clicks and types
// through the X display: where a window or one of its controls is on the screen, and what text a
// control shows. It only looks; it sends no input and no message that changes anything.
//   window_probe rect <title> [control id]   "x y width height" of the visible top-level window
//                                            with that title (of any program) or of its control
//                                            (searched among all its descendants)
//   window_probe frame <title>               "x y width height" of the window with that title and a
//                                            menu bar (the splash and message boxes have none)
//   window_probe area <title> <control id>   as rect, also for a hidden control (a placeholder
//                                            whose place another window takes)
//   window_probe text <title> <control id>   the control's text
//   window_probe menu                        the rectangle of the visible popup menu
//   window_probe titles                      the titles of the visible top-level windows
// Exit code 1 when the window or control is not there. With KUVO_PROBE_PROGRAM set (a program's
// Windows path), only that program's windows count: other test programs of the build share the
// system's windows.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Search {
    const char* title;
    const char* className;
    int control;  // 0: the window itself; -1: the window itself when it has a menu bar
    bool hidden;  // a hidden control is found too
    HWND found;
};

// The nearest visible descendant with the id: the dialog's own buttons before those of the
// windows inside it (the system's file list holds a control 1 of its own).
HWND Control(HWND parent, int id, bool hidden) {
    std::vector<HWND> level = {parent};
    while (!level.empty()) {
        std::vector<HWND> next;
        for (HWND window : level)
            for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                if (GetDlgCtrlID(child) == id && (hidden || IsWindowVisible(child))) return child;
                next.push_back(child);
            }
        level.swap(next);
    }
    return nullptr;
}

bool OfTheProgram(HWND window) {
    char wanted[MAX_PATH] = {};
    if (!GetEnvironmentVariableA("KUVO_PROBE_PROGRAM", wanted, sizeof wanted)) return true;
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) return false;
    char image[MAX_PATH] = {};
    DWORD size = sizeof image;
    const bool named = QueryFullProcessImageNameA(process, 0, image, &size) != FALSE;
    CloseHandle(process);
    return named && lstrcmpiA(image, wanted) == 0;
}

// The first visible top-level window with the title or class that has the control (the main
// window and a message box share the program's title).
BOOL CALLBACK FindTopLevel(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    if (!IsWindowVisible(window) || !OfTheProgram(window)) return TRUE;
    char text[512] = {}, name[64] = {};
    GetWindowTextA(window, text, sizeof text);
    GetClassNameA(window, name, sizeof name);
    if ((search->title && std::strcmp(text, search->title) == 0) ||
        (search->className && std::strcmp(name, search->className) == 0)) {
        HWND found = search->control > 0 ? Control(window, search->control, search->hidden) : window;
        if (search->control < 0 && !GetMenu(window)) found = nullptr;
        if (!found) return TRUE;
        search->found = found;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK PrintTitle(HWND window, LPARAM) {
    if (!IsWindowVisible(window) || !OfTheProgram(window)) return TRUE;
    char text[512] = {}, name[64] = {};
    GetWindowTextA(window, text, sizeof text);
    GetClassNameA(window, name, sizeof name);
    RECT r;
    GetWindowRect(window, &r);
    std::printf("%s\t%s\t%ld %ld %ld %ld\n", text, name, r.left, r.top, r.right - r.left, r.bottom - r.top);
    return TRUE;
}

int PrintRect(HWND window) {
    RECT r;
    if (!window || !GetWindowRect(window, &r)) return 1;
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string what = argv[1];
    if (what == "titles") {
        EnumWindows(PrintTitle, 0);
        return 0;
    }
    if (what == "menu") {
        Search search = {nullptr, "#32768", 0, false, nullptr};
        EnumWindows(FindTopLevel, LPARAM(&search));
        return PrintRect(search.found);
    }
    if (argc < 3) return 2;
    Search search = {argv[2], nullptr,
                     what == "frame" ? -1
                     : argc > 3      ? std::atoi(argv[3])
                                     : 0,
                     what == "area", nullptr};
    EnumWindows(FindTopLevel, LPARAM(&search));
    HWND window = search.found;
    if (!window) return 1;
    if (what == "rect" || what == "frame" || what == "area") return PrintRect(window);
    if (what == "text") {
        char text[2048] = {};
        GetWindowTextA(window, text, sizeof text);
        std::printf("%s\n", text);
        return 0;
    }
    return 2;
}
