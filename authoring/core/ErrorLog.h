#pragma once
// The error log of the authoring program: one line per caught Framework exception, appended to
// "kuvo.log" beside the program, only while that file exists (the program never creates it).
#include "basic/simple/Exception.h"
#include "basic/simple/String.h"

namespace kuvo {

// "%s in %s (%d): %d, %d\r\n" of what failed (the exception's class name), where (its source
// file), its line, its code and its system code; at most 255 characters (a longer line is cut,
// keeping its line end). True unless writing raised an exception (none does).
bool LogError(const String& what, const String& where, int32_t line, int32_t code, int32_t systemCode);
inline bool LogError(const Exception& e) {
    return LogError(e.className, e.sourceFile, e.line, e.code, e.systemError);
}

// "Error 0x%08X" of a result code: the line the error texts shown to the user end with.
String ErrorNumber(int32_t code);

}  // namespace kuvo
