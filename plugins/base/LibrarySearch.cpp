/*
 * Finds a library file by walking folder trees depth first within fixed limits. LibrarySearchRoots
 * builds the ordered list of start folders, FindLibrary tries them in turn, and FindLibraryBelow
 * checks the request and starts the recursive Search. Failure is reported as an empty string
 * throughout, and an empty folder or file name simply finds nothing.
 */
#include "base/LibrarySearch.h"

#include <cstring>

namespace kuvo {

namespace {

bool EndsWithSeparator(const String& s) { return !s.empty() && (s.back() == '\\' || s.back() == '/'); }

String WithSeparator(const String& folder) {
    if (folder.empty() || EndsWithSeparator(folder)) return folder;
    return String(folder + "\\");
}

// FindFirstFileA expands wildcards, so the name must hold none; FindLibraryBelow refuses such
// names beforehand.
bool IsFile(const String& path) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool SameFolder(const String& a, const String& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

String Search(const String& folder, const String& fileName, int depthLeft, const std::vector<String>& skipped,
              int* foldersLeft) {
    // The folder budget is shared by the whole recursion through the pointer, so a wide branch
    // uses up what its siblings could have visited.
    if (*foldersLeft <= 0) return String();
    --*foldersLeft;
    String dir = WithSeparator(folder);
    String candidate(dir + fileName);
    if (IsFile(candidate)) return candidate;
    // The folder's own file has been tried by now, so a depth of 0 means this folder alone.
    if (depthLeft <= 0) return String();
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((dir + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return String();
    String found;
    do {
        // In a do-while loop, continue jumps to the condition, so FindNextFileA still moves on to
        // the next entry.
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        if (lstrcmpiA(data.cFileName, ".") == 0 || lstrcmpiA(data.cFileName, "..") == 0) continue;
        String sub(dir + data.cFileName);
        bool skip = false;
        for (const String& s : skipped) skip = skip || SameFolder(s, sub);
        if (!skip) found = Search(sub, fileName, depthLeft - 1, skipped, foldersLeft);
    } while (found.empty() && *foldersLeft > 0 && FindNextFileA(find, &data));
    FindClose(find);
    return found;
}

}  // namespace

String FindLibraryBelow(const String& folder, const String& fileName, int maxDepth,
                        const std::vector<String>& skipped) {
    if (folder.empty() || fileName.empty()) return String();
    // A name is looked up as it stands in each folder: no separators or wildcards in it.
    if (fileName.find_first_of("\\/:*?") != std::string::npos) return String();
    // The budget is set afresh for each call, so one large root does not shorten the search of the
    // next.
    int foldersLeft = kLibrarySearchFolders;
    std::vector<String> bare;
    for (String s : skipped) {
        while (EndsWithSeparator(s)) s.pop_back();
        if (!s.empty()) bare.push_back(s);
    }
    return Search(folder, fileName, maxDepth, bare, &foldersLeft);
}

String ModuleFolder(HMODULE module) {
    char path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut off, and a cut path could name the wrong folder.
    if (n == 0 || n >= MAX_PATH) return String();
    char* slash = std::strrchr(path, '\\');
    if (!slash) return String();
    slash[1] = '\0';
    return String(path);
}

std::vector<String> ProgramScratchFolders() {
    String program = ModuleFolder(nullptr);
    if (program.empty()) return {};
    return {String(program + "temp"), String(program + "Kuvo Downloads")};
}

std::vector<SearchRoot> LibrarySearchRoots(HMODULE module) {
    std::vector<SearchRoot> roots;
    const std::vector<String> scratch = ProgramScratchFolders();
    auto add = [&roots, &scratch](const String& folder, int depth) {
        if (folder.empty()) return;
        for (const SearchRoot& r : roots)
            if (SameFolder(r.folder, folder)) return;
        roots.push_back(SearchRoot{folder, depth, scratch});
    };
    add(ModuleFolder(module), kLibrarySearchDepth);
    add(ModuleFolder(nullptr), kLibrarySearchDepth);
    add(CommonKuvoFolder(), 0);
    return roots;
}

String FindLibrary(const std::vector<SearchRoot>& roots, const String& fileName) {
    // Root order decides between copies: one beside the module is taken before one in the program
    // folder, however deep it lies.
    for (const SearchRoot& root : roots) {
        String path = FindLibraryBelow(root.folder, fileName, root.depth, root.skipped);
        if (!path.empty()) return path;
    }
    return String();
}

}  // namespace kuvo
