#pragma once
// The viewer's main window: its rectangle kept in the profile, its size limits (wider for large
// spherical content on processors with the streaming extensions), full screen (a borderless
// black desktop with the view centred at 640 x 480), dropped files and the palette messages.
#include "mfc/Frame.h"

namespace kuvo::standalone {

class CRunnerView;

class CMainFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)
public:
    CMainFrame();

    BOOL PreCreateWindow(CREATESTRUCTA& cs) override;
    void RecalcLayout(BOOL notify = TRUE) override;
    void ToggleFullScreen();
    CRunnerView* GetViewerView() const;
    // The desktop's size and the view's rectangle in full screen (640 x 480 centred on it).
    static SIZE DesktopSize();
    static RECT FullScreenViewRect();

    int OnCreate(LPCREATESTRUCT cs);
    void OnGetMinMaxInfo(MINMAXINFO* info);
    void OnWindowPosChanging(WINDOWPOS* pos);
    void OnClose();
    void OnSize(UINT type, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* dc);
    void OnPaletteChanged(CWnd* focus);
    BOOL OnQueryNewPalette();
    BOOL OnNcActivate(BOOL active);
    void OnDropFiles(HDROP drop);

    int fullScreen = 0;
    RECT normalRect{};
    HMENU menu = nullptr;

protected:
    DECLARE_MESSAGE_MAP()
};

}  // namespace kuvo::standalone
