/*
 * Copies text between records whose single length serves both the 8-bit and the wide array; each
 * public function stores that length first, because the helpers allocate and copy by it.
 */
#include "base/PluginText.h"

#include <cstring>

namespace kuvo {

namespace {

// Makes the record's side afresh for its length and copies the text; a length of 0 leaves it
// without an array.
void CopyAnsi(const char* text, SafeArrayString* record) {
    record->AllocateAnsi();
    if (record->ansiText && text) std::memcpy(record->ansiText, text, size_t(record->length));
}

void CopyWide(const wchar_t* text, SafeArrayString* record) {
    record->AllocWide();
    if (record->wideText && text)
        std::memcpy(record->wideText, text, size_t(record->length) * sizeof(wchar_t));
}

}  // namespace

void FillTextRecord(const SafeArrayString& source, SafeArrayString* record) {
    if (!record) return;
    // Must compare before the next line overwrites the old length: 5 to 8 characters clears both
    // sides, 5 to 5 keeps one the source lacks.
    if (record->length != source.length) record->Clear();
    record->length = source.length;
    if (source.ansiText) CopyAnsi(source.ansiText, record);
    if (source.wideText) CopyWide(source.wideText, record);
}

SafeArrayString CopyTextRecord(const SafeArrayString& source) {
    SafeArrayString copy = EmptySafeArrayString();
    copy.length = source.length;
    // Unlike the wide side, this runs even for a null text, which allocates by length but copies
    // nothing.
    CopyAnsi(source.ansiText, &copy);
    if (source.wideText) CopyWide(source.wideText, &copy);
    return copy;
}

SafeArrayString MakeTextRecord(const String& text) {
    SafeArrayString record = EmptySafeArrayString();
    record.length = int32_t(text.size());
    CopyAnsi(text.c_str(), &record);
    return record;
}

}  // namespace kuvo
