// The host interface every plug-in object receives.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/PluginText.h"
#include "core/Workspace.h"

namespace kuvo {

// Answers plug-ins' questions about the host and takes their settings, progress reports and shared
// values. Each call that returns data checks its output pointer first and answers kNullPointer.
// Registry questions go to registry_ and the paint tools' calls to paint_, while colours, values
// and the progress mapping are fields of the workspace, read and written under workspaceLock_.
// ReportProgress is the one call that reaches the user interface, and it also carries a cancel
// request back to the plug-in.
kvResult Workspace::GetHostInfo(HostInfo* info) {
    if (!info) return kNullPointer;
    if (info->size < sizeof(HostInfo)) return kInvalidArg;
    AutoLock lock(&workspaceLock_);
    FillTextRecord(hostInfo_.productName, &info->productName);
    info->flag = hostInfo_.flag;
    std::memcpy(info->version, hostInfo_.version, sizeof info->version);
    return kOk;
}

kvResult Workspace::GetComponentManager(kvIComponentManager** manager) {
    if (!manager) return kNullPointer;
    *manager = registry_.GetManager();
    return kOk;
}

kvResult Workspace::GetImageTypeCount(uint32_t imageKind, uint32_t* count) {
    if (!count) return kNullPointer;
    *count = 0;
    return registry_.GetLoadableTypeCount(imageKind, count);
}

kvResult Workspace::GetImageType(uint32_t imageKind, uint32_t index, uint32_t* fileType) {
    if (!fileType) return kNullPointer;
    return registry_.GetLoadableType(imageKind, index, fileType);
}

// Finds the loader class by the path's type code, creates the object and hands its reference to
// the caller. The output pointer is written only on success, so a caller must look at the result
// before using it.
kvResult Workspace::CreateImageLoader(const char* path, kvIImageLoader** loader) {
    if (!loader) return kNullPointer;
    return Guarded([&]() -> kvResult {
        uint32_t code = Path(path ? path : "").GetTypeCode();
        GUID classId;
        if (!registry_.FindPreferredLoader(code, &classId)) return kFail;
        kvIImageLoader* created = nullptr;
        kvResult r = CreatePluginObject(classId, IID_kvIImageLoader, reinterpret_cast<void**>(&created));
        // A negative code is passed on as it is; a success that brought no object becomes kFail,
        // so success means there is a loader.
        if (r < 0 || !created) return r < 0 ? r : kFail;
        created->SetFileName(path);
        *loader = created;
        return r;
    });
}

kvResult Workspace::GetSceneCountAt(uint32_t* count) {
    if (!count) return kNullPointer;
    *count = GetSceneCount();
    return kOk;
}

kvResult Workspace::GetSceneAt(uint32_t index, kvISceneType** scene) {
    if (!scene) return kNullPointer;
    *scene = GetScene(index);
    // An index without a scene gives a null pointer and kInvalidArg together.
    return *scene ? kOk : kInvalidArg;
}

kvResult Workspace::IsSceneSelectedAt(kvISceneType* scene, uint8_t* selected) {
    if (!selected) return kNullPointer;
    *selected = IsSceneSelected(scene) ? 1 : 0;
    return kOk;
}

// BeginChange and EndChange: ChangeRecording.cpp (a paint tool's strokes go to the paint
// session). TouchCachedImage: SceneCache.cpp.

// The paint tools' brush, mask and view: the paint session's.
kvResult Workspace::GetBrush(kvIBrush** brush) { return paint_.GetBrush(brush); }
kvResult Workspace::GetSelectionMask(kvIImage** mask) { return paint_.GetSelectionMask(mask); }
kvResult Workspace::ClearSelectionMask() { return paint_.ClearSelectionMask(); }
kvResult Workspace::MaskRectangle(const RectRecord* rect, uint32_t mode) {
    return paint_.MaskRectangle(rect, mode);
}
kvResult Workspace::MaskPolygon(const PointRecord* points, uint32_t count, uint32_t mode) {
    return paint_.MaskPolygon(points, count, mode);
}
kvResult Workspace::GetViewInfo(HWND* window, ViewRectRecord* rect) {
    return paint_.GetViewInfo(window, rect);
}
kvResult Workspace::GetDisplayedImage(kvIImage** image) { return paint_.GetDisplayedImage(image); }

kvResult Workspace::GetForegroundColor(ColorValue* colour) {
    if (!colour) return kNullPointer;
    // The lock covers the whole structure copy, so a colour set on another thread is never read
    // half old and half new.
    AutoLock lock(&workspaceLock_);
    *colour = foreground_;
    return kOk;
}

kvResult Workspace::SetForegroundColor(const ColorValue* colour) {
    if (!colour) return kNullPointer;
    AutoLock lock(&workspaceLock_);
    foreground_ = *colour;
    return kOk;
}

kvResult Workspace::GetBackgroundColor(ColorValue* colour) {
    if (!colour) return kNullPointer;
    AutoLock lock(&workspaceLock_);
    *colour = background_;
    return kOk;
}

kvResult Workspace::SetBackgroundColor(const ColorValue* colour) {
    if (!colour) return kNullPointer;
    AutoLock lock(&workspaceLock_);
    background_ = *colour;
    return kOk;
}

kvResult Workspace::GetOpacity(int32_t* opacity) {
    if (!opacity) return kNullPointer;
    *opacity = paint_.GetOpacity();
    return kOk;
}

// Maps a plug-in's own percentage into the part of the task it covers and asks the sink whether to
// go on. Both kOk and kNotCompleted are normal answers here; the second tells the plug-in to stop.
// The text is cleared on every way out, so the caller must not use it afterwards.
kvResult Workspace::ReportProgress(HostTag, SafeArrayString text, uint32_t percent) {
    WorkspaceSink* sink;
    String shown;
    uint8_t mapped;
    {
        AutoLock lock(&workspaceLock_);
        if (cancelRequest_) {
            // Answered once: the plug-in stops and is not asked again.
            cancelRequest_ = 0;
            text.Clear();
            return kNotCompleted;
        }
        sink = sink_;
        // The percentage is scaled into the current part: with offset 25 and scale 25, a report of
        // 50 gives 25 + 25 * 50 / 100 = 37. Only the low byte of the report counts, so 300 is
        // taken as 44.
        mapped = uint8_t(progressOffset_ + progressScale_ * (percent % 256) / 100);
        // A prefix replaces the plug-in's text instead of standing before it. The text is copied
        // here because the array is cleared before the sink is called.
        shown = progressPrefix_.empty() ? String(text.Ansi()) : progressPrefix_;
    }
    text.Clear();
    // The sink is called outside the lock: it may wait for the user-interface thread, which may
    // be taking the lock in SetSink meanwhile.
    if (!sink) return kOk;
    // A refusal from the sink looks to the plug-in just like a pending cancel request.
    return sink->OnProgress(shown, mapped) ? kOk : kNotCompleted;
}

kvResult Workspace::GetValueCount(uint32_t* count) {
    if (!count) return kNullPointer;
    AutoLock lock(&workspaceLock_);
    *count = uint32_t(values_.size());
    return kOk;
}

// Numbers the keys in the container's own order, walking from the beginning each time. Adding or
// erasing a key can shift the numbers, so a listing holds only while no value is added or removed.
kvResult Workspace::GetValueKey(uint32_t index, uint32_t* key) {
    if (!key) return kNullPointer;
    AutoLock lock(&workspaceLock_);
    if (index >= values_.size()) return kInvalidArg;
    auto it = values_.begin();
    std::advance(it, index);
    *key = it->first;
    return kOk;
}

kvResult Workspace::GetValueSize(uint32_t key, uint32_t* size) {
    if (!size) return kNullPointer;
    AutoLock lock(&workspaceLock_);
    auto it = values_.find(key);
    if (it == values_.end()) return kInvalidArg;
    *size = it->second->GetSize();
    return kOk;
}

// Takes no buffer length: the caller must supply at least as many bytes as GetValueSize reports
// for the key.
kvResult Workspace::GetValue(uint32_t key, void* buffer) {
    if (!buffer) return kNullPointer;
    AutoLock lock(&workspaceLock_);
    auto it = values_.find(key);
    if (it == values_.end()) return kInvalidArg;
    if (it->second->GetSize()) std::memcpy(buffer, it->second->GetData(), it->second->GetSize());
    return kOk;
}

// Stores a private copy of the data under the key. Null data counts as length 0, and a zero length
// erases a key that exists; for a key not yet there it stores an empty block, whose size is then
// reported as 0.
kvResult Workspace::SetValue(uint32_t key, const void* data, uint32_t length) {
    return Guarded([&]() -> kvResult {
        if (!data) length = 0;
        AutoLock lock(&workspaceLock_);
        auto it = values_.find(key);
        if (it != values_.end() && length == 0) {
            values_.erase(it);
            return kOk;
        }
        // The new block is filled before it goes into the map, so a failed allocation leaves the
        // old value in place.
        auto block = std::make_unique<Buffer>(length);
        if (length) std::memcpy(block->GetData(), data, length);
        values_[key] = std::move(block);
        return kOk;
    });
}

// Returns two folders joined by a semicolon, the program's own first and the common data folder
// second, both without a trailing backslash.
String Workspace::GetDataFolder() {
    // Zeroed and one byte longer than the call may fill, so the text is terminated even when a
    // long path is cut.
    char program[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    String folder = Path(program).GetDirectory();
    if (!folder.empty()) folder.pop_back();  // the trailing backslash
    char common[260] = {};
    HKEY key = nullptr;
    // One byte is held back because a registry string may be stored without its terminating null.
    DWORD size = sizeof common - 1;
    bool read = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ,
                              &key) == ERROR_SUCCESS &&
                RegQueryValueExA(key, "CommonFilesDir", nullptr, nullptr, reinterpret_cast<BYTE*>(common),
                                 &size) == ERROR_SUCCESS;
    if (key) RegCloseKey(key);
    String data = String(read ? common : "C:\\Program Files\\Common Files") + "\\Kuvo\\Scenewright";
    // The result is ignored, since the call also fails when the folder already exists.
    CreateDirectoryA(data.GetText(), nullptr);
    return folder + ";" + data;
}

}  // namespace kuvo
