#pragma once
// The circle-fit part of the stitchers' stitch dialog: the circle the user fits over a fisheye
// photograph, the geometry of drawing a photograph and its circle into the image frame, and the
// view that moves the circle by dragging (Ctrl-drag resizes it).
#include "dialogs/EventControl.h"

namespace kuvo {

// The image circle in source pixels: X from the left edge, Y from the bottom edge, R the radius.
// The setters keep the values in the ranges the dialog's fields accept (X, Y 0..999999,
// R 1..999999), so that no drag can store a circle the stitcher would refuse.
class CircleParams {
public:
    static constexpr int32_t kMaxValue = 999999;
    virtual ~CircleParams() = default;
    virtual void SetR(int32_t r);
    virtual void SetX(int32_t x);
    virtual void SetY(int32_t y);
    int32_t X() const { return x_; }
    int32_t Y() const { return y_; }
    int32_t R() const { return r_; }

protected:
    int32_t x_ = 0;
    int32_t y_ = 0;
    int32_t r_ = 1;
};

// Where a W x H photograph and its circle go in an FW x FH frame.
struct CircleFitLayout {
    bool hasImage = false;  // false: the frame is only grey (no photograph or no pixels)
    double scale = 0;
    int width = 0, height = 0, left = 0, top = 0;  // the drawn photograph
    RECT circle{0, 0, 0, 0};                       // the circle's bounding box in the frame
};
CircleFitLayout LayOutCircleFit(int imageWidth, int imageHeight, int frameWidth, int frameHeight,
                                const CircleParams& circle);

// The drag rule: without Ctrl the circle follows the pointer (dy down the screen is Y down);
// with Ctrl the radius grows by the distance moved when moving right, else shrinks by it.
void DragCircle(CircleParams& circle, int dx, int dy, bool ctrl);

class CircleFitView : public EventControl {
public:
    explicit CircleFitView(CircleParams* circle) : EventControl(StitcherRoutes()), circle_(circle) {}
    // Called after every change the view makes (the dialog redraws the frame).
    void SetChanged(void (*changed)(void* context), void* context) {
        changed_ = changed;
        context_ = context;
    }
    POINT LastPoint() const { return last_; }
    // The cursor the view wants over its window: none after the pointer left (the window's
    // cursor is cleared), else the move cursor or, while Ctrl is held, the resize cursor.
    bool HasCursor() const { return cursor_ != Cursor::None; }
    bool ResizeCursor() const { return cursor_ == Cursor::Resize; }

protected:
    kvResult OnMouseDown(kvIMouseEvent* event) override;
    kvResult OnMouseHover(kvIMouseEvent* event) override;
    kvResult OnMouseDrag(kvIMouseEvent* event) override;
    kvResult OnMouseEnter(kvIMouseEvent* event) override { return OnMouseHover(event); }
    kvResult OnMouseLeave(kvIMouseEvent* event) override;
    kvResult OnKeyDown(kvIKeyEvent* event) override;
    kvResult OnKeyUp(kvIKeyEvent* event) override;

private:
    enum class Cursor { None, Move, Resize };
    CircleParams* circle_;
    POINT last_{0, 0};
    Cursor cursor_ = Cursor::None;
    void (*changed_)(void*) = nullptr;
    void* context_ = nullptr;
};

}  // namespace kuvo
