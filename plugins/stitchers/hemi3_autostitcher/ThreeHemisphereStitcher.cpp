// The three-hemisphere auto stitcher: three fisheye photographs round the camera become the
// scene's sphere image through the stitch transform, which takes them in the opposite order of
// the scene's slots. No initial view is written.
#include "HemisphereDialogs.h"
#include "StitcherPluginBase.h"

namespace {

// {D946D5BF-D428-4AB4-A7F8-A1A61CE3934A}
constexpr GUID CLSID_ThreeHemisphereStitcher =
    KUVO_GUID(0xD946D5BF, 0xD428, 0x4AB4, 0xA7, 0xF8, 0xA1, 0xA6, 0x1C, 0xE3, 0x93, 0x4A);

class AutoStitcher : public kuvo::StitcherPluginBase {
public:
    AutoStitcher() {
        SetInfo("Kuvo Fisheye (3-Shot) Auto Stitcher", 1, 0, 0, 2, true);
        SetAboutInfo(110, kuvo::Point(20, 50), "Kuvo Fisheye (3-Shot) Auto Stitcher", kuvo::Point(-1, 215));
        SetSourceTypes(1, kuvo::FourCC("3hmi"));
        SetResultType(kuvo::FourCC("vsph"));
    }

    // A scene without a circle of its own goes straight on; one with a circle (after its first
    // stitch) shows the stitch dialog with it.
    kvResult STDMETHODCALLTYPE Configure(kvISceneType* scene, HWND parent) override {
        return kuvo::stitcher::ConfigureCircleScene(*this, scene, parent, 3);
    }
    kvResult OnPreferences(HWND owner) override { return kuvo::stitcher::CirclePreferences(*this, owner); }

    kvResult STDMETHODCALLTYPE Stitch(kvISceneType* scene) override {
        return StitchHemispheres(scene, 3, true, false);
    }
};

}  // namespace

KUVO_PLUGIN_LIBRARY(AutoStitcher, CLSID_ThreeHemisphereStitcher, kuvo::kPluginClassVersion)
