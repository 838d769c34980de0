#pragma once
// Text helpers the windows of the authoring program share: four-character codes as the user
// sees them, packed version numbers (the parser and formatter of the data files), and the
// program's own module.
#include <windows.h>

#include <cstdint>

#include "basic/simple/Path.h"
#include "basic/simple/String.h"
#include "data/ProgramHelpers.h"

namespace kuvo {

// The four characters in reading order (the most significant byte first) with trailing blanks
// dropped: 'jpg ' gives "jpg", four blanks give "". A zero byte ends the text.
String TagToText(uint32_t code);

// The full file path of the program module (the instance handle the application recorded);
// empty when the path does not fit the system's 260-character buffer (a cut path would name
// another file).
Path GetModulePath();

}  // namespace kuvo
