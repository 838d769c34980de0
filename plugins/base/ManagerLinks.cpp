/*
 * Loads outside libraries on demand and keeps each one loaded while objects from it are held. A
 * LibraryLink finds the file through FindLibrary, calls the named export and records the object it
 * returns. Release takes one record away and frees the library when none remain. The three link
 * classes at the end each wrap one static LibraryLink and add the interface type, so callers in
 * this module share its object list.
 */
#include "base/ManagerLinks.h"

#include <algorithm>

#include "basic/simple/Exception.h"
#include "runtime/ObjectFactory.h"

namespace kuvo {

namespace {

// Holds the link's mutex when the link is a locked one.
class LinkLock {
public:
    // An unlocked link stores a null mutex, which turns both the constructor and the destructor
    // into no-ops.
    LinkLock(Mutex* mutex, bool locked) : mutex_(locked ? mutex : nullptr) {
        if (mutex_) mutex_->Lock(-1);
    }
    ~LinkLock() {
        if (mutex_) mutex_->Unlock();
    }
    LinkLock(const LinkLock&) = delete;
    LinkLock& operator=(const LinkLock&) = delete;

private:
    Mutex* mutex_;
};

typedef kvResult (*LinkExport)(void** out);

}  // namespace

// The three texts are kept as pointers, not copied, so they must outlive the link. The string
// literals passed below do.
LibraryLink::LibraryLink(const char* fileName, const char* exportName, bool locked, const char* what)
    : fileName_(fileName), exportName_(exportName), what_(what), locked_(locked) {}

LibraryLink::~LibraryLink() {
    // Objects still held at unloading time belong to a library that is going away with us; the
    // outside library stays loaded for them.
}

// A library that is already loaded stays in use; the new roots count from the next load. An empty
// list is also taken as given and does not bring back the default roots.
void LibraryLink::SetSearchRoots(const std::vector<SearchRoot>& roots) {
    LinkLock lock(&mutex_, locked_);
    roots_ = roots;
    customRoots_ = true;
}

kvResult LibraryLink::Acquire(void** out) {
    LinkLock lock(&mutex_, locked_);
    if (!out) return 0;
    *out = nullptr;
    if (!module_) {
        String path = FindLibrary(customRoots_ ? roots_ : LibrarySearchRoots(LibraryModule()), fileName_);
        if (path.empty()) {
            LogException(String(what_) + " " + fileName_ +
                             " is not installed (not below the plug-in's or the program's folder, nor in "
                             "the common Kuvo folder)",
                         "base\\ManagerLinks", __LINE__, 0, 0);
            return 0;
        }
        module_ = LoadLibraryA(path.c_str());
        if (!module_) return 0;
        // The path is recorded after loading has succeeded, so LoadedPath stays empty after a
        // failed attempt.
        path_ = path;
    }
    auto entry = reinterpret_cast<LinkExport>(reinterpret_cast<void*>(GetProcAddress(module_, exportName_)));
    if (!entry) {
        LogException(String(what_) + " " + path_ + " has no " + exportName_, "base\\ManagerLinks", __LINE__,
                     0, 0);
        // The library may just have been loaded for this call, and with no objects held nothing
        // else would free it.
        if (objects_.empty()) Unload();
        return 0;
    }
    kvResult result = entry(out);
    // The pointer decides, not the result code. An export that returns the same object twice gets
    // two entries, and each needs its own Release.
    if (*out) objects_.push_back(static_cast<kvIUnknown*>(*out));
    // A library that handed out nothing and holds nothing need not stay.
    if (objects_.empty()) Unload();
    return result;
}

void LibraryLink::Release(kvIUnknown* object) {
    LinkLock lock(&mutex_, locked_);
    if (!module_ || !object) return;
    auto found = std::find(objects_.begin(), objects_.end(), object);
    if (found == objects_.end()) return;
    objects_.erase(found);
    // The object's code lives in the library, so it must be released before Unload can free the
    // module.
    object->Release();
    if (objects_.empty()) Unload();
}

// Takes no lock itself, as Acquire and Release call it with the lock held. The cleared module_
// makes the next Acquire search again.
void LibraryLink::Unload() {
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
    path_.clear();
}

LibraryLink& BuildManagerLink::Link() {
    // The static is built on the first call, and the language makes that safe when several threads
    // arrive at once.
    static LibraryLink link("kvo_build_manager.dll", "kvoGetBuildManager", true, "The build manager");
    return link;
}
kvResult BuildManagerLink::Acquire(kvIBuildManager** out) {
    // A null out pointer passes through the cast unchanged and is caught in LibraryLink::Acquire.
    return Link().Acquire(reinterpret_cast<void**>(out));
}
void BuildManagerLink::Release(kvIBuildManager* manager) { Link().Release(manager); }

LibraryLink& FileManagerLink::Link() {
    static LibraryLink link("kvo_file_manager.dll", "kvoGetFileManager", true, "The file manager");
    return link;
}
kvResult FileManagerLink::Acquire(kvIFileManager** out) {
    return Link().Acquire(reinterpret_cast<void**>(out));
}
void FileManagerLink::Release(kvIFileManager* manager) { Link().Release(manager); }

LibraryLink& HostLink::Link() {
    static LibraryLink link("kvoKernel.dll", "kvoGetHost", false, "The kernel library");
    return link;
}
kvResult HostLink::Acquire(kvIKernelHost** out) { return Link().Acquire(reinterpret_cast<void**>(out)); }
void HostLink::Release(kvIKernelHost* host) { Link().Release(host); }

}  // namespace kuvo
