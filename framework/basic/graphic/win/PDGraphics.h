#pragma once
// A graphics context over a GDI device context. It keeps the drawing state its callers set
// (colours, pen width, font, palette) and a bounds rectangle that places its own origin inside
// the device context: every point and rectangle a caller gives is relative to the bounds'
// top-left corner, and rectangles are clamped to the bounds.
#include <windows.h>

#include "basic/graphic/Font.h"
#include "basic/graphic/Palette.h"
#include "basic/graphic/PixelFormat.h"

namespace kuvo {

class PDGraphics : public virtual Object {
public:
    ~PDGraphics() override;
    PDGraphics(const PDGraphics&) = delete;
    PDGraphics& operator=(const PDGraphics&) = delete;

    // Takes the DC (one made by this context is deleted first), records its font, palette, brush
    // and pen, and with all-zero bounds takes the device's size as the bounds.
    virtual void Attach(HDC dc);
    virtual HDC GetHDC() const { return dc_; }
    // Puts the DC's own font, brush and pen back (deleting ours), gives up its palette, forgets
    // the DC and returns it.
    virtual HDC RestoreObjects();
    virtual void DrawLine(const Point& from, const Point& to);
    virtual void FrameEllipse(const Point& centre, const Size& size);
    virtual void FillEllipse(const Point& centre, const Size& size);
    virtual void FrameRect(const Rect& rect);
    virtual void FillRect(const Rect& rect);
    // Lines from each point to the next, closed when there are more than two.
    virtual void FramePolygon(const Point* points, int32_t count);
    // Nothing for fewer than three points; filled with the alternate rule.
    virtual void FillPolygon(const Point* points, int32_t count);
    virtual void FrameRoundRect(const Rect& rect, int32_t cornerWidth, int32_t cornerHeight);
    virtual void FillRoundRect(const Rect& rect, int32_t cornerWidth, int32_t cornerHeight);
    // Angles in whole degrees, counter-clockwise from three o'clock, as GDI draws arcs; the arc
    // runs from start through sweep degrees of the ellipse inside rect.
    virtual void DrawArc(const Rect& rect, int32_t start, int32_t sweep);
    virtual void FillPie(const Rect& rect, int32_t start, int32_t sweep);
    virtual void SetPalette(const Palette& palette);
    virtual Palette& GetPalette() { return palette_; }
    virtual void Flush() {}
    // The foreground colour draws pens, fills and text.
    virtual void SetForeColor(const Color& colour);
    virtual Color GetForeColor() const { return foreColour_; }
    // The background colour fills the gaps behind text.
    virtual void SetBackColor(const Color& colour);
    virtual Color GetBackColor() const { return backColour_; }
    virtual void SetPenWidth(int32_t width);
    virtual Size GetPenSize() const;
    virtual void SetFont(const Font& font);
    virtual Font GetFont() const { return font_; }
    virtual void SetClipRect(const Rect& rect);
    // In device coordinates.
    virtual Rect GetClipRect() const;
    // A point outside the bounds is skipped (nothing drawn, the colour is returned as given);
    // else the colour GDI set.
    virtual Color SetPixel(const Point& point, const Color& colour);
    virtual Color GetPixel(const Point& point) const;
    // Copies sourceRect of this context, stretched, into targetRect of target.
    virtual void StretchTo(PDGraphics& target, const Rect& sourceRect, const Rect& targetRect);
    virtual void BlitRectTo(PDGraphics& target, const Rect& rect);
    virtual void BlitTo(PDGraphics& target);
    // The size the text needs wrapped at word breaks to the rect's width.
    virtual Size MeasureText(const String& text, const Rect& rect);
    // Left-aligned from the top, wrapped at word breaks, in the foreground colour.
    virtual void DrawText(const String& text, const Rect& rect);
    virtual PixelFormat GetPixelFormat() const;
    virtual Rect GetBounds() const { return bounds_; }
    virtual void SetBounds(const Rect& rect);

    // Caller coordinates to device coordinates, and the clamping to the bounds.
    Point ToDevice(const Point& p) const { return Point(p.x + bounds_.left, p.y + bounds_.top); }
    Rect ToDeviceClamped(const Rect& r) const;

protected:
    PDGraphics();  // over a memory DC of its own
    explicit PDGraphics(HDC dc);

    void RebuildPenAndBrush();
    // Replaces the DC's current object, deleting the replaced one unless it is the DC's own.
    void SelectReplacing(HGDIOBJ object, HGDIOBJ initial);

    HDC dc_ = nullptr;
    Color foreColour_ = Color::Black;
    Color backColour_ = Color::White;
    Font font_;
    Palette palette_;
    int32_t penWidth_ = 1;
    bool ownsDC_ = false;
    Rect bounds_;
    HGDIOBJ initialFont_ = nullptr;
    HGDIOBJ initialBrush_ = nullptr;
    HGDIOBJ initialPen_ = nullptr;
    HGDIOBJ initialPalette_ = nullptr;
};

}  // namespace kuvo
