/*
 * Creates, frees and reads the record's two byte arrays. Both allocating methods take their size
 * from the length field, so Assign sets it to each side's own count in turn and finally leaves the
 * count of the text it was given. The arrays stay locked from creation to destruction, which keeps
 * the raw text pointers valid. The record must start out empty, because allocating first frees
 * what its pointers name, and it has no destructor: Clear gives the arrays back.
 */
#include "object/SafeArrayString.h"

#include <cstring>

namespace kuvo {

namespace {
// Creates a zeroed byte array of `bytes` elements and leaves it locked, or leaves both null.
void MakeLockedArray(ULONG bytes, SAFEARRAY** array, void** text) {
    SAFEARRAY* sa = SafeArrayCreateVector(VT_UI1, 0, bytes);
    if (!sa) return;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(sa, &data)) || !data) {
        SafeArrayDestroy(sa);
        return;
    }
    std::memset(data, 0, bytes);
    *array = sa;
    *text = data;
}

HRESULT DestroyLockedArray(SAFEARRAY** array, void** text) {
    // The text pointer tells whether an array exists, since MakeLockedArray sets both pointers or
    // neither.
    if (!*text) return S_OK;
    // The lock must go first: SafeArrayDestroy refuses an array that is still locked.
    SafeArrayUnaccessData(*array);
    HRESULT hr = SafeArrayDestroy(*array);
    *array = nullptr;
    *text = nullptr;
    return hr;
}
}  // namespace

void SafeArrayString::AllocateAnsi() {
    FreeAnsi();
    // For length 0 the pointers stay null, and Ansi and Wide then return an empty string.
    if (length <= 0) return;
    void* text = nullptr;
    // The extra zeroed byte terminates the text: length 3 takes 4 bytes.
    MakeLockedArray(ULONG(length) + 1, &ansiArray, &text);
    ansiText = static_cast<char*>(text);
}

void SafeArrayString::FreeAnsi() {
    void* text = ansiText;
    DestroyLockedArray(&ansiArray, &text);
    ansiText = nullptr;
}

void SafeArrayString::AllocWide() {
    FreeWide();
    if (length <= 0) return;
    void* text = nullptr;
    // Sizes are in bytes, two for each UTF-16 unit and two for the terminator: length 3 takes 8.
    MakeLockedArray(2 * ULONG(length) + 2, &wideArray, &text);
    wideText = static_cast<wchar_t*>(text);
}

HRESULT SafeArrayString::FreeWide() {
    void* text = wideText;
    HRESULT hr = DestroyLockedArray(&wideArray, &text);
    wideText = nullptr;
    return hr;
}

HRESULT SafeArrayString::Clear() {
    FreeAnsi();
    return FreeWide();
}

void SafeArrayString::Assign(const std::string& text) {
    // The API rejects a source of zero length, hence the check for empty text. With an explicit
    // source size the count includes no terminator.
    int wideLength =
        text.empty() ? 0 : MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(wideLength), L'\0');
    if (wideLength) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), &wide[0], wideLength);
    length = int32_t(text.size());
    AllocateAnsi();
    if (ansiText) std::memcpy(ansiText, text.data(), text.size());
    // The wide side has its own character count; length names the 8-bit text's.
    int32_t keep = length;
    // AllocWide reads length, so it holds the wide count for this one call. In a double-byte code
    // page the counts differ: four bytes may become two wide characters.
    length = int32_t(wide.size());
    AllocWide();
    if (wideText) std::memcpy(wideText, wide.data(), wide.size() * sizeof(wchar_t));
    length = keep;
}

void SafeArrayString::Assign(const std::wstring& text) {
    int ansiLength = text.empty() ? 0
                                  : WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0,
                                                        nullptr, nullptr);
    std::string ansi(size_t(ansiLength), '\0');
    if (ansiLength)
        WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), &ansi[0], ansiLength, nullptr, nullptr);
    length = int32_t(text.size());
    AllocWide();
    if (wideText) std::memcpy(wideText, text.data(), text.size() * sizeof(wchar_t));
    int32_t keep = length;
    // The same temporary switch as above, now for the ANSI side.
    length = int32_t(ansi.size());
    AllocateAnsi();
    if (ansiText) std::memcpy(ansiText, ansi.data(), ansi.size());
    length = keep;
}

std::string SafeArrayString::Ansi() const {
    if (ansiText) return std::string(ansiText);
    if (wideText) {
        std::string out;
        // Keeps only the low byte of each unit and uses no code page: U+0041 gives 0x41, U+0141
        // gives 0x41 too.
        for (const wchar_t* p = wideText; *p; ++p) out += char(*p & 0xFF);
        return out;
    }
    return std::string();
}

std::wstring SafeArrayString::Wide() const {
    if (wideText) return std::wstring(wideText);
    if (ansiText) {
        // A source length of -1 makes the count include the terminator: "abc" gives n = 4 and a
        // string of 3, and the second call's terminator falls on the string's own.
        int n = MultiByteToWideChar(CP_ACP, 0, ansiText, -1, nullptr, 0);
        std::wstring out(size_t(n > 0 ? n - 1 : 0), L'\0');
        if (n > 1) MultiByteToWideChar(CP_ACP, 0, ansiText, -1, &out[0], n);
        return out;
    }
    return std::wstring();
}

}  // namespace kuvo
