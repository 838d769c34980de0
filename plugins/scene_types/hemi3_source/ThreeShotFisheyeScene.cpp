// The scene type of three fisheye shots taken turning clockwise, each an 'fhmi' hemisphere.
#include "base/PluginBase.h"
#include "scene_types/base/SceneTypeBase.h"

namespace kuvo {
namespace {

// {54CB251B-2665-46E0-B1C1-F165E1AEF848}
constexpr GUID CLSID_ThreeShotFisheyeScene =
    KUVO_GUID(0x54CB251B, 0x2665, 0x46E0, 0xB1, 0xC1, 0xF1, 0x65, 0xE1, 0xAE, 0xF8, 0x48);

// The scene's type code is '3hmi', but each attached source is marked 'fhmi', because the mark
// describes a single hemisphere and not the set of three. The constructor only supplies the
// registration data.
class ThreeShotFisheyeScene : public MarkingScene<SceneTypeBase<>, FourCC("fhmi")> {
public:
    ThreeShotFisheyeScene() {
        SetInfo("Fisheye (3-Shot)", 1, 0, 0, 2, false);
        SetAboutInfo(103, Point(20, 50), "Fisheye (3-Shot) Scene", Point(-1, 215));
        SetCategory(FourCC("fish"), "Fisheye", 0);
        // The slot count 3 matches the three bitmap and label pairs; with a shorter list the last
        // label would repeat for the remaining slots.
        AddTypeEntry(FourCC("3hmi"), "3-Shot Fisheye", 101, 3, 0,
                     {{256, "First Hemi"}, {257, "Next Hemi (Clockwise)"}, {258, "Next Hemi (Clockwise)"}});
        SetAcceptedImageKinds({FourCC("flat")});
        SetAcceptedFileTypes({});
    }
};

}  // namespace
}  // namespace kuvo

KUVO_PLUGIN_LIBRARY(kuvo::ThreeShotFisheyeScene, kuvo::CLSID_ThreeShotFisheyeScene, kuvo::kPluginClassVersion)
