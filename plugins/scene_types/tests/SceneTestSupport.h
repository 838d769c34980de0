#pragma once
// What the scene-type tests share: a host that records the change brackets, image sources of
// their own (one in memory, one over a file read through the native file components), and the
// scene-type libraries loaded as the host loads them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "base/PluginBase.h"
#include "base/interfaces/ImageSourceInterface.h"
#include "base/interfaces/SceneTypeInterface.h"
#include "base/testing/FakeWorkspace.h"
#include "base/testing/KeyedObjects.h"
#include "base/testing/ManagerLibrary.h"
#include "basic/graphic/BufferPixmap.h"
#include "runtime/ImageObject.h"
#include "runtime/Managers.h"

namespace kuvo::testing {

// Records every change bracket and touch it receives, in order.
class RecordingHost : public FakeWorkspace {
public:
    struct Call {
        char what;  // 'B' begin, 'E' end, 'T' touch
        kvIUnknown* sender;
        uint32_t code;
        uint32_t id;
        uint32_t commit;
        bool operator==(const Call& o) const {
            return what == o.what && code == o.code && id == o.id && commit == o.commit;
        }
    };
    kvResult STDMETHODCALLTYPE BeginChange(kvIPlugin* sender, uint32_t code, uint32_t id) override {
        calls.push_back(Call{'B', sender, code, id, 0});
        return beginAnswer;
    }
    kvResult STDMETHODCALLTYPE EndChange(kvIPlugin* sender, uint32_t code, uint32_t id,
                                         uint32_t commit) override {
        calls.push_back(Call{'E', sender, code, id, commit});
        return endAnswer;
    }
    kvResult STDMETHODCALLTYPE TouchCachedImage(kvISceneType* scene) override {
        calls.push_back(Call{'T', scene, 0, 0, 0});
        if (onTouch) onTouch();
        return kOk;
    }
    std::vector<Call> calls;
    kvResult beginAnswer = kOk;
    kvResult endAnswer = kOk;
    void (*onTouch)() = nullptr;
};

inline kvIImage* SolidImage(int32_t width, int32_t height, uint8_t value = 0x40) {
    auto* pixmap = new BufferPixmap(width, height, FourCC("BGRA"));
    for (int32_t y = 0; y < height; ++y) std::memset(pixmap->GetPixelAddress(0, y), value, size_t(width) * 4);
    return new ImageObject(pixmap, true);
}

inline SizeRecord SizeOf(kvIImage* image) {
    SizeRecord size{};
    if (image) image->GetSize(&size);
    return size;
}

// An image source over an image in memory (or none), with properties, counting its loads.
class MemorySource : public PluginObject<kvIImageSource> {
public:
    explicit MemorySource(kvIImage* image = nullptr) : image_(image) { RegisterKind(IID_kvIImageSource); }
    ~MemorySource() override {
        if (image_) image_->Release();
    }
    kvResult STDMETHODCALLTYPE SetImageKind(uint32_t kind) override {
        kind_ = kind;
        ++kindSets;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetImageKind(uint32_t* kind) override {
        *kind = kind_;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetPreviewImage(kvIImage** image) override {
        *image = nullptr;
        return kFail;
    }
    kvResult STDMETHODCALLTYPE GetImage(kvIImage** image) override {
        ++loads;
        *image = image_;
        if (!image_) return kFail;
        image_->AddRef();
        return kOk;
    }
    kvResult STDMETHODCALLTYPE Unload() override { return kOk; }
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
        *count = properties_.Count();
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetPropertyKey(uint32_t index, uint32_t* key) override {
        return properties_.KeyAt(index, key);
    }
    kvResult STDMETHODCALLTYPE GetProperty(uint32_t key, kvIProperty** node) override {
        *node = properties_.Find(key);
        if (!*node) return kInvalidArg;
        (*node)->AddRef();
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetProperty(uint32_t key, kvIProperty* node) override {
        properties_.Put(key, node);
        return kOk;
    }

    uint32_t Kind() const { return kind_; }
    uint8_t Flag() const { return flag_; }
    int loads = 0;
    int kindSets = 0;

private:
    kvIImage* image_;
    uint32_t kind_ = FourCC("flat");  // a new loader's kind
    uint8_t flag_ = 0;
    KeyedObjects<kvIProperty> properties_;
};

// The native file components as a client meets them: the file manager of the build.
class FileComponents : public ManagerLibrary<kvIFileManager> {
public:
    FileComponents() : ManagerLibrary("kvo_file_manager.dll", "kvoGetFileManager") {}
    kvIFileManager* Manager() const { return Get(); }
};

// An image source over a native panorama archive file, opened through the file manager's
// importer on first use (header for the properties, pixels for the image), as an image loader reads.
class FileSource : public MemorySource {
public:
    FileSource(kvIFileManager* manager, const std::string& path) : manager_(manager), path_(path) {}
    ~FileSource() override {
        if (importer_) importer_->Release();
        if (full_) full_->Release();
    }
    kvResult STDMETHODCALLTYPE GetImage(kvIImage** image) override {
        ++loads;
        *image = nullptr;
        if (!full_) {
            if (!Open() || importer_->GetImage(0, &full_) < 0 || !full_) return kFail;
        }
        *image = full_;
        full_->AddRef();
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetPropertyCount(uint32_t* count) override {
        *count = 0;
        if (!Open()) return kOk;
        int32_t n = 0;
        importer_->GetAttributeCount(&n);
        *count = uint32_t(n);
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetPropertyKey(uint32_t index, uint32_t* key) override {
        return Open() ? importer_->GetAttributeKey(index, key) : kInvalidArg;
    }
    kvResult STDMETHODCALLTYPE GetProperty(uint32_t key, kvIProperty** node) override {
        *node = nullptr;
        return Open() ? importer_->GetAttribute(key, node) : kInvalidArg;
    }

private:
    bool Open() {
        if (importer_) return true;
        // The archive importer of the native components, opened on the file's header only.
        if (manager_->GetImporter(FourCC("kvai"), &importer_) < 0 || !importer_) {
            importer_ = nullptr;
            return false;
        }
        if (importer_->OpenFile(path_.c_str(), false) < 0) {
            importer_->Release();
            importer_ = nullptr;
            return false;
        }
        return true;
    }
    kvIFileManager* manager_;
    std::string path_;
    kvIImporter* importer_ = nullptr;
    kvIImage* full_ = nullptr;
};

// One scene-type library as the host loads it, and scene objects made by its factory.
class SceneLibrary {
public:
    explicit SceneLibrary(const std::string& name) {
        path_ = ProgramDir() + "\\Plugins\\SceneTypes\\" + name + ".dll";
        module_ = LoadOrFail(path_);
        if (!module_) return;
        auto entry = reinterpret_cast<kvoGetObjectFactoryFn>(
            reinterpret_cast<void*>(GetProcAddress(module_, "kvoGetObjectFactory")));
        if (entry) entry(&factory_);
    }
    ~SceneLibrary() {
        if (factory_) factory_->Release();
        if (module_) FreeLibrary(module_);
    }
    const std::string& Path() const { return path_; }
    kvIObjectFactory* Factory() const { return factory_; }
    // The factory's class table (one class in every scene-type library).
    uint32_t ClassCount() const {
        const ClassDescriptor* table = nullptr;
        uint32_t count = 0;
        if (factory_) factory_->GetClassTable(&table, &count);
        return count;
    }
    const ClassDescriptor* Class() const {
        const ClassDescriptor* table = nullptr;
        uint32_t count = 0;
        if (factory_) factory_->GetClassTable(&table, &count);
        return count ? table : nullptr;
    }
    GUID ClassId() const { return Class() ? Class()->classId : GUID{}; }
    // A new scene object with one reference, given the host and, when type is non-zero, the
    // scene type (as the workspace does).
    kvISceneType* NewScene(kvIWorkspace* host = nullptr, uint32_t type = 0) const {
        kvISceneType* scene = nullptr;
        if (!factory_) return nullptr;
        if (factory_->CreateInstance(ClassId(), IID_kvISceneType, reinterpret_cast<void**>(&scene)) != kOk)
            return nullptr;
        if (host) scene->SetWorkspace(host);
        if (type) scene->SetSceneType(type);
        return scene;
    }

private:
    std::string path_;
    HMODULE module_ = nullptr;
    kvIObjectFactory* factory_ = nullptr;
};

// The first type code a scene object registers.
inline uint32_t FirstType(kvISceneType* scene) {
    SceneTypeInfo info{};
    info.size = sizeof info;
    info.name = EmptySafeArrayString();
    scene->GetSceneTypeInfo(&info);
    info.name.Clear();
    return info.typeCount ? info.types[0].type : 0;
}

}  // namespace kuvo::testing
