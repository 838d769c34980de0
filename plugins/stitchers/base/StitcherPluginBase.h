#pragma once
// What every auto stitcher and converter shares: the kvIAutoStitcher operations, the scene types
// it handles and the kind it makes, the progress relay from its transform to the host, and the
// conversion job that picks a transform of the build manager by its configurations. Each library's
// AutoStitcher derives from it and replaces what it does differently.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "base/ManagerLinks.h"
#include "base/PluginBase.h"
#include "base/interfaces/ImageSourceInterface.h"
#include "base/interfaces/SceneTypeInterface.h"
#include "base/interfaces/StitcherInterface.h"
#include "runtime/Managers.h"
#include "runtime/Transform.h"

namespace kuvo {

class StitcherPluginBase : public PluginObject<kvIAutoStitcher>, public kvITransformCallback {
public:
    StitcherPluginBase();
    ~StitcherPluginBase() override;
    KUVO_UNKNOWN_ENTRIES

    // 14 to 17.
    kvResult STDMETHODCALLTYPE GetStitcherInfo(StitcherInfo* info) override;
    kvResult STDMETHODCALLTYPE GetResultType(uint32_t sourceType, uint32_t* resultType) override;
    // Goes on without asking.
    kvResult STDMETHODCALLTYPE Configure(kvISceneType* scene, HWND parent) override;
    // Converts the scene with the kind its first source reports.
    kvResult STDMETHODCALLTYPE Stitch(kvISceneType* scene) override;

    // The transform's progress, passed to the host with this object's tag and progress text; the
    // host's answer unchanged (non-zero stops the transform).
    int32_t STDMETHODCALLTYPE Progress(int32_t percent, int32_t cookie) override;

    // Runs the first transform of the build manager with a configuration of n inputs of
    // sourceKind (n: the scene's source count) and one 'vsph' output, and stores its output as the
    // scene's current image.
    kvResult ConvertScene(kvISceneType* scene, uint32_t sourceKind);

    // The progress text of the last stitch.
    const SafeArrayString& ProgressText() const { return progressText_; }

protected:
    void SetSourceTypes(uint32_t count, ...);
    void SetResultType(uint32_t type) { resultType_ = type; }
    // The progress text: prefix directly followed by the scene's name.
    void SetProgressText(kvISceneType* scene, const wchar_t* prefix);
    kvITransformCallback* Callback() { return this; }

    // The hemisphere stitch of two or three fisheye photographs through 'stch': the scene must
    // hold exactly count sources, taken in slot order or reversed; 'lnsc', 'blns' and 'circ' come
    // from the scene, else from this library's defaults; the result image becomes the scene's
    // current 'vsph' image, with the initial view when asked, and the transform's findings go
    // into the scene's settings. A circle out of range is refused with kInvalidArg before anything
    // runs.
    kvResult StitchHemispheres(kvISceneType* scene, uint32_t count, bool reversed, bool initialView);
    // A setting of exactly size bytes: the scene's, else this library's defaults.
    bool LookupSetting(kvISceneType* scene, uint32_t id, void* buffer, uint32_t size);

    std::vector<uint32_t> sourceTypes_;
    uint32_t resultType_ = 0;
    SafeArrayString progressText_ = EmptySafeArrayString();
};

// Helpers of the stitch operations.
namespace stitcher {

// A new image object without pixels (one reference); a transform given it as output sizes it.
ComPtr<kvIImage> NewEmptyImage();
// The full image of source slot index (kvIImageSource::GetImage), or null when the slot, its
// source or its image cannot be had.
ComPtr<kvIImage> FullSourceImage(kvISceneType* scene, uint32_t index);
// The scene's setting id copied into a record of exactly size bytes. A setting of another size
// is not that record and counts as absent (it would not fit the record).
bool ReadSceneSetting(kvISceneType* scene, uint32_t id, void* buffer, uint32_t size);
// Copies a transform parameter of size bytes into the scene's settings; false when either side
// refuses.
bool CopyParameterToScene(kvITransform* transform, kvISceneType* scene, uint32_t id, uint32_t size);
// Releases the images of the slots and empties them.
void ReleaseSlots(ImageSlot* slots, size_t count);

// How a circle or ellipse setting reads: none (all zero: the transform finds the circle), usable,
// or out of range (a radius not above zero, a negative centre, a value not a number).
enum class CircleState { kNone, kUsable, kOutOfRange };
CircleState CheckCircle(const int32_t circle[3]);
CircleState CheckEllipse(const float ellipse[4]);

}  // namespace stitcher

}  // namespace kuvo
