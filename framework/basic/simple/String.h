#pragma once
// The Framework's text value: 8-bit text in the ANSI code page, a standard string that is also a
// Framework object.
#include <string>

#include "object/Object.h"
#include "object/SafeArrayString.h"

namespace kuvo {

class String : public std::string, public virtual Object {
public:
    String() = default;
    String(const char* text) : std::string(text ? text : "") {}
    String(const char* text, size_t count) : std::string(text, count) {}
    String(const std::string& text) : std::string(text) {}
    String(std::string&& text) : std::string(std::move(text)) {}
    String(size_t count, char c) : std::string(count, c) {}
    String(const String&) = default;
    String(String&&) = default;
    // Holds the record's 8-bit text; when the record has only its 16-bit text, the 8-bit side is
    // first built inside the record, each character narrowed to its low byte.
    explicit String(SafeArrayString& record);

    String& operator=(const String&) = default;
    String& operator=(String&&) = default;
    String& operator=(const char* text) {
        assign(text ? text : "");
        return *this;
    }
    String& operator=(const std::string& text) {
        assign(text);
        return *this;
    }

    const char* GetText() const { return c_str(); }
    // Writable characters: size the string first (resize) to what the writer will fill.
    char* GetBuffer() { return &(*this)[0]; }
    // Lower-cases A to Z in place (the runtime's default locale) and returns the string.
    String& MakeLower();
    // A record with only the 8-bit side; the empty string gives a record with no arrays.
    SafeArrayString ToSafeArrayString() const;
    // Text up to the first zero character, as read back after a system call filled GetBuffer.
    String& TrimAtZero();
};

// Whether text begins with prefix, letters compared without case (the runtime's default locale).
// A null text or prefix begins with nothing.
bool StartsWithNoCase(const char* text, const char* prefix);

}  // namespace kuvo
