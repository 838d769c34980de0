#pragma once
// What the stitcher and converter tests share: the plug-in libraries loaded from the program's
// plug-in folders, a build manager of the test's own for reference runs, defaults files written
// beside a library, and image helpers.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestScene.h"
#include "TestSupport.h"
#include "XformTesting.h"
#include "base/interfaces/StitcherInterface.h"
#include "runtime/Managers.h"
#include "runtime/ObjectFactory.h"

namespace kuvo::testing {

// The class identifiers of the one-, two- and three-shot hemisphere stitchers.
constexpr GUID CLSID_Hemi1 =
    KUVO_GUID(0xF3F45D70, 0x101F, 0x4434, 0xB3, 0xD9, 0x55, 0xCF, 0xFD, 0x0A, 0xAB, 0x09);
constexpr GUID CLSID_Hemi2 =
    KUVO_GUID(0xB5416457, 0x6AA7, 0x4D7F, 0xBE, 0x3C, 0x0E, 0xE1, 0xEE, 0x6B, 0x69, 0x69);
constexpr GUID CLSID_Hemi3 =
    KUVO_GUID(0xD946D5BF, 0xD428, 0x4AB4, 0xA7, 0xF8, 0xA1, 0xA6, 0x1C, 0xE3, 0x93, 0x4A);

// One stitcher library: loaded, its factory asked for new objects.
class StitcherLibrary {
public:
    StitcherLibrary(const std::string& folder, const std::string& name) : name_(name) {
        path_ = ProgramDir() + "\\Plugins\\" + folder + "\\" + name + ".dll";
        module_ = LoadOrFail(path_);
        if (!module_) return;
        auto entry = reinterpret_cast<kvoGetObjectFactoryFn>(GetProcAddress(module_, "kvoGetObjectFactory"));
        if (entry) entry(&factory_);
    }
    ~StitcherLibrary() {
        if (factory_) factory_->Release();
        if (module_) FreeLibrary(module_);
    }
    // A new stitcher with the host set (null with a test failure).
    ComPtr<kvIAutoStitcher> Create(const GUID& classId, kvIWorkspace* host) const {
        ComPtr<kvIAutoStitcher> stitcher;
        EXPECT_TRUE(factory_) << name_;
        if (!factory_) return stitcher;
        EXPECT_EQ(kOk, factory_->CreateInstance(classId, IID_kvIAutoStitcher, stitcher.PutVoid())) << name_;
        if (stitcher && host) stitcher->SetWorkspace(host);
        return stitcher;
    }
    kvIObjectFactory* Factory() const { return factory_; }
    // The defaults file beside the library.
    std::string DefaultsPath() const { return path_.substr(0, path_.size() - 4) + ".cfg"; }

private:
    std::string name_, path_;
    HMODULE module_ = nullptr;
    kvIObjectFactory* factory_ = nullptr;
};

// Writes a defaults file of 'bin ' settings (id, bytes) and removes it when it goes.
class DefaultsFile {
public:
    DefaultsFile(const std::string& path, const std::vector<std::pair<uint32_t, std::string>>& settings);
    ~DefaultsFile() { DeleteFileA(path_.c_str()); }

private:
    std::string path_;
};

// The build manager for the tests' own transform runs.
class BuildManager {
public:
    BuildManager();
    ~BuildManager();
    ComPtr<kvITransform> Create(const char (&type)[5]) const;

private:
    HMODULE module_ = nullptr;
    kvIBuildManager* manager_ = nullptr;
};

template <class T>
std::string Bytes(const T& value) {
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}
template <class T>
T As(const std::string& bytes) {
    T value{};
    EXPECT_EQ(sizeof value, bytes.size());
    if (bytes.size() == sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

// A scene of a type with its sources (each source reports kind).
ComPtr<TestScene> MakeScene(uint32_t type, const std::vector<kvIImage*>& images, uint32_t kind,
                            const char* name, kvIWorkspace* host);
// Whether the scene is as fresh as made: no images, settings, metadata, and its first view.
void ExpectUntouched(TestScene* scene);
// The flat view (pan, tilt in degrees) of a sphere image through 'fshd'.
std::vector<uint8_t> FlatView(const BuildManager& manager, kvIImage* sphere, float pan, float tilt, int w,
                              int h);
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
ComPtr<kvIImage> ImageFromRows(const std::vector<uint8_t>& bgra, int w, int h);

}  // namespace kuvo::testing
