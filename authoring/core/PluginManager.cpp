#include "core/PluginManager.h"

#include <new>

#include "ComponentManager.h"
#include "base/LibrarySearch.h"

namespace kuvo {

String PluginFolder() { return ModuleFolder(nullptr); }

kvIComponentManager* CreatePluginManager(const String& referralAddress) {
    String address = referralAddress.empty() ? DefaultReferralAddress() : referralAddress;
    ComponentManager* manager = new (std::nothrow) ComponentManager("Panoforge", address);
    if (!manager) return nullptr;
    // Scratch files are no plug-ins. The download folder is searched like any other folder of
    // the program: the updater puts only what the user agreed to and what unpacked whole there,
    // and that is how a downloaded plug-in takes effect at the next start.
    manager->SetSearchLimits(kPluginSearchDepth, {String(PluginFolder() + "temp")});
    return manager;
}

kvResult CreatePluginObject(kvIComponentManager* manager, const GUID& classId, const GUID& iid,
                            kvIWorkspace* workspace, void** out) {
    if (!out) return kNullPointer;
    *out = nullptr;
    if (!manager) return kNullPointer;
    ComPtr<kvIPlugin> plugin;
    kvResult r = manager->CreateInstance(classId, IID_kvIPlugin, plugin.PutVoid());
    if (r != kOk || !plugin) return r != kOk ? r : kFail;
    r = plugin->SetWorkspace(workspace);
    if (Failed(r)) return r;
    if (SameGuid(iid, IID_kvIPlugin)) {
        *out = plugin.Detach();
        return r;
    }
    return plugin->QueryInterface(iid, out);
}

}  // namespace kuvo
