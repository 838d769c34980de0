#pragma once
// Interface and class identifiers and their order.
#include <windows.h>

#include <cstdint>
#include <cstring>

namespace kuvo {

// Key order of every identifier-keyed map: the 16 bytes as four unsigned 32-bit words in memory
// order; the first unequal word decides.
struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const {
        uint32_t wa[4], wb[4];
        std::memcpy(wa, &a, 16);
        std::memcpy(wb, &b, 16);
        for (int i = 0; i < 4; ++i)
            if (wa[i] != wb[i]) return wa[i] < wb[i];
        return false;
    }
};

inline bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, 16) == 0; }

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional); false when malformed.
bool ParseGuid(const char* text, GUID* out);
// Formats in upper case with braces, 38 characters.
void FormatGuid(const GUID& id, char out[39]);

}  // namespace kuvo
