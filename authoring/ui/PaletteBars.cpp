#include "ui/PaletteBars.h"

namespace kuvo {

namespace {
// The frame a floating bar lives in; null while the bar is docked or has none.
HWND FloatingFrame(const CControlBar& bar) {
    CFrameWnd* frame = bar.GetParentFrame();
    return frame && bar.IsFloating() ? frame->m_hWnd : nullptr;
}
}  // namespace

BEGIN_MESSAGE_MAP(CPaletteToolBar, CToolBar)
ON_WM_CHILDACTIVATE()
END_MESSAGE_MAP()

void CPaletteToolBar::OnChildActivate() {
    snapper_.Attach(FloatingFrame(*this));
    CToolBar::OnChildActivate();
}

BEGIN_MESSAGE_MAP(CPaletteDialogBar, CDialogBar)
ON_WM_CHILDACTIVATE()
END_MESSAGE_MAP()

void CPaletteDialogBar::OnChildActivate() {
    snapper_.Attach(FloatingFrame(*this));
    CDialogBar::OnChildActivate();
}

}  // namespace kuvo
