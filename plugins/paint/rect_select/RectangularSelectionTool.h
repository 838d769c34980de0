#pragma once
// The rectangular selection: rubber-band rectangles that replace, add to or remove from the
// host's selection mask, copy of the selected pixels to the clipboard, and paste as a floating
// selection that can be moved until it is committed as one paint step.
#include "paint/base/PaintToolBase.h"

namespace kuvo {

// {2E0FD4A3-3108-490A-8022-AAF13D80B665}
inline constexpr GUID CLSID_RectangularSelectionTool =
    KUVO_GUID(0x2E0FD4A3, 0x3108, 0x490A, 0x80, 0x22, 0xAA, 0xF1, 0x3D, 0x80, 0xB6, 0x65);

class SelectionToolBase : public PaintToolBase {
public:
    SelectionToolBase();
    ~SelectionToolBase() override;

    kvResult STDMETHODCALLTYPE Deactivate() override;
    kvResult HandleEvent(kvIEvent* event) override;

    virtual kvResult OnMouseDown(kvIMouseEvent* event);
    virtual kvResult OnMouseUp(kvIMouseEvent* event);
    virtual kvResult OnMouseDrag(kvIMouseEvent* event);
    virtual kvResult OnMouseMove(kvIMouseEvent* event);
    virtual kvResult OnKeyDown(kvIKeyEvent* event);
    virtual kvResult OnKeyUp(kvIKeyEvent* event);

    void CopySelection();
    void PasteFloating();
    void CommitFloating();
    const Rect& GetFloatingRect() const { return floating_; }

protected:
    void LiftFloating();
    void PlaceFloating();
    void BlitPixels(const Pixmap& source, const Point& p, bool blend);
    void DrawOutline(const Rect& r);
    Rect ClampToView(const Rect& r);

    BufferPixmap floatingPixels_;
    BufferPixmap backup_;
    Rect floating_;
    Rect drawn_;
    uint8_t dragging_ = 0;
    Point last_;
    Point press_;
};

class RectangularSelectionTool : public SelectionToolBase {
public:
    RectangularSelectionTool();

    kvResult OnMouseDown(kvIMouseEvent* event) override;
    kvResult OnMouseUp(kvIMouseEvent* event) override;
    kvResult OnMouseDrag(kvIMouseEvent* event) override;
    kvResult OnMouseMove(kvIMouseEvent* event) override;
    kvResult OnKeyDown(kvIKeyEvent* event) override;
    kvResult OnKeyUp(kvIKeyEvent* event) override;

private:
    void EraseRubberBand();
    void DrawRubberBand(const Rect& r);

    Point anchor_ = Point(-1, -1);
    Rect rubberBand_;
};

}  // namespace kuvo
