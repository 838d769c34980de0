#pragma once
// The object base of the warps: the image kinds a warp takes as its source, the images and view
// records the host hands it before Run, and the run of the one warp transform that maps the
// masked pixels of the painted flat view into the source image in place.
#include <cstdint>
#include <vector>

#include "base/PluginBase.h"
#include "base/interfaces/WarpInterface.h"
#include "runtime/Managers.h"
#include "runtime/Transform.h"

namespace kuvo {

class Warp : public PluginObject<kvIWarp> {
public:
    Warp();
    ~Warp() override;
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE GetInputTypeCount(uint32_t* count) override;
    kvResult STDMETHODCALLTYPE GetInputType(uint32_t index, uint32_t* kind) override;
    kvResult STDMETHODCALLTYPE SetSource(kvIImage* image, uint32_t kind) override;
    kvResult STDMETHODCALLTYPE SetTarget(kvIImage* image) override;
    kvResult STDMETHODCALLTYPE SetMask(kvIImage* mask) override;
    kvResult STDMETHODCALLTYPE SetViewPoint(const ViewRecord* view) override;
    kvResult STDMETHODCALLTYPE SetReferenceView(const ViewRecord* view) override;

protected:
    // For the constructors: the accepted source kinds, in order.
    void SetInputTypes(uint32_t count, ...);

    // The warp's run: a transform of the type from a build manager of its own, the parameters set
    // in order, then one Execute with {source kind, source} and {'flat', target} and no output.
    // The first failure is the result: kFail without a build manager, the code of
    // CreateTransform, of a refused parameter (nothing is executed then) or of Execute.
    struct Value {
        uint32_t tag;
        const void* data;
        int32_t size;
    };
    kvResult RunTransform(uint32_t type, const std::vector<Value>& values);
    // Where a run's build manager comes from and goes back to: the build manager link.
    virtual void AcquireBuildManager(kvIBuildManager** out);
    virtual void ReleaseBuildManager(kvIBuildManager* manager);

    uint32_t inputTypeCount_ = 0;
    uint32_t* inputTypes_ = nullptr;
    kvIImage* source_ = nullptr;
    uint32_t sourceKind_ = 0;
    kvIImage* target_ = nullptr;
    kvIImage* mask_ = nullptr;
    ViewRecord viewPoint_{};
    ViewRecord referenceView_{};
};

}  // namespace kuvo
