#pragma once
// The component manager inside both manager libraries: finds the component libraries of one
// kit, merges their class tables, creates objects by class, keeps the requests for missing
// components and runs the update that downloads and installs them on its own worker thread.
#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "basic/simple/Mutex.h"
#include "basic/simple/String.h"
#include "basic/simple/Thread.h"
#include "runtime/Managers.h"

namespace kuvo {

class ComponentManager;

// The manager's worker: runs one update procedure (mode 0, 1 or 2) and ends.
class ComponentThread : public Thread {
public:
    explicit ComponentThread(ComponentManager* owner) : owner_(owner) {}
    ~ComponentThread() override { Stop(); }
    // Starts one update procedure of the mode for the listener set at this moment (the update
    // holds a reference of its own to it); false while the previous one is still running,
    // unless it has told its listener its end: then it waits for the rest of it (a listener
    // may start the next update as soon as it hears the last one end). Calls are serialised by
    // the caller.
    bool StartMode(int mode, kvIComponentListener* listener);
    // The procedure has sent its final event.
    void SetFinishing() { finishing_ = true; }
    bool Finishing() const { return finishing_; }
    bool Run() override;

private:
    ComponentManager* owner_;
    std::atomic<int> mode_{1};
    ComPtr<kvIComponentListener> listener_;  // handed from StartMode to Run
    // Set by StartMode, cleared once the procedure has returned (the thread may still be ending).
    std::atomic<bool> busy_{false};
    std::atomic<bool> finishing_{false};
};

struct ReferralFile {
    String url;
    String name;  // the installed file's name
    String version;
    uint32_t size = 0;
    uint32_t launch = 0;
};

struct ReferralComponent {
    GUID classId{};
    String name;
    String version;
    std::vector<ReferralFile> files;
    std::vector<GUID> dependencies;
    uint8_t selected = 0;
};

class ComponentManager : public kvIComponentManager, public ObjectFactory, public virtual Unknown {
public:
    // The referral address is the whole address of the referral list ("http://host/sdkReferral.xml").
    ComponentManager(const String& kitName, const String& referralAddress);
    ~ComponentManager() override;
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE CreateInstance(const GUID& classId, const GUID& iid, void** out) override;
    kvResult STDMETHODCALLTYPE GetClassTable(const ClassDescriptor** table, uint32_t* count) override;
    kvResult STDMETHODCALLTYPE RequestClass(GUID classId) override;
    kvResult STDMETHODCALLTYPE RequestBuffers(const uint8_t* bytes, uint32_t count) override;
    kvResult STDMETHODCALLTYPE RequestType(uint32_t type) override;
    kvResult STDMETHODCALLTYPE ConfirmUpdate() override;
    kvResult STDMETHODCALLTYPE ClearRequests() override;
    kvResult STDMETHODCALLTYPE StartUpdate() override;
    kvResult STDMETHODCALLTYPE StartUpdateMode2() override;
    kvResult STDMETHODCALLTYPE StartUpdateMode0() override;
    kvResult STDMETHODCALLTYPE SetListener(kvIComponentListener* listener) override;
    kvResult STDMETHODCALLTYPE SetHost(kvIStreamProvider* provider) override;
    kvResult STDMETHODCALLTYPE SetOption(uint32_t flag) override;

    // Counts the class-table builds, so that a registry built from the table knows it is stale.
    uint32_t TableGeneration() const { return generation_; }
    // Copies of the request lists, for the managers and their tests.
    std::vector<uint32_t> RequestedTypes();
    std::vector<String> RequestedBuffers();
    std::vector<GUID> RequestedClasses();

    // Bounds the search for libraries below the searched folders: at most maxDepth folder levels
    // down (negative: no limit), and never into the given folders (full paths, compared without
    // case). Set before the first use of the class table.
    void SetSearchLimits(int maxDepth, const std::vector<String>& skippedFolders);

    // Folders, with a trailing backslash.
    String LibraryFolder() const;
    String CommonFolder() const;  // created when missing
    String InstallFolder() const;

    // The update procedure of one mode, run on the worker thread; public for the thread. It
    // takes over the reference to the listener (may be null).
    kvResult RunUpdate(int mode, ComPtr<kvIComponentListener> listener);

    // Helpers with no state, public so that tests can reach them.
    static String BufferText(const uint8_t* bytes, uint32_t count);
    static bool BufferTextsMatch(const String& a, const String& b);
    static bool ParseClassIdText(const String& text, GUID* out);
    static bool IsSafeEntryName(const String& name);

private:
    struct LoadedLibrary {
        String path;
        HANDLE file;
        HMODULE module;
    };
    struct ClassRecord {
        GUID classId;
        float version;
        kvIObjectFactory* factory;
    };
    struct OwnClass {
        GUID classId;
        float version;
        uint32_t reserved;
    };

    kvResult StartWorker(int mode);
    void BuildClassTable();
    void ClearClassTable();
    void LoadLibraries();
    std::vector<String> ComponentFolders() const;
    void FindFiles(const String& folder, const char* pattern, int depth, std::vector<String>* out) const;
    static void SettlePendingReplacements(const std::vector<String>& candidates);

    // Update procedure (Updater.cpp).
    kvResult LoadReferralList();
    kvResult LoadKitList(const std::vector<char>& document);
    kvResult ReadDocument(const String& address, std::vector<char>* out);
    void FreeReferralData();
    kvResult InstallComponents(const std::vector<GUID>& candidates);
    void CollectFiles(const ReferralComponent& component, std::vector<const ReferralFile*>* list,
                      std::set<GUID, GuidLess>* visited);
    bool IsFileUpToDate(const ReferralFile& file) const;
    kvResult DownloadFile(const ReferralFile& file, std::vector<char>* data, uint32_t totalSize,
                          uint32_t* totalBytes, bool* cancelled);
    kvResult InstallCabinet(const std::vector<char>& data, std::vector<String>* installed);
    void LaunchFile(const ReferralFile& file, const std::vector<String>& installed);
    kvResult Notify(uint32_t code, void* data);
    float InstalledVersion(const GUID& classId, bool* found);

    String kitName_;
    char referralAddress_[1024];
    ComPtr<kvIStreamProvider> provider_;
    ComPtr<kvIComponentListener> listener_;
    std::atomic<uint8_t> useCommonFolder_{0};
    int searchDepth_ = -1;
    std::vector<String> skippedFolders_;
    bool tableCurrent_ = false;
    std::atomic<uint32_t> generation_{0};
    std::vector<LoadedLibrary> libraries_;
    std::vector<ComPtr<kvIObjectFactory>> factories_;
    std::map<GUID, ClassRecord, GuidLess> classMap_;
    std::vector<OwnClass> ownClasses_;

    std::vector<uint32_t> requestedTypes_;
    std::vector<GUID> requestedClasses_;
    std::vector<String> requestedBuffers_;
    // Set by a ConfirmUpdate the listener accepted; nothing is fetched without it.
    std::atomic<bool> confirmed_{false};
    std::atomic<bool> stopping_{false};

    // Referral data, alive during an update only (worker thread).
    String kitListAddress_;
    std::map<GUID, ReferralComponent, GuidLess> componentMap_;
    std::map<uint32_t, GUID> typeMap_;
    std::map<String, GUID> bufferMap_;
    kvIComponentListener* updateListener_ = nullptr;  // held by the running update

    Mutex mutex_;
    Mutex startMutex_;  // one update started at a time; never held with mutex_ by the worker
    std::unique_ptr<ComponentThread> thread_;
};

// The referral address the managers use: the configured component server (the value
// "ComponentServer" under HKEY_CURRENT_USER\Software\Kuvo, or the built-in default) followed by
// "/sdkReferral.xml".
String DefaultReferralAddress();

}  // namespace kuvo
