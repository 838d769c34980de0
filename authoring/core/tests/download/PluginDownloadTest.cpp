// A plug-in the plug-in manager asks its updater for, from the loopback component server: once
// the user agreed and the cabinet unpacked whole, it lies in the program's download folder and
// the plug-in manager of the next start loads it; a declined update or a damaged cabinet leaves
// nothing that loads.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "base/interfaces/PaintToolInterface.h"
#include "core/PluginManager.h"
#include "runtime/StreamProvider.h"

namespace {

using kuvo::ComPtr;
using kuvo::kOk;

const GUID kFetched{0x7E571009u, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x14}};

std::string Here() { return kuvo::testing::ExeDir(); }
std::string Installed() { return Here() + "Kuvo Downloads\\core_test_fetched.dll"; }

std::string Referral(const std::string& scenario) {
    std::ifstream in(Here() + "..\\plugin_download_http\\port");
    std::string port;
    in >> port;
    return port.empty() ? std::string() : "http://127.0.0.1:" + port + "/" + scenario + "/sdkReferral.xml";
}

class Listener : public kvIComponentListener, public kuvo::Unknown {
public:
    explicit Listener(kvResult confirm) : confirm_(confirm) {
        RegisterInterface(kuvo::IID_kvIUnknown, static_cast<kvIComponentListener*>(this));
    }
    ~Listener() override { CloseHandle(done_); }
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE ConfirmUpdate() override { return confirm_; }
    kvResult STDMETHODCALLTYPE SelectComponents(kuvo::ComponentChoice* choices, uint32_t count) override {
        for (uint32_t i = 0; i < count; ++i) offered.push_back(choices[i].name);
        return 0;
    }
    kvResult STDMETHODCALLTYPE OnUpdateEvent(uint32_t code, void* data) override {
        if (code == kuvo::kUpdateProgress) return 0;
        final = code;
        if (code == kuvo::kUpdateFailed && data) failure = *static_cast<kvResult*>(data);
        SetEvent(done_);
        return 0;
    }
    bool Wait() { return WaitForSingleObject(done_, 30000) == WAIT_OBJECT_0; }

    std::vector<std::string> offered;
    uint32_t final = 99;
    kvResult failure = 0;

private:
    kvResult confirm_;
    HANDLE done_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
};

// The name of the fetched plug-in's object as a new plug-in manager of this program creates it
// (a start of the program), or "" when it has no such class.
std::string FetchedAfterRestart() {
    ComPtr<kvIComponentManager> manager;
    manager.Reset(kuvo::CreatePluginManager("http://127.0.0.1:9/sdkReferral.xml"));
    if (!manager) return "no manager";
    kvIPaintTool* tool = nullptr;
    if (kuvo::CreatePluginObject(manager.Get(), kFetched, kuvo::IID_kvIPaintTool, nullptr,
                                 reinterpret_cast<void**>(&tool)) != kOk ||
        !tool)
        return "";
    kuvo::PluginInfo info{};
    info.size = sizeof info;
    info.name = kuvo::EmptySafeArrayString();
    std::string name = tool->GetInfo(&info) == kOk ? info.name.Ansi() : "?";
    info.name.Clear();
    tool->Release();
    return name;
}

class PluginDownload : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Referral("good").empty()) << "the http fixture wrote no port";
        kuvo::testing::RemoveTree(Here() + "Kuvo Downloads");
    }
    void TearDown() override { kuvo::testing::RemoveTree(Here() + "Kuvo Downloads"); }

    // Asks a plug-in manager for the fetched class and runs the update the listener answers;
    // true when an update ran (false: it never started).
    bool Request(const std::string& scenario, Listener* listener, bool missing = true) {
        ComPtr<kvIComponentManager> manager;
        manager.Reset(kuvo::CreatePluginManager(Referral(scenario)));
        EXPECT_TRUE(manager);
        if (!manager) return false;
        ComPtr<kuvo::StreamProvider> provider(new kuvo::StreamProvider());
        EXPECT_EQ(manager->SetHost(provider.Get()), kOk);
        EXPECT_EQ(manager->SetListener(listener), kOk);
        if (missing) {
            void* none = nullptr;
            EXPECT_EQ(manager->CreateInstance(kFetched, kuvo::IID_kvIPlugin, &none), kuvo::kClassNotFound);
        }
        EXPECT_EQ(manager->RequestClass(kFetched), kOk);
        manager->ConfirmUpdate();
        if (manager->StartUpdate() != kOk) return false;
        EXPECT_TRUE(listener->Wait());
        return true;
    }
};

}  // namespace

TEST_F(PluginDownload, AConfirmedDownloadIsLoadedAtTheNextStart) {
    EXPECT_EQ(FetchedAfterRestart(), "");
    ComPtr<Listener> listener(new Listener(0));
    ASSERT_TRUE(Request("good", listener.Get()));
    EXPECT_EQ(listener->final, kuvo::kUpdateFinished) << std::hex << listener->failure;
    EXPECT_EQ(listener->offered, std::vector<std::string>{"Fetched tool"});
    EXPECT_NE(GetFileAttributesA(Installed().c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(FetchedAfterRestart(), "fetched");

    // Asked again, the installed plug-in is up to date: nothing is fetched a second time.
    ComPtr<Listener> again(new Listener(0));
    ASSERT_TRUE(Request("good", again.Get(), false));
    EXPECT_EQ(again->final, kuvo::kUpdateFinished);
    EXPECT_EQ(GetFileAttributesA((Here() + "Kuvo Downloads\\core_test_fetched_.dll").c_str()),
              INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(FetchedAfterRestart(), "fetched");
}

TEST_F(PluginDownload, DeclinedOrDamagedDownloadsLoadNothing) {
    // The user said no: nothing is fetched at all.
    ComPtr<Listener> declining(new Listener(1));
    EXPECT_FALSE(Request("good", declining.Get()));
    EXPECT_TRUE(declining->offered.empty());
    EXPECT_EQ(FetchedAfterRestart(), "");

    // A cabinet that does not unpack installs nothing and fails the update.
    ComPtr<Listener> listener(new Listener(0));
    ASSERT_TRUE(Request("damaged", listener.Get()));
    EXPECT_EQ(listener->final, kuvo::kUpdateFailed);
    EXPECT_EQ(GetFileAttributesA(Installed().c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(FetchedAfterRestart(), "");
}
