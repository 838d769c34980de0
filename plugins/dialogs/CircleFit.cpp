/*
 * Places a photograph and its circle in a frame and turns pointer movement into changes of that
 * circle. The circle counts Y from the bottom while the screen counts it from the top, so both
 * layout and dragging reverse the vertical direction. In the view a press records the pointer
 * position, and each drag applies the step since the last recorded one through the clamping
 * setters, then reports the change.
 */
#include "dialogs/CircleFit.h"

#include <algorithm>
#include <cmath>

namespace kuvo {

void CircleParams::SetR(int32_t r) { r_ = std::clamp(r, 1, kMaxValue); }

void CircleParams::SetX(int32_t x) { x_ = std::clamp(x, 0, kMaxValue); }

void CircleParams::SetY(int32_t y) { y_ = std::clamp(y, 0, kMaxValue); }

CircleFitLayout LayOutCircleFit(int imageWidth, int imageHeight, int frameWidth, int frameHeight,
                                const CircleParams& circle) {
    CircleFitLayout layout;
    if (imageWidth <= 0 || imageHeight <= 0 || frameWidth <= 0 || frameHeight <= 0) {
        return layout;
    }
    layout.hasImage = true;
    layout.scale = std::min(static_cast<double>(frameWidth) / imageWidth,
                            static_cast<double>(frameHeight) / imageHeight);
    layout.width = static_cast<int>(imageWidth * layout.scale + 0.5);
    layout.height = static_cast<int>(imageHeight * layout.scale + 0.5);
    layout.left = (frameWidth - layout.width) / 2;
    layout.top = (frameHeight - layout.height) / 2;
    // For a 1600 x 1200 photograph in a 400 x 400 frame the scale is 0.25 and top is 50. A circle
    // at X 800, Y 400 with R 400 gets its centre at 200, (1200 - 400) * 0.25 + 50 = 250 and the
    // box 100, 150, 300, 350.
    const int cx = static_cast<int>(circle.X() * layout.scale + layout.left);
    const int cy = static_cast<int>((imageHeight - circle.Y()) * layout.scale + layout.top);
    const int diameter = static_cast<int>(2.0 * circle.R() * layout.scale);
    // Right and bottom are built from left and top, so an odd diameter keeps its full size despite
    // the halving.
    layout.circle = RECT{cx - diameter / 2, cy - diameter / 2, cx - diameter / 2 + diameter,
                         cy - diameter / 2 + diameter};
    return layout;
}

void DragCircle(CircleParams& circle, int dx, int dy, bool ctrl) {
    if (!ctrl) {
        circle.SetX(circle.X() + dx);
        circle.SetY(circle.Y() - dy);
        return;
    }
    const double distance = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    const int d = static_cast<int>(std::lround(distance));  // halves away from zero
    // A step of (3, 4) has length 5: R 100 becomes 105, and (-3, 4) makes it 95. A purely vertical
    // step has dx 0 and shrinks the circle.
    circle.SetR(dx > 0 ? circle.R() + d : circle.R() - d);
}

namespace {

constexpr uint32_t kCtrlButton = 0x1;  // bit 0 of the mouse event's buttons
constexpr uint32_t kCtrlKey = 17;

bool Read(kvIMouseEvent* event, POINT* at, bool* ctrl) {
    PointRecord p{0, 0};
    uint32_t buttons = 0;
    // On failure the outputs stay untouched, so OnMouseDown keeps the previous last_.
    if (event->GetPoint(&p) < 0 || event->GetButtons(&buttons) < 0) {
        return false;
    }
    *at = POINT{p.x, p.y};
    *ctrl = (buttons & kCtrlButton) != 0;
    return true;
}

}  // namespace

kvResult CircleFitView::OnMouseDown(kvIMouseEvent* event) {
    bool ctrl = false;
    Read(event, &last_, &ctrl);
    return 0;
}

kvResult CircleFitView::OnMouseHover(kvIMouseEvent* event) {
    POINT at;
    bool ctrl = false;
    if (Read(event, &at, &ctrl)) {
        cursor_ = ctrl ? Cursor::Resize : Cursor::Move;
    }
    return 0;
}

kvResult CircleFitView::OnMouseLeave(kvIMouseEvent*) {
    cursor_ = Cursor::None;
    return 0;
}

kvResult CircleFitView::OnMouseDrag(kvIMouseEvent* event) {
    POINT at;
    bool ctrl = false;
    if (!Read(event, &at, &ctrl) || !circle_) {
        return 0;
    }
    cursor_ = ctrl ? Cursor::Resize : Cursor::Move;
    DragCircle(*circle_, at.x - last_.x, at.y - last_.y, ctrl);
    // The next drag measures from here; otherwise the distance already applied would be added
    // again.
    last_ = at;
    if (changed_) {
        changed_(context_);
    }
    return 0;
}

kvResult CircleFitView::OnKeyDown(kvIKeyEvent* event) {
    uint32_t key = 0;
    if (event->GetKey(&key) >= 0 && key == kCtrlKey) {
        cursor_ = Cursor::Resize;
    }
    return 0;
}

kvResult CircleFitView::OnKeyUp(kvIKeyEvent* event) {
    uint32_t key = 0;
    if (event->GetKey(&key) >= 0 && key == kCtrlKey) {
        cursor_ = Cursor::Move;
    }
    return 0;
}

}  // namespace kuvo
