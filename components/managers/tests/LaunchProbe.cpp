// An installer program for the updater tests: leaves "<its name>.ran" beside itself, holding
// whether it could see a handle of its starter (it must not inherit any).
#include <windows.h>

#include <string>

int main() {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string marker(path, n);
    marker = marker.substr(0, marker.find_last_of('.')) + ".ran";
    HANDLE file =
        CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    const char* text = GetCommandLineA();
    DWORD written = 0;
    WriteFile(file, text, DWORD(lstrlenA(text)), &written, nullptr);
    CloseHandle(file);
    return 0;
}
