#pragma once
// Custom controls of plug-in dialogs (a histogram with sliders, a stitcher's circle view) are
// Framework windows whose owner listens to the window's own events. EventControl is that owner's
// listener: it routes 'wnev', 'msev' and 'kyev' events to handlers, testing the codes of each
// type in the order of the control's code table.
#include <vector>

#include "basic/event/EventInterface.h"

namespace kuvo {

class EventControl : public kvIEventListener, public virtual Unknown {
public:
    enum class Handler {
        Paint,
        MouseDown,
        MouseUp,
        MouseHover,
        MouseDrag,
        MouseMove,
        MouseEnter,
        MouseLeave,
        KeyDown,
        KeyUp
    };
    struct Route {
        uint32_t type;
        uint32_t code;
        Handler handler;
    };
    // The levels histogram's table: paint 0x200; mouse 4, 8, 0x20, 1, 2; keys 1, 2.
    static std::vector<Route> StandardRoutes();
    // The stitchers' controls: paint 0x200; mouse 4, 0x10 (move without a button: hover), 0x20
    // (move with the button held: drag), 1, 2; keys 2 (down), then 1 (up), as the Framework
    // window delivers them.
    static std::vector<Route> StitcherRoutes();

    explicit EventControl(std::vector<Route> routes = StandardRoutes());
    KUVO_UNKNOWN_ENTRIES
    // The first route of the event's type whose code covers the event's code (code & tested ==
    // code, so a code of 0 goes to the type's first route) gets the event; an event that no
    // route takes answers GetCode's result, unconsumed.
    kvResult STDMETHODCALLTYPE HandleEvent(kvIEvent* event) override;

    // Registers this listener on a window's event source: every mouse code, paint (0x200) and
    // every key code.
    kvResult Subscribe(kvIEventSource* source);

protected:
    virtual kvResult OnPaint(kvIWindowEvent*) { return 0; }
    virtual kvResult OnMouseDown(kvIMouseEvent*) { return 0; }
    virtual kvResult OnMouseUp(kvIMouseEvent*) { return 0; }
    virtual kvResult OnMouseHover(kvIMouseEvent*) { return 0; }
    virtual kvResult OnMouseDrag(kvIMouseEvent*) { return 0; }
    virtual kvResult OnMouseMove(kvIMouseEvent*) { return 0; }
    virtual kvResult OnMouseEnter(kvIMouseEvent*) { return 0; }
    virtual kvResult OnMouseLeave(kvIMouseEvent*) { return 0; }
    virtual kvResult OnKeyDown(kvIKeyEvent*) { return 0; }
    virtual kvResult OnKeyUp(kvIKeyEvent*) { return 0; }

private:
    kvResult Call(Handler handler, kvIEvent* event);
    std::vector<Route> routes_;
};

}  // namespace kuvo
