// The scene type of one equirectangular picture, offered as the scene's 'equi' image.
#include "base/PluginBase.h"
#include "scene_types/base/SourceKindScene.h"

namespace kuvo {
namespace {

// {C93D8915-DAF1-4E6D-B1FB-C72AD1FD21ED}
constexpr GUID CLSID_EquirectScene =
    KUVO_GUID(0xC93D8915, 0xDAF1, 0x4E6D, 0xB1, 0xFB, 0xC7, 0x2A, 0xD1, 0xFD, 0x21, 0xED);

// MarkingScene marks a non-null source as 'equi' when it is attached, even though the pictures
// accepted here are 'flat' ones. Slots, views and metadata are left to the base classes, so the
// constructor only supplies the registration data.
class EquirectScene : public MarkingScene<SourceKindScene, FourCC("equi")> {
public:
    EquirectScene() {
        SetInfo("Equirectangular Projection", 1, 0, 0, 2, false);
        SetAboutInfo(103, Point(20, 50), "Equirectangular Scene", Point(-1, 215));
        SetCategory(FourCC("equi"), "Equirectangular Projection", 1);
        // One slot with an empty label: the label still counts, and RegistrationTest expects
        // exactly one.
        AddTypeEntry(FourCC("equi"), "Equirectangular Projection", 101, 1, 0, {{102, ""}});
        SetAcceptedImageKinds({FourCC("flat")});
        SetAcceptedFileTypes({});
    }
};

}  // namespace
}  // namespace kuvo

KUVO_PLUGIN_LIBRARY(kuvo::EquirectScene, kuvo::CLSID_EquirectScene, kuvo::kPluginClassVersion)
