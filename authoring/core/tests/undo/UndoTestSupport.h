#pragma once
// Scenes of the scene base in a workspace of their own, for the undo, change recording and
// scene cache tests: a scene type with two source slots, sources over images in memory that
// count their reloads, and a folder of the test's own for the undo and swap files.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Workspace.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageKinds.h"
#include "runtime/ImageObject.h"
#include "runtime/PropertyNode.h"
#include "scene_types/base/SceneTypeBase.h"

namespace kuvo::testing {

constexpr uint32_t kCube = FourCC("cube");

class PlainScene : public SceneTypeBase<kvISceneType> {
public:
    PlainScene() {
        SetCategory(FourCC("tcat"), "Test", 0);
        AddTypeEntry(FourCC("tsce"), "Test scene", 0, 2, 0, {{0, "Image"}});
        SetSceneType(FourCC("tsce"));
    }
    // Makes the next swap-outs fail as a full disk would.
    bool failSave = false;
    kvResult STDMETHODCALLTYPE Save(const char* path) override {
        if (failSave) return kFail;
        return SceneTypeBase<kvISceneType>::Save(path);
    }
    // The key of the scene's swap file, for the outside reader of the file.
    uint64_t FileKey() const { return SceneFileKey(); }
    // Makes the scene refuse its settings.
    bool refuseSettings = false;
    kvResult STDMETHODCALLTYPE SetSetting(uint32_t id, const void* data, uint32_t length) override {
        if (refuseSettings) return kInvalidArg;
        return SceneTypeBase<kvISceneType>::SetSetting(id, data, length);
    }
};

// An image source over an image it keeps; Unload forgets edits by reloading its pristine copy.
class PixelSource : public PluginObject<kvIImageSource> {
public:
    explicit PixelSource(kvIImage* pristine) : pristine_(pristine) {
        RegisterKind(IID_kvIImageSource);
        pristine_->AddRef();
        Reload();
    }
    ~PixelSource() override {
        if (image_) image_->Release();
        pristine_->Release();
    }
    int unloads = 0;
    kvResult STDMETHODCALLTYPE SetImageKind(uint32_t) override { return kOk; }
    kvResult STDMETHODCALLTYPE GetImageKind(uint32_t* kind) override {
        *kind = 0;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetPreviewImage(kvIImage** image) override {
        *image = nullptr;
        return kFail;
    }
    kvResult STDMETHODCALLTYPE GetImage(kvIImage** image) override {
        if (!image_) Reload();
        *image = image_;
        image_->AddRef();
        return kOk;
    }
    kvResult STDMETHODCALLTYPE Unload() override {
        ++unloads;
        if (image_) image_->Release();
        image_ = nullptr;
        flag_ = 0;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetName(char* name) override {
        std::memset(name, 0, kSourceNameSize);
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetFlag(uint32_t flag) override {
        flag_ = uint8_t(flag);
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetFlag(uint8_t* flag) override {
        *flag = flag_;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetPropertyCount(uint32_t* count) override {
        *count = 0;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetPropertyKey(uint32_t, uint32_t*) override { return kInvalidArg; }
    kvResult STDMETHODCALLTYPE GetProperty(uint32_t, kvIProperty**) override { return kInvalidArg; }
    kvResult STDMETHODCALLTYPE SetProperty(uint32_t, kvIProperty*) override { return kInvalidArg; }

private:
    void Reload() {
        kvIImage* copy = nullptr;
        pristine_->Clone(&copy);
        image_ = copy;
    }
    kvIImage* pristine_;
    kvIImage* image_ = nullptr;
    uint8_t flag_ = 0;
};

// A new image with a pattern that differs with the seed (one reference for the caller).
inline kvIImage* PatternImage(int32_t width, int32_t height, PixelFormat format, bool topDown, uint32_t seed,
                              kvIPalette* palette = nullptr) {
    auto* image = new ImageObject(new BufferPixmap, true);
    image->Create(width, height, format, palette, topDown);
    ImagePixmap view(image);
    const size_t row = BufferPixmap::RowDataBytes(width, view.GetBitsPerPixel());
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* p = view.GetPixelAddress(0, y);
        for (size_t x = 0; x < row; ++x) p[x] = uint8_t(x * 7 + y * 13 + seed * 31);
    }
    return image;
}

// Every byte of the pixel rows of an image, top row first.
inline std::vector<uint8_t> PixelBytes(kvIImage* image) {
    std::vector<uint8_t> bytes;
    if (!image) return bytes;
    ImagePixmap view(image);
    const size_t row = BufferPixmap::RowDataBytes(view.GetWidth(), view.GetBitsPerPixel());
    for (int32_t y = 0; y < view.GetHeight(); ++y) {
        const uint8_t* p = view.GetPixelAddress(0, y);
        bytes.insert(bytes.end(), p, p + row);
    }
    return bytes;
}

inline std::vector<uint8_t> KindBytes(kvISceneType* scene, uint32_t kind) {
    ComPtr<kvIImage> image;
    if (scene->GetKindImage(kind, image.Put()) != kOk) return {};
    return PixelBytes(image.Get());
}

// A folder of the test's own below the system's temporary folder, emptied and removed at the end.
class TestFolder {
public:
    TestFolder() {
        char temp[MAX_PATH + 1] = {};
        GetTempPathA(MAX_PATH, temp);
        char name[64];
        std::snprintf(name, sizeof name, "kvo_undo_%lu_%lu\\", GetCurrentProcessId(), GetTickCount());
        path_ = std::string(temp) + name;
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~TestFolder() {
        for (const std::string& f : Files("*")) DeleteFileA((path_ + f).c_str());
        RemoveDirectoryA(path_.c_str());
    }
    const std::string& Path() const { return path_; }
    std::vector<std::string> Files(const char* pattern) const {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found{};
        HANDLE h = FindFirstFileA((path_ + pattern).c_str(), &found);
        if (h == INVALID_HANDLE_VALUE) return names;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
        } while (FindNextFileA(h, &found));
        FindClose(h);
        return names;
    }
    // Undo files are "<hex>.tmp", swap files "<hex>_.tmp".
    size_t SwapFiles() const { return Files("*_.tmp").size(); }
    size_t UndoFiles() const { return Files("*.tmp").size() - SwapFiles(); }

private:
    std::string path_;
};

// A workspace over the test folder, without plug-ins or a task thread.
class UndoFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetUndoFolder(URL(folder_.Path().c_str()));
        workspace_ = new Workspace();
    }
    void TearDown() override {
        workspace_->Shutdown();
        workspace_->Release();
        SetUndoFolder(URL());
    }
    // A new scene opened in the workspace (the workspace and the caller hold a reference).
    PlainScene* OpenScene() {
        auto* scene = new PlainScene;
        scene->SetWorkspace(workspace_);
        workspace_->AddScene(0xFFFFFFFF, scene);
        return scene;
    }
    TestFolder folder_;
    Workspace* workspace_ = nullptr;
};

}  // namespace kuvo::testing
