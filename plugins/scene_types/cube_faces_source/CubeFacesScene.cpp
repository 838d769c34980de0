// The scene type of six separate cube faces, one slot a face; every face is a 'cfac' image and
// which face it is follows from its slot.
#include "base/PluginBase.h"
#include "scene_types/base/SceneTypeBase.h"

namespace kuvo {
namespace {

// {9E245801-897B-4B06-9ECF-60057C55FBAD}
constexpr GUID CLSID_CubeFacesScene =
    KUVO_GUID(0x9E245801, 0x897B, 0x4B06, 0x9E, 0xCF, 0x60, 0x05, 0x7C, 0x55, 0xFB, 0xAD);

class CubeFacesScene : public MarkingScene<SceneTypeBase<>, FourCC("cfac")> {
public:
    CubeFacesScene() {
        SetInfo("Cube Faces", 1, 0, 0, 2, false);
        SetAboutInfo(103, Point(20, 50), "Cube Faces Scene", Point(-1, 215));
        SetCategory(FourCC("cube"), "Cubes", 1);
        AddTypeEntry(
            FourCC("cube"), "Cube Faces", 101, 6, 0,
            {{106, "Front"}, {104, "Back"}, {107, "Left"}, {108, "Right"}, {109, "Top"}, {105, "Bottom"}});
        SetAcceptedImageKinds({FourCC("flat")});
        SetAcceptedFileTypes({});
    }
};

}  // namespace
}  // namespace kuvo

KUVO_PLUGIN_LIBRARY(kuvo::CubeFacesScene, kuvo::CLSID_CubeFacesScene, kuvo::kPluginClassVersion)
