// The build manager over test transform libraries in its folder, a subfolder and the kit folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ManagerFixture.h"
#include "TestLibraries.h"
#include "runtime/Transform.h"

namespace {

using kuvo::ComPtr;
using kuvo::FourCC;
using kuvo::testing::ManagerFolder;

std::vector<uint32_t> Types(kvIBuildManager* manager) {
    uint32_t count = 0;
    EXPECT_EQ(manager->GetTransformCount(&count), kuvo::kOk);
    std::vector<uint32_t> types;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t type = 0;
        EXPECT_EQ(manager->GetTransformType(i, &type), kuvo::kOk);
        types.push_back(type);
    }
    return types;
}

std::string VersionOf(kvITransform* transform) {
    kuvo::TransformInfo info{};
    info.size = sizeof info;
    EXPECT_EQ(transform->GetInfo(&info), kuvo::kOk);
    std::string version = info.version.Ansi();
    info.name.Clear();
    info.version.Clear();
    return version;
}

class BuildManagerTest : public ::testing::Test {
protected:
    ManagerFolder folder_{
        "build",
        "kvo_build_manager.dll",
        {{"xform_one.dll", "xform_one.dll"}, {"xform_sub.dll", "more\\deeper\\xform_sub.dll"}}};
};

TEST_F(BuildManagerTest, FindsLibrariesOfItsFolderAndSubfolders) {
    ComPtr<kvIBuildManager> manager(folder_.NewBuildManager());
    ASSERT_TRUE(manager);
    std::vector<uint32_t> types = Types(manager.Get());
    std::vector<uint32_t> sorted = types;
    std::sort(sorted.begin(), sorted.end());
    // 'tdup' twice in the table, listed once; the plain object of the kit is no transform.
    EXPECT_EQ(sorted, (std::vector<uint32_t>{FourCC("tdup"), FourCC("tone"), FourCC("tsub")}));
    uint32_t type = 0;
    EXPECT_EQ(manager->GetTransformType(uint32_t(types.size()), &type), kuvo::kInvalidArg);
    EXPECT_EQ(manager->GetTransformType(uint32_t(-1), &type), kuvo::kInvalidArg);
    EXPECT_EQ(manager->GetTransformType(0, nullptr), kuvo::kNullPointer);
    EXPECT_EQ(manager->GetTransformCount(nullptr), kuvo::kNullPointer);

    // The kit folder below the common-files folder is not searched without the option.
    kvITransform* out = reinterpret_cast<kvITransform*>(1);
    EXPECT_EQ(manager->CreateTransform(FourCC("tcom"), &out), kuvo::kNotAvailable);
    EXPECT_EQ(out, nullptr);
}

TEST_F(BuildManagerTest, CreatesByTypeWithItselfAsHost) {
    ComPtr<kvIBuildManager> manager(folder_.NewBuildManager());
    ASSERT_TRUE(manager);
    ComPtr<kvITransform> one;
    ASSERT_EQ(manager->CreateTransform(FourCC("tone"), one.Put()), kuvo::kOk);
    ASSERT_TRUE(one);
    // Equal versions in two libraries: the one loaded later (the subfolder's) wins.
    EXPECT_EQ(VersionOf(one.Get()), "xform_sub");
    kvIUnknown* host = nullptr;
    ASSERT_EQ(one->GetParameter(FourCC("host"), &host), kuvo::kOk);
    EXPECT_EQ(host, static_cast<kvIUnknown*>(manager.Get()));
    ComPtr<kvITransform> dup;
    ASSERT_EQ(manager->CreateTransform(FourCC("tdup"), dup.Put()), kuvo::kOk);
    EXPECT_EQ(manager->CreateTransform(FourCC("tone"), nullptr), kuvo::kNullPointer);

    // The component manager serves the same classes by identifier, and the first of two
    // classes of one type in identifier order is the one the type stands for.
    ComPtr<kvIComponentManager> components;
    ASSERT_EQ(manager->GetComponentManager(components.Put()), kuvo::kOk);
    ComPtr<kvITransform> first;
    ASSERT_EQ(components->CreateInstance(CLSID_TestDupFirst, kuvo::IID_kvITransform, first.PutVoid()),
              kuvo::kOk);
    const kuvo::ClassDescriptor* table = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(components->GetClassTable(&table, &count), kuvo::kOk);
    const kuvo::ClassDescriptor* again = nullptr;
    uint32_t countAgain = 0;
    ASSERT_EQ(components->GetClassTable(&again, &countAgain), kuvo::kOk);
    EXPECT_EQ(table, again);
    EXPECT_EQ(count, 5u);  // one, sub, dup first, dup second, plain
    void* own = nullptr;
    EXPECT_EQ(components->CreateInstance(kuvo::CLSID_ComponentManager, kuvo::IID_kvIUnknown, &own),
              kuvo::kClassNotFound);
}

TEST_F(BuildManagerTest, UnknownTypeIsRequestedOnce) {
    ComPtr<kvIBuildManager> manager(folder_.NewBuildManager());
    ASSERT_TRUE(manager);
    for (int i = 0; i < 2; ++i) {
        kvITransform* out = nullptr;
        EXPECT_EQ(manager->CreateTransform(FourCC("none"), &out), kuvo::kNotAvailable);
        EXPECT_EQ(out, nullptr);
    }
    ComPtr<kvIComponentManager> components;
    ASSERT_EQ(manager->GetComponentManager(components.Put()), kuvo::kOk);
    // Two managers are independent: releasing one leaves the other working.
    ComPtr<kvIBuildManager> second(folder_.NewBuildManager());
    ASSERT_TRUE(second);
    manager.Reset();
    components.Reset();
    ComPtr<kvITransform> sub;
    EXPECT_EQ(second->CreateTransform(FourCC("tsub"), sub.Put()), kuvo::kOk);
}

TEST_F(BuildManagerTest, KitFolderIsSearchedWithTheOption) {
    // The runner links the build's CommonFiles\Kuvo below the prefix's common-files folder.
    char common[MAX_PATH] = {};
    DWORD size = sizeof common;
    HKEY key;
    ASSERT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &key),
        ERROR_SUCCESS);
    ASSERT_EQ(
        RegQueryValueExA(key, "CommonFilesDir", nullptr, nullptr, reinterpret_cast<BYTE*>(common), &size),
        ERROR_SUCCESS);
    RegCloseKey(key);
    std::string kit = std::string(common) + "\\Kuvo\\XformKit\\managers-test";
    kuvo::testing::RemoveTree(kit);
    ASSERT_TRUE(CreateDirectoryA(kit.c_str(), nullptr)) << kit;
    ASSERT_TRUE(CopyFileA((kuvo::testing::FixtureDir() + "xform_common.dll").c_str(),
                          (kit + "\\xform_common.dll").c_str(), FALSE));
    {
        ComPtr<kvIBuildManager> manager(folder_.NewBuildManager());
        ASSERT_TRUE(manager);
        ComPtr<kvIComponentManager> components;
        ASSERT_EQ(manager->GetComponentManager(components.Put()), kuvo::kOk);
        ASSERT_EQ(components->SetOption(1), kuvo::kOk);
        ComPtr<kvITransform> common;
        EXPECT_EQ(manager->CreateTransform(FourCC("tcom"), common.Put()), kuvo::kOk);
        EXPECT_TRUE(common);
        std::vector<uint32_t> types = Types(manager.Get());
        EXPECT_NE(std::find(types.begin(), types.end(), FourCC("tcom")), types.end());
    }
    kuvo::testing::RemoveTree(kit);
}

}  // namespace

namespace {

TEST(InstalledBuildManager, FindsTheInstalledTransformLibraries) {
    // The build manager where the suite installs it: its kit folders lie below it.
    HMODULE module = kuvo::testing::LoadOrFail(kuvo::testing::CommonKuvoDir() + "\\kvo_build_manager.dll");
    ASSERT_NE(module, nullptr);
    {
        auto get = reinterpret_cast<kvoGetBuildManagerFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "kvoGetBuildManager")));
        ASSERT_NE(get, nullptr);
        EXPECT_EQ(get(nullptr), 0);
        kvIBuildManager* raw = nullptr;
        ASSERT_EQ(get(&raw), 1);
        ComPtr<kvIBuildManager> manager(raw);
        std::vector<uint32_t> types = Types(manager.Get());
        // Every colour transform library of the kit contributes its type.
        for (uint32_t type : {FourCC("blur"), FourCC("brit"), FourCC("cntr"), FourCC("drct"), FourCC("hue "),
                              FourCC("lvls"), FourCC("satn"), FourCC("shrp")})
            EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << std::hex << type;
        ComPtr<kvITransform> levels;
        EXPECT_EQ(manager->CreateTransform(FourCC("lvls"), levels.Put()), kuvo::kOk);
    }
    FreeLibrary(module);
}

}  // namespace
