#pragma once
// Metadata plug-ins set one kind of scene metadata (a view, the tripod cap, copyright data): the
// host runs Edit on the user-interface thread and then Apply for each scene of the chosen scope.
#include <windows.h>

#include <cstdint>

#include "base/interfaces/PluginInterface.h"
#include "base/interfaces/PluginKinds.h"

struct kvISceneType;

namespace kuvo {

// Filled by kvIMetaData::GetMetaDataInfo. The caller sets size (at least sizeof(MetaDataInfo))
// and owns the two texts' arrays; the icon and the list are lent (no reference is added).
struct MetaDataInfo {
    uint32_t size;
    SafeArrayString name;  // the command's menu text
    SafeArrayString text;  // the group the host lists the command in (empty in this suite)
    kvIImage* icon;
    uint32_t sceneTypeCount;  // 0: every scene type
    const uint32_t* sceneTypes;
};

// The scope Edit and kvIFilter::Configure report.
enum CommandScope : uint32_t {
    kScopeCurrentScene = 1,
    kScopeSelectedScenes = 2,
};

}  // namespace kuvo

struct kvIMetaData : kvIPlugin {
    // 14: kInvalidArg when the record's size is too small.
    virtual kvResult STDMETHODCALLTYPE GetMetaDataInfo(kuvo::MetaDataInfo* info) = 0;
    // 15: the plug-in's dialog over the parent window, filled from the scene; 0 accepted (the
    // values are kept in the object, scope set), 1 cancelled. The host presets scope to 1.
    virtual kvResult STDMETHODCALLTYPE Edit(kvISceneType* scene, HWND parent, int32_t* scope) = 0;
    // 16: writes the kept values into one scene.
    virtual kvResult STDMETHODCALLTYPE Apply(kvISceneType* scene) = 0;
};
