#pragma once
// What every scene-type plug-in object is: a scene of the authoring program. It carries the
// library's registration (one category with its scene types, their slots, slot bitmaps and
// labels) and, for one open scene, its type, name, modified flag, source slots and their views,
// images by kind with a current kind, metadata, parameters (the plug-in settings) and the
// bracketing of every change with the host, which is what undo records.
//
// SceneTypeBase<I> implements the interface I (kvISceneType, or kvISourceKindScene for the
// scene types whose one source is also their image) so that the object's table is exactly I's:
// the class declares no virtual operation of its own.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "base/PluginBase.h"
#include "base/interfaces/ChangeCodes.h"
#include "base/interfaces/ImageSourceInterface.h"
#include "base/interfaces/SceneTypeInterface.h"
#include "basic/simple/Mutex.h"
#include "basic/simple/Path.h"
#include "runtime/ImageKinds.h"
#include "runtime/ViewRecord.h"

// The scene types built on SourceKindScene add one operation after Save: the kind of the
// slot-0 source (0 without one). Only the scene object itself calls it.
struct kvISourceKindScene : kvISceneType {
    virtual uint32_t STDMETHODCALLTYPE GetSourceKind() = 0;
};

namespace kuvo {

// The view a source slot starts with, and the source view's four angles.
inline constexpr ViewRecord kNewSourceView = {0.0f, 0.0f, 0.0f, 0.5f, 0};

// Metadata keys the scene types read.
constexpr uint32_t kInitialViewKey = FourCC("invp");
constexpr uint32_t kReferenceViewKey = FourCC("rfvp");
constexpr uint32_t kFormatKey = FourCC("frmt");

// A view record from a property node: true only when the node holds exactly the record's
// 20 bytes (a node of another size is refused and the view is left as it was).
bool ViewFromProperty(kvIProperty* node, ViewRecord* view);

// One slot of a type entry as the registration gives it: its picture's bitmap number and label.
struct SlotDescription {
    uint32_t bitmap;
    const char* label;
};

// The scene's own lock. Held by every scene operation that touches the scene's data for its whole
// run (recursive for its owner). The host is told that a scene read its data back
// (TouchCachedImage) only when the outermost holder lets go, so a scene never holds its own lock
// while the host swaps another scene out: see ARCHITECTURE.md, "Scene locks".
class SceneLockState {
public:
    Mutex mutex;
    uint32_t depth = 0;         // nesting of SceneLock on the owning thread
    bool touchPending = false;  // set while loaded back under the lock; delivered on release
};

template <class I = kvISceneType>
class SceneTypeBase : public PluginObject<I> {
public:
    SceneTypeBase();
    ~SceneTypeBase() override;

    // kvIPlugin settings: the scene's parameters, under the lock; SetSetting is a 'parm' change.
    kvResult STDMETHODCALLTYPE GetSettingCount(uint32_t* count) override;
    kvResult STDMETHODCALLTYPE GetSettingId(uint32_t index, uint32_t* id) override;
    kvResult STDMETHODCALLTYPE GetSettingSize(uint32_t id, uint32_t* size) override;
    kvResult STDMETHODCALLTYPE GetSetting(uint32_t id, void* buffer) override;
    kvResult STDMETHODCALLTYPE SetSetting(uint32_t id, const void* data, uint32_t length) override;

    kvResult STDMETHODCALLTYPE GetSceneTypeInfo(SceneTypeInfo* info) override;
    kvResult STDMETHODCALLTYPE GetSceneType(uint32_t* type) override;
    kvResult STDMETHODCALLTYPE SetSceneType(uint32_t type) override;
    kvResult STDMETHODCALLTYPE SetName(SafeArrayString name) override;
    kvResult STDMETHODCALLTYPE GetName(SafeArrayString* name) override;
    kvResult STDMETHODCALLTYPE SetModified(uint32_t modified) override;
    kvResult STDMETHODCALLTYPE GetModified(uint8_t* modified) override;
    kvResult STDMETHODCALLTYPE BeginChange(uint32_t code, uint32_t id) override;
    kvResult STDMETHODCALLTYPE EndChange(uint32_t code, uint32_t id, uint32_t commit) override;
    kvResult STDMETHODCALLTYPE GetSourceImageCount(uint32_t* count) override;
    kvResult STDMETHODCALLTYPE SetSourceImage(uint32_t index, kvIImageSource* source) override;
    kvResult STDMETHODCALLTYPE GetSourceImage(uint32_t index, kvIImageSource** source) override;
    kvResult STDMETHODCALLTYPE GetKindCount(uint32_t* count) override;
    kvResult STDMETHODCALLTYPE GetKind(uint32_t index, uint32_t* kind) override;
    kvResult STDMETHODCALLTYPE SetKindImage(uint32_t kind, kvIImage* image) override;
    kvResult STDMETHODCALLTYPE GetKindImage(uint32_t kind, kvIImage** image) override;
    kvResult STDMETHODCALLTYPE SetCurrentKind(uint32_t kind) override;
    kvResult STDMETHODCALLTYPE GetCurrentKind(uint32_t* kind) override;
    kvResult STDMETHODCALLTYPE SetView(ViewRecord view) override;
    kvResult STDMETHODCALLTYPE GetView(ViewRecord* view) override;
    kvResult STDMETHODCALLTYPE SetSourceView(uint32_t index, ViewRecord view) override;
    kvResult STDMETHODCALLTYPE GetSourceView(uint32_t index, ViewRecord* view) override;
    kvResult STDMETHODCALLTYPE GetMetaDataCount(uint32_t* count) override;
    kvResult STDMETHODCALLTYPE GetMetaDataKey(uint32_t index, uint32_t* key) override;
    kvResult STDMETHODCALLTYPE GetMetaData(uint32_t key, kvIProperty** node) override;
    kvResult STDMETHODCALLTYPE SetMetaData(uint32_t key, kvIProperty* node) override;
    // Writes the scene's images, edited sources, parameters and metadata to an enciphered scene
    // file at the path and lets them go; the next operation that needs them reads the file back.
    // kFail when the document cannot be written, kCaughtException when writing throws (logged);
    // the scene then keeps everything. A scene whose earlier reload failed refuses with that
    // failure and keeps its old file. A scene in the middle of a change (between BeginChange
    // and EndChange) refuses with kFail and keeps everything: whoever makes the change
    // works on its images outside the lock.
    kvResult STDMETHODCALLTYPE Save(const char* path) override;

protected:
    // The scoped scene lock (see SceneLockState).
    class SceneLock {
    public:
        explicit SceneLock(SceneTypeBase* scene);
        ~SceneLock();
        SceneLock(const SceneLock&) = delete;
        SceneLock& operator=(const SceneLock&) = delete;

    private:
        SceneTypeBase* scene_;
        bool held_;
    };

    // Registration, for the final class's constructor.
    void SetCategory(uint32_t code, const String& name, uint8_t flag);
    // Appends one type entry. With numbered set and a non-empty first label every slot uses the
    // first slot's bitmap and its label followed by " #<slot number>"; otherwise slot i uses
    // slots[i] (the last one given again when fewer are given than there are slots).
    void AddTypeEntry(uint32_t code, const String& name, uint32_t iconBitmap, uint32_t slotCount,
                      uint8_t numbered, std::initializer_list<SlotDescription> slots);
    void SetAcceptedImageKinds(std::initializer_list<uint32_t> kinds);
    void SetAcceptedFileTypes(std::initializer_list<uint32_t> types);
    // The image of a bitmap resource of the library, made on first request and kept while the
    // object lives (no reference added; null when the library has no such bitmap).
    kvIImage* GetBitmapImage(uint32_t bitmapId);

    // Brings back a swapped-out scene; called under the lock by every operation marked load.
    // 0 when nothing was pending or the reload succeeded (the file is deleted and the host told
    // through RequestTouch); a failure keeps the file and the pending state, and operations that
    // change the scene then refuse with it.
    kvResult EnsureLoaded();
    // Tells the host, once the outermost lock holder has let go, that the scene is in memory.
    void RequestTouch() { lockState_.touchPending = true; }

    // The scene as the host and the scene's own interface calls see it.
    I* Self() { return static_cast<I*>(this); }
    kvIPlugin* Sender() { return static_cast<kvIPlugin*>(static_cast<I*>(this)); }
    // The source of a slot (no reference added), null for an empty slot or no such slot.
    kvIImageSource* SlotSource(uint32_t index) const;
    bool HoldsKind(uint32_t kind) const { return kindImages_.count(kind) != 0; }
    // Images rendered from the sphere ('cbst', 'equi', 'cfcs' stored while the scene offers a
    // 'vsph' or 'fhmi' image) are dropped when the sphere is replaced or edited, so that no
    // export reuses a rendering of pixels the scene no longer has.
    static bool IsSphereKind(uint32_t kind) { return kind == kImageSphere || kind == kImageFisheye; }
    static bool IsRenderedKind(uint32_t kind) {
        return kind == kImageCubeStrip || kind == kImageEquirect || kind == kImageCubeFaces;
    }
    bool OffersSphere();
    void DropRenderedKinds();
    uint32_t BaseCurrentKind() const { return currentKind_; }
    // The scene file's key (low 32 bits the first key word), for a class that must name it.
    uint64_t SceneFileKey() const { return creationStamp_; }

    SceneLockState lockState_;

private:
    struct SourceSlot {
        ComPtr<kvIImageSource> source;
        float view[4] = {kNewSourceView.pan, kNewSourceView.tilt, kNewSourceView.rotation,
                         kNewSourceView.zoom};
    };
    // What a type entry's record points to.
    struct TypeEntry {
        SafeArrayString name;
        std::vector<kvIImage*> slotImages;
        std::vector<SafeArrayString> slotLabels;
    };

    kvResult HostBegin(uint32_t code, uint32_t id);
    kvResult HostEnd(uint32_t code, uint32_t id, uint32_t commit);

    // Registration.
    uint32_t category_ = 0;
    SafeArrayString categoryName_;
    uint8_t categoryFlag_ = 0;
    std::vector<FileTypeInfo> types_;
    std::vector<std::unique_ptr<TypeEntry>> typeEntries_;
    std::vector<uint32_t> imageKinds_;
    std::vector<uint32_t> fileTypes_;
    std::map<uint32_t, ComPtr<kvIImage>> bitmapCache_;

    // The scene.
    uint32_t currentType_ = 0;
    SafeArrayString sceneName_;
    std::map<uint32_t, ComPtr<kvIImage>> kindImages_;
    std::set<uint32_t> renderedKinds_;
    std::vector<std::unique_ptr<SourceSlot>> slots_;
    ViewRecord view_ = kSceneObjectView;
    std::map<uint32_t, ComPtr<kvIProperty>> metaData_;
    uint32_t currentKind_ = 0;
    uint8_t modified_ = 0;
    // The key of the scene file (microseconds since 1601), and whether the scene's data lives
    // only in that file.
    uint64_t creationStamp_ = 0;
    uint8_t loadPending_ = 0;
    URL sceneFile_;
    // Changes begun (BeginChange) and not yet ended; while there is one the scene is not
    // swapped out.
    uint32_t openChanges_ = 0;
};

extern template class SceneTypeBase<kvISceneType>;
extern template class SceneTypeBase<kvISourceKindScene>;

// The scene types whose attached sources are all of one kind: attaching marks the source with
// that kind (before the index is checked, so a source refused for its index is marked too).
template <class Base, uint32_t Kind>
class MarkingScene : public Base {
public:
    kvResult STDMETHODCALLTYPE SetSourceImage(uint32_t index, kvIImageSource* source) override {
        if (source) source->SetImageKind(Kind);
        return Base::SetSourceImage(index, source);
    }
};

}  // namespace kuvo
