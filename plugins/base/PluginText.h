#pragma once
// Filling and copying the text records that cross plug-in interfaces.
#include "basic/simple/String.h"
#include "object/SafeArrayString.h"

namespace kuvo {

// Fills a caller's record from a text the way every information record receives its name: when
// the record's length differs, both of its arrays are destroyed first; then each side the source
// has (8-bit, 16-bit) is made afresh, zeroed, and the text copied with its terminator. A side the
// source lacks is left as it was.
void FillTextRecord(const SafeArrayString& source, SafeArrayString* record);

// A new record with both arrays made afresh: the 8-bit text when the source has one, the wide
// text only when the source has one. The receiver owns it.
SafeArrayString CopyTextRecord(const SafeArrayString& source);

// A new record holding the 8-bit text only (no wide side).
SafeArrayString MakeTextRecord(const String& text);

}  // namespace kuvo
