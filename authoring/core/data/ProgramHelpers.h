#pragma once
// Small helpers of the authoring program that its data files and the update check need: the
// program's own folder and packed version numbers.
#include <cstdint>

#include "basic/simple/String.h"

namespace kuvo {

// The folder of the running program file in its long-name form, without a trailing backslash.
String GetProgramDirectory();

// A dotted version text packed one byte per part, the first part in the most significant byte:
// up to four parts, each read as atoi reads it (low eight bits kept), parts missing from the
// text 0. "2.1" gives 0x02010000, "Version File Not Found" gives 0.
uint32_t ParseVersion(const char* text);
// The first min(parts, 4) bytes of a packed version from the most significant one down, in
// decimal, joined by "." (0 parts give the empty text).
String FormatVersion(uint32_t packed, int parts);

}  // namespace kuvo
