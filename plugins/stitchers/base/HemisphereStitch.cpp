// The stitch of two or three fisheye hemispheres into one sphere image through 'stch'.
#include <cmath>

#include "StitcherPluginBase.h"
#include "runtime/ImageKinds.h"
#include "runtime/PropertyNode.h"
#include "runtime/ViewRecord.h"

namespace kuvo {

namespace {
// Each of the first three ids names the scene setting, the library default and the transform
// parameter alike, so values pass between them without translation.
constexpr uint32_t kLensCoverage = FourCC("lnsc");
constexpr uint32_t kColourBalance = FourCC("blns");
constexpr uint32_t kCircle = FourCC("circ");
constexpr uint32_t kStitchResult = FourCC("stnf");
constexpr uint32_t kStitchResultSize = 664;
constexpr uint32_t kInitialView = FourCC("invp");
constexpr float kDegree = 3.14159265358979f / 180.0f;
}  // namespace

// The default is read only when the scene has no setting of exactly this size; when both fail the
// result is false.
bool StitcherPluginBase::LookupSetting(kvISceneType* scene, uint32_t id, void* buffer, uint32_t size) {
    return stitcher::ReadSceneSetting(scene, id, buffer, size) || LoadDefaultSetting(id, buffer, size);
}

kvResult StitcherPluginBase::StitchHemispheres(kvISceneType* scene, uint32_t count, bool reversed,
                                               bool initialView) {
    if (!scene) return kNullPointer;
    return Guarded([&]() -> kvResult {
        uint32_t sources = 0;
        if (scene->GetSourceImageCount(&sources) != kOk || sources != count) return kFail;

        // The parameters first: a circle out of range never reaches the transform.
        int32_t coverage = 0, circle[3] = {0, 0, 0};
        uint8_t balance = 0;
        const bool haveCoverage = LookupSetting(scene, kLensCoverage, &coverage, 4);
        const bool haveBalance = LookupSetting(scene, kColourBalance, &balance, 1);
        const bool haveCircle = LookupSetting(scene, kCircle, circle, 12);
        // Only a circle out of range stops here: 0, 0, 0 goes on as no circle, while 500, 500, -1
        // returns kInvalidArg.
        if (haveCircle && stitcher::CheckCircle(circle) == stitcher::CircleState::kOutOfRange) {
            WriteLog("InvalidArgException", "stitchers\\HemisphereStitch", __LINE__, circle[2], circle[0]);
            return kInvalidArg;
        }

        // Without the build manager (its link logs that) or its stitch transform nothing can be
        // stitched; the log says which, since the result alone does not.
        BuildManagerHold manager;
        if (!manager) return kFail;
        ComPtr<kvITransform> transform;
        kvResult r = manager.Get()->CreateTransform(FourCC("stch"), transform.Put());
        if (r != kOk || !transform) {
            WriteLog(
                "The build manager has no stitch transform 'stch' (kvo_stitch_xform.dll in its XformKit)",
                "stitchers\\HemisphereStitch", __LINE__, r, 0);
            return r != kOk ? r : kFail;
        }

        std::vector<ImageSlot> inputs(count);
        // Reversed with two sources, input 0 takes slot 1 and input 1 takes slot 0. Detach hands
        // each image reference to its slot, and ReleaseSlots below gives it back.
        for (uint32_t i = 0; i < count; ++i)
            inputs[i] = {kImageFisheye,
                         stitcher::FullSourceImage(scene, reversed ? count - 1 - i : i).Detach()};
        ComPtr<kvIImage> output = stitcher::NewEmptyImage();
        ImageSlot out{kImageSphere, output.Get()};

        // A setting found nowhere is not passed on, so the zero its variable started with never
        // reaches the transform.
        if (haveCoverage) transform->SetParameter(kLensCoverage, &coverage, 4);
        if (haveBalance) transform->SetParameter(kColourBalance, &balance, 1);
        if (haveCircle) transform->SetParameter(kCircle, circle, 12);

        SetProgressText(scene, L"Stitching ");
        r = transform->Execute(inputs.data(), int32_t(count), &out, 1, Callback(), 0);
        // The slot only borrows the reference that output holds. An image the transform put in its
        // place is released, since output is the one stored below.
        if (out.image && out.image != output.Get()) out.image->Release();
        // Released before the result is tested, so a failed or stopped run gives its references
        // back too.
        stitcher::ReleaseSlots(inputs.data(), inputs.size());
        // kNotCompleted is not negative and needs its own test; without it a stopped run would
        // store its output as a finished sphere.
        if (r < 0 || r == kNotCompleted) return r;

        // This is the result the method returns; the outcomes of the later steps do not change it.
        r = scene->SetKindImage(kImageSphere, output.Get());
        scene->SetCurrentKind(kImageSphere);
        if (initialView) {
            // Looking a quarter turn round from the seam, at the horizon.
            const ViewRecord view{kDegree * 90.0f, 0.0f, 0.0f, 0.75f, 0};
            ComPtr<kvIProperty> node(PropertyNodeBinary(kInitialView, &view, sizeof(view)));
            scene->SetMetaData(kInitialView, node.Get());
            scene->SetView(view);
        }
        // Reads the values back from the transform after the run. A 'circ' stored this way is also
        // what makes ConfigureCircleScene show its dialog before the next stitch.
        stitcher::CopyParameterToScene(transform.Get(), scene, kStitchResult, kStitchResultSize);
        stitcher::CopyParameterToScene(transform.Get(), scene, kLensCoverage, 4);
        stitcher::CopyParameterToScene(transform.Get(), scene, kColourBalance, 1);
        stitcher::CopyParameterToScene(transform.Get(), scene, kCircle, 12);
        return r;
    });
}

}  // namespace kuvo
