#pragma once
// Media names as the document resolves them: a media item's name made into a full path or URL
// against the document's base folder (letter case and names as found on disk), and a document
// path made into the path name the document shows (full, with one kind of separator).
#include <string>

namespace kuvo::viewer {

// 1 when the name is absolute: longer than 2 characters and beginning with two backslashes,
// holding "://", or with ":" and "\" as its second and third characters.
int IsAbsoluteMediaName(const std::string& name);
// The root of a folder: a share ("\\server\"), a URL's host ("http://host/"), a drive ("c:\"), or
// the folder itself.
std::string MediaNameRoot(const std::string& folder);
// The full name of a media item's name against baseFolder (which ends with its separator).
// A drive path gets the names found on disk component by component and stops at the first
// component not found (a component with wildcards counts as not found); then "." and ".."
// segments are removed.
std::string ResolveMediaName(const std::string& name, const std::string& baseFolder);
// The path name a document takes for a path: a URL's or share's part after its marker, or the
// whole path, made full (as if on a drive); then "\" throughout, or "/" throughout for a URL or
// share.
std::string NormalisePathName(const std::string& path);
// The title of a path name: the text after its last "\" or "/".
std::string PathTitle(const std::string& pathName);
// The folder part of a name: up to and including its last "\" or "/" (empty without either).
std::string FolderOf(const std::string& name);

}  // namespace kuvo::viewer
