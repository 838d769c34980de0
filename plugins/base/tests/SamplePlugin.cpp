// A plug-in library built the way every plug-in library is (kuvo_add_plugin, KUVO_PLUGIN_LIBRARY):
// one paint-tool class with preferences. Its preferences handler stores a default setting and
// reads it back, so a test can see where the library's defaults file lies.
#include "SamplePlugin.h"

#include "base/ManagerLinks.h"
#include "base/PluginBase.h"
#include "base/interfaces/PaintToolInterface.h"

namespace {

class SampleTool : public kuvo::PluginObject<kvIPaintTool> {
public:
    SampleTool() {
        RegisterKind(kuvo::IID_kvIPaintTool);
        SetInfo("Sample Tool", 1, 0, 0, 2, true);
        SetAboutInfo(103, kuvo::Point(20, 50), "Sample Tool", kuvo::Point(-1, 200));
    }
    kvResult STDMETHODCALLTYPE GetToolInfo(kuvo::ToolInfo*) override { return kuvo::kOk; }
    kvResult STDMETHODCALLTYPE EditOptions(HWND) override { return kuvo::kSeekUnsupported; }
    // Activate takes a build manager through the link (found from this library's folder) and
    // answers its transform count; Deactivate gives it back.
    kvResult STDMETHODCALLTYPE Activate() override {
        if (manager_) return kuvo::kFail;
        kuvo::BuildManagerLink::Acquire(&manager_);
        uint32_t count = 0;
        if (!manager_ || manager_->GetTransformCount(&count) != kuvo::kOk) return kuvo::kFail;
        return kvResult(count);
    }
    kvResult STDMETHODCALLTYPE Deactivate() override {
        if (!manager_) return kuvo::kFail;
        kuvo::BuildManagerLink::Release(manager_);
        manager_ = nullptr;
        return kuvo::kOk;
    }

    kvResult OnPreferences(HWND) override {
        const uint32_t stored = kSampleSettingValue;
        uint32_t back = 0;
        if (!SaveDefaultSetting(kSampleSettingId, &stored, 4, false)) return kuvo::kIOError;
        if (!LoadDefaultSetting(kSampleSettingId, &back, 4) || back != stored) return kuvo::kFail;
        return kuvo::kOk;
    }

private:
    kvIBuildManager* manager_ = nullptr;
};

}  // namespace

KUVO_PLUGIN_LIBRARY(SampleTool, CLSID_SampleTool, kuvo::kPluginClassVersion)
