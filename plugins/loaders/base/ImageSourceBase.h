#pragma once
// What every image source shares (the loaders, and the image mixer, which is an image source of
// its own): the cached full image and preview, the property map, the name, the scene's flag, the
// lock and the lazy-load protocol. Nothing is read until a scene or a stitcher asks; each image is
// read once, cached and handed out by reference. The four load steps are the subclass's.
#include <cstring>
#include <iterator>
#include <map>

#include "base/PluginBase.h"
#include "base/interfaces/ImageSourceInterface.h"
#include "basic/simple/Mutex.h"
#include "basic/simple/Path.h"
#include "runtime/ImageInterface.h"

namespace kuvo {

// I is kvIImageSource or an interface derived from it.
template <class I>
class ImageSourceBase : public PluginObject<I> {
public:
    ImageSourceBase() { this->RegisterKind(IID_kvIImageSource); }
    ~ImageSourceBase() override { DropAll(); }

    kvResult STDMETHODCALLTYPE SetImageKind(uint32_t kind) override {
        kind_ = kind;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetImageKind(uint32_t* kind) override {
        if (!kind) return kNullPointer;
        *kind = kind_;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetPreviewImage(kvIImage** out) override {
        return Get(out, &preview_, &ImageSourceBase::LoadPreviewImage);
    }
    kvResult STDMETHODCALLTYPE GetImage(kvIImage** out) override {
        return Get(out, &image_, &ImageSourceBase::LoadImage);
    }
    kvResult STDMETHODCALLTYPE Unload() override {
        return Guarded([&] {
            AutoLock lock(&lock_);
            DropImages();
            flag_ = 0;
            OnUnload();
            return kOk;
        });
    }
    kvResult STDMETHODCALLTYPE GetName(char* out) override {
        if (!out) return kNullPointer;
        AutoLock lock(&lock_);
        std::memset(out, 0, kSourceNameSize);
        // A longer name is cut to what the record holds, always with its terminating zero.
        std::strncpy(out, sourceName_.GetText(), kSourceNameSize - 1);
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetFlag(uint32_t value) override {
        AutoLock lock(&lock_);
        flag_ = uint8_t(value);
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetFlag(uint8_t* out) override {
        if (!out) return kNullPointer;
        AutoLock lock(&lock_);
        *out = flag_;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetPropertyCount(uint32_t* count) override {
        if (!count) return kNullPointer;
        return Guarded([&] {
            AutoLock lock(&lock_);
            kvResult r = EnsureProperties();
            if (r != kOk) return r;
            *count = uint32_t(properties_.size());
            return kOk;
        });
    }
    kvResult STDMETHODCALLTYPE GetPropertyKey(uint32_t index, uint32_t* key) override {
        if (!key) return kNullPointer;
        return Guarded([&] {
            AutoLock lock(&lock_);
            kvResult r = EnsureProperties();
            if (r != kOk) return r;
            if (index >= properties_.size()) return kInvalidArg;
            auto it = properties_.begin();
            std::advance(it, index);
            *key = it->first;
            return kOk;
        });
    }
    kvResult STDMETHODCALLTYPE GetProperty(uint32_t key, kvIProperty** node) override {
        if (!node) return kNullPointer;
        return Guarded([&] {
            AutoLock lock(&lock_);
            *node = nullptr;
            auto it = properties_.find(key);
            if (it == properties_.end() && !loading_) {
                // Every miss reads the file's header again before the key is given up.
                kvResult r = RunPropertyLoad();
                if (r != kOk) return r;
                it = properties_.find(key);
            }
            if (it == properties_.end()) return kInvalidArg;
            *node = ComPtr<kvIProperty>::Share(it->second.Get()).Detach();
            return kOk;
        });
    }
    kvResult STDMETHODCALLTYPE SetProperty(uint32_t key, kvIProperty* node) override {
        return Guarded([&] {
            AutoLock lock(&lock_);
            kvResult r = EnsureProperties();
            if (r != kOk) return r;
            StoreProperty(key, node);
            return kOk;
        });
    }

protected:
    // The load steps. A result of 1 (not completed) or a negative one is passed to the caller
    // unchanged and nothing is cached.
    virtual bool AcceptsFile() = 0;
    virtual kvResult LoadImage() = 0;
    virtual kvResult LoadProperties() = 0;
    virtual kvResult LoadPreviewImage() = 0;
    // Called by Unload under the lock after the images are dropped.
    virtual void OnUnload() {}

    void StoreProperty(uint32_t key, kvIProperty* node) {
        if (node)
            properties_[key] = ComPtr<kvIProperty>::Share(node);
        else
            properties_.erase(key);
    }
    // Releases the property nodes and both images. A subclass whose objects come from a library it
    // frees itself calls this first: the objects' code lives in that library.
    void DropAll() {
        properties_.clear();
        DropImages();
    }
    void DropImages() {
        image_.Reset();
        preview_.Reset();
    }
    // A load step that failed or was not completed.
    static bool NotDone(kvResult r) { return r < 0 || r == kNotCompleted; }

    Mutex lock_;
    uint32_t kind_ = FourCC("flat");
    std::map<uint32_t, ComPtr<kvIProperty>> properties_;
    Path sourceName_;
    ComPtr<kvIImage> image_;
    ComPtr<kvIImage> preview_;
    uint8_t flag_ = 0;
    uint8_t propertiesLoaded_ = 0;
    uint8_t loading_ = 0;

private:
    kvResult Get(kvIImage** out, ComPtr<kvIImage>* cached, kvResult (ImageSourceBase::*load)()) {
        if (!out) return kNullPointer;
        return Guarded([&] {
            AutoLock lock(&lock_);
            *out = nullptr;
            if (!*cached) {
                if (!AcceptsFile()) return kFail;
                kvResult r = (this->*load)();
                if (NotDone(r)) return r;
            }
            *out = ComPtr<kvIImage>::Share(cached->Get()).Detach();
            return kOk;
        });
    }
    kvResult RunPropertyLoad() {
        if (!AcceptsFile()) return kFail;
        loading_ = 1;
        kvResult r = LoadProperties();
        loading_ = 0;
        if (NotDone(r)) return r;
        propertiesLoaded_ = 1;
        return kOk;
    }
    kvResult EnsureProperties() {
        if (propertiesLoaded_ || loading_) return kOk;
        return RunPropertyLoad();
    }
};

}  // namespace kuvo
