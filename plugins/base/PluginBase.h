#pragma once
// What every plug-in object shares: name, version and preferences flag, the host and its tag,
// settings blobs by identifier, the about image, the defaults file beside the library, and the
// log line. A plug-in class derives from PluginObject<its kind interface>, which routes the
// kvIPlugin slots of that interface to PluginBase.
#include <windows.h>

#include <map>
#include <memory>
#include <vector>

#include "base/PluginText.h"
#include "base/interfaces/PluginInterface.h"
#include "base/interfaces/WorkspaceInterface.h"
#include "basic/graphic/BufferPixmap.h"
#include "basic/graphic/Font.h"
#include "basic/simple/Buffer.h"
#include "basic/simple/Exception.h"

namespace kuvo {

class PluginBase : public virtual Unknown {
public:
    PluginBase();
    ~PluginBase() override;

    // The kvIPlugin operations (PluginObject forwards its slots here).
    kvResult SetWorkspace(kvIWorkspace* workspace);
    kvResult GetInfo(PluginInfo* info);
    kvResult ShowPreferences(HWND owner);
    kvResult SetHostTag(HostTag tag);
    kvResult GetHostTag(HostTag* tag);
    kvResult GetSettingCount(uint32_t* count);
    kvResult GetSettingId(uint32_t index, uint32_t* id);
    kvResult GetSettingSize(uint32_t id, uint32_t* size);
    kvResult GetSetting(uint32_t id, void* buffer);
    kvResult SetSetting(uint32_t id, const void* data, uint32_t length);
    kvResult GetAboutImage(kvIImage** image);

    // The preferences handler, called by ShowPreferences only when the plug-in declared
    // preferences; the base answers kSeekUnsupported.
    virtual kvResult OnPreferences(HWND owner);

    // Registration, for the plug-in's constructor.
    void SetInfo(const String& name, uint8_t first, uint8_t second, uint8_t third, uint8_t fourth,
                 bool hasPreferences);
    // Null fonts take the defaults: "Verdana" 12 points black for the version text, "Verdana"
    // 14 points white for the long name. A negative x centres that text.
    void SetAboutInfo(uint32_t bitmapId, const Point& versionPosition, const String& longName,
                      const Point& longNamePosition, const Font* versionFont = nullptr,
                      const Font* longNameFont = nullptr);

    // A bitmap resource of the plug-in library as a new 'ARGB' pixmap owned by the caller; null
    // when the library has no such bitmap.
    BufferPixmap* LoadBitmapImage(uint32_t bitmapId) const;
    // Draws a text into the about pixmap at position (x < 0: centred), wrapped at its width.
    void DrawAboutText(BufferPixmap* pixmap, const String& text, const Point& position,
                       const Font& font) const;

    // Defaults file "<library>.cfg" beside the plug-in library: a TagData document with root
    // 'KVRT' and one 'bin ' chunk per setting, in the order of first addition.
    // Copies the setting (first the object's own, then the file's) into a record of exactly
    // size bytes; a stored blob of another size is refused. True when copied.
    bool LoadDefaultSetting(uint32_t id, void* buffer, uint32_t size);
    // The same for a setting of any size.
    bool LoadDefaultSetting(uint32_t id, std::vector<uint8_t>* value);
    // Stores the setting in the file (and first in the object with alsoInObject). The file is
    // written to a temporary file beside it and renamed over it; false when the object refused
    // the blob, or when the file could not be opened or written. A damaged file is kept aside
    // as "<library>.cfg.damaged" (".damaged2", ... when that name is taken; the log line names
    // it) and a fresh file takes its place.
    bool SaveDefaultSetting(uint32_t id, const void* data, uint32_t length, bool alsoInObject);
    // Removes the setting from the file (not from the object); false when the file could not be
    // opened or written. A damaged file is kept aside as by SaveDefaultSetting.
    bool DeleteDefaultSetting(uint32_t id);
    // The defaults file's path: the library's path with its extension replaced by ".cfg".
    String DefaultsPath() const;

    // The log line, appended to "kuvo.log" beside the host program when that file exists.
    static bool WriteLog(const String& what, const String& sourceFile, int32_t line, int32_t code1,
                         int32_t code2);
    static bool WriteLog(const Exception& e) {
        return WriteLog(e.className, e.sourceFile, e.line, e.code, e.systemError);
    }

    // Reports progress to the host with this object's host tag and a copy of the text (the host
    // destroys the copy). The host's answer: 0 goes on, 1 asks to stop; 0 without a host.
    kvResult ReportProgress(const String& text, uint32_t percent) const;
    kvResult ReportProgress(const SafeArrayString& text, uint32_t percent) const;

    kvIWorkspace* GetWorkspace() const { return workspace_.Get(); }
    HostTag GetTag() const { return hostTag_; }
    const SafeArrayString& GetName() const { return name_; }
    // The module of the plug-in library (the program's own in a test linking this base).
    static HMODULE Module();

protected:
    std::map<uint32_t, std::unique_ptr<Buffer>> settings_;
    ComPtr<kvIWorkspace> workspace_;
    SafeArrayString name_;
    uint8_t version_[4] = {0, 0, 0, 0};
    uint8_t hasPreferences_ = 0;
    HostTag hostTag_ = 0;
    uint32_t aboutBitmap_ = 0;
    Point versionPosition_;
    String longName_;
    Point longNamePosition_;
    std::unique_ptr<Font> versionFont_;
    std::unique_ptr<Font> longNameFont_;
};

// The kvIPlugin slots routed to PluginBase, for a class that implements kvIPlugin through more
// than one interface (PluginObject uses them for its one).
#define KUVO_PLUGIN_ENTRIES                                                                          \
    kvResult STDMETHODCALLTYPE SetWorkspace(kvIWorkspace* w) override {                              \
        return ::kuvo::PluginBase::SetWorkspace(w);                                                  \
    }                                                                                                \
    kvResult STDMETHODCALLTYPE GetInfo(::kuvo::PluginInfo* info) override {                          \
        return ::kuvo::PluginBase::GetInfo(info);                                                    \
    }                                                                                                \
    kvResult STDMETHODCALLTYPE ShowPreferences(HWND owner) override {                                \
        return ::kuvo::PluginBase::ShowPreferences(owner);                                           \
    }                                                                                                \
    kvResult STDMETHODCALLTYPE SetHostTag(::kuvo::HostTag tag) override {                            \
        return ::kuvo::PluginBase::SetHostTag(tag);                                                  \
    }                                                                                                \
    kvResult STDMETHODCALLTYPE GetHostTag(::kuvo::HostTag* tag) override {                           \
        return ::kuvo::PluginBase::GetHostTag(tag);                                                  \
    }                                                                                                \
    kvResult STDMETHODCALLTYPE GetSettingCount(uint32_t* count) override {                           \
        return ::kuvo::PluginBase::GetSettingCount(count);                                           \
    }                                                                                                \
    kvResult STDMETHODCALLTYPE GetSettingId(uint32_t index, uint32_t* id) override {                 \
        return ::kuvo::PluginBase::GetSettingId(index, id);                                          \
    }                                                                                                \
    kvResult STDMETHODCALLTYPE GetSettingSize(uint32_t id, uint32_t* size) override {                \
        return ::kuvo::PluginBase::GetSettingSize(id, size);                                         \
    }                                                                                                \
    kvResult STDMETHODCALLTYPE GetSetting(uint32_t id, void* buffer) override {                      \
        return ::kuvo::PluginBase::GetSetting(id, buffer);                                           \
    }                                                                                                \
    kvResult STDMETHODCALLTYPE SetSetting(uint32_t id, const void* data, uint32_t length) override { \
        return ::kuvo::PluginBase::SetSetting(id, data, length);                                     \
    }                                                                                                \
    kvResult STDMETHODCALLTYPE GetAboutImage(kvIImage** image) override {                            \
        return ::kuvo::PluginBase::GetAboutImage(image);                                             \
    }

// The kvIPlugin slots of a kind interface I routed to PluginBase. Its constructor registers
// kvIUnknown and kvIPlugin for the object's I; the kind base registers its own identifiers.
template <class I>
class PluginObject : public I, public PluginBase {
public:
    PluginObject() {
        RegisterInterface(IID_kvIUnknown, static_cast<I*>(this));
        RegisterInterface(IID_kvIPlugin, static_cast<I*>(this));
    }
    KUVO_UNKNOWN_ENTRIES

    KUVO_PLUGIN_ENTRIES

protected:
    // Maps further identifiers (the kind identifier, an intermediate interface) to the object's I.
    void RegisterKind(const GUID& iid) { RegisterInterface(iid, static_cast<I*>(this)); }
};

}  // namespace kuvo

// The entry point and only export of a plug-in library with one class: kvoGetObjectFactory hands
// out a factory that creates Class for classId (version: kuvo::kPluginClassVersion unless given).
#define KUVO_PLUGIN_LIBRARY(Class, classId, version)                                                         \
    namespace {                                                                                              \
    const ::kuvo::ComponentClass kvoPluginClasses[] = {{classId, version, &::kuvo::CreateComponent<Class>}}; \
    }                                                                                                        \
    KUVO_COMPONENT_LIBRARY(kvoPluginClasses)
