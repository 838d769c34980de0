// The initial view plug-in: the view a viewer opens the panorama with ('invp'), also made the
// scene's current view.
#include "MetaDataPluginBase.h"
#include "dialogs/ViewDialogs.h"

namespace {

// {66426DF6-541A-4806-9ABB-7F7AA19A46C4}
constexpr GUID CLSID_OpeningViewPlugin =
    KUVO_GUID(0x66426DF6, 0x541A, 0x4806, 0x9A, 0xBB, 0x7F, 0x7A, 0xA1, 0x9A, 0x46, 0xC4);

constexpr uint32_t kInitialView = kuvo::FourCC("invp");

kuvo::ViewRecord ToDegrees(kuvo::ViewRecord view) {
    view.pan *= kuvo::kDegreesPerRadian;
    view.tilt *= kuvo::kDegreesPerRadian;
    return view;
}

class OpeningViewPlugin : public kuvo::MetaDataPluginBase {
public:
    OpeningViewPlugin() { SetUp("Initial Viewpoint...", "Initial Viewpoint"); }

    // The scene's 'invp' (else pan 0, tilt 0, zoom 0.75) in the dialog, with the scene's current
    // view for "Use Current View"; OK keeps the record (pan and tilt back in radians).
    kvResult STDMETHODCALLTYPE Edit(kvISceneType* scene, HWND parent, int32_t* scope) override {
        return kuvo::Guarded([&]() -> kvResult {
            if (!scene) return kuvo::kInvalidArg;
            kuvo::ViewRecord record = {0.0f, 0.0f, 0.0f, 0.75f, 0};
            kuvo::SceneViewMetaData(scene, kInitialView, &record);
            kuvo::ViewRecord current{};
            const kvResult r = scene->GetView(&current);
            if (r < 0) return r;
            kuvo::InitialViewDialog dialog(parent);
            dialog.view = ToDegrees(record);
            dialog.current = ToDegrees(current);
            if (dialog.DoModal() != IDOK) return kuvo::kNotCompleted;
            kuvo::ViewRecord kept = dialog.view;
            kept.pan *= kuvo::kRadiansPerDegree;
            kept.tilt *= kuvo::kRadiansPerDegree;
            SetSetting(kInitialView, &kept, sizeof kept);
            kuvo::SetScope(scope, dialog.applyAll);
            return kuvo::kOk;
        });
    }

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
