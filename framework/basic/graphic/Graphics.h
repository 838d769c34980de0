#pragma once
// The graphics contexts the system creates: over a DC a window lends, over a memory DC of its
// own, or drawing into a native pixmap.
#include "basic/graphic/win/PDGraphics.h"
#include "basic/graphic/win/PDPixmapGraphics.h"

namespace kuvo {

class Graphics : public PDGraphics {
public:
    // A memory DC compatible with the screen, deleted with the context.
    Graphics() = default;
    // A lent DC: given back to its lender through RestoreObjects.
    explicit Graphics(HDC dc) : PDGraphics(dc) {}
};

class PixmapGraphics : public PDPixmapGraphics {
public:
    explicit PixmapGraphics(PDNativePixmap* pixmap = nullptr) : PDPixmapGraphics(pixmap) {}
};

}  // namespace kuvo
