// The commands of Scenewright's menus, toolbars and accelerators that the application object
// takes. Each handler is routed here; the ones without a body yet do nothing, so their menu
// items stay available and the routing can be checked.
#include "core/Workspace.h"
#include "ui/AuthoringApp.h"
#include "ui/MainFrame.h"

namespace kuvo {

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

void CAuthoringApp::OnFileOpen() {}
void CAuthoringApp::OnFileSave() {}
void CAuthoringApp::OnEditUndo() {}
void CAuthoringApp::OnUpdateEditUndo(CCmdUI* ui) { ui->Enable(TRUE); }
void CAuthoringApp::OnEditRedo() {}
void CAuthoringApp::OnUpdateEditRedo(CCmdUI* ui) { ui->Enable(TRUE); }
void CAuthoringApp::OnPreferences() {}
void CAuthoringApp::OnCombineSelected() {}
void CAuthoringApp::OnUpdateCombineSelected(CCmdUI* ui) { ui->Enable(TRUE); }

// Queues an auto stitch of the selected scenes (drops and the Open command start it too).
void CAuthoringApp::OnAutoStitch() {
    DeactivatePaintTool();
    if (workspace_) workspace_->QueueTask(TaskRequest{kTaskAutoStitch, kTaskSelectedScenes, nullptr});
}
void CAuthoringApp::OnUpdateAutoStitch(CCmdUI* ui) {
    ui->Enable(workspace_ && workspace_->CanAutoStitch(nullptr));
}
void CAuthoringApp::OnManualStitch() {}
void CAuthoringApp::OnUpdateManualStitch(CCmdUI* ui) {
    ui->Enable(workspace_ && workspace_->CanManualStitch(nullptr));
}
void CAuthoringApp::OnConfigureAutoStitch() {}
void CAuthoringApp::OnUpdateConfigureAutoStitch(CCmdUI* ui) { ui->Enable(TRUE); }
void CAuthoringApp::OnConfigureManualStitch() {}
void CAuthoringApp::OnUpdateConfigureManualStitch(CCmdUI* ui) { ui->Enable(TRUE); }
void CAuthoringApp::OnFilterCommand(UINT) {}
void CAuthoringApp::OnUpdateFilterCommand(CCmdUI* ui) { ui->Enable(TRUE); }
void CAuthoringApp::OnPropertyCommand(UINT) {}
void CAuthoringApp::OnUpdatePropertyCommand(CCmdUI* ui) { ui->Enable(TRUE); }
void CAuthoringApp::OnNavigate() {
    currentPaintTool = -1;
    DeactivatePaintTool();
}
void CAuthoringApp::OnPaintTool(UINT) {}
void CAuthoringApp::OnUpdatePaintTool(CCmdUI* ui) { ui->Enable(TRUE); }
void CAuthoringApp::OnPaintToolOptions() {}
void CAuthoringApp::OnUpdatePaintToolOptions(CCmdUI* ui) { ui->Enable(currentPaintTool >= 0); }
void CAuthoringApp::OnUserManual() {}
void CAuthoringApp::OnAboutPlugins() {}

// The About window over the main frame until it is clicked.
void CAuthoringApp::OnAppAbout() {
    std::unique_ptr<BufferPixmap> picture = ProgramBitmapPixmap(kAboutBitmap);
    if (!picture) return;
    CAboutWnd about;
    about.Show(picture.get(), 0, true, mainFrame_);
}

}  // namespace kuvo
