/*
 * Runs the viewer's frame window in two modes, windowed and full screen, and carries the windowed
 * rectangle from one run to the next. PreCreateWindow reads that rectangle from the profile,
 * OnWindowPosChanging keeps normalRect in step with moves and resizes, and OnClose writes it back.
 * The fullScreen flag picks the path in the layout, sizing, erasing and limit handlers, so
 * ToggleFullScreen changes it before it touches the window. Palette and activation messages are
 * handed on to the engine of the active CRunnerView.
 */
#include "MainFrame.h"

#include "RunnerView.h"
#include "ViewerRules.h"
#include "api/KvoView.h"
#include "mfc/App.h"

namespace kuvo::standalone {

namespace {

const char* const kConfig = "Config";

// The engine view's own message: render and repaint.
constexpr UINT kViewRedraw = 29696;

bool FullScreenSwitch() {
    CWinApp* app = AfxGetApp();
    return app && ParseCommandLine(app->m_lpCmdLine).fullScreen;
}

}  // namespace

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_GETMINMAXINFO()
ON_WM_WINDOWPOSCHANGING()
ON_WM_CLOSE()
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_PALETTECHANGED()
ON_WM_QUERYNEWPALETTE()
ON_WM_NCACTIVATE()
ON_WM_DROPFILES()
END_MESSAGE_MAP()

CMainFrame::CMainFrame() = default;

SIZE CMainFrame::DesktopSize() {
    // The desktop window spans the primary monitor, so full screen covers that one whichever
    // monitor the frame was on.
    RECT r;
    ::GetWindowRect(::GetDesktopWindow(), &r);
    return {r.right - r.left, r.bottom - r.top};
}

RECT CMainFrame::FullScreenViewRect() {
    // On a 1920 x 1080 desktop the origin is (640, 300) and the rectangle {640, 300, 1280, 780}.
    const SIZE d = DesktopSize();
    const POINT o = CentredOrigin(640, 480, d);
    return {o.x, o.y, o.x + 640, o.y + 480};
}

// Null both without an active view and when the active view is of another class, so callers test
// the result before they reach for the engine.
CRunnerView* CMainFrame::GetViewerView() const { return dynamic_cast<CRunnerView*>(GetActiveView()); }

BOOL CMainFrame::PreCreateWindow(CREATESTRUCTA& cs) {
    if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
    fullScreen = FullScreenSwitch() ? 1 : 0;
    CWinApp* app = AfxGetApp();
    const SIZE desktop = DesktopSize();
    // The size is read before the position because the default position centres a window of just
    // this size. With nothing stored that is a 320 x 320 window in the middle of the desktop.
    const int width = int(app->GetProfileInt(kConfig, "Width", 320));
    const int height = int(app->GetProfileInt(kConfig, "Height", 320));
    const POINT centred = CentredOrigin(width, height, desktop);
    const int left = int(app->GetProfileInt(kConfig, "Left", centred.x));
    const int top = int(app->GetProfileInt(kConfig, "Top", centred.y));
    normalRect = FirstFrameRect(width, height, left, top, desktop);
    // Kept before the full-screen branch clears cs.hMenu: ToggleFullScreen needs the handle to
    // give the menu back, even when the window was created without one.
    menu = cs.hMenu;
    if (fullScreen) {
        cs.style = WS_POPUP | WS_CLIPCHILDREN;
        cs.hMenu = nullptr;
        cs.x = cs.y = 0;
        cs.cx = desktop.cx;
        cs.cy = desktop.cy;
    } else {
        cs.x = normalRect.left;
        cs.y = normalRect.top;
        cs.cx = normalRect.right - normalRect.left;
        cs.cy = normalRect.bottom - normalRect.top;
    }
    return TRUE;
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    if (fullScreen) {
        CClientDC dc(m_hWnd);
        RECT r;
        GetClientRect(&r);
        ::FillRect(dc.m_hDC, &r, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    }
    return 0;
}

// In full screen the base layout is left out, since it would stretch the view over the whole
// client area; the pane is put at its fixed centred rectangle instead.
void CMainFrame::RecalcLayout(BOOL notify) {
    if (!m_hWnd) return;
    if (!fullScreen) {
        CFrameWnd::RecalcLayout(notify);
        return;
    }
    if (CWnd* view = GetDlgItem(AFX_IDW_PANE_FIRST)) {
        const RECT r = FullScreenViewRect();
        view->SetWindowPos(nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CMainFrame::OnGetMinMaxInfo(MINMAXINFO* info) {
    Default();
    // Stays zeroed while there is no view or engine, and is zeroed again if the query fails, so
    // the limits never rest on a half-filled record.
    kvoContentInfo content{};
    if (CRunnerView* view = GetViewerView())
        if (view->engine && kvoGetKUVOInfo(view->engine, &content) != KVO_OK) content = kvoContentInfo{};
    // Large means kind 0 and wider than 1024: a width of 1024 is not large, 1025 is. The processor
    // is asked only when this holds.
    const bool large = content.kind == 0 && content.fullWidth > 1024;
    const TrackLimits l =
        LimitsFor(fullScreen != 0, DesktopSize(), large && ProcessorHasStreamingExtensions(), content.kind,
                  content.fullWidth);
    info->ptMaxPosition = l.maxPosition;
    info->ptMaxSize = {l.maxSize.cx, l.maxSize.cy};
    info->ptMinTrackSize = {l.minTrack.cx, l.minTrack.cy};
    info->ptMaxTrackSize = {l.maxTrack.cx, l.maxTrack.cy};
}

void CMainFrame::OnWindowPosChanging(WINDOWPOS* pos) {
    // The default handling comes first because it may trim the proposed size to the tracking
    // limits; normalRect then records the trimmed values. In full screen nothing is recorded, so
    // the windowed rectangle survives.
    Default();
    if (fullScreen) return;
    // A move keeps the size and a resize the position: each part follows only what was given.
    if (!(pos->flags & SWP_NOMOVE)) {
        // The move goes before the resize, which builds on the new left and top. With normalRect
        // {100, 100, 420, 420}, a pure move to (50, 60) gives {50, 60, 370, 380}.
        const int w = normalRect.right - normalRect.left, h = normalRect.bottom - normalRect.top;
        normalRect = {pos->x, pos->y, pos->x + w, pos->y + h};
    }
    if (!(pos->flags & SWP_NOSIZE)) {
        normalRect.right = normalRect.left + pos->cx;
        normalRect.bottom = normalRect.top + pos->cy;
    }
}

// Saves normalRect and not the window's actual rectangle, so closing in full screen still stores
// the windowed place. The base call comes last because it goes on to destroy the window.
void CMainFrame::OnClose() {
    CWinApp* app = AfxGetApp();
    app->WriteProfileInt(kConfig, "Width", normalRect.right - normalRect.left);
    app->WriteProfileInt(kConfig, "Height", normalRect.bottom - normalRect.top);
    app->WriteProfileInt(kConfig, "Left", normalRect.left);
    app->WriteProfileInt(kConfig, "Top", normalRect.top);
    CFrameWnd::OnClose();
}

void CMainFrame::OnSize(UINT type, int cx, int cy) {
    if (fullScreen) {
        Default();
        return;
    }
    CFrameWnd::OnSize(type, cx, cy);
}

// In full screen blackens just the area around the view, by subtracting the view's rectangle from
// the client region, so the picture isn't wiped and redrawn. Without a view the whole client area
// turns black.
BOOL CMainFrame::OnEraseBkgnd(CDC* dc) {
    if (!fullScreen) return CFrameWnd::OnEraseBkgnd(dc);
    RECT client;
    GetClientRect(&client);
    HRGN outside = ::CreateRectRgnIndirect(&client);
    if (CWnd* view = GetDlgItem(AFX_IDW_PANE_FIRST)) {
        RECT r;
        view->GetWindowRect(&r);
        // GetWindowRect answers in screen coordinates, while the region and the device context
        // work in the frame's client coordinates.
        ScreenToClient(&r);
        HRGN inside = ::CreateRectRgnIndirect(&r);
        ::CombineRgn(outside, outside, inside, RGN_DIFF);
        ::DeleteObject(inside);
    }
    ::FillRgn(dc->m_hDC, outside, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    ::DeleteObject(outside);
    return TRUE;
}

void CMainFrame::OnPaletteChanged(CWnd* focus) {
    Default();
    CRunnerView* view = GetViewerView();
    // A change made by this frame itself is passed over, as answering it with another realization
    // could set off the same message again.
    if (focus && focus->m_hWnd != m_hWnd && view) {
        kvoRealizePal(view->engine);
        view->PostMessage(kViewRedraw);
    }
}

BOOL CMainFrame::OnQueryNewPalette() {
    CRunnerView* view = GetViewerView();
    if (!view) return FALSE;
    kvoRealizePal(view->engine);
    view->PostMessage(WM_QUERYNEWPALETTE);
    return TRUE;
}

BOOL CMainFrame::OnNcActivate(BOOL active) {
    if (CRunnerView* view = GetViewerView()) {
        Invalidate(TRUE);
        view->Invalidate(TRUE);
        kvoRealizePal(view->engine);
    }
    return BOOL(Default());
}

void CMainFrame::OnDropFiles(HDROP drop) {
    char path[MAX_PATH * 2] = {};
    const UINT count = ::DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    // One document at a time: the first file dropped opens.
    if (count > 0 && ::DragQueryFileA(drop, 0, path, sizeof path) > 0) {
        ::DragFinish(drop);
        // The path is already in the local buffer, so the drop handle is released before the
        // document opens; the other way out releases it too.
        SetForegroundWindow();
        AfxGetApp()->OpenDocumentFile(path);
        return;
    }
    ::DragFinish(drop);
}

void CMainFrame::ToggleFullScreen() {
    const SIZE desktop = DesktopSize();
    if (!fullScreen) {
        const RECT keep = normalRect;
        // Set before SetWindowPos, whose messages reach OnWindowPosChanging, OnGetMinMaxInfo and
        // OnSize: they must already take the full-screen path, or the desktop's size would end up
        // in normalRect.
        fullScreen = 1;
        ModifyStyle(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, WS_POPUP);
        ::SetMenu(m_hWnd, nullptr);
        SetWindowPos(nullptr, 0, 0, desktop.cx, desktop.cy, SWP_NOZORDER | SWP_NOREDRAW | SWP_FRAMECHANGED);
        normalRect = keep;
        // SWP_NOREDRAW left the old pixels standing, so the client area is painted black by hand
        // before the view is placed.
        CClientDC dc(m_hWnd);
        RECT r{0, 0, desktop.cx, desktop.cy};
        ::FillRect(dc.m_hDC, &r, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        RecalcLayout();
    } else {
        fullScreen = 0;
        ModifyStyle(WS_POPUP, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME);
        ::SetMenu(m_hWnd, menu);
        // A copy, because SetWindowPos leads back into OnWindowPosChanging, which now writes
        // normalRect again. SWP_FRAMECHANGED makes Windows apply the changed border styles.
        const RECT r = normalRect;
        SetWindowPos(nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_FRAMECHANGED);
        RecalcLayout();
    }
    Invalidate(TRUE);
}

}  // namespace kuvo::standalone
