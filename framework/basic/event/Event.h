#pragma once
// Event objects: what a window reports to its listeners, one reference-counted object per
// translated message. The maker holds the first reference, dispatches and releases it.
#include "basic/event/EventInterface.h"

namespace kuvo {

class PDWindow;

// The common part of every event.
class Event : public virtual Unknown {
public:
    // Holds a reference on the source (when given) for the event's lifetime.
    Event(uint32_t type, uint32_t code, kvIUnknown* source, uint32_t value);
    ~Event() override;

    kvResult DoGetConsumed(uint8_t* consumed) const;
    kvResult DoSetConsumed(uint8_t consumed);
    kvResult DoGetSource(kvIUnknown** source) const;
    kvResult DoGetType(uint32_t* type) const;
    kvResult DoGetCode(uint32_t* code) const;
    kvResult DoGetValue(uint32_t* value) const;

    uint32_t Type() const { return type_; }
    uint32_t Code() const { return code_; }
    bool Consumed() const { return consumed_ != 0; }

protected:
    // The event source interface of a window (null without one).
    static kvIUnknown* SourceOf(PDWindow* window);
    static HWND HandleOf(PDWindow* window);

    uint32_t type_;
    uint32_t code_;
    uint8_t consumed_ = 0;
    uint32_t value_;
    ComPtr<kvIUnknown> source_;
};

}  // namespace kuvo

// The kvIEvent slots of a concrete event, served by its Event part.
#define KUVO_EVENT_ENTRIES                                                                   \
    KUVO_UNKNOWN_ENTRIES                                                                     \
    kvResult STDMETHODCALLTYPE GetConsumed(uint8_t* c) override { return DoGetConsumed(c); } \
    kvResult STDMETHODCALLTYPE SetConsumed(uint8_t c) override { return DoSetConsumed(c); }  \
    kvResult STDMETHODCALLTYPE GetSource(kvIUnknown** s) override { return DoGetSource(s); } \
    kvResult STDMETHODCALLTYPE GetType(uint32_t* t) override { return DoGetType(t); }        \
    kvResult STDMETHODCALLTYPE GetCode(uint32_t* c) override { return DoGetCode(c); }        \
    kvResult STDMETHODCALLTYPE GetValue(uint32_t* v) override { return DoGetValue(v); }

namespace kuvo {

// 'wnev': the window is the one that raised it, not counted; its event source is counted.
class WindowEvent : public kvIWindowEvent, public virtual Event {
public:
    WindowEvent(uint32_t code, PDWindow* window, const Rect& rect, uint32_t state);
    KUVO_EVENT_ENTRIES
    kvResult STDMETHODCALLTYPE GetWindowHandle(HWND* handle) override;
    kvResult STDMETHODCALLTYPE GetState(uint32_t* state) override;
    kvResult STDMETHODCALLTYPE GetRect(RectRecord* rect) override;

private:
    PDWindow* window_;
    Rect rect_;
    uint32_t state_;
};

// 'msev': the point is in the window's event coordinates.
class MouseEvent : public kvIMouseEvent, public virtual Event {
public:
    MouseEvent(uint32_t code, PDWindow* window, const Point& point, uint32_t buttons);
    KUVO_EVENT_ENTRIES
    kvResult STDMETHODCALLTYPE GetWindowHandle(HWND* handle) override;
    kvResult STDMETHODCALLTYPE GetPoint(PointRecord* point) override;
    kvResult STDMETHODCALLTYPE GetButtons(uint32_t* buttons) override;

private:
    Point point_;
    uint32_t buttons_;
    PDWindow* window_;
};

// 'kyev': the key is the virtual-key code of the message.
class KeyEvent : public kvIKeyEvent, public virtual Event {
public:
    KeyEvent(uint32_t code, PDWindow* window, uint32_t key, uint32_t modifiers);
    KUVO_EVENT_ENTRIES
    kvResult STDMETHODCALLTYPE GetWindowHandle(HWND* handle) override;
    kvResult STDMETHODCALLTYPE GetKey(uint32_t* key) override;
    kvResult STDMETHODCALLTYPE GetModifiers(uint32_t* modifiers) override;

private:
    uint32_t key_;
    uint32_t modifiers_;
    PDWindow* window_;
};

// 'ldev': only the common part.
class LdevEvent : public kvIEvent, public virtual Event {
public:
    LdevEvent(uint32_t code, kvIUnknown* source, uint32_t value);
    KUVO_EVENT_ENTRIES
};

}  // namespace kuvo
