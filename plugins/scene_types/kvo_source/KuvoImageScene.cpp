// The scene type of existing native panorama files: one slot holding the native loader's file,
// which is already a finished panorama. The scene shows it under the kind the file states
// ('frmt') and takes over its properties and its initial view.
#include "base/PluginBase.h"
#include "scene_types/base/SourceKindScene.h"

namespace kuvo {
namespace {

// {CB866198-3785-46EA-9B4D-979549592451}
constexpr GUID CLSID_KuvoImageScene =
    KUVO_GUID(0xCB866198, 0x3785, 0x46EA, 0x9B, 0x4D, 0x97, 0x95, 0x49, 0x59, 0x24, 0x51);

class KuvoImageScene : public SourceKindScene {
public:
    KuvoImageScene() {
        SetInfo("Kuvo Images", 1, 0, 0, 2, false);
        SetAboutInfo(103, Point(20, 50), "Kuvo Image Scene", Point(-1, 215));
        SetCategory(FourCC("kuvo"), "Kuvo Images", 1);
        AddTypeEntry(FourCC("kuvo"), "Kuvo Images", 101, 1, 0, {{102, ""}});
        SetAcceptedImageKinds({FourCC("kuvo")});
        SetAcceptedFileTypes({});
    }

    kvResult STDMETHODCALLTYPE SetSourceImage(uint32_t index, kvIImageSource* source) override {
        SceneLock lock(this);
        if (source) {
            ComPtr<kvIProperty> format;
            if (source->GetProperty(kFormatKey, format.Put()) >= 0 && format) {
                // The file's image kind is one 32-bit value; a node of any other size is refused
                // rather than copied into it.
                uint32_t kind = 0;
                uint64_t size = 0;
                kvResult r = format->GetDataSize(&size);
                if (r >= 0 && size != sizeof kind) r = kFail;
                if (r >= 0) r = format->GetData(&kind);
                format.Reset();
                if (r < 0) return r;
                source->SetImageKind(kind);
            }
        }
        kvResult r = SourceKindScene::SetSourceImage(index, source);
        if (r < 0) return r;
        TakeSourceProperties(source);
        SetModified(0);  // attaching a file and taking its properties is not an unsaved change
        SetViewFromInitialView(kNewSceneView);
        return kOk;
    }
};

}  // namespace
}  // namespace kuvo

KUVO_PLUGIN_LIBRARY(kuvo::KuvoImageScene, kuvo::CLSID_KuvoImageScene, kuvo::kPluginClassVersion)
