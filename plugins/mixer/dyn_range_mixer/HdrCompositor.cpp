// The image mixer of the combine task: exposures of one view, each a scene's source image, are
// composed by the build manager's dynamic-range transform 'drct' into one image. The mixer is an
// image source itself and stands in a new scene's source slot; its full image is composed on the
// first request and kept until it is unloaded, its preview is a copy fitted into the first
// source's preview.
#include <vector>

#include "base/ManagerLinks.h"
#include "base/interfaces/ImageMixerInterface.h"
#include "loaders/base/ImageSourceBase.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageObject.h"
#include "runtime/Managers.h"
#include "runtime/Transform.h"

namespace kuvo {
namespace {

// {2E4342A9-856B-42FA-AAEF-5D036485E8DC}
constexpr GUID CLSID_HdrCompositor =
    KUVO_GUID(0x2E4342A9, 0x856B, 0x42FA, 0xAA, 0xEF, 0x5D, 0x03, 0x64, 0x85, 0xE8, 0xDC);

// The object base of image mixers: the source list with its bounds, the name made from the
// sources' file names, and the properties of the first source behind the mixer's own.
class ImageMixer : public ImageSourceBase<kvIImageMixer> {
public:
    ImageMixer() { RegisterKind(IID_kvIImageMixer); }
    ~ImageMixer() override { ClearSources(); }

    kvResult STDMETHODCALLTYPE GetMixerInfo(MixerInfo* info) override {
        if (!info) return kNullPointer;
        if (info->size != sizeof(MixerInfo)) return kInvalidArg;
        FillTextRecord(name_, &info->name);
        info->minimumSources = minimum_;
        info->maximumSources = maximum_;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetSourceCount(uint32_t* count) override {
        if (!count) return kNullPointer;
        AutoLock hold(&sourcesLock_);
        *count = uint32_t(sources_.size());
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetSource(uint32_t index, kvIImageSource** source) override {
        if (!source) {
            AutoLock hold(&sourcesLock_);
            return index >= sources_.size() ? kInvalidArg : kNullPointer;
        }
        ComPtr<kvIImageSource> found;
        {
            AutoLock hold(&sourcesLock_);
            if (index >= sources_.size()) return kInvalidArg;
            found = sources_[index];
        }
        *source = found.Detach();
        return kOk;
    }
    kvResult STDMETHODCALLTYPE AddSource(kvIImageSource* source) override {
        if (!source) return kInvalidArg;
        {
            AutoLock hold(&sourcesLock_);
            if (sources_.size() >= maximum_) return kFail;
        }
        return Guarded([&]() -> kvResult {
            // What the source is asked, it is asked before any lock is taken.
            uint32_t kind = 0;
            if (source->GetImageKind(&kind) < 0) kind = 0;
            char name[kSourceNameSize] = {};
            source->GetName(name);
            String part = Path(name).GetFileName();
            ComPtr<kvIImageSource> held = ComPtr<kvIImageSource>::Share(source);
            // The list and the name made of it change together.
            AutoLock lock(&lock_);
            AutoLock hold(&sourcesLock_);
            if (sources_.size() >= maximum_) return kFail;
            if (sources_.empty()) SetImageKind(kind);
            sources_.push_back(std::move(held));
            String joined = sourceName_.GetText();
            if (!joined.empty()) joined += "+";
            sourceName_ = Path(joined + part);
            return kOk;
        });
    }
    kvResult STDMETHODCALLTYPE ClearSources() override {
        std::vector<ComPtr<kvIImageSource>> gone;
        {
            AutoLock lock(&lock_);
            AutoLock hold(&sourcesLock_);
            gone.swap(sources_);
            sourceName_ = Path("");
        }
        gone.clear();  // the sources are released with no lock held
        return kOk;
    }
    // The mixer's own properties, then the first source's at the indexes past them.
    kvResult STDMETHODCALLTYPE GetPropertyCount(uint32_t* count) override {
        if (!count) return kNullPointer;
        ComPtr<kvIImageSource> first = FirstSource();
        if (!first) return kFail;
        uint32_t theirs = 0;
        kvResult r = first->GetPropertyCount(&theirs);
        if (r < 0) return r;
        AutoLock lock(&lock_);
        *count = uint32_t(properties_.size()) + theirs;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetPropertyKey(uint32_t index, uint32_t* key) override {
        if (!key) return kNullPointer;
        {
            AutoLock lock(&lock_);
            if (index < properties_.size()) {
                auto it = properties_.begin();
                std::advance(it, index);
                *key = it->first;
                return kOk;
            }
            index -= uint32_t(properties_.size());
        }
        ComPtr<kvIImageSource> first = FirstSource();
        if (!first) return kFail;
        return first->GetPropertyKey(index, key);
    }
    kvResult STDMETHODCALLTYPE GetProperty(uint32_t key, kvIProperty** node) override {
        if (!node) return kNullPointer;
        {
            AutoLock lock(&lock_);
            auto it = properties_.find(key);
            if (it != properties_.end()) {
                *node = ComPtr<kvIProperty>::Share(it->second.Get()).Detach();
                return kOk;
            }
        }
        ComPtr<kvIImageSource> first = FirstSource();
        if (!first) return kFail;
        return first->GetProperty(key, node);
    }

protected:
    bool AcceptsFile() override { return true; }
    kvResult LoadProperties() override { return kOk; }
    kvResult OnPreferences(HWND) override { return kSeekUnsupported; }

    // The sources as they are now, each with a reference of the copy's own: calls into the
    // sources are made on such a copy, with the list's lock not held.
    std::vector<ComPtr<kvIImageSource>> Sources() {
        AutoLock hold(&sourcesLock_);
        return sources_;
    }
    ComPtr<kvIImageSource> FirstSource() {
        AutoLock hold(&sourcesLock_);
        return sources_.empty() ? ComPtr<kvIImageSource>() : sources_.front();
    }

    uint32_t minimum_ = 0;
    uint32_t maximum_ = 0;

private:
    // Guards the list alone. It is taken after the object's lock when both are held, and never
    // while a source is called.
    Mutex sourcesLock_;
    std::vector<ComPtr<kvIImageSource>> sources_;
};

class HdrCompositor : public ImageMixer, public kvITransformCallback {
public:
    HdrCompositor() {
        RegisterInterface(IID_kvITransformCallback, static_cast<kvITransformCallback*>(this));
        SetInfo("High Dynamic Range (HDR) Compositor", 1, 0, 0, 2, false);
        SetAboutInfo(103, Point(20, 50), "High Dynamic Range (HDR) Compositor", Point(-1, 215));
        progressText_ = EmptySafeArrayString();
        minimum_ = 2;
        maximum_ = 6;
    }
    ~HdrCompositor() override { progressText_.Clear(); }
    KUVO_UNKNOWN_ENTRIES

    int32_t STDMETHODCALLTYPE Progress(int32_t percent, int32_t) override {
        return ReportProgress(progressText_, uint32_t(percent < 0 ? 0 : percent));
    }

protected:
    // The full image: every source's full image through one 'drct' run.
    kvResult LoadImage() override {
        const std::vector<ComPtr<kvIImageSource>> sources = Sources();
        if (sources.empty()) return kFail;
        if (image_) return kOk;
        BuildManagerHold builds;
        if (!builds) return kFail;
        // The transform goes before the manager: the manager's last release frees the component
        // library the transform's code lives in.
        ComPtr<kvITransform> transform;
        kvResult r = builds->CreateTransform(FourCC("drct"), transform.Put());
        if (r < 0 || !transform) return r < 0 ? r : kFail;
        std::vector<ComPtr<kvIImage>> images(sources.size());
        std::vector<ImageSlot> inputs;
        for (size_t i = 0; i < sources.size(); ++i) {
            if (sources[i]->GetImage(images[i].Put()) < 0) images[i].Reset();
            inputs.push_back({FourCC("flat"), images[i].Get()});
        }
        ComPtr<kvIImage> composed(new ImageObject(new BufferPixmap(), true));
        ImageSlot output{FourCC("flat"), composed.Get()};
        r = transform->Execute(inputs.data(), int32_t(inputs.size()), &output, 1, this, 0);
        if (r >= 0 && r != kNotCompleted) {
            image_ = std::move(composed);
            flag_ = 1;
        }
        images.clear();
        for (const ComPtr<kvIImageSource>& source : sources) source->Unload();
        return r;
    }

    // The full image fitted into the first source's preview, nearest pixels.
    kvResult LoadPreviewImage() override {
        const ComPtr<kvIImageSource> source = FirstSource();
        if (!source) return kFail;
        if (preview_) return kOk;
        kvResult r = LoadImage();
        if (NotDone(r)) return r;
        ComPtr<kvIImage> first;
        int32_t w1 = 0, h1 = 0;
        if (source->GetPreviewImage(first.Put()) >= 0 && first) {
            first->GetWidth(&w1);
            first->GetHeight(&h1);
        }
        first.Reset();
        FCWPixmap full(image_.Get());
        const int32_t wc = full.GetWidth(), hc = full.GetHeight();
        if (wc <= 0 || hc <= 0 || w1 <= 0 || h1 <= 0) return kFail;
        const float sx = float(w1) / float(wc), sy = float(h1) / float(hc);
        const float s = sx < sy ? sx : sy;
        const int32_t width = std::max(1, int32_t(float(wc) * s + 0.5f)),
                      height = std::max(1, int32_t(float(hc) * s + 0.5f));
        auto* pixmap = new BufferPixmap(width, height, FourCC("BGRA"), true);
        for (int32_t y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(pixmap->GetPixelAddress(0, y));
            const int32_t fy = std::min(hc - 1, int32_t(int64_t(y) * hc / height));
            const auto* from = reinterpret_cast<const uint32_t*>(full.GetPixelAddress(0, fy));
            for (int32_t x = 0; x < width; ++x)
                row[x] = from[std::min(wc - 1, int32_t(int64_t(x) * wc / width))];
        }
        preview_.Reset(new ImageObject(pixmap, true));
        return kOk;
    }

private:
    SafeArrayString progressText_;
};

}  // namespace
}  // namespace kuvo

KUVO_PLUGIN_LIBRARY(kuvo::HdrCompositor, kuvo::CLSID_HdrCompositor, kuvo::kPluginClassVersion)
