// The initial view plug-in: the view a viewer opens the panorama with ('invp'), also made the
// scene's current view.
#include "MetaDataPluginBase.h"

namespace {

// {66426DF6-541A-4806-9ABB-7F7AA19A46C4}
constexpr GUID CLSID_OpeningViewPlugin =
    KUVO_GUID(0x66426DF6, 0x541A, 0x4806, 0x9A, 0xBB, 0x7F, 0x7A, 0xA1, 0x9A, 0x46, 0xC4);

constexpr uint32_t kInitialView = kuvo::FourCC("invp");

class OpeningViewPlugin : public kuvo::MetaDataPluginBase {
public:
    OpeningViewPlugin() { SetUp("Initial Viewpoint...", "Initial Viewpoint"); }

    kvResult STDMETHODCALLTYPE Apply(kvISceneType* scene) override {
        return kuvo::Guarded([&]() -> kvResult {
            if (!scene) return kuvo::kNullPointer;
            kuvo::ViewRecord view = {0.0f, 0.0f, 0.0f, 0.75f, 0};
            KeptValue(kInitialView, &view, sizeof view);
            kuvo::ComPtr<kvIProperty> node(kuvo::MetaDataNode(kInitialView, &view, sizeof view));
            if (!node) return kuvo::kOutOfMemory;
            kvResult result = scene->SetMetaData(kInitialView, node.Get());
            node.Reset();
            scene->SetView(view);
            return result;
        });
    }
};

}  // namespace

KUVO_PLUGIN_LIBRARY(OpeningViewPlugin, CLSID_OpeningViewPlugin, kuvo::kPluginClassVersion)
