// The commands of Scenewright's menus, toolbars and accelerators that the application object
// takes. None keeps scene data: each reads the Workspace, runs a dialog or asks a plug-in, then
// changes the Workspace (open, undo, redo) or queues a task there.
#include <windows.h>

#include "ui/AuthoringApp.h"
// windows.h first: the common dialogs' and the shell's declarations need its types.
#include <cderr.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/Workspace.h"
#include "ui/AboutPluginsDlg.h"
#include "ui/MainFrame.h"
#include "ui/MixerDialogs.h"
#include "ui/OpenDlg.h"
#include "ui/PathFunctions.h"
#include "ui/PrefsDlg.h"
#include "ui/SaveDialog.h"
#include "ui/SavingDialog.h"

namespace kuvo {

// Filters, property plug-ins and paint tools each have a range of command ids, and their handlers
// subtract the range's first id to get a zero-based plug-in index. Navigate shares its update
// handler with the paint tools, so it is enabled and disabled along with them.
BEGIN_MESSAGE_MAP(CAuthoringApp, CWinApp)
ON_COMMAND(ID_FILE_OPEN, OnFileOpen)
ON_COMMAND(ID_EDIT_UNDO, OnEditUndo)
ON_UPDATE_COMMAND_UI(ID_EDIT_UNDO, OnUpdateEditUndo)
ON_COMMAND(ID_EDIT_REDO, OnEditRedo)
ON_UPDATE_COMMAND_UI(ID_EDIT_REDO, OnUpdateEditRedo)
ON_COMMAND(kCmdPreferences, OnPreferences)
ON_COMMAND(kCmdCombine, OnCombineSelected)
ON_UPDATE_COMMAND_UI(kCmdCombine, OnUpdateCombineSelected)
ON_COMMAND(kCmdAutoStitch, OnAutoStitch)
ON_UPDATE_COMMAND_UI(kCmdAutoStitch, OnUpdateAutoStitch)
ON_COMMAND(kCmdManualStitch, OnManualStitch)
ON_UPDATE_COMMAND_UI(kCmdManualStitch, OnUpdateManualStitch)
ON_COMMAND(kCmdConfigureAutoStitch, OnConfigureAutoStitch)
ON_UPDATE_COMMAND_UI(kCmdConfigureAutoStitch, OnUpdateConfigureAutoStitch)
ON_COMMAND(kCmdConfigureManualStitch, OnConfigureManualStitch)
ON_UPDATE_COMMAND_UI(kCmdConfigureManualStitch, OnUpdateConfigureManualStitch)
ON_COMMAND_RANGE(kCmdFirstFilter, kCmdLastFilter, OnFilterCommand)
ON_UPDATE_COMMAND_UI_RANGE(kCmdFirstFilter, kCmdLastFilter, OnUpdateFilterCommand)
ON_COMMAND_RANGE(kCmdFirstProperty, kCmdLastProperty, OnPropertyCommand)
ON_UPDATE_COMMAND_UI_RANGE(kCmdFirstProperty, kCmdLastProperty, OnUpdatePropertyCommand)
ON_COMMAND(kCmdNavigate, OnNavigate)
ON_UPDATE_COMMAND_UI(kCmdNavigate, OnUpdatePaintTool)
ON_COMMAND_RANGE(kCmdFirstPaintTool, kCmdLastPaintTool, OnPaintTool)
ON_UPDATE_COMMAND_UI_RANGE(kCmdFirstPaintTool, kCmdLastPaintTool, OnUpdatePaintTool)
ON_COMMAND(kCmdPaintToolOptions, OnPaintToolOptions)
ON_UPDATE_COMMAND_UI(kCmdPaintToolOptions, OnUpdatePaintToolOptions)
ON_COMMAND(kCmdUserManual, OnUserManual)
ON_COMMAND(kCmdAboutPlugins, OnAboutPlugins)
ON_COMMAND(ID_APP_ABOUT, OnAppAbout)
END_MESSAGE_MAP()

namespace {

// The owner of plug-in dialogs: the main frame's window, or none.
HWND OwnerWindow(CMainFrame* frame) { return frame ? frame->m_hWnd : nullptr; }

}  // namespace

void CAuthoringApp::OnFileOpen() {
    // With no scene type registered there is nothing a file could be opened as, so the dialog is
    // not shown.
    if (!workspace_ || workspace_->GetSceneTypeCount() == 0) return;
    DeactivatePaintTool();
    AppSettings& settings = Settings();
    COpenDlg dialog(workspace_, &settings, settings.openFolder, nullptr);
    const INT_PTR result = dialog.DoModal();
    // Stored before the result is looked at, so the preview choice is kept even when the dialog is
    // cancelled.
    settings.showPreviews = dialog.GetShowPreviews() ? 1 : 0;
    // The common dialog returns zero both for a cancel and for an error; the extended error tells
    // the two apart.
    if (result == 0 && CommDlgExtendedError() == FNERR_BUFFERTOOSMALL) {
        // The selection did not fit the dialog's buffer: said so, rather than opened in part.
        AfxMessageBox("Too many files were selected at once.\nPlease select fewer files.",
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (result != IDOK) return;
    CWaitCursor wait;
    // The first slot's file decides the folder that the next Open starts in, and below it also
    // gives the scene's name when names come from the source files.
    settings.openFolder = PathFolder(dialog.GetSlotFileName(0));
    settings.lastSceneType = dialog.GetCategoryCode();
    settings.fileTypeBySceneType[dialog.GetCategoryCode()] = dialog.GetSceneTypeCode();
    String name;
    if (settings.namesFromSourceFiles) {
        name = PathFileTitle(dialog.GetSlotFileName(0));
    } else {
        char number[16];
        // The number is used before it is raised: with the prefix "Scene" and a counter of 7 the
        // name is "Scene7" and the counter becomes 8. The counter moves on even if CreateScene
        // then gives no scene.
        std::snprintf(number, sizeof number, "%d", settings.nextSceneNumber++);
        name = settings.sceneNamePrefix + number;
    }
    ComPtr<kvISceneType> scene(workspace_->CreateScene(dialog.GetSceneTypeCode(), name));
    if (!scene) return;
    // The slot number is also the source image's index, so a slot without a loader leaves its
    // index unset and the later ones do not move up.
    for (int i = 0; i < dialog.GetSlotCount(); ++i) {
        ComPtr<kvIImageLoader> loader(dialog.GetSlotLoader(i));
        if (loader) scene->SetSourceImage(uint32_t(i), loader.Get());
    }
    // Only the new scene is stitched: the selection is cleared before it joins the list, as a
    // drop does, so that scenes opened before keep their images and undo steps.
    workspace_->SelectScenes(nullptr, 0);
    workspace_->SelectScenes(scene.Get(), 1);
    // The new scene is shown, as a dropped one is: the user sees what was opened, and its stitch.
    // Current before the list is rebuilt, whose thumbnail layout is that of the current scene.
    workspace_->SetCurrentScene(scene.Get(), FourCC("proj"), 0);
    if (mainFrame_) mainFrame_->RebuildSceneList();
    // Either of two switches starts the stitch: the user's setting, or the flag in the scene
    // type's own information. The scene is asked only when the setting is off, and a failed query
    // counts as no.
    bool stitch = settings.autoStitchOnLoad != 0;
    if (!stitch) {
        SceneTypeInfo info{};
        info.size = sizeof info;
        if (scene->GetSceneTypeInfo(&info) >= 0) stitch = info.flag != 0;
        info.name.Clear();
    }
    scene.Reset();
    // OnAutoStitch queues a task for the selected scenes, which here means the new scene because
    // of the selection made above.
    if (stitch) OnAutoStitch();
}

void CAuthoringApp::OnFileSave() {
    if (!workspace_) return;
    // Saving is refused while the workspace has tasks, and the check comes before the paint tool
    // is deactivated, so a refused save leaves the painting state as it was.
    if (workspace_->GetTaskCount(nullptr) > 0) {
        AfxMessageBox(
            "There are tasks currently running.\nYou must cancel these tasks or wait\nfor them to finish "
            "before saving.",
            MB_OK);
        return;
    }
    DeactivatePaintTool();
    AppSettings& settings = Settings();
    CSaveDlg save(workspace_, settings, settings.saveFolder, nullptr);
    save.currentEntry = settings.lastOutputChoice;
    const INT_PTR result = save.DoModal();
    // The chosen output entry is remembered on cancel too, whereas the folder below is stored only
    // after OK.
    settings.lastOutputChoice = save.currentEntry;
    if (result != IDOK) return;
    const String folder = PathFolder(String(static_cast<const char*>(save.GetPathName())));
    settings.saveFolder = folder;
    const int ended =
        RunSave(workspace_, folder, settings.autoStitchForSaves, mainFrame_ ? &Sink() : nullptr, nullptr);
    // The message appears only when RunSave reports kFinished; another ending closes without one.
    if (ended == CSavingDlg::kFinished) AfxMessageBox("Save Complete.", MB_OK | MB_ICONINFORMATION);
}

namespace {

// Undo or Redo of the workspace's present stack, asking first when the command belongs to
// another scene than the one shown.
void RunUndo(Workspace* workspace, bool redo) {
    // Both the stack and its top command may be missing, and then nothing happens. The menu item
    // is normally disabled in that case, but the command can still arrive here.
    UndoStack* stack = workspace->GetUndoStack();
    if (!stack) return;
    UndoCommand* command = redo ? stack->GetTopRedo() : stack->GetTopUndo();
    if (!command) return;
    // In paint mode the question is skipped. Otherwise the command is compared with the scene on
    // show, and an answer other than Yes leaves the stack untouched.
    if (!workspace->IsPaintMode()) {
        ComPtr<kvISceneType> scene(workspace->GetCurrentScene(nullptr, nullptr));
        if (!command->AppliesTo(scene.Get()) &&
            AfxMessageBox(
                redo ? "The Redo operation does not apply to the current scene.\nAre you sure you want to "
                       "perform this Redo?"
                     : "The Undo operation does not apply to the current scene.\nAre you sure you want to "
                       "perform this Undo?",
                MB_YESNO) != IDYES)
            return;
    }
    CWaitCursor wait;
    if (redo)
        stack->Redo();
    else
        stack->Undo();
    // The preview is refreshed after the stack has changed the data; done earlier it would be made
    // from the old state.
    workspace->Paint().UpdatePreview();
}

void UpdateUndoItem(Workspace* workspace, CCmdUI* ui, bool redo) {
    UndoStack* stack = workspace ? workspace->GetUndoStack() : nullptr;
    if (!stack) {
        ui->Enable(FALSE);
        return;
    }
    // The label is put together from the verb, the top command's description and the shortcut
    // after a tab, which menus draw as a separate column. A command described as "Fill" gives
    // "&Undo Fill" and then Ctrl+Z. Without a command the bare verb stays and the item is
    // disabled.
    UndoCommand* command = redo ? stack->GetTopRedo() : stack->GetTopUndo();
    String text = redo ? "&Redo" : "&Undo";
    if (command) text += " " + command->GetDescription();
    text += redo ? "\tCtrl+Y" : "\tCtrl+Z";
    ui->SetText(text.c_str());
    ui->Enable(command != nullptr);
}

}  // namespace

void CAuthoringApp::OnEditUndo() {
    if (workspace_) RunUndo(workspace_, false);
}
void CAuthoringApp::OnUpdateEditUndo(CCmdUI* ui) { UpdateUndoItem(workspace_, ui, false); }
void CAuthoringApp::OnEditRedo() {
    if (workspace_) RunUndo(workspace_, true);
}
void CAuthoringApp::OnUpdateEditRedo(CCmdUI* ui) { UpdateUndoItem(workspace_, ui, true); }

void CAuthoringApp::OnPreferences() {
    // The dialog gets the program's settings by address, and its result is not read here, so what
    // OK and Cancel do to them is decided inside the dialog.
    CPrefsDlg dialog(workspace_, &Settings(), nullptr);
    dialog.DoModal();
}

void CAuthoringApp::OnCombineSelected() {
    if (!workspace_) return;
    if (workspace_->GetTaskCount(nullptr) > 0) {
        AfxMessageBox(
            "There are tasks currently running.\nYou must cancel these tasks or wait for\nthem to finish "
            "before combining scenes.",
            MB_OK);
        return;
    }
    AppSettings& settings = Settings();
    CSelectMixerDlg select(workspace_, nullptr);
    // The dialog starts from the mixer and count of the last accepted combine; both are written
    // back only after OK, so a cancel keeps the old pair.
    select.mixerIndex = settings.combineMixer;
    select.count = settings.combineCount;
    if (select.DoModal() != IDOK) return;
    CWaitCursor wait;
    settings.combineMixer = select.mixerIndex;
    settings.combineCount = select.count;
    CMixingDlg mixing(workspace_, select.mixerIndex, select.count, nullptr);
    // The progress dialog takes the main window's place as the workspace's sink while it runs. It
    // lives on this stack frame, so the sink must be set back before the function returns, or the
    // workspace would keep a pointer to a dead object.
    workspace_->SetSink(&mixing);
    mixing.DoModal();
    workspace_->SetSink(mainFrame_ ? &Sink() : nullptr);
    // The main window's sink was not attached during the mixing, so the scene list is rebuilt once
    // at the end.
    if (mainFrame_) mainFrame_->RebuildSceneList();
}

void CAuthoringApp::OnUpdateCombineSelected(CCmdUI* ui) {
    // A missing workspace gives type 0, which ends the condition below before the pointer is used.
    // The value -1 is refused like 0. The number of selected scenes must reach the mixers'
    // minimum, taken as at least 1: with a minimum of 2, one selected scene leaves the item
    // disabled.
    const uint32_t type = workspace_ ? workspace_->GetSelectedSceneType() : 0;
    ui->Enable(type != 0 && type != uint32_t(-1) &&
               workspace_->GetSelectedSceneCount() >=
                   std::max<uint32_t>(workspace_->GetMinimumMixCount(), 1));
}

namespace {

void QueueStitch(Workspace* workspace, TaskType type) {
    // The task names no scene: it works on the selection. A result of 0 tells the user that
    // nothing was added, 2 that only some scenes were, and other results pass without a message.
    const int32_t queued = workspace->QueueTask({type, kTaskSelectedScenes, nullptr});
    if (queued == 0)
        AfxMessageBox("The selected scenes are already being stitched.", MB_OK);
    else if (queued == 2)
        AfxMessageBox(
            "Some of the selected scenes are already being stitched.\nOnly scenes not already being "
            "stitched will be added.",
            MB_OK);
}

// Whether the stitcher answers that it has preferences; shown when asked.
bool StitcherPreferences(Workspace* workspace, bool manual, HWND owner, bool show) {
    // One function serves four handlers, so that the menu state and the command agree. The update
    // handlers pass show as false and no owner, and a stitcher is still created for the current
    // scene each time the item is refreshed.
    if (!workspace) return false;
    ComPtr<kvISceneType> scene(workspace->GetCurrentScene(nullptr, nullptr));
    if (!scene) return false;
    // Both branches are cast to the shared plug-in interface because a conditional expression
    // needs one type; the rest then works alike for automatic and manual stitchers.
    ComPtr<kvIPlugin> stitcher(manual ? static_cast<kvIPlugin*>(workspace->CreateManualStitcher(scene.Get()))
                                      : static_cast<kvIPlugin*>(workspace->CreateAutoStitcher(scene.Get())));
    if (!stitcher) return false;
    // The structure starts zeroed, so a call that fills in nothing reads as having no preferences.
    PluginInfo info{};
    info.size = sizeof info;
    const kvResult r = stitcher->GetInfo(&info);
    info.name.Clear();
    const bool has = r != kFail && info.hasPreferences != 0;
    if (has && show) stitcher->ShowPreferences(owner);
    return has;
}

}  // namespace

void CAuthoringApp::OnAutoStitch() {
    // The paint tool is put down before the task is queued, as the other commands that change
    // scene images do.
    DeactivatePaintTool();
    if (workspace_) QueueStitch(workspace_, kTaskAutoStitch);
}
void CAuthoringApp::OnUpdateAutoStitch(CCmdUI* ui) {
    ui->Enable(workspace_ && workspace_->CanAutoStitch(nullptr));
}
void CAuthoringApp::OnManualStitch() {
    DeactivatePaintTool();
    if (workspace_) QueueStitch(workspace_, kTaskManualStitch);
}
void CAuthoringApp::OnUpdateManualStitch(CCmdUI* ui) {
    ui->Enable(workspace_ && workspace_->CanManualStitch(nullptr));
}
void CAuthoringApp::OnConfigureAutoStitch() {
    StitcherPreferences(workspace_, false, OwnerWindow(mainFrame_), true);
}
void CAuthoringApp::OnUpdateConfigureAutoStitch(CCmdUI* ui) {
    ui->Enable(StitcherPreferences(workspace_, false, nullptr, false));
}
void CAuthoringApp::OnConfigureManualStitch() {
    StitcherPreferences(workspace_, true, OwnerWindow(mainFrame_), true);
}
void CAuthoringApp::OnUpdateConfigureManualStitch(CCmdUI* ui) {
    ui->Enable(StitcherPreferences(workspace_, true, nullptr, false));
}

void CAuthoringApp::OnFilterCommand(UINT id) {
    DeactivatePaintTool();
    if (!workspace_) return;
    uint32_t kind = 0, index = 0;
    // Kind and index tell which picture of the scene is on show; the filter's dialog receives them
    // with the scene.
    ComPtr<kvISceneType> scene(workspace_->GetCurrentScene(&kind, &index));
    if (!scene) return;
    // The command's offset in its range is the filter's number: the first id gives 0, the next
    // gives 1.
    ComPtr<kvIFilter> filter(workspace_->GetFilterByCommand(id - kCmdFirstFilter));
    if (!filter) return;
    // The scope starts as the current scene, so a filter that does not set it acts on that scene
    // alone. A returned value other than kTaskSelectedScenes is also turned into the current scene
    // before queueing.
    uint32_t scope = kTaskCurrentScene;
    // Configure runs before anything is queued. A negative result or kNotCompleted means that no
    // task is made.
    const kvResult r = filter->Configure(scene.Get(), kind, index, OwnerWindow(mainFrame_), &scope);
    if (r >= 0 && r != kNotCompleted)
        workspace_->QueueTask({kTaskFilter,
                               scope == kTaskSelectedScenes ? kTaskSelectedScenes : kTaskCurrentScene,
                               filter.Get()});
}

void CAuthoringApp::OnUpdateFilterCommand(CCmdUI* ui) {
    if (!workspace_) {
        ui->Enable(FALSE);
        return;
    }
    FilterInfo info{};
    info.size = sizeof info;
    workspace_->GetFilterMenuItem(&info, ui->m_nID - kCmdFirstFilter);
    // The kinds are copied before the information's texts are cleared. A null pointer is given a
    // count of 0 whatever the count field says, so the range is empty rather than read from null.
    std::vector<uint32_t> kinds(info.imageKinds,
                                info.imageKinds + (info.imageKinds ? info.imageKindCount : 0));
    info.name.Clear();
    info.text.Clear();
    uint32_t shown = 0, index = 0;
    ComPtr<kvISceneType> scene(workspace_->GetCurrentScene(&shown, &index));
    if (!scene) {
        ui->Enable(FALSE);
        return;
    }
    // Kind 0 stands for a picture that filters cannot take. It remains when the view is neither of
    // the two below, when a projection is of another kind than the three listed, and when the
    // source image or its kind cannot be had.
    uint32_t kind = 0;
    if (shown == FourCC("proj")) {
        scene->GetCurrentKind(&kind);
        if (kind != FourCC("flat") && kind != FourCC("fhmi") && kind != FourCC("vsph")) kind = 0;
    } else if (shown == FourCC("simg")) {
        ComPtr<kvIImageSource> source;
        if (scene->GetSourceImage(index, source.Put()) < 0 || !source || source->GetImageKind(&kind) < 0)
            kind = 0;
    }
    // An empty list means that the filter takes whichever usable kind is shown; otherwise the kind
    // must be listed. A filter that lists only "flat" is disabled over an "fhmi" projection, while
    // one with no list is enabled there.
    const bool accepted =
        kinds.empty() ? kind != 0 : std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    ui->Enable(accepted);
}

void CAuthoringApp::OnPropertyCommand(UINT id) {
    DeactivatePaintTool();
    if (!workspace_) return;
    // The plug-in is found by its offset in the property range, in the same way as filters, and
    // both it and a current scene are needed.
    ComPtr<kvIMetaData> plugin(workspace_->GetPropertyPluginByCommand(id - kCmdFirstProperty));
    ComPtr<kvISceneType> scene(workspace_->GetCurrentScene(nullptr, nullptr));
    if (!plugin || !scene) return;
    // As with filters, the current scene is the default scope and replaces values other than
    // kTaskSelectedScenes.
    int32_t scope = kTaskCurrentScene;
    const kvResult r = plugin->Edit(scene.Get(), OwnerWindow(mainFrame_), &scope);
    if (r >= 0 && r != kNotCompleted)
        workspace_->QueueTask({kTaskProperty,
                               scope == kTaskSelectedScenes ? kTaskSelectedScenes : kTaskCurrentScene,
                               plugin.Get()});
}

void CAuthoringApp::OnUpdatePropertyCommand(CCmdUI* ui) {
    if (!workspace_) {
        ui->Enable(FALSE);
        return;
    }
    MetaDataInfo info{};
    info.size = sizeof info;
    workspace_->GetPropertyMenuItem(&info, ui->m_nID - kCmdFirstProperty);
    // A null list becomes an empty vector here, and the copy is made before the texts are cleared.
    std::vector<uint32_t> types(info.sceneTypes,
                                info.sceneTypes + (info.sceneTypes ? info.sceneTypeCount : 0));
    info.name.Clear();
    info.text.Clear();
    // A list holding the single value 0 enables the item before the current scene is looked at.
    if (types.size() == 1 && types[0] == 0) {
        ui->Enable(TRUE);
        return;
    }
    ComPtr<kvISceneType> scene(workspace_->GetCurrentScene(nullptr, nullptr));
    uint32_t type = 0;
    if (!scene || scene->GetSceneType(&type) < 0) {
        ui->Enable(FALSE);
        return;
    }
    // An empty list accepts all scene types. Otherwise the current scene's type must be in it, so
    // a plug-in listing two types is disabled for a scene of a third.
    ui->Enable(types.empty() || std::find(types.begin(), types.end(), type) != types.end());
}

void CAuthoringApp::OnNavigate() {
    // The index -1 marks that no tool is chosen, which also disables the tool options.
    // DeactivatePaintTool alone leaves the index as it is, so after other commands the options
    // still refer to the last tool picked.
    currentPaintTool = -1;
    DeactivatePaintTool();
}

void CAuthoringApp::OnPaintTool(UINT id) {
    // The choice is recorded even when no tool can be activated, and the options command then
    // looks the tool up again by this index.
    currentPaintTool = int(id - kCmdFirstPaintTool);
    if (!workspace_) return;
    ComPtr<kvIPaintTool> tool(workspace_->GetPaintTool(uint32_t(currentPaintTool)));
    if (tool) workspace_->ActivatePaintTool(tool.Get());
}

// Painting needs a warp for the kind of picture on show. A source image is treated as "flat", a
// projection gives its own kind, and another view leaves 0 for HasWarp to judge. Without a scene
// the item is disabled before the workspace is asked.
void CAuthoringApp::OnUpdatePaintTool(CCmdUI* ui) {
    uint32_t shown = 0;
    ComPtr<kvISceneType> scene(workspace_ ? workspace_->GetCurrentScene(&shown, nullptr) : nullptr);
    uint32_t kind = 0;
    if (scene && shown == FourCC("proj"))
        scene->GetCurrentKind(&kind);
    else if (scene && shown == FourCC("simg"))
        kind = FourCC("flat");
    ui->Enable(scene && workspace_->HasWarp(kind));
}

void CAuthoringApp::OnPaintToolOptions() {
    // The index is tested before it is cast: -1 as an unsigned number would become 4294967295.
    if (!workspace_ || currentPaintTool < 0) return;
    ComPtr<kvIPaintTool> tool(workspace_->GetPaintTool(uint32_t(currentPaintTool)));
    if (tool) tool->EditOptions(OwnerWindow(mainFrame_));
}

void CAuthoringApp::OnUpdatePaintToolOptions(CCmdUI* ui) {
    if (!workspace_ || currentPaintTool < 0) {
        ui->Enable(FALSE);
        return;
    }
    // Zeroed first, so a tool that fills in nothing counts as having no options.
    ToolInfo info{};
    info.size = sizeof info;
    workspace_->GetPaintToolInfo(&info, uint32_t(currentPaintTool));
    info.name.Clear();
    ui->Enable(info.hasOptions != 0);
}

void CAuthoringApp::OnUserManual() {
    // The path starts from the program's folder, so the manual is found whatever the current
    // directory is.
    const String document = ProgramFolder() + "\\docs\\Scenewright.pdf";
    ::ShellExecuteA(nullptr, "open", document.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CAuthoringApp::OnAboutPlugins() {
    CAboutPluginsDlg dialog(workspace_, nullptr);
    dialog.DoModal();
}

// The About window over the main frame until it is clicked.
void CAuthoringApp::OnAppAbout() {
    std::unique_ptr<BufferPixmap> picture = ProgramBitmapPixmap(kAboutBitmap);
    if (!picture) return;
    // Show keeps a pointer to the picture and, being modal, returns after the window has closed.
    // The picture is declared before the window and so also outlives it on destruction. The
    // timeout of 0 leaves the window up until a click.
    CAboutWnd about;
    about.Show(picture.get(), 0, true, mainFrame_);
}

}  // namespace kuvo
