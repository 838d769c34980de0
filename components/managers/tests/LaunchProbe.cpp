// An installer program for the updater tests: leaves "<its name>.ran" beside itself, holding
// the command line it was started with.
#include <windows.h>

#include <string>

int main() {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string marker(path, n);
    marker = marker.substr(0, marker.find_last_of('.')) + ".ran";
    // Written under another name and renamed when complete: a test that sees the marker reads it
    // whole.
    std::string partial = marker + ".part";
    HANDLE file = CreateFileA(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    const char* text = GetCommandLineA();
    DWORD written = 0;
    BOOL ok = WriteFile(file, text, DWORD(lstrlenA(text)), &written, nullptr);
    CloseHandle(file);
    if (!ok || !MoveFileExA(partial.c_str(), marker.c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
    return 0;
}
