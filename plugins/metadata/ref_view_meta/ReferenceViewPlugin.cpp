// The reference view plug-in: the panorama's reference orientation ('rfvp') that exporters,
// warps and previews read, horizontal, vertical or user defined. The scene keeps the edited
// record and the type as its settings; its metadata holds the effective view.
#include "MetaDataPluginBase.h"
#include "dialogs/ViewDialogs.h"

namespace {

// {2DD9A4A5-E762-46A8-9CF0-4A03DBEB27EC}
constexpr GUID CLSID_ReferenceViewPlugin =
    KUVO_GUID(0x2DD9A4A5, 0xE762, 0x46A8, 0x9C, 0xF0, 0x4A, 0x03, 0xDB, 0xEB, 0x27, 0xEC);

constexpr uint32_t kReferenceView = kuvo::FourCC("rfvp");
constexpr uint32_t kViewType = kuvo::FourCC("rvpt");
constexpr uint32_t kHorizontal = kuvo::FourCC("horz");
constexpr uint32_t kVertical = kuvo::FourCC("vert");
constexpr float kHalfPi = 1.57079632679489661923f;

class ReferenceViewPlugin : public kuvo::MetaDataPluginBase {
public:
    ReferenceViewPlugin() { SetUp("Reference Viewpoint...", "Reference Viewpoint"); }

    // The scene's reference view (its setting, else its metadata, else zero) and type (its
    // setting, else derived from the angles) in the dialog; OK keeps the edited angles in
    // radians with the zoom read, and the type.
    kvResult STDMETHODCALLTYPE Edit(kvISceneType* scene, HWND parent, int32_t* scope) override {
        return kuvo::Guarded([&]() -> kvResult {
            if (!scene) return kuvo::kInvalidArg;
            kuvo::ViewRecord record = {0.0f, 0.0f, 0.0f, 0.0f, 0};
            uint32_t size = 0;
            if (!(scene->GetSettingSize(kReferenceView, &size) == kuvo::kOk && size == sizeof record &&
                  scene->GetSetting(kReferenceView, &record) == kuvo::kOk)) {
                record = {0.0f, 0.0f, 0.0f, 0.0f, 0};
                kuvo::SceneViewMetaData(scene, kReferenceView, &record);
            }
            kuvo::ReferenceViewDialog dialog(parent);
            dialog.pan = record.pan * kuvo::kDegreesPerRadian;
            dialog.tilt = record.tilt * kuvo::kDegreesPerRadian;
            dialog.rotation = record.rotation * kuvo::kDegreesPerRadian;
            uint32_t type = 0;
            if (!(scene->GetSettingSize(kViewType, &size) == kuvo::kOk && size == 4 &&
                  scene->GetSetting(kViewType, &type) == kuvo::kOk))
                type = kuvo::DeriveReferenceType(dialog.pan, dialog.tilt, dialog.rotation);
            dialog.type = type;
            if (dialog.DoModal() != IDOK) return kuvo::kNotCompleted;
            const kuvo::ViewRecord kept = {dialog.pan * kuvo::kRadiansPerDegree,
                                           dialog.tilt * kuvo::kRadiansPerDegree,
                                           dialog.rotation * kuvo::kRadiansPerDegree, record.zoom, 0};
            SetSetting(kReferenceView, &kept, sizeof kept);
            SetSetting(kViewType, &dialog.type, 4);
            kuvo::SetScope(scope, dialog.applyAll);
            return kuvo::kOk;
        });
    }

    kvResult STDMETHODCALLTYPE Apply(kvISceneType* scene) override {
        return kuvo::Guarded([&]() -> kvResult {
            if (!scene) return kuvo::kNullPointer;
            kuvo::ViewRecord record = {0.0f, 0.0f, 0.0f, 0.0f, 0};
            uint32_t type = kHorizontal;
            KeptValue(kReferenceView, &record, sizeof record);
            KeptValue(kViewType, &type, sizeof type);
            scene->SetSetting(kReferenceView, &record, sizeof record);
            scene->SetSetting(kViewType, &type, sizeof type);
            kuvo::ViewRecord effective = record;
            if (type == kHorizontal)
                effective = {0.0f, 0.0f, 0.0f, 0.0f, 0};
            else if (type == kVertical)
                effective = {0.0f, -kHalfPi, 0.0f, 0.0f, 0};
            kuvo::ComPtr<kvIProperty> node(kuvo::MetaDataNode(kReferenceView, &effective, sizeof effective));
            if (!node) return kuvo::kOutOfMemory;
            scene->SetMetaData(kReferenceView, node.Get());
            return kuvo::kOk;
        });
    }
};

}  // namespace

KUVO_PLUGIN_LIBRARY(ReferenceViewPlugin, CLSID_ReferenceViewPlugin, kuvo::kPluginClassVersion)
