#pragma once
// The layer of the scene types whose one source image is already a usable panorama image: the
// full image of the slot-0 source is offered among the scene's images by kind, under the
// source's own kind, and is the image the scene shows, without a copy being stored, until a
// plug-in stores a projection of its own and makes it current.
//
// The offer is withdrawn as soon as the scene's own store holds an image of the source's kind,
// so a kind is never listed twice and the stored image is the one handed out.
#include "scene_types/base/SceneTypeBase.h"

namespace kuvo {

class SourceKindScene : public SceneTypeBase<kvISourceKindScene> {
public:
    using Base = SceneTypeBase<kvISourceKindScene>;

    kvResult STDMETHODCALLTYPE EndChange(uint32_t code, uint32_t id, uint32_t commit) override;
    kvResult STDMETHODCALLTYPE GetKindCount(uint32_t* count) override;
    kvResult STDMETHODCALLTYPE GetKind(uint32_t index, uint32_t* kind) override;
    kvResult STDMETHODCALLTYPE SetKindImage(uint32_t kind, kvIImage* image) override;
    kvResult STDMETHODCALLTYPE GetKindImage(uint32_t kind, kvIImage** image) override;
    kvResult STDMETHODCALLTYPE SetCurrentKind(uint32_t kind) override;
    kvResult STDMETHODCALLTYPE GetCurrentKind(uint32_t* kind) override;
    // The slot-0 source's kind; 0 without a slot or a source, or when the source cannot say.
    uint32_t STDMETHODCALLTYPE GetSourceKind() override;

protected:
    // For the scene types that take over what a file says about itself, both under the scene's
    // lock: every property of the source whose key the scene does not hold yet is cloned into
    // the metadata (failures of single properties are skipped) ...
    void TakeSourceProperties(kvIImageSource* source);
    // ... and the view becomes the scene's 'invp' record, or the default when the scene has
    // none or its 'invp' is not exactly one view record long.
    void SetViewFromInitialView(const ViewRecord& fallback);

private:
    // True while the slot-0 source is listed and served under its kind.
    bool Offering();

    uint8_t sourceOffered_ = 1;
    uint8_t sourceCurrent_ = 1;
};

}  // namespace kuvo
