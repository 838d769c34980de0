/*
 * Finds component libraries beside its own module and, if the option is set, in a common kit
 * folder, loads them and merges their class tables into one that keeps the highest version of each
 * class. The table is built on first use and again after it has been marked stale. Missing types,
 * classes and buffers are collected as requests for an update, which runs on a worker thread. An
 * update needs ConfirmUpdate first and then one of the StartUpdate calls. mutex_ guards the table,
 * the requests and the listener, while startMutex_ lets one start through at a time.
 */
#include "ComponentManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "basic/simple/Exception.h"
#include "basic/simple/Path.h"

namespace kuvo {

namespace {

constexpr float kOwnClassVersion = 2.001f;
constexpr char kDefaultComponentServer[] = "https://components.kuvo.com";

bool EndsWithSlash(const String& s) { return !s.empty() && (s.back() == '\\' || s.back() == '/'); }

// Creates every missing level of a folder path.
void CreateFolders(const String& folder) {
    // Creates the path up to each separator, skipping the first three characters so that a drive
    // root is left alone. "C:\A\B" creates "C:\A" here and the full path in the last call. Results
    // are ignored, since a level that exists already also reports failure.
    for (size_t i = 0; i < folder.size(); ++i) {
        if ((folder[i] == '\\' || folder[i] == '/') && i > 2) {
            CreateDirectoryA(folder.substr(0, i).c_str(), nullptr);
        }
    }
    CreateDirectoryA(folder.c_str(), nullptr);
}

}  // namespace

// The user's registry value replaces the built-in server only if it is a non-empty string that
// fits the buffer. Trailing slashes are removed so that the file name is joined with exactly one.
String DefaultReferralAddress() {
    String server = kDefaultComponentServer;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kuvo", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        char value[512] = {};
        // One byte less than the zeroed buffer, because a registry string may be stored without
        // its terminator.
        DWORD size = sizeof value - 1, type = 0;
        if (RegQueryValueExA(key, "ComponentServer", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ && value[0]) {
            server = String(value).TrimAtZero();
        }
        RegCloseKey(key);
    }
    while (EndsWithSlash(server)) server.pop_back();
    return String(server + "/sdkReferral.xml");
}

bool ComponentThread::StartMode(int mode, kvIComponentListener* listener) {
    // The exchange claims the thread in one step, so two callers cannot both find it idle. A false
    // return means that an update is still at work, or that the worker itself is calling during
    // its own finish and cannot wait for itself.
    if (busy_.exchange(true)) {
        if (!finishing_ || GetThreadId() == GetCurrentThreadId()) return false;
        // Its end is told: what is left of it (launching what it installed, letting go of the
        // list) is waited for.
        Stop();
        // Run cleared the flag when it ended, so the claim has to be made again.
        busy_ = true;
    }
    finishing_ = false;
    try {
        // The last procedure has returned, but its thread may not have ended yet, and a thread
        // that still runs is not started again: wait for it first.
        if (GetState() != kNotRunning) Stop();
        // Mode and listener must be in place before Start, because Run reads them on the new
        // thread.
        mode_ = mode;
        listener_ = ComPtr<kvIComponentListener>::Share(listener);
        Start();
    } catch (...) {
        // A failed start gives back the listener and the claim; otherwise each later call would
        // find the thread busy.
        listener_.Reset();
        busy_ = false;
        throw;
    }
    return true;
}

// The listener is handed over to the update. busy_ is cleared after RunUpdate has returned, so
// that StartMode does not replace the mode or listener of an update still in progress.
bool ComponentThread::Run() {
    owner_->RunUpdate(mode_, std::move(listener_));
    busy_ = false;
    return false;
}

ComponentManager::ComponentManager(const String& kitName, const String& referralAddress)
    : ObjectFactory(0), kitName_(kitName) {
    std::memset(referralAddress_, 0, sizeof referralAddress_);
    // The buffer was zeroed and its last byte is left out of the copy, so the text stays
    // terminated; a longer address is cut.
    std::strncpy(referralAddress_, referralAddress.c_str(), sizeof referralAddress_ - 1);
    RegisterInterface(IID_kvIUnknown, static_cast<kvIComponentManager*>(this));
    RegisterInterface(IID_kvIObjectFactory, static_cast<kvIComponentManager*>(this));
    RegisterInterface(IID_kvIComponentManager, static_cast<kvIComponentManager*>(this));
    ownClasses_.push_back(OwnClass{CLSID_ComponentManager, kOwnClassVersion, 0});
    thread_.reset(new ComponentThread(this));
}

ComponentManager::~ComponentManager() {
    // The update must have ended before anything it uses goes, the libraries above all. The
    // thread object stays in place while it is waited for: the worker reaches it until its last
    // event. (A listener must not let go of the manager's last reference from inside one of its
    // own calls: the worker cannot wait for itself.)
    stopping_ = true;
    if (thread_) thread_->Stop();
    thread_.reset();
    ClearRequests();
    provider_.Reset();
    listener_.Reset();
    FreeReferralData();
    ClearClassTable();
    // Factories are released before their libraries are unloaded, because releasing one runs code
    // inside its library.
    factories_.clear();
    for (LoadedLibrary& library : libraries_) {
        FreeLibrary(library.module);
        CloseHandle(library.file);
    }
    libraries_.clear();
}

// Returns the folder with its trailing backslash, or an empty string if the path is unavailable or
// too long. FindFiles returns at once for an empty folder.
String ComponentManager::LibraryFolder() const {
    char path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameA(LibraryModule(), path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return String();
    String folder(path, n);
    size_t slash = folder.find_last_of('\\');
    return String(slash == std::string::npos ? String() : folder.substr(0, slash + 1));
}

// Also creates the folder, so merely asking for the path can change the disk.
String ComponentManager::CommonFolder() const {
    String folder(CommonKuvoFolder() + kitName_ + "\\");
    CreateFolders(folder);
    return folder;
}

String ComponentManager::InstallFolder() const {
    if (useCommonFolder_) return CommonFolder();
    return String(LibraryFolder() + "Kuvo Downloads\\");
}

std::vector<String> ComponentManager::ComponentFolders() const {
    std::vector<String> folders{LibraryFolder()};
    if (useCommonFolder_) folders.push_back(CommonFolder());
    return folders;
}

// A negative depth means no limit, and 0 searches the top folder alone. Trailing slashes are cut
// because FindFiles compares with paths that have none. A table already built stays in use; the
// limits apply from the next search.
void ComponentManager::SetSearchLimits(int maxDepth, const std::vector<String>& skippedFolders) {
    AutoLock lock(&mutex_);
    searchDepth_ = maxDepth;
    skippedFolders_.clear();
    for (String folder : skippedFolders) {
        while (EndsWithSlash(folder)) folder.pop_back();
        if (!folder.empty()) skippedFolders_.push_back(folder);
    }
}

// Appends matching files to out, then goes through the subfolders in a second pass, because a
// pattern such as "*.dll" would not list them. With a limit of 1, the starting folder at depth 0
// and its direct subfolders are searched.
void ComponentManager::FindFiles(const String& folder, const char* pattern, int depth,
                                 std::vector<String>* out) const {
    if (folder.empty()) return;
    String dir = folder;
    if (!EndsWithSlash(dir)) dir += "\\";
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((dir + pattern).c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                out->push_back(String(dir + data.cFileName));
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    if (searchDepth_ >= 0 && depth >= searchDepth_) return;
    find = FindFirstFileA((dir + "*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // The "." and ".." entries would recurse without end, and a reparse point can lead
            // back to a parent folder, so none of them is followed.
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && std::strcmp(data.cFileName, ".") != 0 &&
                std::strcmp(data.cFileName, "..") != 0 &&
                !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                String sub(dir + data.cFileName);
                bool skipped = false;
                for (const String& s : skippedFolders_)
                    skipped = skipped || lstrcmpiA(s.c_str(), sub.c_str()) == 0;
                if (!skipped) FindFiles(sub, pattern, depth + 1, out);
            }
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
}

// Treats a file whose name ends in underscores as a waiting replacement for the name without them:
// "C:\Kit\Blur__.dll" is copied over "C:\Kit\Blur.dll". The waiting file is deleted only after a
// successful copy, so a failed one can be tried again at the next search.
void ComponentManager::SettlePendingReplacements(const std::vector<String>& candidates) {
    for (const String& path : candidates) {
        size_t dot = path.find_last_of('.');
        size_t slash = path.find_last_of('\\');
        // A dot before the last backslash belongs to a folder name and is no file extension.
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) continue;
        String stem(path.substr(0, dot));
        String extension(path.substr(dot + 1));
        if (stem.empty() || stem.back() != '_') continue;
        while (!stem.empty() && stem.back() == '_') stem.pop_back();
        // A name made of underscores alone leaves no target to replace.
        if (stem.empty() || EndsWithSlash(stem)) continue;
        String target(stem + "." + extension);
        // Opening for writing without sharing fails while another handle or a loaded module uses
        // the target, so this tests whether it can be replaced now.
        HANDLE handle = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
            if (CopyFileA(path.c_str(), target.c_str(), FALSE)) DeleteFileA(path.c_str());
        } else if (GetFileAttributesA(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
            // Reached when the target does not exist; the copy then refuses to overwrite a file
            // that has appeared in the meantime.
            if (CopyFileA(path.c_str(), target.c_str(), TRUE)) DeleteFileA(path.c_str());
        }
    }
}

void ComponentManager::LoadLibraries() {
    std::vector<String> candidates;
    FindFiles(LibraryFolder(), "*.dll", 0, &candidates);
    if (useCommonFolder_) FindFiles(CommonFolder(), "*.dll", 0, &candidates);
    // Must come before loading, since a library in use cannot be overwritten.
    SettlePendingReplacements(candidates);
    HMODULE self = LibraryModule();
    for (const String& path : candidates) {
        bool loaded = false;
        // Libraries stay loaded when the table is rebuilt, and this check keeps them from being
        // loaded and listed twice.
        for (const LoadedLibrary& library : libraries_) loaded = loaded || library.path == path;
        if (loaded) continue;
        // Opened before the load and kept open with read sharing only, so the file cannot be
        // written or deleted while its library is in use.
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        HMODULE module = LoadLibraryA(path.c_str());
        if (!module) {
            CloseHandle(file);
            continue;
        }
        auto entry = reinterpret_cast<kvResult (*)(kvIObjectFactory**)>(
            reinterpret_cast<void*>(GetProcAddress(module, "kvoGetObjectFactory")));
        kvIObjectFactory* factory = nullptr;
        // The manager library itself (a copy in a searched folder) is no component library.
        kvResult r = (entry && module != self) ? entry(&factory) : 0;
        // The result is 0 if the entry point is missing or the module is this library, so both end
        // in the branch that unloads. FreeLibrary there only balances the LoadLibraryA above.
        if (r != 0 && r != kNullPointer && factory) {
            factories_.emplace_back(factory);
            libraries_.push_back(LoadedLibrary{path, file, module});
        } else {
            FreeLibrary(module);
            CloseHandle(file);
        }
    }
}

void ComponentManager::ClearClassTable() {
    // BuildClassTable calls this with mutex_ already held, so the mutex must allow nested locking
    // by one thread.
    AutoLock lock(&mutex_);
    classMap_.clear();
    table_.clear();
    tableCurrent_ = false;
}

// Loads new libraries and merges the tables of all held factories. If a class comes as 1.5 and
// then as 2.0, the second record replaces the first; the reverse order leaves 2.0 in place.
void ComponentManager::BuildClassTable() {
    AutoLock lock(&mutex_);
    ClearClassTable();
    LoadLibraries();
    for (const ComPtr<kvIObjectFactory>& held : factories_) {
        kvIObjectFactory* factory = held.Get();
        const ClassDescriptor* table = nullptr;
        uint32_t count = 0;
        if (factory->GetClassTable(&table, &count) != kOk || (!table && count)) continue;
        for (uint32_t i = 0; i < count; ++i) {
            // The record keeps a plain pointer to the factory. It stays valid because factories_
            // holds the reference until the manager is destroyed.
            ClassRecord record{table[i].classId, table[i].version, factory};
            auto found = classMap_.find(record.classId);
            if (found == classMap_.end())
                classMap_.emplace(record.classId, record);
            else if (found->second.version <= record.version)
                found->second = record;  // an equal version from a later library wins
        }
    }
    table_.reserve(classMap_.size());
    for (const auto& entry : classMap_)
        table_.push_back(ClassDescriptor{0, entry.second.classId, entry.second.version});
    // Set at the end, so that an exception on the way leaves the table marked stale and the next
    // use builds it again.
    tableCurrent_ = true;
    // Tells holders of derived data, such as the build manager's registry, that their copy is out
    // of date.
    ++generation_;
}

// Builds the table if needed and passes the call to the factory with the winning version. The lock
// is held throughout, so a rebuild on another thread cannot change the record in use.
kvResult ComponentManager::CreateInstance(const GUID& classId, const GUID& iid, void** out) {
    return Guarded([&]() -> kvResult {
        AutoLock lock(&mutex_);
        if (!tableCurrent_) BuildClassTable();
        auto found = classMap_.find(classId);
        if (found == classMap_.end()) {
            if (out) *out = nullptr;
            return kClassNotFound;
        }
        return found->second.factory->CreateInstance(classId, iid, out);
    });
}

// The returned pointer refers to table_ itself and is valid only until the next rebuild, so
// callers that go on using it should copy the entries. An empty table gives a null pointer and
// count 0.
kvResult ComponentManager::GetClassTable(const ClassDescriptor** table, uint32_t* count) {
    return Guarded([&]() -> kvResult {
        AutoLock lock(&mutex_);
        if (!tableCurrent_) BuildClassTable();
        if (!table || !count) return kNullPointer;
        *table = table_.empty() ? nullptr : table_.data();
        *count = uint32_t(table_.size());
        return kOk;
    });
}

// found must not be null. The version is 0 for an unknown class, so test found and not the number.
float ComponentManager::InstalledVersion(const GUID& classId, bool* found) {
    AutoLock lock(&mutex_);
    if (!tableCurrent_) BuildClassTable();
    auto it = classMap_.find(classId);
    *found = it != classMap_.end();
    return *found ? it->second.version : 0.0f;
}

kvResult ComponentManager::SetListener(kvIComponentListener* listener) {
    AutoLock lock(&mutex_);
    listener_ = ComPtr<kvIComponentListener>::Share(listener);
    return kOk;
}

kvResult ComponentManager::SetHost(kvIStreamProvider* provider) {
    AutoLock lock(&mutex_);
    provider_ = ComPtr<kvIStreamProvider>::Share(provider);
    return kOk;
}

kvResult ComponentManager::SetOption(uint32_t flag) {
    // Only the low byte counts: 1 turns the common folder on, while 256 is cut to 0 and turns it
    // off.
    uint8_t value = uint8_t(flag & 0xFF);
    // A changed search makes the next use of the table search again (loaded libraries stay), so
    // that the kit folder's libraries are found by this manager and not only after an update.
    if (useCommonFolder_.exchange(value) != value) {
        AutoLock lock(&mutex_);
        tableCurrent_ = false;
    }
    return kOk;
}

// ---- requests ----

String ComponentManager::BufferText(const uint8_t* bytes, uint32_t count) {
    // Two digits per byte, so that different byte strings never give the same text.
    static const char kDigits[] = "0123456789ABCDEF";
    String text;
    text.reserve(size_t(count) * 2);
    for (uint32_t i = 0; i < count; ++i) {
        // The high digit comes first, so 0x4B gives "4B".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// A '*' on either side stands for any one digit, and only the shorter length is compared. "4B*6"
// matches "4B56AA", since the last two digits are not looked at, and an empty text matches
// everything.
bool ComponentManager::BufferTextsMatch(const String& a, const String& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == '*' || b[i] == '*') continue;
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Asking again for a class already on the list succeeds without adding it twice.
kvResult ComponentManager::RequestClass(GUID classId) {
    return Guarded([&]() -> kvResult {
        AutoLock lock(&mutex_);
        for (const GUID& id : requestedClasses_)
            if (SameGuid(id, classId)) return kOk;
        requestedClasses_.push_back(classId);
        return kOk;
    });
}

kvResult ComponentManager::RequestType(uint32_t type) {
    return Guarded([&]() -> kvResult {
        AutoLock lock(&mutex_);
        if (std::find(requestedTypes_.begin(), requestedTypes_.end(), type) == requestedTypes_.end())
            requestedTypes_.push_back(type);
        return kOk;
    });
}

// Unlike types and classes, equal buffers are not merged, so each call adds an entry. The text is
// made before the lock is taken to keep the locked part short.
kvResult ComponentManager::RequestBuffers(const uint8_t* bytes, uint32_t count) {
    if (!bytes || count == 0) return kInvalidArg;
    return Guarded([&]() -> kvResult {
        String text = BufferText(bytes, count);
        AutoLock lock(&mutex_);
        requestedBuffers_.push_back(text);
        return kOk;
    });
}

kvResult ComponentManager::ClearRequests() {
    AutoLock lock(&mutex_);
    requestedTypes_.clear();
    requestedClasses_.clear();
    requestedBuffers_.clear();
    return kOk;
}

// The request getters return copies, so a caller can walk through one without holding the lock.
std::vector<uint32_t> ComponentManager::RequestedTypes() {
    AutoLock lock(&mutex_);
    return requestedTypes_;
}
std::vector<String> ComponentManager::RequestedBuffers() {
    AutoLock lock(&mutex_);
    return requestedBuffers_;
}
std::vector<GUID> ComponentManager::RequestedClasses() {
    AutoLock lock(&mutex_);
    return requestedClasses_;
}

// The listener is copied under the lock but called outside it, so a slow answer does not block
// other users of the manager. A failure code or 1 counts as refusal and drops all queued requests;
// other results allow one start.
kvResult ComponentManager::ConfirmUpdate() {
    ComPtr<kvIComponentListener> listener;
    {
        AutoLock lock(&mutex_);
        listener = listener_;
    }
    if (!listener) return kFail;
    kvResult r = listener->ConfirmUpdate();
    if (Failed(r) || r == 1) {
        confirmed_ = false;
        ClearRequests();
    } else {
        confirmed_ = true;
    }
    return r;
}

kvResult ComponentManager::StartWorker(int mode) {
    return Guarded([&]() -> kvResult {
        // One update at a time. Not under mutex_: a finishing update still takes it.
        AutoLock lock(&startMutex_);
        // Nothing is fetched, installed or started before the user has agreed; each agreement
        // starts one update (taken here, so a confirmation given while the last update ends is
        // not undone by its end).
        if (!confirmed_.exchange(false)) return kFail;
        // The update talks to the listener set now, also when it is replaced or cleared later.
        ComPtr<kvIComponentListener> listener;
        {
            AutoLock state(&mutex_);
            listener = listener_;
        }
        if (thread_->StartMode(mode, listener.Get())) return kOk;
        // Nothing was started, so the agreement is given back and a later attempt need not ask
        // again.
        confirmed_ = true;
        return kFail;
    });
}

// The three starts differ only in the mode number that reaches RunUpdate.
kvResult ComponentManager::StartUpdate() { return StartWorker(1); }
kvResult ComponentManager::StartUpdateMode2() { return StartWorker(2); }
kvResult ComponentManager::StartUpdateMode0() { return StartWorker(0); }

}  // namespace kuvo
