// A plug-in library as the host meets it: its one export, its version resource, its factory and
// object, its about bitmap and its defaults file beside the library (not beside the program).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SamplePlugin.h"
#include "TestSupport.h"
#include "base/interfaces/PaintToolInterface.h"

namespace {

TEST(SamplePlugin, ExportFactoryVersionAboutImageAndDefaultsFile) {
    const std::string path = kuvo::testing::ExeDir() + "sample\\sample_plugin.dll";
    const std::string cfg = kuvo::testing::ExeDir() + "sample\\sample_plugin.cfg";
    DeleteFileA(cfg.c_str());
    HMODULE library = kuvo::testing::LoadOrFail(path);
    ASSERT_NE(library, nullptr);
    auto entry = reinterpret_cast<kvoGetObjectFactoryFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "kvoGetObjectFactory")));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(1))),
              reinterpret_cast<void*>(entry));

    // The version resource, read through the platform's version API.
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, data.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000002u);

    kvIObjectFactory* factory = nullptr;
    ASSERT_EQ(entry(&factory), 1);
    kvIPaintTool* tool = nullptr;
    ASSERT_EQ(
        factory->CreateInstance(CLSID_SampleTool, kuvo::IID_kvIPaintTool, reinterpret_cast<void**>(&tool)),
        kuvo::kOk);
    kvIImage* about = nullptr;
    ASSERT_EQ(tool->GetAboutImage(&about), kuvo::kOk);  // the library's own bitmap
    kuvo::SizeRecord aboutSize{};
    about->GetSize(&aboutSize);
    EXPECT_EQ(aboutSize.width, 200);
    about->Release();

    // The build manager is found two folders below the plug-in library's own folder, loaded for
    // the one object and freed when it is given back.
    const std::string manager = kuvo::testing::ExeDir() + "sample\\managers\\deep\\kvo_build_manager.dll";
    EXPECT_EQ(GetModuleHandleA(manager.c_str()), nullptr);
    EXPECT_EQ(tool->Activate(), 7);
    EXPECT_NE(GetModuleHandleA(manager.c_str()), nullptr);
    EXPECT_EQ(tool->Deactivate(), kuvo::kOk);
    EXPECT_EQ(GetModuleHandleA(manager.c_str()), nullptr);

    EXPECT_EQ(tool->ShowPreferences(nullptr), kuvo::kOk);
    EXPECT_NE(GetFileAttributesA(cfg.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA((kuvo::testing::ExeDir() + "sample_plugin.cfg").c_str()),
              INVALID_FILE_ATTRIBUTES);
    tool->Release();
    factory->Release();
    FreeLibrary(library);
    DeleteFileA(cfg.c_str());
}

}  // namespace
