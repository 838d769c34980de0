#pragma once
// Links to the outside libraries a plug-in library loads itself: the build manager, the file
// manager and the kernel library. Each link finds its library by a bounded search from the
// plug-in library's own folder (then the program folder and the shared Kuvo folder, see
// LibrarySearchRoots), loads it on the first Acquire, hands out the objects its export creates
// and frees the library when the last of them is given back through Release. Every library
// that links this base has its own links.
#include <windows.h>

#include <vector>

#include "base/LibrarySearch.h"
#include "basic/simple/Mutex.h"
#include "runtime/KernelInterface.h"
#include "runtime/Managers.h"

namespace kuvo {

// One outside library and the objects obtained from its export.
class LibraryLink {
public:
    // fileName: the library's file name; exportName: an export of the form
    // kvResult (*)(Interface** out); what: the library in words ("The build manager"), for the
    // log line of a search that finds no library. A locked link serialises Acquire and Release.
    LibraryLink(const char* fileName, const char* exportName, bool locked, const char* what);
    ~LibraryLink();
    LibraryLink(const LibraryLink&) = delete;
    LibraryLink& operator=(const LibraryLink&) = delete;

    // A new object in *out (null first); the export's result, or 0 with no object when the out
    // pointer is null or the library or its export cannot be found (which the log names in
    // words: an installation without the managers fails with nothing else to say). Callers
    // test *out.
    kvResult Acquire(void** out);
    // Gives an object back: releases the link's reference and frees the library with the last
    // object. An object the link did not hand out is left alone.
    void Release(kvIUnknown* object);

    bool IsLoaded() const { return module_ != nullptr; }
    size_t ObjectCount() const { return objects_.size(); }
    // The path the library was loaded from ("" while not loaded).
    const String& LoadedPath() const { return path_; }
    // Where the next load looks; by default LibrarySearchRoots of the library this code is in.
    void SetSearchRoots(const std::vector<SearchRoot>& roots);

private:
    void Unload();

    const char* fileName_;
    const char* exportName_;
    const char* what_;
    bool locked_;
    bool customRoots_ = false;
    std::vector<SearchRoot> roots_;
    HMODULE module_ = nullptr;
    String path_;
    std::vector<kvIUnknown*> objects_;
    Mutex mutex_;
};

// "kvo_build_manager.dll", export kvoGetBuildManager; locked.
class BuildManagerLink {
public:
    static kvResult Acquire(kvIBuildManager** out);
    static void Release(kvIBuildManager* manager);
    static LibraryLink& Link();
};

// "kvo_file_manager.dll", export kvoGetFileManager; locked.
class FileManagerLink {
public:
    static kvResult Acquire(kvIFileManager** out);
    static void Release(kvIFileManager* manager);
    static LibraryLink& Link();
};

// A build manager obtained through the link, given back when the holder goes. Null when the
// library cannot be found.
class BuildManagerHold {
public:
    BuildManagerHold() { BuildManagerLink::Acquire(&manager_); }
    ~BuildManagerHold() {
        if (manager_) BuildManagerLink::Release(manager_);
    }
    BuildManagerHold(const BuildManagerHold&) = delete;
    BuildManagerHold& operator=(const BuildManagerHold&) = delete;
    kvIBuildManager* Get() const { return manager_; }
    kvIBuildManager* operator->() const { return manager_; }
    explicit operator bool() const { return manager_ != nullptr; }

private:
    kvIBuildManager* manager_ = nullptr;
};

// The same for the file manager.
class FileManagerHold {
public:
    FileManagerHold() { FileManagerLink::Acquire(&manager_); }
    ~FileManagerHold() {
        if (manager_) FileManagerLink::Release(manager_);
    }
    FileManagerHold(const FileManagerHold&) = delete;
    FileManagerHold& operator=(const FileManagerHold&) = delete;
    kvIFileManager* Get() const { return manager_; }
    kvIFileManager* operator->() const { return manager_; }
    explicit operator bool() const { return manager_ != nullptr; }

private:
    kvIFileManager* manager_ = nullptr;
};

// "kvoKernel.dll", export kvoGetHost; used on the user-interface thread only, not locked.
class HostLink {
public:
    static kvResult Acquire(kvIKernelHost** out);
    static void Release(kvIKernelHost* host);
    static LibraryLink& Link();
};

}  // namespace kuvo
