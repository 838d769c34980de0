#include "ui/OutputNames.h"

#include <windows.h>

#include <string>

#include "ui/PathFunctions.h"

namespace kuvo {

String CleanOutputName(const String& name) {
    String clean = RemoveChar(RemoveIllegalFileNameChars(name), ' ');
    while (!clean.empty() && clean.back() == '.') clean.pop_back();
    return clean;
}

bool SameFileName(const String& a, const String& b) { return ::lstrcmpiA(a.c_str(), b.c_str()) == 0; }

String UniqueOutputName(const String& name, const std::vector<String>& taken) {
    const String title = PathFileTitle(name);
    const String extension = PathExtension(name);
    String candidate = name;
    for (unsigned counter = 1;; ++counter) {
        bool clash = false;
        for (const String& other : taken)
            if (SameFileName(candidate, other)) {
                clash = true;
                break;
            }
        if (!clash) return candidate;
        candidate = title + "_" + std::to_string(counter) + "." + extension;
    }
}

String ShownPath(const String& path) {
    constexpr size_t kShown = 40;
    if (path.size() <= kShown) return path;
    return "..." + path.substr(path.size() - kShown);
}

}  // namespace kuvo
