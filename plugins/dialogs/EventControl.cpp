/*
 * Delivers window, mouse and key events from a source to virtual handlers that a derived control
 * overrides. The route table given at construction fixes which handler an event reaches. After
 * Subscribe has registered the control, HandleEvent looks up the route from the event's type and
 * code, and Call obtains the matching typed interface and runs the handler with it.
 */
#include "dialogs/EventControl.h"

namespace kuvo {

std::vector<EventControl::Route> EventControl::StandardRoutes() {
    return {{kWindowEventType, 0x200, Handler::Paint}, {kMouseEventType, 4, Handler::MouseDown},
            {kMouseEventType, 8, Handler::MouseUp},    {kMouseEventType, 0x20, Handler::MouseMove},
            {kMouseEventType, 1, Handler::MouseEnter}, {kMouseEventType, 2, Handler::MouseLeave},
            {kKeyEventType, 1, Handler::KeyDown},      {kKeyEventType, 2, Handler::KeyUp}};
}

// This table has no route for mouse code 8, so OnMouseUp is not reached through it, and the two
// key codes are the reverse of those in StandardRoutes.
std::vector<EventControl::Route> EventControl::StitcherRoutes() {
    return {{kWindowEventType, 0x200, Handler::Paint},    {kMouseEventType, 4, Handler::MouseDown},
            {kMouseEventType, 0x10, Handler::MouseHover}, {kMouseEventType, 0x20, Handler::MouseDrag},
            {kMouseEventType, 1, Handler::MouseEnter},    {kMouseEventType, 2, Handler::MouseLeave},
            {kKeyEventType, 2, Handler::KeyDown},         {kKeyEventType, 1, Handler::KeyUp}};
}

EventControl::EventControl(std::vector<Route> routes) : routes_(std::move(routes)) {
    // Both interface IDs are answered with the address of the listener base.
    kvIEventListener* self = this;
    RegisterInterface(IID_kvIUnknown, self);
    RegisterInterface(IID_kvIEventListener, self);
}

kvResult EventControl::Subscribe(kvIEventSource* source) {
    if (!source) {
        return kInvalidArg;
    }
    // The mask lets every mouse code through; codes without a route simply fall out of the loop in
    // HandleEvent.
    kvResult r = source->AddListener(this, kMouseEventType, 0xFFFFFFFF);
    if (r >= 0) {
        r = source->AddListener(this, kWindowEventType, 0x200);
    }
    if (r >= 0) {
        r = source->AddListener(this, kKeyEventType, 0xFFFFFFFF);
    }
    return r;
}

kvResult STDMETHODCALLTYPE EventControl::HandleEvent(kvIEvent* event) {
    if (!event) {
        return kInvalidArg;
    }
    uint32_t type = 0;
    uint32_t code = 0;
    kvResult r = event->GetType(&type);
    if (r < 0) {
        return r;
    }
    r = event->GetCode(&code);
    if (r < 0) {
        return r;
    }
    for (const Route& route : routes_) {
        // All bits of the event's code must lie in the route's code: 4 matches a route for 4, but
        // a combined 0x24 matches neither the route for 4 nor the one for 0x20.
        if (route.type == type && (code & route.code) == code) {
            return Call(route.handler, event);
        }
    }
    return r;
}

kvResult EventControl::Call(Handler handler, kvIEvent* event) {
    // Mouse is the default, so a new handler for another event type needs its interface ID chosen
    // here as well as a case below with the same cast.
    const GUID* iid = &IID_kvIMouseEvent;
    if (handler == Handler::Paint) {
        iid = &IID_kvIWindowEvent;
    } else if (handler == Handler::KeyDown || handler == Handler::KeyUp) {
        iid = &IID_kvIKeyEvent;
    }
    void* typed = nullptr;
    kvResult r = event->QueryInterface(*iid, &typed);
    if (r < 0) {
        return r;
    }
    // A query that succeeds without a pointer counts as a failure, so handlers can use their event
    // without a null test.
    if (!typed) {
        return kFail;
    }
    // The handler borrows the pointer for the length of the call; one that keeps the event must
    // take its own reference.
    ComPtr<kvIUnknown> query(static_cast<kvIUnknown*>(typed));  // the query's reference
    switch (handler) {
        case Handler::Paint:
            r = OnPaint(static_cast<kvIWindowEvent*>(typed));
            break;
        case Handler::MouseDown:
            r = OnMouseDown(static_cast<kvIMouseEvent*>(typed));
            break;
        case Handler::MouseUp:
            r = OnMouseUp(static_cast<kvIMouseEvent*>(typed));
            break;
        case Handler::MouseHover:
            r = OnMouseHover(static_cast<kvIMouseEvent*>(typed));
            break;
        case Handler::MouseDrag:
            r = OnMouseDrag(static_cast<kvIMouseEvent*>(typed));
            break;
        case Handler::MouseMove:
            r = OnMouseMove(static_cast<kvIMouseEvent*>(typed));
            break;
        case Handler::MouseEnter:
            r = OnMouseEnter(static_cast<kvIMouseEvent*>(typed));
            break;
        case Handler::MouseLeave:
            r = OnMouseLeave(static_cast<kvIMouseEvent*>(typed));
            break;
        case Handler::KeyDown:
            r = OnKeyDown(static_cast<kvIKeyEvent*>(typed));
            break;
        case Handler::KeyUp:
            r = OnKeyUp(static_cast<kvIKeyEvent*>(typed));
            break;
    }
    return r;
}

}  // namespace kuvo
