#pragma once
// Helpers shared by the test programs: where the built suite is laid out, and scratch folders.
#include <windows.h>

#include <string>

namespace kuvo::testing {

// The install layout of the build ("...\stage"), its program folder and the kits below the
// common-files folder, as Windows paths.
std::string StageDir();
std::string ProgramDir();
std::string CommonKuvoDir();
std::string XformKitDir();
std::string FileKitDir();
// The source tree (for checked-in fixtures).
std::string SourceDir();
// The folder of the running test program, with a trailing backslash.
std::string ExeDir();
// A new empty folder below the test program's folder; removed by the destructor.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& name);
    ~ScratchDir();
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};
void RemoveTree(const std::string& path);

// The dialog (class "#32770") with this caption that belongs to the calling thread, or null.
// Test programs share one desktop and run side by side: a dialog found by caption alone may be
// another program's.
HWND FindThreadDialog(const char* caption);

// Waits for the object (a thread, say) while dispatching the calling thread's messages, so that
// work the object's thread sends or posts to this one is done inside the wait.
void WaitDispatchingMessages(HANDLE object);

// Loads a library by path; fails the test (and returns null) when it cannot be loaded.
HMODULE LoadOrFail(const std::string& path);

}  // namespace kuvo::testing
