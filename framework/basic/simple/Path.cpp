#define _CRT_RAND_S
#include "basic/simple/Path.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kuvo {

namespace {

// Position of the separator that ends the folder part: the last backslash, else the last
// forward slash; npos when the text has neither.
size_t FolderEnd(const String& text) {
    size_t slash = text.rfind('\\');
    if (slash == String::npos) slash = text.rfind('/');
    return slash;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsDriveAt(const String& text, size_t at) {
    if (text.size() < at + 2) return false;
    char c = text[at];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return letter && (text[at + 1] == ':' || text[at + 1] == '|');
}

// Decodes %XX escapes. An escape that is not two hexadecimal digits, and one that would give a
// zero character (which would cut the path short when it is used as a zero-terminated text), is
// kept as it stands.
String DecodeEscapes(const String& text) {
    String out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = HexDigit(text[i + 1]);
            int low = HexDigit(text[i + 2]);
            if (high >= 0 && low >= 0 && (high | low) != 0) {
                out += char(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

String CommonKuvoFolder() {
    String base = "C:\\Program Files\\Common Files";
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ,
                      &key) == ERROR_SUCCESS) {
        char value[MAX_PATH + 1] = {};
        DWORD size = MAX_PATH, type = 0;
        if (RegQueryValueExA(key, "CommonFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ) && value[0]) {
            base = String(value).TrimAtZero();
        }
        RegCloseKey(key);
    }
    while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    return String(base + "\\Kuvo\\");
}

uint32_t MakeTypeCode(const char* text) {
    size_t n = text ? std::strlen(text) : 0;
    if (n == 0 || n > 4) return 0;
    uint32_t code = 0;
    for (size_t i = 0; i < 4; ++i) code = (code << 8) | uint8_t(i < n ? text[i] : ' ');
    return code;
}

Path& Path::Append(const Path& other) {
    text_ += other.GetText();
    return *this;
}

String Path::GetDirectory() const {
    size_t end = FolderEnd(text_);
    return end == String::npos ? String() : String(text_.substr(0, end + 1));
}

String Path::GetFileName() const {
    size_t end = FolderEnd(text_);
    return end == String::npos ? text_ : String(text_.substr(end + 1));
}

String Path::GetTitle() const {
    String name = GetFileName();
    size_t dot = name.rfind('.');
    return dot == String::npos ? name : String(name.substr(0, dot));
}

String Path::GetExtension() const {
    String name = GetFileName();
    size_t dot = name.rfind('.');
    return dot == String::npos ? String() : String(name.substr(dot + 1));
}

uint32_t Path::GetTypeCode() const {
    String extension = GetExtension();
    if (extension.empty() || extension.size() > 4) return 0;
    return MakeTypeCode(extension.MakeLower().GetText());
}

void URL::CopyText(char* buffer) const {
    std::memset(buffer, 0, kTextBufferSize);
    std::strncpy(buffer, GetText(), kTextBufferSize - 1);
}

void FileURLToPath(const URL& url, URL& path) {
    String text = url.GetText();
    String lower = text;
    lower.MakeLower();
    size_t scheme = lower.find("file:");
    if (scheme == String::npos) {
        path = url;
        return;
    }

    // What follows the scheme and its authority, and whether a server other than this machine
    // was named.
    String rest;
    String host;
    size_t at;
    if ((at = lower.find("file://localhost")) != String::npos &&
        (at + 16 == lower.size() || lower[at + 16] == '/' || lower[at + 16] == '\\')) {
        rest = text.substr(at + 16);
    } else if ((at = lower.find("file:///")) != String::npos) {
        rest = text.substr(at + 7);
    } else if ((at = lower.find("file://")) != String::npos) {
        String after = text.substr(at + 7);
        if (IsDriveAt(after, 0)) {
            rest = after;  // file://C:/a.jpg: a drive where the server belongs
        } else {
            size_t slash = after.find('/');
            host = after.substr(0, slash);
            rest = slash == String::npos ? String() : String(after.substr(slash));
        }
    } else {
        rest = text.substr(scheme + 5);  // file:C:/a.jpg
    }

    // "/C:/a.jpg" names the drive; the slash before it belongs to the URL, not to the path.
    if (!rest.empty() && (rest[0] == '/' || rest[0] == '\\') && IsDriveAt(rest, 1)) rest.erase(0, 1);
    if (IsDriveAt(rest, 0)) rest[1] = ':';

    String local = DecodeEscapes(rest);
    if (!host.empty()) local = String("//" + DecodeEscapes(host) + local);
    for (char& c : local)
        if (c == '/') c = '\\';
    path = URL(local);
}

void MakeTempPath(const String& extension, Path& path) {
    path = Path();
    if (extension.find_first_of("\\/:") != String::npos) return;

    char folder[MAX_PATH + 1] = {};
    DWORD n = GetTempPathA(MAX_PATH, folder);
    if (n == 0 || n > MAX_PATH) return;

    // The name's unique part is random, with a process-wide counter folded in so that two
    // names of one process never repeat; creating the file with CREATE_NEW reserves it, and a
    // name that exists already is simply drawn again.
    static std::atomic<uint32_t> counter{0};
    const String ending = extension.empty() ? String("tmp") : extension;
    for (int attempt = 0; attempt < 64; ++attempt) {
        unsigned int r1 = 0, r2 = 0;
        if (rand_s(&r1) != 0) r1 = GetTickCount();
        if (rand_s(&r2) != 0) r2 = GetCurrentProcessId();
        uint32_t count = counter.fetch_add(1);
        char unique[32];
        std::snprintf(unique, sizeof unique, "%08X%08X", r1 ^ (count * 0x9E3779B9u), r2);
        String name = String(folder) + "kvo" + unique + "." + ending;
        if (name.size() >= MAX_PATH) return;
        HANDLE file = CreateFileA(name.GetText(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            path = Path(name);
            return;
        }
        DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return;
    }
}

void MakeTempFileURL(const String& extension, URL& url) {
    Path path;
    MakeTempPath(extension, path);
    url = URL(path);
}

void RemoveFile(const URL& url) { DeleteFileA(url.GetText()); }

}  // namespace kuvo
