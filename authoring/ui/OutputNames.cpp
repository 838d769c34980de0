/*
 * Cleans proposed file names and numbers those that clash, as text work that keeps no state and
 * never looks at the disk. Cleaning has to come first, because UniqueOutputName only compares and
 * counts.
 */
#include "ui/OutputNames.h"

#include <windows.h>

#include <cctype>
#include <string>

#include "ui/PathFunctions.h"

namespace kuvo {

bool NamesDevice(const String& name) {
    // The part before the first dot decides: "nul.kvo" and "COM1.tar.gz" are the devices too.
    String stem = name.substr(0, name.find('.'));
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
    // The cast keeps bytes above 127 from reaching toupper as negative values, which is undefined.
    for (char& c : stem) c = char(std::toupper(static_cast<unsigned char>(c)));
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* device : kDevices)
        if (stem == device) return true;
    // Exactly four characters: "COM1" matches, "COM10" and plain "COM" do not.
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '0' && stem[3] <= '9';
}

String CleanOutputName(const String& name) {
    // Blanks go before the dots, so "a. ." becomes "a.." and then "a".
    String clean = RemoveChar(RemoveIllegalFileNameChars(name), ' ');
    while (!clean.empty() && clean.back() == '.') clean.pop_back();
    // A name that would open a device instead of a file keeps its text behind an underscore.
    if (NamesDevice(clean)) clean = "_" + clean;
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
        // Built from the original title: with a.jpg and A_1.jpg taken, a.jpg becomes a_2.jpg, not
        // a_1_1.jpg.
        candidate = title + "_" + std::to_string(counter) + "." + extension;
    }
}

String ShownPath(const String& path) {
    constexpr size_t kShown = 40;
    if (path.size() <= kShown) return path;
    // The dots come on top, so 41 characters show as 43.
    return "..." + path.substr(path.size() - kShown);
}

}  // namespace kuvo
