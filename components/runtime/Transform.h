#pragma once
// The transform interface: an image operation packaged as a component. A client reads its
// information record and its parameters (addressed by four-character tags), sets parameters and
// executes it on image slots with a progress callback.
#include <cstdint>

#include "object/SafeArrayString.h"
#include "object/Unknown.h"
#include "runtime/ImageInterface.h"

struct kvITransformCallback;

namespace kuvo {
// {275C8A06-08F9-46EA-A602-3D94CB094C90}
inline constexpr GUID IID_kvITransform =
    KUVO_GUID(0x275C8A06, 0x08F9, 0x46EA, 0xA6, 0x02, 0x3D, 0x94, 0xCB, 0x09, 0x4C, 0x90);
// {3CBFE0FA-252B-40B0-92BE-DEBBAD418C1C}
inline constexpr GUID IID_kvITransformCallback =
    KUVO_GUID(0x3CBFE0FA, 0x252B, 0x40B0, 0x92, 0xBE, 0xDE, 0xBB, 0xAD, 0x41, 0x8C, 0x1C);

// One image of a supported configuration: its kind and its pixel format.
struct ImageSpec {
    uint32_t kind;
    uint32_t format;
};

// One supported combination of input and output images.
struct TransformConfiguration {
    int32_t inputCount;
    const ImageSpec* inputs;
    int32_t outputCount;
    const ImageSpec* outputs;  // null when outputCount is 0
};

// Filled by kvITransform::GetInfo. The caller sets size to sizeof(TransformInfo) (or more) and owns
// the text arrays created in the record (SafeArrayString::Clear). The configuration table points
// into the live transform: valid while the caller holds a reference to it, never freed or changed.
struct TransformInfo {
    int32_t size;
    SafeArrayString name;
    SafeArrayString version;
    uint32_t type;
    int32_t configurationCount;
    const TransformConfiguration* configurations;
};

// One registered parameter: a value of fixed size held in a member of the transform.
struct TransformParameter {
    uint32_t tag;
    void* data;
    int32_t size;
};

}  // namespace kuvo

// Implemented by the callers of transforms. Progress (0 to 100, the caller's cookie) answers 0 to
// go on; any other answer cancels, and Execute then returns 1.
struct kvITransformCallback : kvIUnknown {
    virtual int32_t STDMETHODCALLTYPE Progress(int32_t percent, int32_t cookie) = 0;
};

struct kvITransform : kvIUnknown {
    // The build manager that created the transform (a reference is held), or null.
    virtual kvResult STDMETHODCALLTYPE SetHost(kvIUnknown* host) = 0;
    virtual kvResult STDMETHODCALLTYPE GetInfo(kuvo::TransformInfo* info) = 0;
    virtual kvResult STDMETHODCALLTYPE GetParameterCount(int32_t* count) = 0;
    virtual kvResult STDMETHODCALLTYPE GetParameterTag(uint32_t index, uint32_t* tag) = 0;
    virtual kvResult STDMETHODCALLTYPE GetParameterSize(uint32_t tag, int32_t* size) = 0;
    virtual kvResult STDMETHODCALLTYPE GetParameter(uint32_t tag, void* buffer) = 0;
    virtual kvResult STDMETHODCALLTYPE SetParameter(uint32_t tag, const void* buffer, int32_t size) = 0;
    // 0 with the outputs filled, 1 when the callback cancelled, negative on failure (kInvalidArg
    // when no configuration matches the slots).
    virtual kvResult STDMETHODCALLTYPE Execute(const kuvo::ImageSlot* inputs, int32_t inputCount,
                                               kuvo::ImageSlot* outputs, int32_t outputCount,
                                               kvITransformCallback* callback, int32_t cookie) = 0;
};
