/*
 * Moves text between the string class and the array record, and changes or tests strings in place.
 * The record's length is set before each AllocateAnsi call, which takes no size of its own.
 */
#include "basic/simple/String.h"

#include <cctype>
#include <cstring>

namespace kuvo {

String::String(SafeArrayString& record) {
    if (!record.ansiText) {
        int32_t count = record.wideText ? record.length : 0;
        // Without 16-bit text the length is lowered to 0 for the allocation only, then put back,
        // so the caller's record keeps its length.
        int32_t keep = record.length;
        record.length = count;
        record.AllocateAnsi();
        record.length = keep;
        if (record.ansiText && record.wideText)
            for (int32_t i = 0; i < count; ++i) record.ansiText[i] = char(record.wideText[i] & 0xFF);
    }
    if (record.ansiText) assign(record.ansiText);
}

bool StartsWithNoCase(const char* text, const char* prefix) {
    if (!text || !prefix) return false;
    // A text shorter than the prefix fails at its terminating zero, so nothing past its end is
    // read.
    for (size_t i = 0; prefix[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

String& String::MakeLower() {
    for (char& c : *this) c = char(std::tolower(static_cast<unsigned char>(c)));
    return *this;
}

SafeArrayString String::ToSafeArrayString() const {
    SafeArrayString record = EmptySafeArrayString();
    if (empty()) return record;
    record.length = int32_t(size());
    record.AllocateAnsi();
    if (record.ansiText) std::memcpy(record.ansiText, data(), size());
    return record;
}

String& String::TrimAtZero() {
    size_t zero = find('\0');
    if (zero != npos) resize(zero);
    return *this;
}

}  // namespace kuvo
