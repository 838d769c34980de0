#pragma once
// The host interface: the one way plug-in objects reach the authoring program. The workspace
// implements it and hands it to every plug-in object right after creating it
// (kvIPlugin::SetWorkspace); it has no identifier of its own.
#include <windows.h>

#include <cstdint>

#include "base/interfaces/PluginInterface.h"
#include "basic/graphic/Geometry.h"
#include "basic/simple/String.h"
#include "runtime/Managers.h"

struct kvISceneType;
struct kvIImageLoader;
struct kvIBrush;

namespace kuvo {

// Filled by kvIWorkspace::GetHostInfo. The caller sets size (at least sizeof(HostInfo)); the host
// never writes it. The caller owns the text arrays.
struct HostInfo {
    uint32_t size;
    SafeArrayString productName;  // "Kuvo Scenewright" in the authoring program
    uint8_t flag;                 // the application type: 1 for the authoring program
    uint8_t version[4];           // the program's version, first part first
    SafeArrayString reserved;     // left empty by the host
};

// A paint colour: three channels, each 0 to 255.
struct ColorValue {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};
static_assert(sizeof(ColorValue) == 6, "a colour value is three 16-bit channels");

// A 32.32 fixed-point coordinate: the whole pixels in the upper 32 bits. The host leaves the
// fraction 0.
struct FixedCoordinate {
    uint32_t fraction;
    int32_t value;
};

// Where the displayed image lies in the image view window, in client coordinates (all zero when
// no image is shown).
struct ViewRectRecord {
    FixedCoordinate left;
    FixedCoordinate top;
    FixedCoordinate right;
    FixedCoordinate bottom;
};
static_assert(sizeof(ViewRectRecord) == 32, "the view rectangle is four 64-bit values");

// Selection mask modes of MaskRectangle and MaskPolygon.
enum MaskMode : uint32_t {
    kMaskReplace = 0,   // clear the mask first, then select
    kMaskAdd = 1,       // select in addition
    kMaskSubtract = 2,  // deselect
};

}  // namespace kuvo

// Every operation but the last returns a result code: kNullPointer for a null out-pointer,
// kInvalidArg for a lookup that finds nothing.
struct kvIWorkspace : kvIUnknown {
    // 3: kInvalidArg when the record's size is too small (the record is left unchanged).
    virtual kvResult STDMETHODCALLTYPE GetHostInfo(kuvo::HostInfo* info) = 0;
    // 4: the host's plug-in manager, without a reference added.
    virtual kvResult STDMETHODCALLTYPE GetComponentManager(kvIComponentManager** manager) = 0;
    // 5: the file types that loaders can load into images of the kind; kInvalidArg (count 0) for a
    // kind no loader produces.
    virtual kvResult STDMETHODCALLTYPE GetImageTypeCount(uint32_t imageKind, uint32_t* count) = 0;
    // 6
    virtual kvResult STDMETHODCALLTYPE GetImageType(uint32_t imageKind, uint32_t index,
                                                    uint32_t* fileType) = 0;
    // 7: a new loader of the preferred kind for the file's extension, already named; kFail
    // when no loader reads that file type.
    virtual kvResult STDMETHODCALLTYPE CreateImageLoader(const char* path, kvIImageLoader** loader) = 0;
    // 8: the open scenes, in display order.
    virtual kvResult STDMETHODCALLTYPE GetSceneCountAt(uint32_t* count) = 0;
    // 9: with a reference added.
    virtual kvResult STDMETHODCALLTYPE GetSceneAt(uint32_t index, kvISceneType** scene) = 0;
    // 10: 1 when the scene is open and selected.
    virtual kvResult STDMETHODCALLTYPE IsSceneSelectedAt(kvISceneType* scene, uint8_t* selected) = 0;
    // 11, 12: the bracket around a change (kuvo::kChange... codes). The sender is the scene (or
    // null with kChangeDisplayed from a paint tool); commit non-zero means the change happened.
    virtual kvResult STDMETHODCALLTYPE BeginChange(kvIPlugin* sender, uint32_t code, uint32_t id) = 0;
    virtual kvResult STDMETHODCALLTYPE EndChange(kvIPlugin* sender, uint32_t code, uint32_t id,
                                                 uint32_t commit) = 0;
    // 13: the current brush with a reference added, or null.
    virtual kvResult STDMETHODCALLTYPE GetBrush(kvIBrush** brush) = 0;
    // 14 to 17
    virtual kvResult STDMETHODCALLTYPE GetForegroundColor(kuvo::ColorValue* colour) = 0;
    virtual kvResult STDMETHODCALLTYPE SetForegroundColor(const kuvo::ColorValue* colour) = 0;
    virtual kvResult STDMETHODCALLTYPE GetBackgroundColor(kuvo::ColorValue* colour) = 0;
    virtual kvResult STDMETHODCALLTYPE SetBackgroundColor(const kuvo::ColorValue* colour) = 0;
    // 18: percent.
    virtual kvResult STDMETHODCALLTYPE GetOpacity(int32_t* opacity) = 0;
    // 19: one byte per pixel of the displayed image (1 selected), with a reference added, or null.
    virtual kvResult STDMETHODCALLTYPE GetSelectionMask(kvIImage** mask) = 0;
    // 20 to 22 (kuvo::MaskMode); MaskPolygon answers kFail for fewer than three points.
    virtual kvResult STDMETHODCALLTYPE ClearSelectionMask() = 0;
    virtual kvResult STDMETHODCALLTYPE MaskRectangle(const kuvo::RectRecord* rect, uint32_t mode) = 0;
    virtual kvResult STDMETHODCALLTYPE MaskPolygon(const kuvo::PointRecord* points, uint32_t count,
                                                   uint32_t mode) = 0;
    // 23: the image view window and the displayed image's rectangle in it.
    virtual kvResult STDMETHODCALLTYPE GetViewInfo(HWND* window, kuvo::ViewRectRecord* rect) = 0;
    // 24: the image the image view shows, with a reference added, or null.
    virtual kvResult STDMETHODCALLTYPE GetDisplayedImage(kvIImage** image) = 0;
    // 25: the text is passed by value: the host destroys its arrays. 0 goes on, 1 asks the
    // plug-in to stop (a cancel is answered once). The tag is the plug-in's host tag.
    virtual kvResult STDMETHODCALLTYPE ReportProgress(kuvo::HostTag hostTag, kuvo::SafeArrayString text,
                                                      uint32_t percent) = 0;
    // 26 to 30: small values shared by all plug-ins and the user interface, by key in ascending
    // unsigned order; not saved. SetValue with null data or length 0 removes a present key
    // (an absent key is stored empty); always 0.
    virtual kvResult STDMETHODCALLTYPE GetValueCount(uint32_t* count) = 0;
    virtual kvResult STDMETHODCALLTYPE GetValueKey(uint32_t index, uint32_t* key) = 0;
    virtual kvResult STDMETHODCALLTYPE GetValueSize(uint32_t key, uint32_t* size) = 0;
    virtual kvResult STDMETHODCALLTYPE GetValue(uint32_t key, void* buffer) = 0;
    virtual kvResult STDMETHODCALLTYPE SetValue(uint32_t key, const void* data, uint32_t length) = 0;
    // 31: called by a scene that has read its data back; the host keeps at most eight scenes
    // in memory.
    virtual kvResult STDMETHODCALLTYPE TouchCachedImage(kvISceneType* scene) = 0;
    // 32: the program folder and the shared data folder, separated by ";". A Framework string
    // crosses here, so host and plug-ins must come from the same build of the suite.
    virtual kuvo::String STDMETHODCALLTYPE GetDataFolder() = 0;
};
