// The one-hemisphere auto stitcher: one fisheye photograph becomes a hemisphere image ('fhmi',
// with pan limits of a quarter turn either way) or, with "Limit result to 180 degrees" off, a
// sphere image, through the single-hemisphere transform. The ellipse the transform used or found
// is stored in the scene.
#include "StitcherPluginBase.h"
#include "plugin/PropertyNode.h"

namespace {

using kuvo::FourCC;

// {F3F45D70-101F-4434-B3D9-55CFFD0AAB09}
constexpr GUID CLSID_OneHemisphereStitcher =
    KUVO_GUID(0xF3F45D70, 0x101F, 0x4434, 0xB3, 0xD9, 0x55, 0xCF, 0xFD, 0x0A, 0xAB, 0x09);

constexpr uint32_t kHemisphere = FourCC("fhmi");
constexpr uint32_t kSphere = FourCC("vsph");
constexpr uint32_t kEllipse = FourCC("elps");
constexpr uint32_t kLensArc = FourCC("larc");
constexpr uint32_t kLimit = FourCC("limt");
constexpr float kDegree = 3.14159265358979f / 180.0f;

class AutoStitcher : public kuvo::StitcherPluginBase {
public:
    AutoStitcher() {
        SetInfo("Kuvo Fisheye (1-Shot) Auto Stitcher", 1, 0, 0, 2, true);
        SetAboutInfo(109, kuvo::Point(20, 50), "Kuvo Fisheye (1-Shot) Auto Stitcher", kuvo::Point(-1, 215));
        SetSourceTypes(1, kHemisphere);
        SetResultType(kHemisphere);
    }

    // As with two hemispheres: without the stitch dialog a scene goes on with its stored values.
    kvResult STDMETHODCALLTYPE Configure(kvISceneType*, HWND) override { return kuvo::kOk; }

    kvResult STDMETHODCALLTYPE Stitch(kvISceneType* scene) override {
        if (!scene) return kuvo::kNullPointer;
        return kuvo::Guarded([&]() -> kvResult { return Run(scene); });
    }

private:
    kvResult Run(kvISceneType* scene) {
        uint8_t limit = 1;
        if (!LookupSetting(scene, kLimit, &limit, 1)) limit = 1;
        int32_t arc = 0;
        float ellipse[4] = {0, 0, 0, 0};
        const bool haveArc = LookupSetting(scene, kLensArc, &arc, 4);
        const bool haveEllipse = LookupSetting(scene, kEllipse, ellipse, 16);
        if (haveEllipse &&
            kuvo::stitcher::CheckEllipse(ellipse) == kuvo::stitcher::CircleState::kOutOfRange) {
            WriteLog("InvalidArgException", "stitchers\\OneHemisphereStitcher", __LINE__, int32_t(ellipse[2]),
                     int32_t(ellipse[0]));
            return kuvo::kInvalidArg;
        }

        kuvo::BuildManagerHold manager;
        if (!manager) return kuvo::kFail;
        kuvo::ComPtr<kvITransform> transform;
        if (manager.Get()->CreateTransform(FourCC("shmi"), transform.Put()) != kuvo::kOk || !transform)
            return kuvo::kFail;

        kuvo::ImageSlot input{kHemisphere, kuvo::stitcher::FullSourceImage(scene, 0).Detach()};
        const uint32_t kind = limit ? kHemisphere : kSphere;
        kuvo::ComPtr<kvIImage> output = kuvo::stitcher::NewEmptyImage();
        kuvo::ImageSlot out{kind, output.Get()};
        if (haveArc) transform->SetParameter(kLensArc, &arc, 4);
        if (haveEllipse) transform->SetParameter(kEllipse, ellipse, 16);

        SetProgressText(scene, L"Extracting ");
        const kvResult r = transform->Execute(&input, 1, &out, 1, Callback(), 0);
        kuvo::stitcher::ReleaseSlots(&input, 1);
        if (out.image && out.image != output.Get()) out.image->Release();
        if (r < 0 || r == kuvo::kNotCompleted) return r;

        // A store that fails is reported, and nothing is said about an image that is not there.
        const kvResult stored = scene->SetKindImage(kind, output.Get());
        if (stored == kuvo::kOk) {
            scene->SetCurrentKind(kind);
            if (limit) {
                SetAngle(scene, FourCC("pmin"), -90.0f * kDegree);
                SetAngle(scene, FourCC("pmax"), 90.0f * kDegree);
            }
        }
        scene->SetSetting(kLimit, &limit, 1);
        kuvo::stitcher::CopyParameterToScene(transform.Get(), scene, kLensArc, 4);
        kuvo::stitcher::CopyParameterToScene(transform.Get(), scene, kEllipse, 16);
        return stored != kuvo::kOk ? stored : r;
    }

    static void SetAngle(kvISceneType* scene, uint32_t key, float radians) {
        kvIProperty* node = kuvo::PropertyNodeBinary(key, &radians, sizeof(radians));
        scene->SetMetaData(key, node);
        node->Release();
    }
};

}  // namespace

KUVO_PLUGIN_LIBRARY(AutoStitcher, CLSID_OneHemisphereStitcher, kuvo::kPluginClassVersion)
