/*
 * Converts identifiers between text and GUID. ParseGuid walks one pointer through the text, with
 * ReadHex moving it on by a fixed number of digits, and fills the caller's GUID only once the
 * whole text has matched.
 */
#include "object/Guid.h"

#include <cstdio>

namespace kuvo {

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// Stops at the first character that is no hex digit, the terminating zero included, so short text
// is not read past its end. "1A" gives 1, then 1 * 16 + 10 = 26.
bool ReadHex(const char*& p, int digits, uint64_t* value) {
    uint64_t v = 0;
    for (int i = 0; i < digits; ++i) {
        int d = HexDigit(*p);
        if (d < 0) return false;
        v = (v << 4) | unsigned(d);
        ++p;
    }
    *value = v;
    return true;
}
}  // namespace

bool ParseGuid(const char* text, GUID* out) {
    if (!text || !out) return false;
    const char* p = text;
    bool brace = *p == '{';
    if (brace) ++p;
    uint64_t v;
    GUID g{};
    if (!ReadHex(p, 8, &v) || *p++ != '-') return false;
    g.Data1 = uint32_t(v);
    if (!ReadHex(p, 4, &v) || *p++ != '-') return false;
    g.Data2 = uint16_t(v);
    if (!ReadHex(p, 4, &v) || *p++ != '-') return false;
    g.Data3 = uint16_t(v);
    for (int i = 0; i < 8; ++i) {
        // The last dash stands after the first two bytes of Data4.
        if (i == 2 && *p++ != '-') return false;
        if (!ReadHex(p, 2, &v)) return false;
        g.Data4[i] = uint8_t(v);
    }
    if (brace && *p++ != '}') return false;
    // Trailing characters make the text malformed.
    if (*p != '\0') return false;
    *out = g;
    return true;
}

void FormatGuid(const GUID& g, char out[39]) {
    std::snprintf(out, 39, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                  g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
}

}  // namespace kuvo
