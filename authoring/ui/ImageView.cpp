/*
 * Forwards Save, the new view's window handle, size changes and Ctrl+A from the document and the
 * image view to the application, its workspace or the main frame.
 */
#include "ui/ImageView.h"

#include "core/Workspace.h"
#include "ui/AuthoringApp.h"
#include "ui/MainFrame.h"

namespace kuvo {

IMPLEMENT_DYNCREATE(CSpherecraftDoc, CDocument)

BEGIN_MESSAGE_MAP(CSpherecraftDoc, CDocument)
ON_COMMAND(ID_FILE_SAVE, OnFileSave)
ON_UPDATE_COMMAND_UI(ID_FILE_SAVE, OnUpdateFileSave)
END_MESSAGE_MAP()

void CSpherecraftDoc::OnFileSave() {
    if (CAuthoringApp* app = CAuthoringApp::Get()) app->OnFileSave();
}

void CSpherecraftDoc::OnUpdateFileSave(CCmdUI* ui) {
    CAuthoringApp* app = CAuthoringApp::Get();
    // Save stays grey until the workspace holds at least one scene.
    ui->Enable(app && app->GetWorkspace() && app->GetWorkspace()->GetSceneCount() > 0);
}

IMPLEMENT_DYNCREATE(CImageView, CView)

BEGIN_MESSAGE_MAP(CImageView, CView)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

void CImageView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    if (CAuthoringApp* app = CAuthoringApp::Get())
        if (app->GetWorkspace()) app->GetWorkspace()->AttachView(m_hWnd);
}

void CImageView::OnSize(UINT type, int cx, int cy) {
    CAuthoringApp* app = CAuthoringApp::Get();
    // The paint session ends before the new size is handled, and the tool is reactivated only
    // afterwards.
    if (app) app->EndPaintSession();
    Default();
    if (app) app->ReactivatePaintTool(0);
}

void CImageView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    // The high bit of GetKeyState is set while the key is held down.
    if ((key == 'A' || key == 'a') && (::GetKeyState(VK_CONTROL) & 0x8000)) {
        if (CMainFrame* frame = dynamic_cast<CMainFrame*>(GetParentFrame())) frame->SelectAllScenes();
    }
    Default();
}

}  // namespace kuvo
