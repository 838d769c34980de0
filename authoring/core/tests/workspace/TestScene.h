/*
 * Answers the scene-type interface from plain members, so a scene can exist without files or
 * images. The constructor builds the type table that GetSceneTypeInfo lends out and SetSceneType
 * checks against; the table stays unchanged until the destructor releases its names. Name, view,
 * type and modified flag can be set and read back, while the image, kind and metadata calls keep
 * nothing. No member is guarded by a lock, so a write must not overlap a call from another thread.
 */
#pragma once
// A scene object for the workspace tests: a category record given at construction, the scene's
// type, name, view and modified flag; everything else answers nothing stored. Used by the test
// scene-type libraries and, built into the test program, as a scene the test controls.
#include <cstring>
#include <string>
#include <vector>

#include "base/PluginBase.h"
#include "base/interfaces/SceneTypeInterface.h"

namespace kuvo::testing {

// One row of constructor input; the constructor turns it into a FileTypeInfo and does not keep the
// row.
struct TestSceneType {
    uint32_t code;
    const char* name;
};

class TestScene : public PluginObject<kvISceneType> {
public:
    // The order of types matters, since the first one becomes the scene's initial type.
    // categoryName must not be null, because a std::string is built from it.
    TestScene(uint32_t category, const char* categoryName, std::vector<TestSceneType> types,
              std::vector<uint32_t> imageKinds = {}, std::vector<uint32_t> fileTypes = {})
        : category_(category), categoryName_(categoryName), imageKinds_(imageKinds), fileTypes_(fileTypes) {
        RegisterKind(IID_kvISceneType);
        SetInfo(categoryName, 1, 0, 0, 2, false);
        for (const TestSceneType& t : types) {
            FileTypeInfo info{};
            info.type = t.code;
            // types_ owns this record until the destructor clears it.
            info.name = MakeTextRecord(t.name);
            types_.push_back(info);
        }
        // With an empty list the type stays 0 and SetSceneType refuses every code.
        if (!types_.empty()) type_ = types_.front().type;
    }
    ~TestScene() override {
        for (FileTypeInfo& t : types_) t.name.Clear();
    }

    kvResult STDMETHODCALLTYPE GetSceneTypeInfo(SceneTypeInfo* info) override {
        if (!info) return kNullPointer;
        // The caller fills in size before the call. A larger structure is accepted; a smaller one
        // is refused before anything is written to it.
        if (info->size < sizeof(SceneTypeInfo)) return kInvalidArg;
        info->category = category_;
        SafeArrayString name = MakeTextRecord(categoryName_);
        FillTextRecord(name, &info->name);
        name.Clear();
        info->typeCount = uint32_t(types_.size());
        // This array and the two below are lent, not copied: they belong to the scene and are
        // valid only while it lives.
        info->types = types_.data();
        info->imageKindCount = uint32_t(imageKinds_.size());
        info->imageKinds = imageKinds_.data();
        info->fileTypeCount = uint32_t(fileTypes_.size());
        info->fileTypes = fileTypes_.data();
        info->flag = 0;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetSceneType(uint32_t* type) override {
        if (!type) return kNullPointer;
        // A negative typeResult returns before *type is written, so the caller keeps its old
        // value: TestWorkspace::AutoStitch, which starts from 0, would look up a stitcher for type
        // 0.
        if (typeResult < 0) return typeResult;
        *type = type_;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetSceneType(uint32_t type) override {
        // An unlisted code leaves the current type as it was. With 'fhmi' and '2hmi' listed, any
        // other code gets kInvalidArg.
        for (const FileTypeInfo& t : types_)
            if (t.type == type) {
                type_ = type;
                return kOk;
            }
        return kInvalidArg;
    }
    kvResult STDMETHODCALLTYPE SetName(SafeArrayString name) override {
        // The record is used up here: its text is copied, then it is cleared. That is why
        // MakeScene can pass a temporary and never clear it.
        sceneName_ = name.Ansi();
        name.Clear();
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetName(SafeArrayString* name) override {
        if (!name) return kNullPointer;
        // Each call fills the caller's record from a fresh one; the caller clears its own
        // afterwards, as ApplyFilter does.
        SafeArrayString text = MakeTextRecord(sceneName_);
        FillTextRecord(text, name);
        text.Clear();
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetModified(uint32_t modified) override {
        // Compared with 0 before narrowing, since a bare cast to eight bits would turn 256 into 0.
        modified_ = uint8_t(modified != 0);
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetModified(uint8_t* modified) override {
        if (!modified) return kNullPointer;
        *modified = modified_;
        return kOk;
    }
    // Begin and end are not counted, so an unbalanced pair goes unnoticed.
    kvResult STDMETHODCALLTYPE BeginChange(uint32_t, uint32_t) override { return kOk; }
    kvResult STDMETHODCALLTYPE EndChange(uint32_t, uint32_t, uint32_t) override { return kOk; }
    kvResult STDMETHODCALLTYPE GetSourceImageCount(uint32_t* count) override {
        // A null count is tolerated here and still answers kOk. The count of 0 agrees with the
        // indexed calls below, which refuse every index.
        if (count) *count = 0;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetSourceImage(uint32_t, kvIImageSource*) override { return kInvalidArg; }
    kvResult STDMETHODCALLTYPE GetSourceImage(uint32_t, kvIImageSource**) override { return kInvalidArg; }
    kvResult STDMETHODCALLTYPE GetKindCount(uint32_t* count) override {
        if (count) *count = 0;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetKind(uint32_t, uint32_t*) override { return kInvalidArg; }
    // The image is accepted but dropped, so reading it back through GetKindImage still fails.
    kvResult STDMETHODCALLTYPE SetKindImage(uint32_t, kvIImage*) override { return kOk; }
    kvResult STDMETHODCALLTYPE GetKindImage(uint32_t, kvIImage**) override { return kFail; }
    kvResult STDMETHODCALLTYPE SetCurrentKind(uint32_t) override { return kOk; }
    kvResult STDMETHODCALLTYPE GetCurrentKind(uint32_t* kind) override {
        if (kind) *kind = 0;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetView(ViewRecord view) override {
        view_ = view;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetView(ViewRecord* view) override {
        if (!view) return kNullPointer;
        *view = view_;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE SetSourceView(uint32_t, ViewRecord) override { return kInvalidArg; }
    kvResult STDMETHODCALLTYPE GetSourceView(uint32_t, ViewRecord*) override { return kInvalidArg; }
    kvResult STDMETHODCALLTYPE GetMetaDataCount(uint32_t* count) override {
        if (count) *count = 0;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetMetaDataKey(uint32_t, uint32_t*) override { return kInvalidArg; }
    kvResult STDMETHODCALLTYPE GetMetaData(uint32_t, kvIProperty**) override { return kInvalidArg; }
    kvResult STDMETHODCALLTYPE SetMetaData(uint32_t, kvIProperty*) override { return kOk; }
    kvResult STDMETHODCALLTYPE Save(const char*) override { return kFail; }

    // What GetSceneType answers when negative (a scene that cannot say its type).
    kvResult typeResult = kOk;

private:
    uint32_t category_;
    std::string categoryName_;
    // Filled only in the constructor; growing it later could move the array that GetSceneTypeInfo
    // has lent out.
    std::vector<FileTypeInfo> types_;
    std::vector<uint32_t> imageKinds_;
    std::vector<uint32_t> fileTypes_;
    uint32_t type_ = 0;
    std::string sceneName_;
    ViewRecord view_{};
    uint8_t modified_ = 0;
};

}  // namespace kuvo::testing
