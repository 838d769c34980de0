// The plug-in manager in this program: which libraries below the program folder are found, which
// library wins a class, objects handed their host at creation, library files kept open while
// loaded, and libraries freed in load order.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "base/interfaces/PaintToolInterface.h"
#include "base/testing/FakeWorkspace.h"
#include "core/PluginManager.h"

namespace {

using kuvo::kOk;

GUID TestClass(uint32_t n) { return GUID{0x7E571000u + n, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x14}}; }

std::string Here() { return kuvo::testing::ExeDir(); }

std::string EventsPath() { return Here() + "plugin_events.txt"; }

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool CanOpen(const std::string& path, DWORD access, DWORD share) {
    HANDLE file =
        CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// The name of the object the manager creates for a class ("" when none is created).
std::string NameOf(kvIComponentManager* manager, uint32_t n, kvIWorkspace* workspace = nullptr) {
    kvIPaintTool* tool = nullptr;
    if (kuvo::CreatePluginObject(manager, TestClass(n), kuvo::IID_kvIPaintTool, workspace,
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

class PluginManager : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(EventsPath(), std::ios::trunc).close();
        manager_ = kuvo::CreatePluginManager("http://127.0.0.1:9/sdkReferral.xml");
        ASSERT_NE(manager_, nullptr);
    }
    void TearDown() override {
        if (manager_) manager_->Release();
    }
    kvIComponentManager* manager_ = nullptr;
};

TEST_F(PluginManager, FindsLibrariesBelowTheProgramFolderWithinItsBounds) {
    EXPECT_EQ(kuvo::PluginFolder(), Here());
    const kuvo::ClassDescriptor* table = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(manager_->GetClassTable(&table, &count), kOk);
    std::vector<uint32_t> found;
    for (uint32_t i = 0; i < count; ++i) found.push_back(table[i].classId.Data1 - 0x7E571000u);
    // Two folders below (beta), four (edge) and the download folder are found; five below and
    // the program's "temp" folder are not, nor a library whose factory function answered 0. The
    // table is in class order.
    EXPECT_EQ(found, (std::vector<uint32_t>{1, 2, 3, 4, 7})) << count;

    struct Case {
        uint32_t classNumber;
        const char* name;
    } cases[] = {
        {1, "alpha 1.1"},    // the higher version wins, though its library was loaded first
        {2, "beta"},         // two folders below the program folder
        {3, "gamma later"},  // equal versions: the library found later (in a sub-folder) wins
        {4, "edge"},        {5, ""}, {6, ""}, {7, "downloaded"}, {8, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(NameOf(manager_, c.classNumber), c.name) << c.classNumber;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(kuvo::CreatePluginObject(manager_, TestClass(5), kuvo::IID_kvIPlugin, nullptr, &out),
              kuvo::kClassNotFound);
    EXPECT_EQ(out, nullptr);
}

TEST_F(PluginManager, ObjectsGetTheirHostAtCreation) {
    // The plug-in holds one reference on its host from its creation on.
    auto* host = new kuvo::testing::FakeWorkspace();
    kvIWorkspace* workspace = host;
    kvIPaintTool* tool = nullptr;
    ASSERT_EQ(kuvo::CreatePluginObject(manager_, TestClass(2), kuvo::IID_kvIPaintTool, workspace,
                                       reinterpret_cast<void**>(&tool)),
              kOk);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(host->RefCount(), 2);
    // The caller holds the only reference to the object.
    EXPECT_EQ(tool->Release(), 0u);
    EXPECT_EQ(host->RefCount(), 1);

    kvIPlugin* plugin = nullptr;
    ASSERT_EQ(kuvo::CreatePluginObject(manager_, TestClass(2), kuvo::IID_kvIPlugin, workspace,
                                       reinterpret_cast<void**>(&plugin)),
              kOk);
    EXPECT_EQ(plugin->Release(), 0u);
    void* none = nullptr;
    EXPECT_EQ(kuvo::CreatePluginObject(manager_, TestClass(2), kuvo::IID_kvIFilter, workspace, &none),
              kuvo::kNoInterface);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(host->Release(), 0u);
}

TEST_F(PluginManager, LibrariesStayOpenForReadingAndAreFreedInLoadOrder) {
    const std::string beta = Here() + "plugins\\deep\\core_test_beta.dll";
    const std::string zero = Here() + "core_test_zero_factory.dll";
    EXPECT_TRUE(CanOpen(beta, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));  // nothing loaded yet
    uint32_t count = 0;
    const kuvo::ClassDescriptor* table = nullptr;
    ASSERT_EQ(manager_->GetClassTable(&table, &count), kOk);

    EXPECT_TRUE(CanOpen(beta, GENERIC_READ, FILE_SHARE_READ));
    EXPECT_FALSE(CanOpen(beta, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
    EXPECT_NE(GetModuleHandleA(beta.c_str()), nullptr);
    // A library whose factory function answered 0 is freed at once and its file let go.
    EXPECT_EQ(GetModuleHandleA(zero.c_str()), nullptr);
    EXPECT_TRUE(CanOpen(zero, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));

    manager_->Release();
    manager_ = nullptr;
    EXPECT_EQ(GetModuleHandleA(beta.c_str()), nullptr);
    EXPECT_TRUE(CanOpen(beta, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));

    std::vector<std::string> attached, detached;
    for (const std::string& line : Lines(EventsPath())) {
        if (line.rfind("attach ", 0) == 0) attached.push_back(line.substr(7));
        if (line.rfind("detach ", 0) == 0) detached.push_back(line.substr(7));
    }
    // The zero factory's library came and went at once; the others leave in the order they came.
    // None came twice through the linked folder.
    auto drop = [](std::vector<std::string>& v, const std::string& name) {
        for (auto it = v.begin(); it != v.end(); ++it)
            if (*it == name) {
                v.erase(it);
                return true;
            }
        return false;
    };
    EXPECT_TRUE(drop(attached, "zero factory"));
    EXPECT_TRUE(drop(detached, "zero factory"));
    EXPECT_EQ(attached.size(), 7u);
    EXPECT_EQ(detached, attached);
}

}  // namespace
