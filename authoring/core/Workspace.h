#pragma once
// The core object of the authoring program and the host interface every plug-in object
// receives. Its state lives in facets, each with its header, so that a line says what it may
// touch: the plug-in registries (core/PluginRegistry.h, which owns the plug-in manager), the open
// scenes with their selection and the scene shown (core/SceneList.h), the queued outputs of the
// export task (core/OutputQueue.h) and paint mode with the image view's preview
// (core/PaintSession.h). The workspace itself keeps the task thread (core/TaskThread.h, which
// sees it only as its TaskOwner), the two undo stacks, the value store shared by plug-ins, the
// colours, the progress fields, the cancel request, the error text and the notification sink.
//
// Threads and the workspace lock: the user interface calls the workspace on its own thread, the
// task thread runs task bodies and every plug-in call they make. One recursive workspace lock
// guards the scene list and the current scene, the registries' lists, preferred orders and mixer
// selection, the output queue, the undo stacks, the value store, the colours and opacity, the
// progress fields, the cancel request, the error text and the sink pointer; the facets take it
// themselves or are called under it. It is held only for short bookkeeping and never while the
// workspace calls a sink, a task body, an undo command or a scene operation that takes the
// scene's own lock, so a scene (which holds its lock while it calls the host) cannot deadlock
// against it. Lock order: the workspace lock before the task queue mutex; the task thread never
// takes the workspace lock while it holds the queue mutex. A sink replaced with SetSink must stay
// valid until the task that was running then has finished (OnTaskFinished).
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/interfaces/PluginInterfaces.h"
#include "basic/graphic/BufferPixmap.h"
#include "basic/simple/Buffer.h"
#include "basic/simple/Exception.h"
#include "basic/simple/Mutex.h"
#include "basic/simple/Path.h"
#include "basic/simple/String.h"
#include "core/OutputQueue.h"
#include "core/PaintSession.h"
#include "core/PluginRegistry.h"
#include "core/SceneList.h"
#include "core/TaskThread.h"
#include "core/Undo.h"
#include "core/WorkspaceSink.h"

namespace kuvo {

class ScenePreview;

class Workspace : public kvIWorkspace, public virtual Unknown, public TaskOwner, private PaintSessionOwner {
public:
    // The scenes the workspace keeps in memory at most.
    static constexpr size_t kCachedSceneLimit = 8;
    static constexpr uint32_t kUndoLimit = 100;

    // Takes over one reference of the manager; with null the workspace creates the authoring
    // program's plug-in manager. Nothing is loaded yet.
    explicit Workspace(kvIComponentManager* manager = nullptr);
    ~Workspace() override;
    KUVO_UNKNOWN_ENTRIES

    // Loads the plug-ins, builds the registries, starts the task thread (below normal priority)
    // and fills the host information. Called once, on the user-interface thread: it makes that
    // thread the one plug-ins' dialogs run on (UiThread::EnsureWindow).
    void Initialize(const Path& tempFolder, const String& productName, uint8_t flag,
                    const String& versionText);
    // Cancels the tasks, stops the task thread, empties the value store, the registries, the
    // scene list and the undo stacks. A second call does nothing.
    void Shutdown();

    // Open scenes.
    uint32_t GetSceneCount();
    kvISceneType* GetScene(uint32_t index);  // a reference added, or null
    // A new open scene of a registered type, appended; the caller receives the creation reference.
    kvISceneType* CreateScene(uint32_t typeCode, const String& name);
    // Opens the scene at min(index, count). A scene already open is moved there; a scene whose
    // type cannot be read is refused and stays where it was.
    void AddScene(uint32_t index, kvISceneType* scene);
    // That scene, or every selected one with null.
    void CloseScenes(kvISceneType* scene);
    void SelectScenes(kvISceneType* scene, uint8_t selected);
    bool IsSceneSelected(kvISceneType* scene);
    uint32_t GetSelectedSceneCount();
    // 0 with none selected, their common type, or 0xFFFFFFFF when they differ.
    uint32_t GetSelectedSceneType();
    void SetCurrentScene(kvISceneType* scene, uint32_t viewKind, uint32_t imageIndex);
    kvISceneType* GetCurrentScene(uint32_t* viewKind, uint32_t* imageIndex) override;  // a reference added
    bool IsSceneModified(kvISceneType* scene);

    void SetSink(WorkspaceSink* sink);
    void SetMainWindow(HWND window);
    HWND GetMainWindow();

    // Tasks. 0 nothing queued, 1 queued, 2 queued without scenes already being stitched.
    int32_t QueueTask(const TaskRequest& request);
    uint32_t GetTaskCount(kvISceneType* scene);
    void CancelAllTasks();
    void ClearCancel(uint32_t taskId);
    // The progress range of the running task body: a part of the task maps a plug-in's 0 to 100
    // onto offset + scale x percent / 100, and shows the prefix, when set, instead of its text.
    void SetProgressRange(uint8_t offset, uint8_t scale, const String& prefix);
    String GetErrorText();
    void SetErrorText(const String& text);
    // Both stacks take the workspace lock for Push, Undo and Redo and run the commands outside it:
    // the Edit menu undoes and redoes on the user-interface thread while tasks push. Never call
    // Undo or Redo with the workspace lock held.
    UndoStack& SceneUndo() { return sceneUndo_; }
    // The stack the Edit menu's Undo and Redo work on: the paint stack while paint mode is on
    // (Undo steps through the strokes), else the scene stack.
    virtual UndoStack* GetUndoStack() { return IsPaintMode() ? &paintUndo_ : &sceneUndo_; }
    UndoStack& PaintUndo() { return paintUndo_; }
    // The workspace lock, for callers that read the undo stacks (not around Undo or Redo).
    Mutex& Lock() { return workspaceLock_; }

    // What the task thread calls while it runs a task (TaskOwner).
    void NotifyTaskStarted() override;
    void NotifyTaskFinished(int32_t result) override;
    void ResetProgress() override;
    int32_t RunTaskBody(Task& task, kvISceneType* scene) override;
    void ShowTaskResult(kvISceneType* scene) override;
    // Closes the task's undo group when it recorded a change, else takes it off the stack and
    // deletes it; clears the cancel request.
    void FinishTask(Task& task) override;

    // Plug-in registries (core/PluginRegistry.h).
    PluginRegistry& Registry() { return registry_; }
    void LoadPlugins() { registry_.Load(); }
    kvResult CreatePluginObject(const GUID& classId, const GUID& iid, void** out) {
        return registry_.CreatePluginObject(classId, iid, out);
    }
    uint32_t GetPluginCount() { return registry_.GetPluginCount(); }
    void GetPluginDescription(PluginDescription* out, uint32_t index) {
        registry_.GetPluginDescription(out, index);
    }
    uint32_t GetSceneTypeCount() { return registry_.GetSceneTypeCount(); }
    // A copy of the category: the name is a new record the caller destroys; the arrays are lent.
    void GetSceneTypeInfo(SceneTypeInfo* out, uint32_t index) { registry_.GetSceneTypeInfo(out, index); }
    uint32_t GetFileTypeCount(uint32_t category) { return registry_.GetFileTypeCount(category); }
    // The name is a new record the caller destroys; icon, slot images and labels are lent.
    void GetFileTypeInfo(FileTypeInfo* out, uint32_t category, uint32_t index) {
        registry_.GetFileTypeInfo(out, category, index);
    }
    uint32_t GetImageFileTypeCount() { return registry_.GetImageFileTypeCount(); }
    uint32_t GetImageFileType(uint32_t index) { return registry_.GetImageFileType(index); }
    uint32_t GetImageLoaderCount(uint32_t fileType) { return registry_.GetImageLoaderCount(fileType); }
    const PluginEntry* GetImageLoaderInfo(uint32_t fileType, uint32_t index) {
        return registry_.GetImageLoaderInfo(fileType, index);
    }
    void SetPreferredImageLoader(uint32_t fileType, const GUID& classId) {
        registry_.SetPreferredImageLoader(fileType, classId);
    }
    uint32_t GetAutoStitcherCount(uint32_t type) { return registry_.GetAutoStitcherCount(type); }
    const PluginEntry* GetAutoStitcherInfo(uint32_t index, uint32_t type) {
        return registry_.GetAutoStitcherInfo(index, type);
    }
    void SetPreferredAutoStitcher(uint32_t type, const GUID& classId) {
        registry_.SetPreferredAutoStitcher(type, classId);
    }
    uint32_t GetManualStitcherCount(uint32_t type) { return registry_.GetManualStitcherCount(type); }
    const PluginEntry* GetManualStitcherInfo(uint32_t index, uint32_t type) {
        return registry_.GetManualStitcherInfo(index, type);
    }
    void SetPreferredManualStitcher(uint32_t type, const GUID& classId) {
        registry_.SetPreferredManualStitcher(type, classId);
    }
    uint32_t GetExporterCount() { return registry_.GetExporterCount(); }
    String GetExporterName(uint32_t index) { return registry_.GetExporterName(index); }
    kvIExporterPlugin* CreateExporter(uint32_t index) { return registry_.CreateExporter(index); }
    uint32_t GetFilterCount() { return registry_.GetFilterCount(); }
    String GetFilterName(uint32_t index) { return registry_.GetFilterName(index); }
    uint32_t GetFilterCommandCount(const String& group) { return registry_.GetFilterCommandCount(group); }
    // The texts are new records the caller destroys.
    void GetFilterCommand(FilterInfo* out, const String& group, uint32_t index) {
        registry_.GetFilterCommand(out, group, index);
    }
    void GetFilterMenuItem(FilterInfo* out, uint32_t position) { registry_.GetFilterMenuItem(out, position); }
    kvIFilter* GetFilterByCommand(uint32_t position) { return registry_.GetFilterByCommand(position); }
    uint32_t GetPropertyPluginCount() { return registry_.GetPropertyPluginCount(); }
    String GetPropertyPluginName(uint32_t index) { return registry_.GetPropertyPluginName(index); }
    uint32_t GetPropertyCount(const String& group) { return registry_.GetPropertyCount(group); }
    void GetProperty(MetaDataInfo* out, const String& group, uint32_t index) {
        registry_.GetProperty(out, group, index);
    }
    void GetPropertyMenuItem(MetaDataInfo* out, uint32_t position) {
        registry_.GetPropertyMenuItem(out, position);
    }
    kvIMetaData* GetPropertyPluginByCommand(uint32_t position) {
        return registry_.GetPropertyPluginByCommand(position);
    }
    uint32_t GetPaintToolCount() { return registry_.GetPaintToolCount(); }
    // The name is a new record the caller destroys; the button image is lent.
    void GetPaintToolInfo(ToolInfo* out, uint32_t index) { registry_.GetPaintToolInfo(out, index); }
    // A reference added; null past the count.
    kvIPaintTool* GetPaintTool(uint32_t index) { return registry_.GetPaintTool(index); }
    bool HasWarp(uint32_t imageKind) { return registry_.HasWarp(imageKind); }
    kvIWarp* CreateWarp(uint32_t imageKind) { return registry_.CreateWarp(imageKind); }
    uint32_t GetMixerCount() { return registry_.GetMixerCount(); }
    uint32_t GetMinimumMixCount() { return registry_.GetMinimumMixCount(); }
    kvIImageMixer* CreateMixer(uint32_t index) { return registry_.CreateMixer(index); }
    kvResult SelectMixer(uint32_t index, uint32_t sourcesPerMix) {
        return registry_.SelectMixer(index, sourcesPerMix);
    }
    int32_t GetSelectedMixer() { return registry_.GetSelectedMixer(); }
    int32_t GetSourcesPerMix() { return registry_.GetSourcesPerMix(); }

    // Stitchers, filters and metadata plug-ins for the task bodies (WorkspaceTasks.cpp): new
    // objects, one reference for the caller, or null.
    kvIAutoStitcher* CreateAutoStitcher(kvISceneType* scene);
    kvIManualStitcher* CreateManualStitcher(kvISceneType* scene);
    // For that scene, or with null for the selected scenes: whether a stitcher exists.
    bool CanAutoStitch(kvISceneType* scene);
    bool CanManualStitch(kvISceneType* scene);
    // The index-th command of the group whose text equals groupText byte for byte.
    kvIFilter* CreateFilter(const String& groupText, uint32_t index) {
        return registry_.CreateFilter(groupText, index);
    }
    kvIMetaData* CreatePropertyPlugin(const String& groupText, uint32_t index) {
        return registry_.CreatePropertyPlugin(groupText, index);
    }
    // Mixes one group of scenes into a new open scene (its creation reference for the caller
    // through newScene, null on failure or cancel); the group's scenes are closed on success.
    int32_t MixSceneGroup(const std::vector<kvISceneType*>& group, kvISceneType** newScene);

    // Queued outputs (core/OutputQueue.h), written by the export task (WorkspaceOutputs.cpp).
    void AddOutput(kvISceneType* scene, kvIExporterPlugin* exporter, const String& name);
    void RemoveOutput(kvISceneType* scene, kvIExporterPlugin* exporter, const String& name);
    void SetOutputFolder(const URL& folder);
    void ClearOutputs();
    int32_t GetOutputCount();
    void SetPreferAutoStitch(uint8_t value);
    bool CanExportScene(kvIExporterPlugin* exporter, kvISceneType* scene);

    // kvIWorkspace.
    kvResult STDMETHODCALLTYPE GetHostInfo(HostInfo* info) override;
    kvResult STDMETHODCALLTYPE GetComponentManager(kvIComponentManager** manager) override;
    kvResult STDMETHODCALLTYPE GetImageTypeCount(uint32_t imageKind, uint32_t* count) override;
    kvResult STDMETHODCALLTYPE GetImageType(uint32_t imageKind, uint32_t index, uint32_t* fileType) override;
    kvResult STDMETHODCALLTYPE CreateImageLoader(const char* path, kvIImageLoader** loader) override;
    kvResult STDMETHODCALLTYPE GetSceneCountAt(uint32_t* count) override;
    kvResult STDMETHODCALLTYPE GetSceneAt(uint32_t index, kvISceneType** scene) override;
    kvResult STDMETHODCALLTYPE IsSceneSelectedAt(kvISceneType* scene, uint8_t* selected) override;
    kvResult STDMETHODCALLTYPE BeginChange(kvIPlugin* sender, uint32_t code, uint32_t id) override;
    kvResult STDMETHODCALLTYPE EndChange(kvIPlugin* sender, uint32_t code, uint32_t id,
                                         uint32_t commit) override;
    kvResult STDMETHODCALLTYPE GetBrush(kvIBrush** brush) override;
    kvResult STDMETHODCALLTYPE GetForegroundColor(ColorValue* colour) override;
    kvResult STDMETHODCALLTYPE SetForegroundColor(const ColorValue* colour) override;
    kvResult STDMETHODCALLTYPE GetBackgroundColor(ColorValue* colour) override;
    kvResult STDMETHODCALLTYPE SetBackgroundColor(const ColorValue* colour) override;
    kvResult STDMETHODCALLTYPE GetOpacity(int32_t* opacity) override;
    kvResult STDMETHODCALLTYPE GetSelectionMask(kvIImage** mask) override;
    kvResult STDMETHODCALLTYPE ClearSelectionMask() override;
    kvResult STDMETHODCALLTYPE MaskRectangle(const RectRecord* rect, uint32_t mode) override;
    kvResult STDMETHODCALLTYPE MaskPolygon(const PointRecord* points, uint32_t count, uint32_t mode) override;
    kvResult STDMETHODCALLTYPE GetViewInfo(HWND* window, ViewRectRecord* rect) override;
    kvResult STDMETHODCALLTYPE GetDisplayedImage(kvIImage** image) override;
    kvResult STDMETHODCALLTYPE ReportProgress(HostTag hostTag, SafeArrayString text,
                                              uint32_t percent) override;
    kvResult STDMETHODCALLTYPE GetValueCount(uint32_t* count) override;
    kvResult STDMETHODCALLTYPE GetValueKey(uint32_t index, uint32_t* key) override;
    kvResult STDMETHODCALLTYPE GetValueSize(uint32_t key, uint32_t* size) override;
    kvResult STDMETHODCALLTYPE GetValue(uint32_t key, void* buffer) override;
    kvResult STDMETHODCALLTYPE SetValue(uint32_t key, const void* data, uint32_t length) override;
    kvResult STDMETHODCALLTYPE TouchCachedImage(kvISceneType* scene) override;
    // The program folder and the shared data folder "<common files>\Kuvo\Scenewright" (made
    // when missing), separated by ";".
    String STDMETHODCALLTYPE GetDataFolder() override;

    uint32_t GetCancelRequest();
    Path GetTempFolder();

    // Paint mode and the image view's preview (core/PaintSession.h, which says what each does).
    PaintSession& Paint() { return paint_; }
    void SetBrush(kvIBrush* brush) { paint_.SetBrush(brush); }
    void SetOpacity(int32_t opacity) { paint_.SetOpacity(opacity); }
    kvResult ActivatePaintTool(kvIPaintTool* tool) { return paint_.Activate(tool); }
    void DeactivatePaintTool() { paint_.Deactivate(); }
    kvResult EndPaintSession() { return paint_.End(); }
    kvResult ReactivatePaintTool() { return paint_.Reactivate(); }
    bool IsPaintMode() { return paint_.IsPaintMode(); }
    kvIPaintTool* GetActivePaintTool() { return paint_.GetActiveTool(); }  // no reference added
    bool CommitPaintStrokes() { return paint_.CommitStrokes(); }
    void SetShownImage(kvIImage* image, HWND view, const ViewRectRecord& rect) {
        paint_.SetShownImage(image, view, rect);
    }
    void AttachView(HWND window) { paint_.AttachView(window); }
    int32_t SetIdleImage(kvIImage* image) { return paint_.SetIdleImage(image); }
    ScenePreview* GetPreview() { return paint_.GetPreview(); }  // no reference added
    void RedrawPreview() { paint_.RedrawPreview(); }

protected:
    // The task bodies, run on the task thread for one scene each (a class that replaces them
    // calls Shutdown in its own destructor, so that no body runs while it is destroyed): the plug-in's result
    // passed on (negative failure, 1 cancelled). A failing body writes the error text. The bodies here only
    // report that the work is not available in this build.
    virtual int32_t MixScenes(Task& task, kvISceneType* scene);
    virtual int32_t AutoStitch(kvISceneType* scene);
    virtual int32_t ManualStitch(kvISceneType* scene);
    virtual int32_t ApplyFilter(kvISceneType* scene, uint32_t viewKind, uint8_t severalScenes,
                                kvIFilter* filter);
    virtual int32_t SetProperty(kvISceneType* scene, kvIMetaData* metaData);
    virtual int32_t ExportScene(kvISceneType* scene);
    // Writes "<action> <scene name>\nError 0x%08X" into the error text.
    void SetTaskError(const char* action, kvISceneType* scene, int32_t code);
    // Redraws the image view from the current scene; nothing until the view exists.
    virtual void UpdatePreview() { paint_.UpdatePreview(); }
    // The warp that carries a painting period back into an image of that kind (the registered
    // one here).
    bool HasPaintWarp(uint32_t imageKind) override { return HasWarp(imageKind); }
    kvIWarp* CreatePaintWarp(uint32_t imageKind) override { return CreateWarp(imageKind); }

private:
    // PaintSessionOwner.
    bool IsSceneOpen(kvISceneType* scene) override;
    void ReportPaintFailure(kvISceneType* scene, kvResult code) override;
    // Change recording (ChangeRecording.cpp): a copy of the image's pixels kept under the code
    // and id in the sender's scene entry, when the sender is open; false when it is not.
    bool StoreSavedState(kvISceneType* scene, uint32_t code, uint32_t id,
                         std::unique_ptr<BufferPixmap> state);
    std::unique_ptr<BufferPixmap> TakeSavedState(kvISceneType* scene, uint32_t code, uint32_t id, bool* open);
    // The scene cache (SceneCache.cpp): a new, exclusively created swap file name in the
    // temporary folder; empty when none can be made.
    String MakeSwapFileName();
    void ForgetCachedScenes(const std::vector<kvISceneType*>& scenes);
    // The progress range without touching the prefix.
    void SetProgressPart(uint8_t offset, uint8_t scale);
    // Whether a stitcher takes the scene, or any selected scene when none is given.
    bool CanStitch(kvISceneType* scene, bool manual);

    // Declared first: the facets below are given it.
    Mutex workspaceLock_;
    uint32_t cancelRequest_ = 0;
    HostInfo hostInfo_;
    std::map<uint32_t, std::unique_ptr<Buffer>> values_;
    std::unique_ptr<TaskThread> taskThread_;
    HWND mainWindow_ = nullptr;

    PluginRegistry registry_;
    SceneList scenes_;
    OutputQueue outputs_;
    UndoStack sceneUndo_{kUndoLimit, &workspaceLock_};
    UndoStack paintUndo_{kUndoLimit, &workspaceLock_};
    PaintSession paint_;

    ColorValue foreground_{0, 0, 0};
    ColorValue background_{255, 255, 255};
    WorkspaceSink* sink_ = nullptr;
    String errorText_;
    uint8_t progressOffset_ = 0;
    uint8_t progressScale_ = 100;
    String progressPrefix_;
    Path tempFolder_;
    // Most recently used first; no references. Guarded by the cache mutex, which is taken before
    // any scene's lock and never while the workspace lock is held (a scene holding its lock may
    // call the host, which takes the workspace lock).
    std::vector<kvISceneType*> recentScenes_;
    Mutex cacheMutex_;
    bool initialized_ = false;
    bool shutDown_ = false;
};

}  // namespace kuvo
