// The one-hemisphere auto stitcher: one fisheye photograph becomes a hemisphere image ('fhmi',
// with pan limits of a quarter turn either way) or, with "Limit result to 180 degrees" off, a
// sphere image, through the single-hemisphere transform. The ellipse the transform used or found
// is stored in the scene.
#include "HemisphereDialogs.h"
#include "StitcherPluginBase.h"
#include "runtime/ImageKinds.h"
#include "runtime/PropertyNode.h"

namespace {

using kuvo::FourCC;
using kuvo::kImageFisheye;
using kuvo::kImageSphere;

// {F3F45D70-101F-4434-B3D9-55CFFD0AAB09}
constexpr GUID CLSID_OneHemisphereStitcher =
    KUVO_GUID(0xF3F45D70, 0x101F, 0x4434, 0xB3, 0xD9, 0x55, 0xCF, 0xFD, 0x0A, 0xAB, 0x09);

constexpr uint32_t kEllipse = FourCC("elps");
constexpr uint32_t kLensArc = FourCC("larc");
constexpr uint32_t kLimit = FourCC("limt");
constexpr float kDegree = 3.14159265358979f / 180.0f;

// A stored ellipse value as the dialogs show it: truncated toward zero, kept within int32 (a
// value that is not a number reads as 0).
int32_t Truncated(float value) {
    if (!(value == value)) return 0;
    if (value >= 2147483520.0f) return 2147483520;
    if (value <= -2147483520.0f) return -2147483520;
    return int32_t(value);
}

class AutoStitcher : public kuvo::StitcherPluginBase {
public:
    AutoStitcher() {
        SetInfo("Kuvo Fisheye (1-Shot) Auto Stitcher", 1, 0, 0, 2, true);
        SetAboutInfo(109, kuvo::Point(20, 50), "Kuvo Fisheye (1-Shot) Auto Stitcher", kuvo::Point(-1, 215));
        SetSourceTypes(1, kImageFisheye);
        SetResultType(kImageFisheye);
    }

    // A scene without an ellipse goes straight on; one with an ellipse shows the stitch dialog
    // with its centre and first radius (truncated), and OK stores the circle as {X, Y, R, R}.
    kvResult STDMETHODCALLTYPE Configure(kvISceneType* scene, HWND parent) override {
        if (!scene) return kuvo::kNullPointer;
        float ellipse[4] = {0, 0, 0, 0};
        if (!kuvo::stitcher::ReadSceneSetting(scene, kEllipse, ellipse, sizeof ellipse)) return kuvo::kOk;
        kuvo::stitcher::CircleSettings settings;
        settings.x = Truncated(ellipse[0]);
        settings.y = Truncated(ellipse[1]);
        settings.r = Truncated(ellipse[2]);
        // What the stitch would use where the scene has none: the defaults, else 185 and on.
        if (!LookupSetting(scene, kLensArc, &settings.coverage, 4)) settings.coverage = 185;
        if (!LookupSetting(scene, kLimit, &settings.check, 1)) settings.check = 1;
        const kvResult r = kuvo::stitcher::AskCircle(scene, parent, 1, &settings);
        if (r != kuvo::kOk) return r < 0 ? r : kuvo::kNotCompleted;
        const float edited[4] = {float(settings.x), float(settings.y), float(settings.r), float(settings.r)};
        scene->SetSetting(kLensArc, &settings.coverage, 4);
        scene->SetSetting(kLimit, &settings.check, 1);
        scene->SetSetting(kEllipse, edited, sizeof edited);
        return kuvo::kOk;
    }

    // The defaults file's 'limt' (1), 'larc' (185) and 'elps' (0); after OK 'limt' and 'larc'
    // are saved there, 'elps' too when X, Y and R are all above 0, else it is deleted.
    kvResult OnPreferences(HWND owner) override {
        kuvo::stitcher::CircleSettings settings;
        float ellipse[4] = {0, 0, 0, 0};
        if (!LoadDefaultSetting(kLimit, &settings.check, 1)) settings.check = 1;
        if (!LoadDefaultSetting(kLensArc, &settings.coverage, 4)) settings.coverage = 185;
        if (LoadDefaultSetting(kEllipse, ellipse, sizeof ellipse)) {
            settings.x = Truncated(ellipse[0]);
            settings.y = Truncated(ellipse[1]);
            settings.r = Truncated(ellipse[2]);
        }
        const kvResult r = kuvo::stitcher::AskPreferences(owner, &settings);
        if (r != kuvo::kOk) return r < 0 ? r : kuvo::kNotCompleted;
        SaveDefaultSetting(kLimit, &settings.check, 1, false);
        SaveDefaultSetting(kLensArc, &settings.coverage, 4, false);
        const float edited[4] = {float(settings.x), float(settings.y), float(settings.r), float(settings.r)};
        if (settings.x > 0 && settings.y > 0 && settings.r > 0)
            SaveDefaultSetting(kEllipse, edited, sizeof edited, false);
        else
            DeleteDefaultSetting(kEllipse);
        return kuvo::kOk;
    }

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

        kuvo::ImageSlot input{kImageFisheye, kuvo::stitcher::FullSourceImage(scene, 0).Detach()};
        const uint32_t kind = limit ? kImageFisheye : kImageSphere;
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
        kuvo::ComPtr<kvIProperty> node(kuvo::PropertyNodeBinary(key, &radians, sizeof(radians)));
        scene->SetMetaData(key, node.Get());
    }
};

}  // namespace

KUVO_PLUGIN_LIBRARY(AutoStitcher, CLSID_OneHemisphereStitcher, kuvo::kPluginClassVersion)
