#pragma once
// The progress bar of the authoring program's progress displays: a progress control of a dialog
// template that paints itself, a bar filled solid or with a blue-to-red gradient, optionally with
// the percentage written over it in two colours that change exactly where the bar ends. A
// position change repaints only the band between the old and the new position and the digits
// that changed, so frequent reports from a running task do not repaint the whole bar.
#include <windows.h>

#include <cstdint>

#include "mfc/Controls.h"

namespace kuvo {

class CGradientProgressCtrl : public CProgressCtrl {
public:
    enum Style { kSolid = 0, kHorizontalGradient = 1, kVerticalShading = 2 };
    // The fixed ends of the gradient: blue, then red (COLORREF values).
    static constexpr COLORREF kStartColor = 0x00FF0000;
    static constexpr COLORREF kEndColor = 0x000000FF;

    // Attached to a dialog's progress control with SubclassDlgItem (or SubclassWindow).
    CGradientProgressCtrl();

    // Clamps to 0..100, stores and repaints what changed; the previous position.
    int SetPos(int position);
    int GetPos() const { return position_; }
    // No repaint; the previous style.
    int SetStyle(int style);
    // Repaints the text's place when the flag changes; the previous flag.
    bool SetShowText(bool show);
    bool GetShowText() const { return showText_; }
    // The text colour outside the bar; over the bar it is 0x00FFFFFF minus it. The previous one.
    COLORREF SetTextColor(COLORREF colour);

    // Paints the whole client area into the device context.
    void Paint(HDC dc);

    // Filled width of a client width for a position: width x position / range, to the nearest
    // pixel (halves up).
    static int32_t FilledWidth(int32_t width, int position);

    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);

private:
    LRESULT OnPrintClient(WPARAM dc, LPARAM flags);
    // The control keeps its own position: the native one would repaint the whole bar.
    LRESULT OnSetPosMessage(WPARAM position, LPARAM);
    LRESULT OnDeltaPosMessage(WPARAM delta, LPARAM);
    LRESULT OnGetPosMessage(WPARAM, LPARAM) { return position_; }
    LRESULT OnSetRangeMessage(WPARAM, LPARAM) { return MAKELRESULT(minimum_, maximum_); }
    // The rectangle the text takes, centred in the client area, in the control's font.
    RECT TextRect(HDC dc, const char* text, int length) const;
    void InvalidatePositionChange(int from, int to);
    HFONT Font() const;

    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
    int style_ = kSolid;
    bool showText_ = false;
    COLORREF textColor_ = 0;
    COLORREF inverseTextColor_ = 0x00FFFFFF;
    COLORREF background_;
    DECLARE_MESSAGE_MAP()
};

}  // namespace kuvo
