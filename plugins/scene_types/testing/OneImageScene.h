#pragma once
// Test doubles for what draws or paints scenes (the scene preview, the paint session): a scene of
// one type with a single image slot, on the scene base the scene-type plug-ins share, and a source
// holding one image in memory. Header only; a test program that includes it links
// kvo_scene_type_base.
#include <cstring>

#include "base/PluginBase.h"
#include "base/interfaces/ImageSourceInterface.h"
#include "scene_types/base/SceneTypeBase.h"

namespace kuvo::testing {

// A scene of the type 'one1' ("One", in the category 'test'), whose one source slot is "Image".
class OneImageScene : public SceneTypeBase<> {
public:
    OneImageScene() {
        SetCategory(FourCC("test"), "Test", 0);
        AddTypeEntry(FourCC("one1"), "One", 0, 1, 0, {{0, "Image"}});
    }
};

// A source holding one flat image in memory; it has no name, flag or properties.
class OneImageSource : public PluginObject<kvIImageSource> {
public:
    explicit OneImageSource(kvIImage* image) : image_(image) {
        image_->AddRef();
        RegisterKind(IID_kvIImageSource);
    }
    ~OneImageSource() override { image_->Release(); }
    kvResult STDMETHODCALLTYPE SetImageKind(uint32_t) override { return kOk; }
    kvResult STDMETHODCALLTYPE GetImageKind(uint32_t* kind) override {
        *kind = FourCC("flat");
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetPreviewImage(kvIImage** image) override { return GetImage(image); }
    kvResult STDMETHODCALLTYPE GetImage(kvIImage** image) override {
        image_->AddRef();
        *image = image_;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE Unload() override { return kOk; }
    kvResult STDMETHODCALLTYPE GetName(char* name) override {
        std::memset(name, 0, kSourceNameSize);
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetFlag(uint32_t) override { return kOk; }
    kvResult STDMETHODCALLTYPE GetFlag(uint8_t* flag) override {
        *flag = 0;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetPropertyCount(uint32_t* count) override {
        *count = 0;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetPropertyKey(uint32_t, uint32_t*) override { return kInvalidArg; }
    kvResult STDMETHODCALLTYPE GetProperty(uint32_t, kvIProperty** node) override {
        *node = nullptr;
        return kInvalidArg;
    }
    kvResult STDMETHODCALLTYPE SetProperty(uint32_t, kvIProperty*) override { return kOk; }

private:
    kvIImage* image_;
};

}  // namespace kuvo::testing
