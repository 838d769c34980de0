/*
 * Puts C++ objects behind Win32 windows by replacing the window procedure, so that several objects
 * can be stacked on one window. A message enters WindowProcedures::Run, which finds the object for
 * its level and calls HandleMessage; that turns it into window, key or mouse events, and what no
 * event answered goes on through PassOn to the procedure replaced earlier. Subclass and Unsubclass
 * keep the chain of procedures and the per-level maps in step. Optional insets confine the object
 * to a content area, whose top left corner is then the origin of event coordinates.
 */
#include "basic/graphic/win/PDWindow.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "basic/graphic/Graphics.h"
#include "basic/simple/Exception.h"

namespace kuvo {

// One window procedure per subclassing level, each with its map from window handle to the
// object that subclassed the window at that level. A level whose object went away out of order
// under a foreign procedure keeps forwarding to the procedure it replaced.
struct WindowProcedures {
    typedef std::map<HWND, PDWindow*> Map;
    typedef std::map<HWND, WNDPROC> Forward;

    static Map& Objects(int level) {
        static Map maps[PDWindow::kLevels];
        return maps[level];
    }
    static Forward& Forwards(int level) {
        static Forward maps[PDWindow::kLevels];
        return maps[level];
    }

    // Win32 passes no level to a window procedure, so the template makes a separate function, with
    // its own address, for each level.
    template <int Level>
    static LRESULT CALLBACK Procedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
        return Run(Level, handle, message, wParam, lParam);
    }

    static LRESULT Run(int level, HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
        Map& objects = Objects(level);
        auto found = objects.find(handle);
        if (found == objects.end()) {
            Forward& forwards = Forwards(level);
            auto forward = forwards.find(handle);
            if (forward == forwards.end())
                return CallWindowProcA(DefWindowProcA, handle, message, wParam, lParam);
            // Copied first, because erasing the entry invalidates the iterator. WM_NCDESTROY is
            // the last message of a window, and a leftover entry would be found again if Windows
            // reused the handle.
            WNDPROC next = forward->second;
            if (message == WM_NCDESTROY) forwards.erase(forward);
            return CallWindowProcA(next, handle, message, wParam, lParam);
        }
        LRESULT result = found->second->HandleMessage(handle, message, wParam, lParam);
        if (message == WM_DESTROY) {
            // A listener may have destroyed or detached the object meanwhile: look it up again.
            auto again = objects.find(handle);
            // Unsubclassing here keeps messages after WM_DESTROY, such as WM_NCDESTROY, away from
            // the object.
            if (again != objects.end()) again->second->Unsubclass();
        }
        return result;
    }

    template <int... Levels>
    static const WNDPROC* Table(std::integer_sequence<int, Levels...>) {
        static const WNDPROC table[] = {&Procedure<Levels>...};
        return table;
    }
    static WNDPROC At(int level) {
        return Table(std::make_integer_sequence<int, PDWindow::kLevels>())[level];
    }
};

PDWindow::PDWindow(bool translateMessages) : translate_(translateMessages) {}

PDWindow::~PDWindow() { DestroyAttached(); }

void PDWindow::DestroyAttached() {
    content_.reset();
    insets_.reset();
    std::vector<PDWindow*> children;
    children.swap(children_);
    for (PDWindow* child : children) delete child;
    // Detached first, so the messages sent by DestroyWindow do not reach this object and raise no
    // events while it is being torn down.
    HWND handle = Detach();
    if (handle) DestroyWindow(handle);
}

void PDWindow::Attach(HWND handle) {
    if (!handle) KUVO_THROW(InvalidArgException, kNoDetail, 0);
    handle_ = handle;
    Subclass(handle);
}

HWND PDWindow::Detach() {
    if (!handle_) return nullptr;
    Unsubclass();
    HWND handle = handle_;
    handle_ = nullptr;
    return handle;
}

int PDWindow::SubclassLevel() const {
    if (!handle_) return -1;
    for (int i = 0; i < kLevels; ++i) {
        auto& objects = WindowProcedures::Objects(i);
        auto it = objects.find(handle_);
        // Several objects can share one window, each at its own level, so the handle alone is not
        // enough.
        if (it != objects.end() && it->second == this) return i;
    }
    return -1;
}

void PDWindow::Subclass(HWND handle) {
    if (!handle) KUVO_THROW(MemoryException, kNoWindowHandle, 0);
    int level = -1;
    for (int i = 0; i < kLevels && level < 0; ++i) {
        // A level still forwarding for this window is in its chain: using it again would loop.
        if (WindowProcedures::Objects(i).count(handle) == 0 &&
            WindowProcedures::Forwards(i).count(handle) == 0)
            level = i;
    }
    if (level < 0) KUVO_THROW(UnsupportedException, kNoDetail, 0);
    // SetWindowLongPtrA returns 0 both on failure and for a previous value of 0; only the last
    // error tells them apart, and a success does not reset it.
    SetLastError(0);
    LONG_PTR previous =
        SetWindowLongPtrA(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProcedures::At(level)));
    DWORD error = GetLastError();
    if (previous == 0 && error != 0) KUVO_THROW(OSException, kNoDetail, int(error));
    previous_ = reinterpret_cast<WNDPROC>(previous);
    WindowProcedures::Objects(level)[handle] = this;
}

void PDWindow::Unsubclass() {
    if (!handle_) KUVO_THROW(MemoryException, kNoWindowHandle, 0);
    int level = SubclassLevel();
    if (level < 0) return;
    WindowProcedures::Objects(level).erase(handle_);
    WNDPROC mine = WindowProcedures::At(level);
    WNDPROC current = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(handle_, GWLP_WNDPROC));
    WNDPROC previous = previous_;
    previous_ = nullptr;
    if (current == mine) {
        SetLastError(0);
        SetWindowLongPtrA(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        DWORD error = GetLastError();
        if (error != 0) KUVO_THROW(OSException, kNoDetail, int(error));
        return;
    }
    // Another procedure sits above ours. When it is one of ours, it now calls what we called;
    // otherwise our level stays in the chain and only forwards.
    for (int i = 0; i < kLevels; ++i) {
        auto& objects = WindowProcedures::Objects(i);
        auto it = objects.find(handle_);
        // With A at level 0 and B above it at level 1, B holds the procedure of level 0. Removing
        // A gives B what A had replaced, and level 0 is out of the chain and free for use.
        if (it != objects.end() && it->second->previous_ == mine) {
            it->second->previous_ = previous;
            return;
        }
        auto& forwards = WindowProcedures::Forwards(i);
        auto f = forwards.find(handle_);
        if (f != forwards.end() && f->second == mine) {
            f->second = previous;
            return;
        }
    }
    // A foreign procedure still calls ours by address, so this level must keep answering. Subclass
    // skips it until Run drops the entry at WM_NCDESTROY.
    WindowProcedures::Forwards(level)[handle_] = previous;
}

void PDWindow::SetInsets(const WindowInsets& insets) {
    const WindowInsets::Edge* e = &insets.left;
    bool zero = true;
    for (int i = 0; i < 4; ++i)
        if (e[i].percent != 0 || e[i].offset != 0) zero = false;
    // Insets that are all zero mean no content area: the object then uses the whole client area.
    if (zero) {
        insets_.reset();
        content_.reset();
        return;
    }
    if (!insets_) insets_.reset(new WindowInsets);
    *insets_ = insets;
    LayoutContent(0, 0);
}

namespace {

// Gives the distance of an edge from the left or top, so 100 percent with offset -10 in an extent
// of 200 is 190. Rounds to the nearest pixel, halves away from zero, and clamps to 0..extent: 50
// percent of 101 is 50.5 and becomes 51.
int32_t Edge(const WindowInsets::Edge& e, int32_t extent) {
    float v = e.percent / 100.0f * float(extent) + float(e.offset);
    int32_t r = v >= 0 ? int32_t(v + 0.5f) : int32_t(v - 0.5f);
    return r < 0 ? 0 : (r > extent ? extent : r);
}

}  // namespace

void PDWindow::LayoutContent(int32_t width, int32_t height) {
    if (!handle_) return;
    if (!insets_) {
        content_.reset();
        return;
    }
    // A size of 0 by 0 asks the window itself; SetInsets uses this, and the WM_SIZE of a minimised
    // window can arrive this way too.
    if (width == 0 && height == 0) {
        RECT r;
        ::GetClientRect(handle_, &r);
        width = r.right - r.left;
        height = r.bottom - r.top;
    }
    if (!content_) content_.reset(new Rect);
    content_->left = Edge(insets_->left, width);
    content_->top = Edge(insets_->top, height);
    content_->right = Edge(insets_->right, width);
    content_->bottom = Edge(insets_->bottom, height);
}

// A Graphics made here holds a window DC and must go back through ReleaseGraphics, which releases
// the DC before deleting the object.
Graphics* PDWindow::CreateGraphics() {
    Graphics* graphics = new Graphics(GetDC(handle_));
    if (content_) graphics->SetBounds(*content_);
    return graphics;
}

void PDWindow::ReleaseGraphics(Graphics* graphics) {
    if (!graphics) return;
    HDC dc = graphics->RestoreObjects();
    if (dc) ReleaseDC(handle_, dc);
    delete graphics;
}

void PDWindow::SetTitle(const String& text) {
    if (!handle_) KUVO_THROW(MemoryException, kNoWindowHandle, 0);
    if (!SetWindowTextA(handle_, text.c_str())) KUVO_THROW(OSException, kNoDetail, int(GetLastError()));
}

Rect PDWindow::GetClientRect() const {
    if (!handle_) KUVO_THROW(MemoryException, kNoWindowHandle, 0);
    if (content_) return Rect(0, 0, content_->GetWidth(), content_->GetHeight());
    RECT r;
    ::GetClientRect(handle_, &r);
    return Rect(r.left, r.top, r.right, r.bottom);
}

Rect PDWindow::GetWindowRect() const {
    if (!handle_) KUVO_THROW(MemoryException, kNoWindowHandle, 0);
    if (content_) return Rect(ClientToScreen(Point(0, 0)), content_->GetSize());
    RECT r;
    ::GetWindowRect(handle_, &r);
    return Rect(r.left, r.top, r.right, r.bottom);
}

void PDWindow::SetWindowRect(const Rect& rect) {
    if (!handle_) KUVO_THROW(MemoryException, kNoWindowHandle, 0);
    // MoveWindow takes a child's position relative to the parent's client area. With the parent's
    // client origin at 100, a screen left of 150 becomes 50.
    POINT origin{0, 0};
    HWND parent = GetParent(handle_);
    if (parent) ::ClientToScreen(parent, &origin);
    if (!MoveWindow(handle_, rect.left - origin.x, rect.top - origin.y, rect.GetWidth(), rect.GetHeight(),
                    TRUE))
        KUVO_THROW(OSException, kNoDetail, int(GetLastError()));
}

BOOL PDWindow::Show() {
    if (!handle_) KUVO_THROW(MemoryException, kNoWindowHandle, 0);
    return ShowWindow(handle_, SW_SHOW);
}

BOOL PDWindow::Hide() {
    if (!handle_) KUVO_THROW(MemoryException, kNoWindowHandle, 0);
    return ShowWindow(handle_, SW_HIDE);
}

Point PDWindow::ScreenToClient(const Point& point) const {
    POINT p{point.x, point.y};
    ::ScreenToClient(handle_, &p);
    return Relative(Point(p.x, p.y));
}

Point PDWindow::ClientToScreen(const Point& point) const {
    POINT p{point.x, point.y};
    if (content_) {
        p.x += content_->left;
        p.y += content_->top;
    }
    ::ClientToScreen(handle_, &p);
    return Point(p.x, p.y);
}

void PDWindow::SetSize(const Size& size) { SetWindowRect(Rect(GetWindowRect().GetOrigin(), size)); }

Size PDWindow::GetSize() const { return GetClientRect().GetSize(); }

void PDWindow::SetPosition(const Point& point) { SetWindowRect(Rect(point, GetWindowRect().GetSize())); }

Point PDWindow::GetClientOrigin() const { return ClientToScreen(Point(0, 0)); }

void PDWindow::Invalidate(const Rect& rect) {
    // rect is in event coordinates: clamp it to the area of event coordinates, then shift it to
    // client coordinates so the right part of the window is repainted.
    Rect area = GetClientRect();
    Rect r(std::clamp(rect.left, area.left, area.right), std::clamp(rect.top, area.top, area.bottom),
           std::clamp(rect.right, area.left, area.right), std::clamp(rect.bottom, area.top, area.bottom));
    // With content at left 20 and top 10, an event rectangle 0, 0, 5, 5 repaints client 20, 10,
    // 25, 15.
    if (content_) r.Offset(content_->left, content_->top);
    RECT w{r.left, r.top, r.right, r.bottom};
    InvalidateRect(handle_, &w, FALSE);
}

void PDWindow::InvalidateAll() { InvalidateRect(handle_, nullptr, FALSE); }

Point PDWindow::GetCursorPos() const {
    POINT p{0, 0};
    ::GetCursorPos(&p);
    return Point(p.x, p.y);
}

void PDWindow::SetCursor(HCURSOR cursor) {
    if (!cursor) cursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    ::SetCursor(cursor);
    if (cursor_ && cursor_ != cursor) DestroyCursor(cursor_);
    cursor_ = cursor;
    POINT p{0, 0};
    ::GetCursorPos(&p);
    // Setting the cursor to the place where it already is can bring a mouse move that is not the
    // user's. HandleMessage compares moves with echo_ and swallows the matching one.
    echo_ = Point(p.x, p.y);
    SetCursorPos(p.x, p.y);
}

void PDWindow::SetCursorById(uint32_t id) {
    if (!instance_) KUVO_THROW(MemoryException, kNoWindowHandle, 0);
    // Resource ids have 16 bits, so 0x10005 loads cursor 5. An id that is not found yields null,
    // which SetCursor replaces by a system cursor.
    SetCursor(LoadCursorA(instance_, MAKEINTRESOURCEA(id & 0xFFFF)));
}

int PDWindow::ShowCursor() {
    // Windows keeps a display count and shows the cursor from 0 up. The count is raised past 0 and
    // lowered once: from -3 it goes -2, -1, 0, 1 and ends at 0, while a start of 5 ends at 5
    // again.
    int count = ::ShowCursor(TRUE);
    while (count <= 0) count = ::ShowCursor(TRUE);
    return ::ShowCursor(FALSE);
}

int PDWindow::HideCursor() {
    // The mirror of ShowCursor: from 2 the count goes 1, 0, -1, -2 and ends at -1, the highest
    // value that hides the cursor.
    int count = ::ShowCursor(FALSE);
    while (count >= -1) count = ::ShowCursor(FALSE);
    return ::ShowCursor(TRUE);
}

void PDWindow::AddChild(PDWindow* child) {
    // The list owns its children: RemoveChild or DestroyAttached deletes them, so a child must
    // come from new and be added once.
    if (child) children_.push_back(child);
}

void PDWindow::RemoveChild(PDWindow* child) {
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return;
    children_.erase(it);
    delete child;
}

// Bits as set here: 0x1 minimised, 0x2 maximised, 0x4 hidden, 0x8 focused. A visible maximised
// window with the focus gives 0xA.
uint32_t PDWindow::State() const {
    uint32_t state = 0;
    if (GetFocus() == handle_) state |= 0x8;
    if (IsIconic(handle_)) state |= 0x1;
    if (IsZoomed(handle_)) state |= 0x2;
    if (!IsWindowVisible(handle_)) state |= 0x4;
    return state;
}

namespace {

bool Held(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

}  // namespace

uint32_t PDWindow::MouseButtons() {
    uint32_t b = 0;
    if (Held(VK_CONTROL)) b |= 0x1;
    if (Held(VK_MENU)) b |= 0x2;
    if (Held(VK_LWIN) || Held(VK_RWIN)) b |= 0x4;
    if (Held(VK_SHIFT)) b |= 0x8;
    // GetAsyncKeyState reads physical buttons.
    bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    bool left = Held(VK_LBUTTON), right = Held(VK_RBUTTON);
    if (swapped ? right : left) b |= 0x10;
    if (swapped ? left : right) b |= 0x20;
    return b;
}

// Numbers the keys differently from MouseButtons: Shift is 0x200 here and 0x8 there. Control with
// Shift gives 0x1200. Caps Lock counts while it is held down, not while it is switched on.
uint32_t PDWindow::KeyModifiers() {
    uint32_t m = 0;
    if (Held(VK_SHIFT)) m |= 0x200;
    if (Held(VK_CAPITAL)) m |= 0x400;
    if (Held(VK_MENU)) m |= 0x800;
    if (Held(VK_LWIN) || Held(VK_RWIN)) m |= 0x100;
    if (Held(VK_CONTROL)) m |= 0x1000;
    if (Held(VK_LBUTTON)) m |= 0x20000;
    if (Held(VK_MBUTTON)) m |= 0x40000;
    if (Held(VK_RBUTTON)) m |= 0x80000;
    return m;
}

LRESULT PDWindow::PassOn(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    // previous_ is null after Unsubclass, which a listener may have caused during this very
    // message.
    if (!previous_) return CallWindowProcA(DefWindowProcA, handle, message, wParam, lParam);
    return CallWindowProcA(previous_, handle, message, wParam, lParam);
}

bool PDWindow::PointerOver(const Point& s) const {
    POINT sp{s.x, s.y};
    HWND over = WindowFromPoint(sp);
    if (over == handle_) return true;
    HWND parent = GetParent(handle_);
    // WindowFromPoint passes over a disabled child and reports the parent, so the parent is asked
    // again with CWP_ALL, which skips no child.
    if (parent && over == parent) {
        POINT cp = sp;
        ::ScreenToClient(parent, &cp);
        return ChildWindowFromPointEx(parent, cp, CWP_ALL) == handle_;
    }
    return false;
}

// A nonzero event result becomes the answer and stops the message; 0 sends it on to the replaced
// procedure, so a listener cannot answer with 0 itself. Without translate_ everything is passed
// on.
LRESULT PDWindow::HandleMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT handled = 0;
    if (translate_) {
        const Point p(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        switch (message) {
            case WM_CREATE:
                handled = OnWindowEvent(0x1, GetWindowRect(), State());
                break;
            case WM_DESTROY:
                handled = OnWindowEvent(0x4, GetWindowRect(), State());
                break;
            case WM_MOVE: {
                Rect rect(p, GetWindowRect().GetSize());
                if (content_)
                    rect = Rect(Point(p.x + content_->left, p.y + content_->top), content_->GetSize());
                handled = OnWindowEvent(0x8, rect, State());
                break;
            }
            case WM_SIZE: {
                uint32_t code = 0x10, state = State();
                if (wParam == SIZE_MINIMIZED) {
                    code = 0x80;
                    state |= 0x1;
                } else if (wParam == SIZE_MAXIMIZED) {
                    code = 0x100;
                    state |= 0x2;
                }
                int32_t w = LOWORD(lParam), h = HIWORD(lParam);
                // The content area must follow the new size before GetWindowRect and the listener
                // use it.
                LayoutContent(w, h);
                Rect rect = GetWindowRect();
                rect.right = rect.left + w;
                rect.bottom = rect.top + h;
                handled = OnWindowEvent(code, rect, state);
                break;
            }
            case WM_ACTIVATE: {
                // The focus bit comes from the message, since the focus itself may not have moved
                // yet.
                uint32_t state = State() & ~0x8u;
                if (LOWORD(wParam) == WA_ACTIVE || LOWORD(wParam) == WA_CLICKACTIVE) state |= 0x8;
                handled = OnWindowEvent(0x20, GetWindowRect(), state);
                break;
            }
            case WM_PAINT: {
                RECT u{0, 0, 0, 0};
                GetUpdateRect(handle, &u, FALSE);
                bool consumed = OnWindowEvent(0x200, Rect(u.left, u.top, u.right, u.bottom), State());
                // Without a content area the listener's answer decides whether the message goes
                // on. With one, the content is marked as painted and the message still goes on, so
                // the replaced procedure can paint the rest.
                if (!content_) {
                    handled = consumed;
                } else {
                    RECT c{content_->left, content_->top, content_->right, content_->bottom};
                    ValidateRect(handle, &c);
                }
                break;
            }
            case WM_CLOSE:
                handled = OnWindowEvent(0x2, GetWindowRect(), State());
                break;
            case WM_ERASEBKGND:
                // Answering 1 says that the background is erased, so no background brush is
                // painted first.
                handled = 1;
                break;
            case WM_SHOWWINDOW: {
                // WM_SHOWWINDOW arrives before the visibility changes, so the hidden bit is taken
                // from wParam.
                uint32_t state = State() & ~0x4u;
                if (!wParam) state |= 0x4;
                handled = OnWindowEvent(0x40, GetWindowRect(), state);
                break;
            }
            case WM_SETCURSOR:
                if (HIWORD(lParam) == 0) break;
                if (content_ && !GetClientRect().Contains(GetCursorPos())) break;
                // Returning 1 keeps the replaced procedure from setting the window class cursor
                // over ours.
                if (cursor_) return 1;
                break;
            case WM_GETDLGCODE:
                // Inside a dialog this brings Tab, Enter and the arrow keys to the window instead
                // of to dialog navigation.
                return DLGC_WANTALLKEYS;
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN:
            case WM_KEYUP:
            case WM_SYSKEYUP:
                // With a content area, keys are taken while the last press lay inside it, and then
                // they are not passed on whatever the listener answers.
                if (pressedInside_ || !content_) {
                    uint32_t code = (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) ? 0x2 : 0x1;
                    handled = OnKeyEvent(code, uint32_t(wParam), KeyModifiers());
                    if (content_) handled = 1;
                }
                break;
            case WM_SYSCOMMAND:
                ReleaseCapture();
                break;
            case WM_TIMER: {
                Point cp = GetCursorPos();
                Point s = ClientToScreen(cp);
                bool over = GetClientRect().Contains(cp) && PointerOver(s);
                if (pointerInside_ && GetCapture() != handle && !over) {
                    pointerInside_ = false;
                    KillTimer(handle, kLeaveTimer);
                    handled = OnMouseEvent(0x2, cp, 0, MouseButtons());
                }
                break;
            }
            case WM_MOUSEMOVE: {
                Point q = p;
                // A drag lasts while the left button alone is held; a move with the right one down
                // as well ends it.
                if (!((wParam & MK_LBUTTON) && !(wParam & MK_RBUTTON))) leftDrag_ = false;
                if (content_) {
                    if (!content_->Contains(q) && !leftDrag_) break;
                    q = Relative(q);
                }
                Point s = ClientToScreen(q);
                if (s == echo_) {
                    ::SetCursor(cursor_);
                    echo_ = Point(-10000, -10000);
                    return 1;
                }
                bool over = PointerOver(s);
                if (!pointerInside_ && (GetClientRect().Contains(q) || over)) {
                    pointerInside_ = true;
                    SetTimer(handle, kLeaveTimer, kLeavePeriod, nullptr);
                    handled = OnMouseEvent(0x1, q, 0, MouseButtons());
                    SetFocus(handle);
                } else {
                    handled = OnMouseEvent(leftDrag_ ? 0x20 : 0x10, q, 0, MouseButtons());
                }
                ::SetCursor(cursor_);
                break;
            }
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN: {
                Point q = p;
                if (content_) {
                    if (!content_->Contains(q)) {
                        pressedInside_ = false;
                        break;
                    }
                    q = Relative(q);
                }
                pressedInside_ = true;
                // Capture keeps moves and the release coming when the pointer leaves the window.
                SetCapture(handle);
                if (message == WM_LBUTTONDOWN) leftDrag_ = true;
                SetFocus(handle);
                handled = OnMouseEvent(0x4, q, 1, MouseButtons());
                break;
            }
            case WM_LBUTTONUP:
            case WM_RBUTTONUP: {
                // A left release whose press was not taken here belongs to the replaced procedure.
                if (message == WM_LBUTTONUP && !leftDrag_) break;
                ReleaseCapture();
                Point q = (content_ && leftDrag_) ? Relative(p) : p;
                leftDrag_ = false;
                SetFocus(handle);
                handled = OnMouseEvent(0x8, q, 1, MouseButtons());
                break;
            }
            case WM_LBUTTONDBLCLK:
            case WM_RBUTTONDBLCLK: {
                Point q = p;
                if (content_) {
                    if (!content_->Contains(q)) break;
                    q = Relative(q);
                }
                SetFocus(handle);
                handled = OnMouseEvent(0x4, q, 2, MouseButtons());
                break;
            }
            default:
                break;
        }
    }
    LRESULT result = handled ? handled : PassOn(handle, message, wParam, lParam);
    if (translate_ && message == WM_PAINT) {
        RECT u{0, 0, 0, 0};
        // Windows repeats WM_PAINT as long as an update area remains, so what nobody painted is
        // validated here.
        if (GetUpdateRect(handle, &u, FALSE)) ValidateRect(handle, &u);
    }
    return result;
}

}  // namespace kuvo
