// How long Scenewright.exe takes from its start to its main window on the screen (the aim is
// under 2 s), over five starts from the staged program folder; the median and the slowest are
// printed, and how long each close took (under Wine without a window manager a shown window's
// close waits 2 s for one). A benchmark, not a test: run it under wine-run.sh by hand.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

struct Found {
    DWORD process;
    HWND window;
};

BOOL CALLBACK FindFrame(HWND window, LPARAM data) {
    auto* found = reinterpret_cast<Found*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char title[256] = {};
    GetWindowTextA(window, title, int(sizeof title));
    if (process == found->process && IsWindowVisible(window) && GetMenu(window) &&
        std::strcmp(title, "Kuvo Scenewright") == 0) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

// Seconds to the visible frame, or a negative number when it did not come within a minute.
double OneStart(const std::string& folder) {
    STARTUPINFOA start = {sizeof start};
    PROCESS_INFORMATION info = {};
    std::string command = "\"" + folder + "\\Scenewright.exe\"";
    const auto begin = std::chrono::steady_clock::now();
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &start,
                        &info))
        return -1;
    Found found = {info.dwProcessId, nullptr};
    for (int i = 0; i < 12000 && !found.window; ++i) {
        EnumWindows(FindFrame, LPARAM(&found));
        if (!found.window) Sleep(5);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const auto closing = std::chrono::steady_clock::now();
    if (found.window) PostMessageA(found.window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(info.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 99);
    if (found.window)
        std::printf("  ended %.3f s after its close\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count());
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return found.window ? seconds : -1;
}

}  // namespace

int main() {
    const std::string folder = kuvo::testing::ProgramDir();
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        const double t = OneStart(folder);
        if (t < 0) {
            std::printf("start %d: no main window within a minute\n", i + 1);
            return 1;
        }
        std::printf("start %d: main window after %.3f s\n", i + 1, t);
        times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    std::printf("median %.3f s, slowest %.3f s (aim: under 2 s)\n", times[2], times.back());
    return 0;
}
