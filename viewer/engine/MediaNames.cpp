/*
 * Resolves media names to full paths or URLs and brings document paths into one uniform form.
 * Resolving joins a relative name to the base folder, takes the spelling of a drive path from the
 * disk and then removes dot segments. The functions keep no state, but results can depend on the
 * files present and on the current directory.
 */
#include "engine/MediaNames.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

namespace kuvo::viewer {

namespace {

void ReplaceAll(std::string& s, char from, char to) {
    for (char& c : s) {
        if (c == from) c = to;
    }
}

bool IsDrivePath(const std::string& s) { return s.size() >= 3 && s[1] == ':' && s[2] == '\\'; }

// The names found on disk for a drive path, component by component.
std::string CaseFromDisk(const std::string& path, bool* complete) {
    // The drive part, such as "c:\", is kept as given and not looked up.
    std::string built = path.substr(0, 3);
    *complete = true;
    size_t start = 3;
    // The equal case lets a trailing separator through: "c:\a\" ends with one empty component and
    // keeps its last backslash.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        const bool last = end >= path.size();
        if (!part.empty()) {
            std::string found = part;
            // Dot segments stay as they are, for RemoveDots to take out later.
            if (part != "." && part != "..") {
                WIN32_FIND_DATAA data;
                // FindFirstFileA would accept a pattern and return some matching file, so
                // wildcards are kept away from it.
                HANDLE h = part.find_first_of("*?") == std::string::npos
                               ? FindFirstFileA((built + part).c_str(), &data)
                               : INVALID_HANDLE_VALUE;
                if (h == INVALID_HANDLE_VALUE) {
                    *complete = false;
                    return built + part;
                }
                FindClose(h);
                found = data.cFileName;
            }
            built += found;
        }
        if (last) break;
        built += '\\';
        start = end + 1;
    }
    return built;
}

// Removes "." and ".." segments separated by sep; a ".." with nothing before it ends the work.
std::string RemoveDots(std::string s, char sep) {
    const std::string dot = std::string(1, sep) + "." + sep;
    const std::string dotdot = std::string(1, sep) + ".." + sep;
    // Erases the separator and the dot; the separator behind them stays, so "a\.\b" becomes "a\b".
    for (size_t at; (at = s.find(dot)) != std::string::npos;) s.erase(at, 2);
    for (size_t at; (at = s.find(dotdot)) != std::string::npos;) {
        if (at == 0) break;
        const size_t before = s.rfind(sep, at - 1);
        if (before == std::string::npos) break;
        // Removes the preceding segment along with the dots: in "c:\a\..\b" the five characters
        // from index 2 go, leaving "c:\b".
        s.erase(before, at + 3 - before);
    }
    return s;
}

std::string FullPath(const std::string& path) {
    char buffer[MAX_PATH];
    // When _fullpath fails, for example on a result too long for the buffer, the path comes back
    // unchanged.
    return _fullpath(buffer, path.c_str(), MAX_PATH) ? std::string(buffer) : path;
}

}  // namespace

int IsAbsoluteMediaName(const std::string& n) {
    if (n.size() > 2 && n[0] == '\\' && n[1] == '\\') return 1;
    if (n.find("://") != std::string::npos) return 1;
    return n.size() > 2 && n[1] == ':' && n[2] == '\\' ? 1 : 0;
}

std::string MediaNameRoot(const std::string& p) {
    if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
        // The search starts behind the two leading backslashes, so "\\server\share\x" gives
        // "\\server\".
        const size_t at = p.find('\\', 2);
        return at == std::string::npos ? p : p.substr(0, at + 1);
    }
    const size_t scheme = p.find("://");
    if (scheme != std::string::npos) {
        const size_t at = p.find('/', scheme + 3);
        return at == std::string::npos ? p : p.substr(0, at + 1);
    }
    if (IsDrivePath(p)) return p.substr(0, 3);
    return p;
}

std::string ResolveMediaName(const std::string& name, const std::string& baseFolder) {
    std::string n = name;
    if (!IsAbsoluteMediaName(n)) {
        // A leading backslash means the root of the base: "\snd\a.wav" against "c:\docs\" gives
        // "c:\snd\a.wav".
        n = !n.empty() && n[0] == '\\' ? MediaNameRoot(baseFolder) + n.substr(1) : baseFolder + n;
    }
    if (n.size() > 3 && n[2] == '\\') {
        ReplaceAll(n, '/', '\\');
        if (IsDrivePath(n)) {
            bool complete = false;
            n = CaseFromDisk(n, &complete);
            // An incomplete path returns here, before dot segments are removed.
            if (!complete) return n;
        }
    }
    return n.find('/') != std::string::npos ? RemoveDots(n, '/') : RemoveDots(n, '\\');
}

std::string NormalisePathName(const std::string& path) {
    std::string result;
    size_t marker = path.find("://");
    size_t length = 3;
    if (marker == std::string::npos) {
        marker = path.find(":\\\\");
    }
    if (marker != std::string::npos) {
        // The part after the marker is made full as if it lay on a drive of its own.
        const std::string full = FullPath("z:\\" + path.substr(marker + length));
        result = path.substr(0, marker + length) + (full.size() >= 3 ? full.substr(3) : std::string());
        ReplaceAll(result, '\\', '/');
    } else {
        result = FullPath(path);
        ReplaceAll(result, '/', '\\');
    }
    return result;
}

std::string PathTitle(const std::string& pathName) {
    const size_t at = pathName.find_last_of("\\/");
    return at == std::string::npos ? pathName : pathName.substr(at + 1);
}

std::string FolderOf(const std::string& name) {
    const size_t at = name.find_last_of("\\/");
    // The separator is kept because ResolveMediaName joins folder and name without adding one.
    return at == std::string::npos ? std::string() : name.substr(0, at + 1);
}

}  // namespace kuvo::viewer
