// The workspace's life cycle, its open scenes and its tasks.
#include "core/Workspace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/PluginText.h"
#include "core/ErrorLog.h"
#include "core/PluginManager.h"
#include "dialogs/UiThread.h"

namespace kuvo {

namespace {

// Keeps the open scenes, the undo stacks and the single task thread of the program together under
// one workspace lock. Initialize sets up the folder, plug-ins and thread; tasks are then queued
// with references to their scenes, run through RunTaskBody and end in FinishTask, which closes or
// discards their undo group. Scenes and tasks are moved out of the lists under the lock and
// released after it, because a plug-in object may call back. Shutdown stops painting and tasks
// before it empties the lists.
String SceneName(kvISceneType* scene) {
    SafeArrayString name = EmptySafeArrayString();
    String text;
    if (scene && scene->GetName(&name) >= 0) text = name.Ansi();
    name.Clear();
    return text;
}

}  // namespace

// Without a manager from the caller the workspace creates its own. The paint part works with the
// same lock and the same two undo stacks as the workspace.
Workspace::Workspace(kvIComponentManager* manager)
    : registry_(workspaceLock_, this, manager ? manager : CreatePluginManager()),
      paint_(*this, workspaceLock_, sceneUndo_, paintUndo_) {
    RegisterInterface(IID_kvIUnknown, static_cast<kvIWorkspace*>(this));
    hostInfo_ = HostInfo{};
    hostInfo_.size = sizeof(HostInfo);
    hostInfo_.productName = EmptySafeArrayString();
    hostInfo_.reserved = EmptySafeArrayString();
}

// Shutdown comes first, as it releases the scenes and other plug-in objects; the component manager
// goes last. If Shutdown has run already, the call returns at once.
Workspace::~Workspace() {
    Shutdown();
    hostInfo_.productName.Clear();
    registry_.ReleaseManager();
}

void Workspace::Initialize(const Path& tempFolder, const String& productName, uint8_t flag,
                           const String& versionText) {
    {
        AutoLock lock(&workspaceLock_);
        if (initialized_) return;
        // Set before the work begins, so a second call, even from another thread meanwhile, does
        // nothing.
        initialized_ = true;
        tempFolder_ = tempFolder;
    }
    // The undo commands keep their pixel files beside the swapped-out scenes.
    {
        String folder = tempFolder.GetText();
        // The undo code appends file names directly to this folder, so the closing backslash is
        // added when missing.
        if (!folder.empty() && folder[folder.size() - 1] != '\\') folder += "\\";
        if (!folder.empty()) SetUndoFolder(URL(folder));
    }
    // The caller's thread is the user-interface thread: a dialog a plug-in is asked for on the
    // task thread without a main window comes here through this thread's hidden window.
    UiThread::EnsureWindow();
    LoadPlugins();
    // The thread is started before it is published. Until taskThread_ is set under the lock,
    // QueueTask refuses tasks.
    auto thread = std::make_unique<TaskThread>(this);
    thread->Start();
    thread->SetPriority(-1);
    AutoLock lock(&workspaceLock_);
    taskThread_ = std::move(thread);
    hostInfo_.productName.Clear();
    hostInfo_.productName = MakeTextRecord(productName);
    hostInfo_.flag = flag;
    // Up to four dot-separated parts, each as atoi reads it, kept in a byte.
    const char* p = versionText.GetText();
    for (int i = 0; i < 4; ++i) {
        // atoi stops at the dot, and strchr finds the next part: "2.13.4" gives 2, 13, 4 and 0. A
        // part above 255 keeps only its low byte, so 300 becomes 44.
        hostInfo_.version[i] = p ? uint8_t(std::atoi(p)) : 0;
        p = p ? std::strchr(p, '.') : nullptr;
        if (p) ++p;
    }
}

void Workspace::Shutdown() {
    {
        AutoLock lock(&workspaceLock_);
        if (shutDown_) return;
        shutDown_ = true;
    }
    // Painting and tasks use the scenes, so both are ended before the lists are emptied.
    paint_.Shutdown();
    CancelAllTasks();
    // Not under the workspace lock: the task thread takes it while it finishes its task.
    std::unique_ptr<TaskThread> thread;
    {
        AutoLock lock(&workspaceLock_);
        // Moving the pointer out leaves taskThread_ null, and from then on QueueTask returns 0.
        thread = std::move(taskThread_);
    }
    thread.reset();

    std::vector<std::unique_ptr<SceneEntry>> scenes;
    std::vector<std::unique_ptr<QueuedOutput>> outputs;
    ComPtr<kvISceneType> current;
    {
        // Everything is only moved into local lists here; the references end further down, once
        // the lock is free.
        AutoLock lock(&workspaceLock_);
        values_.clear();
        scenes = scenes_.TakeAll();
        outputs = outputs_.RemoveFor(nullptr);
        sceneUndo_.RemoveUndoFor(nullptr);
        sceneUndo_.RemoveRedoFor(nullptr);
        paintUndo_.RemoveUndoFor(nullptr);
        paintUndo_.RemoveRedoFor(nullptr);
        current = scenes_.TakeCurrent();
    }
    {
        AutoLock cache(&cacheMutex_);
        recentScenes_.clear();
    }
    // Plug-in objects are released outside the lock: a scene may call its host as it goes.
    scenes.clear();
    outputs.clear();
    current.Reset();
    registry_.Clear();
    UpdatePreview();
}

uint32_t Workspace::GetSceneCount() {
    AutoLock lock(&workspaceLock_);
    return uint32_t(scenes_.GetCount());
}

// The caller must release the returned scene. The reference is added under the lock, so another
// thread closing the scene cannot destroy it before the caller has it.
kvISceneType* Workspace::GetScene(uint32_t index) {
    AutoLock lock(&workspaceLock_);
    SceneEntry* entry = scenes_.GetAt(index);
    if (!entry) return nullptr;
    kvISceneType* scene = entry->scene.Get();
    scene->AddRef();
    return scene;
}

// Returns the scene with the reference from its creation, which the caller must release; AddScene
// takes one of its own for the list. Null means an unknown type or a failed creation.
kvISceneType* Workspace::CreateScene(uint32_t typeCode, const String& name) {
    GUID classId;
    if (!registry_.FindSceneTypeClass(typeCode, &classId)) return nullptr;
    kvISceneType* scene = nullptr;
    if (CreatePluginObject(classId, IID_kvISceneType, reinterpret_cast<void**>(&scene)) < 0 || !scene)
        return nullptr;
    scene->SetSceneType(typeCode);
    scene->SetName(MakeTextRecord(name));
    scene->SetView(kNewSceneView);
    AddScene(GetSceneCount(), scene);
    return scene;
}

void Workspace::AddScene(uint32_t index, kvISceneType* scene) {
    if (!scene) return;
    // The type first: a scene that cannot say its type is refused before anything is closed.
    uint32_t type = 0;
    if (scene->GetSceneType(&type) < 0) return;
    // The scene may be in the list already, and closing it there could drop its last reference.
    // This one keeps it alive until it is inserted again.
    ComPtr<kvISceneType> keep = ComPtr<kvISceneType>::Share(scene);
    CloseScenes(scene);
    {
        AutoLock lock(&workspaceLock_);
        auto entry = std::make_unique<SceneEntry>();
        entry->type = type;
        entry->scene = keep;
        entry->selected = 1;
        // The index is applied after the closing above, so it counts positions in the shortened
        // list.
        scenes_.Insert(index, std::move(entry));
    }
    TouchCachedImage(scene);
}

// Removes the scene's undo and redo commands and its queued outputs under the same lock as the
// scene itself, so no other thread sees them without their scene.
void Workspace::CloseScenes(kvISceneType* scene) {
    std::vector<std::unique_ptr<SceneEntry>> closed;
    std::vector<std::unique_ptr<QueuedOutput>> outputs;
    {
        AutoLock lock(&workspaceLock_);
        closed = scenes_.Remove(scene);
        for (const auto& entry : closed) {
            sceneUndo_.RemoveUndoFor(entry->scene.Get());
            sceneUndo_.RemoveRedoFor(entry->scene.Get());
            for (auto& output : outputs_.RemoveFor(entry->scene.Get())) outputs.push_back(std::move(output));
        }
    }
    // Out of the cache list before the references go: a scene in the list is alive while the
    // cache mutex is held.
    std::vector<kvISceneType*> gone;
    // Plain pointers suffice, since the entries in closed hold the references until the cache has
    // let go.
    for (auto& entry : closed) gone.push_back(entry->scene.Get());
    ForgetCachedScenes(gone);
    outputs.clear();
    closed.clear();  // the scene references go outside the lock
}

void Workspace::SelectScenes(kvISceneType* scene, uint8_t selected) {
    AutoLock lock(&workspaceLock_);
    scenes_.Select(scene, selected);
}

bool Workspace::IsSceneSelected(kvISceneType* scene) {
    AutoLock lock(&workspaceLock_);
    SceneEntry* entry = scenes_.Find(scene);
    return entry && entry->selected;
}

uint32_t Workspace::GetSelectedSceneCount() {
    AutoLock lock(&workspaceLock_);
    return scenes_.GetSelectedCount();
}

uint32_t Workspace::GetSelectedSceneType() {
    AutoLock lock(&workspaceLock_);
    return scenes_.GetSelectedType();
}

void Workspace::SetCurrentScene(kvISceneType* scene, uint32_t viewKind, uint32_t imageIndex) {
    ComPtr<kvISceneType> previous;
    {
        AutoLock lock(&workspaceLock_);
        // The former scene is handed back rather than released inside, so that its last reference
        // can end outside the lock.
        previous = scenes_.SetCurrent(scene, viewKind, imageIndex);
    }
    previous.Reset();
    UpdatePreview();
}

// Scene, view kind and image index are read under one lock and so belong together. Either pointer
// may be null. A scene that is returned has to be released by the caller.
kvISceneType* Workspace::GetCurrentScene(uint32_t* viewKind, uint32_t* imageIndex) {
    AutoLock lock(&workspaceLock_);
    if (viewKind) *viewKind = scenes_.GetCurrentViewKind();
    if (imageIndex) *imageIndex = scenes_.GetCurrentImageIndex();
    kvISceneType* scene = scenes_.GetCurrent();
    if (scene) scene->AddRef();
    return scene;
}

// The scene is asked without the workspace lock. One that cannot answer counts as unmodified.
bool Workspace::IsSceneModified(kvISceneType* scene) {
    if (!scene) return false;
    uint8_t modified = 0;
    return scene->GetModified(&modified) >= 0 && modified;
}

bool Workspace::IsSceneOpen(kvISceneType* scene) {
    AutoLock lock(&workspaceLock_);
    // The current scene counts as open even when it is not in the list.
    return scenes_.GetCurrent() == scene || scenes_.Find(scene);
}

void Workspace::ReportPaintFailure(kvISceneType* scene, kvResult code) {
    SetTaskError("Failed to paint", scene, code);
}

// Only the pointer is kept. Notifications copy it and call it after leaving the lock, so a call
// may still be under way when the sink is replaced.
void Workspace::SetSink(WorkspaceSink* sink) {
    AutoLock lock(&workspaceLock_);
    sink_ = sink;
}

void Workspace::SetMainWindow(HWND window) {
    AutoLock lock(&workspaceLock_);
    mainWindow_ = window;
}

HWND Workspace::GetMainWindow() {
    AutoLock lock(&workspaceLock_);
    return mainWindow_;
}

// Tasks.

int32_t Workspace::QueueTask(const TaskRequest& request) {
    // The plug-in's name before the lock: the plug-in is not called under it.
    String description;
    if (request.plugin) {
        PluginInfo info{};
        info.size = sizeof info;
        info.name = EmptySafeArrayString();
        if (request.plugin->GetInfo(&info) >= 0) description = info.name.Ansi();
        info.name.Clear();
    } else if (IsStitchTask(request.type)) {
        description = "Stitch";
    }

    AutoLock lock(&workspaceLock_);
    if (!taskThread_) return 0;
    // Only an export may be queued with no scene selected and no output waiting.
    if (request.type != kTaskExport && outputs_.GetCount() == 0 && scenes_.GetSelectedCount() == 0) return 0;
    auto task = std::make_unique<Task>();
    task->type = request.type;
    task->plugin = ComPtr<kvIPlugin>::Share(request.plugin);
    // The view kind is noted now, so a filter works on the view shown at queuing even if the user
    // switches before it runs.
    task->viewKind = scenes_.GetCurrentViewKind();
    if (request.scope == kTaskSelectedScenes || request.scope == kTaskAllScenes) {
        task->severalScenes = 1;
        // The task takes its list of scenes now, with references: scenes opened later are not
        // included, and closing one does not free it under the task.
        task->scenes = scenes_.GetScenes(request.scope != kTaskAllScenes);
    } else {
        // A current-scene task without a current scene has nothing to work on.
        if (!scenes_.GetCurrent()) return 0;
        task->scenes.push_back(ComPtr<kvISceneType>::Share(scenes_.GetCurrent()));
    }
    std::unique_ptr<UndoGroup> group;
    // The comparison relies on the task types that change scenes having neighbouring values. A new
    // type placed between them gets an undo group too.
    if (request.type >= kTaskAutoStitch && request.type <= kTaskProperty) {
        group = std::make_unique<UndoGroup>(description);
        task->undoGroup = group.get();
    }
    // The group goes on the stack only once the thread has accepted the task. The task thread
    // finishes a task under this lock, so it cannot reach the group before it is pushed.
    int32_t result = taskThread_->QueueTask(std::move(task));
    // A refused task leaves the group with its unique_ptr, which deletes it on return.
    if (result && group) sceneUndo_.Push(group.release());
    return result;
}

uint32_t Workspace::GetTaskCount(kvISceneType* scene) {
    AutoLock lock(&workspaceLock_);
    return taskThread_ ? taskThread_->CountTasks(scene) : 0;
}

void Workspace::CancelAllTasks() {
    std::vector<std::unique_ptr<Task>> removed;
    {
        AutoLock lock(&workspaceLock_);
        // With no task there is nothing to cancel, and a raised request would wait for the next
        // task and stop that one.
        if (!taskThread_ || taskThread_->CountTasks(nullptr) == 0) return;
        removed = taskThread_->RemoveAllTasks();
        cancelRequest_ = 1;
        // The waiting tasks never ran: their groups recorded nothing and would otherwise stay
        // open on the stack for good.
        for (auto& task : removed)
            if (task->undoGroup) delete sceneUndo_.Remove(task->undoGroup);
    }
    // The tasks hold references to scenes and a plug-in, which therefore end outside the lock.
    removed.clear();
}

void Workspace::ClearCancel(uint32_t) {
    AutoLock lock(&workspaceLock_);
    cancelRequest_ = 0;
}

uint32_t Workspace::GetCancelRequest() {
    AutoLock lock(&workspaceLock_);
    return cancelRequest_;
}

void Workspace::SetProgressRange(uint8_t offset, uint8_t scale, const String& prefix) {
    AutoLock lock(&workspaceLock_);
    progressOffset_ = offset;
    progressScale_ = scale;
    progressPrefix_ = prefix;
}

String Workspace::GetErrorText() {
    AutoLock lock(&workspaceLock_);
    return errorText_;
}

void Workspace::SetErrorText(const String& text) {
    AutoLock lock(&workspaceLock_);
    errorText_ = text;
}

// The text has two lines, such as "Failed to paint" with the scene's name, then the error number.
// The name is fetched before SetErrorText takes the lock, so the scene is not called under it.
void Workspace::SetTaskError(const char* action, kvISceneType* scene, int32_t code) {
    SetErrorText(String(action) + " " + SceneName(scene) + "\n" + ErrorNumber(code));
}

Path Workspace::GetTempFolder() {
    AutoLock lock(&workspaceLock_);
    return tempFolder_;
}

void Workspace::NotifyTaskStarted() {
    WorkspaceSink* sink;
    {
        AutoLock lock(&workspaceLock_);
        sink = sink_;
    }
    if (sink) sink->OnTaskStarted();
}

void Workspace::NotifyTaskFinished(int32_t result) {
    WorkspaceSink* sink;
    String text;
    {
        AutoLock lock(&workspaceLock_);
        sink = sink_;
        text = errorText_;
    }
    // The sink gets the address of a local copy, which is valid only during the call.
    if (sink) sink->OnTaskFinished(result, &text);
}

void Workspace::ResetProgress() {
    // Clears the progress display only: a pending cancel is left for the plug-in's next report.
    WorkspaceSink* sink;
    {
        AutoLock lock(&workspaceLock_);
        sink = sink_;
    }
    if (sink) sink->OnProgress(String(), 0);
}

int32_t Workspace::RunTaskBody(Task& task, kvISceneType* scene) {
    return Guarded([&]() -> kvResult {
        switch (task.type) {
            case kTaskCombine:
                return MixScenes(task, scene);
            case kTaskAutoStitch:
                return AutoStitch(scene);
            case kTaskManualStitch:
                return ManualStitch(scene);
            case kTaskFilter: {
                if (!task.plugin) return kNoInterface;
                ComPtr<kvIFilter> filter;
                kvResult r = task.plugin->QueryInterface(IID_kvIFilter, filter.PutVoid());
                // A failure code is passed on as it is. Success without an interface is turned
                // into kNoInterface, so the caller never takes it for a finished task.
                if (r < 0 || !filter) return r < 0 ? r : kNoInterface;
                return ApplyFilter(scene, task.viewKind, task.severalScenes, filter.Get());
            }
            case kTaskProperty: {
                if (!task.plugin) return kNoInterface;
                ComPtr<kvIMetaData> metaData;
                kvResult r = task.plugin->QueryInterface(IID_kvIMetaData, metaData.PutVoid());
                if (r < 0 || !metaData) return r < 0 ? r : kNoInterface;
                return SetProperty(scene, metaData.Get());
            }
            case kTaskExport:
                return ExportScene(scene);
        }
        // A task type not listed above does nothing and counts as done.
        return kOk;
    });
}

// Sets the same scene, view and image again, which brings about a preview update through
// SetCurrentScene. If the user has moved to another scene, the display is left alone.
void Workspace::ShowTaskResult(kvISceneType* scene) {
    uint32_t kind, index;
    {
        AutoLock lock(&workspaceLock_);
        if (scenes_.GetCurrent() != scene) return;
        kind = scenes_.GetCurrentViewKind();
        index = scenes_.GetCurrentImageIndex();
    }
    SetCurrentScene(scene, kind, index);
}

void Workspace::FinishTask(Task& task) {
    AutoLock lock(&workspaceLock_);
    // A group that recorded something is closed and stays on the stack as one undo step. An empty
    // one is taken off and deleted, or undo would offer a step without effect.
    if (UndoGroup* group = task.undoGroup) {
        if (group->IsExecutable())
            group->SetClosed(1);
        else
            delete sceneUndo_.Remove(group);
        task.undoGroup = nullptr;
    }
    // The request was meant for the task now ending; left set, it would cancel the next one.
    cancelRequest_ = 0;
}

}  // namespace kuvo
