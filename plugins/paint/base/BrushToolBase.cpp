// The brush stroke engine.
#include "paint/base/BrushToolBase.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/interfaces/ChangeCodes.h"

namespace kuvo {

// Adds one pixel at an offset from the overlay's target and widens the box to take it in, so that
// InvalidateOverlay can cover all points with one rectangle.
void Overlay::Add(int32_t x, int32_t y) {
    OverlayPoint p;
    p.offset = Point(x, y);
    points.push_back(p);
    box.left = std::min(box.left, x);
    box.top = std::min(box.top, y);
    box.right = std::max(box.right, x);
    box.bottom = std::max(box.bottom, y);
}

BrushToolBase::BrushToolBase() = default;

BrushToolBase::~BrushToolBase() {
    mask_.Detach();
    brush_.Reset();
}

// Starts the base tool first, then fetches the selection mask. If the workspace refuses the mask
// call, the base is deactivated again, so a failure does not leave the tool half started.
kvResult BrushToolBase::Activate() {
    kvResult r = PaintToolBase::Activate();
    if (r < 0 || !active_) return r;
    ComPtr<kvIImage> mask;
    r = workspace_->GetSelectionMask(mask.Put());
    if (r < 0) {
        PaintToolBase::Deactivate();
        return r;
    }
    // Having no mask, or one that cannot be attached, is not an error: maskPresent_ becomes 0 and
    // Dab then paints without restriction.
    maskPresent_ = mask && mask_.Attach(mask.Get()) >= 0 ? 1 : 0;
    return r;
}

kvResult BrushToolBase::Deactivate() {
    if (!active_) return kFail;
    // This has to precede the base's Deactivate, because EraseOverlays does nothing once active_
    // is cleared and the inverted pixels would stay in the picture.
    EraseOverlays();
    // A stroke still open when painting stops ends here, so the host's change is closed.
    EndStroke();
    mask_.Detach();
    maskPresent_ = 0;
    return PaintToolBase::Deactivate();
}

kvResult BrushToolBase::HandleEvent(kvIEvent* event) {
    return DispatchEvent(
        event, {kMouseEnter, kMouseLeave, kMouseDown, kMouseUp, kMouseMove, kMouseDrag},
        [this](uint32_t code, kvIMouseEvent* mouse) {
            switch (code) {
                case kMouseEnter:
                    return OnMouseEnter(mouse);
                case kMouseLeave:
                    return OnMouseLeave(mouse);
                case kMouseDown:
                    return OnMouseDown(mouse);
                case kMouseUp:
                    return OnMouseUp(mouse);
                case kMouseMove:
                    return OnMouseMove(mouse);
                default:
                    return OnMouseDrag(mouse);
            }
        },
        [this](uint32_t code, kvIKeyEvent* key) { return code == kKeyDown ? OnKeyDown(key) : OnKeyUp(key); });
}

// Closes the change that OnMouseDown began. With no stroke open it does nothing, so button-up,
// leave and deactivation can each call it without ending a change twice.
void BrushToolBase::EndStroke() {
    if (!strokeOpen_) return;
    workspace_->EndChange(nullptr, kChangeDisplayed, 0, 1);
    strokeOpen_ = 0;
}

bool BrushToolBase::HasBrush() {
    if (!workspace_) return false;
    ComPtr<kvIBrush> brush;
    return workspace_->GetBrush(brush.Put()) >= 0 && brush;
}

// Takes the tip and colour for the coming dabs from the workspace. If no brush comes back, the
// earlier diameter and tip stay in force, while the colour is read either way.
void BrushToolBase::RefreshBrush() {
    ComPtr<kvIBrush> brush;
    if (workspace_->GetBrush(brush.Put()) >= 0 && brush) {
        if (brush.Get() != brush_.Get()) {
            brush_ = brush;
        }
        uint32_t d = 0;
        brush_->GetDiameter(&d);
        // The outline depends on the diameter alone, so a different brush of the same size keeps
        // the one already built.
        if (d != diameter_) {
            diameter_ = d;
            BuildBrushOutline();
        }
        radius_ = diameter_ >> 1;
        int32_t* values = nullptr;
        // The tip is a square of diameter_ by diameter_ weights, row after row. An empty tip_
        // makes Dab paint nothing, though it still records its position.
        if (diameter_ > 0 && brush_->GetTipValues(&values) >= 0 && values)
            tip_.assign(values, values + size_t(diameter_) * diameter_);
        else
            tip_.clear();
    }
    ColorValue colour{0, 0, 0};
    workspace_->GetForegroundColor(&colour);
    ColourInFormat(colour, displayed_.GetFormat() ? displayed_.GetFormat() : kFormatBGRA, paintColour_);
}

// Collects the pixels whose centres lie within half a pixel of the circle of radius h. For
// diameter 4, h is 2 and c is 1.5: the corner pixel is 2.12 from the centre and is kept, an inner
// one at 0.71 is not. Flooring turns -1.5 to 1.5 into offsets -2 to 1, the same columns Dab paints
// around its point.
void BrushToolBase::BuildBrushOutline() {
    if (diameter_ == 0) return;
    RemoveOverlay(kBrushOutline);
    auto* outline = new Overlay(kBrushOutline);
    const float h = float(diameter_) * 0.5f;
    const float c = h - 0.5f;
    for (uint32_t i = 0; i < diameter_; ++i)
        for (uint32_t j = 0; j < diameter_; ++j) {
            const float dx = float(j) - c, dy = float(i) - c;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (h - 0.5f <= d && d <= h + 0.5f)
                outline->Add(int32_t(std::floor(dx)), int32_t(std::floor(dy)));
        }
    // Below 5 pixels the ring is joined by four pairs of marks 8 pixels out. For diameter 4, b is
    // 0 and e is -1, so each pair lies on both sides of the centre.
    if (diameter_ < 5) {
        const int32_t b = int32_t(diameter_ & 1), e = b - 1;
        const int32_t marks[8][2] = {{e, -8}, {b, -8}, {-8, e}, {-8, b}, {8, e}, {8, b}, {e, 8}, {b, 8}};
        for (const auto& m : marks) outline->Add(m[0], m[1]);
    }
    AddOverlay(outline);
}

// Keeps the last two pointer positions. StrokeTo adds the distance between them to travel_, so
// this must run once for each event, before StrokeTo.
void BrushToolBase::SetCurrentPoint(const Point& p) {
    previous_ = current_;
    current_ = p;
}

// Blends the brush tip into the displayed image with its top left corner at p minus the radius,
// then makes p the start of the next stretch of the stroke.
void BrushToolBase::Dab(const Point& p) {
    const int32_t W = displayed_.GetWidth(), H = displayed_.GetHeight();
    const int32_t B = displayed_.GetBytesPerPixel();
    const int32_t r = int32_t(radius_), D = int32_t(diameter_);
    // The ranges exclude their upper end and are clipped to the image, while the tip index still
    // counts from the unclipped corner. With p.x 3 and r 5, x starts at 0 and reads tip column 2.
    const int32_t x0 = std::max(p.x - r, 0), x1 = std::min(p.x + r, W);
    const int32_t y0 = std::max(p.y - r, 0), y1 = std::min(p.y + r, H);
    if (!tip_.empty() && D > 0) {
        const int32_t maskW = maskPresent_ ? mask_.GetWidth() : 0,
                      maskH = maskPresent_ ? mask_.GetHeight() : 0;
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* row = displayed_.GetPixelAddress(0, y);
            const uint8_t* maskRow = maskPresent_ && y < maskH ? mask_.GetPixelAddress(0, y) : nullptr;
            const int32_t* tipRow = tip_.data() + size_t(y - p.y + r) * D;
            for (int32_t x = x0; x < x1; ++x) {
                // A zero mask byte blocks the pixel and any other value lets it through in full.
                // Pixels beyond the mask's width or height are not restricted.
                if (maskRow && x < maskW && !maskRow[x]) continue;
                const uint32_t weight = uint32_t(tipRow[x - p.x + r]);
                const uint8_t* src = GetSourcePixel(x, y);
                if (!src) continue;
                // A weight of 65536 stands for full cover. At opacity 50 it gives w 32768, so a
                // source byte of 200 over 100 becomes 150. Weights must not exceed 65536, or the
                // subtraction below wraps.
                const uint32_t w = (uint32_t(opacity_) * weight) / 100;
                uint8_t* dst = row + size_t(x) * B;
                for (int32_t k = 0; k < B; ++k) dst[k] = uint8_t((src[k] * w + dst[k] * (65536 - w)) >> 16);
            }
        }
    }
    lastDab_ = p;
    travel_ = 0;
    if (window_->GetHandle()) {
        const Rect client = window_->GetClientRect();
        window_->Invalidate(Rect(x0, y0, std::min(p.x + r, client.right), std::min(p.y + r, client.bottom)));
    }
}

// Places dabs a tenth of the diameter apart, or a little more, once the pointer has travelled that
// far since the last dab. With diameter 40 the spacing is 4: from (0,0) to (10,0), n is 2 and the
// dabs fall at 5 and 10, the last one on p.
void BrushToolBase::StrokeTo(const Point& p) {
    if (p == lastDab_) return;
    const float spacing = float(diameter_) * 0.5f * 0.2f;
    const int32_t mx = current_.x - previous_.x, my = current_.y - previous_.y;
    travel_ = int32_t(std::sqrt(float(mx * mx + my * my)) + float(travel_));
    // The second test covers a diameter of 0, which would otherwise lead to a division by zero
    // below.
    if (float(travel_) < spacing || spacing <= 0.0f) return;
    // A copy is needed because each Dab in the loop overwrites lastDab_.
    const Point from = lastDab_;
    const float dx = float(p.x - from.x), dy = float(p.y - from.y);
    uint32_t n = uint32_t(std::sqrt(dx * dx + dy * dy) / spacing);
    // The path can be longer than the straight line, as when the pointer goes out and back, so n
    // may come out as 0. One dab at p is then made.
    if (n <= 1) n = 1;
    const float sx = dx / float(n), sy = dy / float(n);
    // The cast cuts towards zero, so half is added away from zero to round negative coordinates
    // properly too.
    auto nearest = [](float v) { return int32_t(v >= 0 ? v + 0.5f : v - 0.5f); };
    for (uint32_t i = 1; i <= n; ++i)
        Dab(Point(nearest(float(from.x) + float(i) * sx), nearest(float(from.y) + float(i) * sy)));
}

// Overlays.

const Overlay* BrushToolBase::FindOverlay(uint32_t id) const {
    auto it = overlays_.find(id);
    return it == overlays_.end() ? nullptr : it->second.get();
}

// Inverts the three colour bytes and leaves a fourth alone, so a second call restores the pixel.
// It returns false outside the image, with saved untouched.
bool BrushToolBase::InvertPixel(int32_t x, int32_t y, uint8_t saved[4]) {
    if (x < 0 || y < 0 || x >= displayed_.GetWidth() || y >= displayed_.GetHeight()) return false;
    uint8_t* p = displayed_.GetPixelAddress(x, y);
    const int32_t B = displayed_.GetBytesPerPixel();
    if (B == 3 || B == 4)
        for (int k = 0; k < 3; ++k) p[k] = uint8_t(~p[k]);
    // What is saved is the pixel after inversion, not the original. EraseOverlays compares it with
    // the image to tell whether the pixel is still as it was drawn.
    std::memset(saved, 0, 4);
    std::memcpy(saved, p, size_t(std::min(B, 4)));
    return true;
}

// Works from o.drawn, so it must be called after that is set and before it is reset.
void BrushToolBase::InvalidateOverlay(const Overlay& o) {
    if (!window_->GetHandle()) return;
    window_->Invalidate(Rect(o.box.left + o.drawn.x - 1, o.box.top + o.drawn.y - 1,
                             o.box.right + o.drawn.x + 1, o.box.bottom + o.drawn.y + 1));
}

// Inverts the points of each visible overlay at its target. Overlays already on the picture must
// be erased first, since a second pass at the same place would turn the pixels back.
void BrushToolBase::DrawOverlays() {
    if (!active_) return;
    for (auto& entry : overlays_) {
        Overlay& o = *entry.second;
        if (!o.visible) continue;
        for (OverlayPoint& p : o.points)
            if (!InvertPixel(o.target.x + p.offset.x, o.target.y + p.offset.y, p.saved))
                std::memset(p.saved, 0, 4);
        // The place is remembered apart from the target, because MoveOverlay may change the target
        // before the overlay is erased.
        o.drawn = o.target;
        InvalidateOverlay(o);
    }
}

void BrushToolBase::EraseOverlays() {
    if (!active_) return;
    const int32_t B = std::min(displayed_.GetBytesPerPixel(), 4);
    // In the reverse order of drawing: where two outlines cross, a pixel inverted twice is
    // unwound by the later one first, so both find the bytes they left.
    for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it) {
        Overlay& o = *it->second;
        // A coordinate of -1000 marks an overlay that is not on the picture. Visibility is not
        // asked here, which lets HideOverlay clear the flag before erasing.
        if (o.drawn.x == -1000 || o.drawn.y == -1000) continue;
        for (OverlayPoint& p : o.points) {
            const int32_t x = o.drawn.x + p.offset.x, y = o.drawn.y + p.offset.y;
            if (x < 0 || y < 0 || x >= displayed_.GetWidth() || y >= displayed_.GetHeight()) continue;
            // A pixel something else has changed since is left as it now is.
            if (std::memcmp(displayed_.GetPixelAddress(x, y), p.saved, size_t(B)) != 0) continue;
            uint8_t ignored[4];
            InvertPixel(x, y, ignored);
        }
        InvalidateOverlay(o);
        o.drawn = Point(-1000, -1000);
    }
}

// Takes ownership of the overlay. The whole set is erased and redrawn around the insertion, so the
// drawing order stays the map's order, which EraseOverlays unwinds.
void BrushToolBase::AddOverlay(Overlay* overlay) {
    std::unique_ptr<Overlay> keep(overlay);
    EraseOverlays();
    overlays_.emplace(keep->id, std::move(keep));
    DrawOverlays();
}

void BrushToolBase::RemoveOverlay(uint32_t id) {
    auto it = overlays_.find(id);
    if (it == overlays_.end()) return;
    // Erasing comes before removal because the drawn position and the saved bytes live in the
    // overlay itself.
    EraseOverlays();
    overlays_.erase(it);
    DrawOverlays();
}

void BrushToolBase::ShowOverlay(uint32_t id) {
    auto it = overlays_.find(id);
    if (it == overlays_.end()) return;
    it->second->visible = 1;
    EraseOverlays();
    DrawOverlays();
}

void BrushToolBase::HideOverlay(uint32_t id) {
    auto it = overlays_.find(id);
    if (it == overlays_.end()) return;
    it->second->visible = 0;
    EraseOverlays();
    DrawOverlays();
}

// Changes only the target; the picture follows at the next EraseOverlays and DrawOverlays.
void BrushToolBase::MoveOverlay(uint32_t id, const Point& point) {
    auto it = overlays_.find(id);
    if (it != overlays_.end()) it->second->target = point;
}

// Handlers.

kvResult BrushToolBase::OnMouseEnter(kvIMouseEvent* event) {
    if (!HasBrush()) return kOk;
    PointRecord point{};
    kvResult r = event->GetPoint(&point);
    if (r < 0) return r;
    RefreshBrush();
    window_->HideCursor();
    MoveOverlay(kBrushOutline, Point(point));
    DrawOverlays();
    event->SetConsumed(1);
    return kOk;
}

kvResult BrushToolBase::OnMouseLeave(kvIMouseEvent* event) {
    if (!HasBrush()) return kOk;
    EraseOverlays();
    EndStroke();
    window_->ShowCursor();
    event->SetConsumed(1);
    return kOk;
}

kvResult BrushToolBase::OnMouseDown(kvIMouseEvent* event) {
    if (!HasBrush()) return kOk;
    PointRecord pr{};
    uint32_t buttons = 0;
    kvResult r = event->GetPoint(&pr);
    if (r < 0) return r;
    r = event->GetButtons(&buttons);
    if (r < 0) return r;
    event->SetConsumed(1);
    if (!(buttons & kButtonPrimary)) return kOk;
    // A second button going down while a stroke is open (the other button, a double click)
    // would begin a second change that no button-up ends: the open stroke goes on instead.
    if (strokeOpen_) return kOk;
    const Point point(pr);
    // The outline comes off before the change begins and before Dab blends, so inverted pixels are
    // not mixed into the paint.
    EraseOverlays();
    workspace_->BeginChange(nullptr, kChangeDisplayed, 0);
    workspace_->GetOpacity(&opacity_);
    // Outside 0 to 100 the blend weight would pass 65536 and wrap.
    opacity_ = std::min(std::max(opacity_, 0), 100);
    SetCurrentPoint(point);
    // With Shift held, the stroke runs straight from the last dab, even one of an earlier stroke.
    // The point (-1, -1) means there is no dab to start from.
    if ((buttons & kButtonShift) && lastDab_ != Point(-1, -1)) {
        StrokeTo(point);
    } else {
        Dab(point);
    }
    MoveOverlay(kBrushOutline, point);
    DrawOverlays();
    strokeOpen_ = 1;
    return kOk;
}

kvResult BrushToolBase::OnMouseUp(kvIMouseEvent* event) {
    if (!HasBrush()) return kOk;
    PointRecord pr{};
    kvResult r = event->GetPoint(&pr);
    if (r < 0) return r;
    axisLock_ = 0;
    event->SetConsumed(1);
    // The outline is removed before the change is closed, so the host is not handed a picture with
    // inverted pixels.
    EraseOverlays();
    EndStroke();
    MoveOverlay(kBrushOutline, Point(pr));
    DrawOverlays();
    return kOk;
}

kvResult BrushToolBase::OnMouseMove(kvIMouseEvent* event) {
    if (!HasBrush()) return kOk;
    PointRecord pr{};
    kvResult r = event->GetPoint(&pr);
    if (r < 0) return r;
    EraseOverlays();
    MoveOverlay(kBrushOutline, Point(pr));
    DrawOverlays();
    event->SetConsumed(1);
    return kOk;
}

kvResult BrushToolBase::OnMouseDrag(kvIMouseEvent* event) {
    if (!HasBrush()) return kOk;
    PointRecord pr{};
    uint32_t buttons = 0;
    kvResult r = event->GetPoint(&pr);
    if (r < 0) return r;
    r = event->GetButtons(&buttons);
    if (r < 0) return r;
    event->SetConsumed(1);
    if (!(buttons & kButtonPrimary)) return kOk;
    Point point(pr);
    // The pointer's own position is recorded before any axis lock, so travel_ counts the real
    // movement, including the part across the locked axis.
    SetCurrentPoint(point);
    if (buttons & kButtonShift) {
        // The axis is chosen once and kept until Shift or the button is released. A move of 7
        // across and 3 down from the last dab gives 1, which holds y; equal distances give 2,
        // which holds x.
        if (axisLock_ == 0) {
            const int32_t dx = point.x - lastDab_.x, dy = point.y - lastDab_.y;
            axisLock_ = std::abs(dx) > std::abs(dy) ? 1 : 2;
        }
    } else {
        axisLock_ = 0;
    }
    if (axisLock_ == 1) point.y = lastDab_.y;
    if (axisLock_ == 2) point.x = lastDab_.x;
    EraseOverlays();
    StrokeTo(point);
    MoveOverlay(kBrushOutline, point);
    DrawOverlays();
    return kOk;
}

// Keys are answered with kOk but not marked as consumed.
kvResult BrushToolBase::OnKeyDown(kvIKeyEvent*) { return kOk; }
kvResult BrushToolBase::OnKeyUp(kvIKeyEvent*) { return kOk; }

}  // namespace kuvo
