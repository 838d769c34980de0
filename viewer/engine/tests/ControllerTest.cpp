// The interaction controller and its navigators, driven by the messages a view forwards and a
// clock the test turns: zoom and look curves, keyboard steps at each speed, the modes and the
// method, hot spots under the pointer, popup labels, the context menu and the host's answers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "FakeView.h"
#include "engine/HostLayer.h"

namespace kuvo::viewer {
namespace {

using fake::FakeView;

// A controller of the top view's kind over a 640 x 480 output.
struct Rig {
    // The controller is brought up in the order a window would do it: set up, created, then sized.
    // The zoom box and the look speeds are measured from the size given last, so the centre in
    // these tests is 320, 240.
    explicit Rig(int flags = 15) : controller(&view) {
        controller.Init(flags);
        controller.OnCreate();
        controller.OnSize(640, 480);
    }
    // Turns the clock before each timer message, so a press made just before is already 54 ms old
    // at the first tick. Tests that need an exact holding time or the timer's result move the
    // clock and call OnTimer themselves.
    void Tick(int n = 1, DWORD step = 54) {
        for (int i = 0; i < n; ++i) {
            view.now += step;
            controller.OnTimer(101);
        }
    }
    // Declared before the controller, so that it is constructed first and destroyed last: the
    // controller works through its address.
    FakeView view;
    CUIController controller;
};

TEST(MouseNavigator, ZoomBoxIsTheCentralEighteenPercent) {
    Rig rig;
    // The box reaches 18 percent of half the output to each side of the centre. Across, 0.82 x 320
    // = 262.4 and 1.18 x 320 = 377.6; down, 0.82 x 240 = 196.8 and 1.18 x 240 = 283.2, all
    // truncated.
    const RECT box = rig.controller.Mouse()->ZoomBox();
    EXPECT_EQ(box.left, 262);  // (1 - 0.18) x 320, truncated
    EXPECT_EQ(box.top, 196);
    EXPECT_EQ(box.right, 377);
    EXPECT_EQ(box.bottom, 283);
    const struct {
        POINT at;
        int kind;
    } presses[] = {{{320, 240}, 1}, {{262, 196}, 1}, {{377, 283}, 1},
                   {{261, 240}, 2}, {{320, 284}, 2}, {{10, 10}, 2}};
    // Kind 1 is a zoom and kind 2 a look. All four edges belong to the box, unlike the usual RECT
    // whose right and bottom lie outside: 377, 283 still zooms, while 261 or 284, one pixel
    // further out, looks.
    for (const auto& p : presses) {
        rig.controller.OnMouseMove(0, p.at);
        rig.controller.OnLButtonDown(MK_LBUTTON, p.at);
        EXPECT_EQ(rig.controller.Mouse()->DragKind(), p.kind) << p.at.x << "," << p.at.y;
        EXPECT_EQ(rig.controller.GetMode(), kModeMouse);
        rig.controller.OnLButtonUp(0, p.at);
        EXPECT_EQ(rig.controller.GetMode(), kModeIdle);
    }
}

TEST(MouseNavigator, HeldZoomSpeedsUpAndIsCapped) {
    // The step grows with the time held, and the speed setting scales it: 100 multiplies by ten
    // and 0 divides by ten, as for the keys. One second gives 0.04 at speed 50, hence 0.004 at
    // speed 0; at speed 100 it would be 0.4, which the cap holds at 0.20.
    const struct {
        DWORD heldMs;
        int speed;
        double perTick;  // change of log2(zoom) in one tick
    } cases[] = {{100, 50, 0.01}, {1000, 50, 0.04}, {3000, 50, 0.20}, {1000, 100, 0.20}, {1000, 0, 0.004}};
    for (const auto& c : cases) {
        Rig rig;
        rig.controller.SetNavigationSpeed(c.speed);
        rig.controller.OnMouseMove(0, POINT{320, 230});  // above the centre line: zoom in
        rig.controller.OnLButtonDown(MK_LBUTTON, POINT{320, 230});
        // The clock jumps by the whole holding time and a single tick follows, so the difference
        // measured is one step of that age and not a sum of growing ones.
        rig.view.now += c.heldMs;
        // Zoom is compared as a logarithm because the steps multiply it: equal steps of log2 are
        // equal ratios at whatever zoom they start from.
        const double before = std::log2(rig.view.view[3]);
        EXPECT_EQ(rig.controller.OnTimer(101), 1);
        EXPECT_NEAR(std::log2(rig.view.view[3]) - before, c.perTick, 1e-9)
            << c.heldMs << " ms at " << c.speed;
    }
    Rig below;
    below.controller.OnMouseMove(0, POINT{320, 250});
    below.controller.OnLButtonDown(MK_LBUTTON, POINT{320, 250});
    below.Tick();
    // One tick after 54 ms gives the same 0.01 as 100 ms does above, with the sign turned. The
    // zoom starts at 1, whose logarithm is 0, so no earlier value has to be subtracted.
    EXPECT_NEAR(std::log2(below.view.view[3]), -0.01, 1e-9) << "below the centre zooms out";
}

TEST(MouseNavigator, LookSpeedsAndStraightDirections) {
    // The first case is not quite level, at y 241 against a centre of 240, and must still pan
    // without tilting. A user who aims straight right would otherwise drift slowly down.
    struct {
        POINT at;
        bool pans, tilts;
    } cases[] = {
        {{640 - 1, 241}, true, false},  // straight right, one pixel below the centre line
        {{0, 240}, true, false},        // left
        {{320, 0}, false, true},        // up
        {{320, 479}, false, true},      // down
        {{600, 50}, true, true},        // up and right
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.controller.OnMouseMove(0, c.at);
        rig.controller.OnLButtonDown(MK_LBUTTON, c.at);
        rig.Tick();
        // The comparison with exactly zero is intended: even a tiny movement on the wrong axis
        // counts as a failure.
        EXPECT_EQ(rig.view.view[0] != 0, c.pans) << c.at.x << "," << c.at.y;
        EXPECT_EQ(rig.view.view[1] != 0, c.tilts) << c.at.x << "," << c.at.y;
    }
    // At the right edge: 0.16 rad a tick at speed 50 and zoom 1; half as much at zoom 2.
    Rig rig;
    rig.view.view[3] = 2;
    // The move goes to 640 but the press to 639, and the expected value is worked out from the
    // press.
    rig.controller.OnMouseMove(0, POINT{640, 240});
    rig.controller.OnLButtonDown(MK_LBUTTON, POINT{639, 240});
    rig.Tick();
    // The speed grows with the square of the distance from the centre. Here rx = 319 / 320 =
    // 0.996875, so one tick turns 0.16 x 0.99376 / 2 = 0.0795 rad, which is about 4.555 degrees.
    // The view is kept in degrees, hence the division by kDegree.
    const double rx = 319.0 / 320.0;
    EXPECT_NEAR(rig.view.view[0], 0.16 * rx * rx / 2 / kDegree, 1e-9);
}

TEST(MouseNavigator, RightClickReturnsToTheDefaultViewWhenTheMenuIsOff) {
    Rig rig;
    rig.controller.EnableContextMenu(0);
    // An angle away from the default makes the reset visible.
    rig.view.view[0] = 33;
    EXPECT_EQ(rig.controller.OnRButtonDown(0, POINT{100, 100}), 1);
    EXPECT_EQ(rig.view.view[0], 0);
    EXPECT_EQ(rig.view.menus, 0);
}

TEST(KeyNavigator, StepsBySpeed) {
    // Axis 0 is pan and axis 1 is tilt, which grows downwards, so Up gives -1. Speed 50 is a step
    // of one degree, 100 ten times and 0 a tenth of that. J and K do the same as Left and Right.
    const struct {
        int speed;
        UINT key;
        int axis;
        double step;
    } cases[] = {{100, VK_RIGHT, 0, 10}, {0, VK_RIGHT, 0, 0.1},  {50, VK_LEFT, 0, -1}, {50, 'J', 0, -1},
                 {50, VK_UP, 1, -1},     {50, VK_NUMPAD2, 1, 1}, {100, 'K', 0, 10}};
    for (const auto& c : cases) {
        Rig rig;
        rig.controller.SetNavigationSpeed(c.speed);
        // The key press only enters the keyboard mode and answers 0; the view moves at the next
        // timer message. Here that comes with the clock unmoved, so the step is the smallest one.
        EXPECT_EQ(rig.controller.OnKeyDown(c.key), 0);
        EXPECT_EQ(rig.controller.GetMode(), kModeKeyboard);
        EXPECT_EQ(rig.controller.GetMethod(), kMethodKeyboard);
        EXPECT_EQ(rig.controller.OnTimer(101), 1);
        EXPECT_NEAR(rig.view.view[c.axis], c.step, 1e-9) << c.speed << " key " << c.key;
        rig.controller.OnKeyUp(c.key);
        EXPECT_EQ(rig.controller.GetMode(), kModeIdle);
    }
    Rig zoom;
    zoom.controller.OnKeyDown('X');
    zoom.view.now += 1000;  // held a second: 4 steps of 0.01 at once
    zoom.controller.OnTimer(101);
    EXPECT_NEAR(std::log2(zoom.view.view[3]), 0.04, 1e-9);
}

TEST(KeyNavigator, SpaceResetsAndOtherKeysEndAtTheFirstStep) {
    Rig rig;
    rig.view.view[0] = 50;
    // Space acts at once and answers 1, where the keys that start a movement answer 0 and wait for
    // the timer.
    EXPECT_EQ(rig.controller.OnKeyDown(VK_SPACE), 1);
    EXPECT_EQ(rig.view.view[0], 0);
    EXPECT_EQ(rig.controller.GetMode(), kModeIdle) << "Space starts no keyboard navigation";
    EXPECT_EQ(rig.controller.GetMethod(), kMethodKeyboard);
    // The key is not judged when it goes down: A enters the keyboard mode like an arrow key would.
    // The first tick finds no step for it, answers 0 and goes back to idle.
    rig.controller.OnKeyDown('A');
    EXPECT_EQ(rig.controller.GetMode(), kModeKeyboard);
    EXPECT_EQ(rig.controller.OnTimer(101), 0);
    EXPECT_EQ(rig.controller.GetMode(), kModeIdle);
    // Moving the mouse after keyboard use gives the method back and shows the pointer.
    EXPECT_FALSE(rig.view.pointerShown);
    rig.controller.OnMouseMove(0, POINT{5, 5});
    EXPECT_EQ(rig.controller.GetMethod(), kMethodNone);
    EXPECT_TRUE(rig.view.pointerShown);
}

TEST(Controller, SpeedIsClampedAndTheMethodIsReported) {
    Rig rig;
    // Speeds outside 0 to 100 are brought to the nearer limit, not refused: 150 becomes 100 and -5
    // becomes 0.
    rig.controller.SetNavigationSpeed(150);
    EXPECT_EQ(rig.controller.GetNavigationSpeed(), 100);
    rig.controller.SetNavigationSpeed(-5);
    EXPECT_EQ(rig.controller.GetNavigationSpeed(), 0);
    rig.controller.SetMethod(kMethodMouse);
    rig.controller.SetMethod(kMethodKeyboard);
    // The notification carries the new method, 1 for the mouse and 2 for the keyboard, once for
    // each change and in the order of the calls.
    EXPECT_EQ(rig.view.Notified(VN_UIMETHODCHANGE), (std::vector<LPARAM>{1, 2}));
}

TEST(Controller, InputPausesAPlayingScript) {
    Rig rig;
    // A script needs a [START] line, executed first, and then a command that takes time. The dwell
    // keeps the script playing, so that there is something for the input to interrupt.
    rig.view.script.Lines().Append(new CScriptLine("[START]"));
    rig.view.script.Lines().Append(new CScriptLine("[DWELL][][][][][][][n:10]"));
    rig.view.script.Rewind();
    ASSERT_EQ(rig.controller.StartScript(), 1);
    rig.controller.ExecuteScriptCommand(0, 0);
    rig.view.script.Next();
    rig.controller.ExecuteScriptCommand(0, 0);
    ASSERT_EQ(rig.controller.GetScriptState(), kScriptPlaying);
    // The timer's answer tells who used the tick: 2 for a playing script, 1 for a step of a
    // navigator, 0 when there was nothing to do.
    EXPECT_EQ(rig.controller.OnTimer(101), 2);
    // The press does two things: it pauses the script and still begins a mouse navigation, so the
    // user need not press again.
    rig.controller.OnLButtonDown(MK_LBUTTON, POINT{10, 10});
    EXPECT_EQ(rig.controller.GetScriptState(), kScriptPaused);
    EXPECT_EQ(rig.controller.GetMode(), kModeMouse);
    rig.controller.OnLButtonUp(0, POINT{10, 10});
    // The script is paused already, so there is nothing left to pause and the answer is 0. Script
    // mode covers the paused state as well as the playing one.
    EXPECT_EQ(rig.controller.PauseScript(0), 0);
    EXPECT_EQ(rig.controller.IsScriptMode(), 1);
    rig.controller.OnKeyDown(VK_LEFT);
    EXPECT_EQ(rig.controller.GetScriptState(), kScriptPaused) << "any key pauses";
}

TEST(Controller, IdleTimeoutRunsTheIdleActionOnce) {
    Rig rig;
    rig.view.idleItem.name = "idle.kvo";
    rig.view.idleItem.type = kMediaPanorama;
    // The timeout is in seconds while the clock runs in milliseconds. Thirty ticks of 54 ms make
    // 1620, short of 2000.
    rig.controller.SetIdleTimeout(2);
    EXPECT_EQ(rig.controller.GetIdleTimeout(), 2);
    rig.Tick(30);  // 1.6 s
    EXPECT_EQ(rig.view.idleRuns, 0);
    // Without this move the next thirty ticks would bring the idle time to 3240 ms and run the
    // action. The move starts the count again, so they reach 1620 once more, and the ten after
    // them 2160.
    rig.controller.OnMouseMove(0, POINT{100, 100});  // activity
    rig.Tick(30);
    EXPECT_EQ(rig.view.idleRuns, 0);
    rig.Tick(10);
    EXPECT_EQ(rig.view.idleRuns, 1);
    // The timeout switches itself off when the action runs. The hundred ticks below last 5400 ms,
    // more than twice the timeout, and must not run it again.
    EXPECT_EQ(rig.controller.GetIdleTimeout(), -1) << "one-shot";
    rig.Tick(100);
    EXPECT_EQ(rig.view.idleRuns, 1);
}

// ---------------------------------------------------------------- hot spots

TEST(HotSpots, EarlierOfOverlappingWinsAndTheBackHemisphereHitsNothing) {
    Rig rig;
    rig.view.AddHotSpot(RECT{100, 100, 200, 200}, kMediaPanorama);
    rig.view.AddHotSpot(RECT{150, 150, 300, 300}, kMediaImage);
    // The navigator that knows hot spots is asked for by itself, and the pointer may be null, so
    // it is checked before use.
    auto* mouse = rig.controller.HotMouse();
    ASSERT_NE(mouse, nullptr);
    // The point 160, 160 lies in both rectangles, which share the square from 150 to 200. The
    // search goes in the order the hot spots were added and ends at the first that fits.
    EXPECT_EQ(mouse->HotSpotOf(mouse->HitTest(160, 160))->type, kMediaPanorama);
    EXPECT_EQ(mouse->HotSpotOf(mouse->HitTest(250, 250))->type, kMediaImage);
    EXPECT_EQ(mouse->HitTest(50, 50), nullptr);
    rig.view.backFromY = 140;  // below y 140 the renderer maps to the back hemisphere
    EXPECT_EQ(mouse->HitTest(160, 160), nullptr) << "one image: the back shows nothing";
    // With two images the back hemisphere is on the output too, so the same point hits again.
    // Disabled hot spots come before all this: the last check finds nothing although the point is
    // still covered.
    rig.view.twoImages = true;
    EXPECT_NE(mouse->HitTest(160, 160), nullptr);
    rig.view.hotSpotsDisabled = true;
    EXPECT_EQ(mouse->HitTest(160, 160), nullptr);
}

// A press on a hot spot may be the first half of a double click, so the drag is held back until
// that can no longer be. The mode is already the mouse's during the wait, but the drag kind stays
// 0 and the view stands still.
TEST(HotSpots, PressWithinTheDoubleClickTimeStartsNoDrag) {
    Rig rig;
    rig.view.AddHotSpot(RECT{500, 100, 600, 200}, kMediaPanorama);
    const POINT on{550, 150};
    rig.controller.OnMouseMove(0, on);
    rig.controller.OnLButtonDown(MK_LBUTTON, on);
    EXPECT_EQ(rig.controller.GetMode(), kModeMouse);
    rig.Tick(5);  // 270 ms
    EXPECT_EQ(rig.controller.Mouse()->DragKind(), 0);
    EXPECT_EQ(rig.view.view[0], 0);
    rig.controller.OnLButtonUp(0, on);
    // Together with the five ticks before the release this is 810 ms since the press. The release
    // has to cancel the waiting drag, or it would begin now with the button up.
    rig.Tick(10);
    EXPECT_EQ(rig.view.view[0], 0) << "released in time: no drag";
    // Held longer: a normal drag from the press point.
    rig.controller.OnLButtonDown(MK_LBUTTON, on);
    // Nine ticks are 486 ms and the tenth makes 540, so the drag has to begin between the two.
    // That fits the Windows default of 500 ms for a double click.
    rig.Tick(9);
    EXPECT_EQ(rig.view.view[0], 0);
    rig.Tick(1);
    // The point 550, 150 is outside the zoom box, which makes the drag a look; it is right of the
    // centre, so the pan grows.
    EXPECT_EQ(rig.controller.Mouse()->DragKind(), 2);
    EXPECT_GT(rig.view.view[0], 0);
    // A double click executes it.
    rig.controller.OnLButtonUp(0, on);
    rig.controller.OnLButtonDblClk(MK_LBUTTON, on);
    ASSERT_EQ(rig.view.opened.size(), 1u);
    // The fake view numbers its targets from 0 in the order they were added.
    EXPECT_EQ(rig.view.opened[0].name, "target0");
    EXPECT_EQ(rig.controller.GetMode(), kModeIdle);
}

TEST(HotSpots, RightClickWithTheMenuOffExecutes) {
    Rig rig;
    rig.controller.EnableContextMenu(0);
    rig.view.AddHotSpot(RECT{0, 0, 50, 50}, kMediaImage);
    // The angle of 20 tells the two outcomes apart: executing a hot spot leaves the view where it
    // is, and a click beside it falls through to the reset and gives 0.
    rig.view.view[0] = 20;
    rig.controller.OnRButtonDown(0, POINT{10, 10});
    EXPECT_EQ(rig.view.opened.size(), 1u);
    EXPECT_EQ(rig.view.view[0], 20);
    rig.controller.OnRButtonDown(0, POINT{300, 300});
    EXPECT_EQ(rig.view.view[0], 0);
}

// Popup labels are real windows and need a real parent, which the fake view is given here. The
// parent has the size of the controller's output, so client coordinates and output coordinates are
// the same.
class Labels : public ::testing::Test {
protected:
    void SetUp() override {
        window_ =
            ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
        rig.view.window = window_;
        // One hot spot for each outcome: a type the engine accepts, a web address it does not, a
        // script, and an accepted type with nothing to show.
        rig.view.AddHotSpot(RECT{100, 100, 200, 200}, kMediaPanorama, "The hall");
        rig.view.AddHotSpot(RECT{300, 100, 400, 200}, kMediaUrl, "Home page");
        rig.view.AddHotSpot(RECT{100, 300, 200, 400}, kMediaScript, "Tour");
        rig.view.AddHotSpot(RECT{300, 300, 400, 400}, kMediaImage, "");
    }
    // Runs before the fixture's members are destroyed, so the rig still exists while the parent
    // goes. A label still shown is destroyed along with its parent.
    void TearDown() override { ::DestroyWindow(window_); }
    // Moves the pointer, lets it rest and sends one timer message, since a label appears on a tick
    // and not on the move. It returns the labelled hot spot or null. The label and pointer stay as
    // they are for the next call, so the order of calls in a test matters.
    const CHotSpot* LabelAfterRest(POINT at, DWORD restMs) {
        rig.controller.OnMouseMove(0, at);
        rig.view.now += restMs;
        rig.controller.OnTimer(101);
        return rig.controller.HotMouse()->Labelled();
    }
    Rig rig;
    HWND window_ = nullptr;
};

TEST_F(Labels, ShownAfterARestForAcceptedTypes) {
    EXPECT_EQ(LabelAfterRest(POINT{150, 150}, 99), nullptr);
    // The same rest goes on, because the pointer has not moved: 99 + 1 = 100 ms, and the limit
    // itself is enough.
    rig.view.now += 1;
    rig.controller.OnTimer(101);
    const CHotSpot* shown = rig.controller.HotMouse()->Labelled();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->label, "The hall");
    // The handle is kept so that the test can ask Windows later whether that window is really
    // gone.
    HWND label = rig.controller.HotMouse()->Label().Window();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(::GetParent(label), window_);
    EXPECT_EQ(::GetDlgCtrlID(label), 0xFFFF);
    EXPECT_EQ(LabelAfterRest(POINT{160, 160}, 10), shown) << "moving inside keeps it";
    // The point 250, 250 lies in the gap between the four rectangles. The label is destroyed, not
    // merely hidden, and the host hears of it once.
    EXPECT_EQ(LabelAfterRest(POINT{250, 250}, 200), nullptr) << "moving off hides it";
    EXPECT_FALSE(::IsWindow(label));
    EXPECT_EQ(rig.view.Notified(VN_HIDELABEL).size(), 1u);
    EXPECT_EQ(LabelAfterRest(POINT{350, 150}, 200), nullptr) << "a web address is no type of the engine's";
    EXPECT_EQ(LabelAfterRest(POINT{350, 350}, 200), nullptr) << "an empty label";
    EXPECT_NE(LabelAfterRest(POINT{150, 350}, 200), nullptr) << "script hot spots";
    // The pointer goes back to the hot spot that had a label at the start, so only the switch can
    // account for the missing one.
    rig.view.labelsEnabled = false;
    EXPECT_EQ(LabelAfterRest(POINT{150, 150}, 200), nullptr);
}

// The label of a real window and font: after the rest, a long word on a line of its own wider
// than 150 pixels, the label placed left of the pointer near the output's right edge, its text
// the lines the layout gave.
TEST_F(Labels, ALongWordNearTheRightEdgeInTheWindowsFont) {
    const char* text = "The Supercalifragilisticexpialidocious hall";
    // At x 600 a label to the right of the pointer would start at 610 and pass the edge at 640 as
    // soon as it is wider than 30 pixels.
    rig.view.AddHotSpot(RECT{560, 300, 640, 400}, kMediaPanorama, text);
    ASSERT_NE(LabelAfterRest(POINT{600, 350}, 100), nullptr);
    const CPopupLabel& label = rig.controller.HotMouse()->Label();
    HWND window = label.Window();
    ASSERT_NE(window, nullptr);
    RECT r{};
    ::GetWindowRect(window, &r);
    ::MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
    // This is the rule PlaceLabel is tested for below: when the right side has no room, the
    // label's right edge lies 35 pixels before the point, here at 565.
    EXPECT_EQ(label.Rect().right, 600 - 35) << "left of the pointer";
    EXPECT_EQ(r.left, label.Rect().left) << "the window (its frame outside) where the layout put it";
    EXPECT_EQ(r.top, 350);
    // The layout with the label's own font, measured as the label measures.
    HDC dc = ::GetDC(window_);
    // Font() is not a const method, hence the cast. The font selected before is put back before
    // the context is released, since the label goes on owning its own.
    HGDIOBJ old = ::SelectObject(dc, const_cast<CPopupLabel&>(label).Font());
    auto measure = [dc](const std::string& s) {
        SIZE size{};
        ::GetTextExtentPoint32A(dc, s.c_str(), int(s.size()), &size);
        return int(size.cx);
    };
    TEXTMETRICA tm{};
    ::GetTextMetricsA(dc, &tm);
    const LabelLayout layout = LayOutLabel(text, measure, tm.tmHeight);
    const int longWord = measure("Supercalifragilisticexpialidocious");
    ::SelectObject(dc, old);
    ::ReleaseDC(window_, dc);
    // The checks below rest on this. If the system substituted a font so narrow that the word
    // fitted, the lines would break elsewhere, so the test ends here instead of reporting wrong
    // breaks.
    ASSERT_GT(longWord, kLabelWidthLimit) << "the word is wider than the limit in this font";
    // The limit grows to the width of the long word, and neither neighbour can share its line:
    // with a space and another word it would be wider than the limit again.
    EXPECT_EQ(layout.lines, (std::vector<std::string>{"The", "Supercalifragilisticexpialidocious", "hall"}));
    EXPECT_EQ(layout.width, longWord);
    EXPECT_GE(r.right - r.left, longWord) << "the label is as wide as the long word";
    EXPECT_GE(r.bottom - r.top, 3 * tm.tmHeight) << "three lines";
    char shown[128] = {};
    ::GetWindowTextA(window, shown, sizeof(shown));
    // The lines go to the window as one text with line feeds between them, so the window draws the
    // breaks the layout chose.
    EXPECT_EQ(std::string(shown), "The\nSupercalifragilisticexpialidocious\nhall");
}

TEST(HotSpots, ADoubleClickOnTwoOverlappingExecutesTheEarlier) {
    Rig rig;
    rig.view.AddHotSpot(RECT{100, 100, 200, 200}, kMediaPanorama);
    rig.view.AddHotSpot(RECT{150, 150, 300, 300}, kMediaPanorama);
    // A double click alone is enough: the hot spot is looked up at the message's own point,
    // without a move or press before it. The point lies in both rectangles, and just one target is
    // opened.
    rig.controller.OnLButtonDblClk(MK_LBUTTON, POINT{175, 175});
    ASSERT_EQ(rig.view.opened.size(), 1u);
    EXPECT_EQ(rig.view.opened[0].name, "target0");
}

TEST_F(Labels, TheHostDecidesTypesAndText) {
    // The host is asked twice on the way to a label. First it decides about the hot spot: 1
    // accepts, -1 refuses and 0 leaves it to the engine. Then it gets the record about to be shown
    // and may change the text in place; answering 0 lets the label appear with the changed text.
    rig.view.host = [](UINT message, LPARAM lParam) -> LRESULT {
        if (message == VN_ACCEPTHOTSPOT) {
            const auto* info = reinterpret_cast<const kvoHotSpotInfo*>(lParam);
            return info->target.type == kMediaUrl ? 1 : info->target.type == kMediaScript ? -1 : 0;
        }
        if (message == VN_SHOWLABEL)
            std::strcpy(reinterpret_cast<VN_HOTSPOTDRAW*>(lParam)->hotSpot.label, "Edited");
        return 0;
    };
    const CHotSpot* url = LabelAfterRest(POINT{350, 150}, 200);
    ASSERT_NE(url, nullptr) << "29966 answered 1 accepts a web address";
    EXPECT_EQ(rig.controller.HotMouse()->Label().Text(), "Edited");
    EXPECT_EQ(LabelAfterRest(POINT{150, 350}, 200), nullptr) << "-1 refuses a script hot spot";
    EXPECT_NE(LabelAfterRest(POINT{150, 150}, 200), nullptr) << "0 leaves the engine's rule";
    // This host answers 0 to the question of type, so the script hot spot is acceptable again
    // under the engine's own rule. What keeps its label away is the answer to the second message.
    rig.view.host = [](UINT message, LPARAM) -> LRESULT { return message == VN_SHOWLABEL ? 1 : 0; };
    EXPECT_EQ(LabelAfterRest(POINT{350, 350}, 200), nullptr);
    EXPECT_EQ(LabelAfterRest(POINT{150, 350}, 200), nullptr) << "a non-zero 29981 shows no label";
}

TEST_F(Labels, TheFontReachesBothNavigatorsAndZeroRestoresTheDefault) {
    // Describes a font by face and height, read back from the handle. The record starts zeroed, so
    // a handle that is no longer valid gives an empty face and height 0 and cannot match.
    auto face = [](HFONT font) {
        LOGFONTA lf{};
        ::GetObjectA(font, sizeof(lf), &lf);
        return std::string(lf.lfFaceName) + "/" + std::to_string(lf.lfHeight);
    };
    LOGFONTA lf{};
    lf.lfHeight = 20;
    lstrcpynA(lf.lfFaceName, "Arial", LF_FACESIZE);
    HFONT given = ::CreateFontIndirectA(&lf);
    rig.controller.SetPopupLabelFont(given);
    ::DeleteObject(given);  // the labels hold copies
    // The font handed in is deleted by now, so a navigator that had kept the handle itself would
    // fail here. One call has to serve both the mouse's label and the keyboard's.
    EXPECT_EQ(face(rig.controller.HotMouse()->Label().Font()), "Arial/20");
    EXPECT_EQ(face(rig.controller.HotKeys()->Label().Font()), "Arial/20");
    rig.controller.SetPopupLabelFont(nullptr);
    EXPECT_EQ(face(rig.controller.HotMouse()->Label().Font()), "Times New Roman/14");
    EXPECT_EQ(face(rig.controller.HotKeys()->Label().Font()), "Times New Roman/14");
}

TEST(LabelLayout, LinesOfAtMost150Pixels) {
    // The limit of 150 pixels is thus 15 characters. "The great hall" has 14 and fits, while " of"
    // would make 17 and starts a new line.
    const auto measure = [](const std::string& s) { return int(s.size()) * 10; };  // 10 pixels a character
    const struct {
        const char* text;
        std::vector<std::string> lines;
        int width;
    } cases[] = {
        {"The great hall", {"The great hall"}, 140},
        {"The great hall of the castle", {"The great hall", "of the castle"}, 140},
        // a word wider than the limit stands alone and the limit grows to it
        {"A Supercalifragilistic hall of mirrors and lights",
         {"A", "Supercalifragilistic", "hall of mirrors and", "lights"},
         200},
        {"Supercalifragilisticexpialidocious", {"Supercalifragilisticexpialidocious"}, 340},
        {"  two  spaces  ", {"two spaces"}, 100},
    };
    for (const auto& c : cases) {
        // In the case with the long word the limit becomes 20 x 10 = 200. "hall of mirrors and"
        // then fits with 190, where it would have been broken at 150; " lights" would make 260 and
        // moves down.
        const LabelLayout layout = LayOutLabel(c.text, measure, 16);
        EXPECT_EQ(layout.lines, c.lines) << c.text;
        EXPECT_EQ(layout.width, c.width) << c.text;
        // Three pixels are added once and not for each line: one line gives 19, two give 35 and
        // four give 67.
        EXPECT_EQ(layout.height, 3 + 16 * int(c.lines.size())) << c.text;
    }
    // The layout must also cope with a null measuring function and a line height of 0; the height
    // is then 17 + 28 = 45.
    EXPECT_EQ(LayOutLabel(std::string(70, 'x'), nullptr, 0).height, 17 + 2 * 7 * 2)
        << "without a device context";
}

TEST(LabelLayout, PlacedBesideThePointInsideTheOutput) {
    const RECT output{0, 0, 640, 480};
    const struct {
        POINT at;
        RECT placed;
    } cases[] = {
        {{100, 100}, {110, 100, 230, 140}},  // right of the point
        {{600, 100}, {445, 100, 565, 140}},  // near the right edge: left of it, right edge at x - 35
        {{140, 100}, {150, 100, 270, 140}},
        {{100, 460}, {110, 440, 230, 480}},  // near the bottom: moved up
    };
    // The label is 120 x 40 throughout. From 600 it would reach 730, so it goes to the left, from
    // 445 to 565. From y 460 it would reach 500, so its top moves up to 440.
    for (const auto& c : cases) {
        const RECT r = PlaceLabel(c.at, 120, 40, output);
        EXPECT_TRUE(EqualRect(&r, &c.placed)) << c.at.x << "," << c.at.y << ": " << r.left << "," << r.top;
    }
    // Neither side has room here. To the right the label would end at 190 of 100, and to the left
    // its right edge at 60 - 35 = 25 would put the left one at -95, which is raised to 0.
    const RECT narrow{0, 0, 100, 480};
    const RECT r = PlaceLabel(POINT{60, 10}, 120, 40, narrow);
    EXPECT_EQ(r.left, 0) << "left of the point would leave the output: it starts at 0";
}

TEST(HotSpots, TargetsDrawnByDirectionAndType) {
    Rig rig;
    rig.view.targetsShown = true;
    rig.view.AddHotSpot(RECT{10, 10, 50, 50}, kMediaPanorama, "", 3);
    rig.view.AddHotSpot(RECT{100, 10, 150, 50}, kMediaPanorama, "", 7);  // no target icon
    rig.view.AddHotSpot(RECT{200, 10, 250, 50}, kMediaUrl, "", 0);       // not a type of the engine's
    rig.view.AddHotSpot(RECT{300, 10, 350, 50}, kMediaWave, "", 6);
    std::vector<POINT> drawn;
    // The host answers 1 and draws the icon itself, which is why the calls below can pass a null
    // device context.
    rig.view.host = [&drawn](UINT message, LPARAM lParam) -> LRESULT {
        if (message != VN_DRAWTARGETICON) return 0;
        const auto* r = reinterpret_cast<const VN_HOTSPOTDRAW*>(lParam);
        drawn.push_back(POINT{r->x, r->y});
        return 1;  // the host draws
    };
    rig.controller.DrawHotSpotTargets(nullptr);
    ASSERT_EQ(drawn.size(), 2u);
    // The icon's corner is the centre of the hot spot less 16 in both directions: 10 to 50 has its
    // centre at 30, which gives 14. The second entry belongs to the last hot spot, centred at 325,
    // since the two between them are passed over.
    EXPECT_EQ(drawn[0].x, 30 - 16);
    EXPECT_EQ(drawn[0].y, 30 - 16);
    EXPECT_EQ(drawn[1].x, 325 - 16);
    drawn.clear();
    // With the targets switched off the host is not even asked.
    rig.view.targetsShown = false;
    rig.controller.DrawHotSpotTargets(nullptr);
    EXPECT_TRUE(drawn.empty());
}

// ---------------------------------------------------------------- the context menu

TEST(ContextMenu, ItemsTicksAndTheHostsRecord) {
    struct Case {
        int hotSpots;
        bool disabled, targets, overHotSpot, paused;
        std::vector<std::pair<UINT, UINT>> items;  // id and state (checked, greyed)
    };
    const UINT C = MF_CHECKED, G = MF_GRAYED;
    // The four items that open each of these menus. The history entries are grey because the fake
    // view can go neither back nor forward unless a test says so.
    const std::vector<std::pair<UINT, UINT>> nav = {
        {kCmdDefaultView, 0}, {kCmdNavigationSpeed, 0}, {kCmdHistoryBack, G}, {kCmdHistoryForward, G}};
    // Takes a copy of the common items, so the cases do not add to each other, and puts a
    // separator before the ones that depend on the hot spots.
    auto with = [&nav](std::vector<std::pair<UINT, UINT>> more) {
        auto all = nav;
        all.push_back({0, MF_SEPARATOR});
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // Without hot spots the switch is both ticked and grey, and the item for targets is missing.
    // Disabling existing ones ticks the switch but leaves it usable, or they could not be enabled
    // again. The item that executes a hot spot needs one under the pointer.
    const Case cases[] = {
        {0, false, false, false, false, with({{kCmdToggleHotSpots, C | G}})},
        {1, false, true, false, false, with({{kCmdToggleHotSpots, 0}, {kCmdToggleTargets, C}})},
        {1, true, true, false, false, with({{kCmdToggleHotSpots, C}})},
        {1, false, false, true, false,
         with({{kCmdToggleHotSpots, 0}, {kCmdToggleTargets, 0}, {kCmdExecuteHotSpot, 0}})},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Rig rig;
        if (cases[i].hotSpots) rig.view.AddHotSpot(RECT{0, 0, 50, 50}, kMediaPanorama);
        rig.view.hotSpotsDisabled = cases[i].disabled;
        rig.view.targetsShown = cases[i].targets;
        const POINT at = cases[i].overHotSpot ? POINT{10, 10} : POINT{300, 300};
        EXPECT_EQ(rig.controller.OnRButtonDown(0, at), 1);
        ASSERT_EQ(rig.view.menus, 1) << i;
        ASSERT_EQ(rig.view.menuItems.size(), cases[i].items.size()) << i;
        for (size_t k = 0; k < cases[i].items.size(); ++k) {
            const auto& item = rig.view.menuItems[k];
            // A separator has no command to compare, so its flag is enough.
            if (cases[i].items[k].second == MF_SEPARATOR) {
                EXPECT_TRUE(item.state & MF_SEPARATOR) << i << "/" << k;
                continue;
            }
            EXPECT_EQ(item.id, cases[i].items[k].first) << i << "/" << k;
            // Windows reports other flags in the state as well; the mask keeps the two that the
            // table describes.
            EXPECT_EQ(item.state & (MF_CHECKED | MF_GRAYED), cases[i].items[k].second) << i << "/" << k;
        }
        // The host is told once for each menu, even when it has nothing to change.
        EXPECT_EQ(rig.view.Notified(VN_CONTEXTMENU).size(), 1u);
    }
    Rig rig;
    rig.view.canBack = true;
    rig.controller.OnRButtonDown(0, POINT{300, 300});
    EXPECT_EQ(rig.view.menuItems[0].text, "&Reset Viewpoint");
    EXPECT_EQ(rig.view.menuItems[1].text, "&Navigation Speed");
    EXPECT_EQ(rig.view.menuItems[2].text, "&Back");
    EXPECT_EQ(rig.view.menuItems[2].state & MF_GRAYED, 0u);
    EXPECT_EQ(rig.view.menuItems[3].text, "&Forward");
    // Index 4 is the separator, so the hot spot items begin at 5.
    EXPECT_EQ(rig.view.menuItems[5].text, "&Disable Hot Spots");
}

TEST(ContextMenu, TheHostMovesOrRefusesItAnd55100ExecutesAtItsPoint) {
    Rig rig;
    rig.view.AddHotSpot(RECT{400, 100, 500, 200}, kMediaPanorama);
    // The host gets the menu before it is shown. It may add items and move the point, and
    // answering 0 lets the engine go on with the result.
    rig.view.host = [](UINT message, LPARAM lParam) -> LRESULT {
        if (message != VN_CONTEXTMENU) return 0;
        auto* info = reinterpret_cast<VN_CONTEXTMENUINFO*>(lParam);
        ::AppendMenuA(info->menu, MF_STRING, 40000, "Host item");
        info->x = 450;
        info->y = 150;
        return 0;
    };
    rig.controller.OnRButtonDown(0, POINT{20, 20});
    EXPECT_EQ(rig.view.menuItems.back().text, "Host item");
    EXPECT_EQ(rig.view.menuAt.x, 450);
    // The command works at the point the host chose, 450, 150, which is inside the hot spot. The
    // click itself was at 20, 20, where there is nothing to execute.
    rig.controller.ExecuteAtMenuPoint();
    ASSERT_EQ(rig.view.opened.size(), 1u) << "the hot spot at the menu's point";
    rig.view.host = [](UINT message, LPARAM) -> LRESULT { return message == VN_CONTEXTMENU ? 1 : 0; };
    rig.controller.OnRButtonDown(0, POINT{20, 20});
    // The count still stands at 1 from the first click, so the second one has tracked no menu.
    EXPECT_EQ(rig.view.menus, 1) << "answered 1: no menu";
}

// The menu as the host finds it in the 29978 record, before anything is tracked: every item's
// text, command, tick and grey state in order, for each state of the hot spots and the script.
TEST(ContextMenu, TheHostsMenuHoldsTheItemsTextsAndStates) {
    // Id 0 marks a separator in the expected items as well as in those read back, which lets one
    // loop compare both.
    struct Item {
        UINT id;  // 0: a separator
        const char* text;
        UINT state;
    };
    const UINT C = MF_CHECKED, G = MF_GRAYED;
    // The items that look the same in several cases are written once. Back and forward are grey
    // here, and the case with a history spells them out again without the flag.
    const Item reset{kCmdDefaultView, "&Reset Viewpoint", 0},
        speed{kCmdNavigationSpeed, "&Navigation Speed", 0}, back{kCmdHistoryBack, "&Back", G},
        forward{kCmdHistoryForward, "&Forward", G}, line{0, "", 0},
        resume{kCmdPlayScript, "Resume &Script", 0}, rewind{kCmdRewindScript, "Re&wind Script", 0};
    const struct {
        const char* name;
        int hotSpots;
        bool disabled, targets, over, paused, history;
        std::vector<Item> items;
    } cases[] = {
        {"no hot spots",
         0,
         false,
         false,
         false,
         false,
         false,
         {reset, speed, back, forward, line, {kCmdToggleHotSpots, "&Disable Hot Spots", C | G}}},
        {"targets shown over a hot spot",
         2,
         false,
         true,
         true,
         false,
         true,
         {reset,
          speed,
          {kCmdHistoryBack, "&Back", 0},
          {kCmdHistoryForward, "&Forward", 0},
          line,
          {kCmdToggleHotSpots, "&Disable Hot Spots", 0},
          {kCmdToggleTargets, "&Show Hot Spot Targets", C},
          {kCmdExecuteHotSpot, "&Execute Hot Spot", 0}}},
        {"hot spots disabled over a hot spot",
         2,
         true,
         true,
         true,
         false,
         false,
         {reset, speed, back, forward, line, {kCmdToggleHotSpots, "&Disable Hot Spots", C}}},
        {"a paused script",
         1,
         false,
         false,
         false,
         true,
         false,
         {reset,
          speed,
          back,
          forward,
          line,
          {kCmdToggleHotSpots, "&Disable Hot Spots", 0},
          {kCmdToggleTargets, "&Show Hot Spot Targets", 0},
          line,
          resume,
          rewind}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // The rectangles all start at the corner and differ in width only, so the point 10, 10 is
        // inside each and 300, 300 is outside.
        for (int i = 0; i < c.hotSpots; ++i) rig.view.AddHotSpot(RECT{0, 0, 50 + 10 * i, 50}, kMediaPanorama);
        rig.view.hotSpotsDisabled = c.disabled;
        rig.view.targetsShown = c.targets;
        rig.view.canBack = rig.view.canForward = c.history;
        // Brings the script as far as playing its dwell. Nothing pauses it here: the right click
        // further down does, which is why the menu offers to resume and to rewind.
        if (c.paused) {
            rig.view.script.Lines().Append(new CScriptLine("[START]"));
            rig.view.script.Lines().Append(new CScriptLine("[DWELL][][][][][][][n:10]"));
            rig.view.script.Rewind();
            rig.controller.StartScript();
            rig.controller.ExecuteScriptCommand(0, 0);
            rig.view.script.Next();
            rig.controller.ExecuteScriptCommand(0, 0);
        }
        std::vector<Item> seen;
        std::vector<std::string> texts;
        // A point outside the output, so that a host that was never called cannot pass the
        // comparison with the click.
        POINT at{-1, -1};
        // Everything is read while the message is being handled and copied out for the checks
        // after the click. The strings have a vector of their own, because Item holds only a
        // pointer and the buffer is used again for the next item.
        rig.view.host = [&](UINT message, LPARAM lParam) -> LRESULT {
            if (message != VN_CONTEXTMENU) return 0;
            const auto* info = reinterpret_cast<const VN_CONTEXTMENUINFO*>(lParam);
            at = POINT{info->x, info->y};
            texts.clear();
            seen.clear();
            for (int i = 0; i < ::GetMenuItemCount(info->menu); ++i) {
                char text[64] = {};
                ::GetMenuStringA(info->menu, UINT(i), text, sizeof(text), MF_BYPOSITION);
                texts.push_back(text);
                const UINT state = ::GetMenuState(info->menu, UINT(i), MF_BYPOSITION);
                // (a separator reads as greyed)
                const bool separator = (state & MF_SEPARATOR) != 0;
                // A separator is reduced to id 0 and state 0, as in the table, whatever Windows
                // reports for it.
                seen.push_back(Item{separator ? 0 : ::GetMenuItemID(info->menu, i), nullptr,
                                    separator ? 0 : state & (MF_CHECKED | MF_GRAYED)});
            }
            return 1;  // the host shows its own menu
        };
        const POINT click = c.over ? POINT{10, 10} : POINT{300, 300};
        EXPECT_EQ(rig.controller.OnRButtonDown(0, click), 1);
        EXPECT_EQ(rig.view.menus, 0) << "answered 1: the engine tracks no menu";
        EXPECT_EQ(at.x, click.x);
        EXPECT_EQ(at.y, click.y);
        // The loop below indexes both lists with one counter, so a different length has to end the
        // test first.
        ASSERT_EQ(seen.size(), c.items.size());
        for (size_t k = 0; k < seen.size(); ++k) {
            EXPECT_EQ(seen[k].id, c.items[k].id) << k;
            EXPECT_EQ(texts[k], c.items[k].text) << k;
            EXPECT_EQ(seen[k].state, c.items[k].state) << k;
        }
    }
}

TEST(HostNavigators, CursorNotificationsCarryIndexAndKind) {
    Rig rig;
    std::vector<LPARAM> before;
    rig.view.host = [&before](UINT message, LPARAM lParam) -> LRESULT {
        if (message == VN_PRECURSOR) before.push_back(lParam);
        return 0;
    };
    // Sent before the hot spot exists, so the kind in the notification is plain navigation, 0.
    rig.controller.OnMouseMove(0, POINT{639, 240});  // direction 0, navigation set
    rig.view.AddHotSpot(RECT{0, 0, 100, 100}, kMediaScript);
    rig.controller.OnMouseMove(0, POINT{20, 20});  // up and left: direction 3, over a script hot spot
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0], 0);
    // The direction is in the high word and the kind of target in the low word, so both can be
    // read from one parameter. The first move gave 0 because its direction and its kind are both
    // 0.
    EXPECT_EQ(before[1], (3 << 16) | kMediaScript);
    // The message after the change carries the same values as the one before it, in the same
    // order.
    EXPECT_EQ(rig.view.Notified(VN_POSTCURSOR), before);
    rig.view.host = [](UINT message, LPARAM) -> LRESULT { return message == VN_PRECURSOR ? 1 : 0; };
    const HCURSOR shown = rig.view.cursor_;
    // The centre of the output lies in the zoom box and off the hot spot, so without the veto this
    // move would call for another cursor.
    rig.controller.OnMouseMove(0, POINT{320, 240});
    EXPECT_EQ(rig.view.cursor_, shown) << "vetoed: the host sets the cursor";
}

TEST(Processor, FeatureTests) {
    // Checks lower bounds that hold on whatever x86-64 machine runs the tests, not the level of a
    // particular processor.
    EXPECT_GE(ProcessorLevel(), 5);
    EXPECT_TRUE(HasMMX()) << "every x86-64 processor has MMX and SSE";
    EXPECT_TRUE(HasSSE());
}

}  // namespace
}  // namespace kuvo::viewer
