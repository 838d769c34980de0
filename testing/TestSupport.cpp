/*
 * Works out where the staged suite, the sources and the running program lie, and gives tests
 * scratch folders, a dialog search, a wait that keeps messages moving and a library loader. The
 * stage paths are built on one another from one macro, so moving the stage moves them together.
 * ScratchDir takes its place from ExeDir and uses RemoveTree both to start empty and to clean up.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace kuvo::testing {

std::string StageDir() { return KUVO_STAGE_DIR; }
std::string ProgramDir() { return StageDir() + "\\Scenewright"; }
std::string CommonKuvoDir() { return StageDir() + "\\CommonFiles\\Kuvo"; }
std::string XformKitDir() { return CommonKuvoDir() + "\\XformKit"; }
std::string FileKitDir() { return CommonKuvoDir() + "\\FileKit"; }
std::string SourceDir() { return KUVO_SOURCE_DIR; }

std::string ExeDir() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of('\\') + 1);
}

void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = data.cFileName;
            // Following ".." would climb out of the tree and delete its parent. The continue still
            // reaches FindNextFileA in the loop's condition.
            if (name == "." || name == "..") continue;
            std::string full = path + "\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else {
                // DeleteFileA refuses a read-only file, so the attributes are cleared first.
                SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(full.c_str());
            }
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    // Works only on an empty folder with no search open on it, hence after the loop and FindClose.
    RemoveDirectoryA(path.c_str());
}

ScratchDir::ScratchDir(const std::string& name) : path_(ExeDir() + "scratch-" + name) {
    // Clears what an earlier run with the same name left behind if its destructor never ran.
    RemoveTree(path_);
    CreateDirectoryA((ExeDir() + "").c_str(), nullptr);
    CreateDirectoryA(path_.c_str(), nullptr);
}

ScratchDir::~ScratchDir() { RemoveTree(path_); }

void WaitDispatchingMessages(HANDLE object) {
    while (MsgWaitForMultipleObjects(1, &object, FALSE, INFINITE, QS_ALLINPUT | QS_SENDMESSAGE) !=
           WAIT_OBJECT_0) {
        // The queue is emptied completely before waiting again, because the wait wakes only for
        // messages that have arrived since the last look.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
}

HWND FindThreadDialog(const char* caption) {
    struct Search {
        const char* caption;
        HWND found;
    } search{caption, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            char name[32] = {}, text[256] = {};
            GetClassNameA(window, name, sizeof(name));
            GetWindowTextA(window, text, sizeof(text));
            if (std::string(name) == "#32770" && std::string(text) == s->caption) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HMODULE LoadOrFail(const std::string& path) {
    HMODULE module = LoadLibraryA(path.c_str());
    // EXPECT lets the test run on after the failure, so a caller must still check for null before
    // using the module.
    EXPECT_NE(module, nullptr) << "cannot load " << path << " (error " << GetLastError() << ")";
    return module;
}

}  // namespace kuvo::testing
