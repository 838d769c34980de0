/*
 * Keeps the bookkeeping around a running script: the folder its media resolve against and two path
 * lists that decide the first-visit flag. OpenScript fills the script and the folder, and the
 * other methods then read the script's flags or whether it is empty, so their answers change once
 * it is cleared.
 */
#include "engine/ScriptDocument.h"

#include <algorithm>

namespace kuvo::viewer {

namespace {

// Keeps the trailing slash, so "a\b.kvs" gives "a\" and a bare name gives an empty string. A
// folder passed without its final slash loses its last part.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool Contains(const std::list<std::string>& list, const std::string& path) {
    return std::find(list.begin(), list.end(), path) != list.end();
}

}  // namespace

CScriptDocument::CScriptDocument(const std::string& baseFolder) : scriptFolder(FolderOf(baseFolder)) {}

kvResult CScriptDocument::OpenScript(const std::string& path, int& firstVisit) {
    // Tested before ReadFile, which clears the script first, so a file that is no script leaves
    // the current one untouched.
    if (IsScriptFile(path) != 0) return kWinFail;
    if (!script.ReadFile(path)) return kWinFail;
    scriptFolder = FolderOf(path);
    if (script.GetFlags() & kFlagFirstVisit) {
        const bool before = Contains(recentScripts, path);
        recentScripts.remove(path);
        recentScripts.push_back(path);
        firstVisit = before ? 0 : 1;
    }
    return 0;
}

int CScriptDocument::RecordShownPath(const std::string& path, int shownBefore, int previousFirstVisit,
                                     int& firstVisit) {
    if (script.IsEmpty()) {
        // With no script loaded, a path noted while one ran counts as a first visit once; removing
        // it ends that.
        if (shownBefore && Contains(scriptPaths, path)) {
            scriptPaths.remove(path);
            firstVisit = 1;
        }
    } else if (!shownBefore) {
        scriptPaths.remove(path);
        scriptPaths.push_back(path);
        if (script.GetFlags() & kFlagFirstVisit) firstVisit = previousFirstVisit;
    }
    return shownBefore;
}

std::string CScriptDocument::ResolveFolder(const CMediaItem& item, const std::string& baseFolder) const {
    return (item.flags & kFlagLaunched) ? scriptFolder : baseFolder;
}

bool CScriptDocument::StopsScript(const CMediaItem& item) {
    return (item.type == kMediaPanorama || item.type == kMediaImage) && !(item.flags & kFlagLaunched);
}

bool CScriptDocument::RecordsInHistory(const CMediaItem& item) const {
    return (script.GetFlags() & kFlagNoHistory) != 0 && !(item.flags & kFlagNoHistory);
}

}  // namespace kuvo::viewer
