#pragma once
// The text record that crosses plug-in and component interfaces: an OLE automation byte array
// with the 8-bit text and one with the UTF-16 text, each kept locked while it exists.
#include <windows.h>
// windows.h first: oleauto.h needs its types.
#include <oleauto.h>

#include <cstdint>
#include <string>

namespace kuvo {

struct SafeArrayString {
    SAFEARRAY* ansiArray;
    SAFEARRAY* wideArray;
    char* ansiText;
    wchar_t* wideText;
    int32_t length;

    // Destroys whatever ANSI array is there; for a non-zero length makes a zeroed, locked one of
    // length + 1 bytes.
    void AllocateAnsi();
    void FreeAnsi();
    // The same for the wide array, 2 x length + 2 bytes.
    void AllocWide();
    HRESULT FreeWide();
    // Both sides; returns the result of destroying the wide array (0 when there was none).
    HRESULT Clear();

    // Fills both sides from 8-bit text (the wide side widened from the ANSI code page).
    void Assign(const std::string& text);
    // Fills both sides from UTF-16 text (the ANSI side converted to the ANSI code page).
    void Assign(const std::wstring& text);
    // The 8-bit text, or the wide text narrowed, or "".
    std::string Ansi() const;
    std::wstring Wide() const;
};

// A record with no arrays and length 0.
inline SafeArrayString EmptySafeArrayString() {
    return SafeArrayString{nullptr, nullptr, nullptr, nullptr, 0};
}

}  // namespace kuvo
