#pragma once
// Scenes are objects of the scene-type plug-ins; every plug-in reaches a scene only through
// kvISceneType. The registration records describe a scene-type library's category and types.
#include <cstdint>

#include "base/interfaces/PluginInterface.h"
#include "base/interfaces/PluginKinds.h"
#include "runtime/IOPlugin.h"
#include "runtime/ViewRecord.h"

struct kvIImageSource;

namespace kuvo {

// One scene type of a category. The arrays and images belong to the scene object that handed the
// record out and stay valid while it lives.
struct FileTypeInfo {
    uint32_t type;  // the scene type code ('fhmi', '2hmi', 'qtcp', ...)
    SafeArrayString name;
    kvIImage* icon;
    uint32_t slotCount;
    kvIImage** slotImages;        // [slotCount], in slot order
    SafeArrayString* slotLabels;  // [slotCount], 8-bit texts
};

// The category record (kvISceneType::GetSceneTypeInfo). The caller sets size (at least
// sizeof(SceneTypeInfo)) and owns the category name's arrays; the other pointers are lent.
struct SceneTypeInfo {
    uint32_t size;
    uint32_t category;  // 'kuvo', 'flat', 'qtim', 'fish', ...
    SafeArrayString name;
    uint32_t typeCount;
    FileTypeInfo* types;
    uint32_t imageKindCount;  // output kinds of loaders whose files open into the category
    const uint32_t* imageKinds;
    uint32_t fileTypeCount;  // file-extension codes opened into the category directly
    const uint32_t* fileTypes;
    uint8_t flag;  // the host stitches a scene of the category right after opening it
};

}  // namespace kuvo

// kvIPlugin followed by the scene's own operations. "lock" below: the operation holds the scene's
// recursive mutex for its whole run (also while it calls the host); "load": a swapped-out scene
// reads its data back first. Images and property nodes are never copied: the scene keeps the
// caller's object with a reference added and hands it out with a reference added.
struct kvISceneType : kvIPlugin {
    // 14: kInvalidArg when the record's size is too small; the category name is copied, the
    // arrays are lent.
    virtual kvResult STDMETHODCALLTYPE GetSceneTypeInfo(kuvo::SceneTypeInfo* info) = 0;
    // 15, 16: the current type code; SetSceneType resizes the slot list (kInvalidArg for a code the
    // category does not register).
    virtual kvResult STDMETHODCALLTYPE GetSceneType(uint32_t* type) = 0;
    virtual kvResult STDMETHODCALLTYPE SetSceneType(uint32_t type) = 0;
    // 17, 18 (lock): SetName takes the record by value and destroys its arrays.
    virtual kvResult STDMETHODCALLTYPE SetName(kuvo::SafeArrayString name) = 0;
    virtual kvResult STDMETHODCALLTYPE GetName(kuvo::SafeArrayString* name) = 0;
    // 19, 20: the unsaved-changes flag.
    virtual kvResult STDMETHODCALLTYPE SetModified(uint32_t modified) = 0;
    virtual kvResult STDMETHODCALLTYPE GetModified(uint8_t* modified) = 0;
    // 21, 22 (lock, load): announce a change to the host (kuvo::kChange... codes; 'proj' with id
    // 0 means the current kind). The host's result.
    virtual kvResult STDMETHODCALLTYPE BeginChange(uint32_t code, uint32_t id) = 0;
    virtual kvResult STDMETHODCALLTYPE EndChange(uint32_t code, uint32_t id, uint32_t commit) = 0;
    // 23 to 25 (lock; load): the source-image slots; kInvalidArg for an index not below the count.
    virtual kvResult STDMETHODCALLTYPE GetSourceImageCount(uint32_t* count) = 0;
    virtual kvResult STDMETHODCALLTYPE SetSourceImage(uint32_t index, kvIImageSource* source) = 0;
    virtual kvResult STDMETHODCALLTYPE GetSourceImage(uint32_t index, kvIImageSource** source) = 0;
    // 26 to 31 (lock, load): the scene's images by kind, in ascending kind order. GetKindImage of
    // kind 0 is the current kind's image; a kind not stored gives kFail. SetKindImage with a
    // null image removes the kind; it is one 'proj' change.
    virtual kvResult STDMETHODCALLTYPE GetKindCount(uint32_t* count) = 0;
    virtual kvResult STDMETHODCALLTYPE GetKind(uint32_t index, uint32_t* kind) = 0;
    virtual kvResult STDMETHODCALLTYPE SetKindImage(uint32_t kind, kvIImage* image) = 0;
    virtual kvResult STDMETHODCALLTYPE GetKindImage(uint32_t kind, kvIImage** image) = 0;
    virtual kvResult STDMETHODCALLTYPE SetCurrentKind(uint32_t kind) = 0;
    virtual kvResult STDMETHODCALLTYPE GetCurrentKind(uint32_t* kind) = 0;
    // 32, 33 (lock): the scene's view; not announced as a change.
    virtual kvResult STDMETHODCALLTYPE SetView(kuvo::ViewRecord view) = 0;
    virtual kvResult STDMETHODCALLTYPE GetView(kuvo::ViewRecord* view) = 0;
    // 34, 35 (lock): the view of one source image shown by itself (its extra field reads 0).
    virtual kvResult STDMETHODCALLTYPE SetSourceView(uint32_t index, kuvo::ViewRecord view) = 0;
    virtual kvResult STDMETHODCALLTYPE GetSourceView(uint32_t index, kuvo::ViewRecord* view) = 0;
    // 36 to 39 (lock, load): metadata nodes by key, in ascending key order; a key not held gives
    // kInvalidArg. SetMetaData with a null node removes the key; it is one 'meta' change.
    virtual kvResult STDMETHODCALLTYPE GetMetaDataCount(uint32_t* count) = 0;
    virtual kvResult STDMETHODCALLTYPE GetMetaDataKey(uint32_t index, uint32_t* key) = 0;
    virtual kvResult STDMETHODCALLTYPE GetMetaData(uint32_t key, kvIProperty** node) = 0;
    virtual kvResult STDMETHODCALLTYPE SetMetaData(uint32_t key, kvIProperty* node) = 0;
    // 40 (lock, load): writes the scene file and releases the scene's data, which it reads back
    // on its next use.
    virtual kvResult STDMETHODCALLTYPE Save(const char* path) = 0;
    // Scene types whose one source is also their image add one virtual operation of their own
    // after Save (the kind of the slot-0 source); callers outside the scene never use it.
};
