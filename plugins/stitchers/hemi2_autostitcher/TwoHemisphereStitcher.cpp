// The two-hemisphere auto stitcher: two fisheye photographs, one for each half of the sphere,
// become the scene's sphere image through the stitch transform. The first stitch of a scene runs
// without asking; the transform's circle is stored in the scene, and from then on Configure
// would let the user correct it in the stitch dialog.
#include "HemisphereDialogs.h"
#include "StitcherPluginBase.h"

namespace {

// {B5416457-6AA7-4D7F-BE3C-0EE1EE6B6969}
constexpr GUID CLSID_TwoHemisphereStitcher =
    KUVO_GUID(0xB5416457, 0x6AA7, 0x4D7F, 0xBE, 0x3C, 0x0E, 0xE1, 0xEE, 0x6B, 0x69, 0x69);

class AutoStitcher : public kuvo::StitcherPluginBase {
public:
    AutoStitcher() {
        SetInfo("Kuvo Fisheye (2-Shot) Auto Stitcher", 1, 0, 0, 2, true);
        SetAboutInfo(109, kuvo::Point(20, 50), "Kuvo Fisheye (2-Shot) Auto Stitcher", kuvo::Point(-1, 215));
        SetSourceTypes(1, kuvo::FourCC("2hmi"));
        SetResultType(kuvo::FourCC("vsph"));
    }

    // A scene without a circle of its own goes straight on; one with a circle (after its first
    // stitch) shows the stitch dialog with it.
    kvResult STDMETHODCALLTYPE Configure(kvISceneType* scene, HWND parent) override {
        return kuvo::stitcher::ConfigureCircleScene(*this, scene, parent, 2);
    }
    kvResult OnPreferences(HWND owner) override { return kuvo::stitcher::CirclePreferences(*this, owner); }

    kvResult STDMETHODCALLTYPE Stitch(kvISceneType* scene) override {
        return StitchHemispheres(scene, 2, false, true);
    }
};

}  // namespace

KUVO_PLUGIN_LIBRARY(AutoStitcher, CLSID_TwoHemisphereStitcher, kuvo::kPluginClassVersion)
