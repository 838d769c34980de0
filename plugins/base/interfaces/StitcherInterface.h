#pragma once
// Auto stitchers and converters turn a scene's source images into its result image. The host
// registers a stitcher under every scene type its information record lists and calls Configure,
// then (unless cancelled) Stitch, on a fresh object for each scene, on its task thread.
#include <windows.h>

#include <cstdint>

#include "base/interfaces/PluginInterface.h"
#include "base/interfaces/PluginKinds.h"

struct kvISceneType;

namespace kuvo {

// Filled by GetStitcherInfo. The caller sets size (at least sizeof(StitcherInfo)) and owns the
// name's arrays; the type list points into the plug-in object and lives as long as it.
struct StitcherInfo {
    uint32_t size;
    SafeArrayString name;
    uint32_t sourceTypeCount;
    const uint32_t* sourceTypes;  // scene type codes
};

}  // namespace kuvo

struct kvIAutoStitcher : kvIPlugin {
    // 14: kInvalidArg when the record's size is too small.
    virtual kvResult STDMETHODCALLTYPE GetStitcherInfo(kuvo::StitcherInfo* info) = 0;
    // 15: the kind of image a stitch produces ('vsph'); kInvalidArg for source type 0.
    virtual kvResult STDMETHODCALLTYPE GetResultType(uint32_t sourceType, uint32_t* resultType) = 0;
    // 16: shows the stitcher's parameter dialog when it needs one; 0 go on, 1 cancelled.
    virtual kvResult STDMETHODCALLTYPE Configure(kvISceneType* scene, HWND parent) = 0;
    // 17: stores the result in the scene (SetKindImage) and makes it current; 0, 1 cancelled.
    virtual kvResult STDMETHODCALLTYPE Stitch(kvISceneType* scene) = 0;
};

// The host knows this kind with the same operations in the same order; no plug-in of the suite
// implements it.
struct kvIManualStitcher : kvIPlugin {
    virtual kvResult STDMETHODCALLTYPE GetStitcherInfo(kuvo::StitcherInfo* info) = 0;
    virtual kvResult STDMETHODCALLTYPE GetResultType(uint32_t sourceType, uint32_t* resultType) = 0;
    virtual kvResult STDMETHODCALLTYPE Configure(kvISceneType* scene, HWND parent) = 0;
    virtual kvResult STDMETHODCALLTYPE Stitch(kvISceneType* scene) = 0;
};
