#pragma once
// A window object over a Win32 window created elsewhere: it subclasses the window, offers
// geometry, cursor, invalidation and drawing helpers, owns child objects, and turns the window's
// messages into events through the three abstract On operations.
//
// Event coordinates are client coordinates relative to the content rectangle's top-left corner
// when one is set (the insets give it), else client coordinates.
#include <windows.h>

#include <memory>
#include <vector>

#include "basic/graphic/Geometry.h"
#include "basic/simple/String.h"

struct kvIUnknown;

namespace kuvo {

class Graphics;

// How the content rectangle is laid out: per edge a percentage of the client extent and a pixel
// offset, in the order left, top, right, bottom.
struct WindowInsets {
    struct Edge {
        float percent;
        int32_t offset;
    };
    Edge left;
    Edge top;
    Edge right;
    Edge bottom;
};
static_assert(sizeof(WindowInsets) == 32, "the insets record is four float and offset pairs");

class PDWindow : public virtual Object {
public:
    // The number of window objects that can subclass one window on top of each other.
    static constexpr int kLevels = 30;
    // Identifier of the leave-detection timer, 'kuvo'.
    static constexpr UINT_PTR kLeaveTimer = 0x6B75766F;
    static constexpr UINT kLeavePeriod = 50;

    explicit PDWindow(bool translateMessages);
    // Deletes the children, then detaches and destroys the Win32 window.
    ~PDWindow() override;
    PDWindow(const PDWindow&) = delete;
    PDWindow& operator=(const PDWindow&) = delete;

    // Subclasses the window (a null handle throws InvalidArgException); an earlier handle is
    // forgotten, not detached.
    virtual void Attach(HWND handle);
    // Unsubclasses and returns the handle (0 when there is none).
    virtual HWND Detach();
    // All eight values zero drop the content rectangle.
    virtual void SetInsets(const WindowInsets& insets);
    virtual HWND GetHandle() const { return handle_; }
    // A context over the window's DC, bounded to the content rectangle; give it back with
    // ReleaseGraphics.
    virtual Graphics* CreateGraphics();
    virtual void ReleaseGraphics(Graphics* graphics);
    virtual void SetTitle(const String& text);
    // The area of event coordinates.
    virtual Rect GetClientRect() const;
    // In screen coordinates (the content rectangle's when one is set).
    virtual Rect GetWindowRect() const;
    virtual void SetWindowRect(const Rect& rect);
    virtual BOOL Show();
    virtual BOOL Hide();
    // Screen to event coordinates and back.
    virtual Point ScreenToClient(const Point& point) const;
    virtual Point ClientToScreen(const Point& point) const;
    virtual void SetSize(const Size& size);
    virtual Size GetSize() const;
    virtual void SetPosition(const Point& point);
    virtual Point GetClientOrigin() const;
    // rect in event coordinates, clamped to GetClientRect.
    virtual void Invalidate(const Rect& rect);
    virtual void InvalidateAll();
    // Screen coordinates here; event coordinates for kuvo::Window.
    virtual Point GetCursorPos() const;
    // Null means the system arrow; the window's previous cursor is destroyed.
    virtual void SetCursor(HCURSOR cursor);
    virtual void SetCursorById(uint32_t id);
    // Drive the thread's cursor display count to 0 (shown) or -1 (hidden); return it.
    virtual int ShowCursor();
    virtual int HideCursor();
    virtual void SetInstance(HINSTANCE instance) { instance_ = instance; }
    virtual HINSTANCE GetInstance() const { return instance_; }
    // The window owns the child from then on.
    virtual void AddChild(PDWindow* child);
    // Deletes the child; one not in the list is ignored.
    virtual void RemoveChild(PDWindow* child);
    // Each returns whether a listener consumed the event.
    virtual bool OnWindowEvent(uint32_t code, const Rect& rect, uint32_t state) = 0;
    virtual bool OnMouseEvent(uint32_t code, const Point& point, int32_t clickCount, uint32_t buttons) = 0;
    virtual bool OnKeyEvent(uint32_t code, uint32_t key, uint32_t modifiers) = 0;
    // Translates one message of the window; the rest goes to the previous window procedure.
    virtual LRESULT HandleMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);
    // Gives the window procedure back. Out of order (another procedure was installed after
    // ours) the chain is spliced, so the procedures below and above stay in place.
    virtual void Unsubclass();

    // The event source interface events hold as their source (none here).
    virtual kvIUnknown* EventSourceInterface() { return nullptr; }
    // The content rectangle in client coordinates, or null.
    const Rect* GetContentRect() const { return content_.get(); }
    // The level this object subclasses its window at, -1 when none.
    int SubclassLevel() const;
    WNDPROC PreviousProcedure() const { return previous_; }

    // Window state bits of the window now.
    uint32_t State() const;
    static uint32_t MouseButtons();
    static uint32_t KeyModifiers();

protected:
    // Drops the content rectangle, deletes the children, then detaches and destroys the Win32
    // window; once only.
    void DestroyAttached();
    void Subclass(HWND handle);
    // Recomputes the content rectangle for a client size ((0, 0): the current one).
    void LayoutContent(int32_t width, int32_t height);
    bool PointerOver(const Point& screen) const;
    Point Relative(const Point& p) const {
        return content_ ? Point(p.x - content_->left, p.y - content_->top) : p;
    }
    LRESULT PassOn(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE instance_ = nullptr;
    HWND handle_ = nullptr;
    WNDPROC previous_ = nullptr;
    std::unique_ptr<WindowInsets> insets_;
    std::unique_ptr<Rect> content_;
    bool translate_;
    std::vector<PDWindow*> children_;
    HCURSOR cursor_ = nullptr;
    bool pointerInside_ = false;
    Point echo_ = Point(-10000, -10000);
    bool leftDrag_ = false;
    bool pressedInside_ = false;

    friend struct WindowProcedures;
};

}  // namespace kuvo
