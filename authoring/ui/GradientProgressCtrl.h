#pragma once
// The progress bar of the authoring program's progress displays: a progress control of a dialog
// template that paints itself, a bar filled solid or with a blue-to-red gradient, optionally with
// the percentage written over it in two colours that change exactly where the bar ends. A
// position change repaints only the band between the old and the new position and the digits
// that changed, so frequent reports from a running task do not repaint the whole bar.
#include <windows.h>

#include <cstdint>

namespace kuvo {

class CGradientProgressCtrl {
public:
    enum Style { kSolid = 0, kHorizontalGradient = 1, kVerticalShading = 2 };
    // The fixed ends of the gradient: blue, then red (COLORREF values).
    static constexpr COLORREF kStartColor = 0x00FF0000;
    static constexpr COLORREF kEndColor = 0x000000FF;

    CGradientProgressCtrl();
    ~CGradientProgressCtrl();
    CGradientProgressCtrl(const CGradientProgressCtrl&) = delete;
    CGradientProgressCtrl& operator=(const CGradientProgressCtrl&) = delete;

    // Takes over the progress control `id` of the dialog (or any window of the progress class);
    // false when there is none.
    bool SubclassDlgItem(int id, HWND parent);
    bool SubclassWindow(HWND window);
    // Gives the window its own procedure back.
    void UnsubclassWindow();
    HWND GetSafeHwnd() const { return window_; }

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

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR self);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    // The rectangle the text takes, centred in the client area, in the control's font.
    RECT TextRect(HDC dc, const char* text, int length) const;
    void InvalidatePositionChange(int from, int to);
    HFONT Font() const;

    HWND window_ = nullptr;
    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
    int style_ = kSolid;
    bool showText_ = false;
    COLORREF textColor_ = 0;
    COLORREF inverseTextColor_ = 0x00FFFFFF;
    COLORREF background_;
};

}  // namespace kuvo
