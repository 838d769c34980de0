/*
 * Runs a brush palette and its options dialog, with the number fields as the hub. A slider move
 * just writes its field; the field's change message then either corrects an out-of-range number or
 * sets the slider, and for opacity also tells the Workspace. Slider ranges therefore have to be
 * set before the first number is written. Scroll bar movements become the grid's top row, and
 * adding a brush updates the scroll range.
 */
#include "ui/BrushesBar.h"

#include <cstdio>
#include <cstdlib>

#include "core/Workspace.h"

namespace kuvo {

namespace {

void SetNumber(HWND window, int id, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    ::SetDlgItemTextA(window, id, text);
}

// The field's text as a decimal integer, 0 when it is no number.
int ReadNumber(HWND window, int id) {
    char text[32] = {};
    ::GetDlgItemTextA(window, id, text, int(sizeof text));
    // Leading digits count: "12x" gives 12, and "-3" stays negative.
    return std::atoi(text);
}

}  // namespace

BEGIN_MESSAGE_MAP(CBrushOptionsDlg, CDialog)
ON_WM_HSCROLL()
ON_EN_CHANGE(CBrushOptionsDlg::kDiameterEdit, OnDiameterChange)
ON_EN_CHANGE(CBrushOptionsDlg::kHardnessEdit, OnHardnessChange)
END_MESSAGE_MAP()

BOOL CBrushOptionsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Until its range is set a trackbar runs from 0 to 100, and OnEditChange would cut a diameter
    // of 120 to 100.
    SendDlgItemMessage(kDiameterSlider, TBM_SETRANGE, FALSE, MAKELPARAM(1, kMaxDiameter));
    SendDlgItemMessage(kHardnessSlider, TBM_SETRANGE, FALSE, MAKELPARAM(0, 100));
    SetNumber(m_hWnd, kDiameterEdit, diameter);
    SetNumber(m_hWnd, kHardnessEdit, hardness);
    return TRUE;
}

void CBrushOptionsDlg::OnHScroll(UINT, UINT, CScrollBar* bar) {
    if (!bar) return;
    const int id = bar->GetDlgCtrlID();
    const int edit = id == kDiameterSlider ? kDiameterEdit : id == kHardnessSlider ? kHardnessEdit : 0;
    if (edit) SetNumber(m_hWnd, edit, int(SendDlgItemMessage(id, TBM_GETPOS)));
}

// For the diameter, 200 is rewritten as 128 and an emptied field as 1. An emptied hardness counts
// as 0, which is in range, so that field stays empty.
void CBrushOptionsDlg::OnEditChange(int edit, int slider) {
    const int value = ReadNumber(m_hWnd, edit);
    const int minimum = int(SendDlgItemMessage(slider, TBM_GETRANGEMIN));
    const int maximum = int(SendDlgItemMessage(slider, TBM_GETRANGEMAX));
    // A corrected text comes back here and then sets the slider.
    if (value > maximum)
        SetNumber(m_hWnd, edit, maximum);
    else if (value < minimum)
        SetNumber(m_hWnd, edit, minimum);
    else
        SendDlgItemMessage(slider, TBM_SETPOS, TRUE, value);
}

void CBrushOptionsDlg::OnOK() {
    // The sliders hold the last value that was in range, so they are read instead of the fields'
    // text.
    diameter = int(SendDlgItemMessage(kDiameterSlider, TBM_GETPOS));
    hardness = int(SendDlgItemMessage(kHardnessSlider, TBM_GETPOS));
    EndDialog(IDOK);
}

BEGIN_MESSAGE_MAP(CBrushesBar, CPaletteDialogBar)
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_WM_DESTROY()
ON_EN_CHANGE(CBrushesBar::kOpacityEdit, OnOpacityChange)
END_MESSAGE_MAP()

CBrushesBar::CBrushesBar(Workspace* workspace) : BrushGrid(3, 3, workspace) {
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    // COLORREF keeps red in the low byte but the grid keeps blue there, so the two change places.
    SetBackgroundColor((uint32_t(GetRValue(face)) << 16) | (uint32_t(GetGValue(face)) << 8) |
                       GetBValue(face));
}

CBrushesBar::~CBrushesBar() { BrushGrid::Detach(); }

BOOL CBrushesBar::Create(CWnd* parent, UINT style, UINT id) {
    if (!CDialogBar::Create(parent, kTemplate, style, id)) return FALSE;
    BrushGrid::Attach(::GetDlgItem(m_hWnd, kGridId));
    SendDlgItemMessage(kOpacitySlider, TBM_SETRANGE, FALSE, MAKELPARAM(0, 100));
    ::EnableWindow(::GetDlgItem(m_hWnd, kScrollId), FALSE);
    SetOpacity(opacity_);
    return TRUE;
}

void CBrushesBar::OnDestroy() {
    // A parent gets WM_DESTROY before its children are destroyed, so the grid window still exists
    // and can be given back.
    BrushGrid::Detach();
    Default();
}

void CBrushesBar::SetOpacity(int value) {
    opacity_ = value;
    if (workspace_) workspace_->SetOpacity(value);
    // Writing the field runs OnOpacityChange, which sets the slider and turns a value such as 150
    // into 100.
    if (m_hWnd) SetNumber(m_hWnd, kOpacityEdit, value);
}

void CBrushesBar::OnOpacityChange() {
    const int value = ReadNumber(m_hWnd, kOpacityEdit);
    // An out-of-range value stands here until SetNumber below brings the change message back with
    // 0 or 100.
    opacity_ = value;
    if (value < 0) {
        SetNumber(m_hWnd, kOpacityEdit, 0);
    } else if (value <= 100) {
        SendDlgItemMessage(kOpacitySlider, TBM_SETPOS, TRUE, value);
        if (workspace_) workspace_->SetOpacity(value);
    } else {
        SetNumber(m_hWnd, kOpacityEdit, 100);
    }
}

void CBrushesBar::OnHScroll(UINT, UINT, CScrollBar* bar) {
    if (bar && bar->GetDlgCtrlID() == kOpacitySlider)
        SetNumber(m_hWnd, kOpacityEdit, int(SendDlgItemMessage(kOpacitySlider, TBM_GETPOS)));
}

void CBrushesBar::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
    HWND scroll = ::GetDlgItem(m_hWnd, kScrollId);
    if (!bar || bar->m_hWnd != scroll) return;
    int minimum = 0, maximum = 0;
    ::GetScrollRange(scroll, SB_CTL, &minimum, &maximum);
    int position = ::GetScrollPos(scroll, SB_CTL);
    // The pos argument counts just while the thumb is dragged. Line and page steps both move one
    // row, and codes such as SB_ENDSCROLL change nothing.
    switch (code) {
        case SB_LINEUP:
        case SB_PAGEUP:
            if (position > minimum) --position;
            break;
        case SB_LINEDOWN:
        case SB_PAGEDOWN:
            if (position < maximum) ++position;
            break;
        case SB_THUMBTRACK:
            position = int(pos);
            break;
        case SB_TOP:
            position = minimum;
            break;
        case SB_BOTTOM:
            position = maximum;
            break;
        default:
            return;
    }
    ::SetScrollPos(scroll, SB_CTL, position, TRUE);
    SetTopRow(position);
}

void CBrushesBar::SetScrollPosition(int row) {
    if (m_hWnd) ::SetScrollPos(::GetDlgItem(m_hWnd, kScrollId), SB_CTL, row, TRUE);
    SetTopRow(row);
}

void CBrushesBar::AddItem(Brush* brush) {
    // A new brush made in Press arrives here too, through the virtual call.
    BrushGrid::AddItem(brush);
    UpdateScrollRange();
}

void CBrushesBar::UpdateScrollRange() {
    if (!m_hWnd) return;
    HWND scroll = ::GetDlgItem(m_hWnd, kScrollId);
    const int n = GetItemCount();
    // The maximum is (n - 8) / 3 rounded up: 9 to 11 brushes scroll one row, 12 scroll two. This
    // keeps the empty cell after the last brush reachable.
    if (n > kVisibleBrushes) {
        ::EnableWindow(scroll, TRUE);
        ::SetScrollRange(scroll, SB_CTL, 0, (n - kVisibleBrushes + 2) / 3, TRUE);
    } else {
        ::EnableWindow(scroll, FALSE);
    }
}

bool CBrushesBar::EditItem(Brush* brush) {
    CBrushOptionsDlg dialog(CWnd::FromHandle(m_hWnd));
    dialog.diameter = int(brush->GetDiameter());
    dialog.hardness = int(brush->GetHardness());
    // The dialog works on copies, so cancelling leaves the brush unchanged, and Press then neither
    // adds nor selects it.
    if (dialog.DoModal() != IDOK) return false;
    brush->SetDiameter(uint32_t(dialog.diameter));
    brush->SetHardness(uint32_t(dialog.hardness));
    return true;
}

}  // namespace kuvo
