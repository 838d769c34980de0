#pragma once
// The Brushes palette: the brush grid with its scroll bar and the paint opacity as a slider and a
// number field; a double click on a brush, or a click on the empty cell, opens Brush Options.
#include <windows.h>

#include "mfc/Dialog.h"
#include "ui/BrushGrid.h"
#include "ui/PaletteBars.h"

namespace kuvo {

class Workspace;

// Diameter and hardness of one brush, each a slider with a number field.
class CBrushOptionsDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 106;
    static constexpr int kDiameterSlider = 1019;
    static constexpr int kHardnessSlider = 1020;
    static constexpr int kDiameterEdit = 1021;
    static constexpr int kHardnessEdit = 1022;
    static constexpr int kMaxDiameter = 128;

    explicit CBrushOptionsDlg(CWnd* parent = nullptr) : CDialog(kTemplate, parent) {}

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnDiameterChange() { OnEditChange(kDiameterEdit, kDiameterSlider); }
    void OnHardnessChange() { OnEditChange(kHardnessEdit, kHardnessSlider); }

    int diameter = 1;
    int hardness = 0;

private:
    void OnEditChange(int edit, int slider);
    DECLARE_MESSAGE_MAP()
};

class CBrushesBar : public CPaletteDialogBar, public BrushGrid {
public:
    static constexpr UINT kTemplate = 134;
    static constexpr int kGridId = 1024;
    static constexpr int kScrollId = 1025;
    static constexpr int kOpacitySlider = 1030;
    static constexpr int kOpacityEdit = 1031;
    // Brushes that fit without scrolling.
    static constexpr int kVisibleBrushes = 8;

    explicit CBrushesBar(Workspace* workspace);
    ~CBrushesBar() override;

    // The bar from its template, then its controls set up.
    BOOL Create(CWnd* parent, UINT style, UINT id);

    void SetOpacity(int value);
    int GetOpacity() const { return opacity_; }
    void SetScrollPosition(int row);
    int GetScrollPosition() const { return GetTopRow(); }

    void AddItem(Brush* brush) override;
    bool EditItem(Brush* brush) override;

    // The palette's controls are its own: nothing of them is routed to commands.
    void OnUpdateCmdUI(CFrameWnd*, BOOL) override {}

    void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnOpacityChange();
    void OnDestroy();

private:
    void UpdateScrollRange();
    int opacity_ = 100;
    DECLARE_MESSAGE_MAP()
};

}  // namespace kuvo
