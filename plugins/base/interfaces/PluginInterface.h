#pragma once
// The interface every plug-in object answers, whatever its kind, and the information record it
// fills. A plug-in library exports kvoGetObjectFactory only; its factory offers one class.
#include <windows.h>

#include <cstdint>

#include "object/SafeArrayString.h"
#include "object/Unknown.h"
#include "runtime/ImageInterface.h"
#include "runtime/ObjectFactory.h"

struct kvIWorkspace;

namespace kuvo {
// {7CFB387C-AB56-4117-ADEA-25EC05BF50C1}
inline constexpr GUID IID_kvIPlugin =
    KUVO_GUID(0x7CFB387C, 0xAB56, 0x4117, 0xAD, 0xEA, 0x25, 0xEC, 0x05, 0xBF, 0x50, 0xC1);

// The class version every plug-in library registers in its factory, unless it says otherwise.
constexpr float kPluginClassVersion = 1.002f;

// Filled by kvIPlugin::GetInfo. The caller sets size (at least sizeof(PluginInfo)) and owns the
// name's arrays; passing the same record again reuses them when the length is unchanged.
struct PluginInfo {
    uint32_t size;
    SafeArrayString name;
    uint8_t version[4];  // first part first
    uint32_t hasPreferences;
};

// A host tag: whatever the host hands a plug-in object (the undo group of the task it works for).
// It can carry a pointer, so it is pointer-sized.
typedef uintptr_t HostTag;

}  // namespace kuvo

// Slots 3 to 13 of every plug-in kind interface.
struct kvIPlugin : kvIUnknown {
    // The host; the object keeps one reference until the next call. Always 0.
    virtual kvResult STDMETHODCALLTYPE SetWorkspace(kvIWorkspace* workspace) = 0;
    // kNullPointer for a null record, kInvalidArg when its size is too small.
    virtual kvResult STDMETHODCALLTYPE GetInfo(kuvo::PluginInfo* info) = 0;
    // Shows the plug-in's preferences over the owner window when it has any; else 0.
    virtual kvResult STDMETHODCALLTYPE ShowPreferences(HWND owner) = 0;
    virtual kvResult STDMETHODCALLTYPE SetHostTag(kuvo::HostTag tag) = 0;
    virtual kvResult STDMETHODCALLTYPE GetHostTag(kuvo::HostTag* tag) = 0;
    // Settings: byte blobs by 32-bit identifier, in ascending unsigned identifier order.
    virtual kvResult STDMETHODCALLTYPE GetSettingCount(uint32_t* count) = 0;
    // kInvalidArg for an index not below the count.
    virtual kvResult STDMETHODCALLTYPE GetSettingId(uint32_t index, uint32_t* id) = 0;
    // kInvalidArg for an identifier not held.
    virtual kvResult STDMETHODCALLTYPE GetSettingSize(uint32_t id, uint32_t* size) = 0;
    // Copies the whole blob; the caller sized the buffer with GetSettingSize.
    virtual kvResult STDMETHODCALLTYPE GetSetting(uint32_t id, void* buffer) = 0;
    // Null data or length 0 removes a held blob; an absent one is stored with the bytes (length
    // 0 stores an empty blob). Always 0.
    virtual kvResult STDMETHODCALLTYPE SetSetting(uint32_t id, const void* data, uint32_t length) = 0;
    // A new image with one reference for the caller; kFail and null when the plug-in has
    // no about image.
    virtual kvResult STDMETHODCALLTYPE GetAboutImage(kvIImage** image) = 0;
};

// The only export of a plug-in library (ordinal 1): 1 with a new factory, 0 when none could be
// made, kNullPointer for a null out-pointer.
extern "C" {
typedef kvResult (*kvoGetObjectFactoryFn)(kvIObjectFactory** out);
}
