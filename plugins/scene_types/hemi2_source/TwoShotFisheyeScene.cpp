// The scene type of two opposite fisheye shots, front and back, each an 'fhmi' hemisphere.
#include "base/PluginBase.h"
#include "scene_types/base/SceneTypeBase.h"

namespace kuvo {
namespace {

// {E665C86E-7AD9-408D-91BF-31733A2A214D}
constexpr GUID CLSID_TwoShotFisheyeScene =
    KUVO_GUID(0xE665C86E, 0x7AD9, 0x408D, 0x91, 0xBF, 0x31, 0x73, 0x3A, 0x2A, 0x21, 0x4D);

class TwoShotFisheyeScene : public MarkingScene<SceneTypeBase<>, FourCC("fhmi")> {
public:
    TwoShotFisheyeScene() {
        SetInfo("Fisheye (2-Shot)", 1, 0, 0, 2, false);
        SetAboutInfo(103, Point(20, 50), "Fisheye (2-Shot) Scene", Point(-1, 215));
        SetCategory(FourCC("fish"), "Fisheye", 0);
        AddTypeEntry(FourCC("2hmi"), "2-Shot Fisheye", 101, 2, 0, {{255, "Front"}, {247, "Back"}});
        SetAcceptedImageKinds({FourCC("flat")});
        SetAcceptedFileTypes({});
    }
};

}  // namespace
}  // namespace kuvo

KUVO_PLUGIN_LIBRARY(kuvo::TwoShotFisheyeScene, kuvo::CLSID_TwoShotFisheyeScene, kuvo::kPluginClassVersion)
