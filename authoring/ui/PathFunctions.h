#pragma once
// Text operations on file paths as the windows of the authoring program use them (output names,
// scene names, the open and save folders, category files). The separator is the backslash and
// every search is for the last occurrence.
#include "basic/simple/String.h"

namespace kuvo {

// The text without any occurrence of c.
String RemoveChar(const String& text, char c);
// The text without the nine characters a file name cannot hold: / : * ? \ " < > |
String RemoveIllegalFileNameChars(const String& text);

// What follows the last backslash; the whole text when there is none.
String PathFileName(const String& path);
// The file name without its last dot and what follows ("archive.tar.gz" gives "archive.tar").
String PathFileTitle(const String& path);
// What follows the last dot of the file name; "" when the file name has no dot.
String PathExtension(const String& path);
// The text before the last backslash, after one trailing backslash is dropped ("C:\a\b\" gives
// "C:\a"); "" when there is none.
String PathFolder(const String& path);

// A path of the form "X:\..." with every component in its long form as the file system names it
// (slashes become backslashes), then with "\.\" and "\..\" resolved. Other paths only have their
// dot segments resolved. "" when a component does not exist, when a ".." has no component
// before it, or when the path does not fit the system's 260-character buffer.
String LongPathForm(const String& path);

// The next file of a numbered sequence beside the given one, when it exists: first the title
// with its last character raised by one (shot_a.jpg to shot_b.jpg), then the title's trailing
// number raised by one, keeping its width (img_0999.jpg to img_1000.jpg; front.jpg to
// front1.jpg). "" when neither exists, and for an empty path or an empty file title.
String GetNextSequenceFileName(const String& path);

// Whether the file system reports status (size, times, attributes) for the path.
bool FileExists(const String& path);

}  // namespace kuvo
