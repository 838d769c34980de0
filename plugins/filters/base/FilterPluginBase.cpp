// The filter plug-in base: filter information, target image, build manager and apply pattern.
#include "FilterPluginBase.h"

#include "base/ManagerLinks.h"
#include "base/PluginText.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageKinds.h"

namespace kuvo {

namespace {
constexpr uint32_t kBackHemisphere = FourCC("bhmi");
}  // namespace

FilterPluginBase::FilterPluginBase() {
    RegisterKind(IID_kvIFilter);
    RegisterInterface(IID_kvITransformCallback, static_cast<kvITransformCallback*>(this));
}

FilterPluginBase::~FilterPluginBase() {
    if (buildManager_) BuildManagerLink::Release(buildManager_);
    buildManager_ = nullptr;
    progressText_.Clear();
    text_.Clear();
    delete[] imageKinds_;
}

kvResult FilterPluginBase::GetFilterInfo(FilterInfo* info) {
    if (!info) return kNullPointer;
    if (info->size < sizeof(FilterInfo)) return kInvalidArg;
    return Guarded([&] {
        FillTextRecord(name_, &info->name);
        FillTextRecord(text_, &info->text);
        info->imageKindCount = imageKindCount_;
        info->imageKinds = imageKinds_;
        return kOk;
    });
}

kvResult FilterPluginBase::Configure(kvISceneType* target, uint32_t targetKind, uint32_t index, HWND parent,
                                     uint32_t* scope) {
    if (!target) return kInvalidArg;
    if (!scope) return kNullPointer;
    return Guarded([&]() -> kvResult {
        bool all = false;
        const kvResult r = RunDialog(target, targetKind, index, parent, &all);
        if (r != kOk) return r;
        *scope = all ? 2 : 1;
        return kOk;
    });
}

kvResult FilterPluginBase::RunDialog(kvISceneType*, uint32_t, uint32_t, HWND, bool*) {
    return kSeekUnsupported;
}

int32_t FilterPluginBase::Progress(int32_t percent, int32_t cookie) {
    return ReportProgress(progressText_, MapProgress(percent, cookie));
}

uint32_t FilterPluginBase::MapProgress(int32_t percent, int32_t) const { return uint32_t(percent); }

void FilterPluginBase::SetProgressText(const String& text) {
    progressText_.Clear();
    progressText_ = MakeTextRecord(text);
}

kvResult FilterPluginBase::GetTargetImage(kvIImage** out, kvISceneType* target, uint32_t kind,
                                          uint32_t index) {
    if (!out) return kNullPointer;
    *out = nullptr;
    if (!target) return kInvalidArg;
    if (kind == kTargetKindImage) return target->GetKindImage(0, out);
    if (kind != kTargetSourceImage) return kInvalidArg;
    ComPtr<kvIImageSource> source;
    const kvResult r = target->GetSourceImage(index, source.Put());
    if (r < 0) return r;
    if (!source) return kFail;
    const kvResult got = source->GetImage(out);
    if (got >= 0 && !*out) return kFail;
    return got;
}

PreviewSize FilterPluginBase::PreviewSizeFor(kvISceneType* target, uint32_t kind) {
    uint32_t current = 0;
    if (target && kind == kTargetKindImage && target->GetCurrentKind(&current) == kOk &&
        (current == kImageFisheye || current == kBackHemisphere))
        return {256, 256};
    return {256, 512};
}

kvIBuildManager* FilterPluginBase::BuildManager() {
    if (!buildManager_) BuildManagerLink::Acquire(&buildManager_);
    return buildManager_;
}

kvResult FilterPluginBase::RunTransform(kvIImage* image, uint32_t type,
                                        const std::vector<TransformValue>& values,
                                        kvITransformCallback* callback, int32_t cookie) {
    kvIBuildManager* manager = BuildManager();
    if (!manager) return kFail;
    ComPtr<kvITransform> transform;
    kvResult r = manager->CreateTransform(type, transform.Put());
    if (r < 0) return r;
    if (!transform) return kFail;
    for (const TransformValue& v : values) {
        r = transform->SetParameter(v.tag, v.data, v.size);
        if (r < 0) return r;
    }
    const ImageSlot input{kImageFlat, image};
    return transform->Execute(&input, 1, nullptr, 0, callback, cookie);
}

kvResult FilterPluginBase::ApplyPasses(kvISceneType* target, uint32_t kind, uint32_t index,
                                       const std::vector<Pass>& passes, const std::function<void()>& before) {
    if (!target) return kInvalidArg;
    return Guarded([&]() -> kvResult {
        // A target that does not resolve is refused before the scene is touched.
        ComPtr<kvIImage> probe;
        kvResult r = GetTargetImage(probe.Put(), target, kind, index);
        if (r < 0 || !probe) return r < 0 ? r : kFail;
        probe.Reset();
        kvIImage* image = nullptr;
        // The image worked on is the one the scene holds once the change has begun: a scene
        // swapped out and read back in between holds a new object (and one with a change open is
        // not swapped out). A change the scene or the host cannot begin (its data unreadable, no
        // saved state for the undo) leaves the scene as it is.
        const kvResult begun = target->BeginChange(kind, index);
        r = begun < 0 ? begun : GetTargetImage(&image, target, kind, index);
        if (r < 0 || !image) {
            target->EndChange(kind, index, 0);
            return r < 0 ? r : kFail;
        }
        ComPtr<kvIImage> hold;
        hold.Reset(image);  // adopts the caller's reference

        kvResult result = kOk;
        try {
            if (before) before();
            ReportProgress(progressText_, 0);
            // The transforms write into the image only when they complete, so the backup is what
            // undoes a completed pass when a later one does not complete.
            ImagePixmap view(image);
            BufferPixmap backup(view);
            bool changed = false;
            try {
                for (const Pass& pass : passes) {
                    result = pass(image);
                    if (!Completed(result)) break;
                    changed = true;
                }
            } catch (...) {
                // A pass that throws may have stopped halfway through the image.
                view.CopyFrom(backup);
                throw;
            }
            if (Completed(result)) {
                ReportProgress(progressText_, 100);
            } else if (changed) {
                view.CopyFrom(backup);
            }
        } catch (...) {
            hold.Reset();
            target->EndChange(kind, index, 0);
            throw;
        }
        hold.Reset();
        target->EndChange(kind, index, Completed(result) ? 1 : 0);
        return result;
    });
}

}  // namespace kuvo
