// kvoviewer.exe itself, started as a user starts it: its windows found by its process, driven
// with posted messages, its exit and the profile it leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "ViewerHarness.h"

using namespace kuvo::standalone::test;

namespace {

std::string Program() { return kuvo::testing::StageDir() + "\\Viewer\\kvoviewer.exe"; }

struct Started {
    // Declared first so that it is in place before the constructor's body starts the process, and
    // is destroyed after the destructor's body has ended it.
    NoWindowManager noWindowManager;  // read by the program as it starts
    PROCESS_INFORMATION pi{};
    bool ok = false;
    explicit Started(const std::string& arguments) : noWindowManager("kvoviewer.exe") {
        // The program's path is quoted because it may contain spaces; CreateProcessA gets the
        // string's own writable buffer.
        std::string line = "\"" + Program() + "\" " + arguments;
        STARTUPINFOA si{};
        si.cb = sizeof si;
        ok = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi) !=
             FALSE;
    }
    ~Started() {
        if (!ok) return;
        // A wait of zero only asks whether the process still runs. A viewer left by a failed test
        // is ended here so that it does not stay on the desktop.
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi.hProcess, 99);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    // The process's visible top-level window whose title or class matches, waited for.
    HWND Window(const char* className, int seconds = 30) const {
        // The callback cannot capture anything, so what it looks for and what it finds travel
        // through its LPARAM.
        struct Search {
            DWORD process;
            const char* className;
            HWND found;
        };
        // Twenty rounds a second, each pausing 50 ms in the wait below: 30 seconds make 600
        // rounds.
        for (int i = 0; i < seconds * 20; ++i) {
            Search s{pi.dwProcessId, className, nullptr};
            EnumWindows(
                [](HWND w, LPARAM p) -> BOOL {
                    auto* s = reinterpret_cast<Search*>(p);
                    DWORD process = 0;
                    GetWindowThreadProcessId(w, &process);
                    char name[64] = {};
                    GetClassNameA(w, name, sizeof name);
                    // A null class name accepts the first visible window of the process.
                    if (process == s->process && IsWindowVisible(w) &&
                        (!s->className || std::string(name) == s->className)) {
                        s->found = w;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&s));
            if (s.found) return s.found;
            // This wait is both the pause between rounds and an early way out once the process has
            // ended.
            if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) return nullptr;
        }
        return nullptr;
    }
    DWORD Exit(int seconds = 30) const {
        // DWORD(-1) stands for a process that did not end in time.
        if (WaitForSingleObject(pi.hProcess, DWORD(seconds) * 1000) != WAIT_OBJECT_0) return DWORD(-1);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        return code;
    }
};

std::string Text(HWND w) {
    char text[512] = {};
    GetWindowTextA(w, text, sizeof text);
    return text;
}

}  // namespace

TEST(ViewerProcess, OpensTheCommandLineFileAndEndsWhenClosed) {
    const std::string folder = kuvo::testing::ExeDir() + "process files";
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string path = folder + "\\road view.kvo";
    ASSERT_TRUE(WritePanorama(path, PanoramaSpec{}));
    Started viewer("\"" + path + "\" ignored.kvo");
    ASSERT_TRUE(viewer.ok);
    HWND frame = nullptr;
    // The process may show a window before its title names the file, so the search goes on until
    // the title matches.
    for (int i = 0; i < 600 && !frame; ++i) {
        HWND w = viewer.Window(nullptr, 1);
        if (w && Text(w) == "road view.kvo - KuvoViewer") frame = w;
    }
    ASSERT_NE(frame, nullptr);
    RECT r;
    GetWindowRect(frame, &r);
    // 175 and 640 are the limits LimitsFor sets for content this narrow.
    EXPECT_GE(r.right - r.left, 175);
    EXPECT_LE(r.right - r.left, 640);
    PostMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(viewer.Exit(), 0u);
}

TEST(ViewerProcess, RefusedCommandLineFilesEndTheProgramAfterTheirMessage) {
    struct Row {
        const char* argument;
        const char* message;
    } rows[] = {{"photo.JPG", "Invalid file type."}, {"noextension", "Invalid file name."}};
    for (const Row& row : rows) {
        Started viewer(row.argument);
        ASSERT_TRUE(viewer.ok);
        // "#32770" is the system's window class for dialogs, message boxes included.
        HWND box = viewer.Window("#32770");
        ASSERT_NE(box, nullptr) << row.argument;
        EXPECT_EQ(Text(GetDlgItem(box, 0xFFFF)), row.message);
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        // Nothing opened and no window: the program ends.
        EXPECT_NE(viewer.Exit(), DWORD(-1)) << row.argument;
    }
}
