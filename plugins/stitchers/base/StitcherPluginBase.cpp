// The shared stitcher object and its conversion job.
#include "StitcherPluginBase.h"

#include <cmath>
#include <cstdarg>
#include <string>

#include "base/ManagerLinks.h"
#include "basic/graphic/BufferPixmap.h"
#include "runtime/ImageKinds.h"
#include "runtime/ImageObject.h"

namespace kuvo {

namespace {}

StitcherPluginBase::StitcherPluginBase() {
    RegisterKind(IID_kvIAutoStitcher);
    // The cast is needed because the callback is a second base class, whose pointer may differ
    // from that of the object itself.
    RegisterInterface(IID_kvITransformCallback, static_cast<kvITransformCallback*>(this));
}

StitcherPluginBase::~StitcherPluginBase() { progressText_.Clear(); }

// The caller must set size and hand in a valid or empty name, since the old name is cleared before
// the new one is assigned. sourceTypes points into this object's own vector: it is not the
// caller's to free and does not outlast the object or another SetSourceTypes call.
kvResult StitcherPluginBase::GetStitcherInfo(StitcherInfo* info) {
    if (!info) return kNullPointer;
    if (info->size < sizeof(StitcherInfo)) return kInvalidArg;
    return Guarded([&] {
        info->name.Clear();
        info->name = CopyTextRecord(name_);
        info->sourceTypeCount = uint32_t(sourceTypes_.size());
        info->sourceTypes = sourceTypes_.empty() ? nullptr : sourceTypes_.data();
        return kOk;
    });
}

kvResult StitcherPluginBase::GetResultType(uint32_t sourceType, uint32_t* resultType) {
    if (sourceType == 0) return kInvalidArg;
    if (!resultType) return kNullPointer;
    *resultType = resultType_;
    return kOk;
}

kvResult StitcherPluginBase::Configure(kvISceneType*, HWND) { return kOk; }

// Asks only slot 0 for its kind, and ConvertScene then requires that kind for every input. A
// source that cannot tell its kind is treated as kind 0.
kvResult StitcherPluginBase::Stitch(kvISceneType* scene) {
    if (!scene) return kNullPointer;
    return Guarded([&]() -> kvResult {
        ComPtr<kvIImageSource> source;
        kvResult r = scene->GetSourceImage(0, source.Put());
        if (r != kOk || !source) return r != kOk ? r : kFail;
        uint32_t kind = 0;
        if (source->GetImageKind(&kind) != kOk) kind = 0;
        source.Reset();
        return ConvertScene(scene, kind);
    });
}

int32_t StitcherPluginBase::Progress(int32_t percent, int32_t) {
    return ReportProgress(progressText_, uint32_t(percent));
}

// Reads exactly count values as uint32_t, so the caller must pass that many arguments of that
// type; the compiler cannot check it. An earlier list is replaced.
void StitcherPluginBase::SetSourceTypes(uint32_t count, ...) {
    sourceTypes_.clear();
    va_list list;
    va_start(list, count);
    for (uint32_t i = 0; i < count; ++i) sourceTypes_.push_back(va_arg(list, uint32_t));
    va_end(list);
}

// For a scene named Garden, the prefix "Converting " gives "Converting Garden". When there is no
// scene or its name cannot be read, the prefix stands alone.
void StitcherPluginBase::SetProgressText(kvISceneType* scene, const wchar_t* prefix) {
    std::wstring text(prefix);
    SafeArrayString name = EmptySafeArrayString();
    if (scene && scene->GetName(&name) == kOk) text += name.Wide();
    name.Clear();
    progressText_.Clear();
    progressText_.Assign(text);
}

// Works in two steps: it creates the transforms one by one until a configuration fits, then runs
// that one on the full source images. Only a completed run touches the scene's images.
kvResult StitcherPluginBase::ConvertScene(kvISceneType* scene, uint32_t sourceKind) {
    if (!scene) return kNullPointer;
    return Guarded([&]() -> kvResult {
        BuildManagerHold manager;
        if (!manager) return kFail;
        uint32_t n = 0;
        if (scene->GetSourceImageCount(&n) != kOk) n = 0;

        // The first configuration of n inputs of the source kind and one 'vsph' output, in the
        // build manager's order of types.
        uint32_t types = 0;
        if (manager.Get()->GetTransformCount(&types) != kOk) return kFail;
        ComPtr<kvITransform> transform;
        // A type that cannot be read, created or described is skipped rather than ending the
        // search. The loop stops once transform is set, so the order of types decides between
        // several that fit.
        for (uint32_t i = 0; i < types && !transform; ++i) {
            uint32_t type = 0;
            if (manager.Get()->GetTransformType(i, &type) != kOk) continue;
            ComPtr<kvITransform> candidate;
            if (manager.Get()->CreateTransform(type, candidate.Put()) != kOk || !candidate) continue;
            TransformInfo info{};
            info.size = int32_t(sizeof(TransformInfo));
            info.name = EmptySafeArrayString();
            info.version = EmptySafeArrayString();
            if (candidate->GetInfo(&info) != kOk) continue;
            // The texts are not used, but GetInfo filled them, so they are cleared for each
            // candidate.
            info.name.Clear();
            info.version.Clear();
            for (int32_t c = 0; c < info.configurationCount && info.configurations; ++c) {
                const TransformConfiguration& config = info.configurations[c];
                // The input count is compared first because the loop below indexes config.inputs
                // up to n: for two sources, a configuration with one input must be dropped before
                // inputs[1] is read.
                if (config.inputCount != int32_t(n) || config.outputCount != 1 || !config.outputs ||
                    config.outputs[0].kind != kImageSphere)
                    continue;
                bool kinds = true;
                for (uint32_t k = 0; k < n; ++k) kinds = kinds && config.inputs[k].kind == sourceKind;
                if (kinds) {
                    transform = candidate;
                    // Leaves only the loop over configurations; the outer loop ends through its
                    // own test of transform.
                    break;
                }
            }
        }
        if (!transform) return kFail;

        std::vector<ImageSlot> inputs(n);
        for (uint32_t i = 0; i < n; ++i)
            inputs[i] = {sourceKind, stitcher::FullSourceImage(scene, i).Detach()};
        ComPtr<kvIImage> output = stitcher::NewEmptyImage();
        ImageSlot out{kImageSphere, output.Get()};
        SetProgressText(scene, L"Converting ");
        kvResult r = transform->Execute(inputs.data(), int32_t(n), &out, 1, Callback(), 0);
        if (out.image && out.image != output.Get()) out.image->Release();  // not ours to keep
        // A stopped or failed run skips this block, so the scene keeps the image and current kind
        // it had.
        if (r >= 0 && r != kNotCompleted) {
            r = scene->SetKindImage(kImageSphere, output.Get());
            scene->SetCurrentKind(kImageSphere);
        }
        // Stands after the block so that each slot's reference is given back whether or not the
        // run succeeded.
        stitcher::ReleaseSlots(inputs.data(), inputs.size());
        return r;
    });
}

namespace stitcher {

ComPtr<kvIImage> NewEmptyImage() { return ComPtr<kvIImage>(new ImageObject(new BufferPixmap(), true)); }

ComPtr<kvIImage> FullSourceImage(kvISceneType* scene, uint32_t index) {
    ComPtr<kvIImage> image;
    ComPtr<kvIImageSource> source;
    if (scene->GetSourceImage(index, source.Put()) != kOk || !source) return image;
    // The reset ensures that a failed call returns null, even if it had already set the pointer.
    // On success the image keeps its own reference after source is released on return.
    if (source->GetImage(image.Put()) != kOk) image.Reset();
    return image;
}

bool ReadSceneSetting(kvISceneType* scene, uint32_t id, void* buffer, uint32_t size) {
    uint32_t stored = 0;
    // GetSetting is not told how large the buffer is, so the size must match beforehand: a 16-byte
    // setting would overrun a 12-byte circle.
    if (scene->GetSettingSize(id, &stored) != kOk || stored != size) return false;
    return scene->GetSetting(id, buffer) == kOk;
}

bool CopyParameterToScene(kvITransform* transform, kvISceneType* scene, uint32_t id, uint32_t size) {
    std::vector<uint8_t> value(size);
    int32_t registered = 0;
    // The registered size must equal the buffer's before GetParameter writes into it, since that
    // call takes no size either.
    if (transform->GetParameterSize(id, &registered) != kOk || registered != int32_t(size)) return false;
    if (transform->GetParameter(id, value.data()) != kOk) return false;
    return scene->SetSetting(id, value.data(), size) == kOk;
}

void ReleaseSlots(ImageSlot* slots, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (slots[i].image) slots[i].image->Release();
        // Emptying the slot makes a second call on the same slots do nothing.
        slots[i].image = nullptr;
    }
}

CircleState CheckCircle(const int32_t circle[3]) {
    // The all-zero test must come first, or the zero radius would make it out of range. So 0, 0, 0
    // is none, 10, 10, 0 is out of range and 0, 0, 5 is usable.
    if (circle[0] == 0 && circle[1] == 0 && circle[2] == 0) return CircleState::kNone;
    if (circle[2] <= 0 || circle[0] < 0 || circle[1] < 0) return CircleState::kOutOfRange;
    return CircleState::kUsable;
}

CircleState CheckEllipse(const float ellipse[4]) {
    bool zero = true;
    for (int i = 0; i < 4; ++i) {
        // Infinity and NaN are refused before the comparisons. The first two values are the centre
        // and the last two the radii, and both radii must be above zero: 5, 5, 3, 0 is out of
        // range.
        if (!std::isfinite(ellipse[i])) return CircleState::kOutOfRange;
        zero = zero && ellipse[i] == 0.0f;
    }
    if (zero) return CircleState::kNone;
    if (!(ellipse[2] > 0.0f) || !(ellipse[3] > 0.0f) || ellipse[0] < 0.0f || ellipse[1] < 0.0f)
        return CircleState::kOutOfRange;
    return CircleState::kUsable;
}

}  // namespace stitcher

}  // namespace kuvo
