#pragma once
// Warps carry pixels painted on the displayed view back into the scene's own image. The host
// keeps one warp class per image kind (GetInputType) and creates a new warp for each use.
#include <cstdint>

#include "base/interfaces/PluginInterface.h"
#include "base/interfaces/PluginKinds.h"
#include "runtime/ViewRecord.h"

// Exactly these operations.
struct kvIWarp : kvIPlugin {
    // 14, 15: the image kinds the warp takes as its source; kInvalidArg for an index not below
    // the count.
    virtual kvResult STDMETHODCALLTYPE GetInputTypeCount(uint32_t* count) = 0;
    virtual kvResult STDMETHODCALLTYPE GetInputType(uint32_t index, uint32_t* kind) = 0;
    // 16 to 18: the warp keeps a reference on each image (null lets go).
    virtual kvResult STDMETHODCALLTYPE SetSource(kvIImage* image, uint32_t kind) = 0;  // the scene's image
    virtual kvResult STDMETHODCALLTYPE SetTarget(kvIImage* image) = 0;                 // the painted view
    virtual kvResult STDMETHODCALLTYPE SetMask(kvIImage* mask) = 0;  // 8-bit, 1 where it changed
    // 19, 20: copied byte for byte.
    virtual kvResult STDMETHODCALLTYPE SetViewPoint(const kuvo::ViewRecord* view) = 0;
    virtual kvResult STDMETHODCALLTYPE SetReferenceView(const kuvo::ViewRecord* view) = 0;
    // 21: maps the masked pixels of the target into the source; always 0.
    virtual kvResult STDMETHODCALLTYPE Run() = 0;
};
