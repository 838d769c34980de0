// A real Win32 window subclassed by kuvo::Window: posted and sent messages become the event
// sequences listeners see; geometry with a content rectangle; subclassing levels.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "basic/graphic/Graphics.h"
#include "basic/graphic/Window.h"
#include "basic/simple/Exception.h"

namespace {

using namespace kuvo;
using kuvo::testing::CreateTestWindow;
using kuvo::testing::OriginalMessages;
using kuvo::testing::Pump;

// One flat record for the three event kinds. The type tells which fields carry something: x and y
// mean nothing for a window event, and rect is filled for window events alone.
struct Seen {
    uint32_t type, code;
    int32_t x, y;   // point of a mouse event, key of a key event
    uint32_t bits;  // buttons, modifiers or state
    RectRecord rect;
};

// Writes down every event it is handed and consumes just those a test asks for through consumeType
// and consumeCodes. The fixture reads the list after the messages have been pumped.
class Recorder : public kvIEventListener, public virtual Unknown {
public:
    Recorder() {
        kvIEventListener* self = this;
        RegisterInterface(IID_kvIUnknown, self);
        RegisterInterface(IID_kvIEventListener, self);
    }
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE HandleEvent(kvIEvent* event) override {
        // Zeroed first, so that a field the event's kind does not fill reads as 0: a key event has
        // y 0 and an empty rect.
        Seen s = {};
        event->GetType(&s.type);
        event->GetCode(&s.code);
        if (s.type == kMouseEventType) {
            ComPtr<kvIMouseEvent> m;
            event->QueryInterface(IID_kvIMouseEvent, m.PutVoid());
            PointRecord p{};
            m->GetPoint(&p);
            m->GetButtons(&s.bits);
            s.x = p.x;
            s.y = p.y;
        } else if (s.type == kKeyEventType) {
            ComPtr<kvIKeyEvent> k;
            event->QueryInterface(IID_kvIKeyEvent, k.PutVoid());
            uint32_t key = 0;
            k->GetKey(&key);
            k->GetModifiers(&s.bits);
            s.x = int32_t(key);
        } else if (s.type == kWindowEventType) {
            ComPtr<kvIWindowEvent> w;
            event->QueryInterface(IID_kvIWindowEvent, w.PutVoid());
            w->GetState(&s.bits);
            w->GetRect(&s.rect);
        }
        seen.push_back(s);
        // The codes are bits, so one consumeCodes value can name several, such as paint and close
        // together. With both fields at their initial 0 the test is false and nothing is consumed.
        // The event is recorded either way.
        if (s.code & consumeCodes && s.type == consumeType) event->SetConsumed(1);
        return 0;
    }
    // The mouse codes seen, in order.
    std::vector<uint32_t> MouseCodes() const {
        std::vector<uint32_t> codes;
        for (const Seen& s : seen)
            if (s.type == kMouseEventType) codes.push_back(s.code);
        return codes;
    }
    // The newest event of the type, or null. The pointer goes into the vector and is good only
    // until the next event is recorded or the list is cleared.
    const Seen* Last(uint32_t type) const {
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (it->type == type) return &*it;
        return nullptr;
    }
    std::vector<Seen> seen;
    uint32_t consumeType = 0, consumeCodes = 0;
};

// Packs a point the way mouse messages carry it: x in the low word, y in the high word, in client
// coordinates.
LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

// Gives each test a fresh 200 x 150 window at screen position (100, 100), wrapped by a translating
// Window and watched by a Recorder. The Window owns the Win32 window; the recorder is shared
// between the test's reference and the listener registration.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCursorPos(1000, 740);  // far from the window
        handle = CreateTestWindow(100, 100, 200, 150);
        ASSERT_NE(handle, nullptr);
        window = new Window(true);
        window->Attach(handle);
        recorder = new Recorder;
        // Registered with type and code 0, the recorder gets mouse, key and window events alike.
        window->AddListener(recorder, 0, 0);
        // Cleared last: creating the window already sent messages to the class procedure, and the
        // tests compare whole counts such as 0 or 1.
        OriginalMessages().clear();
    }
    void TearDown() override {
        delete window;  // destroys the Win32 window as well
        EXPECT_FALSE(IsWindow(handle));
        // Deleting the window must have given up the listener's reference. The one left is the
        // test's own, released next.
        EXPECT_EQ(recorder->RefCount(), 1);
        recorder->Release();
    }
    // Returns after the message has been taken from the queue and handled, so the caller can check
    // the recorder at once.
    void Post(UINT m, WPARAM w, LPARAM l) {
        PostMessageA(handle, m, w, l);
        Pump();
    }
    // Waits, at most two seconds, for the tick of the window's own leave timer, and takes it out of
    // the queue undispatched.
    bool LeaveTimerTicks() {
        // The unsigned difference stays right even if the tick count wraps round during the wait.
        const DWORD start = GetTickCount();
        MSG m;
        while (GetTickCount() - start < 2000) {
            if (PeekMessageA(&m, handle, WM_TIMER, WM_TIMER, PM_REMOVE) && m.wParam == PDWindow::kLeaveTimer)
                return true;
            // Sleeps until a timer message arrives, but for 50 ms at most, so that the time limit
            // is looked at again even when no timer runs.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_TIMER);
        }
        return false;
    }
    // A tick of the window's leave timer, given by the test: Pump never lets the real one in.
    void Tick() {
        // Sent, not posted: the window procedure runs before the call returns, and the queue
        // filter in Pump does not matter.
        SendMessageA(handle, WM_TIMER, PDWindow::kLeaveTimer, 0);
        Pump();
    }
    HWND handle = nullptr;
    Window* window = nullptr;
    Recorder* recorder = nullptr;
};

// Follows one pointer through eight messages that give eight events. The first move becomes an
// enter, the second a plain move, and a move during the left press a drag.
TEST_F(WindowTest, PressDragReleaseEnterAndLeave) {
    Post(WM_MOUSEMOVE, 0, At(10, 10));
    Post(WM_MOUSEMOVE, 0, At(12, 11));
    Post(WM_LBUTTONDOWN, MK_LBUTTON, At(20, 20));
    Post(WM_MOUSEMOVE, MK_LBUTTON, At(25, 22));
    Post(WM_LBUTTONUP, 0, At(30, 25));
    Post(WM_RBUTTONDOWN, MK_RBUTTON, At(40, 40));
    // The left button bit is set here, yet a plain move is expected: the left press ended two
    // messages earlier, and the bits of the message alone do not make a drag.
    Post(WM_MOUSEMOVE, MK_RBUTTON | MK_LBUTTON, At(41, 41));
    Post(WM_RBUTTONUP, 0, At(42, 42));
    EXPECT_EQ(recorder->MouseCodes(), std::vector<uint32_t>({kMouseEnter, kMouseMove, kMouseDown, kMouseDrag,
                                                             kMouseUp, kMouseDown, kMouseMove, kMouseUp}));
    const Seen* drag = nullptr;
    for (const Seen& s : recorder->seen)
        if (s.code == kMouseDrag && s.type == kMouseEventType) drag = &s;
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->x, 25);
    EXPECT_EQ(drag->y, 22);
    // Both buttons are up again, so no window of this thread may still hold the mouse capture.
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_TRUE(LeaveTimerTicks());  // the enter started it

    // A left release without a tracked press raises nothing and reaches the class procedure.
    size_t before = recorder->seen.size();
    // Read beforehand because the releases above may have been counted as well; only the step of
    // one matters.
    int reached = OriginalMessages()[WM_LBUTTONUP];
    Post(WM_LBUTTONUP, 0, At(30, 25));
    EXPECT_EQ(recorder->seen.size(), before);
    EXPECT_EQ(OriginalMessages()[WM_LBUTTONUP], reached + 1);

    // The pointer is far away: the next timer tick raises the leave and stops the timer.
    Tick();
    EXPECT_EQ(recorder->MouseCodes().back(), kMouseLeave);
    Tick();
    // Eight events from the messages and one leave make nine. The second tick must add none.
    EXPECT_EQ(recorder->MouseCodes().size(), 9u);
    // In again: an enter, not a move.
    Post(WM_MOUSEMOVE, 0, At(5, 5));
    EXPECT_EQ(recorder->MouseCodes().back(), kMouseEnter);
}

TEST_F(WindowTest, DoubleClicks) {
    Post(WM_MOUSEMOVE, 0, At(10, 10));
    // Drops the enter, so that index 0 below is the first press and index 2 the double click.
    recorder->seen.clear();
    Post(WM_LBUTTONDOWN, MK_LBUTTON, At(20, 20));
    Post(WM_LBUTTONUP, 0, At(20, 20));
    // A double click is reported as an ordinary press with kButtonDoubleClick in its button bits,
    // not under a code of its own.
    Post(WM_LBUTTONDBLCLK, MK_LBUTTON, At(20, 20));
    Post(WM_LBUTTONUP, 0, At(20, 20));  // not tracked: nothing
    ASSERT_EQ(recorder->MouseCodes(), std::vector<uint32_t>({kMouseDown, kMouseUp, kMouseDown}));
    EXPECT_EQ(recorder->seen[0].bits & kButtonDoubleClick, 0u);
    EXPECT_EQ(recorder->seen[2].bits & kButtonDoubleClick, kButtonDoubleClick);
    recorder->seen.clear();
    Post(WM_RBUTTONDOWN, MK_RBUTTON, At(20, 20));
    Post(WM_RBUTTONUP, 0, At(20, 20));
    Post(WM_RBUTTONDBLCLK, MK_RBUTTON, At(20, 20));
    Post(WM_RBUTTONUP, 0, At(20, 20));
    // Four codes here against three for the left button: the release after a right double click is
    // reported, while the left one is not.
    EXPECT_EQ(recorder->MouseCodes(), std::vector<uint32_t>({kMouseDown, kMouseUp, kMouseDown, kMouseUp}));
}

TEST_F(WindowTest, KeysWithModifiers) {
    SetFocus(handle);
    Pump();
    INPUT shift = {};
    shift.type = INPUT_KEYBOARD;
    shift.ki.wVk = VK_SHIFT;
    INPUT control = shift;
    control.ki.wVk = VK_CONTROL;
    INPUT down[2] = {shift, control};
    // Goes through the system's input, since posted key messages do not change the key state. The
    // pump after it takes the two presses in, and from then on shift and control count as held for
    // this thread.
    SendInput(2, down, sizeof(INPUT));
    Pump();
    Post(WM_KEYDOWN, 'A', 0);
    Post(WM_KEYUP, 'A', 0);
    // The same two records turned into releases. Without them shift and control would stay down
    // for the tests that follow and for the whole desktop.
    shift.ki.dwFlags = control.ki.dwFlags = KEYEVENTF_KEYUP;
    INPUT up[2] = {shift, control};
    SendInput(2, up, sizeof(INPUT));
    Pump();
    // A system key arrives as a normal kKeyDown. With the modifiers released before it, its shift
    // and control bits must be clear.
    Post(WM_SYSKEYDOWN, 'B', 0);
    std::vector<Seen> keys;
    // Shift and control can show up as key events themselves, so only the posted letters are kept:
    // A down, A up, B down.
    for (const Seen& s : recorder->seen)
        if (s.type == kKeyEventType && (s.x == 'A' || s.x == 'B')) keys.push_back(s);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].code, kKeyDown);
    EXPECT_EQ(keys[0].bits & (kModifierShift | kModifierCtrl), kModifierShift | kModifierCtrl);
    EXPECT_EQ(keys[1].code, kKeyUp);
    EXPECT_EQ(keys[2].code, kKeyDown);
    EXPECT_EQ(keys[2].bits & (kModifierShift | kModifierCtrl), 0u);
    EXPECT_EQ(SendMessageA(handle, WM_GETDLGCODE, 0, 0), DLGC_WANTALLKEYS);
}

TEST_F(WindowTest, ContentRectangleInsetsAndCoordinates) {
    // Each edge is a percentage of the window's size plus an offset in pixels, in the order left,
    // top, right, bottom. The right edge is 60% of 200 + 0 = 120, the bottom 40% of 150 + 0 = 60.
    WindowInsets insets = {{0, 20}, {0, 10}, {60, 0}, {40, 0}};  // (20, 10)-(120, 60) of 200 x 150
    window->SetInsets(insets);
    ASSERT_NE(window->GetContentRect(), nullptr);
    EXPECT_EQ(*window->GetContentRect(), Rect(20, 10, 120, 60));
    // With a content rectangle the client area is that rectangle moved to (0, 0), here 120 - 20 =
    // 100 wide and 60 - 10 = 50 high.
    EXPECT_EQ(window->GetClientRect(), Rect(0, 0, 100, 50));
    EXPECT_EQ(window->ScreenToClient(Point(100 + 20, 100 + 10)), Point(0, 0));
    EXPECT_EQ(window->ClientToScreen(Point(0, 0)), Point(120, 110));
    // The content in screen coordinates: the window's corner (100, 100) is added to (20, 10)-(120,
    // 60).
    EXPECT_EQ(window->GetWindowRect(), Rect(120, 110, 220, 160));

    // Presses outside the content raise nothing and close the key gate; inside they are
    // relative to its corner and open it again.
    Post(WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
    EXPECT_TRUE(recorder->MouseCodes().empty());
    Post(WM_KEYDOWN, 'K', 0);
    EXPECT_EQ(recorder->Last(kKeyEventType), nullptr);
    // The refused key went on to the class procedure. This count of 1 is the base for the check
    // after the inside press, where a translated key must not raise it.
    EXPECT_EQ(OriginalMessages()[WM_KEYDOWN], 1);
    Post(WM_LBUTTONDOWN, MK_LBUTTON, At(30, 20));
    const Seen* press = recorder->Last(kMouseEventType);
    ASSERT_NE(press, nullptr);
    EXPECT_EQ(press->code, kMouseDown);
    // 30 - 20 = 10 across and 20 - 10 = 10 down.
    EXPECT_EQ(press->x, 10);
    EXPECT_EQ(press->y, 10);
    // A drag may leave the content and still counts, relative to its corner.
    Post(WM_MOUSEMOVE, MK_LBUTTON, At(150, 100));
    // 150 - 20 = 130, which lies beyond the content's width of 100: during a drag the point is not
    // clamped.
    EXPECT_EQ(recorder->Last(kMouseEventType)->x, 130);
    Post(WM_LBUTTONUP, 0, At(150, 100));
    EXPECT_EQ(recorder->Last(kMouseEventType)->code, kMouseUp);
    EXPECT_EQ(recorder->Last(kMouseEventType)->y, 90);
    Post(WM_KEYDOWN, 'K', 0);
    ASSERT_NE(recorder->Last(kKeyEventType), nullptr);
    EXPECT_EQ(OriginalMessages()[WM_KEYDOWN], 1);  // handled whatever the listeners did

    // Resizing lays the content out again.
    SetWindowPos(handle, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
    Pump();
    // The percentages are applied to the new 100 x 100 size while the offsets stay: right 60,
    // bottom 40, left and top still 20 and 10.
    EXPECT_EQ(*window->GetContentRect(), Rect(20, 10, 60, 40));
    const Seen* size = nullptr;
    for (const Seen& s : recorder->seen)
        if (s.type == kWindowEventType && s.code == kWindowResized) size = &s;
    ASSERT_NE(size, nullptr);
    // The resize event reports the whole window, 100 wide, and not the content, which is 40 wide
    // now.
    EXPECT_EQ(size->rect.right - size->rect.left, 100);

    // Invalidate takes event coordinates: the client area repainted is shifted by the corner.
    ValidateRect(handle, nullptr);
    window->Invalidate(Rect(0, 0, 10, 10));
    RECT u;
    ASSERT_TRUE(GetUpdateRect(handle, &u, FALSE));
    EXPECT_EQ(Rect(u.left, u.top, u.right, u.bottom), Rect(20, 10, 30, 20));
    ValidateRect(handle, nullptr);
    // Reaches past the content on all sides. Shifted it would be (15, 5)-(520, 510), and what
    // remains must be cut to the content rectangle.
    window->Invalidate(Rect(-5, -5, 500, 500));
    GetUpdateRect(handle, &u, FALSE);
    EXPECT_EQ(Rect(u.left, u.top, u.right, u.bottom), Rect(20, 10, 60, 40));

    // Drawing through the window's graphics lands in event coordinates.
    Graphics* g = window->CreateGraphics();
    // The bounds themselves are given in the Win32 window's client coordinates, with the corner at
    // (20, 10).
    EXPECT_EQ(g->GetBounds(), Rect(20, 10, 60, 40));
    window->ReleaseGraphics(g);

    WindowInsets none = {};
    // Insets that are all zero switch the content rectangle off instead of giving an empty one, so
    // the client area is the full 100 x 100 again.
    window->SetInsets(none);
    EXPECT_EQ(window->GetContentRect(), nullptr);
    EXPECT_EQ(window->GetClientRect(), Rect(0, 0, 100, 100));
}

// Three layouts of a 200 x 100 window. The first gives 10% of 200 + 5 = 25 and 90% of 200 - 5 =
// 175. In the second the left edge -7 is raised to 0 and the right edge 230 lowered to 200. In the
// third 0.25% of 200 is 0.5.
TEST(WindowInsetsTest, EdgesRoundAndClamp) {
    HWND h = CreateTestWindow(0, 0, 200, 100);
    Window w(true);
    w.Attach(h);
    struct Case {
        WindowInsets insets;
        Rect expected;
    } cases[] = {
        {{{10, 5}, {0, 0}, {90, -5}, {100, 0}}, Rect(25, 0, 175, 100)},
        {{{0, -7}, {0, 0}, {100, 30}, {50, 0}}, Rect(0, 0, 200, 50)},
        {{{0.25f, 0}, {0, 2}, {100, 0}, {100, 0}}, Rect(1, 2, 200, 100)},  // 0.5 rounds up
    };
    for (const Case& c : cases) {
        w.SetInsets(c.insets);
        ASSERT_NE(w.GetContentRect(), nullptr);
        EXPECT_EQ(*w.GetContentRect(), c.expected);
    }
}

TEST_F(WindowTest, PaintCloseAndPassingOn) {
    recorder->consumeType = kWindowEventType;
    recorder->consumeCodes = kWindowPaint | kWindowClose;
    InvalidateRect(handle, nullptr, FALSE);
    // Sends WM_PAINT at once instead of leaving it to the queue, so the count can be checked on
    // the next line.
    UpdateWindow(handle);
    EXPECT_EQ(OriginalMessages()[WM_PAINT], 0);
    const Seen* paint = recorder->Last(kWindowEventType);
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->code, kWindowPaint);
    EXPECT_EQ(paint->rect.right, 200);
    RECT u;
    // A consumed paint must still leave the update region empty, or the system would go on
    // producing WM_PAINT for the window.
    EXPECT_FALSE(GetUpdateRect(handle, &u, FALSE));
    // A consumed close keeps the window.
    SendMessageA(handle, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(handle));
    EXPECT_EQ(OriginalMessages()[WM_CLOSE], 0);
    // Answered with 1, meaning erased, although the listener was not set to consume it.
    EXPECT_EQ(SendMessageA(handle, WM_ERASEBKGND, 0, 0), 1);
    // What the window does not translate comes back exactly as the class procedure answered.
    EXPECT_EQ(SendMessageA(handle, kuvo::testing::kAnswerMessage, 0, 0), kuvo::testing::kAnswer);
    // Showing and hiding.
    recorder->seen.clear();
    // The window is visible from the start, so each of the two calls changes something and raises
    // one event: first with kStateHidden, then without.
    window->Hide();
    window->Show();
    std::vector<uint32_t> shows;
    for (const Seen& s : recorder->seen)
        if (s.type == kWindowEventType && s.code == kWindowShown) shows.push_back(s.bits & kStateHidden);
    EXPECT_EQ(shows, std::vector<uint32_t>({kStateHidden, 0u}));
}

// With translation switched off the Window is attached but raises no events, and the class
// procedure gets both the posted and the sent message.
TEST(WindowTranslateTest, OffPassesEverythingOn) {
    HWND h = CreateTestWindow(0, 0, 50, 50);
    Window w(false);
    w.Attach(h);
    Recorder* r = new Recorder;
    w.AddListener(r, 0, 0);
    OriginalMessages().clear();
    PostMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
    Pump();
    SendMessageA(h, WM_ERASEBKGND, 0, 0);
    EXPECT_EQ(OriginalMessages()[WM_ERASEBKGND], 1);
    EXPECT_TRUE(r->seen.empty());
    EXPECT_EQ(OriginalMessages()[WM_LBUTTONDOWN], 1);
    // The Window outlives the last lines of the test, so the listener is taken off before the test
    // gives up its own reference.
    w.RemoveListener(r);
    r->Release();
}

// Several Window objects can subclass one handle, each on its own level. The test fills the
// levels, frees one in the middle, takes the rest down from the bottom, and then puts a foreign
// procedure on top.
TEST(WindowSubclassTest, LevelsAndOutOfOrderUnsubclassing) {
    HWND h = CreateTestWindow(0, 0, 50, 50);
    // Read before the first Attach, since it is what the window must have again after the last
    // Detach.
    WNDPROC original = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(h, GWLP_WNDPROC));
    std::vector<Window*> windows;
    for (int i = 0; i < PDWindow::kLevels; ++i) {
        windows.push_back(new Window(true));
        windows.back()->Attach(h);
        EXPECT_EQ(windows.back()->SubclassLevel(), i);
    }
    Window extra(true);
    // With all levels taken, Attach throws and leaves the object unattached, which the level -1
    // shows.
    EXPECT_THROW(extra.Attach(h), UnsupportedException);
    EXPECT_EQ(extra.SubclassLevel(), -1);
    // Level 3 goes out of order; the next object takes level 3 again.
    windows[3]->Detach();
    Window again(true);
    again.Attach(h);
    EXPECT_EQ(again.SubclassLevel(), 3);
    again.Detach();
    // Unsubclassing bottom up must leave the original procedure at the end.
    for (Window* w : windows) w->Detach();
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(h, GWLP_WNDPROC)), original);
    OriginalMessages().clear();
    EXPECT_EQ(SendMessageA(h, kuvo::testing::kAnswerMessage, 0, 0), kuvo::testing::kAnswer);
    for (Window* w : windows) delete w;  // detached: they leave the window alone
    EXPECT_TRUE(IsWindow(h));

    // Under a foreign procedure: ours keeps forwarding, so messages still reach the class.
    static WNDPROC foreignPrevious = nullptr;
    Window a(true);
    a.Attach(h);
    // Stands for other code that subclasses the window after ours and remembers our procedure as
    // its next one.
    struct Foreign {
        static LRESULT CALLBACK Proc(HWND hw, UINT m, WPARAM w, LPARAM l) {
            return CallWindowProcA(foreignPrevious, hw, m, w, l);
        }
    };
    foreignPrevious = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(h, GWLP_WNDPROC, LONG_PTR(&Foreign::Proc)));
    // Foreign still calls the procedure that a installed, so a cannot simply put the old one back.
    // Its level has to stay in place and pass messages down.
    a.Detach();
    EXPECT_EQ(SendMessageA(h, kuvo::testing::kAnswerMessage, 0, 0), kuvo::testing::kAnswer);
    // The forwarding level is not reused while it is in the chain.
    Window b(true);
    b.Attach(h);
    // Level 0 still forwards for the foreign procedure, so b gets level 1, although a is detached.
    EXPECT_EQ(b.SubclassLevel(), 1);
    EXPECT_EQ(SendMessageA(h, kuvo::testing::kAnswerMessage, 0, 0), kuvo::testing::kAnswer);
    DestroyWindow(h);
    EXPECT_EQ(b.SubclassLevel(), -1);  // WM_DESTROY unsubclassed it
}

TEST(WindowMiscTest, HitRectangleChildrenAndCursor) {
    HWND h = CreateTestWindow(0, 0, 100, 100);
    Window* w = new Window(true);
    w->Attach(h);
    Recorder* r = new Recorder;
    w->AddListener(r, kMouseEventType, 0xFFFFFFFF);
    EXPECT_THROW(w->SetRect(Rect(10, 10, 5, 20)), InvalidArgException);
    // Limits where presses count: the press at (50, 50) lies outside (0, 0)-(10, 10) and raises
    // nothing.
    w->SetRect(Rect(0, 0, 10, 10));
    PostMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, At(50, 50));
    Pump();
    EXPECT_TRUE(r->seen.empty());
    // The release is reported although its press was not: the press was tracked all the same, and
    // a release is not held back by the hit rectangle.
    PostMessageA(h, WM_LBUTTONUP, 0, At(50, 50));
    Pump();
    // (Releasing the capture makes the system send a move of its own.)
    ASSERT_FALSE(r->MouseCodes().empty());
    EXPECT_EQ(r->MouseCodes()[0], kMouseUp);
    w->SetRect(Rect());

    // SetCursor: the system arrow for null; the provoked move at the echo point is swallowed.
    w->SetCursor(nullptr);
    POINT c;
    GetCursorPos(&c);
    r->seen.clear();
    // Screen coordinates can be passed as client ones here because the window sits at (0, 0) of a
    // host that itself starts at (0, 0).
    LRESULT swallowed = SendMessageA(h, WM_MOUSEMOVE, 0, At(c.x, c.y));
    EXPECT_EQ(swallowed, 1);
    EXPECT_TRUE(r->seen.empty());
    EXPECT_THROW(w->SetCursorById(1), MemoryException);
    // These are the values of the system's display counter, which starts at 0: hiding takes it to
    // -1 and showing back to 0. The pair leaves the cursor as it was.
    EXPECT_EQ(w->HideCursor(), -1);
    EXPECT_EQ(w->ShowCursor(), 0);

    // Children are deleted with the window; the window's end destroys the Win32 window.
    HWND childHandle = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 5, 5, h, nullptr, nullptr, nullptr);
    Window* child = new Window(true);
    child->Attach(childHandle);
    // From here on w owns child, so the test deletes w alone and expects both Win32 windows gone.
    w->AddChild(child);
    Window* other = new Window(true);
    w->RemoveChild(other);  // not a child: ignored
    delete other;
    // An object without a handle: Detach has nothing to give back, geometry throws, and a null
    // handle is refused.
    Window detached(true);
    EXPECT_EQ(detached.Detach(), nullptr);
    EXPECT_THROW(detached.GetClientRect(), MemoryException);
    EXPECT_THROW(detached.Attach(nullptr), InvalidArgException);
    delete w;
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(IsWindow(childHandle));
    EXPECT_EQ(r->RefCount(), 1);
    r->Release();
}

}  // namespace

namespace {

using namespace kuvo;

TEST(WindowEventSourceTest, ThroughTheInterfaceAndSourceReferences) {
    HWND h = kuvo::testing::CreateTestWindow(400, 100, 60, 60);
    Window* w = new Window(true);
    w->Attach(h);
    ComPtr<kvIEventSource> source;
    ASSERT_EQ(w->QueryInterface(IID_kvIEventSource, source.PutVoid()), kOk);
    void* unknown = nullptr;
    w->QueryInterface(IID_kvIUnknown, &unknown);
    // COM identity: asking for kvIUnknown must give the same pointer as the event source
    // interface, as HandleEvent below compares sources by address.
    EXPECT_EQ(unknown, source.Get());
    static_cast<kvIUnknown*>(unknown)->Release();

    // A listener that measures while the event is being handled, since the references of interest
    // exist only during that time.
    struct Keeper : public kvIEventListener, public virtual Unknown {
        Keeper() {
            kvIEventListener* self = this;
            RegisterInterface(IID_kvIUnknown, self);
            RegisterInterface(IID_kvIEventListener, self);
        }
        KUVO_UNKNOWN_ENTRIES
        kvResult STDMETHODCALLTYPE HandleEvent(kvIEvent* event) override {
            kvIUnknown* from = nullptr;
            event->GetSource(&from);
            sourceSeen = from;
            // Counted before the release below, so the reference that GetSource handed out is
            // included.
            sourceCount = w->RefCount();
            if (from) from->Release();
            ComPtr<kvIMouseEvent> mouse;
            if (event->QueryInterface(IID_kvIMouseEvent, mouse.PutVoid()) == kOk)
                mouse->GetWindowHandle(&handle);
            return 0;
        }
        Window* w = nullptr;
        kvIUnknown* sourceSeen = nullptr;
        int32_t sourceCount = 0;
        HWND handle = nullptr;
    };
    Keeper* k = new Keeper;
    k->w = w;
    // Taken while source holds a reference, so the checks compare with this number and not with a
    // fixed one.
    int32_t before = w->RefCount();
    EXPECT_EQ(source->AddListener(k, kMouseEventType, kMouseDown), 1);
    PostMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    kuvo::testing::Pump();
    EXPECT_EQ(k->sourceSeen, static_cast<kvIUnknown*>(source.Get()));
    EXPECT_EQ(k->sourceCount, before + 2);  // the event's and GetSource's
    EXPECT_EQ(k->handle, h);
    EXPECT_EQ(w->RefCount(), before);
    // The wider mask 0xFF covers the kMouseDown registration, and the keeper is left with the
    // test's reference only.
    EXPECT_EQ(source->RemoveListenerFor(k, kMouseEventType, 0xFF), 1);
    EXPECT_EQ(k->RefCount(), 1);
    source->AddListener(k, kMouseEventType, 0xFF);
    // Given up before the delete, because otherwise the smart pointer would release a destroyed
    // object at the end of the test.
    source.Reset();
    delete w;
    EXPECT_EQ(k->RefCount(), 1);
    k->Release();
}

}  // namespace

namespace {

using namespace kuvo;

// Sends the messages by hand, so the real window neither moves nor changes size; what the events
// say has to come from the message. For WM_MOVE the rectangle is the new position with the real
// 200 x 150 size, for WM_SIZE the real position with the new 80 x 60 size.
TEST_F(WindowTest, WindowEventsOfSentMessages) {
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        uint32_t code;
        uint32_t stateSet, stateClear;
        Rect rect;  // checked when not all zero
    } cases[] = {
        {WM_CREATE, 0, 0, kWindowCreated, 0, kStateHidden, Rect(100, 100, 300, 250)},
        {WM_MOVE, 0, MAKELPARAM(30, 40), kWindowMoved, 0, 0, Rect(30, 40, 230, 190)},
        {WM_SIZE, SIZE_RESTORED, MAKELPARAM(80, 60), kWindowResized, 0, 0, Rect(100, 100, 180, 160)},
        {WM_SIZE, SIZE_MINIMIZED, 0, kWindowMinimized, kStateIconic, 0, Rect()},
        {WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(200, 150), kWindowMaximized, kStateZoomed, 0, Rect()},
        {WM_ACTIVATE, WA_ACTIVE, 0, kWindowActivated, kStateFocus, 0, Rect()},
        {WM_ACTIVATE, WA_INACTIVE, 0, kWindowActivated, 0, kStateFocus, Rect()},
        {WM_CLOSE, 0, 0, kWindowClose, 0, 0, Rect()},
    };
    for (const Case& c : cases) {
        recorder->seen.clear();
        // An unconsumed close would destroy the window: the class procedure answers it.
        if (c.message == WM_CLOSE) {
            recorder->consumeType = kWindowEventType;
            // Stays set for the rest of the loop, which is harmless only because the close row is
            // the last one.
            recorder->consumeCodes = kWindowClose;
        }
        SendMessageA(handle, c.message, c.wParam, c.lParam);
        const Seen* e = recorder->Last(kWindowEventType);
        ASSERT_NE(e, nullptr) << c.message;
        EXPECT_EQ(e->code, c.code) << c.message;
        // Rows with 0 in stateSet or stateClear pass this and the next check whatever the state
        // is.
        EXPECT_EQ(e->bits & c.stateSet, c.stateSet) << c.message;
        EXPECT_EQ(e->bits & c.stateClear, 0u) << c.message;
        if (!c.rect.IsEmpty()) {
            EXPECT_EQ(Rect(e->rect), c.rect) << c.message;
        }
    }
    EXPECT_TRUE(IsWindow(handle));
}

}  // namespace
