// The rectangular selection tool.
#include "rect_select/RectangularSelectionTool.h"

#include <cstring>

#include "base/interfaces/ChangeCodes.h"
#include "basic/graphic/FormatConverter.h"
#include "rect_select/ClipboardDib.h"

namespace kuvo {

namespace {

// Pixels of this colour (blue 0, green 255, red 0) are transparent to a paste.
bool IsKey(const uint8_t* p) { return p[0] == 0 && p[1] == 255 && p[2] == 0; }

// The rectangular tool's handlers run the base handler first and use this to stop when it has
// taken the event. The flag starts at 0, so a failed query that leaves it alone counts as not
// consumed.
bool Consumed(kvIEvent* event) {
    uint8_t consumed = 0;
    event->GetConsumed(&consumed);
    return consumed != 0;
}

}  // namespace

SelectionToolBase::SelectionToolBase() = default;
SelectionToolBase::~SelectionToolBase() = default;

// Committing comes first because it draws on displayed_ and closes the change through workspace_,
// both of which belong to the active tool.
kvResult SelectionToolBase::Deactivate() {
    if (!active_) return kOk;
    CommitFloating();
    return PaintToolBase::Deactivate();
}

// The handlers are virtual, so an event reaches the derived tool's override first, and that
// override calls back into the base version. A mouse code other than the three named cases goes to
// OnMouseMove.
kvResult SelectionToolBase::HandleEvent(kvIEvent* event) {
    return DispatchEvent(
        event, {kMouseDown, kMouseUp, kMouseDrag, kMouseMove},
        [this](uint32_t code, kvIMouseEvent* mouse) {
            switch (code) {
                case kMouseDown:
                    return OnMouseDown(mouse);
                case kMouseUp:
                    return OnMouseUp(mouse);
                case kMouseDrag:
                    return OnMouseDrag(mouse);
                default:
                    return OnMouseMove(mouse);
            }
        },
        [this](uint32_t code, kvIKeyEvent* key) { return code == kKeyDown ? OnKeyDown(key) : OnKeyUp(key); });
}

kvResult SelectionToolBase::OnMouseDown(kvIMouseEvent* event) {
    PointRecord pr{};
    kvResult r = event->GetPoint(&pr);
    if (r < 0) return r;
    const Point point(pr);
    // Only a press inside the floating picture starts a move and is consumed. With no paste
    // floating, the event stays free for the derived tool.
    if (floating_.Contains(point)) {
        dragging_ = 1;
        last_ = point;
        event->SetConsumed(1);
    }
    // Kept for both kinds of press: OnMouseUp compares against it to recognise a click, and the
    // rectangular tool takes it as its anchor.
    press_ = point;
    return kOk;
}

kvResult SelectionToolBase::OnMouseUp(kvIMouseEvent* event) {
    PointRecord pr{};
    uint32_t buttons = 0;
    kvResult r = event->GetPoint(&pr);
    if (r < 0) return r;
    r = event->GetButtons(&buttons);
    if (r < 0) return r;
    if (dragging_) {
        dragging_ = 0;
        event->SetConsumed(1);
        return kOk;
    }
    // A plain click outside the floating picture commits it. The event is left unconsumed, so the
    // derived tool still handles the same release.
    if (Point(pr) == press_ && buttons == 0) CommitFloating();
    return kOk;
}

kvResult SelectionToolBase::OnMouseDrag(kvIMouseEvent* event) {
    if (!dragging_) return kOk;
    PointRecord pr{};
    kvResult r = event->GetPoint(&pr);
    if (r < 0) return r;
    // The order matters: lifting restores the view's pixels before PlaceFloating saves them again.
    // Without it the backup would contain the floating picture, and each move would leave a trail.
    LiftFloating();
    // The move is relative to the last event: from (10, 10) to (13, 8) shifts the picture by 3 and
    // -2.
    floating_.Offset(pr.x - last_.x, pr.y - last_.y);
    last_ = Point(pr);
    PlaceFloating();
    event->SetConsumed(1);
    return kOk;
}

kvResult SelectionToolBase::OnMouseMove(kvIMouseEvent* event) {
    PointRecord pr{};
    kvResult r = event->GetPoint(&pr);
    if (r < 0) return r;
    if (floating_.Contains(Point(pr))) {
        window_->SetCursorById(105);
        event->SetConsumed(1);
    }
    return kOk;
}

kvResult SelectionToolBase::OnKeyDown(kvIKeyEvent* event) {
    uint32_t key = 0, state = 0;
    kvResult r = event->GetKey(&key);
    if (r < 0) return r;
    r = event->GetModifiers(&state);
    if (r < 0) return r;
    const bool command = (state & (kModifierCtrl | kModifierWin)) != 0;
    uint8_t consumed = 0;
    // The four arrow key codes are consecutive, left, up, right, down, so one range test covers
    // them. They are consumed even when nothing floats.
    if (key >= VK_LEFT && key <= VK_DOWN) {
        if (!floating_.IsEmpty()) {
            LiftFloating();
            floating_.Offset(key == VK_LEFT    ? -1
                             : key == VK_RIGHT ? 1
                                               : 0,
                             key == VK_UP     ? -1
                             : key == VK_DOWN ? 1
                                              : 0);
            PlaceFloating();
        }
        consumed = 1;
    } else if (key == 'C' && command) {
        CopySelection();
        consumed = 1;
    } else if (key == 'V' && command) {
        PasteFloating();
        consumed = 1;
    }
    // Written for unhandled keys too, as 0, which lets the derived tool's OnKeyDown carry on with
    // them.
    event->SetConsumed(consumed);
    return kOk;
}

kvResult SelectionToolBase::OnKeyUp(kvIKeyEvent*) { return kOk; }

// Puts the corners of a drag in order, then limits them to the client area, or to the displayed
// image when there is no window.
Rect SelectionToolBase::ClampToView(const Rect& in) {
    const Rect c = window_->GetHandle() ? window_->GetClientRect()
                                        : Rect(0, 0, displayed_.GetWidth(), displayed_.GetHeight());
    Rect r = in;
    // A backward drag shifts both edges by one, so it includes the pixel it started on: from 10
    // back to 5 becomes 6 to 11, five wide like the forward drag from 5 to 10.
    if (r.left > r.right) {
        const int32_t left = r.left;
        r.left = r.right + 1;
        r.right = left + 1;
    }
    if (r.top > r.bottom) {
        const int32_t top = r.top;
        r.top = r.bottom + 1;
        r.bottom = top + 1;
    }
    r.left = std::max(r.left, c.left);
    r.top = std::max(r.top, c.top);
    r.right = std::min(r.right, c.right - 1);
    r.bottom = std::min(r.bottom, c.bottom - 1);
    return r;
}

// Inverting is its own undo: a second call with the same rectangle restores the pixels, provided
// they have not changed in between. Erasing the rubber band and committing a paste both depend on
// this.
void SelectionToolBase::DrawOutline(const Rect& r) {
    // In a rectangle one pixel wide or high, opposite edges would coincide and invert the same
    // pixels twice, leaving no outline.
    if (r.GetWidth() < 2 || r.GetHeight() < 2) return;
    const int32_t B = displayed_.GetBytesPerPixel();
    auto invert = [&](int32_t x, int32_t y) {
        if (x < 0 || y < 0 || x >= displayed_.GetWidth() || y >= displayed_.GetHeight() || (B != 3 && B != 4))
            return;
        uint8_t* p = displayed_.GetPixelAddress(x, y);
        for (int k = 0; k < 3; ++k) p[k] = uint8_t(~p[k]);
    };
    for (int32_t y = r.top; y < r.bottom; ++y) {
        invert(r.left, y);
        invert(r.right - 1, y);
    }
    // The corners were inverted with the vertical edges, so these runs start and end one pixel
    // further in.
    for (int32_t x = r.left + 1; x < r.right - 1; ++x) {
        invert(x, r.top);
        invert(x, r.bottom - 1);
    }
    if (window_->GetHandle()) window_->Invalidate(r);
}

// Copies source to displayed_ with its top left at p, clipped to both pixmaps. Both must have the
// same number of bytes a pixel, otherwise nothing is drawn. Without blend it is an exact copy, as
// restoring the backup requires; with blend the host's opacity and the key colour apply.
void SelectionToolBase::BlitPixels(const Pixmap& source, const Point& p, bool blend) {
    // A negative position skips source pixels instead: p.x = -3 starts at source column 3 and view
    // column 0, so a source 10 wide has at most 7 columns left.
    const Point so(p.x < 0 ? -p.x : 0, p.y < 0 ? -p.y : 0);
    const Point dp(std::max(p.x, 0), std::max(p.y, 0));
    if (so.x > source.GetWidth() || so.y > source.GetHeight() || dp.x > displayed_.GetWidth() ||
        dp.y > displayed_.GetHeight())
        return;
    const int32_t w = std::min(displayed_.GetWidth() - dp.x, source.GetWidth() - so.x);
    const int32_t h = std::min(displayed_.GetHeight() - dp.y, source.GetHeight() - so.y);
    const int32_t b = displayed_.GetBytesPerPixel();
    if (w <= 0 || h <= 0 || source.GetBytesPerPixel() != b) return;
    if (!blend) {
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(displayed_.GetPixelAddress(dp.x, dp.y + y), source.GetPixelAddress(so.x, so.y + y),
                        size_t(w) * b);
        return;
    }
    int32_t o = 100;
    workspace_->GetOpacity(&o);
    o = std::min(std::max(o, 0), 100);
    // Opacity as a 16-bit fraction, truncated: 0.01f is slightly below 0.01, so 100 gives 65535
    // and 50 gives 32767. The two weights below still add up to 65536, so a pixel blended with an
    // equal one keeps its value.
    const uint32_t a = uint32_t(double(o) * double(0.01f) * double(65536.0f));
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = source.GetPixelAddress(so.x, so.y + y);
        uint8_t* d = displayed_.GetPixelAddress(dp.x, dp.y + y);
        for (int32_t x = 0; x < w; ++x, s += b, d += b) {
            if (b >= 3 && IsKey(s)) continue;
            for (int k = 0; k < std::min(b, 3); ++k) d[k] = uint8_t((s[k] * a + d[k] * (65536 - a)) >> 16);
        }
    }
}

// Saves the view's pixels under floating_, then draws the picture and its outline over them. An
// earlier placement must have been lifted or committed before this.
void SelectionToolBase::PlaceFloating() {
    std::unique_ptr<Pixmap> under(displayed_.CreateSubPixmap(floating_));
    if (!under) return;
    backup_.CopyFrom(*under);
    under.reset();
    BlitPixels(floatingPixels_, floating_.GetOrigin(), true);
    DrawOutline(floating_);
    // The backup is put back at this origin, which is held at 0 or above: a picture at x = -3 is
    // restored from view column 0.
    drawn_ = Rect(std::max(floating_.left, 0), std::max(floating_.top, 0), std::max(floating_.right, 0),
                  std::max(floating_.bottom, 0));
    if (window_->GetHandle()) window_->Invalidate(drawn_);
}

// Undoes PlaceFloating, outline included, because the backup was taken before either was drawn.
// Clearing drawn_ makes a second call do nothing.
void SelectionToolBase::LiftFloating() {
    if (drawn_.GetWidth() <= 0 || drawn_.GetHeight() <= 0) return;
    BlitPixels(backup_, drawn_.GetOrigin(), false);
    if (window_->GetHandle()) window_->Invalidate(drawn_);
    drawn_ = Rect();
}

// Makes the floating picture part of the image. The early return also keeps EndChange from being
// called without the BeginChange of PasteFloating.
void SelectionToolBase::CommitFloating() {
    if (floating_.IsEmpty()) return;
    // The second inversion removes the outline and leaves the blended pixels. It needs floating_
    // as it was when placed, so it runs before the reset.
    DrawOutline(floating_);
    floating_ = Rect();
    drawn_ = Rect();
    floatingPixels_.FreeBits();
    backup_.FreeBits();
    workspace_->EndChange(nullptr, kChangeDisplayed, 0, 1);
}

void SelectionToolBase::PasteFloating() {
    // An earlier paste is finished first, so that its change is closed before another begins. This
    // happens even if the clipboard then has no picture to offer.
    CommitFloating();
    BufferPixmap picture;
    if (!ReadClipboardDib(&picture)) return;
    const PixelFormat format = displayed_.GetFormat();
    if (picture.GetFormat() == format) {
        floatingPixels_.CopyFrom(picture);
    } else {
        if (!FormatConverter::CanConvert(picture.GetFormat(), format)) return;
        floatingPixels_.Create(picture.GetWidth(), picture.GetHeight(), format);
        FormatConverter(&picture, &floatingPixels_).Convert();
    }
    if (floatingPixels_.GetWidth() > 0 && floatingPixels_.GetHeight() > 0) {
        workspace_->ClearSelectionMask();
        // The change stays open while the picture is moved and is closed in CommitFloating, so
        // however many moves there are, they fall within one bracket.
        workspace_->BeginChange(nullptr, kChangeDisplayed, 0);
        floating_ = Rect(0, 0, floatingPixels_.GetWidth(), floatingPixels_.GetHeight());
        PlaceFloating();
    }
}

// Copies the bounding box of the selected pixels. Those inside the box but not selected are
// written in the key colour, which a later paste skips.
void SelectionToolBase::CopySelection() {
    ComPtr<kvIImage> maskImage;
    if (workspace_->GetSelectionMask(maskImage.Put()) < 0 || !maskImage) return;
    FCWPixmap mask(maskImage.Get());
    maskImage.Reset();
    const int32_t W = std::min(displayed_.GetWidth(), mask.GetWidth());
    const int32_t H = std::min(displayed_.GetHeight(), mask.GetHeight());
    // The bounds start inverted, so the first selected pixel sets all four; x1 still at -1
    // afterwards means nothing was selected. Pixels at (3, 2) and (5, 2) give a box 3 wide and 1
    // high.
    int32_t x0 = W, x1 = -1, y0 = H, y1 = -1;
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* m = mask.GetPixelAddress(0, y);
        for (int32_t x = 0; x < W; ++x)
            if (m[x]) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    }
    if (x1 < 0) return;
    const int32_t w = x1 - x0 + 1, h = y1 - y0 + 1;
    // The displayed pixels as 'BGRA' whatever the view's format.
    BufferPixmap bgra;
    if (displayed_.GetFormat() == kFormatBGRA) {
        bgra.CopyFrom(displayed_);
    } else {
        if (!FormatConverter::CanConvert(displayed_.GetFormat(), kFormatBGRA)) return;
        bgra.Create(displayed_.GetWidth(), displayed_.GetHeight(), kFormatBGRA);
        FormatConverter(&displayed_, &bgra, displayed_.GetPalette()).Convert();
    }
    BufferPixmap picture(w, h, kFormatBGRA);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* m = mask.GetPixelAddress(0, y0 + y);
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* d = picture.GetPixelAddress(x, y);
            if (m[x0 + x]) {
                std::memcpy(d, bgra.GetPixelAddress(x0 + x, y0 + y), 4);
                // A selected pixel that happens to have the key colour would vanish on paste, so
                // its green is lowered by one.
                if (IsKey(d)) d[1] = 254;
            } else {
                // The colour carries the transparency, not the alpha of 0: DecodeDib sets alpha to
                // 255 on everything it reads.
                d[0] = 0, d[1] = 255, d[2] = 0, d[3] = 0;
            }
        }
    }
    WriteClipboardDib(picture);
}

// The rectangular selection.

RectangularSelectionTool::RectangularSelectionTool() {
    SetInfo("Rectangular Selection", 1, 1, 0, 0, false);
    SetAboutInfo(103, Point(20, 50), "Rectangular Selection", Point(-1, 215));
}

// Relies on rubberBand_ being exactly the rectangle last drawn. Emptying it makes a repeated erase
// harmless, since DrawOutline ignores an empty rectangle.
void RectangularSelectionTool::EraseRubberBand() {
    DrawOutline(rubberBand_);
    rubberBand_ = Rect();
}

void RectangularSelectionTool::DrawRubberBand(const Rect& r) {
    rubberBand_ = r;
    DrawOutline(r);
}

kvResult RectangularSelectionTool::OnMouseDown(kvIMouseEvent* event) {
    kvResult r = SelectionToolBase::OnMouseDown(event);
    if (r < 0 || Consumed(event)) return r;
    uint32_t buttons = 0;
    r = event->GetButtons(&buttons);
    if (r < 0) return r;
    // The anchor is set only by the primary button and only when the base handler left the press
    // alone. Otherwise it keeps (-1, -1), which means no rectangle is in progress.
    if (buttons & kButtonPrimary) anchor_ = press_;
    event->SetConsumed(1);
    return kOk;
}

kvResult RectangularSelectionTool::OnMouseUp(kvIMouseEvent* event) {
    kvResult r = SelectionToolBase::OnMouseUp(event);
    if (r < 0 || Consumed(event)) return r;
    PointRecord pr{};
    uint32_t buttons = 0;
    r = event->GetPoint(&pr);
    if (r < 0) return r;
    r = event->GetButtons(&buttons);
    if (r < 0) return r;
    // The band must go before the mask changes, while the pixels under it are still those it
    // inverted.
    EraseRubberBand();
    const Point point(pr);
    if (point == anchor_ && !(buttons & (kButtonCtrl | kButtonAlt | kButtonWin | kButtonShift))) {
        workspace_->ClearSelectionMask();
    } else {
        // A release with no anchored press before it changes nothing.
        if (anchor_.x == -1 || anchor_.y == -1) return kOk;
        ComPtr<kvIImage> mask;
        r = workspace_->GetSelectionMask(mask.Put());
        if (r < 0) return r;
        // Only the mask's existence matters here: adding and subtracting need one to work on,
        // while replacing does not.
        const bool hasMask = static_cast<bool>(mask);
        mask.Reset();
        const RectRecord rect = ClampToView(Rect(anchor_.x, anchor_.y, point.x, point.y)).ToRecord();
        // Alt is tested first, so with both keys held the rectangle is subtracted.
        if (buttons & kButtonAlt) {
            if (hasMask) workspace_->MaskRectangle(&rect, kMaskSubtract);
        } else if (buttons & kButtonShift) {
            if (hasMask) workspace_->MaskRectangle(&rect, kMaskAdd);
        } else {
            workspace_->MaskRectangle(&rect, kMaskReplace);
        }
    }
    anchor_ = Point(-1, -1);
    return kOk;
}

kvResult RectangularSelectionTool::OnMouseDrag(kvIMouseEvent* event) {
    kvResult r = SelectionToolBase::OnMouseDrag(event);
    if (r < 0 || Consumed(event)) return r;
    PointRecord pr{};
    r = event->GetPoint(&pr);
    if (r < 0) return r;
    // The old band is erased before the new one is drawn, because overlapping inversions would
    // cancel each other.
    EraseRubberBand();
    if (anchor_.x != -1 && anchor_.y != -1)
        DrawRubberBand(ClampToView(Rect(anchor_.x, anchor_.y, pr.x, pr.y)));
    event->SetConsumed(1);
    return kOk;
}

kvResult RectangularSelectionTool::OnMouseMove(kvIMouseEvent* event) {
    kvResult r = SelectionToolBase::OnMouseMove(event);
    if (r < 0 || Consumed(event)) return r;
    uint32_t buttons = 0;
    r = event->GetButtons(&buttons);
    if (r < 0) return r;
    window_->SetCursorById(buttons & kButtonAlt ? 104 : buttons & kButtonShift ? 103 : 102);
    event->SetConsumed(1);
    return kOk;
}

// Arrows, copy and paste are consumed by the base handler and do not get past the first check.
// What remains is the cursor for Shift and Alt, and selecting the whole view with A.
kvResult RectangularSelectionTool::OnKeyDown(kvIKeyEvent* event) {
    kvResult r = SelectionToolBase::OnKeyDown(event);
    if (r < 0 || Consumed(event)) return r;
    uint32_t key = 0, state = 0;
    r = event->GetKey(&key);
    if (r < 0) return r;
    r = event->GetModifiers(&state);
    if (r < 0) return r;
    if (key == VK_SHIFT) {
        window_->SetCursorById(103);
    } else if (key == VK_MENU) {
        window_->SetCursorById(104);
    } else if (key == 'A' && (state & (kModifierCtrl | kModifierWin))) {
        const Rect client = window_->GetHandle() ? window_->GetClientRect()
                                                 : Rect(0, 0, displayed_.GetWidth(), displayed_.GetHeight());
        const RectRecord rect = ClampToView(client).ToRecord();
        workspace_->MaskRectangle(&rect, kMaskReplace);
    }
    event->SetConsumed(1);
    return kOk;
}

kvResult RectangularSelectionTool::OnKeyUp(kvIKeyEvent* event) {
    kvResult r = SelectionToolBase::OnKeyUp(event);
    if (r < 0 || Consumed(event)) return r;
    uint32_t state = 0;
    r = event->GetModifiers(&state);
    if (r < 0) return r;
    // Chosen from the modifiers still held, so releasing one of two keys shows the cursor for the
    // other.
    window_->SetCursorById(state & kModifierShift ? 103 : state & kModifierAlt ? 104 : 102);
    event->SetConsumed(1);
    return kOk;
}

}  // namespace kuvo
