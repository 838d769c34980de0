#include "ProgramHelpers.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace kuvo {

String GetProgramDirectory() {
    char path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A full buffer means the name was cut: no folder rather than another one.
    if (n == 0 || n >= MAX_PATH) return String();
    String folder(path, n);
    size_t slash = folder.find_last_of('\\');
    folder = slash == String::npos ? String() : String(folder.substr(0, slash));
    if (folder.empty()) return folder;
    // A folder reached through a short (8.3) name is given back with its long names, so that
    // the paths stored in the settings look like those the user sees.
    char longPath[MAX_PATH + 1] = {};
    DWORD m = GetLongPathNameA(folder.GetText(), longPath, MAX_PATH);
    if (m > 0 && m <= MAX_PATH) folder = String(longPath, m);
    while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    return folder;
}

uint32_t ParseVersion(const char* text) {
    uint32_t packed = 0;
    if (!text) return 0;
    const char* at = text;
    for (int part = 0; part < 4; ++part) {
        uint32_t value = uint32_t(std::atoi(at)) & 0xFF;
        packed |= value << (24 - 8 * part);
        const char* dot = std::strchr(at, '.');
        if (!dot) break;
        at = dot + 1;
    }
    return packed;
}

String FormatVersion(uint32_t packed, int parts) {
    String text;
    if (parts > 4) parts = 4;
    for (int part = 0; part < parts; ++part) {
        if (part > 0) text += '.';
        text += std::to_string((packed >> (24 - 8 * part)) & 0xFF);
    }
    return text;
}

}  // namespace kuvo
