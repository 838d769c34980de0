#include "basic/graphic/Window.h"

#include "basic/simple/Exception.h"

namespace kuvo {

Window::Window(bool translateMessages) : PDWindow(translateMessages) {
    kvIEventSource* self = this;
    RegisterInterface(IID_kvIUnknown, self);
    RegisterInterface(IID_kvIEventSource, self);
}

Window::~Window() {
    // The Win32 window goes before the event source and its listeners (the base destructor
    // would run after them).
    DestroyAttached();
}

bool Window::Raise(Event* event, kvIEvent* asEvent) {
    ComPtr<kvIEvent> made(asEvent);  // the new event's one reference ends here
    EventSource::Dispatch(made.Get());
    return event->Consumed();
}

bool Window::OnWindowEvent(uint32_t code, const Rect& rect, uint32_t state) {
    WindowEvent* event = new WindowEvent(code, this, rect, state);
    return Raise(event, event);
}

bool Window::OnMouseEvent(uint32_t code, const Point& point, int32_t clickCount, uint32_t buttons) {
    if (!hitRect_.IsEmpty() && code == 0x4 && !hitRect_.Contains(point)) return false;
    if (clickCount > 1) buttons |= 0x80;
    MouseEvent* event = new MouseEvent(code, this, point, buttons);
    return Raise(event, event);
}

bool Window::OnKeyEvent(uint32_t code, uint32_t key, uint32_t modifiers) {
    KeyEvent* event = new KeyEvent(code, this, key, modifiers);
    return Raise(event, event);
}

void Window::SetRect(const Rect& rect) {
    if (rect.GetWidth() < 0 || rect.GetHeight() < 0) KUVO_THROW(InvalidArgException, kNoDetail, 0);
    hitRect_ = rect;
}

}  // namespace kuvo
