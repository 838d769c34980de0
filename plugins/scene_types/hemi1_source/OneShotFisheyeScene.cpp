// The scene type of one fisheye shot: a single 'fhmi' hemisphere.
#include "base/PluginBase.h"
#include "scene_types/base/SceneTypeBase.h"

namespace kuvo {
namespace {

// {AC61F1DE-B4D2-4F49-A94E-647139BA8DB0}
constexpr GUID CLSID_OneShotFisheyeScene =
    KUVO_GUID(0xAC61F1DE, 0xB4D2, 0x4F49, 0xA9, 0x4E, 0x64, 0x71, 0x39, 0xBA, 0x8D, 0xB0);

// Attaching a non-null source marks it 'fhmi' through MarkingScene; the rest of the scene's
// behaviour is inherited, and the constructor only describes the type to the host.
class OneShotFisheyeScene : public MarkingScene<SceneTypeBase<>, FourCC("fhmi")> {
public:
    OneShotFisheyeScene() {
        SetInfo("Fisheye (1-Shot)", 1, 0, 0, 2, false);
        SetAboutInfo(103, Point(20, 50), "Fisheye (1-Shot) Scene", Point(-1, 215));
        // The two-shot and three-shot scenes register this same code, name and flag. Keep them
        // equal, since categories are merged by code.
        SetCategory(FourCC("fish"), "Fisheye", 0);
        AddTypeEntry(FourCC("fhmi"), "1-Shot Fisheye", 101, 1, 0, {{247, ""}});
        SetAcceptedImageKinds({FourCC("flat")});
        SetAcceptedFileTypes({});
    }
};

}  // namespace
}  // namespace kuvo

KUVO_PLUGIN_LIBRARY(kuvo::OneShotFisheyeScene, kuvo::CLSID_OneShotFisheyeScene, kuvo::kPluginClassVersion)
