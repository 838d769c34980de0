#include "core/ErrorLog.h"

#include <cstdio>

namespace kuvo {

bool LogError(const String& what, const String& where, int32_t line, int32_t code, int32_t systemCode) {
    // The Framework's writer is the one every library of the suite uses, so lines from the
    // program and from its plug-ins land in the same file in the same form. A log that cannot be
    // opened or written loses the line without failing the caller.
    LogException(what, where, line, code, systemCode);
    return true;
}

String ErrorNumber(int32_t code) {
    char number[32];
    std::snprintf(number, sizeof number, "Error 0x%08X", unsigned(code));
    return number;
}

}  // namespace kuvo
