/*
 * Unpacks a 32-bit code into text and asks Windows for the module's path, keeping no state between
 * calls.
 */
#include "ui/TextFunctions.h"

#include "mfc/App.h"

namespace kuvo {

String TagToText(uint32_t code) {
    String text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // At shift 16, 0x6A706720 gives 0x70, 'p'.
        char c = char((code >> shift) & 0xFF);
        if (c == '\0') break;
        text += c;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

Path GetModulePath() {
    char path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(AfxGetInstanceHandle(), path, MAX_PATH);
    // A full buffer means the name was cut.
    if (n == 0 || n >= MAX_PATH) return Path();
    // The length n excludes the terminating zero.
    return Path(String(path, n));
}

}  // namespace kuvo
