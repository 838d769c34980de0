#pragma once
// Finding an outside library (the build and file managers, the kernel library) by a search from
// the folder of the module that needs it. The search is bounded: it goes at most a few folder
// levels down, visits a limited number of folders, and never follows reparse points (junctions,
// symbolic links), so it stays inside the tree it was started in.
#include <windows.h>

#include <vector>

#include "basic/simple/Path.h"
#include "basic/simple/String.h"

namespace kuvo {

// How far a library search goes below its start folder.
constexpr int kLibrarySearchDepth = 4;
// At most this many folders are listed by one search.
constexpr int kLibrarySearchFolders = 2000;

// The path of the first file of that name in the folder or below it (depth first, in the order
// the file system lists entries; a folder's own file before its sub-folders), or "" when there
// is none within maxDepth levels. Sub-folders named "." or "..", reparse points and the skipped
// folders (full paths, compared without case) are passed over.
String FindLibraryBelow(const String& folder, const String& fileName, int maxDepth = kLibrarySearchDepth,
                        const std::vector<String>& skipped = {});

// The program's own scratch and download folders ("temp", "Kuvo Downloads" in its folder): no
// library is ever loaded from them.
std::vector<String> ProgramScratchFolders();

// The folder of a module's file with its trailing backslash (null: the program), or "".
String ModuleFolder(HMODULE module);

// The folders a module searches for an outside library, in order: its own folder tree, the
// program folder tree, and the shared Kuvo folder itself (not below it). Duplicates are dropped.
struct SearchRoot {
    String folder;
    int depth;
    std::vector<String> skipped;
};
std::vector<SearchRoot> LibrarySearchRoots(HMODULE module);

// The first library of that name found in the roots, or "".
String FindLibrary(const std::vector<SearchRoot>& roots, const String& fileName);

}  // namespace kuvo
