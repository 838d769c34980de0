#include "ui/PathFunctions.h"

#include <windows.h>

#include <cstring>

namespace kuvo {

namespace {
// The system's path buffer: a longer path is refused, never cut.
constexpr size_t kPathBuffer = MAX_PATH;

bool IsDrivePiece(const String& piece) { return piece.size() == 2 && piece[1] == ':'; }

void ReplaceAll(String& text, const char* from, const char* to) {
    size_t at;
    while ((at = text.find(from)) != String::npos) text.replace(at, std::strlen(from), to);
}

// Step of LongPathForm: "\.\" and "\..\" (or their slash forms) resolved; false when a ".."
// has no component before it.
bool ResolveDotSegments(String& text) {
    const char separator = text.find('/') != String::npos ? '/' : '\\';
    const String dot = String(1, separator) + "." + separator;
    const String up = String(1, separator) + ".." + separator;
    ReplaceAll(text, dot.c_str(), String(1, separator).c_str());
    size_t at;
    while ((at = text.find(up)) != String::npos) {
        size_t start = at == 0 ? String::npos : text.rfind(separator, at - 1);
        start = start == String::npos ? 0 : start + 1;
        String piece = text.substr(start, at - start);
        // The drive is no component to step back over, nor is an empty piece or a ".." itself.
        if (piece.empty() || piece == ".." || IsDrivePiece(piece)) return false;
        text.erase(start, at + up.size() - start);
    }
    return true;
}

// The name the file system reports for the last component of path, or "" when it finds none.
String FindLongName(const String& path) {
    // A wildcard would match some other entry.
    if (path.find_first_of("*?") != String::npos || path.size() >= kPathBuffer) return String();
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(path.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return String();
    FindClose(find);
    return String(found.cFileName);
}
}  // namespace

String RemoveChar(const String& text, char c) {
    String out;
    out.reserve(text.size());
    for (char k : text)
        if (k != c) out += k;
    return out;
}

String RemoveIllegalFileNameChars(const String& text) {
    String out = text;
    for (char c : String("/:*?\\\"<>|")) out = RemoveChar(out, c);
    return out;
}

String PathFileName(const String& path) {
    size_t slash = path.rfind('\\');
    return slash == String::npos ? path : String(path.substr(slash + 1));
}

String PathFileTitle(const String& path) {
    String name = PathFileName(path);
    size_t dot = name.rfind('.');
    return dot == String::npos ? name : String(name.substr(0, dot));
}

String PathExtension(const String& path) {
    String name = PathFileName(path);
    size_t dot = name.rfind('.');
    return dot == String::npos ? String() : String(name.substr(dot + 1));
}

String PathFolder(const String& path) {
    String text = path;
    if (!text.empty() && text.back() == '\\') text.pop_back();
    size_t slash = text.rfind('\\');
    return slash == String::npos ? String() : String(text.substr(0, slash));
}

String LongPathForm(const String& path) {
    if (path.size() >= kPathBuffer) return String();
    String result;
    if (path.size() < 4 || path[1] != ':' || path[2] != '\\') {
        result = path;
    } else {
        String copy = path;
        for (char& c : copy)
            if (c == '/') c = '\\';
        copy += '\\';
        size_t start = 0;
        for (size_t end; (end = copy.find('\\', start)) != String::npos; start = end + 1) {
            String piece = copy.substr(start, end - start);
            bool first = start == 0;
            result += piece;
            // The drive keeps its own spelling; every component after it is looked up.
            if (!first && !piece.empty() && piece != "." && piece != "..") {
                String name = FindLongName(result);
                if (name.empty()) return String();
                result.replace(result.size() - piece.size(), piece.size(), name);
            }
            result += '\\';
            if (result.size() >= kPathBuffer) return String();
        }
        result.pop_back();
    }
    if (!ResolveDotSegments(result)) return String();
    return result;
}

String GetNextSequenceFileName(const String& path) {
    if (path.empty()) return String();
    const String title = PathFileTitle(path);
    if (title.empty()) return String();
    const String ext = PathExtension(path);
    const String folder = PathFolder(path);
    auto candidate = [&](const String& newTitle) {
        String name = folder.empty() ? String() : folder + "\\";
        name += newTitle;
        if (!ext.empty() || PathFileName(path).find('.') != String::npos) name += "." + ext;
        return name;
    };

    // The neighbouring character, unless it cannot stand in a file name (after '9' comes ':').
    unsigned char last = static_cast<unsigned char>(title.back());
    if (last < 0xFF) {
        char next = char(last + 1);
        String raised = RemoveIllegalFileNameChars(String(1, next));
        if (!raised.empty()) {
            String first = candidate(title.substr(0, title.size() - 1) + next);
            if (FileExists(first)) return first;
        }
    }

    // The trailing number raised by one in decimal, at least as wide as the digits it replaces.
    size_t digits = title.size();
    while (digits > 0 && title[digits - 1] >= '0' && title[digits - 1] <= '9') --digits;
    String number = title.substr(digits);
    if (number.empty()) number = "0";
    size_t at = number.size();
    while (at > 0 && number[at - 1] == '9') number[--at] = '0';
    if (at == 0)
        number.insert(0, 1, '1');
    else
        ++number[at - 1];
    String second = candidate(title.substr(0, digits) + number);
    return FileExists(second) ? second : String();
}

bool FileExists(const String& path) {
    if (path.empty() || path.size() >= kPathBuffer) return false;
    WIN32_FILE_ATTRIBUTE_DATA status;
    return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &status) != 0;
}

}  // namespace kuvo
