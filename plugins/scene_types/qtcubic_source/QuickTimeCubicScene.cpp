// The scene type of an existing cubic panorama movie: one slot holding the movie's loader, which
// delivers the six cube faces joined into one strip. The strip is offered as the scene's 'cfcs'
// image; the movie's properties and initial view are taken over. Reading the movie is the
// loader's business: a loader that cannot read it (no movie component on the machine) has no
// properties, and the scene then keeps its own initial view or the default.
#include "base/PluginBase.h"
#include "scene_types/base/SourceKindScene.h"

namespace kuvo {
namespace {

// {8E854CA5-79ED-4DD5-813B-0935F08DBD6E}
constexpr GUID CLSID_QuickTimeCubicScene =
    KUVO_GUID(0x8E854CA5, 0x79ED, 0x4DD5, 0x81, 0x3B, 0x09, 0x35, 0xF0, 0x8D, 0xBD, 0x6E);

class QuickTimeCubicScene : public SourceKindScene {
public:
    QuickTimeCubicScene() {
        SetInfo("QuickTime Cubic Panorama", 1, 0, 0, 2, false);
        SetAboutInfo(103, Point(20, 50), "QuickTime Cubic Panorama Scene", Point(-1, 215));
        SetCategory(FourCC("qtim"), "QuickTime", 1);
        AddTypeEntry(FourCC("qtcp"), "QuickTime Cubic Panorama", 101, 1, 0, {{102, ""}});
        SetAcceptedImageKinds({});
        SetAcceptedFileTypes({FourCC("mov ")});
    }

    kvResult STDMETHODCALLTYPE SetSourceImage(uint32_t index, kvIImageSource* source) override {
        SceneLock lock(this);
        if (source) source->SetImageKind(FourCC("cfcs"));
        kvResult r = SourceKindScene::SetSourceImage(index, source);
        if (r < 0) return r;
        TakeSourceProperties(source);
        SetModified(0);
        SetViewFromInitialView(kNewSceneView);
        return kOk;
    }
};

}  // namespace
}  // namespace kuvo

KUVO_PLUGIN_LIBRARY(kuvo::QuickTimeCubicScene, kuvo::CLSID_QuickTimeCubicScene, kuvo::kPluginClassVersion)
