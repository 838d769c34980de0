#pragma once
// The Color palette: the Workspace's foreground and background paint colours as two overlapping
// swatches, one of them active; the active colour's red, green and blue can be typed, picked in
// the system's colour dialog, or the two colours swapped. The Workspace owns the colours: the
// palette reads them back before every change and before painting.
#include <windows.h>

#include "base/interfaces/WorkspaceInterface.h"
#include "ui/PaletteBars.h"

namespace kuvo {

class Workspace;

class CColorBar : public CPaletteDialogBar {
public:
    static constexpr UINT kTemplate = 135;
    static constexpr int kForegroundFrame = 1026;
    static constexpr int kBackgroundFrame = 1036;
    static constexpr int kSwapPicture = 1038;
    static constexpr int kRedEdit = 1027;
    static constexpr int kGreenEdit = 1028;
    static constexpr int kBlueEdit = 1029;
    static constexpr int kSelectButton = 1035;
    static constexpr UINT kSwapBitmap = 139;

    explicit CColorBar(Workspace* workspace);
    ~CColorBar() override;

    BOOL Create(CWnd* parent, UINT style, UINT id);

    void SetForeground(const ColorValue& colour);
    void SetBackground(const ColorValue& colour);
    void Refresh();
    int GetActive() const { return active_; }
    const ColorValue& Foreground() const { return foreground_; }
    const ColorValue& Background() const { return background_; }
    // A swatch's rectangle in the palette's client coordinates (0 foreground, 1 background).
    RECT SwatchRect(int swatch) const;

    void OnUpdateCmdUI(CFrameWnd*, BOOL) override {}

    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnSelect();
    void OnRedChange() { OnComponentChange(0); }
    void OnGreenChange() { OnComponentChange(1); }
    void OnBlueChange() { OnComponentChange(2); }

    // The colour dialog's choice (tests replace it); false when the user cancelled.
    virtual bool PickColor(COLORREF& chosen);

private:
    void Read();
    void Push();
    void ShowEdits();
    void RepaintSwatch(int swatch);
    void Swap();
    void OnComponentChange(int component);
    ColorValue& Active() { return active_ == 0 ? foreground_ : background_; }

    Workspace* workspace_;
    ColorValue foreground_{255, 255, 255};
    ColorValue background_{0, 0, 0};
    int active_ = 0;
    bool pushing_ = false;
    HBITMAP swapBitmap_ = nullptr;
    DECLARE_MESSAGE_MAP()
};

}  // namespace kuvo
