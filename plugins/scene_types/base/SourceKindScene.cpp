#include "scene_types/base/SourceKindScene.h"

namespace kuvo {

uint32_t SourceKindScene::GetSourceKind() {
    kvIImageSource* source = SlotSource(0);
    if (!source) return 0;
    uint32_t kind = 0;
    if (source->GetImageKind(&kind) < 0) return 0;
    return kind;
}

bool SourceKindScene::Offering() { return sourceOffered_ && !HoldsKind(GetSourceKind()); }

kvResult SourceKindScene::EndChange(uint32_t code, uint32_t id, uint32_t commit) {
    SceneLock lock(this);
    EnsureLoaded();
    if (code == kChangeKindImage && (commit & 0xFF) && Offering()) {
        if (id == 0) Self()->GetCurrentKind(&id);
        // The store holds no image of the source's kind, so the change was made to the source's
        // own full image: the scene file must keep its edited pixels.
        if (id == GetSourceKind())
            if (kvIImageSource* source = SlotSource(0)) source->SetFlag(1);
    }
    return Base::EndChange(code, id, commit);
}

kvResult SourceKindScene::GetKindCount(uint32_t* count) {
    if (!count) return kNullPointer;
    SceneLock lock(this);
    EnsureLoaded();
    kvResult r = Base::GetKindCount(count);
    if (r < 0) return r;
    if (Offering()) ++*count;
    return kOk;
}

kvResult SourceKindScene::GetKind(uint32_t index, uint32_t* kind) {
    if (!kind) return kNullPointer;
    SceneLock lock(this);
    EnsureLoaded();
    if (Offering()) {
        if (index == 0) {
            *kind = GetSourceKind();
            return kOk;
        }
        return Base::GetKind(index - 1, kind);
    }
    return Base::GetKind(index, kind);
}

kvResult SourceKindScene::GetKindImage(uint32_t kind, kvIImage** image) {
    if (!image) return kNullPointer;
    SceneLock lock(this);
    EnsureLoaded();
    *image = nullptr;
    if (Offering()) {
        if (kind == 0) Self()->GetCurrentKind(&kind);
        if (kind == GetSourceKind()) {
            if (kvIImageSource* source = SlotSource(0)) {
                ComPtr<kvIImage> got;
                kvResult r = source->GetImage(got.Put());
                if (r >= 0 && got) {
                    *image = got.Detach();
                    return r;
                }
            }
        }
    }
    return Base::GetKindImage(kind, image);
}

kvResult SourceKindScene::SetCurrentKind(uint32_t kind) {
    SceneLock lock(this);
    EnsureLoaded();
    if (Offering() && kind == GetSourceKind()) {
        sourceCurrent_ = 1;
        return kOk;
    }
    // A kind the scene holds neither as its source nor in its store is refused before anything
    // changes: the source stays offered and the current image stays what it was.
    if (!HoldsKind(kind)) return kInvalidArg;
    sourceOffered_ = 0;
    sourceCurrent_ = 0;
    return Base::SetCurrentKind(kind);
}

kvResult SourceKindScene::GetCurrentKind(uint32_t* kind) {
    if (!kind) return kNullPointer;
    SceneLock lock(this);
    EnsureLoaded();
    if (sourceOffered_ && sourceCurrent_) {
        *kind = GetSourceKind();
        return kOk;
    }
    return Base::GetCurrentKind(kind);
}

kvResult SourceKindScene::SetKindImage(uint32_t kind, kvIImage* image) {
    SceneLock lock(this);
    EnsureLoaded();
    const uint32_t sourceKind = GetSourceKind();
    kvResult r = Base::SetKindImage(kind, image);
    if (r < 0) return r;
    if (sourceOffered_ && image && sourceKind != 0 && kind == sourceKind) {
        // The store now holds an image of the source's own kind: that image takes the source's
        // place, also as the current kind when the source was current.
        const bool wasCurrent = sourceCurrent_ != 0;
        sourceOffered_ = 0;
        sourceCurrent_ = 0;
        if (wasCurrent) Base::SetCurrentKind(kind);
    }
    if (!sourceOffered_) {
        const uint32_t current = BaseCurrentKind();
        if (current == 0 || !HoldsKind(current)) {
            // The store has no current image: the source's kind is current again, served by the
            // store when it holds that kind, else by the source itself.
            if (sourceKind != 0 && HoldsKind(sourceKind)) {
                Base::SetCurrentKind(sourceKind);
            } else {
                sourceOffered_ = 1;
                sourceCurrent_ = 1;
            }
        }
    }
    return kOk;
}

void SourceKindScene::TakeSourceProperties(kvIImageSource* source) {
    if (!source) return;
    uint32_t count = 0;
    source->GetPropertyCount(&count);  // a loader reads its file's header here
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t key = 0;
        if (source->GetPropertyKey(i, &key) < 0) continue;
        ComPtr<kvIProperty> held;
        // A value the scene already has is never overwritten.
        if (Self()->GetMetaData(key, held.Put()) >= 0) continue;
        ComPtr<kvIProperty> node;
        if (source->GetProperty(key, node.Put()) < 0 || !node) continue;
        ComPtr<kvIProperty> copy;
        if (node->Clone(copy.Put()) >= 0 && copy) Self()->SetMetaData(key, copy.Get());
    }
}

void SourceKindScene::SetViewFromInitialView(const ViewRecord& fallback) {
    ViewRecord view = fallback;
    ComPtr<kvIProperty> node;
    if (Self()->GetMetaData(kInitialViewKey, node.Put()) >= 0 && node) ViewFromProperty(node.Get(), &view);
    Self()->SetView(view);
}

}  // namespace kuvo
