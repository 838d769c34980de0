#pragma once
// The core object of the authoring program: the open scenes with their selection and the scene
// shown, the plug-in manager and the registries of plug-ins by kind, the task thread that runs
// all long work, the undo stacks, the value store shared by plug-ins and the notification sink.
// The same object is the host interface every plug-in object receives.
//
// Threads and the workspace lock: the user interface calls the workspace on its own thread, the
// task thread runs task bodies and every plug-in call they make. One recursive workspace lock
// guards the scene list and the current scene, the registries' preferred orders and the mixer
// selection, the undo stacks, the value store, the colours and opacity, the progress fields, the
// cancel request, the error text and the sink pointer. It is held only for short bookkeeping and
// never while the workspace calls a sink, a task body or a scene operation that takes the scene's
// own lock, so a scene (which holds its lock while it calls the host) cannot deadlock against
// it. Lock order: the workspace lock before the task queue mutex; the task thread never takes the
// workspace lock while it holds the queue mutex. A sink replaced with SetSink must stay valid
// until the task that was running then has finished (OnTaskFinished).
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
#include "core/TaskThread.h"
#include "core/Undo.h"
#include "core/WorkspaceSink.h"

namespace kuvo {

class ScenePreview;

// A registered plug-in: its name and class, for CreatePluginObject.
struct PluginEntry {
    String name;
    GUID classId;
};

// A filter or metadata command: the object made at registration is kept and asked again for its
// information record whenever the command's record is wanted.
struct CommandEntry {
    String command;
    GUID classId;
    ComPtr<kvIPlugin> object;  // the kvIFilter or kvIMetaData interface
};

struct CommandGroup {
    String text;
    std::vector<std::unique_ptr<CommandEntry>> commands;
};

// For the About Plug-ins list: the kind identifier is all zero when the plug-in answers no kind,
// the object (a reference for the caller) null when it cannot be created.
struct PluginDescription {
    String name;
    GUID kind;
    kvIPlugin* object;
};

class Workspace : public kvIWorkspace, public virtual Unknown {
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
    kvISceneType* GetCurrentScene(uint32_t* viewKind, uint32_t* imageIndex);  // a reference added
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
    UndoStack& SceneUndo() { return sceneUndo_; }
    // The stack the Edit menu's Undo and Redo work on: the paint stack while paint mode is on
    // (Undo steps through the strokes), else the scene stack.
    virtual UndoStack* GetUndoStack() { return IsPaintMode() ? &paintUndo_ : &sceneUndo_; }
    UndoStack& PaintUndo() { return paintUndo_; }
    // The workspace lock, for callers that read the undo stacks.
    Mutex& Lock() { return workspaceLock_; }

    // What the task thread calls while it runs a task.
    void NotifyTaskStarted();
    void NotifyTaskFinished(int32_t result);
    void ResetProgress();
    int32_t RunTaskBody(Task& task, kvISceneType* scene);
    void ShowTaskResult(kvISceneType* scene);
    // Closes the task's undo group when it recorded a change, else takes it off the stack and
    // deletes it; clears the cancel request.
    void FinishTask(Task& task);

    // Plug-in registries.
    void LoadPlugins();
    kvResult CreatePluginObject(const GUID& classId, const GUID& iid, void** out);
    uint32_t GetPluginCount();
    void GetPluginDescription(PluginDescription* out, uint32_t index);
    uint32_t GetSceneTypeCount();
    // A copy of the category: the name is a new record the caller destroys; the arrays are lent.
    void GetSceneTypeInfo(SceneTypeInfo* out, uint32_t index);
    uint32_t GetFileTypeCount(uint32_t category);
    // The name is a new record the caller destroys; icon, slot images and labels are lent.
    void GetFileTypeInfo(FileTypeInfo* out, uint32_t category, uint32_t index);
    uint32_t GetImageFileTypeCount();
    uint32_t GetImageFileType(uint32_t index);
    uint32_t GetImageLoaderCount(uint32_t fileType);
    const PluginEntry* GetImageLoaderInfo(uint32_t fileType, uint32_t index);
    void SetPreferredImageLoader(uint32_t fileType, const GUID& classId);
    uint32_t GetAutoStitcherCount(uint32_t type);
    const PluginEntry* GetAutoStitcherInfo(uint32_t index, uint32_t type);
    void SetPreferredAutoStitcher(uint32_t type, const GUID& classId);
    uint32_t GetManualStitcherCount(uint32_t type);
    const PluginEntry* GetManualStitcherInfo(uint32_t index, uint32_t type);
    void SetPreferredManualStitcher(uint32_t type, const GUID& classId);
    uint32_t GetExporterCount();
    String GetExporterName(uint32_t index);
    kvIExporterPlugin* CreateExporter(uint32_t index);
    uint32_t GetFilterCount();
    String GetFilterName(uint32_t index);
    uint32_t GetFilterCommandCount(const String& group);
    // The texts are new records the caller destroys.
    void GetFilterCommand(FilterInfo* out, const String& group, uint32_t index);
    void GetFilterMenuItem(FilterInfo* out, uint32_t position);
    kvIFilter* GetFilterByCommand(uint32_t position);
    uint32_t GetPropertyPluginCount();
    String GetPropertyPluginName(uint32_t index);
    uint32_t GetPropertyCount(const String& group);
    void GetProperty(MetaDataInfo* out, const String& group, uint32_t index);
    void GetPropertyMenuItem(MetaDataInfo* out, uint32_t position);
    kvIMetaData* GetPropertyPluginByCommand(uint32_t position);
    uint32_t GetPaintToolCount();
    // The name is a new record the caller destroys; the button image is lent.
    void GetPaintToolInfo(ToolInfo* out, uint32_t index);
    kvIPaintTool* GetPaintTool(uint32_t index);  // a reference added; null past the count
    bool HasWarp(uint32_t imageKind);
    kvIWarp* CreateWarp(uint32_t imageKind);
    uint32_t GetMixerCount();
    uint32_t GetMinimumMixCount();
    kvIImageMixer* CreateMixer(uint32_t index);
    kvResult SelectMixer(uint32_t index, uint32_t sourcesPerMix);
    int32_t GetSelectedMixer();
    int32_t GetSourcesPerMix();

    // Stitchers, filters and metadata plug-ins for the task bodies (WorkspaceTasks.cpp): new
    // objects, one reference for the caller, or null.
    kvIAutoStitcher* CreateAutoStitcher(kvISceneType* scene);
    kvIManualStitcher* CreateManualStitcher(kvISceneType* scene);
    // For that scene, or with null for the selected scenes: whether a stitcher exists.
    bool CanAutoStitch(kvISceneType* scene);
    bool CanManualStitch(kvISceneType* scene);
    // The index-th command of the group whose text equals groupText byte for byte.
    kvIFilter* CreateFilter(const String& groupText, uint32_t index);
    kvIMetaData* CreatePropertyPlugin(const String& groupText, uint32_t index);
    // Mixes one group of scenes into a new open scene (its creation reference for the caller
    // through newScene, null on failure or cancel); the group's scenes are closed on success.
    int32_t MixSceneGroup(const std::vector<kvISceneType*>& group, kvISceneType** newScene);

    // Queued outputs, written by the export task (WorkspaceOutputs.cpp).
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

    // Paint mode (PaintMode.cpp): the brush, opacity and selection mask of the paint tools, the
    // active tool and the painting period that ends in one "Paint Tool" change of the scene.
    void SetBrush(kvIBrush* brush);
    void SetOpacity(int32_t opacity);
    // Refused (kFail, nothing changes) when the shown image has no warp to carry the
    // painting back, or when nothing is shown to paint on; otherwise the tool's Activate result.
    kvResult ActivatePaintTool(kvIPaintTool* tool);
    // Keeps the tool when the session could not be ended (EndPaintSession failed).
    void DeactivatePaintTool();
    // 0, or the warp's failure: then nothing was committed and the session goes on (paint mode,
    // the canvas with its strokes and the start copy stay; the error text says what failed).
    kvResult EndPaintSession();
    kvResult ReactivatePaintTool();
    bool IsPaintMode();
    kvIPaintTool* GetActivePaintTool();  // no reference added
    // True when a changed pixel was carried back into the scene.
    bool CommitPaintStrokes();
    // For a view the kernel does not draw (no kernel library, tests): the image the preview
    // treats as drawn, which paint mode freezes, and the window and image rectangle the tools get
    // (no reference kept on the window).
    void SetShownImage(kvIImage* image, HWND view, const ViewRectRecord& rect);

    // The image view's preview of the current scene (PaintMode.cpp). AttachView is called when
    // the view is first shown: the preview draws into it from then on.
    void AttachView(HWND window);
    int32_t SetIdleImage(kvIImage* image);
    ScenePreview* GetPreview();  // no reference added
    // Repaints the view without drawing the scene again (after Undo or Redo of a stroke).
    void RedrawPreview();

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
    virtual void UpdatePreview();
    // The warp that carries a painting period back into an image of that kind (the registered
    // one here).
    virtual bool HasPaintWarp(uint32_t imageKind) { return HasWarp(imageKind); }
    virtual kvIWarp* CreatePaintWarp(uint32_t imageKind) { return CreateWarp(imageKind); }
    // Ends painting and lets go of the brush, the tool and the mask (the shut-down's part).
    void ShutdownPaint();
    // The bracket of one stroke ('dest'): the canvas before it is kept, and the stroke becomes
    // one command of the paint undo stack that puts those pixels back.
    void BeginPaintStroke();
    void EndPaintStroke(bool commit);

private:
    struct PaintState;
    // The end of a painting period whose commit did not fail.
    void FinishPaintSession();
    struct PaintStateDeleter {
        void operator()(PaintState* state) const;
    };
    PaintState& Paint();
    std::unique_ptr<PaintState, PaintStateDeleter> paint_;
    struct QueuedOutput {
        ComPtr<kvIExporterPlugin> exporter;
        std::vector<String> names;  // relative to the output folder
    };
    struct SceneEntry {
        uint32_t type;
        ComPtr<kvISceneType> scene;
        uint8_t selected;
        // Change recording: copies of images taken at a change's begin, until its end.
        std::map<uint32_t, std::unique_ptr<BufferPixmap>> projectStates;  // by image kind
        std::map<uint32_t, std::unique_ptr<BufferPixmap>> sourceStates;   // by source slot
        std::vector<std::unique_ptr<QueuedOutput>> outputs;
    };
    // Change recording (ChangeRecording.cpp): a copy of the image's pixels kept under the code
    // and id in the sender's scene entry, when the sender is open; false when it is not.
    bool StoreSavedState(kvISceneType* scene, uint32_t code, uint32_t id,
                         std::unique_ptr<BufferPixmap> state);
    std::unique_ptr<BufferPixmap> TakeSavedState(kvISceneType* scene, uint32_t code, uint32_t id, bool* open);
    // The scene cache (SceneCache.cpp): a new, exclusively created swap file name in the
    // temporary folder; empty when none can be made.
    String MakeSwapFileName();
    void ForgetCachedScenes(const std::vector<kvISceneType*>& scenes);
    struct Category {
        SceneTypeInfo info;  // the name is owned, the arrays point into the vectors
        std::vector<uint32_t> imageKinds;
        std::vector<uint32_t> fileTypes;
    };
    struct SceneTypeEntry {
        uint32_t type;
        String name;
        ComPtr<kvIImage> icon;
        std::vector<kvIImage*> slotImages;  // one reference each
        std::vector<SafeArrayString> slotLabels;
        ~SceneTypeEntry();
    };

    void RegisterSceneType(const GUID& classId, kvISceneType* sceneType);
    void RegisterImageLoader(const GUID& classId, kvIImageLoader* loader);
    void RegisterStitcher(std::map<uint32_t, std::vector<std::unique_ptr<PluginEntry>>>* registry,
                          const GUID& classId, kvIPlugin* stitcher, bool manual);
    void RegisterExporter(const GUID& classId, kvIExporterPlugin* exporter);
    void RegisterCommand(std::vector<std::unique_ptr<CommandGroup>>* registry, const GUID& classId,
                         kvIPlugin* object, const String& name, const String& text);
    void RegisterPaintTool(kvIPaintTool* tool);
    void RegisterWarp(const GUID& classId, kvIWarp* warp);
    void RegisterMixer(const GUID& classId, kvIImageMixer* mixer);
    void FinishRegistration();
    void ClearRegistries();
    uint32_t StitcherCount(const std::map<uint32_t, std::vector<std::unique_ptr<PluginEntry>>>& registry,
                           uint32_t type);
    const PluginEntry* StitcherAt(
        const std::map<uint32_t, std::vector<std::unique_ptr<PluginEntry>>>& registry, uint32_t index,
        uint32_t type);
    CommandEntry* CommandAt(const std::vector<std::unique_ptr<CommandGroup>>& registry, uint32_t position);
    CommandEntry* CommandIn(const std::vector<std::unique_ptr<CommandGroup>>& registry, const String& group,
                            uint32_t index);
    static void MovePreferred(std::map<uint32_t, std::vector<std::unique_ptr<PluginEntry>>>* registry,
                              uint32_t code, const GUID& classId);
    SceneEntry* FindEntry(kvISceneType* scene);
    // The progress range without touching the prefix.
    void SetProgressPart(uint8_t offset, uint8_t scale);
    uint32_t SelectedCountLocked();

    uint32_t cancelRequest_ = 0;
    HostInfo hostInfo_;
    std::map<uint32_t, std::unique_ptr<Buffer>> values_;
    std::unique_ptr<TaskThread> taskThread_;
    HWND mainWindow_ = nullptr;
    ComPtr<kvISceneType> currentScene_;
    uint32_t currentViewKind_ = kChangeKindImage;
    uint32_t currentImageIndex_ = 0;
    ComPtr<kvIComponentManager> manager_;

    std::map<uint32_t, GUID> typeClasses_;
    std::vector<std::unique_ptr<Category>> categories_;
    std::map<uint32_t, std::vector<std::unique_ptr<SceneTypeEntry>>> types_;
    std::map<uint32_t, std::vector<uint32_t>> loadableTypes_;
    std::map<uint32_t, std::vector<std::unique_ptr<PluginEntry>>> loaders_;
    using StitcherRegistry = std::map<uint32_t, std::vector<std::unique_ptr<PluginEntry>>>;
    StitcherRegistry autoStitchers_;
    StitcherRegistry manualStitchers_;
    // Whether a stitcher of the registry takes the scene, or any selected scene when none is given.
    bool CanStitchWith(const StitcherRegistry& registry, kvISceneType* scene);
    std::vector<std::unique_ptr<PluginEntry>> exporters_;
    std::vector<std::unique_ptr<CommandGroup>> filters_;
    std::vector<std::unique_ptr<CommandGroup>> metaData_;
    std::vector<ComPtr<kvIPaintTool>> paintTools_;
    std::map<uint32_t, GUID> warps_;
    std::vector<std::unique_ptr<PluginEntry>> mixers_;
    int32_t selectedMixer_ = -1;
    int32_t sourcesPerMix_ = -1;
    uint32_t minimumMixCount_ = 0xFFFFFFFFu;
    std::vector<GUID> pluginClasses_;
    std::vector<std::unique_ptr<SceneEntry>> scenes_;

    UndoStack sceneUndo_{kUndoLimit};
    UndoStack paintUndo_{kUndoLimit};
    ColorValue foreground_{0, 0, 0};
    ColorValue background_{255, 255, 255};
    int32_t opacity_ = 100;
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
    int32_t outputCount_ = 0;
    URL outputFolder_;
    uint8_t preferAutoStitch_ = 1;
    bool initialized_ = false;
    bool shutDown_ = false;
    Mutex workspaceLock_;
};

}  // namespace kuvo
