// The scene type of one picture holding the six cube faces side by side in a strip; the strip is
// offered as the scene's 'cbst' image.
#include "base/PluginBase.h"
#include "scene_types/base/SourceKindScene.h"

namespace kuvo {
namespace {

// {7A075012-95D3-4B22-8B0E-A2E23ABD5F68}
constexpr GUID CLSID_CubeStripScene =
    KUVO_GUID(0x7A075012, 0x95D3, 0x4B22, 0x8B, 0x0E, 0xA2, 0xE2, 0x3A, 0xBD, 0x5F, 0x68);

class CubeStripScene : public MarkingScene<SourceKindScene, FourCC("cbst")> {
public:
    CubeStripScene() {
        SetInfo("Cube Strip", 1, 0, 0, 2, false);
        SetAboutInfo(103, Point(20, 50), "Cube Strip Scene", Point(-1, 215));
        SetCategory(FourCC("cube"), "Cubes", 1);
        AddTypeEntry(FourCC("cbst"), "Cube Strip", 101, 1, 0, {{102, ""}});
        SetAcceptedImageKinds({FourCC("flat")});
        SetAcceptedFileTypes({});
    }
};

}  // namespace
}  // namespace kuvo

KUVO_PLUGIN_LIBRARY(kuvo::CubeStripScene, kuvo::CLSID_CubeStripScene, kuvo::kPluginClassVersion)
