/*
 * Starts the viewer and gives its ways of opening a file a common check. InitInstance turns away
 * displays with too few colours, registers the document template, then opens the command line's
 * file or an empty document. The command line and the open dialog both pass through
 * OpenDocumentFile, which shows a message and returns null for a refused path.
 */
#include "ViewerApp.h"

#include "MainFrame.h"
#include "RunnerView.h"
#include "ViewerDialogs.h"
#include "ViewerIds.h"
#include "ViewerRules.h"

namespace kuvo::standalone {

BEGIN_MESSAGE_MAP(CViewerApp, CWinApp)
ON_COMMAND(ID_FILE_OPEN, OnOpen)
ON_COMMAND(ID_FILE_NEW, OnFileNew)
ON_COMMAND(ID_APP_ABOUT, OnAbout)
ON_COMMAND(ID_HELP_CONTENTS, OnContents)
END_MESSAGE_MAP()

CViewerApp::CViewerApp() = default;

int CViewerApp::DisplayDepthClass() {
    HDC screen = GetDC(nullptr);
    const int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    const bool palette256 =
        (GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) && GetDeviceCaps(screen, SIZEPALETTE) == 256;
    ReleaseDC(nullptr, screen);
    if (bits == 8) return 8;
    if (bits == 16) return 16;
    // Depth is bits per pixel times planes, so 32 * 1 lands in class 24. A depth of 4 gives 0
    // unless the device has a 256-entry palette.
    if (bits == 24 || bits == 32) return 24;
    return palette256 ? 8 : 0;
}

BOOL CViewerApp::InitInstance() {
    if (DisplayDepthClass() == 0) {
        MessageBoxA(nullptr, "The display must be in 256 color or greater", nullptr,
                    MB_OK | MB_ICONWARNING | MB_TASKMODAL);
        return FALSE;
    }
    SetDialogBkColor(RGB(192, 192, 192), RGB(0, 0, 0));
    Enable3dControls();
    LoadStdProfileSettings(4);
    // Must precede the opening below, since both branches create their document, frame and view
    // from this template.
    AddDocTemplate(new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CRunnerDoc), RUNTIME_CLASS(CMainFrame),
                                          RUNTIME_CLASS(CRunnerView)));
    const CommandLine line = standalone::ParseCommandLine(m_lpCmdLine);
    if (!line.file.empty())
        OpenDocumentFile(line.file.c_str());
    else
        OnFileNew();
    // A refused file creates no frame, so the program ends here.
    if (!m_pMainWnd) return FALSE;
    m_pMainWnd->DragAcceptFiles(TRUE);
    return TRUE;
}

CDocument* CViewerApp::OpenDocumentFile(const char* path) {
    if (const char* refusal = FileCheckMessage(CheckFileType(path))) {
        AfxMessageBox(refusal, MB_OK);
        return nullptr;
    }
    return CWinApp::OpenDocumentFile(path);
}

void CViewerApp::OnOpen() {
    CKUVODialog dialog(m_pMainWnd);
    if (dialog.DoModal() != IDOK) return;
    OpenDocumentFile(dialog.GetPathName());
}

void CViewerApp::OnAbout() {
    CViewerAboutDlg dialog;
    dialog.DoModal();
}

void CViewerApp::OnContents() {
    CNavigationHelpDlg dialog;
    dialog.DoModal();
}

}  // namespace kuvo::standalone
