// The scene type of one ordinary flat photograph. The photograph is offered as the scene's
// 'flat' image, and every attach gives the scene the flat type's default initial view.
#include "base/PluginBase.h"
#include "runtime/PropertyNode.h"
#include "scene_types/base/SourceKindScene.h"

namespace kuvo {
namespace {

// {A9DA6475-B63B-4023-BA99-222CDACCE990}
constexpr GUID CLSID_FlatImageScene =
    KUVO_GUID(0xA9DA6475, 0xB63B, 0x4023, 0xBA, 0x99, 0x22, 0x2C, 0xDA, 0xCC, 0xE9, 0x90);

// A flat photograph is shown wider than a panorama.
constexpr ViewRecord kFlatView = {0.0f, 0.0f, 0.0f, 0.5f, 0};

class FlatImageScene : public SourceKindScene {
public:
    FlatImageScene() {
        SetInfo("Flat Images", 1, 0, 0, 2, false);
        SetAboutInfo(103, Point(20, 50), "Flat Image Scene", Point(-1, 215));
        SetCategory(FourCC("flat"), "Flat Images", 1);
        AddTypeEntry(FourCC("flat"), "1-Shot Flat Images", 101, 1, 0, {{102, ""}});
        SetAcceptedImageKinds({FourCC("flat")});
        SetAcceptedFileTypes({});
    }

    kvResult STDMETHODCALLTYPE SetSourceImage(uint32_t index, kvIImageSource* source) override {
        if (source) source->SetImageKind(FourCC("flat"));
        kvResult r = SourceKindScene::SetSourceImage(index, source);
        if (r < 0) return r;
        ComPtr<kvIProperty> node;
        Guarded([&]() -> kvResult {
            node.Reset(PropertyNodeBinary(kInitialViewKey, &kFlatView, sizeof kFlatView));
            return kOk;
        });
        if (node) Self()->SetMetaData(kInitialViewKey, node.Get());
        SetModified(0);  // attaching a photograph is not an unsaved change
        Self()->SetView(kFlatView);
        return kOk;
    }
};

}  // namespace
}  // namespace kuvo

KUVO_PLUGIN_LIBRARY(kuvo::FlatImageScene, kuvo::CLSID_FlatImageScene, kuvo::kPluginClassVersion)
