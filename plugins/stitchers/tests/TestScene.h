/*
 * Lets a stitcher run against a scene held in memory and shows afterwards what it changed. The
 * stitcher reads TestSource objects from the scene's slots and writes back images, metadata and
 * settings. Those three writes pass through the scene's BeginChange and EndChange, which forward
 * to the host and set the modified flag on commit. With a RecordingWorkspace as host, a test can
 * then compare the order of the writes. Names, sources, the current kind and views are set without
 * a bracket and leave no record.
 */
#pragma once
// A small stand-in for the scene types while they are built elsewhere: source slots holding image
// sources, images by kind with a current kind, plug-in settings, metadata and views, each change
// bracketed with the host as the real scene base does. Replace with the real scene types once
// they are on the branch.
#include <map>
#include <string>
#include <vector>

#include "base/PluginBase.h"
#include "base/interfaces/ChangeCodes.h"
#include "base/interfaces/SceneTypeInterface.h"
#include "base/testing/FakeWorkspace.h"
#include "base/testing/KeyedObjects.h"
#include "loaders/base/ImageSourceBase.h"

namespace kuvo::testing {

// A host that records the bracketed changes as "code/id" words.
class RecordingWorkspace : public FakeWorkspace {
public:
    // Only the start of a change is recorded, so one bracket gives one entry, even if it ends
    // without commit.
    kvResult STDMETHODCALLTYPE BeginChange(kvIPlugin*, uint32_t code, uint32_t id) override {
        changes.push_back(Word(code) + "/" + Word(id));
        return kOk;
    }
    static std::string Word(uint32_t v) {
        std::string s(4, ' ');
        // Takes the highest byte first, the order in which FourCC packs its letters: 0x76737068
        // becomes "vsph".
        for (int i = 0; i < 4; ++i) s[i] = char((v >> (8 * (3 - i))) & 0xFF);
        return s;
    }
    std::vector<std::string> changes;
};

// An image source over an image given to it, reporting the kind it is told.
class TestSource : public ImageSourceBase<kvIImageSource> {
public:
    TestSource(kvIImage* image, uint32_t kind) : given_(image) {
        // The source keeps its own reference until its destructor, so the caller may drop the
        // image after construction.
        if (given_) given_->AddRef();
        kind_ = kind;
    }
    ~TestSource() override {
        if (given_) given_->Release();
    }
    int loads = 0;

protected:
    bool AcceptsFile() override { return given_ != nullptr; }
    kvResult LoadImage() override {
        // Counts the loads, so a test can tell whether the image was fetched again.
        ++loads;
        image_ = ComPtr<kvIImage>::Share(given_);
        return kOk;
    }
    kvResult LoadProperties() override { return kOk; }
    kvResult LoadPreviewImage() override { return kFail; }

private:
    kvIImage* given_;
};

class TestScene : public PluginObject<kvISceneType> {
public:
    TestScene(uint32_t type, uint32_t slots) : type_(type), sources_(slots, nullptr) {
        RegisterKind(IID_kvISceneType);
        SetInfo("Test Scene", 1, 0, 0, 2, false);
    }
    ~TestScene() override {
        // Slots never filled are still null and are skipped.
        for (auto* s : sources_)
            if (s) s->Release();
    }
    // Refuses every image store from now on (a scene that cannot keep its image).
    bool refuseStore = false;

    kvResult STDMETHODCALLTYPE GetSceneTypeInfo(SceneTypeInfo*) override { return kInvalidArg; }
    kvResult STDMETHODCALLTYPE GetSceneType(uint32_t* type) override {
        *type = type_;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetSceneType(uint32_t type) override {
        type_ = type;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetName(SafeArrayString name) override {
        sceneName_ = name.Ansi();
        // The callee disposes of a string passed by value; the caller must not use or clear it
        // afterwards.
        name.Clear();
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetName(SafeArrayString* name) override {
        // Clears what the caller's string held before assigning, so the caller must pass an
        // initialised string.
        name->Clear();
        name->Assign(sceneName_);
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetModified(uint32_t m) override {
        modified_ = uint8_t(m);
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetModified(uint8_t* m) override {
        *m = modified_;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE BeginChange(uint32_t code, uint32_t id) override {
        return workspace_ ? workspace_->BeginChange(this, code, id) : kOk;
    }
    kvResult STDMETHODCALLTYPE EndChange(uint32_t code, uint32_t id, uint32_t commit) override {
        // A committed change marks the scene modified even with no host set. The flag then stays
        // until SetModified resets it, which is how ExpectUntouched notices a change that was
        // later undone.
        if (commit) modified_ = 1;
        return workspace_ ? workspace_->EndChange(this, code, id, commit) : kOk;
    }
    kvResult STDMETHODCALLTYPE GetSourceImageCount(uint32_t* count) override {
        *count = uint32_t(sources_.size());
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetSourceImage(uint32_t index, kvIImageSource* source) override {
        if (index >= sources_.size()) return kInvalidArg;
        // The new source gains its reference before the old one loses its own, so setting the same
        // source again cannot destroy it. A null source empties the slot.
        if (source) source->AddRef();
        if (sources_[index]) sources_[index]->Release();
        sources_[index] = source;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetSourceImage(uint32_t index, kvIImageSource** source) override {
        if (index >= sources_.size()) return kInvalidArg;
        *source = sources_[index];
        // An empty slot answers kFail with a null pointer, while an index past the end answers
        // kInvalidArg and leaves the output alone. On success the caller owns a reference.
        if (!*source) return kFail;
        (*source)->AddRef();
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetKindCount(uint32_t* count) override {
        *count = images_.Count();
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetKind(uint32_t index, uint32_t* kind) override {
        return images_.KeyAt(index, kind);
    }
    kvResult STDMETHODCALLTYPE SetKindImage(uint32_t kind, kvIImage* image) override {
        // Refusing comes before the bracket, so a refused store reaches no host, keeps the earlier
        // image and does not mark the scene modified.
        if (refuseStore) return kFail;
        BeginChange(kChangeKindImage, kind);
        images_.Put(kind, image);
        // Clearing the current kind's image resets the current kind to 0, so it does not name an
        // image that has been taken away. Storing an image does not make its kind current.
        if (!image && current_ == kind) current_ = 0;
        EndChange(kChangeKindImage, kind, 1);
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetKindImage(uint32_t kind, kvIImage** image) override {
        // Kind 0 asks for the current kind: once vsph is stored and made current, 0 and vsph
        // return the same image. The caller receives its own reference.
        kvIImage* found = images_.Find(kind ? kind : current_);
        if (!found) return kFail;
        found->AddRef();
        *image = found;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetCurrentKind(uint32_t kind) override {
        // The image must be stored first; a kind without one is refused and the current kind stays
        // as it was.
        if (!images_.Find(kind)) return kInvalidArg;
        current_ = kind;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetCurrentKind(uint32_t* kind) override {
        *kind = current_;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetView(ViewRecord view) override {
        // No bracket here, so a new view appears neither in the recorded changes nor in the
        // modified flag; tests have to compare the view itself.
        view_ = view;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetView(ViewRecord* view) override {
        *view = view_;
        return kOk;
    }
    // Views set for single sources are dropped, and reading one back gives the scene's own view,
    // whatever the index.
    kvResult STDMETHODCALLTYPE SetSourceView(uint32_t, ViewRecord) override { return kOk; }
    kvResult STDMETHODCALLTYPE GetSourceView(uint32_t, ViewRecord* view) override {
        *view = view_;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetMetaDataCount(uint32_t* count) override {
        *count = meta_.Count();
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetMetaDataKey(uint32_t index, uint32_t* key) override {
        return meta_.KeyAt(index, key);
    }
    kvResult STDMETHODCALLTYPE GetMetaData(uint32_t key, kvIProperty** node) override {
        kvIProperty* found = meta_.Find(key);
        // An absent key answers kInvalidArg, unlike an absent image, which answers kFail.
        if (!found) return kInvalidArg;
        found->AddRef();
        *node = found;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetMetaData(uint32_t key, kvIProperty* node) override {
        BeginChange(kChangeMetaData, key);
        meta_.Put(key, node);
        EndChange(kChangeMetaData, key, 1);
        return kOk;
    }
    kvResult STDMETHODCALLTYPE Save(const char*) override { return kFail; }
    // The scene's settings, bracketed as changes.
    kvResult STDMETHODCALLTYPE SetSetting(uint32_t id, const void* data, uint32_t length) override {
        BeginChange(kChangeSetting, id);
        kvResult r = PluginBase::SetSetting(id, data, length);
        // Commit is 1 only if the base stored the bytes, so a failed store leaves the modified
        // flag alone although its start was already reported. Tests calling PluginBase::SetSetting
        // directly skip the bracket and can prepare a setting unrecorded.
        EndChange(kChangeSetting, id, r == kOk);
        return r;
    }

    // The stored setting's bytes ("" when absent).
    std::string Setting(uint32_t id) {
        uint32_t size = 0;
        // A setting stored with no bytes also gives "", so this result alone does not prove that
        // the setting is absent.
        if (GetSettingSize(id, &size) != kOk) return std::string();
        std::string bytes(size, '\0');
        GetSetting(id, &bytes[0]);
        return bytes;
    }

private:
    uint32_t type_;
    std::string sceneName_;
    uint8_t modified_ = 0;
    std::vector<kvIImageSource*> sources_;
    KeyedObjects<kvIImage> images_;
    uint32_t current_ = 0;
    // The starting view is the one ExpectUntouched compares with, byte for byte.
    ViewRecord view_ = kSceneObjectView;
    KeyedObjects<kvIProperty> meta_;
};

}  // namespace kuvo::testing
