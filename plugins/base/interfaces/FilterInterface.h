#pragma once
// Filter plug-ins change the pixels of one image of a scene in place: its image of the current
// kind (target kind 'proj') or a source image (target kind 'simg' and the slot index).
#include <windows.h>

#include <cstdint>

#include "base/interfaces/ChangeCodes.h"
#include "base/interfaces/MetaDataInterface.h"
#include "base/interfaces/PluginInterface.h"
#include "base/interfaces/PluginKinds.h"

struct kvISceneType;

namespace kuvo {

// Filled by kvIFilter::GetFilterInfo. The caller sets size (at least sizeof(FilterInfo)) and owns
// the two texts' arrays; the list is lent.
struct FilterInfo {
    uint32_t size;
    SafeArrayString name;     // the menu text ("Levels...")
    SafeArrayString text;     // the group the host lists the command in (empty in this suite)
    uint32_t imageKindCount;  // 0: any image kind but 0
    const uint32_t* imageKinds;
};

}  // namespace kuvo

struct kvIFilter : kvIPlugin {
    // 14: kInvalidArg when the record's size is too small.
    virtual kvResult STDMETHODCALLTYPE GetFilterInfo(kuvo::FilterInfo* info) = 0;
    // 15: the filter's dialog over the parent window; 0 accepted (scope: kuvo::CommandScope),
    // 1 cancelled; kInvalidArg for a null target, kNullPointer for a null scope.
    virtual kvResult STDMETHODCALLTYPE Configure(kvISceneType* target, uint32_t targetKind, uint32_t index,
                                                 HWND parent, uint32_t* scope) = 0;
    // 16: on the task thread; 0, 1 cancelled (nothing committed), or a failure code.
    virtual kvResult STDMETHODCALLTYPE Apply(kvISceneType* target, uint32_t targetKind, uint32_t index) = 0;
};
