/*
 * Draws shapes, text and copies through a GDI device context. Attach records the objects the DC
 * came with; the colour, pen and font setters then build new GDI objects and swap them in through
 * SelectReplacing, and RestoreObjects puts the recorded ones back before the DC is let go. Shapes
 * are only shifted by the bounds' origin, while clip and text rectangles are clamped to the bounds
 * as well. Frame and fill methods make the same GDI calls for rectangles and ellipses; framing
 * just selects a hollow brush first.
 */
#include "basic/graphic/win/PDGraphics.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "basic/simple/Exception.h"

namespace kuvo {

namespace {

int32_t Clamp(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }

// Selects the stock hollow brush for one call and puts the previous brush back.
class HollowBrush {
public:
    explicit HollowBrush(HDC dc) : dc_(dc), previous_(SelectObject(dc, GetStockObject(HOLLOW_BRUSH))) {}
    // Runs also when a frame method throws through Fail, so the hollow brush does not stay behind
    // and empty later fills.
    ~HollowBrush() { SelectObject(dc_, previous_); }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// Call this directly after the failing GDI call, since another call in between may change the last
// error.
void Fail() { KUVO_THROW(OSException, kNoDetail, int(GetLastError())); }

}  // namespace

PDGraphics::PDGraphics() {
    // A new memory DC holds a 1 by 1 monochrome bitmap until a larger one is selected into it.
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) Fail();
    ownsDC_ = true;
    Attach(dc);
}

PDGraphics::PDGraphics(HDC dc) { Attach(dc); }

PDGraphics::~PDGraphics() {
    if (ownsDC_) {
        // Our objects must leave the DC before it is deleted. The result is null if RestoreObjects
        // has already given the DC up.
        HDC dc = RestoreObjects();
        if (dc) DeleteDC(dc);
    }
}

void PDGraphics::Attach(HDC dc) {
    if (dc_) {
        // This must precede the assignments below, which overwrite the handles it restores from.
        // Attaching the DC already held restores it and records it afresh; the comparison with dc
        // keeps it from being deleted.
        HDC old = RestoreObjects();
        // Only a DC of our own is ours to delete; a lent one goes back to its lender untouched.
        if (ownsDC_ && old && old != dc) DeleteDC(old);
    }
    dc_ = dc;
    if (!dc_) return;
    initialFont_ = GetCurrentObject(dc_, OBJ_FONT);
    if (initialFont_) font_.SetFromHandle(static_cast<HFONT>(initialFont_));
    initialPalette_ = GetCurrentObject(dc_, OBJ_PAL);
    palette_.SetHandle(static_cast<HPALETTE>(initialPalette_));
    initialBrush_ = GetCurrentObject(dc_, OBJ_BRUSH);
    initialPen_ = GetCurrentObject(dc_, OBJ_PEN);
    // Bounds set earlier survive a change of DC. SetBoundsRect only sets the rectangle in which
    // GDI accumulates drawing extents; it does not clip.
    if (bounds_.IsEmpty()) {
        bounds_ = Rect(kZeroPoint, Size(GetDeviceCaps(dc_, HORZRES), GetDeviceCaps(dc_, VERTRES)));
    } else {
        PDRect r(bounds_);
        SetBoundsRect(dc_, reinterpret_cast<RECT*>(&r), DCB_ACCUMULATE | DCB_RESET);
    }
}

void PDGraphics::SelectReplacing(HGDIOBJ object, HGDIOBJ initial) {
    // The new object goes in first because GDI objects must not be deleted while selected.
    // Comparing with object covers selecting the same handle twice, where deletion would hit the
    // one in use.
    HGDIOBJ replaced = SelectObject(dc_, object);
    if (replaced && replaced != initial && replaced != object) DeleteObject(replaced);
}

HDC PDGraphics::RestoreObjects() {
    // The DC's own palette is neither deleted nor deselected; one that SetPalette made from
    // entries is put out of the DC and deleted, so it does not outlive the context.
    HPALETTE mine = palette_.DetachHandle();
    if (dc_ && mine && mine != initialPalette_) {
        if (initialPalette_) SelectPalette(dc_, static_cast<HPALETTE>(initialPalette_), FALSE);
        DeleteObject(mine);
    }
    if (dc_) {
        for (HGDIOBJ initial : {initialFont_, initialBrush_, initialPen_}) {
            if (!initial) continue;
            HGDIOBJ replaced = SelectObject(dc_, initial);
            if (replaced && replaced != initial) DeleteObject(replaced);
        }
    }
    // With dc_ and the recorded handles cleared, a second call touches nothing and returns null.
    initialFont_ = initialBrush_ = initialPen_ = initialPalette_ = nullptr;
    HDC dc = dc_;
    dc_ = nullptr;
    return dc;
}

// With bounds (10, 10, 110, 60), the rectangle (-5, 0, 200, 20) shifts to (5, 10, 210, 30) and
// clamps to (10, 10, 110, 30). One wholly outside collapses to zero width or height at the nearest
// edge.
Rect PDGraphics::ToDeviceClamped(const Rect& r) const {
    Rect d(r.left + bounds_.left, r.top + bounds_.top, r.right + bounds_.left, r.bottom + bounds_.top);
    d.left = Clamp(d.left, bounds_.left, bounds_.right);
    d.right = Clamp(d.right, bounds_.left, bounds_.right);
    d.top = Clamp(d.top, bounds_.top, bounds_.bottom);
    d.bottom = Clamp(d.bottom, bounds_.top, bounds_.bottom);
    return d;
}

void PDGraphics::DrawLine(const Point& from, const Point& to) {
    Point a = ToDevice(from), b = ToDevice(to);
    if (!MoveToEx(dc_, a.x, a.y, nullptr)) Fail();
    // LineTo leaves out the end point: a one-pixel line from x 0 to x 5 paints columns 0 to 4.
    if (!LineTo(dc_, b.x, b.y)) Fail();
}

void PDGraphics::FrameEllipse(const Point& centre, const Size& size) {
    Point c = ToDevice(centre);
    HollowBrush hollow(dc_);
    // Halving truncates, so a width of 7 reaches 3 to either side of the centre and the box is 6
    // wide.
    if (!Ellipse(dc_, c.x - size.width / 2, c.y - size.height / 2, c.x + size.width / 2,
                 c.y + size.height / 2))
        Fail();
}

void PDGraphics::FillEllipse(const Point& centre, const Size& size) {
    Point c = ToDevice(centre);
    if (!Ellipse(dc_, c.x - size.width / 2, c.y - size.height / 2, c.x + size.width / 2,
                 c.y + size.height / 2))
        Fail();
}

void PDGraphics::FrameRect(const Rect& rect) {
    Point a = ToDevice(rect.GetOrigin());
    HollowBrush hollow(dc_);
    if (!Rectangle(dc_, a.x, a.y, a.x + rect.GetWidth(), a.y + rect.GetHeight())) Fail();
}

void PDGraphics::FillRect(const Rect& rect) {
    Point a = ToDevice(rect.GetOrigin());
    if (!Rectangle(dc_, a.x, a.y, a.x + rect.GetWidth(), a.y + rect.GetHeight())) Fail();
}

void PDGraphics::FramePolygon(const Point* points, int32_t count) {
    if (count <= 0 || !points) return;
    for (int32_t i = 0; i + 1 < count; ++i) DrawLine(points[i], points[i + 1]);
    // Three points give two lines from the loop plus this closing one; two points give a single
    // line and one point gives none.
    if (count > 2) DrawLine(points[count - 1], points[0]);
}

void PDGraphics::FillPolygon(const Point* points, int32_t count) {
    if (count < 3 || !points) return;
    std::vector<POINT> device(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        Point p = ToDevice(points[i]);
        device[size_t(i)] = POINT{p.x, p.y};
    }
    INT counts[1] = {count};
    // PolyPolygon closes the figure itself, so the first point need not be repeated. It takes one
    // count for each polygon, here just one.
    if (!PolyPolygon(dc_, device.data(), counts, 1)) Fail();
}

void PDGraphics::FrameRoundRect(const Rect& rect, int32_t cornerWidth, int32_t cornerHeight) {
    Point a = ToDevice(rect.GetOrigin());
    HollowBrush hollow(dc_);
    if (!RoundRect(dc_, a.x, a.y, a.x + rect.GetWidth(), a.y + rect.GetHeight(), cornerWidth, cornerHeight))
        Fail();
}

void PDGraphics::FillRoundRect(const Rect& rect, int32_t cornerWidth, int32_t cornerHeight) {
    Point a = ToDevice(rect.GetOrigin());
    if (!RoundRect(dc_, a.x, a.y, a.x + rect.GetWidth(), a.y + rect.GetHeight(), cornerWidth, cornerHeight))
        Fail();
}

namespace {

// The point on the ray from the centre of r at the angle (degrees, counter-clockwise, y down).
POINT Radial(const Rect& r, int32_t degrees) {
    // GDI uses only the direction from the centre, so the point may lie off the ellipse. Scaling
    // by width and height makes 45 degrees aim at the rectangle's corner: for (0, 0, 200, 100) the
    // result is (241, -21). The sine is subtracted because y grows downwards.
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    return POINT{int32_t(std::lround(cx + r.GetWidth() * std::cos(a))),
                 int32_t(std::lround(cy - r.GetHeight() * std::sin(a)))};
}

}  // namespace

void PDGraphics::DrawArc(const Rect& rect, int32_t start, int32_t sweep) {
    Point a = ToDevice(rect.GetOrigin());
    Rect d(a, rect.GetSize());
    POINT from = Radial(d, start), to = Radial(d, start + sweep);
    // The direction stays set in the DC, so it is chosen on each call. Start 90 with sweep -90
    // runs clockwise from twelve to three o'clock. A sweep of 360 makes both end points equal,
    // which Arc draws as the whole ellipse.
    SetArcDirection(dc_, sweep < 0 ? AD_CLOCKWISE : AD_COUNTERCLOCKWISE);
    if (!Arc(dc_, d.left, d.top, d.right, d.bottom, from.x, from.y, to.x, to.y)) Fail();
}

void PDGraphics::FillPie(const Rect& rect, int32_t start, int32_t sweep) {
    Point a = ToDevice(rect.GetOrigin());
    Rect d(a, rect.GetSize());
    POINT from = Radial(d, start), to = Radial(d, start + sweep);
    SetArcDirection(dc_, sweep < 0 ? AD_CLOCKWISE : AD_COUNTERCLOCKWISE);
    // Pie joins both arc ends to the centre, outlines the wedge with the current pen and fills it
    // with the current brush.
    if (!Pie(dc_, d.left, d.top, d.right, d.bottom, from.x, from.y, to.x, to.y)) Fail();
}

void PDGraphics::SetPalette(const Palette& palette) {
    // A handle that is still the DC's own palette is let go before the new entries are assigned.
    if (palette_.CreateHandle() == initialPalette_) palette_.DetachHandle();
    palette_.Assign(palette);
    HPALETTE handle = palette_.CreateHandle();
    // This only selects the palette; its colours are not realized here.
    if (handle && dc_) SelectPalette(dc_, handle, FALSE);
}

// Pen and brush get the same colour, so a filled shape shows no separate outline. Until this first
// runs, shapes use the pen and brush the DC came with.
void PDGraphics::RebuildPenAndBrush() {
    HBRUSH brush = CreateSolidBrush(foreColour_.GetValue());
    if (!brush) Fail();
    SelectReplacing(brush, initialBrush_);
    // GDI draws a pen of width 0 one pixel wide.
    HPEN pen = CreatePen(PS_SOLID, penWidth_, foreColour_.GetValue());
    if (!pen) Fail();
    SelectReplacing(pen, initialPen_);
}

void PDGraphics::SetForeColor(const Color& colour) {
    foreColour_ = colour;
    RebuildPenAndBrush();
}

void PDGraphics::SetBackColor(const Color& colour) {
    backColour_ = colour;
    RebuildPenAndBrush();
    if (::SetBkColor(dc_, colour.GetValue()) == CLR_INVALID) Fail();
}

void PDGraphics::SetPenWidth(int32_t width) {
    penWidth_ = width;
    RebuildPenAndBrush();
}

Size PDGraphics::GetPenSize() const {
    // The query only tests that the DC answers; the size comes from penWidth_.
    if (!GetCurrentObject(dc_, OBJ_BRUSH)) Fail();
    return Size(penWidth_, penWidth_);
}

void PDGraphics::SetFont(const Font& font) {
    font_ = font;
    HFONT handle = font_.MakeHandle();
    // When no font can be made, the DC keeps its previous font although GetFont already returns
    // the new description.
    if (handle) SelectReplacing(handle, initialFont_);
}

void PDGraphics::SetClipRect(const Rect& rect) {
    Rect d = ToDeviceClamped(rect);
    HRGN region = CreateRectRgn(d.left, d.top, d.right, d.bottom);
    if (!region) Fail();
    // SelectClipRgn works on a copy, so the region can be deleted at once. It replaces the earlier
    // clip instead of intersecting with it. The last error is saved before DeleteObject can change
    // it.
    int r = SelectClipRgn(dc_, region);
    DWORD error = GetLastError();
    DeleteObject(region);
    if (r == ERROR) KUVO_THROW(OSException, kNoDetail, int(error));
}

Rect PDGraphics::GetClipRect() const {
    RECT r;
    if (GetClipBox(dc_, &r) == ERROR) Fail();
    return Rect(r.left, r.top, r.right, r.bottom);
}

Color PDGraphics::SetPixel(const Point& point, const Color& colour) {
    Point d = ToDevice(point);
    if (!bounds_.Contains(d)) return colour;
    // GDI returns the colour it really painted, which may be an approximation. A point inside the
    // bounds but outside the clip region yields CLR_INVALID and so throws.
    COLORREF set = ::SetPixel(dc_, d.x, d.y, colour.GetValue());
    if (set == CLR_INVALID) Fail();
    Color result;
    result.SetValue(set);
    return result;
}

Color PDGraphics::GetPixel(const Point& point) const {
    Point d = ToDevice(point);
    Color result;
    result.SetValue(::GetPixel(dc_, d.x, d.y));
    return result;
}

void PDGraphics::StretchTo(PDGraphics& target, const Rect& sourceRect, const Rect& targetRect) {
    // Each rectangle is clamped on its own, so overhang changes the scale: a 100-wide source cut
    // to 50 fills a 100-wide target at double width.
    Rect to = target.ToDeviceClamped(targetRect);
    Rect from = ToDeviceClamped(sourceRect);
    HDC targetDC = target.GetHDC();
    HPALETTE halftone = CreateHalftonePalette(targetDC);
    HPALETTE previous = halftone ? SelectPalette(targetDC, halftone, FALSE) : nullptr;
    if (halftone) RealizePalette(targetDC);
    SetStretchBltMode(targetDC, HALFTONE);
    // GDI requires the brush origin to be set again after switching to HALFTONE, or the brush
    // pattern may be misaligned.
    SetBrushOrgEx(targetDC, 0, 0, nullptr);
    StretchBlt(targetDC, to.left, to.top, to.GetWidth(), to.GetHeight(), dc_, from.left, from.top,
               from.GetWidth(), from.GetHeight(), SRCCOPY);
    if (halftone) {
        // The previous palette goes back first, so the halftone one is no longer selected when it
        // is deleted.
        SelectPalette(targetDC, previous, FALSE);
        DeleteObject(halftone);
    }
}

void PDGraphics::BlitRectTo(PDGraphics& target, const Rect& rect) {
    // The rectangle sets place and size in the target only; reading starts at the top-left of this
    // context's bounds, without scaling.
    Rect to = target.ToDeviceClamped(rect);
    BitBlt(target.GetHDC(), to.left, to.top, to.GetWidth(), to.GetHeight(), dc_, bounds_.left, bounds_.top,
           SRCCOPY);
}

void PDGraphics::BlitTo(PDGraphics& target) {
    // Bounds are already device coordinates, so they must not be shifted again.
    Rect to = target.GetBounds();
    BitBlt(target.GetHDC(), to.left, to.top, to.GetWidth(), to.GetHeight(), dc_, bounds_.left, bounds_.top,
           SRCCOPY);
}

Size PDGraphics::MeasureText(const String& text, const Rect& rect) {
    Rect d = ToDeviceClamped(rect);
    RECT r{d.left, 0, d.right, 0};
    // DT_CALCRECT draws nothing and adjusts r instead: the bottom grows with the wrapped lines,
    // and the right edge moves out if a single word is wider than the rectangle.
    if (!::DrawTextA(dc_, text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK)) Fail();
    return Size(r.right - r.left, r.bottom - r.top);
}

void PDGraphics::DrawText(const String& text, const Rect& rect) {
    Rect d = ToDeviceClamped(rect);
    if (text.empty()) return;
    COLORREF previous = SetTextColor(dc_, foreColour_.GetValue());
    RECT r{d.left, d.top, d.right, d.bottom};
    // Without DT_NOCLIP, text that does not fit is cut off at the rectangle.
    if (!::DrawTextA(dc_, text.c_str(), int(text.size()), &r, DT_WORDBREAK)) Fail();
    SetTextColor(dc_, previous);
}

PixelFormat PDGraphics::GetPixelFormat() const {
    switch (GetDeviceCaps(dc_, BITSPIXEL)) {
        case 1:
            return kFormat1;
        case 4:
            return kFormat4;
        case 8:
            return kFormat8;
        case 16:
            return kFormatL565;
        case 24:
            return kFormat24BG;
        case 32:
            return kFormatBGRA;
        default:
            // Reached only for depths not listed above; a palette device with 256 entries then
            // counts as 8-bit.
            if ((GetDeviceCaps(dc_, RASTERCAPS) & RC_PALETTE) && GetDeviceCaps(dc_, SIZEPALETTE) == 256)
                return kFormat8;
            return kNoFormat;
    }
}

void PDGraphics::SetBounds(const Rect& rect) {
    // Later drawing uses the new origin at once, but an existing clip region stays where it was.
    // Without a DC the rectangle is just kept, and Attach applies it unless it is empty.
    bounds_ = rect;
    if (dc_) {
        PDRect r(bounds_);
        SetBoundsRect(dc_, reinterpret_cast<RECT*>(&r), DCB_ACCUMULATE | DCB_RESET);
    }
}

}  // namespace kuvo
