/*
 * Implements the shared part of a scene type: its registered types, source slots, images by kind,
 * settings, metadata and views, with changes bracketed for the host. Save writes the bulky data to
 * an enciphered file, drops it from memory and marks the scene as swapped out; EnsureLoaded
 * reverses this when a later operation needs the data. Operations that touch that data take the
 * SceneLock first and then call EnsureLoaded, and several changing ones stop if the load fails.
 * Calls made through Self() can reach a derived type's version and may take the lock again on the
 * same thread.
 */
#include "scene_types/base/SceneTypeBase.h"

#include <cstdio>
#include <cstring>

#include "base/PluginText.h"
#include "basic/stream/input/DecipherInputStream.h"
#include "basic/stream/input/FileInputStream.h"
#include "basic/stream/output/EncipherOutputStream.h"
#include "basic/stream/output/FileOutputStream.h"
#include "runtime/ImageObject.h"
#include "scene_types/base/SceneFile.h"

namespace kuvo {

bool ViewFromProperty(kvIProperty* node, ViewRecord* view) {
    if (!node || !view) return false;
    uint64_t size = 0;
    // Property data is copied into the record only when it is exactly one record long: a shorter
    // node would leave fields unset and a longer one would overrun the record.
    if (node->GetDataSize(&size) != kOk || size != sizeof(ViewRecord)) return false;
    // Reading into a local first leaves the caller's view as it was when GetData fails.
    ViewRecord read{};
    if (node->GetData(&read) != kOk) return false;
    *view = read;
    return true;
}

namespace {

uint64_t NowMicroseconds() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // FILETIME counts in steps of 100 nanoseconds, so dividing by 10 gives microseconds: 25 steps
    // become 2, the remainder being dropped.
    return ((uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime) / 10;
}

}  // namespace

// The lock: waits a second at a time as every lock of the suite does, and delivers a pending
// touch to the host only after the outermost holder let go.
template <class I>
SceneTypeBase<I>::SceneLock::SceneLock(SceneTypeBase* scene) : scene_(scene) {
    // Stays false if Lock ends with anything but an acquisition or a timeout; the destructor then
    // neither lowers the depth nor unlocks.
    held_ = false;
    while (true) {
        int got = scene->lockState_.mutex.Lock(1000);
        if (got == PDMutex::kAcquired) {
            held_ = true;
            break;
        }
        if (got != PDMutex::kTimedOut) break;
        OutputDebugStringA("AutoLock - Mutex locked\n");
    }
    // Depth is changed only while the mutex is held. It passes 1 when an operation calls another
    // locking one, as SetKindImage does through OffersSphere, so the mutex has to let its own
    // thread in again.
    if (held_) ++scene_->lockState_.depth;
}

template <class I>
SceneTypeBase<I>::SceneLock::~SceneLock() {
    if (!held_) return;
    SceneLockState& state = scene_->lockState_;
    // Decided before Unlock, because depth and touchPending belong to the mutex. Going from 2 to 1
    // delivers nothing; going from 1 to 0 delivers a pending touch once, and the flag is cleared
    // first.
    bool deliver = --state.depth == 0 && state.touchPending;
    if (deliver) state.touchPending = false;
    state.mutex.Unlock();
    if (deliver && scene_->GetWorkspace()) scene_->GetWorkspace()->TouchCachedImage(scene_->Self());
}

template <class I>
SceneTypeBase<I>::SceneTypeBase()
    : categoryName_(EmptySafeArrayString()), sceneName_(EmptySafeArrayString()) {
    this->RegisterKind(IID_kvISceneType);
    // Taken once per scene. Its low and high halves are given to the cipher streams in both Save
    // and EnsureLoaded, so changing it while the scene is swapped out would make the file
    // unreadable.
    creationStamp_ = NowMicroseconds();
}

template <class I>
SceneTypeBase<I>::~SceneTypeBase() {
    {
        // The inner block ends the lock before the registration data below is released.
        SceneLock lock(this);
        // A swapped-out scene's file belongs to it and goes with it.
        if (loadPending_) RemoveFile(sceneFile_);
        kindImages_.clear();
        metaData_.clear();
        slots_.clear();
        sceneName_.Clear();
    }
    bitmapCache_.clear();
    // The text records are cleared by hand through the entries that own them. The copies of the
    // names in types_ refer to the same text and must not be cleared a second time.
    for (auto& entry : typeEntries_) {
        entry->name.Clear();
        for (SafeArrayString& label : entry->slotLabels) label.Clear();
    }
    typeEntries_.clear();
    types_.clear();
    categoryName_.Clear();
}

// ---- registration ----

template <class I>
void SceneTypeBase<I>::SetCategory(uint32_t code, const String& name, uint8_t flag) {
    category_ = code;
    categoryName_.Clear();
    categoryName_ = MakeTextRecord(name);
    categoryFlag_ = flag;
}

template <class I>
void SceneTypeBase<I>::AddTypeEntry(uint32_t code, const String& name, uint32_t iconBitmap,
                                    uint32_t slotCount, uint8_t numbered,
                                    std::initializer_list<SlotDescription> slots) {
    // Allocated on its own because types_ keeps raw pointers into its two vectors. The entry stays
    // at its address when typeEntries_ grows, and its vectors must not be resized after this
    // method.
    std::unique_ptr<TypeEntry> entry(new TypeEntry);
    entry->name = MakeTextRecord(name);
    entry->slotImages.resize(slotCount, nullptr);
    entry->slotLabels.resize(slotCount, EmptySafeArrayString());
    const SlotDescription none = {0, ""};
    const SlotDescription* given = slots.begin();
    SlotDescription current = slots.size() ? given[0] : none;
    // Numbering needs a non-empty first label. With the label "Part" and three slots the result is
    // "Part #1", "Part #2" and "Part #3", all with the first description's bitmap.
    const bool numberSlots = numbered && current.label && current.label[0];
    for (uint32_t i = 0; i < slotCount; ++i) {
        // Without numbering, slot i takes description i, and slots beyond the list repeat the last
        // one. With two descriptions and four slots, slots 2 and 3 reuse description 1.
        if (!numberSlots && i > 0 && i < slots.size()) current = given[i];
        entry->slotImages[i] = GetBitmapImage(current.bitmap);
        if (numberSlots) {
            char label[300];
            // A label too long for the buffer is cut to 299 characters plus the terminator.
            std::snprintf(label, sizeof label, "%s #%d", current.label, int(i + 1));
            entry->slotLabels[i] = MakeTextRecord(label);
        } else {
            entry->slotLabels[i] = MakeTextRecord(current.label ? current.label : "");
        }
    }
    FileTypeInfo info{};
    info.type = code;
    // Copies the record, not its text: the entry remains the owner.
    info.name = entry->name;
    info.icon = GetBitmapImage(iconBitmap);
    info.slotCount = slotCount;
    info.slotImages = slotCount ? entry->slotImages.data() : nullptr;
    info.slotLabels = slotCount ? entry->slotLabels.data() : nullptr;
    typeEntries_.push_back(std::move(entry));
    types_.push_back(info);
}

template <class I>
void SceneTypeBase<I>::SetAcceptedImageKinds(std::initializer_list<uint32_t> kinds) {
    imageKinds_.assign(kinds.begin(), kinds.end());
}

template <class I>
void SceneTypeBase<I>::SetAcceptedFileTypes(std::initializer_list<uint32_t> types) {
    fileTypes_.assign(types.begin(), types.end());
}

// Returns a borrowed pointer: the cache keeps the reference until the scene is destroyed, so
// callers must not release it.
template <class I>
kvIImage* SceneTypeBase<I>::GetBitmapImage(uint32_t bitmapId) {
    auto found = bitmapCache_.find(bitmapId);
    if (found != bitmapCache_.end()) return found->second.Get();
    kvIImage* image = nullptr;
    if (bitmapId) {
        Guarded([&]() -> kvResult {
            if (BufferPixmap* pixmap = this->LoadBitmapImage(bitmapId)) image = new ImageObject(pixmap, true);
            return kOk;
        });
    }
    // A null result is cached as well, so id 0 or a bitmap that could not be loaded is answered
    // from the cache next time without another attempt.
    bitmapCache_[bitmapId].Reset(image);
    return image;
}

// Brings a swapped-out scene back in two stages: the whole file is first read into a document, and
// only if that succeeds are its four sections handed out to the sources, settings, metadata and
// kind images. Callers hold the SceneLock. If loading fails, loadPending_ stays set and the file
// stays in place.
template <class I>
kvResult SceneTypeBase<I>::EnsureLoaded() {
    if (!loadPending_) return kOk;
    TagDocument document(FourCC("KVRT"));
    // The streams live inside this lambda, so they are gone before RemoveFile is called on the
    // same path further down.
    kvResult r = Guarded([&]() -> kvResult {
        FileInputStream file(sceneFile_);
        DecipherInputStream in(&file, uint32_t(creationStamp_), uint32_t(creationStamp_ >> 32));
        return document.Read(&in) ? kOk : kFail;
    });
    // A file that cannot be read stays where it is, and the scene stays swapped out: the next
    // operation tries again, and nothing may be written over it meanwhile.
    if (r != kOk) return r;
    TagData* root = document.GetRoot();
    return Guarded([&]() -> kvResult {
        if (TagData* imgs = root->FindChild(FourCC("imgs"), 0)) {
            for (uint32_t i = 0; i < imgs->CountChildren(0); ++i) {
                TagData* record = imgs->FindChild(0, i);
                // Save tags a slot's record with its index plus one, so tag 1 belongs to
                // slots_[0]. Tag 0, a tag beyond the slot count or a slot without a source is
                // passed over.
                const uint32_t n = record->GetTag();
                kvIImageSource* source =
                    (n >= 1 && n <= slots_.size()) ? slots_[n - 1]->source.Get() : nullptr;
                if (!source) continue;
                ComPtr<kvIImage> image;
                if (source->GetImage(image.Put()) == kOk && image) ReadImageRecord(record, image.Get());
                // Save writes only sources with this flag, so it is set again to have the restored
                // pixels included in the next swap-out.
                source->SetFlag(1);
            }
        }
        if (TagData* prms = root->FindChild(FourCC("prms"), 0)) {
            for (uint32_t i = 0; i < prms->CountChildren(0); ++i) {
                TagData* chunk = prms->FindChild(0, i);
                const void* data = nullptr;
                const uint64_t size = chunk->GetSize();
                if (size && !chunk->GetData(&data)) continue;
                // The base version is called by name. The override in this class would call
                // EnsureLoaded while loadPending_ is still set and start the load again, and it
                // would also report a change to the host and mark the scene modified.
                PluginBase::SetSetting(chunk->GetTag(), data, uint32_t(size));
            }
        }
        if (TagData* meta = root->FindChild(FourCC("meta"), 0)) {
            for (uint32_t i = 0; i < meta->CountChildren(0); ++i) {
                TagData* chunk = meta->FindChild(0, i);
                ComPtr<kvIProperty> node(ChunkToProperty(chunk));
                if (!node) continue;
                metaData_[chunk->GetTag()] = std::move(node);
            }
        }
        if (TagData* proj = root->FindChild(FourCC("proj"), 0)) {
            for (uint32_t i = 0; i < proj->CountChildren(0); ++i) {
                TagData* record = proj->FindChild(0, i);
                // Starts with an empty pixmap, which ReadImageRecord gives its size and format
                // through Create. A record that cannot be read is skipped and the others still
                // load.
                ComPtr<kvIImage> image(new ImageObject(new BufferPixmap, true));
                if (!ReadImageRecord(record, image.Get())) continue;
                kindImages_[record->GetTag()] = std::move(image);
            }
        }
        // Cleared after all sections are handed out and before the file is removed, so the scene
        // never counts as swapped out once its file is gone.
        loadPending_ = 0;
        RemoveFile(sceneFile_);
        RequestTouch();
        return kOk;
    });
}

// The pointer is borrowed from the slot. Null means either an index out of range or a slot with no
// source, so callers need a single test.
template <class I>
kvIImageSource* SceneTypeBase<I>::SlotSource(uint32_t index) const {
    return index < slots_.size() ? slots_[index]->source.Get() : nullptr;
}

template <class I>
kvResult SceneTypeBase<I>::HostBegin(uint32_t code, uint32_t id) {
    kvIWorkspace* host = this->GetWorkspace();
    // Without a workspace the bracket counts as successful, so a scene can be changed before it
    // has a host.
    return host ? host->BeginChange(Sender(), code, id) : kOk;
}

template <class I>
kvResult SceneTypeBase<I>::HostEnd(uint32_t code, uint32_t id, uint32_t commit) {
    kvIWorkspace* host = this->GetWorkspace();
    return host ? host->EndChange(Sender(), code, id, commit) : kOk;
}

// ---- parameters ----

template <class I>
kvResult SceneTypeBase<I>::GetSettingCount(uint32_t* count) {
    SceneLock lock(this);
    // The result is not checked in the getters. If the file cannot be read, they answer from
    // memory, which Save has emptied, instead of returning the load error.
    EnsureLoaded();
    return PluginBase::GetSettingCount(count);
}

template <class I>
kvResult SceneTypeBase<I>::GetSettingId(uint32_t index, uint32_t* id) {
    SceneLock lock(this);
    EnsureLoaded();
    return PluginBase::GetSettingId(index, id);
}

template <class I>
kvResult SceneTypeBase<I>::GetSettingSize(uint32_t id, uint32_t* size) {
    SceneLock lock(this);
    EnsureLoaded();
    return PluginBase::GetSettingSize(id, size);
}

template <class I>
kvResult SceneTypeBase<I>::GetSetting(uint32_t id, void* buffer) {
    SceneLock lock(this);
    EnsureLoaded();
    return PluginBase::GetSetting(id, buffer);
}

template <class I>
kvResult SceneTypeBase<I>::SetSetting(uint32_t id, const void* data, uint32_t length) {
    SceneLock lock(this);
    // A scene whose data could not be read back refuses changes: they would be lost, or
    // written over its file by the next swap-out.
    if (kvResult loaded = EnsureLoaded()) return loaded;
    HostBegin(kChangeSetting, id);
    kvResult r = PluginBase::SetSetting(id, data, length);
    // Sent whatever PluginBase returned, so the begin above does not stay open at the host after a
    // failed set.
    HostEnd(kChangeSetting, id, 1);
    modified_ = 1;
    return r;
}

// ---- type, name, flags ----

template <class I>
kvResult SceneTypeBase<I>::GetSceneTypeInfo(SceneTypeInfo* info) {
    if (!info) return kNullPointer;
    // The caller must fill in size before the call. A larger structure is accepted, and only the
    // fields known here are written.
    if (info->size < sizeof(SceneTypeInfo)) return kInvalidArg;
    info->category = category_;
    FillTextRecord(categoryName_, &info->name);
    info->typeCount = uint32_t(types_.size());
    // This and the two lists below point into the scene's own vectors. The caller must not free
    // them, and registering more types, kinds or file types can move them.
    info->types = types_.empty() ? nullptr : types_.data();
    info->imageKindCount = uint32_t(imageKinds_.size());
    info->imageKinds = imageKinds_.empty() ? nullptr : imageKinds_.data();
    info->fileTypeCount = uint32_t(fileTypes_.size());
    info->fileTypes = fileTypes_.empty() ? nullptr : fileTypes_.data();
    info->flag = categoryFlag_;
    return kOk;
}

template <class I>
kvResult SceneTypeBase<I>::GetSceneType(uint32_t* type) {
    if (!type) return kNullPointer;
    *type = currentType_ < types_.size() ? types_[currentType_].type : 0;
    return kOk;
}

template <class I>
kvResult SceneTypeBase<I>::SetSceneType(uint32_t type) {
    for (size_t i = 0; i < types_.size(); ++i) {
        if (types_[i].type != type) continue;
        return Guarded([&]() -> kvResult {
            currentType_ = uint32_t(i);
            // Slots are added or removed at the end, so the first ones keep their sources and
            // views. Going from three slots to one drops slots 1 and 2 and keeps slot 0; going
            // back to three appends two empty ones.
            const size_t count = types_[i].slotCount;
            while (slots_.size() > count) slots_.pop_back();
            while (slots_.size() < count) slots_.emplace_back(new SourceSlot);
            return kOk;
        });
    }
    return kInvalidArg;
}

template <class I>
kvResult SceneTypeBase<I>::SetName(SafeArrayString name) {
    SceneLock lock(this);
    kvResult r = Guarded([&]() -> kvResult {
        // The copy is made before the old name is cleared, so a failure while copying leaves the
        // scene with its old name.
        SafeArrayString copy = CopyTextRecord(name);
        sceneName_.Clear();
        sceneName_ = copy;
        return kOk;
    });
    name.Clear();  // passed by value: the scene destroys the caller's arrays
    return r;
}

template <class I>
kvResult SceneTypeBase<I>::GetName(SafeArrayString* name) {
    if (!name) return kNullPointer;
    SceneLock lock(this);
    return Guarded([&]() -> kvResult {
        FillTextRecord(sceneName_, name);
        return kOk;
    });
}

template <class I>
kvResult SceneTypeBase<I>::SetModified(uint32_t modified) {
    modified_ = uint8_t(modified);
    return kOk;
}

template <class I>
kvResult SceneTypeBase<I>::GetModified(uint8_t* modified) {
    if (!modified) return kNullPointer;
    SceneLock lock(this);
    *modified = modified_;
    return kOk;
}

// ---- change bracketing ----

template <class I>
kvResult SceneTypeBase<I>::BeginChange(uint32_t code, uint32_t id) {
    SceneLock lock(this);
    // A scene whose data could not be read back refuses changes: they would be lost, or
    // written over its file by the next swap-out.
    if (kvResult loaded = EnsureLoaded()) return loaded;
    // Id 0 means the current kind. It is resolved here so that the host is told the actual kind,
    // and EndChange resolves it again in the same way.
    if (code == kChangeKindImage && id == 0) Self()->GetCurrentKind(&id);
    // Counted whatever the host answers: the caller changes the scene and ends the change anyway.
    ++openChanges_;
    return HostBegin(code, id);
}

template <class I>
kvResult SceneTypeBase<I>::EndChange(uint32_t code, uint32_t id, uint32_t commit) {
    SceneLock lock(this);
    EnsureLoaded();
    if (code == kChangeKindImage && id == 0) {
        Self()->GetCurrentKind(&id);
    } else if (code == kChangeSourceImage) {
        // The source's full image was edited in memory: the scene file must keep its pixels.
        if (kvIImageSource* source = SlotSource(id)) source->SetFlag(1);
    }
    // Images rendered from a sphere no longer match it after a committed edit, so they are
    // dropped. An edit ended without commit leaves them in place.
    if (code == kChangeKindImage && (commit & 0xFF) && IsSphereKind(id)) DropRenderedKinds();
    // Once set, the flag is not taken back by a later change that ends without commit. Only the
    // low byte counts, as in the mask above: a commit of 0x100 is treated as 0.
    if (modified_ == 0) modified_ = uint8_t(commit);
    kvResult r = HostEnd(code, id, commit);
    // The test keeps an unmatched EndChange from wrapping the counter below zero, which would make
    // Save refuse from then on.
    if (openChanges_) --openChanges_;
    return r;
}

// ---- source slots ----

template <class I>
kvResult SceneTypeBase<I>::GetSourceImageCount(uint32_t* count) {
    if (!count) return kNullPointer;
    SceneLock lock(this);
    *count = uint32_t(slots_.size());
    return kOk;
}

template <class I>
kvResult SceneTypeBase<I>::SetSourceImage(uint32_t index, kvIImageSource* source) {
    SceneLock lock(this);
    if (index >= slots_.size()) return kInvalidArg;
    // Must come before the new source is stored: loading writes a slot's saved pixels into the
    // source it holds at that moment, and they belong to the old one.
    EnsureLoaded();
    slots_[index]->source = ComPtr<kvIImageSource>::Share(source);
    return kOk;
}

template <class I>
kvResult SceneTypeBase<I>::GetSourceImage(uint32_t index, kvIImageSource** source) {
    SceneLock lock(this);
    if (index >= slots_.size()) return kInvalidArg;
    if (!source) return kNullPointer;
    // Loaded first so that the source handed out already has its edited pixels back.
    EnsureLoaded();
    *source = ComPtr<kvIImageSource>::Share(slots_[index]->source.Get()).Detach();
    return kOk;
}

// ---- images by kind ----

template <class I>
kvResult SceneTypeBase<I>::GetKindCount(uint32_t* count) {
    if (!count) return kNullPointer;
    SceneLock lock(this);
    EnsureLoaded();
    *count = uint32_t(kindImages_.size());
    return kOk;
}

template <class I>
kvResult SceneTypeBase<I>::GetKind(uint32_t index, uint32_t* kind) {
    if (!kind) return kNullPointer;
    SceneLock lock(this);
    EnsureLoaded();
    if (index >= kindImages_.size()) return kInvalidArg;
    auto it = kindImages_.begin();
    // The index follows the container's iteration order, so it is good for listing the kinds while
    // none is added or removed; between such changes callers should keep the kind itself.
    std::advance(it, index);
    *kind = it->first;
    return kOk;
}

template <class I>
kvResult SceneTypeBase<I>::SetKindImage(uint32_t kind, kvIImage* image) {
    SceneLock lock(this);
    // A scene whose data could not be read back refuses changes: they would be lost, or
    // written over its file by the next swap-out.
    if (kvResult loaded = EnsureLoaded()) return loaded;
    HostBegin(kChangeKindImage, kind);
    kvResult r = Guarded([&]() -> kvResult {
        auto found = kindImages_.find(kind);
        // The caller holds its own reference for the call, so storing the stored image again
        // never frees it between the release and the new reference.
        if (image) {
            // A rendered kind is remembered as derived only if the scene offers a sphere kind at
            // this moment. Without one, the image stands on its own and a sphere stored later does
            // not remove it.
            if (IsRenderedKind(kind) && OffersSphere())
                renderedKinds_.insert(kind);
            else
                renderedKinds_.erase(kind);
        }
        if (!image) {
            renderedKinds_.erase(kind);
            if (found != kindImages_.end()) kindImages_.erase(found);
            // The current kind must not name an image that was just removed; 0 stands for no
            // current kind.
            if (currentKind_ == kind) currentKind_ = 0;
        } else if (found != kindImages_.end()) {
            found->second = ComPtr<kvIImage>::Share(image);
        } else {
            kindImages_.emplace(kind, ComPtr<kvIImage>::Share(image));
        }
        return kOk;
    });
    // Runs after the new sphere is stored and before the host hears the end of the change, so the
    // host finds the outdated renderings already gone. Removing a sphere, with a null image, does
    // not drop them.
    if (r >= 0 && image && IsSphereKind(kind)) DropRenderedKinds();
    HostEnd(kChangeKindImage, kind, 1);
    modified_ = 1;
    return r;
}

template <class I>
bool SceneTypeBase<I>::OffersSphere() {
    // Asks through Self(), so a derived type that reports kinds of its own is taken into account.
    // Kinds whose query fails are passed over.
    uint32_t count = 0;
    if (Self()->GetKindCount(&count) < 0) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t k = 0;
        if (Self()->GetKind(i, &k) >= 0 && IsSphereKind(k)) return true;
    }
    return false;
}

template <class I>
void SceneTypeBase<I>::DropRenderedKinds() {
    // The loop erases from kindImages_ and leaves renderedKinds_ alone until it is done, which
    // keeps the iteration valid. A remembered kind that no longer has an image is skipped.
    for (uint32_t kind : renderedKinds_) {
        auto found = kindImages_.find(kind);
        if (found == kindImages_.end()) continue;
        kindImages_.erase(found);
        if (currentKind_ == kind) currentKind_ = 0;
    }
    renderedKinds_.clear();
}

template <class I>
kvResult SceneTypeBase<I>::GetKindImage(uint32_t kind, kvIImage** image) {
    if (!image) return kNullPointer;
    SceneLock lock(this);
    EnsureLoaded();
    *image = nullptr;
    // Kind 0 asks for the current kind. If that is 0 too, the lookup normally finds nothing and
    // the call fails.
    if (kind == 0) Self()->GetCurrentKind(&kind);
    auto found = kindImages_.find(kind);
    // The output pointer is already null here, so a caller that ignores the result does not keep
    // an old image. On success the caller receives a reference of its own and has to release it.
    if (found == kindImages_.end()) return kFail;
    *image = ComPtr<kvIImage>::Share(found->second.Get()).Detach();
    return kOk;
}

template <class I>
kvResult SceneTypeBase<I>::SetCurrentKind(uint32_t kind) {
    SceneLock lock(this);
    // A scene whose data could not be read back refuses changes: they would be lost, or
    // written over its file by the next swap-out.
    if (kvResult loaded = EnsureLoaded()) return loaded;
    if (!HoldsKind(kind)) return kInvalidArg;
    currentKind_ = kind;
    return kOk;
}

template <class I>
kvResult SceneTypeBase<I>::GetCurrentKind(uint32_t* kind) {
    if (!kind) return kNullPointer;
    SceneLock lock(this);
    EnsureLoaded();
    *kind = currentKind_;
    return kOk;
}

// ---- views ----

template <class I>
kvResult SceneTypeBase<I>::SetView(ViewRecord view) {
    SceneLock lock(this);
    // No load is needed: views are not part of the scene file and stay in memory while the scene
    // is swapped out.
    view_ = view;
    return kOk;
}

template <class I>
kvResult SceneTypeBase<I>::GetView(ViewRecord* view) {
    if (!view) return kNullPointer;
    SceneLock lock(this);
    *view = view_;
    return kOk;
}

template <class I>
kvResult SceneTypeBase<I>::SetSourceView(uint32_t index, ViewRecord view) {
    SceneLock lock(this);
    if (index >= slots_.size()) return kInvalidArg;
    // A slot keeps four floats of the record. GetSourceView rebuilds a full record from them and
    // sets its last field to 0, whatever value was passed in here.
    float* v = slots_[index]->view;
    v[0] = view.pan;
    v[1] = view.tilt;
    v[2] = view.rotation;
    v[3] = view.zoom;
    return kOk;
}

template <class I>
kvResult SceneTypeBase<I>::GetSourceView(uint32_t index, ViewRecord* view) {
    SceneLock lock(this);
    if (index >= slots_.size()) return kInvalidArg;
    if (!view) return kNullPointer;
    const float* v = slots_[index]->view;
    *view = ViewRecord{v[0], v[1], v[2], v[3], 0};
    return kOk;
}

// ---- metadata ----

template <class I>
kvResult SceneTypeBase<I>::GetMetaDataCount(uint32_t* count) {
    if (!count) return kNullPointer;
    SceneLock lock(this);
    EnsureLoaded();
    *count = uint32_t(metaData_.size());
    return kOk;
}

template <class I>
kvResult SceneTypeBase<I>::GetMetaDataKey(uint32_t index, uint32_t* key) {
    if (!key) return kNullPointer;
    SceneLock lock(this);
    EnsureLoaded();
    if (index >= metaData_.size()) return kInvalidArg;
    auto it = metaData_.begin();
    std::advance(it, index);
    *key = it->first;
    return kOk;
}

template <class I>
kvResult SceneTypeBase<I>::GetMetaData(uint32_t key, kvIProperty** node) {
    if (!node) return kNullPointer;
    SceneLock lock(this);
    EnsureLoaded();
    *node = nullptr;
    auto found = metaData_.find(key);
    // An unknown key gives kInvalidArg with a null node, while GetMetaDataKey gives the same code
    // for an index past the end.
    if (found == metaData_.end()) return kInvalidArg;
    *node = ComPtr<kvIProperty>::Share(found->second.Get()).Detach();
    return kOk;
}

template <class I>
kvResult SceneTypeBase<I>::SetMetaData(uint32_t key, kvIProperty* node) {
    SceneLock lock(this);
    // A scene whose data could not be read back refuses changes: they would be lost, or
    // written over its file by the next swap-out.
    if (kvResult loaded = EnsureLoaded()) return loaded;
    HostBegin(kChangeMetaData, key);
    kvResult r = Guarded([&]() -> kvResult {
        auto found = metaData_.find(key);
        if (!node) {
            // A null node removes the entry, and removing a key that is not there still succeeds.
            if (found != metaData_.end()) metaData_.erase(found);
        } else if (found != metaData_.end()) {
            // The scene shares the caller's node and does not copy it, so later edits to that node
            // also show up in the scene.
            found->second = ComPtr<kvIProperty>::Share(node);
        } else {
            metaData_.emplace(key, ComPtr<kvIProperty>::Share(node));
        }
        return kOk;
    });
    HostEnd(kChangeMetaData, key, 1);
    modified_ = 1;
    return r;
}

// Swaps the scene out to the given path. The order is the point: refuse during an open change,
// load what is still in an earlier file, build and write the document, and only then empty the
// memory. A failure before that last step returns with the data still in memory.
template <class I>
kvResult SceneTypeBase<I>::Save(const char* path) {
    if (!path) return kNullPointer;
    SceneLock lock(this);
    // A change in progress works on the scene's images between its BeginChange and EndChange,
    // without the lock: letting them go now would leave it writing into images the scene no
    // longer has, and its end would read back the half-changed copy. The host passes over the
    // scene as over any failed swap-out.
    if (openChanges_) return kFail;
    // A scene whose file could not be read back keeps that file: writing now would put an
    // empty scene over the only copy of its data.
    kvResult loaded = EnsureLoaded();
    // Saving a scene that is already swapped out first reads its earlier file back, which also
    // removes that file. The data then moves to the new path, even if both paths are the same.
    if (loaded != kOk) return loaded;
    URL location(path);
    kvResult r = Guarded([&]() -> kvResult {
        TagDocument document(FourCC("KVRT"));
        auto imgs = std::make_unique<TagData>(FourCC("imgs"));
        for (size_t i = 0; i < slots_.size(); ++i) {
            kvIImageSource* source = slots_[i]->source.Get();
            uint8_t edited = 0;
            // Sources that were not edited are left out of the file, so reading it back fills only
            // the slots whose pixels had changed.
            if (!source || source->GetFlag(&edited) != kOk || !edited) continue;
            kvIImage* image = nullptr;
            if (source->GetImage(&image) != kOk || !image) continue;
            ComPtr<kvIImage> hold(image);
            // Slot 0 is written with tag 1, slot 1 with tag 2, and EnsureLoaded subtracts the one
            // again. Skipped slots leave gaps in the tags, so a record's place among the children
            // says nothing about its slot.
            if (auto record = WriteImageRecord(uint32_t(i + 1), image)) imgs->AddChild(record.release());
        }
        auto prms = std::make_unique<TagData>(FourCC("prms"));
        for (const auto& setting : this->settings_) {
            // A setting without a buffer becomes an empty chunk, and EnsureLoaded passes it back
            // as a null pointer with length 0, so its id survives the swap.
            const Buffer* blob = setting.second.get();
            prms->AddChild(
                new TagData(setting.first, blob ? blob->GetData() : nullptr, blob ? blob->GetSize() : 0));
        }
        auto meta = std::make_unique<TagData>(FourCC("meta"));
        for (const auto& entry : metaData_) {
            std::unique_ptr<TagData> chunk = PropertyToChunk(entry.second.Get());
            if (chunk) meta->AddChild(chunk.release());
        }
        auto proj = std::make_unique<TagData>(FourCC("proj"));
        for (const auto& kind : kindImages_)
            if (auto record = WriteImageRecord(kind.first, kind.second.Get()))
                proj->AddChild(record.release());
        // Empty sections are not written, and EnsureLoaded takes a missing one as nothing to
        // restore. The release hands the section to the document; one that is left out is freed
        // with its unique_ptr.
        if (imgs->CountChildren(0)) document.AddChild(imgs.release());
        if (prms->CountChildren(0)) document.AddChild(prms.release());
        if (meta->CountChildren(0)) document.AddChild(meta.release());
        if (proj->CountChildren(0)) document.AddChild(proj.release());
        FileOutputStream file(location);
        // Declared after the file stream it writes to, so it is destroyed first. The stamp halves
        // must be passed in the same order as in EnsureLoaded.
        EncipherOutputStream out(&file, uint32_t(creationStamp_), uint32_t(creationStamp_ >> 32));
        if (!document.Write(&out)) return kFail;
        out.Close();
        return kOk;
    });
    if (r != kOk) return r;
    // Written: only now may the data leave memory.
    sceneFile_ = location;
    for (auto& slot : slots_)
        if (slot->source) slot->source->Unload();
    // These three containers are rebuilt from the file. The slots, views, current kind and list of
    // rendered kinds are not written, so they have to stay in memory.
    this->settings_.clear();
    metaData_.clear();
    kindImages_.clear();
    // Set last, when the file is complete and sceneFile_ names it; from here on the next
    // EnsureLoaded reads it back.
    loadPending_ = 1;
    return kOk;
}

// The template's bodies are in a source file, so other sources can link only against the
// instantiations made here. A scene type built on a further interface needs its own line.
template class SceneTypeBase<kvISceneType>;
template class SceneTypeBase<kvISourceKindScene>;

}  // namespace kuvo
