// The scene cache: the images of at most eight scenes stay in memory; touching a ninth makes the
// least recently used one write itself to a swap file in the temporary folder and let go of its
// data, which it reads back on its next use.
//
// Locks: the cache mutex first, then at most one scene's lock (inside that scene's Save). A
// scene calls TouchCachedImage only once it has let go of its own lock, and the workspace never
// takes the cache mutex while it holds the workspace lock, so no thread waits for a scene while
// holding something that scene's thread waits for.
#include <algorithm>
#include <cstdio>

#include "core/Workspace.h"

namespace kuvo {

String Workspace::MakeSwapFileName() {
    String folder = GetTempFolder().GetText();
    if (folder.empty()) folder = GetUndoFolder().GetText();
    if (!folder.empty() && folder[folder.size() - 1] != '\\') folder += "\\";
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const uint64_t stamp = ((uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime) / 10000;
    // Named by the time in milliseconds; a name in use (a second swap-out in the same
    // millisecond, a file left behind) is passed over by counting up, and the name is reserved by
    // creating the file exclusively.
    for (uint64_t n = stamp; n < stamp + 4096; ++n) {
        char name[40];
        std::snprintf(name, sizeof name, "%llx_.tmp", static_cast<unsigned long long>(n));
        String path = folder + name;
        if (path.size() > 259) return String();
        HANDLE file = CreateFileA(path.GetText(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return path;
        }
        DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return String();
    }
    return String();
}

kvResult Workspace::TouchCachedImage(kvISceneType* scene) {
    if (!scene) return kOk;
    AutoLock lock(&cacheMutex_);
    auto found = std::find(recentScenes_.begin(), recentScenes_.end(), scene);
    if (found != recentScenes_.end()) {
        recentScenes_.erase(found);
        recentScenes_.insert(recentScenes_.begin(), scene);
        return kOk;
    }
    // Full: the least recently used scene that can be written out goes. One whose swap-out
    // fails keeps its data and its place in the list, and the next older one is tried; so does
    // one in the middle of a change, whose Save refuses (it checks that under its own lock, which
    // no bracket holds while the change is worked on, so no change can begin between the check
    // and the write).
    for (size_t i = recentScenes_.size(); recentScenes_.size() >= kCachedSceneLimit && i-- > 0;) {
        kvISceneType* victim = recentScenes_[i];
        String path = MakeSwapFileName();
        if (path.empty()) break;
        if (victim->Save(path.GetText()) == kOk) {
            recentScenes_.erase(recentScenes_.begin() + ptrdiff_t(i));
            break;
        }
        DeleteFileA(path.GetText());
    }
    recentScenes_.insert(recentScenes_.begin(), scene);
    return kOk;
}

void Workspace::ForgetCachedScenes(const std::vector<kvISceneType*>& scenes) {
    AutoLock lock(&cacheMutex_);
    for (kvISceneType* scene : scenes)
        recentScenes_.erase(std::remove(recentScenes_.begin(), recentScenes_.end(), scene),
                            recentScenes_.end());
}

}  // namespace kuvo
