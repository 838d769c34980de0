/*
 * Implements the event objects that carry window, mouse, key and Ldev notifications. The base
 * keeps the type, code, value, source and consumed mark, and its Do methods read or change them;
 * each derived class adds its own data and registers the interfaces it can be asked for. Window,
 * mouse and key events take their source from the window they are built with, and look its handle
 * up only when asked. Getters check the out pointer before they write.
 */
#include "basic/event/Event.h"

#include "basic/graphic/win/PDWindow.h"

namespace kuvo {

Event::Event(uint32_t type, uint32_t code, kvIUnknown* source, uint32_t value)
    : type_(type), code_(code), value_(value), source_(ComPtr<kvIUnknown>::Share(source)) {}

Event::~Event() { source_.Reset(); }

kvResult Event::DoGetConsumed(uint8_t* consumed) const {
    if (!consumed) return kNullPointer;
    *consumed = consumed_;
    return kOk;
}

// The byte is stored as given, not reduced to 0 or 1, and DoGetConsumed returns the same byte. A
// later call can clear the mark again.
kvResult Event::DoSetConsumed(uint8_t consumed) {
    consumed_ = consumed;
    return kOk;
}

kvResult Event::DoGetSource(kvIUnknown** source) const {
    // Detach keeps the temporary from releasing its reference at the end of the statement, so the
    // caller receives a reference of its own and must release it.
    if (!source) return kNullPointer;
    *source = ComPtr<kvIUnknown>::Share(source_.Get()).Detach();
    return kOk;
}

kvResult Event::DoGetType(uint32_t* type) const {
    if (!type) return kNullPointer;
    *type = type_;
    return kOk;
}

kvResult Event::DoGetCode(uint32_t* code) const {
    if (!code) return kNullPointer;
    *code = code_;
    return kOk;
}

kvResult Event::DoGetValue(uint32_t* value) const {
    if (!value) return kNullPointer;
    *value = value_;
    return kOk;
}

// Derived constructors call this while working out the base's arguments, before any part of the
// event exists, so it may use only the window passed in. A null window gives a null source.
kvIUnknown* Event::SourceOf(PDWindow* window) { return window ? window->EventSourceInterface() : nullptr; }

// With a null window the handle is null, yet the GetWindowHandle methods still return kOk; callers
// must check the handle as well as the result.
HWND Event::HandleOf(PDWindow* window) { return window ? window->GetHandle() : nullptr; }

WindowEvent::WindowEvent(uint32_t code, PDWindow* window, const Rect& rect, uint32_t state)
    : Event(kWindowEventType, code, SourceOf(window), 0), window_(window), rect_(rect), state_(state) {
    // One pointer is registered under all three ids, so a query for kvIUnknown gives the same
    // address as one for the window interface. The base value is 0 for this class; its data comes
    // only from the getters below.
    kvIWindowEvent* self = this;
    RegisterInterface(IID_kvIUnknown, self);
    RegisterInterface(IID_kvIEvent, self);
    RegisterInterface(IID_kvIWindowEvent, self);
}

kvResult WindowEvent::GetWindowHandle(HWND* handle) {
    if (!handle) return kInvalidArg;
    *handle = HandleOf(window_);
    return kOk;
}

kvResult WindowEvent::GetState(uint32_t* state) {
    if (!state) return kInvalidArg;
    *state = state_;
    return kOk;
}

kvResult WindowEvent::GetRect(RectRecord* rect) {
    // The caller gets a plain record converted from the stored rectangle, so changing it does not
    // alter the event.
    if (!rect) return kInvalidArg;
    *rect = rect_.ToRecord();
    return kOk;
}

MouseEvent::MouseEvent(uint32_t code, PDWindow* window, const Point& point, uint32_t buttons)
    : Event(kMouseEventType, code, SourceOf(window), 0), point_(point), buttons_(buttons), window_(window) {
    // Converting to the mouse interface first settles which base pointer stands for the object
    // under the more general ids too.
    kvIMouseEvent* self = this;
    RegisterInterface(IID_kvIUnknown, self);
    RegisterInterface(IID_kvIEvent, self);
    RegisterInterface(IID_kvIMouseEvent, self);
}

kvResult MouseEvent::GetWindowHandle(HWND* handle) {
    if (!handle) return kInvalidArg;
    *handle = HandleOf(window_);
    return kOk;
}

kvResult MouseEvent::GetPoint(PointRecord* point) {
    if (!point) return kInvalidArg;
    *point = point_.ToPair();
    return kOk;
}

kvResult MouseEvent::GetButtons(uint32_t* buttons) {
    if (!buttons) return kInvalidArg;
    *buttons = buttons_;
    return kOk;
}

KeyEvent::KeyEvent(uint32_t code, PDWindow* window, uint32_t key, uint32_t modifiers)
    : Event(kKeyEventType, code, SourceOf(window), 0), key_(key), modifiers_(modifiers), window_(window) {
    kvIKeyEvent* self = this;
    RegisterInterface(IID_kvIUnknown, self);
    RegisterInterface(IID_kvIEvent, self);
    RegisterInterface(IID_kvIKeyEvent, self);
}

kvResult KeyEvent::GetWindowHandle(HWND* handle) {
    // Key events answer a null argument with kNullPointer, as the base does, while window and
    // mouse events answer kInvalidArg. Code that compares exact results must allow for both.
    if (!handle) return kNullPointer;
    *handle = HandleOf(window_);
    return kOk;
}

kvResult KeyEvent::GetKey(uint32_t* key) {
    if (!key) return kNullPointer;
    *key = key_;
    return kOk;
}

kvResult KeyEvent::GetModifiers(uint32_t* modifiers) {
    if (!modifiers) return kNullPointer;
    *modifiers = modifiers_;
    return kOk;
}

// The source comes straight from the caller, with no window involved, and the data travels in the
// base's value. Only the two general ids are registered, so receivers tell this event apart by its
// type, kLdevEventType.
LdevEvent::LdevEvent(uint32_t code, kvIUnknown* source, uint32_t value)
    : Event(kLdevEventType, code, source, value) {
    kvIEvent* self = this;
    RegisterInterface(IID_kvIUnknown, self);
    RegisterInterface(IID_kvIEvent, self);
}

}  // namespace kuvo
