/*
 * Turns names into full locations and converts them between URL and path form, purely by editing
 * text. ResolveLocation joins a name to its base, or to the base's LocationRoot when the name
 * starts with a separator, then folds dot segments and evens out the separators. UrlToPath and
 * PathToUrl work in opposite directions and change their argument in place. No state is kept
 * between calls.
 */
#include "Locations.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace kuvo::plugin {
namespace {

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

void Replace(std::string& text, char from, char to) { std::replace(text.begin(), text.end(), from, to); }

// The -1 for any other character is what lets UrlToPath leave a malformed escape alone.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Removes "." and ".." segments of text from position start on; the first segment (a host, a
// server or a drive) is never removed.
void RemoveDotSegments(std::string& text, size_t start) {
    const std::string part = text.substr(start);
    std::vector<std::string> segments;
    std::string current;
    for (char c : part) {
        if (IsSeparator(c)) {
            segments.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    segments.push_back(current);  // after a final separator: empty
    std::vector<std::string> kept;
    for (size_t i = 0; i < segments.size(); ++i) {
        const std::string& s = segments[i];
        const bool last = i + 1 == segments.size();
        // A dot segment at the very end leaves an empty one behind, so the result still ends in a
        // separator: "h/a/.." becomes "h/".
        if (s == "." && !kept.empty()) {
            if (last) kept.push_back("");
            continue;
        }
        if (s == ".." && !kept.empty()) {
            // The size check keeps the first segment however many ".." follow: "h/../../x" gives
            // "h/x".
            if (kept.size() > 1) kept.pop_back();
            if (last) kept.push_back("");
            continue;
        }
        kept.push_back(s);
    }
    // The segments are joined with slashes whatever they had before, so ResolveLocation has to run
    // OneSeparatorKind afterwards to give drive paths their backslashes back.
    std::string out;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i) out += '/';
        out += kept[i];
    }
    text = text.substr(0, start) + out;
}

void OneSeparatorKind(std::string& text) {
    if (Contains(text, "://") || Contains(text, ":\\\\")) {
        Replace(text, '\\', '/');
    } else {
        Replace(text, '/', '\\');
    }
}

}  // namespace

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        // The cast matters because tolower is undefined for negative values, which a plain char
        // above 127 can have.
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

bool IsWebAddress(const std::string& name) {
    return StartsWithNoCase(name, "http://") || StartsWithNoCase(name, "https://");
}

bool HasSchemeOrServer(const std::string& name) {
    if (name.size() >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) return true;
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    // The scan stops at the first character a scheme cannot contain, so a colon further on does
    // not count: "C:\x" is true, "a/b:c" is false.
    for (char c : name) {
        if (c == ':') return true;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

void UrlToPath(std::string& text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hexadecimal digits stays as it is.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            // Skipping both digits means each escape is undone once: "%2541" becomes "%41", not
            // "A".
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    text = decoded;
    // Only a name that is a file URL loses its prefix: text before a "file:" elsewhere is kept.
    if (StartsWithNoCase(text, "file:////")) {
        text.erase(0, 7);
    } else if (StartsWithNoCase(text, "file:///")) {
        text.erase(0, 8);
    } else if (StartsWithNoCase(text, "file://")) {
        text.erase(0, 7);
    }
    OneSeparatorKind(text);
    // This must follow OneSeparatorKind, because it looks for a backslash: "C|/a" is "C|\a" by now
    // and becomes "C:\a".
    if (text.size() >= 3 && text[1] == '|' && text[2] == '\\') text[1] = ':';
}

void PathToUrl(std::string& text) {
    size_t escapeFrom = 0;
    const size_t scheme = text.find("://");
    if (scheme != std::string::npos) {
        // Only the text up to the first slash is copied unchecked. The second slash is in the kept
        // set, so "://" survives.
        escapeFrom = text.find('/') + 1;
    } else {
        const size_t colon = text.find(':');
        if (colon != std::string::npos) text[colon] = '|';
        Replace(text, '\\', '/');
        // A server path already begins with two slashes, so the shorter prefix gives it four in
        // all.
        text = (Contains(text, "|") ? "file:///" : "file://") + text;
        escapeFrom = 0;
    }
    // The percent sign is not in this set, so one in a file name becomes "%25" and survives the
    // way back through UrlToPath.
    static const char kKept[] = "\\/+-_:.?=";
    std::string out = text.substr(0, escapeFrom);
    for (size_t i = escapeFrom; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isalnum(c) || std::strchr(kKept, c)) {
            out += static_cast<char>(c);
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    text = out;
}

std::string LocationRoot(const std::string& location) {
    size_t end = std::string::npos;
    // The order of the tests matters: a drive's ":\" is also found inside ":\\", so the longer
    // form has to be tried first.
    if (location.size() >= 2 && location[0] == '\\' && location[1] == '\\') {
        end = location.find('\\', 2);
    } else if (size_t at = location.find("://"); at != std::string::npos) {
        end = location.find('\\', at + 3);
        if (end == std::string::npos) end = location.find('/', at + 3);
    } else if (size_t at2 = location.find(":\\\\"); at2 != std::string::npos) {
        end = location.find('\\', at2 + 3);
        if (end == std::string::npos) end = location.find('/', at2 + 3);
    } else if (size_t drive = location.find(":\\"); drive != std::string::npos) {
        end = drive + 1;
    }
    // Without a separator after the host, the whole location is its own root.
    if (end == std::string::npos) return location;
    return location.substr(0, end + 1);
}

std::optional<std::string> FolderOf(const std::string& location) {
    const size_t at = location.find_last_of("/\\");
    if (at == std::string::npos) return std::nullopt;
    return location.substr(0, at + 1);
}

std::string ResolveLocation(const std::string& name, const std::string& base) {
    std::string text;
    if (name.empty() || !IsSeparator(name[0])) {
        if (Contains(name, "://") || Contains(name, ":\\")) {
            text = name;
        } else {
            text = base + name;
            // Slashes in a relative name would otherwise be mixed into a drive path.
            if (Contains(base, ":\\")) Replace(text, '/', '\\');
        }
    } else if (name.size() >= 2 && name[1] == '\\') {
        text = name;
    } else {
        // The root ends in a separator when one was found, so the name's own is dropped: "\x"
        // against "C:\a\" gives "C:\x".
        text = LocationRoot(base) + name.substr(1);
    }
    if (size_t at = text.find("://"); at != std::string::npos) {
        RemoveDotSegments(text, at + 3);
    } else if (size_t at2 = text.find(":\\\\"); at2 != std::string::npos) {
        RemoveDotSegments(text, at2 + 3);
    } else if (Contains(text, ":\\")) {
        RemoveDotSegments(text, 0);
    }
    OneSeparatorKind(text);
    return text;
}

}  // namespace kuvo::plugin
