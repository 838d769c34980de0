#pragma once
// The kernel library kvoKernel.dll draws panoramas into a window and lets the user look around.
// It is loaded at run time by the scene preview of the authoring program and by the filter
// previews; these are the calls they make, in slot order. What the kernel does inside is its own.
#include <windows.h>

#include <cstdint>

#include "basic/event/EventInterface.h"
#include "basic/graphic/Geometry.h"
#include "runtime/ImageInterface.h"
#include "runtime/ViewRecord.h"

namespace kuvo {
// The renderer the host hands out through GetObject('kvom').
// {BF397F22-3540-4215-AD0E-2D0E39B9D88A}
inline constexpr GUID IID_kvIKernelRenderer =
    KUVO_GUID(0xBF397F22, 0x3540, 0x4215, 0xAD, 0x0E, 0x2D, 0x0E, 0x39, 0xB9, 0xD8, 0x8A);
// Answered by the 'hoev' events the host sends after it has drawn.
// {5C922A26-786F-4634-927A-CFD429467D5F}
inline constexpr GUID IID_kvIKernelHostEvent =
    KUVO_GUID(0x5C922A26, 0x786F, 0x4634, 0x92, 0x7A, 0xCF, 0xD4, 0x29, 0x46, 0x7D, 0x5F);
// Answered by the 'dtev' events sent when a watched value changed by the user's navigation.
// {4CC64B4A-0B86-4D0F-9E2A-C5F7703CD163}
inline constexpr GUID IID_kvIKernelDataEvent =
    KUVO_GUID(0x4CC64B4A, 0x0B86, 0x4D0F, 0x9E, 0x2A, 0xC5, 0xF7, 0x70, 0x3C, 0xD1, 0x63);

// This system's kernel: the entries GetProperty hands out also answer this interface, a
// read-only kvIProperty (key, the KernelValue type flag as type, and the value's bytes).
// {8E0C7D52-1B4A-4F27-9B0E-4C2D6A1F3E75}
inline constexpr GUID IID_kvIKernelEntry =
    KUVO_GUID(0x8E0C7D52, 0x1B4A, 0x4F27, 0x9B, 0x0E, 0x4C, 0x2D, 0x6A, 0x1F, 0x3E, 0x75);

constexpr uint32_t kKernelHostEventType = FourCC("hoev");
constexpr uint32_t kKernelDataEventType = FourCC("dtev");
constexpr uint32_t kKernelRendererObject = FourCC("kvom");
// The watched view value, and the property the filter previews ask for before refreshing.
constexpr uint32_t kKernelViewKey = FourCC("ptrz");
constexpr uint32_t kKernelPixelsKey = FourCC("scpx");

// A value handed to the property store: a type flag, the data size (for binary values), and the
// value itself inline (numbers), or a pointer (a text record or binary data).
struct KernelValue {
    uint32_t typeFlag;
    uint32_t size;
    union {
        uint8_t bytes[8];
        const void* pointer;
    } value;
};
static_assert(sizeof(KernelValue) == 16, "a kernel value record is 16 bytes");

// Type flags of KernelValue, by property node type.
enum KernelValueType : uint32_t {
    kKernelSInt8 = 1,
    kKernelUInt8 = 2,
    kKernelSInt16 = 4,
    kKernelUInt16 = 8,
    kKernelSInt32 = 16,
    kKernelUInt32 = 32,
    kKernelSInt64 = 64,
    kKernelUInt64 = 128,
    kKernelFloat32 = 256,
    kKernelFloat64 = 512,
    kKernelString = 2048,   // pointer to a SafeArrayString (8-bit part)
    kKernelBinary = 32768,  // pointer to size bytes
};

}  // namespace kuvo

struct kvIKernelProperties : kvIUnknown {
    // index -1: the value as a whole.
    virtual kvResult STDMETHODCALLTYPE SetProperty(uint32_t key, const kuvo::KernelValue* value,
                                                   int32_t index) = 0;
    // An entry object for the key (with a reference), or null.
    virtual kvResult STDMETHODCALLTYPE GetProperty(uint32_t key, kvIUnknown** entry, int32_t count) = 0;
    // The listener receives a 'dtev' event when the value of the key changes.
    virtual kvResult STDMETHODCALLTYPE Watch(kvIEventListener* listener, uint32_t key) = 0;
};

struct kvIKernelDataEvent : kvIEvent {
    virtual kvResult STDMETHODCALLTYPE GetKey(uint32_t* key) = 0;
};

struct kvIKernelRenderer : kvIUnknown {
    virtual kvResult STDMETHODCALLTYPE GetProperties(kvIKernelProperties** properties) = 0;
    virtual kvResult STDMETHODCALLTYPE Reset() = 0;
    virtual kvResult STDMETHODCALLTYPE Clear() = 0;
    virtual kvResult STDMETHODCALLTYPE GetView(kuvo::ViewRecord* view) = 0;
    virtual kvResult STDMETHODCALLTYPE SetView(const kuvo::ViewRecord* view) = 0;
    virtual kvResult STDMETHODCALLTYPE SetStartView(const kuvo::ViewRecord* view) = 0;
    virtual kvResult STDMETHODCALLTYPE SetReferenceView(const kuvo::ViewRecord* view) = 0;
    virtual kvResult STDMETHODCALLTYPE SetRenderFlag(uint32_t flag) = 0;
    virtual kvResult STDMETHODCALLTYPE EnableInput(uint32_t enable) = 0;
    virtual kvResult STDMETHODCALLTYPE SetImageKind(uint32_t kind) = 0;
    virtual kvResult STDMETHODCALLTYPE SetImage(uint32_t index, kvIImage* image) = 0;
    // The fisheye circle of the image: radii and centre in pixels.
    virtual kvResult STDMETHODCALLTYPE SetLensCircle(uint32_t index, float radiusX, float radiusY,
                                                     const kuvo::Vector2Record* centre, uint32_t flags) = 0;
};

struct kvIKernelHost : kvIUnknown {
    // Draws into the window from now on (mode 1: the window's messages are the kernel's).
    virtual kvResult STDMETHODCALLTYPE Attach(HWND window, uint32_t mode) = 0;
    virtual kvResult STDMETHODCALLTYPE Detach() = 0;
    virtual kvResult STDMETHODCALLTYPE SetPixelFormat(uint32_t format) = 0;
    // The image last drawn, with a reference.
    virtual kvResult STDMETHODCALLTYPE GetImage(kvIImage** image) = 0;
    // What the host shows while it has nothing else to draw.
    virtual kvResult STDMETHODCALLTYPE SetIdleImage(kvIImage* image) = 0;
    virtual int32_t STDMETHODCALLTYPE Redraw() = 0;
    virtual kvResult STDMETHODCALLTYPE Invalidate(uint32_t flags, const kuvo::RectRecord* rect) = 0;
    // A named object of the host ('kvom': the renderer's object), with a reference.
    virtual kvResult STDMETHODCALLTYPE GetObject(uint32_t name, kvIUnknown** object) = 0;
    virtual kvResult STDMETHODCALLTYPE AddListener(uint32_t source, kvIEventListener* listener, uint32_t type,
                                                   uint32_t mask) = 0;
};

// The kernel library's export: a new host through the out-pointer.
extern "C" {
typedef kvResult (*kvoGetHostFn)(kvIKernelHost** out);
}
