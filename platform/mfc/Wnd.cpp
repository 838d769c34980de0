/*
 * Binds Win32 window handles to C++ objects and routes their messages to tables of handlers.
 * Creation arms a thread hook that attaches the object before WM_NCCREATE; AfxWndProc then finds
 * the object in a process-wide map, and WindowProc tries the message maps before falling back to
 * the former window procedure. Commands and notifications take a second way through OnCmdMsg,
 * which also drives the state of menu items and controls. Temporary wrappers, the current message
 * and the wait-cursor count belong to a thread, while the permanent map is shared under a lock.
 * WM_NCDESTROY ends the binding, and the object may delete itself there.
 */
#include "mfc/Wnd.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "mfc/App.h"
#include "mfc/Frame.h"

namespace kuvo {

// --- Run-time classes --------------------------------------------------------------------------

const CRuntimeClass CObject::classCObject = {"CObject", int(sizeof(CObject)), nullptr, nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

// Compares addresses from this class upwards, so a class counts as derived from itself, and a null
// base gives false.
bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base) return true;
    return false;
}

// --- Thread and process state ------------------------------------------------------------------

namespace {

// What one thread keeps for its windows. The maps own the temporary wrappers, so a pointer to one
// must not be stored for long or handed to another thread.
struct ThreadState {
    HHOOK createHook = nullptr;
    // The object waiting for the next window this thread creates; CreateHook takes it, and null
    // afterwards is the sign that it was bound.
    CWnd* pendingWindow = nullptr;
    MSG current{};
    std::unordered_map<HWND, std::unique_ptr<CWnd>> tempWindows;
    std::unordered_map<HMENU, std::unique_ptr<CMenu>> tempMenus;
    int waitCursors = 0;
    HCURSOR cursorBeforeWait = nullptr;
    // The wrappers only borrow their handles and let go of them before the maps delete them: ~CWnd
    // then skips its look-up, and ~CMenu destroys no menu.
    ~ThreadState() {
        for (auto& [h, w] : tempWindows) w->m_hWnd = nullptr;
        for (auto& [h, m] : tempMenus) m->Detach();
        if (createHook) UnhookWindowsHookEx(createHook);
    }
};

ThreadState& State() {
    thread_local ThreadState state;
    return state;
}

// Windows are bound process-wide: a task thread may look up a window of the user-interface thread.
// Map and lock are never destroyed: window objects of static lifetime (the application's members)
// still look themselves up when the program ends.
std::mutex& MapLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
std::unordered_map<HWND, CWnd*>& PermanentMap() {
    static auto* map = new std::unordered_map<HWND, CWnd*>;
    return *map;
}

void Bind(HWND window, CWnd* object) {
    std::lock_guard<std::mutex> hold(MapLock());
    PermanentMap()[window] = object;
}

// Erases the entry only while it still names this object; otherwise an object replaced by a later
// Bind would take the newer binding away.
void Unbind(HWND window, CWnd* object) {
    std::lock_guard<std::mutex> hold(MapLock());
    auto it = PermanentMap().find(window);
    if (it != PermanentMap().end() && it->second == object) PermanentMap().erase(it);
}

// Runs inside CreateWindowExA, with the new handle in wParam, before the window is sent
// WM_NCCREATE. That is why the object can already handle that message.
LRESULT CALLBACK CreateHook(int code, WPARAM wParam, LPARAM lParam) {
    ThreadState& state = State();
    if (code == HCBT_CREATEWND && state.pendingWindow) {
        CWnd* window = state.pendingWindow;
        // Cleared at once, so that a child window created while this one is still being set up is
        // not bound to the same object.
        state.pendingWindow = nullptr;
        HWND handle = reinterpret_cast<HWND>(wParam);
        window->Attach(handle);
        auto old = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::AfxWndProc)));
        // The replaced procedure receives what the object leaves unhandled. Storing AfxWndProc
        // itself there would make it call itself without end.
        if (old != &CWnd::AfxWndProc) *window->GetSuperWndProcAddr() = old;
    }
    return CallNextHookEx(state.createHook, code, wParam, lParam);
}

}  // namespace

// The hook is set once for the thread and stays until the thread state is destroyed; between
// creations it only tests pendingWindow and passes the call on.
void AfxHookWindowCreate(CWnd* window) {
    ThreadState& state = State();
    if (!state.createHook)
        state.createHook = SetWindowsHookExA(WH_CBT, &CreateHook, nullptr, GetCurrentThreadId());
    state.pendingWindow = window;
}

// Withdraws the pending object but leaves the hook in place. True means that the hook has bound
// the object to a window.
bool AfxUnhookWindowCreate() {
    ThreadState& state = State();
    const bool bound = state.pendingWindow == nullptr;
    state.pendingWindow = nullptr;
    return bound;
}

// Points into the thread's state, so its contents change with the next message; copy the record to
// keep it.
const MSG* AfxGetCurrentMessage() { return &State().current; }

const char* const kAfxWnd = "KuvoWnd";
const char* const kAfxFrameOrView = "KuvoFrameOrView";

// The name is built from the arguments, so equal arguments share one registration. The returned
// string stays valid when the list grows, because the vector moves only the pointers and not the
// text they own.
const char* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
    static std::mutex lock;
    static std::vector<std::unique_ptr<char[]>> names;
    char name[128];
    std::snprintf(name, sizeof name, "Kuvo:%p:%x:%p:%p:%p", static_cast<void*>(AfxGetInstanceHandle()),
                  classStyle, static_cast<void*>(cursor), static_cast<void*>(background),
                  static_cast<void*>(icon));
    // Held over both search and registration, so two threads asking for the same class do not both
    // add it.
    std::lock_guard<std::mutex> hold(lock);
    for (auto& n : names)
        if (std::strcmp(n.get(), name) == 0) return n.get();
    WNDCLASSA wc{};
    wc.style = classStyle;
    wc.lpfnWndProc = ::DefWindowProcA;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.lpszClassName = name;
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return kAfxWnd;
    auto copy = std::make_unique<char[]>(std::strlen(name) + 1);
    std::strcpy(copy.get(), name);
    names.push_back(std::move(copy));
    return names.back().get();
}

namespace {

// The library's own classes, registered on first use.
void RegisterLibraryClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSA wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = ::DefWindowProcA;
        wc.hInstance = AfxGetInstanceHandle();
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kAfxWnd;
        RegisterClassA(&wc);
        // The same record serves for the second class, which repaints fully on resizing and has a
        // background; windows of the first class get none erased for them. The 1 added to the
        // colour index keeps it apart from a null brush.
        wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = kAfxFrameOrView;
        RegisterClassA(&wc);
    });
}

}  // namespace

// --- Command targets ---------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // The entry without a handler ends the search of a table, and the null base function ends the
    // chain of tables.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// Finds the first match in one map. Only the low words of the codes are compared, so a negative
// code matches whether or not it was cut to 16 bits: -2 gives 0xFFFE either way. Both ends of the
// id range are included.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindEntry(const AFX_MSGMAP* map, UINT message, int code, UINT id) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->handler; ++e)
        if (e->nMessage == message && LOWORD(e->nCode) == LOWORD(code) && id >= e->nID && id <= e->nLastID)
            return e;
    return nullptr;
}

// Goes from the most derived map to the base ones, each in table order, until a handler accepts. A
// handler that returns false lets the search go on, so a base class entry for the same message
// still gets its turn.
bool CCmdTarget::DispatchEntries(UINT message, int code, UINT id, AfxMsgArgs& args) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->handler; ++e) {
            if (e->nMessage != message || LOWORD(e->nCode) != LOWORD(code) || id < e->nID || id > e->nLastID)
                continue;
            args.cmdId = id;
            args.code = code;
            // The extra pointer is a CCmdUI only under this code and message; for others it may be
            // an AFX_NOTIFY or the kind of a control.
            CCmdUI* ui = code == CN_UPDATE_COMMAND_UI && message == WM_COMMAND
                             ? static_cast<CCmdUI*>(args.extra)
                             : nullptr;
            // Reset before each handler, so that a request to continue counts only for the handler
            // that made it.
            if (ui) ui->m_bContinueRouting = FALSE;
            if (!e->handler(this, args)) continue;
            if (ui && ui->m_bContinueRouting) continue;
            return true;
        }
    }
    return false;
}

// With pHandlerInfo given, nothing is run: the maps are only searched and the target is noted.
// Without it the matching handler is called.
BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    UINT message = WM_COMMAND;
    int code = nCode;
    // OnNotify packs WM_NOTIFY into the high word and the code into the low one. The cast to short
    // restores the sign: NM_CLICK arrives as 0xFFFE and becomes -2 again.
    if (nCode != CN_UPDATE_COMMAND_UI && HIWORD(nCode) == WM_NOTIFY) {
        message = WM_NOTIFY;
        code = short(LOWORD(nCode));
    }
    if (pHandlerInfo) {
        for (const AFX_MSGMAP* map = GetMessageMap(); map;
             map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
            if (FindEntry(map, message, code, nID)) {
                pHandlerInfo->pTarget = this;
                return TRUE;
            }
        return FALSE;
    }
    AfxMsgArgs args;
    args.message = message;
    args.extra = pExtra;
    if (message == WM_NOTIFY && pExtra) {
        auto* notify = static_cast<AFX_NOTIFY*>(pExtra);
        args.lParam = reinterpret_cast<LPARAM>(notify->pNMHDR);
    }
    return DispatchEntries(message, code, nID, args) ? TRUE : FALSE;
}

// Calls nest through the thread's count. Only the outermost one remembers the cursor, since the
// inner ones would find the hourglass and later restore that.
void CCmdTarget::BeginWaitCursor() {
    ThreadState& state = State();
    HCURSOR before = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    if (state.waitCursors++ == 0) state.cursorBeforeWait = before;
}

// Only the last End of a nest puts the old cursor back; one without a Begin does nothing.
void CCmdTarget::EndWaitCursor() {
    ThreadState& state = State();
    if (state.waitCursors > 0 && --state.waitCursors == 0) SetCursor(state.cursorBeforeWait);
}

void CCmdTarget::RestoreWaitCursor() {
    if (State().waitCursors > 0) SetCursor(LoadCursor(nullptr, IDC_WAIT));
}

// A throw-away target is enough, because the count lives in the thread state: the other temporary
// object in the destructor continues the same count.
CWaitCursor::CWaitCursor() { CCmdTarget().BeginWaitCursor(); }
CWaitCursor::~CWaitCursor() { CCmdTarget().EndWaitCursor(); }
void CWaitCursor::Restore() { CCmdTarget().RestoreWaitCursor(); }

// --- Command state -----------------------------------------------------------------------------

void CCmdUI::Enable(BOOL on) {
    if (m_pMenu) {
        if (!m_pSubMenu) m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
    } else if (m_pOther) {
        // A control that loses the focus by being disabled hands it to the next one.
        if (!on && ::GetFocus() == m_pOther->m_hWnd) {
            HWND parent = ::GetParent(m_pOther->m_hWnd);
            if (parent) ::SendMessageA(parent, WM_NEXTDLGCTL, 0, FALSE);
        }
        m_pOther->EnableWindow(on);
    }
    // Set even when nothing visible changed: it tells DoUpdate that a handler has decided, which
    // keeps the automatic disabling away.
    m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) {
    if (m_pMenu) {
        if (!m_pSubMenu)
            m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
    } else if (m_pOther) {
        // Only a window that reports itself as a button gets BM_SETCHECK, as that number may mean
        // something else to other controls.
        const LRESULT code = m_pOther->SendMessage(WM_GETDLGCODE);
        if (code & DLGC_BUTTON) m_pOther->SendMessage(BM_SETCHECK, WPARAM(check));
    }
}

// The range passed for a menu is this item alone, so its neighbours keep their marks until they
// are updated themselves.
void CCmdUI::SetRadio(BOOL on) {
    if (m_pMenu && !m_pSubMenu) {
        const int last = m_pMenu->GetMenuItemCount() - 1;
        if (on)
            ::CheckMenuRadioItem(m_pMenu->m_hMenu, m_nIndex, m_nIndex, m_nIndex, MF_BYPOSITION);
        else
            m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | MF_UNCHECKED);
        (void)last;
    } else {
        SetCheck(on ? 1 : 0);
    }
}

void CCmdUI::SetText(const char* text) {
    if (m_pMenu) {
        if (m_pSubMenu) return;
        // The item keeps its id, state and position; only the text changes.
        const UINT state =
            m_pMenu->GetMenuState(m_nIndex, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
        m_pMenu->ModifyMenu(m_nIndex, MF_BYPOSITION | MF_STRING | state, m_nID, text ? text : "");
    } else if (m_pOther) {
        // The old text is compared first, so that an update which changes nothing does not repaint
        // the control.
        CString current;
        m_pOther->GetWindowText(current);
        if (current != (text ? text : "")) m_pOther->SetWindowText(text);
    }
}

// Asks the update handlers first. If none took the item and Enable was not called, the item is
// enabled exactly when a command handler exists: with neither kind of handler it turns grey, with
// a command handler alone it becomes available.
BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
    if (m_nID == 0 || LOWORD(m_nID) == 0xFFFF) return TRUE;  // separators and pop-ups
    m_bEnableChanged = FALSE;
    const BOOL handled = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
    if (!handled && disableIfNoHandler && !m_bEnableChanged) {
        AFX_CMDHANDLERINFO info{nullptr};
        // The info record makes this a mere search; without it the command itself would run.
        Enable(target->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
    }
    return handled;
}

// --- Windows -----------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

CWnd::CWnd() = default;

CWnd::CWnd(HWND place, ZOrderPlace) : m_hWnd(place) {}

// These wrap the special insert-after values of Win32, so that SetWindowPos can take them as
// windows. They are not in the permanent map, so their destructor leaves the values alone.
const CWnd CWnd::wndTop(HWND_TOP, CWnd::ZOrderPlace{});
const CWnd CWnd::wndBottom(HWND_BOTTOM, CWnd::ZOrderPlace{});
const CWnd CWnd::wndTopMost(HWND_TOPMOST, CWnd::ZOrderPlace{});
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST, CWnd::ZOrderPlace{});

// Acts only on a window bound to this very object; temporary wrappers pass through. The derived
// parts are already gone here, so messages sent while the window is destroyed reach CWnd's own
// maps and virtuals. A derived class that wants to handle WM_DESTROY must destroy its window
// earlier.
CWnd::~CWnd() {
    if (m_hWnd && ::IsWindow(m_hWnd) && FromHandlePermanent(m_hWnd) == this) {
        // A window that outlives its object would call into freed memory: it goes first when it
        // belongs to this thread, and is unbound otherwise.
        if (GetWindowThreadProcessId(m_hWnd, nullptr) == GetCurrentThreadId()) {
            ::DestroyWindow(m_hWnd);
        } else {
            // DestroyWindow works only on the thread that created the window, so this window lives
            // on with its former procedure.
            if (m_pfnSuper) SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
            Unbind(m_hWnd, this);
        }
    }
}

// The lock covers the look-up alone and does not keep the object alive after the return.
CWnd* CWnd::FromHandlePermanent(HWND window) {
    if (!window) return nullptr;
    std::lock_guard<std::mutex> hold(MapLock());
    auto it = PermanentMap().find(window);
    return it == PermanentMap().end() ? nullptr : it->second;
}

// Gives null only for a null handle: a window without an object gets a wrapper, which lasts until
// DeleteTempMap, an Attach of the same handle or the end of the thread. Whether the handle is a
// window is not tested.
CWnd* CWnd::FromHandle(HWND window) {
    if (!window) return nullptr;
    if (CWnd* bound = FromHandlePermanent(window)) return bound;
    auto& slot = State().tempWindows[window];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = window;
    }
    return slot.get();
}

// Ends the life of the wrappers FromHandle made on this thread, so call it only where no such
// pointer is still in use.
void CWnd::DeleteTempMap() {
    ThreadState& state = State();
    for (auto& [h, w] : state.tempWindows) w->m_hWnd = nullptr;
    state.tempWindows.clear();
}

// Changes only the maps; CreateHook and SubclassWindow swap the window procedure. The object
// should hold no other handle, as an earlier one is not unbound here.
BOOL CWnd::Attach(HWND window) {
    if (!window) return FALSE;
    m_hWnd = window;
    Bind(window, this);
    // A temporary wrapper of the same handle would now answer for a window it does not own.
    auto& temps = State().tempWindows;
    auto it = temps.find(window);
    if (it != temps.end()) it->second->m_hWnd = nullptr, temps.erase(it);
    return TRUE;
}

// The window lives on and keeps its procedure. If that is AfxWndProc, its messages now go to
// DefWindowProcA; UnsubclassWindow puts the former procedure back as well.
HWND CWnd::Detach() {
    HWND window = m_hWnd;
    if (window) Unbind(window, this);
    m_hWnd = nullptr;
    return window;
}

// Refuses a window that already has an object. Binding comes before the swap, so the first message
// through AfxWndProc finds its object.
BOOL CWnd::SubclassWindow(HWND window) {
    if (!window || FromHandlePermanent(window)) return FALSE;
    if (!Attach(window)) return FALSE;
    auto old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::AfxWndProc)));
    if (old != &CWnd::AfxWndProc) *GetSuperWndProcAddr() = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    if (!parent) return FALSE;
    return SubclassWindow(::GetDlgItem(parent->m_hWnd, int(id)));
}

// Undoes SubclassWindow in reverse: the former procedure returns first, so AfxWndProc is no longer
// called for the window when its map entry goes.
HWND CWnd::UnsubclassWindow() {
    if (!m_hWnd) return nullptr;
    WNDPROC* super = GetSuperWndProcAddr();
    if (*super) {
        SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(*super));
        *super = nullptr;
    }
    return Detach();
}

// The last chance to change the creation values, or to stop the creation by returning FALSE. A
// class set by an override before it calls this is kept.
BOOL CWnd::PreCreateWindow(CREATESTRUCTA& cs) {
    if (!cs.lpszClass) {
        RegisterLibraryClasses();
        cs.lpszClass = (cs.style & WS_CHILD) ? kAfxWnd : kAfxFrameOrView;
    }
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menuOrId, void* param) {
    CREATESTRUCTA cs{};
    cs.dwExStyle = exStyle;
    cs.lpszClass = className;
    cs.lpszName = windowName;
    cs.style = style;
    cs.x = x;
    cs.y = y;
    cs.cx = width;
    cs.cy = height;
    cs.hwndParent = parent;
    cs.hMenu = menuOrId;
    cs.hInstance = AfxGetInstanceHandle();
    cs.lpCreateParams = param;
    if (!PreCreateWindow(cs)) {
        // No window exists to send WM_NCDESTROY, so the final step is called directly. The object
        // may be deleted by it and must not be touched afterwards.
        PostNcDestroy();
        return FALSE;
    }
    AdjustCreateStruct(cs);
    // Armed only now because the hook binds the next window this thread creates, and
    // PreCreateWindow may create others.
    AfxHookWindowCreate(this);
    HWND window = ::CreateWindowExA(cs.dwExStyle, cs.lpszClass, cs.lpszName, cs.style, cs.x, cs.y, cs.cx,
                                    cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    // Needed when creation fails before the hook runs, as with an unknown class name; the object
    // would otherwise be bound to the thread's next window.
    AfxUnhookWindowCreate();
    // A window refused after binding (WM_NCCREATE or WM_CREATE) is gone already, and its
    // WM_NCDESTROY has detached this object, or deleted it when it deletes itself: nothing of it
    // is touched here.
    return window ? TRUE : FALSE;
}

// Win32 takes the id of a child window in the menu parameter, hence the cast.
BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style,
                    const RECT& rect, CWnd* parent, UINT id, void* param) {
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::Create(const char* className, const char* windowName, DWORD style, const RECT& rect, CWnd* parent,
                  UINT id, void* context) {
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, context);
}

// WM_NCDESTROY is handled inside this call, so an object that deletes itself is gone when it
// returns.
BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    return ::DestroyWindow(m_hWnd);
}

LRESULT CALLBACK CWnd::AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* object = FromHandlePermanent(window);
    if (!object) return ::DefWindowProcA(window, message, wParam, lParam);
    ThreadState& state = State();
    // Kept because a handler may send messages that come back through here: Default, called after
    // such a nested message, must still see the outer one.
    const MSG saved = state.current;
    state.current.hwnd = window;
    state.current.message = message;
    state.current.wParam = wParam;
    state.current.lParam = lParam;
    LRESULT result = 0;
    try {
        result = object->WindowProc(message, wParam, lParam);
    } catch (const std::exception& e) {
        // Nothing may unwind through the system's dispatch: the message counts as handled.
        OutputDebugStringA(e.what());
    } catch (...) {
        OutputDebugStringA("exception in a window procedure");
    }
    state.current = saved;
    // Looked up again, because a handler may have detached the object or deleted it; the pointer
    // is only compared until the map confirms it. Coming after WindowProc, this leaves the handle
    // valid for WM_NCDESTROY handlers.
    if (message == WM_NCDESTROY && FromHandlePermanent(window) == object) object->OnFinalNcDestroy();
    return result;
}

void CWnd::OnFinalNcDestroy() {
    // The thread's main window gone: its message loop ends.
    if (CWinThread* thread = AfxGetThread())
        if (thread->m_pMainWnd == this) {
            thread->m_pMainWnd = nullptr;
            ::PostQuitMessage(0);
        }
    // The former procedure returns only while AfxWndProc is still the current one. If other code
    // has subclassed the window since, overwriting its procedure would cut it out of the chain.
    WNDPROC* super = GetSuperWndProcAddr();
    if (m_hWnd && *super &&
        reinterpret_cast<WNDPROC>(GetWindowLongPtrA(m_hWnd, GWLP_WNDPROC)) == &CWnd::AfxWndProc)
        SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(*super));
    *super = nullptr;
    Detach();
    // Stays the last call, as an override may delete the object.
    PostNcDestroy();
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // CallWindowProcA is required here: the stored value may be a special handle for ANSI and
    // Unicode conversion and not a callable address.
    if (m_pfnSuper) return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

// Passes the message on as it arrived, whatever the handler did to its own parameters; to forward
// altered values, call DefWindowProc. It has a meaning only while a message is being handled.
LRESULT CWnd::Default() {
    const MSG& m = State().current;
    return DefWindowProc(m.message, m.wParam, m.lParam);
}

// WM_COMMAND and WM_NOTIFY leave for OnCommand and OnNotify, because their entries are found by id
// and code. Other messages are looked up directly, and FALSE sends the message on to
// DefWindowProc.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) return FALSE;
        *result = 0;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        LRESULT r = 0;
        if (!header || !OnNotify(wParam, lParam, &r)) return FALSE;
        *result = r;
        return TRUE;
    }
    UINT key = message;
    AfxMsgArgs args;
    args.message = message;
    args.wParam = wParam;
    args.lParam = lParam;
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        // One entry for every kind of control; the kind goes to the handler.
        key = WM_CTLCOLOR;
        // The control colour messages are numbered in sequence, so the difference is the kind:
        // WM_CTLCOLORSTATIC, 0x0138, less WM_CTLCOLORMSGBOX, 0x0132, gives 6, which is
        // CTLCOLOR_STATIC.
        args.extra = reinterpret_cast<void*>(UINT_PTR(message - WM_CTLCOLORMSGBOX));
    }
    if (!DispatchEntries(key, 0, 0, args)) return FALSE;
    *result = args.result;
    return TRUE;
}

// The control handle in lParam tells a control's notification from a menu item or accelerator, for
// which it is zero.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    int code = HIWORD(wParam);
    if (control) {
        // The control may handle its own notification first (reflection).
        if (CWnd* child = FromHandlePermanent(control)) {
            LRESULT r = 0;
            if (child->OnChildNotify(WM_COMMAND, wParam, lParam, &r)) return TRUE;
        }
    } else {
        // A menu item or accelerator: a command its update handler disables does not run.
        if (code == 1) code = CN_COMMAND;
        // Takes the place of a menu item and records only whether a handler enables it. It starts
        // enabled, so a command without an update handler runs.
        struct TestCmdUI : CCmdUI {
            BOOL enabled = TRUE;
            void Enable(BOOL on) override {
                enabled = on;
                m_bEnableChanged = TRUE;
            }
            void SetCheck(int) override {}
            void SetRadio(BOOL) override {}
            void SetText(const char*) override {}
        } test;
        test.m_nID = id;
        OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &test, nullptr);
        // TRUE reports the disabled command as handled, so neither its handler nor the default
        // procedure sees it.
        if (!test.enabled) return TRUE;
    }
    return OnCmdMsg(id, code, nullptr, nullptr);
}

// The sending control is offered its own notification first; only if it declines does the message
// go to the handlers entered for its id.
BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (CWnd* child = FromHandlePermanent(header->hwndFrom))
        if (child->OnChildNotify(WM_NOTIFY, wParam, lParam, result)) return TRUE;
    AFX_NOTIFY notify{result, header};
    // This is the packed form OnCmdMsg takes apart: with WM_NOTIFY at 0x004E, code -2 becomes
    // 0x004EFFFE.
    return OnCmdMsg(UINT(header->idFrom), MAKELONG(header->code, WM_NOTIFY), &notify, nullptr);
}

// Runs on the control itself. The message number is raised by WM_REFLECT_BASE, so a reflected
// notification is kept apart from one sent by the control's own children. The id is 0, as the
// control needs none to find itself.
BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    AfxMsgArgs args;
    args.message = message;
    args.wParam = wParam;
    args.lParam = lParam;
    const int code = message == WM_NOTIFY ? int(reinterpret_cast<NMHDR*>(lParam)->code) : int(HIWORD(wParam));
    if (!DispatchEntries(WM_REFLECT_BASE + message, code, 0, args)) return FALSE;
    if (result) *result = args.result;
    return TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG* msg) { return FALSE; }

// Offers the message to the bound windows from its target upwards; stop is still asked, but
// nothing above it. GetParent gives the owner of a pop-up, so without a fitting stop the walk goes
// on from a dialog into its owner.
BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg) {
    for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
        if (CWnd* w = FromHandlePermanent(h))
            if (w->PreTranslateMessage(msg)) return TRUE;
        if (h == stop) break;
    }
    return FALSE;
}

// A nested message loop that runs until EndModalLoop clears the flag. The result stays -1 if
// WM_QUIT ends it first.
int CWnd::RunModalLoop(DWORD flags) {
    inModalLoop_ = true;
    modalResult_ = -1;
    MSG msg;
    while (inModalLoop_) {
        // The WM_QUIT taken here was also meant for the loops outside, so it is posted again for
        // them.
        if (!::GetMessageA(&msg, nullptr, 0, 0)) {
            ::PostQuitMessage(int(msg.wParam));
            break;
        }
        if (!CWinThread::PreTranslateForThread(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
    return modalResult_;
}

// Clearing the flag is not enough, as GetMessageA may be waiting: the posted WM_NULL wakes it, and
// the loop then tests the flag.
void CWnd::EndModalLoop(int result) {
    modalResult_ = result;
    if (inModalLoop_) {
        inModalLoop_ = false;
        ::PostMessageA(m_hWnd, WM_NULL, 0, 0);
    }
}

// Bits are removed before others are added, so a bit in both ends up set: style 5, remove 4, add 2
// gives 3. FALSE means that nothing had to change.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags) {
    const DWORD style = GetStyle(), changed = (style & ~remove) | add;
    if (style == changed) return FALSE;
    ::SetWindowLongPtrA(m_hWnd, GWL_STYLE, LONG_PTR(changed));
    // The system keeps frame data cached, so a changed border or caption shows only after a call
    // with SWP_FRAMECHANGED, which the caller passes here.
    if (swpFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags) {
    const DWORD style = GetExStyle(), changed = (style & ~remove) | add;
    if (style == changed) return FALSE;
    ::SetWindowLongPtrA(m_hWnd, GWL_EXSTYLE, LONG_PTR(changed));
    if (swpFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
    return TRUE;
}

CWnd* CWnd::GetOwner() const {
    if (m_hWndOwner) return FromHandle(m_hWndOwner);
    return GetParent();
}

// Begins at the parent, so a frame does not find itself, and passes over windows that have no
// object.
CFrameWnd* CWnd::GetParentFrame() const {
    for (HWND h = ::GetParent(m_hWnd); h; h = ::GetParent(h)) {
        CWnd* w = FromHandlePermanent(h);
        if (w && w->IsFrameWnd()) return static_cast<CFrameWnd*>(w);
    }
    return nullptr;
}

CFrameWnd* CWnd::GetTopLevelFrame() const {
    CFrameWnd* frame = IsFrameWnd() ? static_cast<CFrameWnd*>(const_cast<CWnd*>(this)) : GetParentFrame();
    while (frame) {
        CFrameWnd* up = frame->GetParentFrame();
        if (!up) break;
        frame = up;
    }
    return frame;
}

// Climbs only while WS_CHILD is set, so it ends at the first pop-up or overlapped window and does
// not go on to that window's owner.
CWnd* CWnd::GetTopLevelParent() const {
    HWND h = m_hWnd;
    while (::GetWindowLongPtrA(h, GWL_STYLE) & WS_CHILD) {
        HWND up = ::GetParent(h);
        if (!up) break;
        h = up;
    }
    return FromHandle(h);
}

CWnd* CWnd::GetNextDlgTabItem(CWnd* control, BOOL previous) const {
    return FromHandle(::GetNextDlgTabItem(m_hWnd, control ? control->m_hWnd : nullptr, previous));
}

// A null window means the top of the order, the same as wndTop; pass SWP_NOZORDER to leave the
// order alone.
BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int w, int h, UINT flags) {
    return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, w, h, flags);
}

// The rectangle is mapped as its two corners in one call, which lets the system keep left and
// right in order for a mirrored window.
void CWnd::ClientToScreen(LPRECT r) const {
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(r), 2);
}

void CWnd::ScreenToClient(LPRECT r) const {
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(r), 2);
}

// Grows a client rectangle to the window around it. A menu is counted only for a window that is
// not a child, since a child has an id in its place.
void CWnd::CalcWindowRect(LPRECT clientRect, UINT) {
    ::AdjustWindowRectEx(clientRect, GetStyle(), ::GetMenu(m_hWnd) != nullptr && !(GetStyle() & WS_CHILD),
                         GetExStyle());
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
    CRect area;
    HWND owner = alternateOwner ? alternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
    // A child is placed in its parent's client coordinates, so the parent replaces whatever owner
    // was passed in.
    if (GetStyle() & WS_CHILD) owner = ::GetParent(m_hWnd);
    if (owner && (GetStyle() & WS_CHILD))
        ::GetClientRect(owner, &area);
    else if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner))
        ::GetWindowRect(owner, &area);
    else
        ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    CRect me;
    GetWindowRect(&me);
    int left = area.left + (area.Width() - me.Width()) / 2;
    int top = area.top + (area.Height() - me.Height()) / 2;
    if (!(GetStyle() & WS_CHILD)) {
        CRect work;
        ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        // Right and bottom are corrected before left and top, so a window larger than the work
        // area keeps its upper left corner in view. With a work area from 0 to 1000 and a width of
        // 1200, left goes from -100 to -200 and then to 0.
        if (left + me.Width() > work.right) left = work.right - me.Width();
        if (top + me.Height() > work.bottom) top = work.bottom - me.Height();
        if (left < work.left) left = work.left;
        if (top < work.top) top = work.top;
    }
    ::SetWindowPos(m_hWnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::GetWindowText(CString& text) const {
    const int length = GetWindowTextLength();
    // GetWindowTextA counts the terminating null in its size, so the buffer takes one character
    // more than the text.
    char* buffer = text.GetBufferSetLength(length + 1);
    ::GetWindowTextA(m_hWnd, buffer, length + 1);
    text.ReleaseBuffer();
}

void CWnd::SetFont(CFont* font, BOOL redraw) { SetFont(font ? static_cast<HFONT>(*font) : nullptr, redraw); }

void CWnd::SetFont(HFONT font, BOOL redraw) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
}

CFont* CWnd::GetFont() const {
    // The font belongs to the window: the wrapper (one a window and thread) never deletes it.
    struct BorrowedFont : CFont {
        ~BorrowedFont() override { m_hObject = nullptr; }
    };
    thread_local std::unordered_map<HWND, std::unique_ptr<BorrowedFont>> fonts;
    HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    if (!font) return nullptr;
    auto& slot = fonts[m_hWnd];
    if (!slot) slot = std::make_unique<BorrowedFont>();
    // Refreshed on each call, so a pointer obtained earlier for this window changes along with it.
    slot->m_hObject = font;
    return slot.get();
}

BOOL CWnd::RedrawWindow(const RECT* r, CRgn* rgn, UINT flags) {
    return ::RedrawWindow(m_hWnd, r, rgn ? static_cast<HRGN>(*rgn) : nullptr, flags);
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep,
                                    BOOL onlyPermanent) {
    for (HWND child = ::GetTopWindow(m_hWnd); child; child = ::GetNextWindow(child, GW_HWNDNEXT)) {
        if (onlyPermanent) {
            if (CWnd* w = FromHandlePermanent(child)) w->SendMessage(message, wParam, lParam);
        } else {
            ::SendMessageA(child, message, wParam, lParam);
        }
        // Descends through children without an object as well, even with onlyPermanent, because a
        // bound window may lie inside an unbound one.
        if (deep && ::GetTopWindow(child))
            FromHandle(child)->SendMessageToDescendants(message, wParam, lParam, deep, onlyPermanent);
    }
}

CMenu* CWnd::GetMenu() const { return CMenu::FromHandle(::GetMenu(m_hWnd)); }

BOOL CWnd::SetMenu(CMenu* menu) { return ::SetMenu(m_hWnd, menu ? menu->m_hMenu : nullptr); }

CMenu* CWnd::GetSystemMenu(BOOL revert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert)); }

HICON CWnd::SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL big) const {
    return reinterpret_cast<HICON>(SendMessage(WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0));
}

int CWnd::MessageBox(const char* text, const char* caption, UINT type) {
    // Declared outside the branch because caption points into it until the box closes.
    CString title;
    if (!caption) {
        title = AfxGetAppTitle();
        caption = title;
    }
    return ::MessageBoxA(m_hWnd, text ? text : "", caption, type);
}

// Returns 0 with empty text for a missing control, which is also what an empty one gives.
int CWnd::GetDlgItemText(int id, CString& text) const {
    HWND item = ::GetDlgItem(m_hWnd, id);
    text.Empty();
    if (!item) return 0;
    FromHandle(item)->GetWindowText(text);
    return text.GetLength();
}

// The ids are tried one by one, so the buttons of a group need consecutive ids; 0 means that none
// is checked.
int CWnd::GetCheckedRadioButton(int first, int last) const {
    for (int id = first; id <= last; ++id)
        if (::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED) return id;
    return 0;
}

// --- Scroll bars and menus ---------------------------------------------------------------------

BOOL CScrollBar::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("SCROLLBAR", nullptr, style, rect, parent, id);
}

// The size is filled in here, so callers set only the mask and its fields. Win32 returns the thumb
// position, which may rightly be 0, so that value is not passed on as success.
BOOL CScrollBar::SetScrollInfo(SCROLLINFO* info, BOOL redraw) {
    info->cbSize = sizeof(SCROLLINFO);
    ::SetScrollInfo(m_hWnd, SB_CTL, info, redraw);
    return TRUE;
}

BOOL CScrollBar::GetScrollInfo(SCROLLINFO* info, UINT mask) const {
    info->cbSize = sizeof(SCROLLINFO);
    info->fMask = mask;
    return ::GetScrollInfo(m_hWnd, SB_CTL, info);
}

CMenu::~CMenu() {
    if (owned_) DestroyMenu();
}

CMenu* CMenu::FromHandle(HMENU menu) {
    if (!menu) return nullptr;
    auto& slot = State().tempMenus[menu];
    if (!slot) {
        slot = std::make_unique<CMenu>();
        // Set directly and not through Attach, which would take ownership and let the wrapper
        // destroy a menu it only borrows.
        slot->m_hMenu = menu;
    }
    return slot.get();
}

void CMenu::DeleteTempMap() {
    auto& menus = State().tempMenus;
    for (auto& [h, m] : menus) m->Detach();
    menus.clear();
}

// Takes ownership, destroying a menu owned before. A null handle leaves the object empty and gives
// FALSE, which is how the loading and creating methods report failure.
BOOL CMenu::Attach(HMENU menu) {
    if (owned_) DestroyMenu();
    m_hMenu = menu;
    owned_ = menu != nullptr;
    return owned_;
}

// Ownership passes to the caller, who must destroy the menu or give it to a window.
HMENU CMenu::Detach() {
    HMENU menu = m_hMenu;
    m_hMenu = nullptr;
    owned_ = false;
    return menu;
}

BOOL CMenu::LoadMenu(UINT id) { return Attach(::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id))); }

BOOL CMenu::CreateMenu() { return Attach(::CreateMenu()); }

BOOL CMenu::CreatePopupMenu() { return Attach(::CreatePopupMenu()); }

// Does not ask who owns the menu: called on a wrapper from FromHandle, it destroys the real one.
BOOL CMenu::DestroyMenu() {
    if (!m_hMenu) return FALSE;
    const BOOL ok = ::DestroyMenu(m_hMenu);
    m_hMenu = nullptr;
    owned_ = false;
    return ok;
}

int CMenu::GetMenuString(UINT id, CString& text, UINT flags) const {
    // Holds 511 characters and the terminating null, so longer text is cut. The zero fill leaves
    // the text empty when the item is not found.
    char buffer[512] = {};
    const int length = ::GetMenuStringA(m_hMenu, id, buffer, sizeof buffer, flags);
    text = buffer;
    return length;
}

}  // namespace kuvo
