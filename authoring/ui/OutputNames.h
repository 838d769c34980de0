#pragma once
// How the save dialog names the files of a save: every name, new or typed over a line, is
// cleaned of what would leave the chosen folder or name another file, and made unique among the
// lines without regard to letter case, since the file system does not tell case apart either.
#include <cstddef>
#include <vector>

#include "basic/simple/String.h"

namespace kuvo {

// The longest output path in characters: a path of 260 or more is refused, never cut.
constexpr size_t kMaxOutputPath = 259;

// The name without the characters a file name cannot hold (the separators and ':' among them),
// without blanks, and without trailing dots, which the file system would drop (so "a.jpg." would
// be "a.jpg"). "" when nothing is left. A name that the system would take for a device (CON,
// PRN, AUX, NUL, COM0-COM9, LPT0-LPT9, with or without an extension, in any case) gets a leading
// "_".
String CleanOutputName(const String& name);
// Whether the system opens a device for a file of this name in any folder.
bool NamesDevice(const String& name);
// The name, or title + "_" + n + "." + extension with the smallest n from 1 on, whichever first
// matches none of the taken names (letter case ignored). A name without a dot keeps an empty
// extension: "pano" becomes "pano_1.".
String UniqueOutputName(const String& name, const std::vector<String>& taken);
// Whether two names are one file name for the file system.
bool SameFileName(const String& a, const String& b);
// A path as the overwrite question shows it: whole up to 40 characters, else "..." and its last
// 40 characters.
String ShownPath(const String& path);

}  // namespace kuvo
