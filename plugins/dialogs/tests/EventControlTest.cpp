// Event routing of the plug-in controls: each event type's codes in the control's order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basic/event/Event.h"
#include "dialogs/EventControl.h"

using namespace kuvo;

namespace {

// Each handler adds its name to calls and reports 1, so a test can tell which handler an event
// reached, and tell a handled event from the 0 of one that found no route.
class Recording : public EventControl {
public:
    explicit Recording(std::vector<Route> routes) : EventControl(std::move(routes)) {}
    std::vector<std::string> calls;

protected:
    kvResult OnPaint(kvIWindowEvent*) override { return Note("paint"); }
    kvResult OnMouseDown(kvIMouseEvent*) override { return Note("down"); }
    kvResult OnMouseUp(kvIMouseEvent*) override { return Note("up"); }
    kvResult OnMouseHover(kvIMouseEvent*) override { return Note("hover"); }
    kvResult OnMouseDrag(kvIMouseEvent*) override { return Note("drag"); }
    kvResult OnMouseMove(kvIMouseEvent*) override { return Note("move"); }
    kvResult OnMouseEnter(kvIMouseEvent*) override { return Note("enter"); }
    kvResult OnMouseLeave(kvIMouseEvent*) override { return Note("leave"); }
    kvResult OnKeyDown(kvIKeyEvent*) override { return Note("keydown"); }
    kvResult OnKeyUp(kvIKeyEvent*) override { return Note("keyup"); }

private:
    kvResult Note(const char* what) {
        calls.push_back(what);
        return 1;  // handled
    }
};

// Any type other than window or mouse becomes a key event, so the caller must build events of
// further types itself, as the test does for "ldev".
kvIEvent* Make(uint32_t type, uint32_t code) {
    if (type == kWindowEventType) {
        return new WindowEvent(code, nullptr, Rect(), 0);
    }
    if (type == kMouseEventType) {
        return new MouseEvent(code, nullptr, Point(), 0);
    }
    return new KeyEvent(code, nullptr, 0, 0);
}

struct RouteCase {
    uint32_t type;
    uint32_t code;
    const char* standard;  // the levels histogram's handler, "" none
    const char* stitcher;  // the stitchers' controls
};

}  // namespace

// The same event can reach different handlers in the two tables: mouse code 0x20 is "move" in the
// standard routes and "drag" in the stitchers', and key codes 1 and 2 change places. Code 0 shows
// the order of the routes: for the mouse it reaches "down" and not "enter", although enter has the
// lowest code, 1.
TEST(EventControlTest, CodesGoToTheFirstCoveringRouteOfTheirType) {
    const RouteCase cases[] = {
        {kWindowEventType, 0x200, "paint", "paint"},
        {kWindowEventType, 0, "paint", "paint"},
        {kWindowEventType, 0x100, "", ""},
        {kMouseEventType, 4, "down", "down"},
        {kMouseEventType, 8, "up", ""},
        {kMouseEventType, 0x10, "", "hover"},
        {kMouseEventType, 0x20, "move", "drag"},
        {kMouseEventType, 1, "enter", "enter"},
        {kMouseEventType, 2, "leave", "leave"},
        {kMouseEventType, 0, "down", "down"},
        {kKeyEventType, 1, "keydown", "keyup"},
        {kKeyEventType, 2, "keyup", "keydown"},
        {kKeyEventType, 0, "keydown", "keydown"},
        {kKeyEventType, 3, "", ""},
        {FourCC("ldev"), 2, "", ""},
    };
    for (const RouteCase& c : cases) {
        // Every row runs against both tables with a fresh control, so calls holds nothing but the
        // event of this pass.
        for (bool stitcher : {false, true}) {
            Recording control(stitcher ? EventControl::StitcherRoutes() : EventControl::StandardRoutes());
            kvIEvent* event =
                c.type == FourCC("ldev") ? new LdevEvent(c.code, nullptr, 0) : Make(c.type, c.code);
            const kvResult r = control.HandleEvent(event);
            const std::string expected = stitcher ? c.stitcher : c.standard;
            // An empty name means no route covers the code: the result must be 0 and no handler
            // may have run.
            if (expected.empty()) {
                EXPECT_EQ(r, 0) << c.code;
                EXPECT_TRUE(control.calls.empty()) << c.code << " stitcher " << stitcher;
            } else {
                EXPECT_EQ(r, 1) << c.code;
                EXPECT_EQ(control.calls, std::vector<std::string>{expected})
                    << c.code << " stitcher " << stitcher;
            }
            // The event was created with new and is given up through its reference count, after
            // the control has finished with it.
            event->Release();
        }
    }
}
