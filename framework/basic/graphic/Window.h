#pragma once
// The window object the system creates: raises its window's events through its event source,
// published to listeners of other modules as kvIEventSource, and can narrow mouse presses to a
// hit rectangle.
#include "basic/event/Event.h"
#include "basic/event/EventSource.h"
#include "basic/graphic/win/PDWindow.h"

namespace kuvo {

class Window : public PDWindow, public kvIEventSource, public virtual EventSource {
public:
    explicit Window(bool translateMessages = true);
    ~Window() override;

    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE AddListener(kvIEventListener* listener, uint32_t type,
                                           uint32_t mask) override {
        return EventSource::AddListener(listener, type, mask);
    }
    kvResult STDMETHODCALLTYPE RemoveListenerFor(kvIEventListener* listener, uint32_t type,
                                                 uint32_t mask) override {
        return EventSource::RemoveListenerFor(listener, type, mask);
    }
    kvResult STDMETHODCALLTYPE RemoveListener(kvIEventListener* listener) override {
        return EventSource::RemoveListener(listener);
    }
    kvResult STDMETHODCALLTYPE SetListenerPosition(kvIEventListener* listener, uint32_t type, uint32_t mask,
                                                   uint32_t position) override {
        return EventSource::SetListenerPosition(listener, type, mask, position);
    }
    kvResult STDMETHODCALLTYPE GetListenerPosition(kvIEventListener* listener, uint32_t type, uint32_t mask,
                                                   uint32_t* position) override {
        return EventSource::GetListenerPosition(listener, type, mask, position);
    }

    // In event coordinates.
    Point GetCursorPos() const override { return ScreenToClient(PDWindow::GetCursorPos()); }
    bool OnWindowEvent(uint32_t code, const Rect& rect, uint32_t state) override;
    // A press outside a hit rectangle that is set raises nothing.
    bool OnMouseEvent(uint32_t code, const Point& point, int32_t clickCount, uint32_t buttons) override;
    bool OnKeyEvent(uint32_t code, uint32_t key, uint32_t modifiers) override;
    kvIUnknown* EventSourceInterface() override { return static_cast<kvIEventSource*>(this); }

    // A negative width or height throws InvalidArgException; all zero turns the filter off.
    virtual void SetRect(const Rect& rect);
    const Rect& GetHitRect() const { return hitRect_; }

private:
    bool Raise(Event* event, kvIEvent* asEvent);

    Rect hitRect_;
};

}  // namespace kuvo
