#pragma once
// A graphics context whose memory DC holds a native pixmap's bitmap: drawing goes into the
// pixmap, and the pixmap is copied to other contexts through the DIB drawing library.
#include "basic/graphic/win/PDGraphics.h"
#include "basic/graphic/win/PDNativePixmap.h"

namespace kuvo {

class Graphics;

class PDPixmapGraphics : public PDGraphics {
public:
    ~PDPixmapGraphics() override;

    // Draws the selected pixmap's sourceRect stretched into target's targetRect.
    void StretchTo(PDGraphics& target, const Rect& sourceRect, const Rect& targetRect) override;
    void BlitRectTo(PDGraphics& target, const Rect& rect) override;
    void BlitTo(PDGraphics& target) override;

    // Selects the pixmap's bitmap into the DC (the previous pixmap is deselected first); font
    // and colours carry over. A failed selection throws OSException.
    void SelectPixmap(PDNativePixmap* pixmap);
    PDNativePixmap* DeselectPixmap();
    PDNativePixmap* GetPixmap() const { return pixmap_; }

protected:
    explicit PDPixmapGraphics(PDNativePixmap* pixmap);

    PDNativePixmap* pixmap_ = nullptr;
    HGDIOBJ previousBitmap_ = nullptr;
};

}  // namespace kuvo
