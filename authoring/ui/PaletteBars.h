#pragma once
// The bases of the paint palettes: a toolbar (the Paint Tools palette) and a dialog bar (the
// Brushes and Color palettes) whose floating frame snaps to the screen, the main window and the
// other palettes.
#include "mfc/Frame.h"
#include "ui/PaletteSnapper.h"

namespace kuvo {

class CPaletteToolBar : public CToolBar {
public:
    // The bar's floating frame becomes the snapper's (and the first of the palette frames).
    void OnChildActivate();
    PaletteSnapper& Snapper() { return snapper_; }

private:
    PaletteSnapper snapper_;
    DECLARE_MESSAGE_MAP()
};

class CPaletteDialogBar : public CDialogBar {
public:
    void OnChildActivate();
    PaletteSnapper& Snapper() { return snapper_; }

private:
    PaletteSnapper snapper_;
    DECLARE_MESSAGE_MAP()
};

}  // namespace kuvo
