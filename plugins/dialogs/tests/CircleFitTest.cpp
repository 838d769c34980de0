// The circle-fit view: drags through the events the Framework window raises, and the layout.
#include <gtest/gtest.h>

#include "basic/event/Event.h"
#include "basic/graphic/BufferPixmap.h"
#include "dialogs/CircleFit.h"

using namespace kuvo;

namespace {

void Mouse(CircleFitView& view, uint32_t code, int x, int y, uint32_t buttons) {
    auto* event = new MouseEvent(code, nullptr, Point(x, y), buttons);
    view.HandleEvent(event);
    event->Release();
}

CircleParams Circle(int x, int y, int r) {
    CircleParams c;
    c.SetX(x);
    c.SetY(y);
    c.SetR(r);
    return c;
}

}  // namespace

TEST(CircleFitTest, DragMovesAndCtrlDragResizes) {
    struct Case {
        int dx, dy;
        bool ctrl;
        int x, y, r;
    };
    const Case cases[] = {
        {10, -5, false, 110, 105, 50},  // 10 right, 5 up
        {3, 4, true, 100, 100, 55},     // 3 right, 4 down: radius + 5
        {-3, 4, true, 100, 100, 45},    // the same to the left: - 5
        {0, -7, true, 100, 100, 43},    // straight up shrinks
        {-500, 800, false, 0, 0, 50},   // the centre stops at the image's edge
        {-80, 0, true, 100, 100, 1},    // the radius stays at least 1
    };
    for (const Case& c : cases) {
        CircleParams circle = Circle(100, 100, 50);
        CircleFitView view(&circle);
        int changes = 0;
        view.SetChanged([](void* n) { ++*static_cast<int*>(n); }, &changes);
        Mouse(view, 4, 20, 20, 0x10);
        Mouse(view, 0x20, 20 + c.dx, 20 + c.dy, 0x10 | (c.ctrl ? 1 : 0));
        EXPECT_EQ(circle.X(), c.x) << c.dx << "," << c.dy;
        EXPECT_EQ(circle.Y(), c.y) << c.dx << "," << c.dy;
        EXPECT_EQ(circle.R(), c.r) << c.dx << "," << c.dy;
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(view.ResizeCursor(), c.ctrl);
    }
}

TEST(CircleFitTest, ADragGoesOnFromTheLastPoint) {
    CircleParams circle = Circle(100, 100, 50);
    CircleFitView view(&circle);
    Mouse(view, 4, 0, 0, 0x10);
    Mouse(view, 0x20, 5, 0, 0x10);
    Mouse(view, 0x20, 12, 0, 0x10);
    EXPECT_EQ(circle.X(), 112);
    // Hovering with Ctrl shows the resize cursor; the Ctrl key's release the move cursor.
    Mouse(view, 0x10, 12, 0, 1);
    EXPECT_TRUE(view.ResizeCursor());
    auto* up = new KeyEvent(1, nullptr, 17, 0);
    view.HandleEvent(up);
    up->Release();
    EXPECT_FALSE(view.ResizeCursor());
}

TEST(CircleFitTest, LeavingClearsTheCursorAndCtrlAloneSwitchesIt) {
    CircleParams circle = Circle(100, 100, 50);
    CircleFitView view(&circle);
    EXPECT_FALSE(view.HasCursor());
    Mouse(view, 1, 5, 5, 0);  // the pointer enters
    EXPECT_TRUE(view.HasCursor());
    EXPECT_FALSE(view.ResizeCursor());
    for (uint32_t code : {2u, 1u}) {  // Ctrl goes down, then up
        auto* key = new KeyEvent(code, nullptr, 17, 0);
        view.HandleEvent(key);
        key->Release();
        EXPECT_EQ(view.ResizeCursor(), code == 2) << code;
    }
    Mouse(view, 2, 5, 5, 0);  // and leaves
    EXPECT_FALSE(view.HasCursor());
}

TEST(CircleFitTest, LayoutScalesCentresAndSurvivesAMissingImage) {
    const CircleParams circle = Circle(800, 600, 400);
    const CircleFitLayout layout = LayOutCircleFit(1600, 1200, 400, 400, circle);
    ASSERT_TRUE(layout.hasImage);
    EXPECT_DOUBLE_EQ(layout.scale, 0.25);
    EXPECT_EQ(layout.width, 400);
    EXPECT_EQ(layout.height, 300);
    EXPECT_EQ(layout.left, 0);
    EXPECT_EQ(layout.top, 50);
    EXPECT_EQ(layout.circle.left, 100);
    EXPECT_EQ(layout.circle.top, 100);
    EXPECT_EQ(layout.circle.right, 300);
    EXPECT_EQ(layout.circle.bottom, 300);
    for (auto [w, h, fw, fh] : {std::tuple{0, 1200, 400, 400}, {1600, 0, 400, 400}, {1600, 1200, 0, 0}}) {
        const CircleFitLayout none = LayOutCircleFit(w, h, fw, fh, circle);
        EXPECT_FALSE(none.hasImage);
        EXPECT_EQ(none.scale, 0.0);
    }
}

#include <commctrl.h>

#include "DialogTesting.h"
#include "dialogs/StitchDialogs.h"

using namespace kuvo::testing;

TEST(StitchDialogTest, ArrowsTypingAndDragsEditTheCircle) {
    UseTemplates("circle_fit");
    using D = CircleFitDialog;
    Scripted<D> dialog(nullptr);
    dialog.Circle().SetX(100);
    dialog.Circle().SetY(80);
    dialog.Circle().SetR(50);
    dialog.coverage = 185;
    BufferPixmap photo(160, 120, FourCC("BGRA"));
    dialog.images = {&photo, &photo};
    dialog.script = [](Scripted<D>& d) {
        EXPECT_EQ(d.Text(D::kX), "100");
        EXPECT_EQ(d.Text(D::kCoverage), "185");
        EXPECT_EQ(SendMessageA(d.Item(D::kTabs), TCM_GETITEMCOUNT, 0, 0), 2);
        d.Press(D::kUp);
        d.Press(D::kLeft);
        d.Press(D::kShrink);
        EXPECT_EQ(d.Text(D::kY), "81");
        EXPECT_EQ(d.Text(D::kX), "99");
        EXPECT_EQ(d.Text(D::kR), "49");
        d.Type(D::kX, "120");
        EXPECT_EQ(d.Circle().X(), 120);
        // A drag in the frame: 10 right, 5 up; then Ctrl-drag 3 right and 4 down.
        HWND frame = d.Item(D::kFrame);
        SendMessageA(frame, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 40));
        SendMessageA(frame, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(50, 35));
        SendMessageA(frame, WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, MAKELPARAM(53, 39));
        SendMessageA(frame, WM_LBUTTONUP, 0, MAKELPARAM(53, 39));
        EXPECT_EQ(d.Text(D::kX), "130");
        EXPECT_EQ(d.Text(D::kY), "86");
        EXPECT_EQ(d.Text(D::kR), "54");
        // Dragging far up-left stops the centre at 0, never below.
        SendMessageA(frame, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 0));
        SendMessageA(frame, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(0, 300));
        SendMessageA(frame, WM_LBUTTONUP, 0, MAKELPARAM(0, 300));
        EXPECT_EQ(d.Circle().X(), 0);
        EXPECT_EQ(d.Circle().Y(), 0);
        UpdateWindow(frame);  // paints the photograph and circle
        SendMessageA(d.Item(D::kCheck), BM_CLICK, 0, 0);
        d.Press(IDOK);
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.check, 1);
    EXPECT_EQ(dialog.coverage, 185);
    EXPECT_EQ(dialog.Circle().R(), 54);
}

TEST(StitchDialogTest, PreferencesShowAnUnsetCircleEmpty) {
    UseTemplates("stitcher_prefs");
    using D = StitcherPrefsDialog;
    Scripted<D> dialog(nullptr);
    dialog.coverage = 200;
    dialog.script = [](Scripted<D>& d) {
        EXPECT_EQ(d.Text(D::kX), "");
        EXPECT_EQ(d.Text(D::kY), "");
        EXPECT_EQ(d.Text(D::kR), "");
        EXPECT_EQ(d.Text(D::kCoverage), "200");
        d.Type(D::kR, "640");
        d.Press(IDOK);
    };
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.x, 0);
    EXPECT_EQ(dialog.r, 640);
    EXPECT_EQ(dialog.coverage, 200);
}

// Enter inside a field presses OK before the field loses the focus: OK runs the field's range
// check itself, says so as the field does, and leaves the dialog open on the corrected field, so
// that no value out of range is ever read back.
TEST(StitchDialogTest, OkChecksTheRangesAFieldLeftWithEnterSkipped) {
    struct Case {
        bool prefs;
        int id;
        const char* typed;
        int32_t corrected;
        const char* message;
    } cases[] = {
        {false, CircleFitDialog::kCoverage, "400", 360, "An integer between 90 and 360 is required."},
        {true, StitcherPrefsDialog::kCoverage, "5", 90, "An integer between 90 and 360 is required."},
        {true, StitcherPrefsDialog::kR, "0", 1, "An integer between 1 and 999999 is required."},
    };
    using D = CircleFitDialog;  // the prefs dialog's fields have the same ids
    for (const Case& c : cases) {
        MessageBoxCatcher boxes;
        Scripted<StitcherPrefsDialog> prefs(nullptr);
        Scripted<CircleFitDialog> circle(nullptr);
        prefs.coverage = circle.coverage = 180;
        prefs.r = 50;
        circle.Circle().SetR(50);
        // The value the caller reads back for the field.
        auto value = [&] {
            if (c.prefs) return c.id == D::kCoverage ? prefs.coverage : prefs.r;
            return circle.coverage;
        };
        std::vector<int32_t> seen;  // the value after the first OK, then after the dialog
        bool stayedOpen = false;
        bool focused = false;
        auto script = [&](auto& d) {
            ShowWindow(d.Window(), SW_SHOWNA);  // as the loop would show it: ending hides it
            SetFocus(d.Item(c.id));
            d.Type(c.id, c.typed);
            d.Press(IDOK);
            seen.push_back(value());
            stayedOpen = IsWindowVisible(d.Window()) != FALSE;
            focused = GetFocus() == d.Item(c.id);
            EXPECT_EQ(d.Text(c.id), std::to_string(c.corrected)) << c.typed;
            d.Press(IDOK);  // now in range
        };
        prefs.script = script;
        circle.script = script;
        UseTemplates(c.prefs ? "stitcher_prefs" : "circle_fit");
        ASSERT_EQ(c.prefs ? prefs.DoModal() : circle.DoModal(), IDOK) << c.typed;
        seen.push_back(value());
        EXPECT_TRUE(stayedOpen) << c.typed;
        EXPECT_TRUE(focused) << c.typed;
        ASSERT_EQ(boxes.shown.size(), 1u) << c.typed;
        EXPECT_EQ(boxes.shown[0].text, std::string(c.message) + "\nClosest value inserted.");
        EXPECT_NE(seen.front(), std::atoi(c.typed)) << c.typed << ": read back out of range";
        EXPECT_EQ(seen.back(), c.corrected) << c.typed;
    }
    // The preferences' empty circle fields are an unset circle, not values out of range.
    MessageBoxCatcher boxes;
    UseTemplates("stitcher_prefs");
    Scripted<StitcherPrefsDialog> unset(nullptr);
    unset.script = [](Scripted<StitcherPrefsDialog>& d) { d.Press(IDOK); };
    EXPECT_EQ(unset.DoModal(), IDOK);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(unset.r, 0);
}

// The frame hands the view what the Framework window would: the pointer's entering (the view
// takes the focus then, unless an edit holds it) and leaving, and the keys while it has the focus.
TEST(StitchDialogTest, TheFrameHandsTheViewKeysAndTheLeavingPointer) {
    UseTemplates("circle_fit");
    using D = CircleFitDialog;
    Scripted<D> dialog(nullptr);
    BufferPixmap photo(160, 120, FourCC("BGRA"));
    dialog.images = {&photo};
    dialog.script = [](Scripted<D>& d) {
        ShowWindow(d.Window(), SW_SHOWNA);
        HWND frame = d.Item(D::kFrame);
        SetFocus(d.Item(D::kUp));
        SendMessageA(frame, WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
        EXPECT_TRUE(d.View().HasCursor());
        EXPECT_EQ(GetFocus(), frame);
        SendMessageA(frame, WM_KEYDOWN, VK_CONTROL, 0);
        EXPECT_TRUE(d.View().ResizeCursor()) << "Ctrl alone shows the resize cursor";
        SendMessageA(frame, WM_KEYUP, VK_CONTROL, static_cast<LPARAM>(0xC0000001u));
        EXPECT_FALSE(d.View().ResizeCursor());
        EXPECT_TRUE(d.View().HasCursor());
        SendMessageA(frame, WM_MOUSELEAVE, 0, 0);
        EXPECT_FALSE(d.View().HasCursor()) << "leaving clears the cursor";
        // An edit keeps the focus: it would be handed straight back, running its range check.
        SetFocus(d.Item(D::kX));
        SendMessageA(frame, WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
        EXPECT_TRUE(d.View().HasCursor());
        EXPECT_EQ(GetFocus(), d.Item(D::kX));
        d.Press(IDCANCEL);
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}
