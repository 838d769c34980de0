#pragma once
// The window layer of the class library: run-time classes, command targets with their message
// maps and command-state objects, and the window wrapper over a Win32 window handle.
//
// A window object is bound to its handle in a process-wide map, either when the library creates
// the window (a creation hook binds it before the first message) or when an existing window is
// subclassed. Its messages go through the object's message map, chained from the class to its
// base classes; what no entry takes goes to the procedure the window had before.
#include <windows.h>
// The common controls' and shell's declarations need the types above.
#include <commctrl.h>
#include <shellapi.h>

#include "mfc/Gdi.h"
#include "mfc/Ids.h"
#include "mfc/Strings.h"
#include "mfc/Types.h"

// The message-map key of every WM_CTLCOLOR... message (the kind of control in the handler's
// third argument).
#ifndef WM_CTLCOLOR
#define WM_CTLCOLOR 0x0019
#endif

namespace kuvo {

class CObject;
class CCmdTarget;
class CCmdUI;
class CWnd;
class CFrameWnd;
class CDataExchange;

// Run-time classes: a name, a base and a way to make an object of the class (for classes that
// the document template creates by class).
struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;

    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
    bool IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    bool IsKindOf(const CRuntimeClass* c) const { return GetRuntimeClass()->IsDerivedFrom(c); }
    static const CRuntimeClass classCObject;
};

#define RUNTIME_CLASS(theClass) (&theClass::class##theClass)

#define DECLARE_DYNAMIC(theClass)                       \
public:                                                 \
    static const ::kuvo::CRuntimeClass class##theClass; \
    const ::kuvo::CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(theClass) \
    DECLARE_DYNAMIC(theClass)       \
    static ::kuvo::CObject* CreateObject();

#define IMPLEMENT_RUNTIMECLASS(theClass, baseClass, create)                                            \
    const ::kuvo::CRuntimeClass theClass::class##theClass = {#theClass, int(sizeof(theClass)), create, \
                                                             RUNTIME_CLASS(baseClass)};                \
    const ::kuvo::CRuntimeClass* theClass::GetRuntimeClass() const { return RUNTIME_CLASS(theClass); }

#define IMPLEMENT_DYNAMIC(theClass, baseClass) IMPLEMENT_RUNTIMECLASS(theClass, baseClass, nullptr)

#define IMPLEMENT_DYNCREATE(theClass, baseClass)                       \
    ::kuvo::CObject* theClass::CreateObject() { return new theClass; } \
    IMPLEMENT_RUNTIMECLASS(theClass, baseClass, &theClass::CreateObject)

// --- Message maps ------------------------------------------------------------------------------

// What a message-map handler is given: the message and, for commands and notifications, the id,
// the code and the command-state object or notification record.
struct AfxMsgArgs {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    UINT cmdId = 0;
    int code = 0;
    void* extra = nullptr;
};
// Calls the handler; false when the handler asked for the search to go on (the _EX forms).
using AfxHandler = bool (*)(CCmdTarget* target, AfxMsgArgs& args);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // window message, WM_COMMAND or WM_NOTIFY (plus WM_REFLECT_BASE when reflected)
    int nCode;      // notification code of a command or notification
    UINT nID;       // first and last control or command id
    UINT nLastID;
    AfxHandler handler;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// A command-state update (the code of OnCmdMsg) and a command.
constexpr int CN_COMMAND = 0;
constexpr int CN_UPDATE_COMMAND_UI = -1;
// Notifications sent back to the control that sent them.
constexpr UINT WM_REFLECT_BASE = 0xBC00;

// Set by OnCmdMsg when it is only asked whether a handler exists.
struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget;
};

// The extra record of a notification routed through OnCmdMsg.
struct AFX_NOTIFY {
    LRESULT* pResult;
    NMHDR* pNMHDR;
};

#define DECLARE_MESSAGE_MAP()                                 \
protected:                                                    \
    static const ::kuvo::AFX_MSGMAP* GetThisMessageMap();     \
    const ::kuvo::AFX_MSGMAP* GetMessageMap() const override; \
                                                              \
protected:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                \
    const ::kuvo::AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const ::kuvo::AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
        using ThisClass = theClass;                                                           \
        using TheBaseClass = baseClass;                                                       \
        static_assert(sizeof(ThisClass*) > 0, "");                                            \
        static const ::kuvo::AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                                  \
    { 0, 0, 0, 0, nullptr }                                                                \
    }                                                                                      \
    ;                                                                                      \
    static const ::kuvo::AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, &entries[0]}; \
    return &map;                                                                           \
    }

// The handler body as a function of the target (t, a ThisClass*) and the arguments (a).
#define AFX_THUNK(body)                                             \
    [](::kuvo::CCmdTarget* target, ::kuvo::AfxMsgArgs& a) -> bool { \
        ThisClass* t = static_cast<ThisClass*>(target);             \
        (void)t;                                                    \
        (void)a;                                                    \
        body;                                                       \
        return true;                                                \
    }
#define AFX_WM(msg, body) {msg, 0, 0, 0, AFX_THUNK(body)},
#define AFX_PT ::kuvo::CPoint(a.lParam)
#define AFX_WNDW ::kuvo::CWnd::FromHandle(reinterpret_cast<HWND>(a.wParam))
#define AFX_DCW ::kuvo::CDC::FromHandle(reinterpret_cast<HDC>(a.wParam))

// Commands and their state.
#define ON_COMMAND(id, fn) {WM_COMMAND, ::kuvo::CN_COMMAND, UINT(id), UINT(id), AFX_THUNK(t->fn())},
#define ON_COMMAND_EX(id, fn) \
    {WM_COMMAND, ::kuvo::CN_COMMAND, UINT(id), UINT(id), AFX_THUNK(return t->fn(a.cmdId) != FALSE)},
#define ON_COMMAND_RANGE(id, idLast, fn) \
    {WM_COMMAND, ::kuvo::CN_COMMAND, UINT(id), UINT(idLast), AFX_THUNK(t->fn(a.cmdId))},
#define ON_COMMAND_EX_RANGE(id, idLast, fn) \
    {WM_COMMAND, ::kuvo::CN_COMMAND, UINT(id), UINT(idLast), AFX_THUNK(return t->fn(a.cmdId) != FALSE)},
#define ON_UPDATE_COMMAND_UI(id, fn)                               \
    {WM_COMMAND, ::kuvo::CN_UPDATE_COMMAND_UI, UINT(id), UINT(id), \
     AFX_THUNK(t->fn(static_cast<::kuvo::CCmdUI*>(a.extra)))},
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, fn)                     \
    {WM_COMMAND, ::kuvo::CN_UPDATE_COMMAND_UI, UINT(id), UINT(idLast), \
     AFX_THUNK(t->fn(static_cast<::kuvo::CCmdUI*>(a.extra)))},

// Control notifications sent as WM_COMMAND.
#define ON_CONTROL(code, id, fn) {WM_COMMAND, int(code), UINT(id), UINT(id), AFX_THUNK(t->fn())},
#define ON_CONTROL_RANGE(code, id, idLast, fn) \
    {WM_COMMAND, int(code), UINT(id), UINT(idLast), AFX_THUNK(t->fn(a.cmdId))},
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_UPDATE(id, fn) ON_CONTROL(EN_UPDATE, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_EN_SETFOCUS(id, fn) ON_CONTROL(EN_SETFOCUS, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_CBN_SELENDOK(id, fn) ON_CONTROL(CBN_SELENDOK, id, fn)
#define ON_CBN_DROPDOWN(id, fn) ON_CONTROL(CBN_DROPDOWN, id, fn)
#define ON_CBN_CLOSEUP(id, fn) ON_CONTROL(CBN_CLOSEUP, id, fn)
#define ON_CBN_EDITCHANGE(id, fn) ON_CONTROL(CBN_EDITCHANGE, id, fn)
#define ON_CBN_KILLFOCUS(id, fn) ON_CONTROL(CBN_KILLFOCUS, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
#define ON_STN_CLICKED(id, fn) ON_CONTROL(STN_CLICKED, id, fn)

// Notifications sent as WM_NOTIFY: fn(NMHDR*, LRESULT*).
#define AFX_NMARGS \
    static_cast<::kuvo::AFX_NOTIFY*>(a.extra)->pNMHDR, static_cast<::kuvo::AFX_NOTIFY*>(a.extra)->pResult
#define ON_NOTIFY(code, id, fn) {WM_NOTIFY, int(code), UINT(id), UINT(id), AFX_THUNK(t->fn(AFX_NMARGS))},
#define ON_NOTIFY_RANGE(code, id, idLast, fn) \
    {WM_NOTIFY, int(code), UINT(id), UINT(idLast), AFX_THUNK(t->fn(a.cmdId, AFX_NMARGS))},
#define ON_NOTIFY_EX(code, id, fn) \
    {WM_NOTIFY, int(code), UINT(id), UINT(id), AFX_THUNK(return t->fn(a.cmdId, AFX_NMARGS) != FALSE)},
// Reflected to the control that sent them: fn(NMHDR*, LRESULT*) and fn().
#define ON_NOTIFY_REFLECT(code, fn)                        \
    {::kuvo::WM_REFLECT_BASE + WM_NOTIFY, int(code), 0, 0, \
     AFX_THUNK(t->fn(reinterpret_cast<NMHDR*>(a.lParam), &a.result))},
#define ON_CONTROL_REFLECT(code, fn) \
    {::kuvo::WM_REFLECT_BASE + WM_COMMAND, int(code), 0, 0, AFX_THUNK(t->fn())},

// Any message: LRESULT fn(WPARAM, LPARAM).
#define ON_MESSAGE(msg, fn) AFX_WM(msg, a.result = t->fn(a.wParam, a.lParam))

// Window messages with their unpacked arguments.
#define ON_WM_CREATE() AFX_WM(WM_CREATE, a.result = t->OnCreate(reinterpret_cast<LPCREATESTRUCT>(a.lParam)))
#define ON_WM_DESTROY() AFX_WM(WM_DESTROY, t->OnDestroy())
#define ON_WM_NCDESTROY() AFX_WM(WM_NCDESTROY, t->OnNcDestroy())
#define ON_WM_CLOSE() AFX_WM(WM_CLOSE, t->OnClose())
#define ON_WM_PAINT() AFX_WM(WM_PAINT, t->OnPaint())
#define ON_WM_ERASEBKGND() AFX_WM(WM_ERASEBKGND, a.result = t->OnEraseBkgnd(AFX_DCW))
#define ON_WM_TIMER() AFX_WM(WM_TIMER, t->OnTimer(UINT_PTR(a.wParam)))
#define ON_WM_SIZE() \
    AFX_WM(WM_SIZE, t->OnSize(UINT(a.wParam), short(LOWORD(a.lParam)), short(HIWORD(a.lParam))))
#define ON_WM_MOVE() AFX_WM(WM_MOVE, t->OnMove(short(LOWORD(a.lParam)), short(HIWORD(a.lParam))))
#define ON_WM_MOVING() \
    AFX_WM(WM_MOVING, t->OnMoving(UINT(a.wParam), reinterpret_cast<LPRECT>(a.lParam)); a.result = TRUE)
#define ON_WM_SIZING() \
    AFX_WM(WM_SIZING, t->OnSizing(UINT(a.wParam), reinterpret_cast<LPRECT>(a.lParam)); a.result = TRUE)
#define ON_WM_LBUTTONDOWN() AFX_WM(WM_LBUTTONDOWN, t->OnLButtonDown(UINT(a.wParam), AFX_PT))
#define ON_WM_LBUTTONUP() AFX_WM(WM_LBUTTONUP, t->OnLButtonUp(UINT(a.wParam), AFX_PT))
#define ON_WM_LBUTTONDBLCLK() AFX_WM(WM_LBUTTONDBLCLK, t->OnLButtonDblClk(UINT(a.wParam), AFX_PT))
#define ON_WM_RBUTTONDOWN() AFX_WM(WM_RBUTTONDOWN, t->OnRButtonDown(UINT(a.wParam), AFX_PT))
#define ON_WM_RBUTTONUP() AFX_WM(WM_RBUTTONUP, t->OnRButtonUp(UINT(a.wParam), AFX_PT))
#define ON_WM_MOUSEMOVE() AFX_WM(WM_MOUSEMOVE, t->OnMouseMove(UINT(a.wParam), AFX_PT))
#define ON_WM_MOUSEWHEEL() \
    AFX_WM(WM_MOUSEWHEEL, a.result = t->OnMouseWheel(LOWORD(a.wParam), short(HIWORD(a.wParam)), AFX_PT))
#define ON_WM_KEYDOWN() AFX_WM(WM_KEYDOWN, t->OnKeyDown(UINT(a.wParam), LOWORD(a.lParam), HIWORD(a.lParam)))
#define ON_WM_KEYUP() AFX_WM(WM_KEYUP, t->OnKeyUp(UINT(a.wParam), LOWORD(a.lParam), HIWORD(a.lParam)))
#define ON_WM_CHAR() AFX_WM(WM_CHAR, t->OnChar(UINT(a.wParam), LOWORD(a.lParam), HIWORD(a.lParam)))
#define ON_WM_SETFOCUS() AFX_WM(WM_SETFOCUS, t->OnSetFocus(AFX_WNDW))
#define ON_WM_KILLFOCUS() AFX_WM(WM_KILLFOCUS, t->OnKillFocus(AFX_WNDW))
#define ON_WM_SETCURSOR() \
    AFX_WM(WM_SETCURSOR, a.result = t->OnSetCursor(AFX_WNDW, LOWORD(a.lParam), HIWORD(a.lParam)))
#define ON_WM_DROPFILES() AFX_WM(WM_DROPFILES, t->OnDropFiles(reinterpret_cast<HDROP>(a.wParam)))
#define ON_WM_GETMINMAXINFO() \
    AFX_WM(WM_GETMINMAXINFO, t->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(a.lParam)))
#define ON_WM_WINDOWPOSCHANGING() \
    AFX_WM(WM_WINDOWPOSCHANGING, t->OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(a.lParam)))
#define ON_WM_WINDOWPOSCHANGED() \
    AFX_WM(WM_WINDOWPOSCHANGED, t->OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(a.lParam)))
#define ON_WM_PALETTECHANGED() AFX_WM(WM_PALETTECHANGED, t->OnPaletteChanged(AFX_WNDW))
#define ON_WM_PALETTEISCHANGING() AFX_WM(WM_PALETTEISCHANGING, t->OnPaletteIsChanging(AFX_WNDW))
#define ON_WM_QUERYNEWPALETTE() AFX_WM(WM_QUERYNEWPALETTE, a.result = t->OnQueryNewPalette())
#define ON_WM_NCACTIVATE() AFX_WM(WM_NCACTIVATE, a.result = t->OnNcActivate(BOOL(a.wParam)))
#define ON_WM_CHILDACTIVATE() AFX_WM(WM_CHILDACTIVATE, t->OnChildActivate())
#define ON_WM_ACTIVATE()                                                                               \
    AFX_WM(WM_ACTIVATE,                                                                                \
           t->OnActivate(LOWORD(a.wParam), ::kuvo::CWnd::FromHandle(reinterpret_cast<HWND>(a.lParam)), \
                         HIWORD(a.wParam)))
#define ON_WM_MOUSEACTIVATE() \
    AFX_WM(WM_MOUSEACTIVATE, a.result = t->OnMouseActivate(AFX_WNDW, LOWORD(a.lParam), HIWORD(a.lParam)))
#define ON_WM_DEVMODECHANGE() AFX_WM(WM_DEVMODECHANGE, t->OnDevModeChange(reinterpret_cast<LPSTR>(a.lParam)))
#define ON_WM_HSCROLL()                                                    \
    AFX_WM(WM_HSCROLL, t->OnHScroll(LOWORD(a.wParam), HIWORD(a.wParam),    \
                                    reinterpret_cast<::kuvo::CScrollBar*>( \
                                        ::kuvo::CWnd::FromHandle(reinterpret_cast<HWND>(a.lParam)))))
#define ON_WM_VSCROLL()                                                    \
    AFX_WM(WM_VSCROLL, t->OnVScroll(LOWORD(a.wParam), HIWORD(a.wParam),    \
                                    reinterpret_cast<::kuvo::CScrollBar*>( \
                                        ::kuvo::CWnd::FromHandle(reinterpret_cast<HWND>(a.lParam)))))
// Every WM_CTLCOLOR... message: HBRUSH fn(CDC*, CWnd* control, UINT CTLCOLOR_ kind).
#define ON_WM_CTLCOLOR()                                                                         \
    AFX_WM(WM_CTLCOLOR, a.result = reinterpret_cast<LRESULT>(t->OnCtlColor(                      \
                            AFX_DCW, ::kuvo::CWnd::FromHandle(reinterpret_cast<HWND>(a.lParam)), \
                            UINT(reinterpret_cast<UINT_PTR>(a.extra)))))
#define ON_WM_CONTEXTMENU() AFX_WM(WM_CONTEXTMENU, t->OnContextMenu(AFX_WNDW, AFX_PT))
#define ON_WM_SHOWWINDOW() AFX_WM(WM_SHOWWINDOW, t->OnShowWindow(BOOL(a.wParam), UINT(a.lParam)))
#define ON_WM_DRAWITEM()                                                                            \
    AFX_WM(WM_DRAWITEM, t->OnDrawItem(int(a.wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(a.lParam)); \
           a.result = TRUE)
#define ON_WM_INITMENUPOPUP()                                                               \
    AFX_WM(WM_INITMENUPOPUP,                                                                \
           t->OnInitMenuPopup(::kuvo::CMenu::FromHandle(reinterpret_cast<HMENU>(a.wParam)), \
                              LOWORD(a.lParam), HIWORD(a.lParam)))
#define ON_WM_SYSCOMMAND() AFX_WM(WM_SYSCOMMAND, t->OnSysCommand(UINT(a.wParam), a.lParam))
#define ON_WM_NCHITTEST() AFX_WM(WM_NCHITTEST, a.result = t->OnNcHitTest(AFX_PT))
#define ON_WM_NCLBUTTONDOWN() AFX_WM(WM_NCLBUTTONDOWN, t->OnNcLButtonDown(UINT(a.wParam), AFX_PT))
#define ON_WM_CAPTURECHANGED() \
    AFX_WM(WM_CAPTURECHANGED, t->OnCaptureChanged(::kuvo::CWnd::FromHandle(reinterpret_cast<HWND>(a.lParam))))

// --- Command targets ---------------------------------------------------------------------------

class CCmdTarget : public CObject {
public:
    static const CRuntimeClass classCCmdTarget;
    const CRuntimeClass* GetRuntimeClass() const override;
    // Looks for a handler of the command or notification in this object's map chain; with a
    // handler-info record it only says whether there is one. A command's code is CN_COMMAND,
    // CN_UPDATE_COMMAND_UI or a control's notification code; a notification's is
    // MAKELONG(code, WM_NOTIFY) with an AFX_NOTIFY record as pExtra.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

    // The wait cursor (counted).
    void BeginWaitCursor();
    void EndWaitCursor();
    void RestoreWaitCursor();

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // The entry that takes the message (window messages: nCode 0, ids 0), or null.
    static const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* map, UINT message, int code, UINT id);
    // Runs every matching handler of the map chain until one says it handled the message.
    bool DispatchEntries(UINT message, int code, UINT id, AfxMsgArgs& args);
};

// Scoped wait cursor.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    void Restore();
};

class CMenu;

// The state of one command's user-interface element (menu item, toolbar button, dialog-bar
// control, status-bar pane), set by the command's update handler.
class CCmdUI {
public:
    virtual ~CCmdUI() = default;
    virtual void Enable(BOOL on = TRUE);
    virtual void SetCheck(int check = 1);  // 0 clear, 1 checked, 2 indeterminate
    virtual void SetRadio(BOOL on = TRUE);
    virtual void SetText(const char* text);
    void ContinueRouting() { m_bContinueRouting = TRUE; }
    // Asks the target's routing for the state; without any update handler, and without a command
    // handler either, the element is disabled when disableIfNoHandler is set. True when a
    // handler set it.
    BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);

    UINT m_nID = 0;
    UINT m_nIndex = 0;
    UINT m_nIndexMax = 0;
    CMenu* m_pMenu = nullptr;     // the menu of a menu item
    CMenu* m_pSubMenu = nullptr;  // the pop-up under it, when it opens one
    CWnd* m_pOther = nullptr;     // the bar or control otherwise
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;
};

// --- Windows -----------------------------------------------------------------------------------

class CWnd : public CCmdTarget {
    DECLARE_DYNCREATE(CWnd)
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    operator HWND() const { return m_hWnd; }
    // The places in the z-order that SetWindowPos takes as "after".
    static const CWnd wndTop, wndBottom, wndTopMost, wndNoTopMost;
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The permanent object of the handle, or a temporary wrapper (valid until the thread's next
    // idle time) for a window the library did not bind; null for a null handle.
    static CWnd* FromHandle(HWND window);
    // The bound object, or null.
    static CWnd* FromHandlePermanent(HWND window);
    static void DeleteTempMap();

    // Binds an existing window without changing its procedure (Detach undoes it).
    BOOL Attach(HWND window);
    HWND Detach();
    // Binds the window and puts the library's procedure in front of its own.
    BOOL SubclassWindow(HWND window);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();
    // Where the procedure replaced by subclassing (or the class's own) is kept.
    virtual WNDPROC* GetSuperWndProcAddr() { return &m_pfnSuper; }

    virtual BOOL Create(const char* className, const char* windowName, DWORD style, const RECT& rect,
                        CWnd* parent, UINT id, void* context = nullptr);
    BOOL CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                  int width, int height, HWND parent, HMENU menuOrId, void* param = nullptr);
    BOOL CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id, void* param = nullptr);
    virtual BOOL DestroyWindow();

    // The window procedure of the object: the message map, then DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The message being handled, passed on to DefWindowProc.
    LRESULT Default();
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // A notification sent back to the control that sent it (its reflected map entries).
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL PreCreateWindow(CREATESTRUCTA& cs);
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual void PostNcDestroy() {}
    // Data exchange of the window's controls (dialogs and form views).
    virtual void DoDataExchange(CDataExchange* dx) {}
    // Runs DoDataExchange; false when a check failed (the failing control has the focus).
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    // The frame, when the window is one (the routing and the update of control bars ask).
    virtual bool IsFrameWnd() const { return false; }

    // Offers the message to PreTranslateMessage of the window it is for and each parent up to
    // (not including) stop.
    static BOOL WalkPreTranslateTree(HWND stop, MSG* msg);

    // A modal loop on this window's thread, until EndModalLoop.
    int RunModalLoop(DWORD flags = 0);
    void EndModalLoop(int result);
    bool ContinueModal() const { return inModalLoop_; }

    // Window queries and operations (thin layers over the Win32 calls of the same names).
    DWORD GetStyle() const { return DWORD(::GetWindowLongPtrA(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return DWORD(::GetWindowLongPtrA(m_hWnd, GWL_EXSTYLE)); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    CWnd* SetParent(CWnd* parent) {
        return FromHandle(::SetParent(m_hWnd, parent ? parent->m_hWnd : nullptr));
    }
    CWnd* GetOwner() const;
    void SetOwner(CWnd* owner) { m_hWndOwner = owner ? owner->m_hWnd : nullptr; }
    CFrameWnd* GetParentFrame() const;
    CFrameWnd* GetTopLevelFrame() const;
    CWnd* GetTopLevelParent() const;
    CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    int SetDlgCtrlID(int id) { return int(::SetWindowLongPtrA(m_hWnd, GWLP_ID, id)); }
    CWnd* GetWindow(UINT command) const { return FromHandle(::GetWindow(m_hWnd, command)); }
    CWnd* GetNextDlgTabItem(CWnd* control, BOOL previous = FALSE) const;
    BOOL ShowWindow(int show) { return ::ShowWindow(m_hWnd, show); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
    void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, x, y, w, h, repaint);
    }
    void MoveWindow(const RECT& r, BOOL repaint = TRUE) {
        MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint);
    }
    BOOL SetWindowPos(const CWnd* after, int x, int y, int w, int h, UINT flags);
    void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
    void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
    void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
    void ClientToScreen(LPRECT r) const;
    void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
    void ScreenToClient(LPRECT r) const;
    void CalcWindowRect(LPRECT clientRect, UINT adjust = 0);
    void CenterWindow(CWnd* alternateOwner = nullptr);
    void SetWindowText(const char* text) { ::SetWindowTextA(m_hWnd, text ? text : ""); }
    int GetWindowText(char* text, int max) const { return ::GetWindowTextA(m_hWnd, text, max); }
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }
    void SetFont(CFont* font, BOOL redraw = TRUE);
    void SetFont(HFONT font, BOOL redraw = TRUE);
    CFont* GetFont() const;
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void InvalidateRect(const RECT* r, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, r, erase); }
    void InvalidateRgn(CRgn* rgn, BOOL erase = TRUE) { ::InvalidateRgn(m_hWnd, *rgn, erase); }
    void ValidateRect(const RECT* r) { ::ValidateRect(m_hWnd, r); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    BOOL RedrawWindow(const RECT* r = nullptr, CRgn* rgn = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendMessageA(m_hWnd, message, wParam, lParam);
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::PostMessageA(m_hWnd, message, wParam, lParam);
    }
    void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL deep = TRUE,
                                  BOOL onlyPermanent = FALSE);
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) {
        return ::SetTimer(m_hWnd, id, elapse, proc);
    }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    static CWnd* GetCapture() { return FromHandle(::GetCapture()); }
    void SetForegroundWindow() { ::SetForegroundWindow(m_hWnd); }
    void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
    static CWnd* GetDesktopWindow() { return FromHandle(::GetDesktopWindow()); }
    static CWnd* GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
    CMenu* GetMenu() const;
    BOOL SetMenu(CMenu* menu);
    void DrawMenuBar() { ::DrawMenuBar(m_hWnd); }
    CMenu* GetSystemMenu(BOOL revert) const;
    void DragAcceptFiles(BOOL accept = TRUE) { ::DragAcceptFiles(m_hWnd, accept); }
    HICON SetIcon(HICON icon, BOOL big);
    HICON GetIcon(BOOL big) const;
    BOOL IsChild(const CWnd* window) const { return window && ::IsChild(m_hWnd, window->m_hWnd); }
    BOOL GetWindowPlacement(WINDOWPLACEMENT* p) const { return ::GetWindowPlacement(m_hWnd, p); }
    BOOL SetWindowPlacement(const WINDOWPLACEMENT* p) { return ::SetWindowPlacement(m_hWnd, p); }
    // A message box owned by this window; the caption defaults to the application's title.
    int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);

    // Dialog items.
    void SetDlgItemText(int id, const char* text) { ::SetDlgItemTextA(m_hWnd, id, text ? text : ""); }
    int GetDlgItemText(int id, CString& text) const;
    void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE) {
        ::SetDlgItemInt(m_hWnd, id, value, isSigned);
    }
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const {
        return ::GetDlgItemInt(m_hWnd, id, translated, isSigned);
    }
    void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
    UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
    void CheckRadioButton(int first, int last, int check) { ::CheckRadioButton(m_hWnd, first, last, check); }
    int GetCheckedRadioButton(int first, int last) const;
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        return ::SendDlgItemMessageA(m_hWnd, id, message, wParam, lParam);
    }

    // Default handlers of the mapped messages: each passes the message on (Default).
    int OnCreate(LPCREATESTRUCT cs) { return int(Default()); }
    void OnDestroy() { Default(); }
    void OnNcDestroy() { Default(); }
    void OnClose() { Default(); }
    void OnPaint() { Default(); }
    BOOL OnEraseBkgnd(CDC* dc) { return BOOL(Default()); }
    void OnTimer(UINT_PTR id) { Default(); }
    void OnSize(UINT type, int cx, int cy) { Default(); }
    void OnMove(int x, int y) { Default(); }
    void OnMoving(UINT side, LPRECT rect) { Default(); }
    void OnSizing(UINT side, LPRECT rect) { Default(); }
    void OnLButtonDown(UINT flags, CPoint p) { Default(); }
    void OnLButtonUp(UINT flags, CPoint p) { Default(); }
    void OnLButtonDblClk(UINT flags, CPoint p) { Default(); }
    void OnRButtonDown(UINT flags, CPoint p) { Default(); }
    void OnRButtonUp(UINT flags, CPoint p) { Default(); }
    void OnMouseMove(UINT flags, CPoint p) { Default(); }
    BOOL OnMouseWheel(UINT flags, short delta, CPoint p) { return BOOL(Default()); }
    void OnKeyDown(UINT key, UINT repeat, UINT flags) { Default(); }
    void OnKeyUp(UINT key, UINT repeat, UINT flags) { Default(); }
    void OnChar(UINT key, UINT repeat, UINT flags) { Default(); }
    void OnSetFocus(CWnd* old) { Default(); }
    void OnKillFocus(CWnd* next) { Default(); }
    BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message) { return BOOL(Default()); }
    void OnDropFiles(HDROP drop) { Default(); }
    void OnGetMinMaxInfo(MINMAXINFO* info) { Default(); }
    void OnWindowPosChanging(WINDOWPOS* pos) { Default(); }
    void OnWindowPosChanged(WINDOWPOS* pos) { Default(); }
    void OnPaletteChanged(CWnd* focus) { Default(); }
    void OnPaletteIsChanging(CWnd* realize) { Default(); }
    BOOL OnQueryNewPalette() { return BOOL(Default()); }
    BOOL OnNcActivate(BOOL active) { return BOOL(Default()); }
    void OnChildActivate() { Default(); }
    void OnActivate(UINT state, CWnd* other, BOOL minimized) { Default(); }
    int OnMouseActivate(CWnd* top, UINT hitTest, UINT message) { return int(Default()); }
    void OnDevModeChange(LPSTR device) { Default(); }
    void OnHScroll(UINT code, UINT pos, class CScrollBar* bar) { Default(); }
    void OnVScroll(UINT code, UINT pos, class CScrollBar* bar) { Default(); }
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind) { return reinterpret_cast<HBRUSH>(Default()); }
    void OnContextMenu(CWnd* window, CPoint p) { Default(); }
    void OnShowWindow(BOOL show, UINT status) { Default(); }
    void OnDrawItem(int id, LPDRAWITEMSTRUCT item) { Default(); }
    void OnInitMenuPopup(CMenu* menu, UINT index, BOOL system) { Default(); }
    void OnSysCommand(UINT id, LPARAM lParam) { Default(); }
    LRESULT OnNcHitTest(CPoint p) { return Default(); }
    void OnNcLButtonDown(UINT hitTest, CPoint p) { Default(); }
    void OnCaptureChanged(CWnd* window) { Default(); }

    // The library's window procedure (every bound window runs through it).
    static LRESULT CALLBACK AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    WNDPROC m_pfnSuper = nullptr;
    HWND m_hWndOwner = nullptr;
    // After PreCreateWindow, before the system sees the record (styles of the library's own).
    virtual void AdjustCreateStruct(CREATESTRUCTA& cs) {}
    // Called once the window is gone (WM_NCDESTROY): unbinds it, then PostNcDestroy.
    virtual void OnFinalNcDestroy();

    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

private:
    bool inModalLoop_ = false;
    int modalResult_ = -1;
    struct ZOrderPlace {};
    CWnd(HWND place, ZOrderPlace);
    friend class CWinThread;
};

// A scroll bar control (also what the scroll handlers are given).
class CScrollBar : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
    int SetScrollPos(int pos, BOOL redraw = TRUE) { return ::SetScrollPos(m_hWnd, SB_CTL, pos, redraw); }
    void SetScrollRange(int min, int max, BOOL redraw = TRUE) {
        ::SetScrollRange(m_hWnd, SB_CTL, min, max, redraw);
    }
    BOOL SetScrollInfo(SCROLLINFO* info, BOOL redraw = TRUE);
    BOOL GetScrollInfo(SCROLLINFO* info, UINT mask = SIF_ALL) const;
};

// A menu handle, owned when created or loaded here.
class CMenu {
public:
    CMenu() = default;
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu = nullptr;
    operator HMENU() const { return m_hMenu; }
    HMENU GetSafeHmenu() const { return m_hMenu; }
    // Wrapper of a menu the caller keeps (valid until the thread's next idle time).
    static CMenu* FromHandle(HMENU menu);
    static void DeleteTempMap();

    BOOL Attach(HMENU menu);
    HMENU Detach();
    BOOL LoadMenu(UINT id);
    BOOL CreateMenu();
    BOOL CreatePopupMenu();
    BOOL DestroyMenu();

    int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
    UINT GetMenuItemID(int pos) const { return ::GetMenuItemID(m_hMenu, pos); }
    UINT GetMenuState(UINT id, UINT flags) const { return ::GetMenuState(m_hMenu, id, flags); }
    int GetMenuString(UINT id, CString& text, UINT flags) const;
    CMenu* GetSubMenu(int pos) const { return FromHandle(::GetSubMenu(m_hMenu, pos)); }
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const char* text = nullptr) {
        return ::AppendMenuA(m_hMenu, flags, id, text);
    }
    BOOL InsertMenu(UINT pos, UINT flags, UINT_PTR id = 0, const char* text = nullptr) {
        return ::InsertMenuA(m_hMenu, pos, flags, id, text);
    }
    BOOL ModifyMenu(UINT pos, UINT flags, UINT_PTR id = 0, const char* text = nullptr) {
        return ::ModifyMenuA(m_hMenu, pos, flags, id, text);
    }
    BOOL RemoveMenu(UINT pos, UINT flags) { return ::RemoveMenu(m_hMenu, pos, flags); }
    BOOL DeleteMenu(UINT pos, UINT flags) { return ::DeleteMenu(m_hMenu, pos, flags); }
    UINT EnableMenuItem(UINT id, UINT enable) { return ::EnableMenuItem(m_hMenu, id, enable); }
    DWORD CheckMenuItem(UINT id, UINT check) { return ::CheckMenuItem(m_hMenu, id, check); }
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* window, const RECT* rect = nullptr) {
        return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, window ? window->m_hWnd : nullptr, rect);
    }

private:
    bool owned_ = false;
};

// Window classes of the library: a registered class of the style, cursor, background and icon
// (names made from them, so one combination registers once per process).
const char* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                                HICON icon = nullptr);
// The library's window class names: plain windows, frames and views.
extern const char* const kAfxWnd;
extern const char* const kAfxFrameOrView;

// The current message of the thread (the one that Default passes on).
const MSG* AfxGetCurrentMessage();

// Binds the next window created on this thread to the object (its creation hook).
void AfxHookWindowCreate(CWnd* window);
bool AfxUnhookWindowCreate();

}  // namespace kuvo
