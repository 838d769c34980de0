// The clone stamp tool.
#include "clone_stamp/CloneStampTool.h"

namespace kuvo {

namespace {

// Copies pixels from a picked source to the stroke, reading from a snapshot taken at button-down
// so that a stroke never picks up its own paint. Alt with the primary button sets source_ and
// clears anchor_; the next plain press sets anchor_, and the difference of the two is the offset
// that GetSourcePixel and the crosshair share. painting_ marks an open clone stroke and takes
// precedence over Alt until the button goes up or the pointer leaves. Other events go on to the
// brush engine.
const int kAlignedBox = 1000;

struct OptionsState {
    uint8_t aligned;
};

// WM_INITDIALOG brings the OptionsState pointer in lParam and stores it in the dialog, where later
// messages find it. The state is written on OK only, so Cancel changes nothing.
INT_PTR CALLBACK OptionsProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<OptionsState*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            state = reinterpret_cast<OptionsState*>(lParam);
            SendDlgItemMessageA(dialog, kAlignedBox, BM_SETCHECK,
                                state->aligned ? BST_CHECKED : BST_UNCHECKED, 0);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                state->aligned =
                    SendDlgItemMessageA(dialog, kAlignedBox, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            break;
    }
    return FALSE;
}

}  // namespace

CloneStampTool::CloneStampTool() {
    SetInfo("Clone Stamp", 1, 0, 0, 2, false);
    SetAboutInfo(103, Point(20, 50), "Clone Stamp", Point(-1, 215));
    hasOptions_ = 1;
}

uint8_t CloneStampTool::LoadAligned() {
    uint8_t value = 1;
    // Aligned is the default when no setting can be loaded.
    if (!LoadDefaultSetting(kAlignedSetting, &value, 1)) value = 1;
    return value;
}

kvResult CloneStampTool::EditOptions(HWND parent) {
    return Guarded([&]() -> kvResult {
        aligned_ = LoadAligned();
        OptionsState state{aligned_};
        INT_PTR answer = DialogBoxParamA(Module(), MAKEINTRESOURCEA(103), parent, OptionsProcedure,
                                         reinterpret_cast<LPARAM>(&state));
        if (answer != IDOK) return kNotCompleted;
        aligned_ = state.aligned;
        SaveDefaultSetting(kAlignedSetting, &aligned_, 1, false);
        return kOk;
    });
}

kvResult CloneStampTool::Activate() {
    // Removing the old crosshair first lets the tool be activated repeatedly. The new one has 33
    // points: 17 across and 16 down.
    RemoveOverlay(kCrosshair);
    auto* crosshair = new Overlay(kCrosshair);
    for (int32_t i = -8; i <= 8; ++i) crosshair->Add(i, 0);
    for (int32_t i = -8; i <= 8; ++i)
        if (i != 0) crosshair->Add(0, i);
    AddOverlay(crosshair);
    HideOverlay(kCrosshair);
    aligned_ = LoadAligned();
    return BrushToolBase::Activate();
}

// With source (50, 40) and anchor (200, 100), the pixel (210, 105) is taken from (60, 45). A place
// outside the snapshot gives null, which leaves the pixel unpainted.
const uint8_t* CloneStampTool::GetSourcePixel(int32_t x, int32_t y) {
    const int32_t sx = x + source_.x - anchor_.x, sy = y + source_.y - anchor_.y;
    if (sx < 0 || sy < 0 || sx >= snapshot_.GetWidth() || sy >= snapshot_.GetHeight()) return nullptr;
    return snapshot_.GetPixelAddress(sx, sy);
}

kvResult CloneStampTool::OnMouseEnter(kvIMouseEvent* event) {
    if (!HasBrush()) return kOk;
    uint32_t buttons = 0;
    kvResult r = event->GetButtons(&buttons);
    if (r < 0) return r;
    inside_ = 1;
    if (buttons & kButtonAlt) {
        // The base handler is not reached on this path, so the brush is taken here.
        RefreshBrush();
        window_->SetCursorById(102);
        event->SetConsumed(1);
        return kOk;
    }
    return BrushToolBase::OnMouseEnter(event);
}

kvResult CloneStampTool::OnMouseLeave(kvIMouseEvent* event) {
    if (!HasBrush()) return kOk;
    painting_ = 0;
    inside_ = 0;
    return BrushToolBase::OnMouseLeave(event);
}

kvResult CloneStampTool::OnMouseDown(kvIMouseEvent* event) {
    if (!HasBrush()) return kOk;
    PointRecord pr{};
    uint32_t buttons = 0;
    kvResult r = event->GetPoint(&pr);
    if (r < 0) return r;
    r = event->GetButtons(&buttons);
    if (r < 0) return r;
    if (!(buttons & kButtonPrimary)) return kOk;
    const Point point(pr);
    if (buttons & kButtonAlt) {
        source_ = point;
        // (-1, -1) stands for no anchor, so the next stroke sets a new one even when aligned.
        anchor_ = Point(-1, -1);
        event->SetConsumed(1);
        return kOk;
    }
    // The stroke already open goes on (the engine ignores the second button-down too).
    if (strokeOpen_) {
        event->SetConsumed(1);
        return kOk;
    }
    painting_ = 1;
    // Aligned strokes keep the first anchor. With source (50, 40) and strokes starting at (200,
    // 100) and then (300, 100), the second reads from (150, 40) when aligned and from (50, 40)
    // again when not.
    if (!aligned_ || anchor_ == Point(-1, -1)) anchor_ = point;
    // Overlays are inverted pixels in the image itself, so they must be gone before the snapshot
    // or they would be cloned along.
    EraseOverlays();
    snapshot_.CopyFrom(displayed_);
    MoveOverlay(kCrosshair, CrosshairAt(point));
    ShowOverlay(kCrosshair);
    return BrushToolBase::OnMouseDown(event);
}

kvResult CloneStampTool::OnMouseUp(kvIMouseEvent* event) {
    if (!HasBrush()) return kOk;
    uint32_t buttons = 0;
    kvResult r = event->GetButtons(&buttons);
    if (r < 0) return r;
    if (painting_) {
        HideOverlay(kCrosshair);
        painting_ = 0;
        return BrushToolBase::OnMouseUp(event);
    }
    if (buttons & kButtonAlt) {
        event->SetConsumed(1);
        return kOk;
    }
    return BrushToolBase::OnMouseUp(event);
}

kvResult CloneStampTool::OnMouseMove(kvIMouseEvent* event) {
    if (!HasBrush()) return kOk;
    uint32_t buttons = 0;
    kvResult r = event->GetButtons(&buttons);
    if (r < 0) return r;
    // Alt pressed in the middle of a stroke does not interrupt it.
    if (painting_ || !(buttons & kButtonAlt)) return BrushToolBase::OnMouseMove(event);
    event->SetConsumed(1);
    return kOk;
}

kvResult CloneStampTool::OnMouseDrag(kvIMouseEvent* event) {
    if (!HasBrush()) return kOk;
    uint32_t buttons = 0;
    kvResult r = event->GetButtons(&buttons);
    if (r < 0) return r;
    if (painting_) {
        PointRecord pr{};
        r = event->GetPoint(&pr);
        if (r < 0) return r;
        MoveOverlay(kCrosshair, CrosshairAt(Point(pr)));
        return BrushToolBase::OnMouseDrag(event);
    }
    if (buttons & kButtonAlt) {
        event->SetConsumed(1);
        return kOk;
    }
    return BrushToolBase::OnMouseDrag(event);
}

kvResult CloneStampTool::OnKeyDown(kvIKeyEvent* event) {
    uint32_t state = 0;
    kvResult r = event->GetModifiers(&state);
    if (r < 0) return r;
    event->SetConsumed(1);
    if (!painting_ && (state & kModifierAlt)) {
        EraseOverlays();
        window_->ShowCursor();
        window_->SetCursorById(102);
    }
    return kOk;
}

kvResult CloneStampTool::OnKeyUp(kvIKeyEvent* event) {
    if (!inside_) return kOk;
    uint32_t state = 0;
    kvResult r = event->GetModifiers(&state);
    if (r < 0) return r;
    event->SetConsumed(1);
    // Releasing another key while Alt is still held keeps the picking cursor.
    if (painting_ || (state & kModifierAlt)) return kOk;
    window_->HideCursor();
    EraseOverlays();
    // A key event carries no position here, so the outline is placed from the window's cursor
    // position.
    MoveOverlay(kBrushOutline, window_->GetCursorPos());
    DrawOverlays();
    return kOk;
}

}  // namespace kuvo
