#include "basic/simple/Exception.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace kuvo {

Exception::Exception(const char* file, int line_, int code_, int systemError_)
    : sourceFile(file ? file : ""), line(line_), code(code_), systemError(systemError_) {}

const char* SourceName(const char* file) {
    // Keep a small ring of converted names: throw sites pass the result straight on.
    static thread_local char names[4][MAX_PATH];
    static thread_local int next = 0;
    if (!file) return "";
    // The build names sources relative to the source tree; Framework sources are named below
    // framework/basic, component sources below components. A compiler cache shared between
    // checkouts compiles them by a path relative to the build tree ("../../components/..."):
    // the steps up to the source tree are no part of the name.
    while (std::strncmp(file, "../", 3) == 0 || std::strncmp(file, "./", 2) == 0)
        file += file[1] == '.' ? 3 : 2;
    const char* start = file;
    for (const char* root : {"framework/basic/", "components/"}) {
        size_t n = std::strlen(root);
        if (std::strncmp(file, root, n) == 0) {
            start = file + n;
            break;
        }
    }
    char* out = names[next++ & 3];
    size_t n = 0;
    for (const char* p = start; *p && n + 1 < MAX_PATH; ++p) out[n++] = (*p == '/') ? '\\' : *p;
    out[n] = '\0';
    char* dot = std::strrchr(out, '.');
    char* slash = std::strrchr(out, '\\');
    if (dot && (!slash || dot > slash)) *dot = '\0';
    return out;
}

bool LogException(const String& className, const String& sourceFile, int line, int code, int systemError) {
    char path[MAX_PATH + 16];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n >= MAX_PATH) n = 0;
    path[n] = '\0';
    char* slash = std::strrchr(path, '\\');
    std::strcpy(slash ? slash + 1 : path, kLogFileName);

    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_SHARING_VIOLATION ||
               GetLastError() == ERROR_PATH_NOT_FOUND;
    char text[256];
    int len = std::snprintf(text, sizeof text, "%s in %s (%d): %d, %d\r\n", className.c_str(),
                            sourceFile.c_str(), line, code, systemError);
    if (len < 0) len = 0;
    if (len >= int(sizeof text)) {
        // A line longer than the buffer is cut, keeping its line end.
        len = int(sizeof text) - 1;
        text[len - 2] = '\r';
        text[len - 1] = '\n';
    }
    bool ok =
        SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR;
    DWORD written = 0;
    ok = ok && WriteFile(file, text, DWORD(len), &written, nullptr) && written == DWORD(len);
    CloseHandle(file);
    return ok;
}

}  // namespace kuvo
