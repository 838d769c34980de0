// The updater against the loopback component server that the test fixture starts: a good kit
// list installs the download test transform; bad server input installs nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "ManagerFixture.h"
#include "TestLibraries.h"
#include "runtime/Transform.h"

namespace {

using kuvo::ComPtr;
using kuvo::FourCC;
using kuvo::testing::FileExists;
using kuvo::testing::ManagerFolder;

std::string ServerBase() {
    std::ifstream in(kuvo::testing::ExeDir() + "http\\port");
    std::string port;
    in >> port;
    return port.empty() ? std::string() : "http://127.0.0.1:" + port;
}

// Points the managers made from now on at a scenario folder of the test server.
class ServerSetting {
public:
    explicit ServerSetting(const std::string& server) {
        HKEY key;
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kuvo", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr);
        RegSetValueExA(key, "ComponentServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                       DWORD(server.size() + 1));
        RegCloseKey(key);
    }
    ~ServerSetting() {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kuvo", 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, "ComponentServer");
            RegCloseKey(key);
        }
    }
};

class Listener : public kvIComponentListener, public kuvo::Unknown {
public:
    Listener() : done_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
        RegisterInterface(kuvo::IID_kvIUnknown, static_cast<kvIComponentListener*>(this));
    }
    ~Listener() override { CloseHandle(done_); }
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE ConfirmUpdate() override { return 0; }
    kvResult STDMETHODCALLTYPE SelectComponents(kuvo::ComponentChoice* choices, uint32_t count) override {
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.push_back(GetCurrentThreadId());
        for (uint32_t i = 0; i < count; ++i) {
            names_.push_back(choices[i].name);
            sizes_.push_back(choices[i].downloadSize);
        }
        return 0;
    }
    kvResult STDMETHODCALLTYPE OnUpdateEvent(uint32_t code, void* data) override {
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.push_back(GetCurrentThreadId());
        if (code == kuvo::kUpdateProgress) {
            auto* p = static_cast<kuvo::DownloadProgress*>(data);
            ++progress_;
            lastTotal_ = p->totalBytes;
            totalSize_ = p->totalSize;
            return 0;
        }
        events_.push_back(code);
        if (code == kuvo::kUpdateFailed && data) failure_ = *static_cast<kvResult*>(data);
        SetEvent(done_);
        return 0;
    }
    bool Wait() { return WaitForSingleObject(done_, 30000) == WAIT_OBJECT_0; }
    void Reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        ResetEvent(done_);
        events_.clear();
        names_.clear();
        sizes_.clear();
    }
    // Confirms and starts an update of the given mode; the final event.
    uint32_t RunMode(kvIComponentManager* components,
                     kvResult (STDMETHODCALLTYPE kvIComponentManager::*start)()) {
        Reset();
        EXPECT_EQ(components->ConfirmUpdate(), kuvo::kOk);
        EXPECT_EQ((components->*start)(), kuvo::kOk);
        EXPECT_TRUE(Wait());
        std::lock_guard<std::mutex> lock(mutex_);
        return events_.empty() ? 99 : events_.back();
    }

    std::mutex mutex_;
    HANDLE done_;
    std::vector<DWORD> threads_;
    std::vector<uint32_t> events_;
    std::vector<std::string> names_;
    std::vector<uint32_t> sizes_;
    int progress_ = 0;
    uint32_t lastTotal_ = 0, totalSize_ = 0;
    kvResult failure_ = 0;
};

std::vector<GUID> ClassIds(kvIComponentManager* components) {
    const kuvo::ClassDescriptor* table = nullptr;
    uint32_t count = 0;
    EXPECT_EQ(components->GetClassTable(&table, &count), kuvo::kOk);
    std::vector<GUID> ids;
    for (uint32_t i = 0; i < count; ++i) ids.push_back(table[i].classId);
    return ids;
}

struct Update {
    ManagerFolder folder;
    ComPtr<kvIBuildManager> manager;
    ComPtr<kvIComponentManager> components;
    ComPtr<Listener> listener{new Listener()};

    explicit Update(const std::string& name)
        : folder("update-" + name, "kvo_build_manager.dll", {{"xform_one.dll", "xform_one.dll"}}) {
        ServerSetting setting(ServerBase() + "/" + name);
        manager.Reset(folder.NewBuildManager());
        EXPECT_TRUE(manager);
        EXPECT_EQ(manager->GetComponentManager(components.Put()), kuvo::kOk);
        EXPECT_EQ(components->SetListener(listener.Get()), kuvo::kOk);
    }
    ~Update() {
        components.Reset();
        manager.Reset();
    }
    // Asks for 'tdwn', confirms and runs the update; the listener's final event.
    uint32_t Run() {
        kvITransform* out = nullptr;
        EXPECT_EQ(manager->CreateTransform(FourCC("tdwn"), &out), kuvo::kNotAvailable);
        EXPECT_EQ(components->ConfirmUpdate(), kuvo::kOk);
        EXPECT_EQ(components->StartUpdate(), kuvo::kOk);
        EXPECT_TRUE(listener->Wait());
        std::lock_guard<std::mutex> lock(listener->mutex_);
        return listener->events_.empty() ? 99 : listener->events_.back();
    }
};

TEST(UpdaterTest, ServerIsUp) { ASSERT_FALSE(ServerBase().empty()) << "the http fixture wrote no port"; }

TEST(UpdaterTest, DownloadsInstallsAndMakesTheTransformCreatable) {
    Update update("good");
    std::vector<GUID> before = ClassIds(update.components.Get());
    EXPECT_EQ(update.Run(), kuvo::kUpdateFinished);
    {
        std::lock_guard<std::mutex> lock(update.listener->mutex_);
        // Every call came on one thread, the manager's worker, not this one.
        ASSERT_FALSE(update.listener->threads_.empty());
        for (DWORD id : update.listener->threads_) {
            EXPECT_NE(id, GetCurrentThreadId());
            EXPECT_EQ(id, update.listener->threads_.front());
        }
        EXPECT_EQ(update.listener->names_, std::vector<std::string>{"Download test"});
        EXPECT_GT(update.listener->progress_, 0);
        // Both files of the dependency cycle, each once.
        EXPECT_EQ(update.listener->lastTotal_, update.listener->totalSize_);
        EXPECT_EQ(update.listener->sizes_.front(), update.listener->totalSize_);
    }
    std::string downloads = update.folder.Path() + "\\Kuvo Downloads\\";
    EXPECT_TRUE(FileExists(downloads + "xform_dl.dll"));
    EXPECT_TRUE(FileExists(downloads + "helper.txt"));
    EXPECT_EQ(ClassIds(update.components.Get()).size(), before.size() + 1);

    ComPtr<kvITransform> transform;
    EXPECT_EQ(update.manager->CreateTransform(FourCC("tdwn"), transform.Put()), kuvo::kOk);
    EXPECT_TRUE(transform);
    transform.Reset();
    // A new build manager of that folder finds it too.
    ComPtr<kvIBuildManager> fresh(update.folder.NewBuildManager());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->CreateTransform(FourCC("tdwn"), transform.Put()), kuvo::kOk);
    transform.Reset();

    // Installed classes: the installed 1.5 is as new as the listed VERSION 1.5, so nothing to do.
    EXPECT_EQ(update.listener->RunMode(update.components.Get(), &kvIComponentManager::StartUpdateMode0),
              kuvo::kUpdateNothing);
    // Every listed component: only the helper, which provides no class, is a candidate.
    EXPECT_EQ(update.listener->RunMode(update.components.Get(), &kvIComponentManager::StartUpdateMode2),
              kuvo::kUpdateFinished);
    std::lock_guard<std::mutex> lock(update.listener->mutex_);
    EXPECT_EQ(update.listener->names_, std::vector<std::string>{"Helper"});
}

// A listener may confirm and start the next update as soon as it hears the last one end: the
// end's own clean-up (the confirmation it used, the requests it answered, its thread) neither
// refuses nor undoes the next.
TEST(UpdaterTest, TheNextUpdateStartsAsSoonAsTheLastHasToldItsEnd) {
    Update update("good");
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(update.listener->RunMode(update.components.Get(), &kvIComponentManager::StartUpdateMode0),
                  kuvo::kUpdateNothing)
            << "run " << i;
}

TEST(UpdaterTest, NothingStartsWithoutConfirmation) {
    Update update("good");
    kvITransform* out = nullptr;
    EXPECT_EQ(update.manager->CreateTransform(FourCC("tdwn"), &out), kuvo::kNotAvailable);
    EXPECT_EQ(update.components->StartUpdate(), kuvo::kFail);
    EXPECT_EQ(WaitForSingleObject(update.listener->done_, 300), DWORD(WAIT_TIMEOUT));
    EXPECT_FALSE(FileExists(update.folder.Path() + "\\Kuvo Downloads\\xform_dl.dll"));
}

TEST(UpdaterTest, BadServerInputInstallsNothing) {
    struct Scenario {
        const char* name;
        kvResult failure;
    } scenarios[] = {
        {"malformed", kuvo::kFail},            // the referral list is no XML document
        {"truncated", kuvo::kFail},            // cut in the middle of its kit address
        {"none", kuvo::kCaughtException},      // no referral list: 404
        {"missing", kuvo::kCaughtException},   // the kit list is missing: 404
        {"badkit", kuvo::kFail},               // an unknown element in a component
        {"nofile", kuvo::kCaughtException},    // the cabinet is missing: 404
        {"localfile", kuvo::kFail},            // a file address that is no web address
        {"short", kuvo::kIOError},             // the cabinet is shorter than its SIZE
        {"long", kuvo::kIOError},              // and longer
        {"damaged", kuvo::kChecksumMismatch},  // the cabinet does not unpack
        {"escape", kuvo::kInvalidArg},         // an entry named ..\evil.dll
    };
    for (const Scenario& s : scenarios) {
        const char* scenario = s.name;
        Update update(scenario);
        std::vector<GUID> before = ClassIds(update.components.Get());
        const kuvo::ClassDescriptor* tableBefore = nullptr;
        uint32_t count = 0;
        update.components->GetClassTable(&tableBefore, &count);
        EXPECT_EQ(update.Run(), kuvo::kUpdateFailed) << scenario;
        {
            std::lock_guard<std::mutex> lock(update.listener->mutex_);
            EXPECT_EQ(update.listener->failure_, s.failure) << scenario;
        }
        std::string downloads = update.folder.Path() + "\\Kuvo Downloads\\";
        EXPECT_FALSE(FileExists(downloads + "xform_dl.dll")) << scenario;
        EXPECT_FALSE(FileExists(update.folder.Path() + "\\evil.dll")) << scenario;
        EXPECT_FALSE(FileExists(update.folder.Path() + "\\Kuvo Downloads\\..\\evil.dll")) << scenario;
        const kuvo::ClassDescriptor* tableAfter = nullptr;
        update.components->GetClassTable(&tableAfter, &count);
        EXPECT_EQ(tableAfter, tableBefore) << scenario;  // not even rebuilt
        std::vector<GUID> after = ClassIds(update.components.Get());
        ASSERT_EQ(after.size(), before.size()) << scenario;
        kvITransform* out = nullptr;
        EXPECT_EQ(update.manager->CreateTransform(FourCC("tdwn"), &out), kuvo::kNotAvailable) << scenario;
    }
}

}  // namespace

namespace {

TEST(UpdaterTest, LaunchesOnlyWhatTheCabinetInstalled) {
    Update update("launch");
    // A program of a listed name that no cabinet of this update installed.
    update.folder.Add("launch_probe.exe", "stale_probe.exe");
    EXPECT_EQ(update.Run(), kuvo::kUpdateFinished);
    std::string marker = update.folder.Path() + "\\Kuvo Downloads\\launch_probe.ran";
    // Launching follows the finished event; the worker waits for the program.
    for (int i = 0; i < 200 && !FileExists(marker); ++i) Sleep(50);
    ASSERT_TRUE(FileExists(marker));
    std::ifstream in(marker);
    std::string commandLine;
    std::getline(in, commandLine);
    // Started directly: its command line is its own quoted path and nothing else.
    EXPECT_EQ(commandLine, "\"" + update.folder.Path() + "\\Kuvo Downloads\\launch_probe.exe\"");
    EXPECT_FALSE(FileExists(update.folder.Path() + "\\stale_probe.ran"));
}

}  // namespace

namespace {

TEST(UpdaterTest, ReleasingDuringAnUpdateWaitsForIt) {
    // The manager goes while its worker may still download: the worker ends first, and the
    // manager library is unloaded after that without harm.
    for (int i = 0; i < 3; ++i) {
        Update update("good");
        kvITransform* out = nullptr;
        EXPECT_EQ(update.manager->CreateTransform(FourCC("tdwn"), &out), kuvo::kNotAvailable);
        EXPECT_EQ(update.components->ConfirmUpdate(), kuvo::kOk);
        EXPECT_EQ(update.components->StartUpdate(), kuvo::kOk);
        if (i > 0) Sleep(i * 20);
        update.components->SetListener(nullptr);
        update.components.Reset();
        update.manager.Reset();
    }
}

}  // namespace

namespace {

// A listener that lets the test release the manager at one stage of an update: it signals the
// stage and, for a stage inside the downloads, holds the worker there until the release has
// begun, so that the release meets the update at that point.
class StageListener : public kvIComponentListener, public kuvo::Unknown {
public:
    enum Stage { kAfterStart, kFirstBlock, kLastBlock, kFinalEvent };

    explicit StageListener(Stage stage)
        : stage_(stage),
          reached_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          releasing_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
        RegisterInterface(kuvo::IID_kvIUnknown, static_cast<kvIComponentListener*>(this));
    }
    ~StageListener() override {
        CloseHandle(reached_);
        CloseHandle(releasing_);
    }
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE ConfirmUpdate() override { return 0; }
    kvResult STDMETHODCALLTYPE SelectComponents(kuvo::ComponentChoice*, uint32_t) override {
        ++calls_;
        return 0;
    }
    kvResult STDMETHODCALLTYPE OnUpdateEvent(uint32_t code, void* data) override {
        ++calls_;
        if (code == kuvo::kUpdateProgress) {
            auto* p = static_cast<kuvo::DownloadProgress*>(data);
            bool first = p->totalBytes == p->fileBytes && p->fileBytes <= 10240;
            bool last = p->totalBytes == p->totalSize;
            if ((stage_ == kFirstBlock && first) || (stage_ == kLastBlock && last)) Hold();
            return 0;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ends_.push_back(code);
            if (code == kuvo::kUpdateFailed && data) failure_ = *static_cast<kvResult*>(data);
        }
        if (stage_ == kFinalEvent) SetEvent(reached_);
        return 0;
    }
    void Hold() {
        SetEvent(reached_);
        // The release starts right after the test sets this; the pause lets it raise its stop.
        if (WaitForSingleObject(releasing_, 10000) == WAIT_OBJECT_0) Sleep(100);
    }

    const Stage stage_;
    HANDLE reached_, releasing_;
    std::atomic<int> calls_{0};
    std::mutex mutex_;
    std::vector<uint32_t> ends_;
    kvResult failure_ = 0;
};

// Closing the program while an update runs: whatever stage the release meets, the update ends
// cleanly. Either every file of the update is in place and the listener heard the finish, or
// none is and it heard the failure; it hears one end, nothing calls it once the release has
// returned, and the worker has let go of it.
TEST(UpdaterTest, AReleaseAtEveryStageEndsTheUpdateCleanly) {
    const StageListener::Stage stages[] = {StageListener::kAfterStart, StageListener::kFirstBlock,
                                           StageListener::kLastBlock, StageListener::kFinalEvent};
    for (StageListener::Stage stage : stages) {
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(testing::Message() << "stage " << stage << " run " << run);
            Update update("good");
            ComPtr<StageListener> listener(new StageListener(stage));
            ASSERT_EQ(update.components->SetListener(listener.Get()), kuvo::kOk);
            kvITransform* out = nullptr;
            EXPECT_EQ(update.manager->CreateTransform(FourCC("tdwn"), &out), kuvo::kNotAvailable);
            EXPECT_EQ(update.components->ConfirmUpdate(), kuvo::kOk);
            EXPECT_EQ(update.components->StartUpdate(), kuvo::kOk);
            if (stage != StageListener::kAfterStart) {
                ASSERT_EQ(WaitForSingleObject(listener->reached_, 30000), DWORD(WAIT_OBJECT_0));
            }
            update.components->SetListener(nullptr);
            SetEvent(listener->releasing_);
            update.components.Reset();
            update.manager.Reset();

            int calls = listener->calls_;
            Sleep(50);
            EXPECT_EQ(listener->calls_, calls) << "called after the release returned";
            listener->AddRef();
            EXPECT_EQ(listener->Release(), 1u) << "the worker kept its reference";

            std::string downloads = update.folder.Path() + "\\Kuvo Downloads\\";
            bool library = FileExists(downloads + "xform_dl.dll");
            bool helper = FileExists(downloads + "helper.txt");
            EXPECT_EQ(library, helper) << "half installed";
            std::lock_guard<std::mutex> lock(listener->mutex_);
            ASSERT_EQ(listener->ends_.size(), 1u);
            if (library) {
                EXPECT_EQ(listener->ends_[0], kuvo::kUpdateFinished);
            } else {
                EXPECT_EQ(listener->ends_[0], kuvo::kUpdateFailed);
                EXPECT_EQ(listener->failure_, kuvo::kNotCompleted);
            }
            if (stage == StageListener::kFirstBlock) {
                EXPECT_FALSE(library) << "installed after a stop";
            }
            if (stage == StageListener::kFinalEvent) {
                EXPECT_TRUE(library);
            }
        }
    }
}

}  // namespace
