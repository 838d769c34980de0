/*
 * Implements the window frame of an application: the frame itself, the small frames of floating
 * bars, the splitter, and the tool, status, dialog and dock bars around the view. Layout runs from
 * the frame inwards: RecalcLayout sends WM_SIZEPARENT to the bars, each cuts its strip from a
 * shared rectangle, and the pane gets the rest. Commands go to the active view, then the frame,
 * then the application, and the OnUpdateCmdUI methods use CCmdUI objects to show the resulting
 * state on buttons, panes and controls. A bar and its frame point at each other through
 * m_pDockSite and m_listControlBar, and a docked bar is also listed by its dock bar, so both links
 * have to be undone when either side goes away.
 */
#include "mfc/Frame.h"

#include <algorithm>

#include "mfc/App.h"

namespace kuvo {

// --- Dialog templates --------------------------------------------------------------------------

std::vector<BYTE> AfxLoadDialogTemplate(const char* name, DWORD removeStyle, DWORD addStyle) {
    // Works on a copy because the memory of a resource is read-only and the style has to change
    // before the dialog is created. An empty vector means that the template was not found or is
    // too short.
    HINSTANCE module = AfxGetResourceHandle();
    HRSRC found = FindResourceA(module, name, MAKEINTRESOURCEA(5));  // RT_DIALOG
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const BYTE* data = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    const DWORD size = SizeofResource(module, found);
    if (!data || size < sizeof(DLGTEMPLATE)) return {};
    std::vector<BYTE> copy(data, data + size);
    // An extended template starts with version 1 and the signature 0xFFFF; its style is at 12.
    const bool extended = size >= 16 && reinterpret_cast<const WORD*>(data)[0] == 1 &&
                          reinterpret_cast<const WORD*>(data)[1] == 0xFFFF;
    // A classic template has its style in the first four bytes. The added bits go in after the
    // removed ones are cleared, so a bit named in both arguments ends up set.
    DWORD* style = reinterpret_cast<DWORD*>(copy.data() + (extended ? 12 : 0));
    *style = (*style & ~removeStyle) | addStyle;
    return copy;
}

// A nonzero answer to WM_INITDIALOG lets the system set the initial focus; zero for the rest
// leaves the default handling to the dialog manager.
INT_PTR CALLBACK AfxPlainDlgProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// --- Frames ------------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

const RECT CFrameWnd::rectDefault = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CREATE()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_WM_ERASEBKGND()
ON_WM_INITMENUPOPUP()
ON_WM_ACTIVATE()
ON_MESSAGE(WM_MENUSELECT, OnMenuSelect)
ON_MESSAGE(WM_SETMESSAGESTRING, OnSetMessageString)
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() {
    // A bar can outlive its frame. Its destructor calls RemoveControlBar through m_pDockSite, so
    // the pointer is cleared before the frame is gone.
    for (CControlBar* bar : m_listControlBar) bar->m_pDockSite = nullptr;
    if (m_hAccelTable) DestroyAcceleratorTable(m_hAccelTable);
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCTA& cs) {
    // Runs during creation when no class name was given. The icon comes from m_nIDHelp, which is
    // why LoadFrame stores the resource id before it calls Create.
    if (!cs.lpszClass) {
        HICON icon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(m_nIDHelp));
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursor(nullptr, IDC_ARROW),
                                           reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), icon);
    }
    return TRUE;
}

// One resource id names the title string, the menu, the accelerator table and the icon. A missing
// menu, table or icon is not an error; only a failed Create makes this return FALSE.
BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
    m_nIDHelp = resourceId;
    CString title;
    if (title.LoadString(resourceId)) {
        // The string may carry further fields after a newline, and only the first is the title:
        // "Editor\nDocument" gives "Editor".
        const int cut = title.Find('\n');
        m_strTitle = cut < 0 ? title : title.Left(cut);
    }
    HINSTANCE module = AfxGetResourceHandle();
    // The menu is looked up before it is named, because Create fails when it is given a menu it
    // cannot load.
    const char* menu = FindResourceA(module, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(4))  // RT_MENU
                           ? MAKEINTRESOURCEA(resourceId)
                           : nullptr;
    if (!Create(nullptr, m_strTitle, style, rectDefault, parent, menu, 0, context)) return FALSE;
    if (!m_hAccelTable) m_hAccelTable = ::LoadAcceleratorsA(module, MAKEINTRESOURCEA(resourceId));
    if (HICON icon = ::LoadIconA(module, MAKEINTRESOURCEA(resourceId))) SetIcon(icon, TRUE);
    return TRUE;
}

BOOL CFrameWnd::Create(const char* className, const char* title, DWORD style, const RECT& rect, CWnd* parent,
                       const char* menuName, DWORD exStyle, CCreateContext* context) {
    m_strTitle = title ? title : "";
    HMENU menu = nullptr;
    if (menuName) {
        menu = ::LoadMenuA(AfxGetResourceHandle(), menuName);
        if (!menu) return FALSE;
    }
    m_hMenuDefault = menu;
    creatingContext_ = context;
    // CW_USEDEFAULT in left stands for the whole rectangle. rectDefault has 0 for right and
    // bottom, so subtracting would give a meaningless size. An ordinary rectangle from (10, 20) to
    // (210, 120) gives 200 by 100.
    const int w = rect.left == CW_USEDEFAULT ? CW_USEDEFAULT : rect.right - rect.left;
    const int h = rect.left == CW_USEDEFAULT ? CW_USEDEFAULT : rect.bottom - rect.top;
    const BOOL ok = CreateEx(exStyle, className, m_strTitle, style, rect.left, rect.top, w, h,
                             parent ? parent->m_hWnd : nullptr, menu, context);
    if (!ok) {
        // A refused creation may have deleted this frame (PostNcDestroy): nothing of it is touched.
        if (menu) DestroyMenu(menu);
        return FALSE;
    }
    creatingContext_ = nullptr;
    return TRUE;
}

// The saved bits are what OnUpdateFrameTitle later tests to decide whether the document's name
// joins the title.
void CFrameWnd::AdjustCreateStruct(CREATESTRUCTA& cs) {
    // The frame styles are the library's (as PreCreateWindow left them): they never reach the
    // system.
    frameStyle_ = cs.style & (FWS_ADDTOTITLE | FWS_PREFIXTITLE | FWS_SNAPTOBARS);
    cs.style &= ~DWORD(FWS_ADDTOTITLE | FWS_PREFIXTITLE | FWS_SNAPTOBARS);
}

int CFrameWnd::OnCreate(LPCREATESTRUCT cs) {
    // The base class comes first, then the client, then the layout, which needs the pane to exist.
    // Returning -1 makes the system abandon the window. The context is the pointer that Create
    // handed to CreateEx.
    if (CWnd::OnCreate(cs) == -1) return -1;
    auto* context = static_cast<CCreateContext*>(cs->lpCreateParams);
    if (!OnCreateClient(cs, context)) return -1;
    RecalcLayout();
    return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
    // A frame without a view class is valid and keeps an empty client. The view takes the id
    // AFX_IDW_PANE_FIRST, by which RecalcLayout finds the window that fills the space between the
    // bars.
    if (context && context->m_pNewViewClass) return CreateView(context, AFX_IDW_PANE_FIRST) != nullptr;
    return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
    if (!context || !context->m_pNewViewClass) return nullptr;
    CObject* object = context->m_pNewViewClass->CreateObject();
    auto* view = dynamic_cast<CWnd*>(object);
    // The cast is null both for no object and for an object that is not a window. Such an object
    // has no window to delete it, so it is deleted here.
    if (!view) {
        delete object;
        return nullptr;
    }
    // A view that fails deletes itself with its window (PostNcDestroy).
    if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, CRect(0, 0, 0, 0), this, id,
                      context))
        return nullptr;
    return view;
}

void CFrameWnd::PostNcDestroy() {
    // This is the last call for the window, so the object can go. Nothing may touch a member after
    // it, and code that destroys a frame has to expect that the frame is gone.
    if (m_bAutoDelete) delete this;
}

void CFrameWnd::RepositionBars(UINT first, UINT last, UINT paneId, CRect* leftOver) {
    // The rectangle starts as the whole client and shrinks from bar to bar, so the order of the
    // child windows decides which bar lies outermost. With a client of 800 by 600, a toolbar of 30
    // on top and a status bar of 20 below, the pane gets 800 by 550 at y = 30.
    AFX_SIZEPARENTPARAMS layout{};
    GetClientRect(&layout.rect);
    layout.bStretch = TRUE;
    // The moves are collected and carried out together at the end, which avoids showing half a
    // layout. The handle may change with each deferred move, so the bars and the code below store
    // the returned one in layout.hDWP.
    layout.hDWP = ::BeginDeferWindowPos(8);
    HWND pane = nullptr;
    for (HWND child = ::GetTopWindow(m_hWnd); child; child = ::GetNextWindow(child, GW_HWNDNEXT)) {
        const UINT id = UINT(::GetDlgCtrlID(child));
        if (id == paneId) {
            pane = child;
        } else if (id >= first && id <= last) {
            ::SendMessageA(child, WM_SIZEPARENT, 0, reinterpret_cast<LPARAM>(&layout));
        }
    }
    if (leftOver) *leftOver = layout.rect;
    if (pane) {
        const CRect r(layout.rect);
        layout.hDWP = ::DeferWindowPos(layout.hDWP, pane, nullptr, r.left, r.top, std::max(0, r.Width()),
                                       std::max(0, r.Height()), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (layout.hDWP) ::EndDeferWindowPos(layout.hDWP);
}

void CFrameWnd::RecalcLayout(BOOL) {
    if (!m_hWnd) return;
    RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, AFX_IDW_PANE_FIRST);
}

void CFrameWnd::ActivateFrame(int show) {
    // -1 asks for a suitable state. A main window not yet shown uses the start-up state of the
    // application, but hidden (0) and SW_SHOWDEFAULT are replaced, since activating a frame should
    // make it visible.
    if (show == -1) {
        CWinApp* app = AfxGetApp();
        show = IsWindowVisible() ? SW_SHOW : (app && app->m_pMainWnd == this ? app->m_nCmdShow : SW_SHOW);
        if (show == SW_SHOWDEFAULT || show == 0) show = SW_SHOW;
    }
    ShowWindow(show);
    BringWindowToTop();
}

void CFrameWnd::InitialUpdateFrame(CDocument* doc, BOOL makeVisible) {
    if (!m_pViewActive) {
        // The first pane's view (directly or in a splitter) becomes the active one.
        CWnd* pane = GetDlgItem(AFX_IDW_PANE_FIRST);
        // GetDlgItem may return a temporary wrapper, whose type says nothing about the real
        // object. The permanent lookup gives the object that was bound to the window, so the cast
        // to CView can work.
        CWnd* bound = pane ? CWnd::FromHandlePermanent(pane->m_hWnd) : nullptr;
        if (bound && !dynamic_cast<CView*>(bound)) {
            CWnd* inner = bound->GetDlgItem(AFX_IDW_PANE_FIRST);
            bound = inner ? CWnd::FromHandlePermanent(inner->m_hWnd) : nullptr;
        }
        if (auto* view = dynamic_cast<CView*>(bound)) SetActiveView(view, FALSE);
    }
    // Sent before the frame is shown, so that the views have prepared their content by the first
    // paint. The active view was set without a notification above; it hears of its activation
    // once, after the frame is visible.
    SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE, TRUE);
    OnUpdateFrameTitle(TRUE);
    // The message pane starts with the idle text.
    SetMessageText(AFX_IDS_IDLEMESSAGE);
    if (makeVisible) {
        ActivateFrame();
        if (m_pViewActive) m_pViewActive->OnActivateView(TRUE, m_pViewActive, m_pViewActive);
        UpdateWindow();
    }
}

void CFrameWnd::OnUpdateFrameTitle(BOOL addToTitle) {
    if (!m_hWnd) return;
    CString title = m_strTitle;
    // With the style bit and a named document the title reads "report - Editor"; otherwise it is
    // the frame's own title alone.
    if (addToTitle && (frameStyle_ & FWS_ADDTOTITLE)) {
        CDocument* doc = GetActiveDocument();
        if (doc && !doc->GetTitle().IsEmpty()) title = doc->GetTitle() + " - " + m_strTitle;
    }
    // OnIdleUpdateCmdUI comes here repeatedly, so the caption is written only when the text
    // differs from the one shown last.
    if (title != shownTitle_) {
        shownTitle_ = title;
        SetWindowText(title);
    }
}

void CFrameWnd::SetActiveView(CView* view, BOOL notify) {
    CView* old = m_pViewActive;
    if (view == old) return;
    // Stored before the notifications, so a handler that asks for the active view gets the new
    // one. The old view is told first, then the new one. With notify FALSE neither hears of the
    // change.
    m_pViewActive = view;
    if (notify && old) old->OnActivateView(FALSE, view, old);
    if (notify && view) view->OnActivateView(TRUE, view, old);
}

CDocument* CFrameWnd::GetActiveDocument() { return m_pViewActive ? m_pViewActive->GetDocument() : nullptr; }

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // The first of view, frame and application that handles the command ends the search, so a
    // view's handler hides one for the same id in the frame.
    if (m_pViewActive && m_pViewActive->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
    // Only keyboard messages are looked up. A match is sent to this frame as a command, and the
    // nonzero result tells the caller that the key has been used.
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && m_hAccelTable)
        return ::TranslateAcceleratorA(m_hWnd, m_hAccelTable, msg);
    return FALSE;
}

void CFrameWnd::OnClose() {
    CWinApp* app = AfxGetApp();
    // The handle is copied while the object surely exists; after the documents are closed it is
    // the means of finding out whether the frame is still there.
    HWND self = m_hWnd;
    if (app && app->m_pMainWnd == this) {
        if (!app->SaveAllModified()) return;
        // The documents close their frames, this one among them: the object may be gone after.
        app->CloseAllDocuments(FALSE);
        // No member is read here. The window must still exist and still be bound to this address,
        // otherwise the frame has been closed along with its document and nothing is left to do.
        if (!::IsWindow(self) || CWnd::FromHandlePermanent(self) != this) return;
    } else if (CDocument* doc = GetActiveDocument()) {
        if (!doc->SaveModified()) return;
        // If the document's views all sit in this frame, closing the frame means closing the
        // document, which ends the work here. If another frame shows it too, the document stays
        // open and only this window is destroyed.
        if (doc->GetViews().size() == 1 ||
            std::all_of(doc->GetViews().begin(), doc->GetViews().end(),
                        [&](CView* v) { return v->GetParentFrame() == this; })) {
            doc->OnCloseDocument();
            return;
        }
    }
    DestroyWindow();
}

void CFrameWnd::OnDestroy() {
    // Floating bars live in frames of their own, owned (not parented) by this one.
    for (CControlBar* bar : std::vector<CControlBar*>(m_listControlBar)) {
        if (bar->IsFloating() && bar->m_hWnd)
            if (CWnd* mini = bar->GetParent() ? bar->GetParent()->GetParent() : nullptr)
                mini->DestroyWindow();
    }
    // The system destroys a menu together with the window it is attached to. The default menu is
    // destroyed by hand only when another menu has taken its place, as it would otherwise be left
    // behind.
    if (m_hMenuDefault && ::GetMenu(m_hWnd) != m_hMenuDefault) DestroyMenu(m_hMenuDefault);
    m_hMenuDefault = nullptr;
    CWnd::OnDestroy();
}

void CFrameWnd::OnSize(UINT type, int cx, int cy) {
    Default();
    // A minimized window has no useful client area, and laying out into it would squeeze the bars
    // and the pane to nothing.
    if (type != SIZE_MINIMIZED) RecalcLayout();
}

void CFrameWnd::OnSetFocus(CWnd* old) {
    // The frame itself takes no keyboard input while it has a view, so the focus is passed on.
    if (m_pViewActive && m_pViewActive->m_hWnd)
        m_pViewActive->SetFocus();
    else
        Default();
}

BOOL CFrameWnd::OnEraseBkgnd(CDC* dc) {
    // The pane covers the client; erasing under it only flickers.
    if (GetDlgItem(AFX_IDW_PANE_FIRST)) return TRUE;
    return BOOL(Default());
}

void CFrameWnd::OnActivate(UINT state, CWnd* other, BOOL minimized) {
    Default();
    if (state != WA_INACTIVE && !minimized && m_pViewActive && m_pViewActive->m_hWnd)
        m_pViewActive->SetFocus();
}

void CFrameWnd::OnInitMenuPopup(CMenu* menu, UINT, BOOL system) {
    // The system menu's entries are not commands of the program and keep the state that the system
    // gives them.
    if (system || !menu) return;
    CCmdUI state;
    state.m_pMenu = menu;
    state.m_nIndexMax = UINT(menu->GetMenuItemCount());
    for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
        state.m_nID = menu->GetMenuItemID(int(state.m_nIndex));
        if (state.m_nID == 0) continue;  // separator
        // GetMenuItemID gives -1 for an entry that opens a submenu. That submenu gets its own
        // WM_INITMENUPOPUP when it opens.
        if (state.m_nID == UINT(-1)) {
            state.m_pSubMenu = menu->GetSubMenu(int(state.m_nIndex));
            // A pop-up takes no state of its own here.
            state.m_pSubMenu = nullptr;
            continue;
        }
        state.m_pSubMenu = nullptr;
        // System commands are never greyed for want of a handler.
        state.DoUpdate(this, m_bAutoMenuEnable && state.m_nID < 0xF000);
        // An update handler may insert or remove entries, as a list of recent files does, so the
        // count is read again after each update.
        state.m_nIndexMax = UINT(menu->GetMenuItemCount());
    }
}

LRESULT CFrameWnd::OnMenuSelect(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), flags = HIWORD(wParam);
    // All flag bits set together with a null menu handle is the system's sign that the menu was
    // closed. Submenus and separators have no prompt, so for them the last text stays.
    if (flags == 0xFFFF && lParam == 0)
        SetMessageText(AFX_IDS_IDLEMESSAGE);  // the menu closed
    else if (!(flags & (MF_POPUP | MF_SEPARATOR)) && id != 0)
        SetMessageText(id);
    return Default();
}

LRESULT CFrameWnd::OnSetMessageString(WPARAM wParam, LPARAM lParam) {
    // A text pointer in lParam wins; without one, wParam is the id of a string resource.
    if (lParam)
        SetMessageText(reinterpret_cast<const char*>(lParam));
    else
        SetMessageText(UINT(wParam));
    return 0;
}

LRESULT CFrameWnd::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
    // Checking at idle time lets a renamed or newly active document show in the caption without
    // having to tell the frame.
    OnUpdateFrameTitle(TRUE);
    return 0;
}

CWnd* CFrameWnd::GetMessageBar() const { return GetDlgItem(AFX_IDW_STATUS_BAR); }

void CFrameWnd::SetMessageText(const char* text) {
    CWnd* bar = GetMessageBar();
    if (!bar) return;
    // In a status bar of this library the message belongs in pane 0, and the other panes keep
    // their indicators. Another kind of window under the same id just gets the message as its
    // window text.
    if (auto* status = dynamic_cast<CStatusBar*>(CWnd::FromHandlePermanent(bar->m_hWnd)))
        status->SetPaneText(0, text);
    else
        bar->SetWindowText(text);
}

void CFrameWnd::SetMessageText(UINT id) {
    CString text;
    text.LoadString(id);
    // The prompt is the text before the tooltip's "\n".
    const int cut = text.Find('\n');
    if (cut >= 0) text = text.Left(cut);
    SetMessageText(text);
}

void CFrameWnd::AddControlBar(CControlBar* bar) {
    // A bar is listed once, however often it is attached, so that a single removal is enough to
    // forget it.
    if (std::find(m_listControlBar.begin(), m_listControlBar.end(), bar) == m_listControlBar.end())
        m_listControlBar.push_back(bar);
}

void CFrameWnd::RemoveControlBar(CControlBar* bar) {
    // An absent bar is no error: the list is simply left as it is.
    m_listControlBar.erase(std::remove(m_listControlBar.begin(), m_listControlBar.end(), bar),
                           m_listControlBar.end());
}

CControlBar* CFrameWnd::GetControlBar(UINT id) const {
    for (CControlBar* bar : m_listControlBar)
        if (bar->m_hWnd && UINT(bar->GetDlgCtrlID()) == id) return bar;
    return nullptr;
}

CDockBar* CFrameWnd::GetDockBar(UINT id) const {
    // The slot is the distance from AFX_IDW_DOCKBAR_TOP, so the range check must come first. The
    // result is also null for a side that EnableDocking did not create.
    if (id < AFX_IDW_DOCKBAR_TOP || id > AFX_IDW_DOCKBAR_BOTTOM) return nullptr;
    return dockBars_[id - AFX_IDW_DOCKBAR_TOP];
}

void CFrameWnd::UpdateFloatingBars() {
    for (CControlBar* bar : std::vector<CControlBar*>(m_listControlBar))
        if (bar->m_hWnd && bar->IsFloating() && bar->IsWindowVisible())
            bar->SendMessage(WM_IDLEUPDATECMDUI, TRUE);
}

void CFrameWnd::EnableDocking(DWORD dockStyle) {
    static const struct {
        DWORD align;
        UINT id;
    } sides[] = {{CBRS_ALIGN_TOP, AFX_IDW_DOCKBAR_TOP},
                 {CBRS_ALIGN_LEFT, AFX_IDW_DOCKBAR_LEFT},
                 {CBRS_ALIGN_RIGHT, AFX_IDW_DOCKBAR_RIGHT},
                 {CBRS_ALIGN_BOTTOM, AFX_IDW_DOCKBAR_BOTTOM}};
    // A side that already has its dock bar is skipped, so repeated calls can add sides one at a
    // time. When a creation fails the slot stays null, and docking there is refused.
    for (const auto& side : sides) {
        CDockBar*& slot = dockBars_[side.id - AFX_IDW_DOCKBAR_TOP];
        if (!(dockStyle & side.align) || slot) continue;
        auto* bar = new CDockBar;
        bar->m_bAutoDelete = TRUE;
        if (!bar->Create(this, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | side.align,
                         side.id)) {
            delete bar;
            continue;
        }
        slot = bar;
    }
}

void CFrameWnd::DockControlBar(CControlBar* bar, UINT dockBarId, const RECT*) {
    if (!bar || !bar->m_hWnd) return;
    CDockBar* dock = nullptr;
    // An id names the side outright, without a look at what the bar allows. With 0 the first side
    // wins, in the order top, bottom, left, right, that the bar allows and the frame has; if there
    // is none, the bar stays where it is.
    if (dockBarId) {
        dock = GetDockBar(dockBarId);
    } else {
        static const struct {
            DWORD align;
            UINT id;
        } order[] = {{CBRS_ALIGN_TOP, AFX_IDW_DOCKBAR_TOP},
                     {CBRS_ALIGN_BOTTOM, AFX_IDW_DOCKBAR_BOTTOM},
                     {CBRS_ALIGN_LEFT, AFX_IDW_DOCKBAR_LEFT},
                     {CBRS_ALIGN_RIGHT, AFX_IDW_DOCKBAR_RIGHT}};
        for (const auto& side : order)
            if ((bar->m_dwDockStyle & side.align) && GetDockBar(side.id)) {
                dock = GetDockBar(side.id);
                break;
            }
    }
    if (!dock) return;
    CMiniDockFrameWnd* oldMini = nullptr;
    // The floating frame is found through the old dock bar, so it has to be looked up before
    // RemoveBar cuts that link. The removal itself is needed because AddBar only overwrites
    // m_pDockBar and would leave the bar in the old list.
    if (bar->m_pDockBar) {
        if (bar->m_pDockBar->m_bFloating)
            oldMini = dynamic_cast<CMiniDockFrameWnd*>(
                CWnd::FromHandlePermanent(::GetParent(bar->m_pDockBar->m_hWnd)));
        bar->m_pDockBar->RemoveBar(bar);
    }
    const DWORD align = dock->m_dwStyle & CBRS_ALIGN_ANY;
    // The bar takes over the side of its dock and loses the floating mark, which its size and
    // layout calculations depend on.
    bar->m_dwStyle = (bar->m_dwStyle & ~(CBRS_ALIGN_ANY | CBRS_FLOATING)) | align;
    ::SetParent(bar->m_hWnd, dock->m_hWnd);
    dock->AddBar(bar);
    // Destroying a window destroys its children, so the floating frame may go only after the bar
    // has a new parent.
    if (oldMini) oldMini->DestroyWindow();
    RecalcLayout();
}

void CFrameWnd::FloatControlBar(CControlBar* bar, CPoint point, DWORD style) {
    if (!bar || !bar->m_hWnd) return;
    CMiniDockFrameWnd* mini = nullptr;
    // A bar that already floats keeps its frame and is only moved and sized again.
    if (bar->m_pDockBar && bar->m_pDockBar->m_bFloating) {
        mini =
            dynamic_cast<CMiniDockFrameWnd*>(CWnd::FromHandlePermanent(::GetParent(bar->m_pDockBar->m_hWnd)));
    } else {
        mini = new CMiniDockFrameWnd;
        // The new frame is created before the bar leaves its dock, so a failure leaves the bar
        // docked as it was.
        if (!mini->Create(this, style)) {
            delete mini;
            return;
        }
        if (bar->m_pDockBar) bar->m_pDockBar->RemoveBar(bar);
        bar->m_dwStyle = (bar->m_dwStyle & ~CBRS_ALIGN_ANY) | (style & CBRS_ALIGN_ANY) | CBRS_FLOATING;
        ::SetParent(bar->m_hWnd, mini->GetDockBar()->m_hWnd);
        mini->GetDockBar()->AddBar(bar);
        // The dock that lost the bar may need less room now, so the main frame is laid out as well
        // as the floating one.
        RecalcLayout();
    }
    if (!mini) return;
    mini->RecalcLayout();
    mini->SetWindowPos(nullptr, point.x, point.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A hidden bar must not bring up an empty frame. SW_SHOWNA shows the frame without taking the
    // activation from the main window.
    if (bar->GetStyle() & WS_VISIBLE) mini->ShowWindow(SW_SHOWNA);
}

void CFrameWnd::ShowControlBar(CControlBar* bar, BOOL show, BOOL) {
    if (!bar || !bar->m_hWnd) return;
    bar->ShowWindow(show ? SW_SHOWNA : SW_HIDE);
    // A floating bar sits in a dock bar, which sits in the floating frame, so the frame is two
    // parents up and must be shown or hidden with the bar. Before showing, the frame is sized,
    // because the bar may have changed while it was hidden. For a docked bar the room at the
    // frame's edge changes instead.
    if (bar->IsFloating()) {
        if (CWnd* dock = bar->GetParent())
            if (CWnd* mini = dock->GetParent()) {
                if (show) {
                    if (auto* frame =
                            dynamic_cast<CMiniDockFrameWnd*>(CWnd::FromHandlePermanent(mini->m_hWnd)))
                        frame->RecalcLayout();
                    mini->ShowWindow(SW_SHOWNA);
                } else {
                    mini->ShowWindow(SW_HIDE);
                }
            }
    } else {
        RecalcLayout();
    }
}

// --- Floating frames ---------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CMiniDockFrameWnd, CFrameWnd)

BEGIN_MESSAGE_MAP(CMiniDockFrameWnd, CFrameWnd)
ON_WM_CLOSE()
ON_WM_SIZE()
END_MESSAGE_MAP()

CMiniDockFrameWnd::CMiniDockFrameWnd() : dockBar_(new CDockBar(TRUE)) { dockBar_->m_bAutoDelete = TRUE; }

CMiniDockFrameWnd::~CMiniDockFrameWnd() {
    if (owner_ && owner_->m_hWnd) owner_->RecalcLayout();
}

BOOL CMiniDockFrameWnd::Create(CFrameWnd* owner, DWORD style) {
    owner_ = owner;
    const char* cls = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursor(nullptr, IDC_ARROW),
                                          reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    // The window is a pop-up owned by the main frame, so it stays above it and is not clipped to
    // it. The size of 100 by 40 is provisional; RecalcLayout replaces it once a bar is inside.
    if (!CreateEx(WS_EX_TOOLWINDOW, cls, "", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, 0, 0, 100,
                  40, owner ? owner->m_hWnd : nullptr, nullptr))
        return FALSE;
    if (!dockBar_->Create(this, WS_CHILD | WS_VISIBLE | (style & CBRS_ALIGN_ANY), AFX_IDW_DOCKBAR_FLOAT)) {
        DestroyWindow();
        return FALSE;
    }
    return TRUE;
}

CControlBar* CMiniDockFrameWnd::GetBar() const {
    // A floating frame takes its caption and size from the first bar in its dock bar, and from
    // nothing while that is empty.
    return dockBar_->GetBars().empty() ? nullptr : dockBar_->GetBars().front();
}

void CMiniDockFrameWnd::RecalcLayout(BOOL) {
    if (!m_hWnd) return;
    CControlBar* bar = GetBar();
    if (!bar) return;
    // The caption is the bar's text; the client is the size the bar asks for.
    CString caption;
    bar->GetWindowText(caption);
    CString mine;
    GetWindowText(mine);
    if (caption != mine) SetWindowText(caption);
    // A length of -1 with LM_MRUWIDTH asks the bar for the width it used last. That size is meant
    // for the client, so AdjustWindowRectEx adds borders and caption before the window is resized.
    const CSize size = bar->CalcDynamicLayout(-1, LM_HORZ | LM_MRUWIDTH);
    CRect r(0, 0, size.cx, size.cy);
    ::AdjustWindowRectEx(&r, GetStyle(), FALSE, GetExStyle());
    SetWindowPos(nullptr, 0, 0, r.Width(), r.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CRect client;
    GetClientRect(&client);
    dockBar_->MoveWindow(client);
    dockBar_->LayoutBars();
}

// Overrides the frame's version, so no accelerator table is consulted for this small frame.
BOOL CMiniDockFrameWnd::PreTranslateMessage(MSG* msg) { return FALSE; }

void CMiniDockFrameWnd::OnClose() {
    // The close box hides the bar; the frame stays for the next show.
    if (CControlBar* bar = GetBar()) {
        if (owner_)
            owner_->ShowControlBar(bar, FALSE, FALSE);
        else
            ShowWindow(SW_HIDE);
        return;
    }
    DestroyWindow();
}

void CMiniDockFrameWnd::OnSize(UINT type, int cx, int cy) {
    Default();
    // WM_SIZE first arrives while the frame is still being created, before its dock bar has a
    // window.
    if (dockBar_->m_hWnd) {
        dockBar_->MoveWindow(0, 0, cx, cy);
        dockBar_->LayoutBars();
    }
}

// --- Splitter ----------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CSplitterWnd, CWnd)

BEGIN_MESSAGE_MAP(CSplitterWnd, CWnd)
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CSplitterWnd::CSplitterWnd() = default;
CSplitterWnd::~CSplitterWnd() = default;

BOOL CSplitterWnd::CreateStatic(CWnd* parent, int rows, int cols, DWORD style, UINT id) {
    // The grid is fixed here and CreateView checks its arguments against it, so this call has to
    // come first. Sizes from an earlier grid are discarded.
    if (rows < 1 || cols < 1 || rows > 16 || cols > 16) return FALSE;
    rows_ = rows;
    cols_ = cols;
    rowInfo_.assign(size_t(rows), Info{});
    colInfo_.assign(size_t(cols), Info{});
    const char* cls = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursor(nullptr, IDC_ARROW),
                                          reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    return CreateEx(0, cls, nullptr, style | WS_CHILD | WS_CLIPCHILDREN, CRect(0, 0, 0, 0), parent, id);
}

BOOL CSplitterWnd::CreateView(int row, int col, const CRuntimeClass* viewClass, SIZE initialSize,
                              CCreateContext* context) {
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_ || !viewClass) return FALSE;
    // Ideal sizes belong to a whole column and a whole row, so the last pane created decides: (0,
    // 1) with a width of 200 and then (1, 1) with 150 leaves column 1 at 150.
    colInfo_[size_t(col)].ideal = initialSize.cx;
    rowInfo_[size_t(row)].ideal = initialSize.cy;
    CObject* object = viewClass->CreateObject();
    auto* view = dynamic_cast<CWnd*>(object);
    if (!view) {
        delete object;
        return FALSE;
    }
    // The pointer is passed on to the view's creation, so an empty context stands in for none. It
    // lives only until this method returns.
    CCreateContext local;
    if (!context) context = &local;
    if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, 0, 0), this,
                      UINT(IdFromRowCol(row, col)), context))
        return FALSE;
    RecalcLayout();
    return TRUE;
}

CWnd* CSplitterWnd::GetPane(int row, int col) const {
    HWND pane = ::GetDlgItem(m_hWnd, IdFromRowCol(row, col));
    return pane ? CWnd::FromHandle(pane) : nullptr;
}

void CSplitterWnd::SetColumnInfo(int col, int ideal, int min) {
    if (col < 0 || col >= cols_) return;
    // Only recorded here; the panes move at the next RecalcLayout. SetRowInfo works the same way.
    colInfo_[size_t(col)].ideal = ideal;
    colInfo_[size_t(col)].min = min;
}

void CSplitterWnd::GetColumnInfo(int col, int& current, int& min) const {
    current = min = 0;
    if (col < 0 || col >= cols_) return;
    // This is the width given by the last layout, which can be smaller than the ideal one in a
    // narrow window. GetRowInfo does the same for heights.
    current = colInfo_[size_t(col)].current;
    min = colInfo_[size_t(col)].min;
}

void CSplitterWnd::SetRowInfo(int row, int ideal, int min) {
    if (row < 0 || row >= rows_) return;
    rowInfo_[size_t(row)].ideal = ideal;
    rowInfo_[size_t(row)].min = min;
}

void CSplitterWnd::GetRowInfo(int row, int& current, int& min) const {
    current = min = 0;
    if (row < 0 || row >= rows_) return;
    current = rowInfo_[size_t(row)].current;
    min = rowInfo_[size_t(row)].min;
}

namespace {

// Ideal sizes in order, the last taking what is left; each at least 0.
void Distribute(std::vector<int>& current, const std::vector<int>& ideal, int total, int gap) {
    // With a total of 500, a gap of 5 and ideals of 100, 200 and 50 the sizes are 100, 200 and
    // 190: 500 - 105 - 205 leaves 190 for the last, whose ideal is ignored. With a total of 80 the
    // first takes 80 and the others get 0. The minimum sizes play no part here.
    int left = total;
    for (size_t i = 0; i < ideal.size(); ++i) {
        const bool last = i + 1 == ideal.size();
        int size = last ? left : std::min(ideal[i], left);
        size = std::max(0, size);
        current[i] = size;
        left -= size + (last ? 0 : gap);
        if (left < 0) left = 0;
    }
}

}  // namespace

void CSplitterWnd::RecalcLayout() {
    if (!m_hWnd) return;
    CRect client;
    GetClientRect(&client);
    const size_t nc = size_t(cols_), nr = size_t(rows_);
    std::vector<int> cw(nc), ci(nc), rh(nr), ri(nr);
    for (int c = 0; c < cols_; ++c) ci[size_t(c)] = colInfo_[size_t(c)].ideal;
    for (int r = 0; r < rows_; ++r) ri[size_t(r)] = rowInfo_[size_t(r)].ideal;
    Distribute(cw, ci, client.Width(), m_cxSplitter);
    Distribute(rh, ri, client.Height(), m_cySplitter);
    // Current sizes are kept apart from the ideal ones, so a column squeezed by a small window
    // gets its ideal width back when the window grows.
    for (int c = 0; c < cols_; ++c) colInfo_[size_t(c)].current = cw[size_t(c)];
    for (int r = 0; r < rows_; ++r) rowInfo_[size_t(r)].current = rh[size_t(r)];
    int y = 0;
    for (int r = 0; r < rows_; ++r) {
        int x = 0;
        for (int c = 0; c < cols_; ++c) {
            if (HWND pane = ::GetDlgItem(m_hWnd, IdFromRowCol(r, c)))
                ::SetWindowPos(pane, nullptr, x, y, cw[size_t(c)], rh[size_t(r)],
                               SWP_NOZORDER | SWP_NOACTIVATE);
            x += cw[size_t(c)] + m_cxSplitter;
        }
        y += rh[size_t(r)] + m_cySplitter;
    }
    // The splitter paints the bars between the panes itself, so their old places must be painted
    // over after a move.
    Invalidate(TRUE);
}

CRect CSplitterWnd::GetColumnBarRect(int col) const {
    CRect client;
    GetClientRect(&client);
    int x = 0;
    // Adds the widths up to and including col, and the bars before it. With widths of 100 and 200
    // and a bar of 5, bar 0 covers 100 to 105 and bar 1 covers 305 to 310.
    for (int c = 0; c <= col && c < cols_; ++c)
        x += colInfo_[size_t(c)].current + (c < col ? m_cxSplitter : 0);
    return CRect(x, 0, x + m_cxSplitter, client.bottom);
}

int CSplitterWnd::HitColumnBar(CPoint p) const {
    // There is a bar only between two columns, so the last column is left out. Rows are not
    // tested, which means that only column bars can be dragged.
    for (int c = 0; c + 1 < cols_; ++c)
        if (GetColumnBarRect(c).PtInRect(p)) return c;
    return -1;
}

void CSplitterWnd::OnPaint() {
    CPaintDC dc(m_hWnd);
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    for (int c = 0; c + 1 < cols_; ++c) {
        const CRect bar = GetColumnBarRect(c);
        dc.FillSolidRect(bar, face);
        // A raised edge on both sides of the bar.
        dc.FillSolidRect(bar.left, bar.top, 1, bar.Height(), ::GetSysColor(COLOR_3DHILIGHT));
        dc.FillSolidRect(bar.right - 1, bar.top, 1, bar.Height(), ::GetSysColor(COLOR_3DSHADOW));
    }
}

void CSplitterWnd::OnSize(UINT type, int cx, int cy) {
    Default();
    RecalcLayout();
}

void CSplitterWnd::OnLButtonDown(UINT, CPoint p) {
    dragging_ = HitColumnBar(p);
    if (dragging_ < 0) return;
    // Remembers where on the bar it was grabbed, so the bar does not jump to the pointer. The
    // capture keeps the moves coming when the pointer leaves the window.
    dragOffset_ = p.x - GetColumnBarRect(dragging_).left;
    SetCapture();
}

void CSplitterWnd::OnMouseMove(UINT, CPoint p) {
    if (dragging_ < 0) return;
    // The column left of the bar follows the pointer, kept inside the window.
    int left = 0;
    for (int c = 0; c < dragging_; ++c) left += colInfo_[size_t(c)].current + m_cxSplitter;
    CRect client;
    GetClientRect(&client);
    // For column 0, a grab 2 pixels into the bar and the pointer at 150 give a width of 148.
    int width = p.x - dragOffset_ - left;
    // The outer max is applied last, so the minimum width wins over the edge of the window when
    // both cannot be met. In a client of 500 with a bar of 5, column 0 can reach 495.
    width = std::max(colInfo_[size_t(dragging_)].min, std::min(width, client.Width() - left - m_cxSplitter));
    if (width < 0) width = 0;
    // A move that does not change the width costs no layout and no repaint.
    if (width != colInfo_[size_t(dragging_)].ideal) {
        colInfo_[size_t(dragging_)].ideal = width;
        RecalcLayout();
    }
}

void CSplitterWnd::OnLButtonUp(UINT, CPoint) {
    if (dragging_ < 0) return;
    dragging_ = -1;
    ::ReleaseCapture();
}

BOOL CSplitterWnd::OnSetCursor(CWnd* window, UINT hitTest, UINT message) {
    // The message also comes up from the panes, which set their own cursors, so only the
    // splitter's own client counts. The message has no position, hence the question to the system
    // below.
    if (window && window->m_hWnd == m_hWnd && hitTest == HTCLIENT) {
        POINT p;
        ::GetCursorPos(&p);
        ScreenToClient(&p);
        if (HitColumnBar(CPoint(p)) >= 0) {
            ::SetCursor(::LoadCursor(nullptr, IDC_SIZEWE));
            return TRUE;
        }
    }
    return BOOL(Default());
}

// --- Control bars ------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CControlBar, CWnd)
IMPLEMENT_DYNAMIC(CDockBar, CControlBar)
IMPLEMENT_DYNAMIC(CToolBar, CControlBar)
IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)
IMPLEMENT_DYNAMIC(CDialogBar, CControlBar)

CControlBar::CControlBar() = default;

CControlBar::~CControlBar() {
    // Undoes both links when the object goes before its window has cleaned up. After PostNcDestroy
    // the pointers are already null and neither call is made.
    if (m_pDockBar) m_pDockBar->RemoveBar(this);
    if (m_pDockSite) m_pDockSite->RemoveControlBar(this);
}

void CControlBar::AttachToFrame(CWnd* parent) {
    CFrameWnd* frame = nullptr;
    if (parent) {
        CWnd* bound = CWnd::FromHandlePermanent(parent->m_hWnd);
        // IsFrameWnd justifies the static_cast. For a parent that is no frame, such as a dock bar
        // or a view, the search goes on to the frame above it.
        if (bound && bound->IsFrameWnd())
            frame = static_cast<CFrameWnd*>(bound);
        else
            frame = parent->GetParentFrame();
    }
    // A bar in a floating frame belongs to the frame that owns that one.
    if (auto* mini = dynamic_cast<CMiniDockFrameWnd*>(frame))
        if (CWnd* owner = CWnd::FromHandlePermanent(::GetWindow(mini->m_hWnd, GW_OWNER)))
            if (owner->IsFrameWnd()) frame = static_cast<CFrameWnd*>(owner);
    m_pDockSite = frame;
    // Dock bars are held in the frame's dockBars_ slots and are not entered in its list of bars.
    if (frame && !dynamic_cast<CDockBar*>(this)) frame->AddControlBar(this);
}

// Only records the allowed sides; DockControlBar consults them when it is called without a dock
// bar id.
void CControlBar::EnableDocking(DWORD dockStyle) { m_dwDockStyle = dockStyle; }

CSize CControlBar::CalcFixedLayout(BOOL, BOOL) { return CSize(0, 0); }

CSize CControlBar::CalcDynamicLayout(int, DWORD mode) {
    // The length is ignored here. A bar whose shape depends on the width, such as the toolbar, has
    // its own version.
    return CalcFixedLayout((mode & LM_STRETCH) != 0, (mode & LM_HORZ) != 0);
}

void CControlBar::OnSizeParent(AFX_SIZEPARENTPARAMS* layout) {
    // The style bit is read instead of asking for visibility, which would also depend on the
    // parent: a bar is given its room even while the frame is still hidden.
    if (!(GetStyle() & WS_VISIBLE)) return;
    const DWORD align = m_dwStyle & CBRS_ALIGN_ANY;
    if (!align || IsFloating()) return;
    // This is the caller's rectangle itself, so the strip cut off here is missing for the next
    // bar. From (0, 0, 800, 600) a top bar with a height of 30 takes (0, 0, 800, 30) and leaves
    // free.top at 30.
    CRect& free = *reinterpret_cast<CRect*>(&layout->rect);
    const BOOL horz = (align & CBRS_ORIENT_HORZ) != 0;
    // Only one side of the size is used: the height for a top or bottom bar, the width for a left
    // or right one. The other side comes from the free rectangle, so an oversized width from a
    // horizontal bar does no harm.
    CSize size = CalcFixedLayout(layout->bStretch, horz);
    CRect r = free;
    if (align & CBRS_ALIGN_TOP) {
        r.bottom = r.top + size.cy;
        free.top += size.cy;
    } else if (align & CBRS_ALIGN_BOTTOM) {
        r.top = r.bottom - size.cy;
        free.bottom -= size.cy;
    } else if (align & CBRS_ALIGN_LEFT) {
        r.right = r.left + size.cx;
        free.left += size.cx;
    } else {
        r.left = r.right - size.cx;
        free.right -= size.cx;
    }
    // In a small window the bars can ask for more than is left; the rectangle then becomes empty
    // and not negative.
    if (free.bottom < free.top) free.bottom = free.top;
    if (free.right < free.left) free.right = free.left;
    // The handle is null when deferring failed earlier, and the bar is then moved at once.
    if (layout->hDWP)
        layout->hDWP = ::DeferWindowPos(layout->hDWP, m_hWnd, nullptr, r.left, r.top, r.Width(), r.Height(),
                                        SWP_NOZORDER | SWP_NOACTIVATE);
    else
        SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CControlBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZEPARENT:
            OnSizeParent(reinterpret_cast<AFX_SIZEPARENTPARAMS*>(lParam));
            return 0;
        case WM_IDLEUPDATECMDUI:
            // wParam carries the choice whether items without a handler are greyed. A hidden bar
            // is skipped because its state cannot be seen.
            if (IsWindowVisible() && m_pDockSite) OnUpdateCmdUI(m_pDockSite, BOOL(wParam));
            return 0;
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_DRAWITEM:
        case WM_MEASUREITEM: {
            // The bar's own handlers first; then the frame routes the rest.
            LRESULT result = 0;
            if (OnWndMsg(message, wParam, lParam, &result)) return result;
            // An explicitly set owner window comes before the frame. The test below keeps a bar
            // that is its own owner from sending the message to itself without end.
            CWnd* owner = m_hWndOwner ? CWnd::FromHandle(m_hWndOwner) : m_pDockSite;
            if (owner && owner->m_hWnd && owner->m_hWnd != m_hWnd)
                return owner->SendMessage(message, wParam, lParam);
            return DefWindowProc(message, wParam, lParam);
        }
        default:
            return CWnd::WindowProc(message, wParam, lParam);
    }
}

void CControlBar::PostNcDestroy() {
    // The links are cut while the object still exists, and the pointers become null, so the
    // destructor that may follow does not remove the bar again.
    if (m_pDockBar) m_pDockBar->RemoveBar(this);
    if (m_pDockSite) {
        m_pDockSite->RemoveControlBar(this);
        m_pDockSite = nullptr;
    }
    if (m_bAutoDelete) delete this;
}

// Dock bars.

CDockBar::CDockBar(BOOL floating) : m_bFloating(floating) {}

BOOL CDockBar::Create(CWnd* parent, DWORD style, UINT id) {
    // The CBRS bits are this library's layout flags, so they are kept in m_dwStyle and masked out
    // of the style that goes to the system.
    m_dwStyle = style & CBRS_ALL;
    const char* cls =
        AfxRegisterWndClass(0, ::LoadCursor(nullptr, IDC_ARROW), reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    if (!CreateEx(0, cls, nullptr, (style & ~CBRS_ALL) | WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                  CRect(0, 0, 0, 0), parent, id))
        return FALSE;
    AttachToFrame(parent);
    return TRUE;
}

void CDockBar::AddBar(CControlBar* bar) {
    // Adding a bar twice keeps its place in the row. The bar has to be taken out of its former
    // dock bar beforehand, as its pointer is overwritten here.
    if (std::find(bars_.begin(), bars_.end(), bar) == bars_.end()) bars_.push_back(bar);
    bar->m_pDockBar = this;
    LayoutBars();
}

void CDockBar::RemoveBar(CControlBar* bar) {
    bars_.erase(std::remove(bars_.begin(), bars_.end(), bar), bars_.end());
    // The pointer is left alone when the bar has already moved on to another dock bar.
    if (bar->m_pDockBar == this) bar->m_pDockBar = nullptr;
}

CSize CDockBar::CalcFixedLayout(BOOL stretch, BOOL horz) {
    // The bars stand in one row, or one column at the sides. Horizontally the widths add up and
    // the greatest height counts: 200 by 30 and 100 by 40 give 300 by 40. Hidden bars add nothing,
    // so a dock without visible bars has size 0.
    CSize total(0, 0);
    for (CControlBar* bar : bars_) {
        if (!bar->IsVisible()) continue;
        const CSize s = bar->CalcFixedLayout(FALSE, horz);
        if (horz) {
            total.cx += s.cx;
            total.cy = std::max(total.cy, s.cy);
        } else {
            total.cy += s.cy;
            total.cx = std::max(total.cx, s.cx);
        }
    }
    return total;
}

void CDockBar::LayoutBars() {
    if (!m_hWnd) return;
    CRect client;
    GetClientRect(&client);
    // In a floating frame the bar fills the whole client, as the frame was sized to fit it.
    if (m_bFloating) {
        for (CControlBar* bar : bars_)
            if (bar->m_hWnd)
                bar->SetWindowPos(nullptr, 0, 0, client.Width(), client.Height(),
                                  SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    const BOOL horz = (m_dwStyle & CBRS_ORIENT_HORZ) != 0;
    // Runs along the row: bars 200 and 100 wide are placed at 0 and 200. Across the row they take
    // the dock's full extent, so a low bar is stretched to the height of the highest.
    int at = 0;
    for (CControlBar* bar : bars_) {
        if (!bar->m_hWnd || !bar->IsVisible()) continue;
        const CSize s = bar->CalcFixedLayout(FALSE, horz);
        if (horz) {
            bar->SetWindowPos(nullptr, at, 0, s.cx, client.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
            at += s.cx;
        } else {
            bar->SetWindowPos(nullptr, 0, at, client.Width(), s.cy, SWP_NOZORDER | SWP_NOACTIVATE);
            at += s.cy;
        }
    }
}

LRESULT CDockBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE) {
        // The base class sees the new size first; the bars are then placed by the client area it
        // left.
        const LRESULT r = CControlBar::WindowProc(message, wParam, lParam);
        LayoutBars();
        return r;
    }
    if (message == WM_SIZEPARENT) {
        // An empty side takes no room.
        if (!m_bFloating) OnSizeParent(reinterpret_cast<AFX_SIZEPARENTPARAMS*>(lParam));
        return 0;
    }
    return CControlBar::WindowProc(message, wParam, lParam);
}

// Toolbars.

int CToolBarCtrl::AddBitmap(int count, HBITMAP bitmap) {
    // With a null instance the second field is a bitmap handle; the overload below gives an
    // instance and a resource id. The result is the index of the first new image, and a negative
    // value is a failure.
    TBADDBITMAP add{nullptr, reinterpret_cast<UINT_PTR>(bitmap)};
    return int(SendMessage(TB_ADDBITMAP, count, reinterpret_cast<LPARAM>(&add)));
}

int CToolBarCtrl::AddBitmap(int count, UINT resourceId) {
    TBADDBITMAP add{AfxGetResourceHandle(), resourceId};
    return int(SendMessage(TB_ADDBITMAP, count, reinterpret_cast<LPARAM>(&add)));
}

CToolBar::CToolBar() { m_cxLeftBorder = 0; }

CToolBar::~CToolBar() {
    // ctrl_ only borrows the bar's window handle, so it lets go of it before it is destroyed. The
    // bitmap, in contrast, belongs to the bar.
    ctrl_.m_hWnd = nullptr;
    if (bitmap_) DeleteObject(bitmap_);
}

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) {
    return CreateEx(parent, 0, style, CRect(0, 0, 0, 0), id);
}

BOOL CToolBar::CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, CRect, UINT id) {
    m_dwStyle = style & CBRS_ALL;
    // The CCS flags stop the control from placing and sizing itself at the parent's edge, since
    // the frame's layout does that here.
    DWORD windowStyle = (style & ~CBRS_ALL) | WS_CHILD | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER |
                        (ctrlStyle & 0xFFFF);
    if (m_dwStyle & CBRS_TOOLTIPS) windowStyle |= TBSTYLE_TOOLTIPS;
    if (!CWnd::CreateEx(0, TOOLBARCLASSNAMEA, nullptr, windowStyle, CRect(0, 0, 0, 0), parent, id))
        return FALSE;
    ctrl_.m_hWnd = m_hWnd;
    // The control has to know the size of TBBUTTON before it receives the first button.
    SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON));
    // The buttons' notifications come to the bar, which routes them to the frame.
    SendMessage(TB_SETPARENT, reinterpret_cast<WPARAM>(m_hWnd));
    SetSizes(buttonSize_, imageSize_);
    AttachToFrame(parent);
    return TRUE;
}

void CToolBar::SetSizes(SIZE button, SIZE image) {
    buttonSize_ = button;
    imageSize_ = image;
    // The control expects width and height packed into one value, width in the low word. The sizes
    // have to be set before images are added, which is why LoadToolBar sets them first.
    SendMessage(TB_SETBITMAPSIZE, 0, MAKELONG(image.cx, image.cy));
    SendMessage(TB_SETBUTTONSIZE, 0, MAKELONG(button.cx, button.cy));
}

BOOL CToolBar::LoadToolBar(UINT resourceId) {
    HINSTANCE module = AfxGetResourceHandle();
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(RT_TOOLBAR_NUMBER));
    if (!found) return FALSE;
    HGLOBAL loaded = LoadResource(module, found);
    const WORD* data = loaded ? static_cast<const WORD*>(LockResource(loaded)) : nullptr;
    // The four header words (version, width, height and count) must be present before the fields
    // after the version are read.
    if (!data || SizeofResource(module, found) < 8 || data[0] != 1) return FALSE;
    const int width = data[1], height = data[2], count = data[3];
    // The ids follow the 8 header bytes at two bytes each: 10 buttons need 8 + 20 = 28 bytes.
    if (SizeofResource(module, found) < DWORD(8 + 2 * count)) return FALSE;
    std::vector<UINT> ids(data + 4, data + 4 + count);
    // A button is 7 pixels larger than its image in both directions for the border, so an image of
    // 16 by 15 gives a button of 23 by 22.
    SetSizes(CSize(width + 7, height + 7), CSize(width, height));
    if (!SetButtons(ids.data(), count)) return FALSE;
    // The images are a bitmap resource with the same id and are optional; if the bitmap exists but
    // cannot be loaded, the result is FALSE.
    if (FindResourceA(module, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(2)))  // RT_BITMAP
        return LoadBitmap(resourceId);
    return TRUE;
}

BOOL CToolBar::LoadBitmap(UINT resourceId) {
    HBITMAP bitmap = static_cast<HBITMAP>(::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(resourceId),
                                                       IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
    if (!bitmap) return FALSE;
    return SetBitmap(bitmap);
}

BOOL CToolBar::SetBitmap(HBITMAP bitmap) {
    if (!bitmap) return FALSE;
    BITMAP info{};
    ::GetObjectA(bitmap, sizeof info, &info);
    // The images lie side by side in one strip: a bitmap 160 wide with images of 16 holds 10.
    const int count = imageSize_.cx > 0 ? std::max(1, int(info.bmWidth / imageSize_.cx)) : 1;
    if (bitmap_) {
        TBREPLACEBITMAP replace{nullptr, reinterpret_cast<UINT_PTR>(bitmap_), nullptr,
                                reinterpret_cast<UINT_PTR>(bitmap), count};
        if (!SendMessage(TB_REPLACEBITMAP, 0, reinterpret_cast<LPARAM>(&replace))) return FALSE;
        // The old bitmap can be deleted only after the control has stopped using it. On success
        // the bar owns the new one and frees it at the next change or in its destructor.
        DeleteObject(bitmap_);
    } else if (GetToolBarCtrl().AddBitmap(count, bitmap) < 0) {
        return FALSE;
    }
    bitmap_ = bitmap;
    Invalidate();
    return TRUE;
}

BOOL CToolBar::SetButtons(const UINT* ids, int count) {
    while (SendMessage(TB_BUTTONCOUNT) > 0) SendMessage(TB_DELETEBUTTON, 0);
    // Images are numbered by real buttons, so separators use up none: a button, a separator and a
    // button get images 0 and 1.
    int image = 0;
    for (int i = 0; i < count; ++i) {
        TBBUTTON b{};
        // Without ids the bar is filled with count separators as placeholders, which SetButtonInfo
        // can later turn into buttons. For a separator iBitmap is not an image but its width in
        // pixels.
        if (!ids || ids[i] == ID_SEPARATOR) {
            b.fsStyle = TBSTYLE_SEP;
            b.iBitmap = 6;
        } else {
            b.idCommand = int(ids[i]);
            b.iBitmap = image++;
            b.fsState = TBSTATE_ENABLED;
            b.fsStyle = TBSTYLE_BUTTON;
        }
        if (!SendMessage(TB_ADDBUTTONSA, 1, reinterpret_cast<LPARAM>(&b))) return FALSE;
    }
    return TRUE;
}

CToolBarCtrl& CToolBar::GetToolBarCtrl() const {
    // Copied at each call, so the wrapper follows the bar's window if that has been created or
    // destroyed since.
    ctrl_.m_hWnd = m_hWnd;
    return ctrl_;
}

int CToolBar::GetCount() const { return int(SendMessage(TB_BUTTONCOUNT)); }

UINT CToolBar::GetItemID(int index) const {
    TBBUTTON b{};
    if (!SendMessage(TB_GETBUTTON, index, reinterpret_cast<LPARAM>(&b))) return 0;
    return (b.fsStyle & TBSTYLE_SEP) ? ID_SEPARATOR : UINT(b.idCommand);
}

int CToolBar::CommandToIndex(UINT id) const { return int(SendMessage(TB_COMMANDTOINDEX, id)); }

void CToolBar::GetItemRect(int index, LPRECT rect) const {
    SendMessage(TB_GETITEMRECT, index, reinterpret_cast<LPARAM>(rect));
}

UINT CToolBar::GetButtonStyle(int index) const {
    TBBUTTON b{};
    if (!SendMessage(TB_GETBUTTON, index, reinterpret_cast<LPARAM>(&b))) return 0;
    // Style in the low word and state in the high word: an enabled push button (style 0, state 4)
    // gives 0x00040000. SetButtonStyle takes the same form.
    return UINT(b.fsStyle) | (UINT(b.fsState) << 16);
}

void CToolBar::SetButtonStyle(int index, UINT style) {
    TBBUTTONINFOA info{};
    info.cbSize = sizeof info;
    // TBIF_BYINDEX makes the control read the number as a position; without it the number would be
    // a command id.
    info.dwMask = TBIF_BYINDEX | TBIF_STYLE | TBIF_STATE;
    info.fsStyle = BYTE(style & 0xFF);
    // The state in the high word (pressed, hidden, wrap); enabled unless it says otherwise.
    TBBUTTON b{};
    SendMessage(TB_GETBUTTON, index, reinterpret_cast<LPARAM>(&b));
    // A high word of 0 means that no state was given, so the button keeps the one it has.
    info.fsState = (style >> 16) ? BYTE(style >> 16) : b.fsState;
    SendMessage(TB_SETBUTTONINFOA, index, reinterpret_cast<LPARAM>(&info));
}

void CToolBar::GetButtonInfo(int index, UINT& id, UINT& style, int& image) const {
    TBBUTTON b{};
    SendMessage(TB_GETBUTTON, index, reinterpret_cast<LPARAM>(&b));
    id = UINT(b.idCommand);
    style = UINT(b.fsStyle) | (UINT(b.fsState) << 16);
    image = b.iBitmap;
}

void CToolBar::SetButtonInfo(int index, UINT id, UINT style, int image) {
    TBBUTTONINFOA info{};
    info.cbSize = sizeof info;
    // The state is not in the mask, so a high word in style, as GetButtonInfo returns it, is
    // ignored here.
    info.dwMask = TBIF_BYINDEX | TBIF_COMMAND | TBIF_STYLE | TBIF_IMAGE;
    info.idCommand = int(id);
    info.fsStyle = BYTE(style & 0xFF);
    info.iImage = image;
    SendMessage(TB_SETBUTTONINFOA, index, reinterpret_cast<LPARAM>(&info));
}

CSize CToolBar::WrapButtons(int width) {
    const int count = GetCount();
    // With a width of 60 and four buttons of 23 by 22, two fit (46), the third would reach 69 and
    // starts a new row, and the result is 46 by 44.
    int x = 0, rowWidth = 0, rows = count > 0 ? 1 : 0, widest = 0;
    for (int i = 0; i < count; ++i) {
        TBBUTTON b{};
        SendMessage(TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&b));
        // The wrap mark of an earlier layout is removed from each button, so that the breaks
        // depend only on the width asked for now.
        BYTE state = BYTE(b.fsState & ~TBSTATE_WRAP);
        if (b.fsState & TBSTATE_HIDDEN) {
            SendMessage(TB_SETSTATE, b.idCommand, MAKELONG(state, 0));
            continue;
        }
        const int w = (b.fsStyle & TBSTYLE_SEP) ? b.iBitmap : buttonSize_.cx;
        // The test x > 0 places the first button of a row even if it is wider than the limit;
        // otherwise such a button would wrap for ever.
        if (x > 0 && x + w > width && i > 0) {
            // The previous button ends its row.
            TBBUTTON prev{};
            SendMessage(TB_GETBUTTON, i - 1, reinterpret_cast<LPARAM>(&prev));
            TBBUTTONINFOA info{sizeof info, TBIF_BYINDEX | TBIF_STATE};
            info.fsState = BYTE(prev.fsState | TBSTATE_WRAP);
            SendMessage(TB_SETBUTTONINFOA, i - 1, reinterpret_cast<LPARAM>(&info));
            widest = std::max(widest, rowWidth);
            x = 0;
            ++rows;
        }
        TBBUTTONINFOA info{sizeof info, TBIF_BYINDEX | TBIF_STATE};
        info.fsState = state;
        SendMessage(TB_SETBUTTONINFOA, i, reinterpret_cast<LPARAM>(&info));
        x += w;
        rowWidth = x;
    }
    widest = std::max(widest, rowWidth);
    return CSize(widest, rows * buttonSize_.cy);
}

CSize CToolBar::CalcFixedLayout(BOOL stretch, BOOL horz) {
    // A width no bar reaches puts the buttons in one row, and clears the row breaks left over from
    // floating.
    const CSize buttons = WrapButtons(32767);
    CSize size(buttons.cx + m_cxLeftBorder + m_cxRightBorder, buttons.cy + m_cyTopBorder + m_cyBottomBorder);
    // At the side the buttons stand in one column and separators count as full buttons: 5 entries
    // of 23 by 22 give 27 by 114.
    if (!horz) size = CSize(buttonSize_.cx + 4, std::max(1, GetCount()) * buttonSize_.cy + 4);
    // Only a bar placed directly in the frame spreads over its width; in a dock bar it has to
    // leave room for its neighbours.
    if (stretch && m_pDockBar == nullptr && m_hWnd) {
        CRect parent;
        ::GetClientRect(::GetParent(m_hWnd), &parent);
        if (horz) size.cx = parent.Width();
    }
    return size;
}

CSize CToolBar::CalcDynamicLayout(int length, DWORD mode) {
    if (!(mode & LM_HORZ)) return CalcFixedLayout(FALSE, FALSE);
    int width = length;
    // A negative length or LM_MRUWIDTH selects the remembered width, otherwise the length counts.
    // LM_COMMIT stores the width for the next time, so trying out sizes without it changes nothing
    // that is remembered.
    if (length < 0 || (mode & LM_MRUWIDTH)) width = mruWidth_;
    if (length >= 0 && !(mode & LM_MRUWIDTH)) width = length;
    // The width of the frame around the buttons does not count.
    const CSize buttons =
        WrapButtons(std::max(width - m_cxLeftBorder - m_cxRightBorder, int(buttonSize_.cx)));
    if (mode & LM_COMMIT) mruWidth_ = width;
    return CSize(buttons.cx + m_cxLeftBorder + m_cxRightBorder,
                 buttons.cy + m_cyTopBorder + m_cyBottomBorder);
}

void CToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
    // Turns what an update handler says about a command into toolbar messages, which address the
    // button by its command id and not by its position.
    struct ButtonCmdUI : CCmdUI {
        CToolBar* bar = nullptr;
        void Enable(BOOL on) override {
            m_bEnableChanged = TRUE;
            bar->SendMessage(TB_ENABLEBUTTON, m_nID, MAKELONG(on ? TRUE : FALSE, 0));
        }
        void SetCheck(int check) override {
            bar->SendMessage(TB_CHECKBUTTON, m_nID, MAKELONG(check ? TRUE : FALSE, 0));
            // A check value of 2 means undecided. It is sent as a state of its own, and any other
            // value clears it again.
            bar->SendMessage(TB_INDETERMINATE, m_nID, MAKELONG(check == 2, 0));
        }
        void SetRadio(BOOL on) override { SetCheck(on ? 1 : 0); }
        void SetText(const char*) override {}
    } state;
    state.bar = this;
    state.m_pOther = this;
    state.m_nIndexMax = UINT(GetCount());
    for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
        state.m_nID = GetItemID(int(state.m_nIndex));
        if (state.m_nID == ID_SEPARATOR) continue;
        state.DoUpdate(target, disableIfNoHandler);
    }
}

LRESULT CToolBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        // Tooltips: the text after "\n" of the button's string.
        if (header->code == TTN_GETDISPINFOA) {
            auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
            CString text;
            text.LoadString(UINT(header->idFrom));
            const int cut = text.Find('\n');
            // The control reads the text after this call has returned, so the buffer has to
            // outlive it. Texts longer than 255 characters are cut.
            static thread_local char tip[256];
            lstrcpynA(tip, cut >= 0 ? text.Mid(cut + 1) : text, sizeof tip);
            info->lpszText = tip;
            return 0;
        }
        // The tooltip asks in the ANSI or the Unicode form, so both are answered from the same
        // string.
        if (header->code == TTN_GETDISPINFOW) {
            auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
            CString text;
            text.LoadString(UINT(header->idFrom));
            const int cut = text.Find('\n');
            static thread_local wchar_t tip[256];
            MultiByteToWideChar(CP_ACP, 0, cut >= 0 ? text.Mid(cut + 1) : text, -1, tip, 256);
            info->lpszText = tip;
            return 0;
        }
    }
    return CControlBar::WindowProc(message, wParam, lParam);
}

// Status bars.

CStatusBar::CStatusBar() {
    m_cxLeftBorder = 0;
    m_cyTopBorder = m_cyBottomBorder = 0;
}

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
    m_dwStyle = style & CBRS_ALL;
    const DWORD windowStyle =
        (style & ~CBRS_ALL) | WS_CHILD | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER;
    if (!CWnd::CreateEx(0, STATUSCLASSNAMEA, nullptr, windowStyle, CRect(0, 0, 0, 0), parent, id))
        return FALSE;
    AttachToFrame(parent);
    return TRUE;
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
    panes_.clear();
    bool stretched = false;
    for (int i = 0; i < count; ++i) {
        // The first separator becomes the pane that stretches, normally the message pane; later
        // separators start with no width. Other panes are as wide as their string.
        Pane p{ids ? ids[i] : ID_SEPARATOR, SBPS_NORMAL, 0, {}};
        if (p.id != ID_SEPARATOR) {
            if (!p.text.LoadString(p.id)) return FALSE;
            CClientDC dc(m_hWnd);
            // The text has to be measured in the font the bar really uses. The old font is put
            // back because a device context must not be released with a foreign object selected.
            HGDIOBJ old = dc.SelectObject(reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT)));
            p.width = dc.GetTextExtent(p.text).cx;
            dc.SelectObject(old);
        } else if (!stretched) {
            p.style = SBPS_STRETCH;
            stretched = true;
        }
        panes_.push_back(p);
    }
    // The control needs its parts before text can be put into them, so the parts are set first.
    UpdateParts();
    for (int i = 0; i < count; ++i) SetPaneText(i, panes_[size_t(i)].text, FALSE);
    return TRUE;
}

void CStatusBar::UpdateParts() {
    if (!m_hWnd || panes_.empty()) return;
    CRect client;
    GetClientRect(&client);
    int borders[3] = {0, 0, 0};
    SendMessage(SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders));
    // With a client of 400, a gap of 8, no outer border and panes of stretch, 40 and 30, the fixed
    // part is 48 + 38 = 86. The first pane gets 314, and the right edges are 314, 362 and -1.
    const int gap = borders[2] + 6;
    int fixed = 0, stretch = 0;
    for (const Pane& p : panes_) {
        if (p.style & SBPS_STRETCH)
            ++stretch;
        else
            fixed += p.width + gap;
    }
    // The stretching pane takes what the others leave.
    int spare = std::max(0, client.Width() - fixed - borders[0] * 2);
    std::vector<int> rights;
    int x = borders[0];
    for (const Pane& p : panes_) {
        int w = (p.style & SBPS_STRETCH) ? std::max(p.width, stretch ? spare / stretch : 0) : p.width + gap;
        x += w;
        rights.push_back(x);
    }
    // -1 extends the last part to the right edge of the bar, whatever rounding has left over.
    rights.back() = -1;
    SendMessage(SB_SETPARTS, rights.size(), reinterpret_cast<LPARAM>(rights.data()));
    // A pane's drawing type travels with its text, so a change of style is shown by sending the
    // texts again. A disabled pane is sent an empty string.
    for (size_t i = 0; i < panes_.size(); ++i) {
        const UINT type = panes_[i].style & (SBT_NOBORDERS | SBT_POPOUT | SBT_OWNERDRAW);
        SendMessage(
            SB_SETTEXTA, WPARAM(i) | type,
            reinterpret_cast<LPARAM>((panes_[i].style & SBPS_DISABLED) ? "" : panes_[i].text.GetString()));
    }
}

void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
    if (index < 0 || index >= GetCount()) return;
    Pane& p = panes_[size_t(index)];
    p.id = id;
    p.style = style;
    p.width = width;
    UpdateParts();
}

void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const {
    id = style = 0;
    width = 0;
    if (index < 0 || index >= GetCount()) return;
    id = panes_[size_t(index)].id;
    style = panes_[size_t(index)].style;
    width = panes_[size_t(index)].width;
}

UINT CStatusBar::GetPaneStyle(int index) const {
    return index >= 0 && index < GetCount() ? panes_[size_t(index)].style : 0;
}

void CStatusBar::SetPaneStyle(int index, UINT style) {
    if (index < 0 || index >= GetCount()) return;
    panes_[size_t(index)].style = style;
    UpdateParts();
}

BOOL CStatusBar::SetPaneText(int index, const char* text, BOOL update) {
    if (index < 0 || index >= GetCount()) return FALSE;
    Pane& p = panes_[size_t(index)];
    // The text is stored even for a disabled pane, so it appears when the pane is enabled again.
    p.text = text ? text : "";
    const UINT type = p.style & (SBT_NOBORDERS | SBT_POPOUT | SBT_OWNERDRAW);
    SendMessage(SB_SETTEXTA, WPARAM(index) | type,
                reinterpret_cast<LPARAM>((p.style & SBPS_DISABLED) ? "" : p.text.GetString()));
    if (update) UpdateWindow();
    return TRUE;
}

CString CStatusBar::GetPaneText(int index) const {
    return index >= 0 && index < GetCount() ? panes_[size_t(index)].text : CString();
}

void CStatusBar::GetItemRect(int index, LPRECT rect) const {
    SendMessage(SB_GETRECT, index, reinterpret_cast<LPARAM>(rect));
}

int CStatusBar::CommandToIndex(UINT id) const {
    for (int i = 0; i < GetCount(); ++i)
        if (panes_[size_t(i)].id == id) return i;
    return -1;
}

UINT CStatusBar::GetItemID(int index) const {
    return index >= 0 && index < GetCount() ? panes_[size_t(index)].id : 0;
}

CSize CStatusBar::CalcFixedLayout(BOOL stretch, BOOL horz) {
    TEXTMETRICA tm{};
    CClientDC dc(m_hWnd);
    HGDIOBJ old = dc.SelectObject(reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT)));
    dc.GetTextMetrics(&tm);
    dc.SelectObject(old);
    int borders[3] = {0, 0, 0};
    SendMessage(SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders));
    // Leaves room for the font or for a small icon, whichever is higher: a font of 13 with borders
    // of 2 needs 21, an icon of 16 needs 20, so the bar is 21 high. The width is only a large
    // number, since the layout takes it from the frame.
    const int height = std::max(int(tm.tmHeight) + 2 * borders[1] + 4, ::GetSystemMetrics(SM_CYSMICON) + 4);
    return CSize(32767, height);
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
    struct PaneCmdUI : CCmdUI {
        CStatusBar* bar = nullptr;
        void Enable(BOOL on) override {
            m_bEnableChanged = TRUE;
            const UINT style = bar->GetPaneStyle(int(m_nIndex));
            const UINT changed = on ? (style & ~SBPS_DISABLED) : (style | SBPS_DISABLED);
            // SetPaneStyle sets up the parts again, so it is called only for a real change; at
            // idle time the bar would otherwise flicker. The same holds for SetCheck and SetText.
            if (changed != style) bar->SetPaneStyle(int(m_nIndex), changed);
        }
        void SetCheck(int check) override {
            const UINT style = bar->GetPaneStyle(int(m_nIndex));
            const UINT changed = check ? (style | SBPS_POPOUT) : (style & ~SBPS_POPOUT);
            if (changed != style) bar->SetPaneStyle(int(m_nIndex), changed);
        }
        void SetRadio(BOOL on) override { SetCheck(on ? 1 : 0); }
        void SetText(const char* text) override {
            if (bar->GetPaneText(int(m_nIndex)) != (text ? text : "")) bar->SetPaneText(int(m_nIndex), text);
        }
    } state;
    state.bar = this;
    state.m_pOther = this;
    state.m_nIndexMax = UINT(GetCount());
    for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
        state.m_nID = GetItemID(int(state.m_nIndex));
        // Indicator panes without a handler stay as they are (the message pane above all).
        if (state.m_nID != ID_SEPARATOR) state.DoUpdate(target, FALSE);
    }
}

LRESULT CStatusBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CControlBar::WindowProc(message, wParam, lParam);
    // The control takes the new size first, then the right edges are worked out from the new
    // client area.
    if (message == WM_SIZE) UpdateParts();
    return result;
}

// Dialog bars.

CDialogBar::CDialogBar() { m_cxLeftBorder = m_cyTopBorder = m_cyBottomBorder = 0; }

BOOL CDialogBar::Create(CWnd* parent, UINT templateId, UINT style, UINT id) {
    return Create(parent, MAKEINTRESOURCEA(templateId), style, id);
}

BOOL CDialogBar::Create(CWnd* parent, const char* templateName, UINT style, UINT id) {
    m_dwStyle = style & CBRS_ALL;
    // The template was drawn as a dialog of its own, so the pop-up, caption and border styles are
    // removed and the child style is added, for a window inside the frame.
    std::vector<BYTE> dialog = AfxLoadDialogTemplate(
        templateName,
        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | WS_BORDER | WS_DLGFRAME,
        WS_CHILD | WS_CLIPSIBLINGS);
    if (dialog.empty()) return FALSE;
    // The hook binds the object while the window is being created, so it already receives the
    // early messages. It is removed straight after, so that it does not catch another window.
    AfxHookWindowCreate(this);
    HWND window =
        CreateDialogIndirectParamA(AfxGetResourceHandle(), reinterpret_cast<DLGTEMPLATE*>(dialog.data()),
                                   parent ? parent->m_hWnd : nullptr, &AfxPlainDlgProc, 0);
    AfxUnhookWindowCreate();
    if (!window) {
        if (m_hWnd) Detach();
        return FALSE;
    }
    // The frame finds its bars by a range of ids, so the bar gets its id here, before
    // AttachToFrame enters it in the frame's list.
    SetDlgCtrlID(int(id));
    CRect r;
    GetWindowRect(&r);
    // The size of the template is the bar's natural size, from which CalcFixedLayout starts.
    m_sizeDefault = r.Size();
    AttachToFrame(parent);
    if (style & WS_VISIBLE) ShowWindow(SW_SHOWNA);
    return TRUE;
}

CSize CDialogBar::CalcFixedLayout(BOOL stretch, BOOL horz) {
    CSize size = m_sizeDefault;
    // In a dock bar or a floating frame the bar keeps its natural size; directly in the frame it
    // fills the width, or the height at a side.
    if (stretch && !IsFloating() && m_hWnd && !m_pDockBar) {
        CRect parent;
        ::GetClientRect(::GetParent(m_hWnd), &parent);
        if (horz)
            size.cx = parent.Width();
        else
            size.cy = parent.Height();
    }
    return size;
}

void CDialogBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
    UpdateDialogControls(this, target, disableIfNoHandler);
}

void UpdateDialogControls(CWnd* window, CCmdTarget* target, BOOL disableIfNoHandler) {
    CCmdUI state;
    for (HWND child = ::GetTopWindow(window->m_hWnd); child; child = ::GetNextWindow(child, GW_HWNDNEXT)) {
        const int id = ::GetDlgCtrlID(child);
        // Static texts usually share the id 0xFFFF (-1) and name no command, so they are passed
        // over.
        if (id <= 0 || id == 0xFFFF) continue;
        state.m_pOther = CWnd::FromHandle(child);
        state.m_nID = UINT(id);
        // Only push buttons are greyed for want of a handler; other controls are data.
        const LRESULT code = ::SendMessageA(child, WM_GETDLGCODE, 0, 0);
        // The low four bits of a button's style are its kind, a number and not flags, so they are
        // compared as a whole.
        const LONG_PTR style = ::GetWindowLongPtrA(child, GWL_STYLE) & 0x0F;
        const bool pushButton = (code & DLGC_BUTTON) && (style == BS_PUSHBUTTON || style == BS_DEFPUSHBUTTON);
        state.DoUpdate(target, disableIfNoHandler && pushButton);
    }
}

}  // namespace kuvo
