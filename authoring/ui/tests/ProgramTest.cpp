// Scenewright.exe itself, started as a user starts it from a copy of the program folder: the main
// window comes up, left-over temp files go at the start but not while another instance started
// from the same folder still uses them, and the window's place is kept from one run to the next.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "TestSupport.h"

namespace kuvo::testing {
namespace {

std::string Folder() { return ExeDir() + "program"; }
std::string Temp() { return Folder() + "\\temp"; }

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void Touch(const std::string& path) { std::ofstream(path, std::ios::binary) << "x"; }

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
    // The frame's title names its document; the splash and message boxes name only the program.
    if (process == found->process && IsWindowVisible(window) && strstr(title, " - Kuvo Scenewright")) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

// One run of the program; the destructor closes its window and waits for it to end.
class ProgramRun {
public:
    ProgramRun() {
        STARTUPINFOA start = {sizeof start};
        std::string command = "\"" + Folder() + "\\Scenewright.exe\"";
        const auto begin = std::chrono::steady_clock::now();
        ok_ = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, Folder().c_str(),
                             &start, &info_) != FALSE;
        if (!ok_) return;
        for (int i = 0; i < 600 && !frame_; ++i) {
            Found found = {info_.dwProcessId, nullptr};
            EnumWindows(FindFrame, LPARAM(&found));
            frame_ = found.window;
            if (!frame_ && WaitForSingleObject(info_.hProcess, 50) == WAIT_OBJECT_0) break;
        }
        shownAfter_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    ~ProgramRun() { Close(); }
    HWND Frame() const { return frame_; }
    double ShownAfter() const { return shownAfter_; }
    // The exit code, or STILL_ACTIVE when the program did not end within half a minute.
    DWORD Close() {
        if (!ok_) return STILL_ACTIVE;
        if (frame_) PostMessageA(frame_, WM_CLOSE, 0, 0);
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(info_.hProcess, 30000) == WAIT_OBJECT_0)
            GetExitCodeProcess(info_.hProcess, &code);
        else
            TerminateProcess(info_.hProcess, 99);
        CloseHandle(info_.hProcess);
        CloseHandle(info_.hThread);
        ok_ = false;
        frame_ = nullptr;
        return code;
    }

private:
    PROCESS_INFORMATION info_ = {};
    bool ok_ = false;
    HWND frame_ = nullptr;
    double shownAfter_ = 0;
};

TEST(Program, StartsWithItsWindowAndCleansTheTempFolder) {
    CreateDirectoryA(Temp().c_str(), nullptr);
    Touch(Temp() + "\\left-over.tmp");
    Touch(Temp() + "\\notes.txt");
    ProgramRun run;
    ASSERT_NE(run.Frame(), nullptr);
    char title[256] = {};
    GetWindowTextA(run.Frame(), title, int(sizeof title));
    EXPECT_STREQ(title, "Untitled - Kuvo Scenewright");
    EXPECT_FALSE(Exists(Temp() + "\\left-over.tmp"));
    EXPECT_TRUE(Exists(Temp() + "\\notes.txt"));
    EXPECT_EQ(run.Close(), 0u);
    DeleteFileA((Temp() + "\\notes.txt").c_str());
}

TEST(Program, ASecondInstanceLeavesTheFirstOnesTempFiles) {
    ProgramRun first;
    ASSERT_NE(first.Frame(), nullptr);
    Touch(Temp() + "\\in-use.tmp");
    {
        ProgramRun second;
        ASSERT_NE(second.Frame(), nullptr);
        EXPECT_TRUE(Exists(Temp() + "\\in-use.tmp"));
        EXPECT_EQ(second.Close(), 0u);
    }
    EXPECT_EQ(first.Close(), 0u);
    // Alone again, the next start cleans up.
    ProgramRun third;
    ASSERT_NE(third.Frame(), nullptr);
    EXPECT_FALSE(Exists(Temp() + "\\in-use.tmp"));
}

TEST(Program, KeepsTheWindowsPlaceFromOneRunToTheNext) {
    const RECT wanted = {40, 30, 40 + 720, 30 + 520};
    {
        ProgramRun run;
        ASSERT_NE(run.Frame(), nullptr);
        SetWindowPos(run.Frame(), nullptr, wanted.left, wanted.top, wanted.right - wanted.left,
                     wanted.bottom - wanted.top, SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_EQ(run.Close(), 0u);
    }
    ProgramRun again;
    ASSERT_NE(again.Frame(), nullptr);
    RECT now = {};
    GetWindowRect(again.Frame(), &now);
    EXPECT_EQ(now.left, wanted.left);
    EXPECT_EQ(now.top, wanted.top);
    EXPECT_EQ(now.right, wanted.right);
    EXPECT_EQ(now.bottom, wanted.bottom);
}

}  // namespace
}  // namespace kuvo::testing
