/*
 * Draws a percentage bar and limits each repaint to what a new position changes. Position messages
 * and direct calls meet in SetPos, which clamps, stores and hands the old and new positions to
 * InvalidatePositionChange. The marked areas come back as WM_PAINT, where Paint draws the bar, the
 * rest of the background and then the optional text. Invalidation and painting must agree on
 * geometry, so both use FilledWidth and TextRect with the control's font selected. Erasing is
 * suppressed, which leaves Paint to cover the pixels itself.
 */
#include "ui/GradientProgressCtrl.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kuvo {

namespace {

int32_t Nearest(double value) { return int32_t(std::floor(value + 0.5)); }

// Fills through an opaque text call with no characters, so no brush has to be created for each
// strip. Empty or reversed rectangles draw nothing. The context keeps the new background colour,
// which is why Paint writes its text in transparent mode.
void Fill(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, COLORREF colour) {
    if (right <= left || bottom <= top) return;
    RECT r = {left, top, right, bottom};
    SetBkColor(dc, colour);
    ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

int Format(char (&text)[16], int value) { return std::snprintf(text, sizeof text, "%d%%", value); }

// The width of the first `count` characters in the font selected into the context.
int32_t Extent(HDC dc, const char* text, int count) {
    SIZE size = {0, 0};
    if (count > 0) GetTextExtentPoint32A(dc, text, count, &size);
    return size.cx;
}

RECT Inflated(RECT r) {
    InflateRect(&r, 1, 1);
    return r;
}

}  // namespace

BEGIN_MESSAGE_MAP(CGradientProgressCtrl, CProgressCtrl)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_MESSAGE(WM_PRINTCLIENT, OnPrintClient)
ON_MESSAGE(PBM_SETPOS, OnSetPosMessage)
ON_MESSAGE(PBM_DELTAPOS, OnDeltaPosMessage)
ON_MESSAGE(PBM_GETPOS, OnGetPosMessage)
ON_MESSAGE(PBM_SETRANGE, OnSetRangeMessage)
ON_MESSAGE(PBM_SETRANGE32, OnSetRangeMessage)
END_MESSAGE_MAP()

CGradientProgressCtrl::CGradientProgressCtrl() : background_(GetSysColor(COLOR_BTNFACE)) {}

int32_t CGradientProgressCtrl::FilledWidth(int32_t width, int position) {
    // Halves round up: a width of 33 at position 50 gives 16.5 and so 17 pixels. The divisor
    // matches the fixed range of 0 to 100.
    return Nearest(double(width) * position / 100.0);
}

HFONT CGradientProgressCtrl::Font() const {
    return m_hWnd ? reinterpret_cast<HFONT>(::SendMessageA(m_hWnd, WM_GETFONT, 0, 0)) : nullptr;
}

// The caller selects the control's font into the context first, or the measured size will not
// match the drawn text. A text 30 wide in a client width of 200 runs from 85 to 115.
RECT CGradientProgressCtrl::TextRect(HDC dc, const char* text, int length) const {
    RECT client = {0, 0, 0, 0};
    if (m_hWnd) ::GetClientRect(m_hWnd, &client);
    SIZE size = {0, 0};
    GetTextExtentPoint32A(dc, text, length, &size);
    RECT r;
    r.left = (client.right - size.cx) / 2;
    r.top = (client.bottom - size.cy) / 2;
    r.right = r.left + size.cx;
    r.bottom = r.top + size.cy;
    return r;
}

int CGradientProgressCtrl::SetPos(int position) {
    int previous = position_;
    position = std::clamp(position, minimum_, maximum_);
    // An unchanged position, also one that only clamping made equal, causes no repaint.
    if (position == previous) return previous;
    position_ = position;
    InvalidatePositionChange(previous, position);
    return previous;
}

int CGradientProgressCtrl::SetStyle(int style) {
    int previous = style_;
    style_ = style;
    return previous;
}

bool CGradientProgressCtrl::SetShowText(bool show) {
    bool previous = showText_;
    if (show == previous) return previous;
    showText_ = show;
    if (m_hWnd) {
        HDC dc = ::GetDC(m_hWnd);
        HGDIOBJ old = Font() ? SelectObject(dc, Font()) : nullptr;
        // The longest text the range allows is measured, so the area covers whatever percentage is
        // showing.
        RECT r = Inflated(TextRect(dc, "100%", 4));
        if (old) SelectObject(dc, old);
        ::ReleaseDC(m_hWnd, dc);
        ::InvalidateRect(m_hWnd, &r, FALSE);
    }
    return previous;
}

COLORREF CGradientProgressCtrl::SetTextColor(COLORREF colour) {
    COLORREF previous = textColor_;
    textColor_ = colour;
    // Each colour byte is at most 0xFF, so the subtraction never borrows between channels and
    // inverts each one: 0x00FF0000 gives 0x0000FFFF.
    inverseTextColor_ = 0x00FFFFFF - colour;
    return previous;
}

void CGradientProgressCtrl::InvalidatePositionChange(int from, int to) {
    if (!m_hWnd) return;
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    const int32_t width = client.right, height = client.bottom;
    if (showText_) {
        HDC dc = ::GetDC(m_hWnd);
        HGDIOBJ old = Font() ? SelectObject(dc, Font()) : nullptr;
        char before[16], after[16];
        int beforeLength = Format(before, from), afterLength = Format(after, to);
        RECT beforeRect = TextRect(dc, before, beforeLength), afterRect = TextRect(dc, after, afterLength);
        // Cells are repainted one by one only while the text keeps its place; a text that grew
        // or shrank moves every character.
        if (beforeLength == afterLength && from != 0 && EqualRect(&beforeRect, &afterRect)) {
            for (int i = 0; i < afterLength; ++i) {
                // Going from 41% to 47% in a font with equally wide digits marks only the second
                // character's cell.
                if (before[i] == after[i]) continue;
                RECT cell = {afterRect.left + Extent(dc, after, i), afterRect.top,
                             afterRect.left + Extent(dc, after, i + 1) + 1, afterRect.bottom};
                ::InvalidateRect(m_hWnd, &cell, FALSE);
            }
        } else {
            RECT a = Inflated(beforeRect), b = Inflated(afterRect), both;
            UnionRect(&both, &a, &b);
            ::InvalidateRect(m_hWnd, &both, FALSE);
        }
        if (old) SelectObject(dc, old);
        ::ReleaseDC(m_hWnd, dc);
    }
    const int lower = std::min(from, to), higher = std::max(from, to);
    // The band serves rises and falls alike, with a pixel to spare on both sides: at width 200,
    // going from 40 to 45 marks 79 to 91. It also recolours digits the bar's end has passed, even
    // if they did not change.
    RECT band = {FilledWidth(width, lower) - 1, 0, FilledWidth(width, higher) + 1, height};
    ::InvalidateRect(m_hWnd, &band, FALSE);
}

void CGradientProgressCtrl::Paint(HDC dc) {
    RECT client = {0, 0, 0, 0};
    if (m_hWnd) ::GetClientRect(m_hWnd, &client);
    const int32_t width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0) return;
    const int32_t filled = FilledWidth(width, position_);
    switch (style_) {
        case kSolid:
            Fill(dc, 0, 0, filled, height, kStartColor);
            break;
        case kHorizontalGradient: {
            const int dr = GetRValue(kEndColor) - GetRValue(kStartColor);
            const int dg = GetGValue(kEndColor) - GetGValue(kStartColor);
            const int db = GetBValue(kEndColor) - GetBValue(kStartColor);
            // One strip for each step of the channel that changes most; from blue to red that is
            // 255.
            const int steps = std::max({std::abs(dr), std::abs(dg), std::abs(db)});
            // Equal end colours would make the strip width a division by zero.
            if (steps == 0) {
                Fill(dc, 0, 0, filled, height, kStartColor);
                break;
            }
            const double step = double(width) / steps;
            // The gradient spans the whole width; only the strips up to the bar's end are drawn.
            int32_t right = 0;
            for (int k = 0; k < steps && right < filled; ++k) {
                // Both edges are rounded from the same multiples, so neighbouring strips meet
                // without gap or overlap. On a bar narrower than 255 pixels some strips are empty
                // and Fill skips them.
                const int32_t left = Nearest(k * step);
                right = Nearest((k + 1) * step);
                const double t = double(k) / steps;
                Fill(dc, left, 0, right, height + 1,
                     RGB(GetRValue(kStartColor) + std::lround(t * dr),
                         GetGValue(kStartColor) + std::lround(t * dg),
                         GetBValue(kStartColor) + std::lround(t * db)));
            }
            break;
        }
        case kVerticalShading:
            for (int32_t y = 0; y < height; ++y) {
                // Full colour in the middle row, darker towards the edges: with height 20 the
                // factor is 1 at row 10, 0.5 at row 0 and 0.55 at row 19.
                const double factor = 1.0 - std::abs(height / 2 - y) / double(height);
                Fill(dc, 0, y, filled, y + 1,
                     RGB(std::lround(GetRValue(kStartColor) * factor),
                         std::lround(GetGValue(kStartColor) * factor),
                         std::lround(GetBValue(kStartColor) * factor)));
            }
            break;
        default:
            break;
    }
    // Also covers what the last gradient strip drew past the bar's end: at width 510 and position
    // 50 the strips reach 256, while the bar ends at 255.
    Fill(dc, filled, 0, width, height, background_);

    if (!showText_) return;
    char text[32];
    // Over the range of 0 to 100 this yields the same text as Format, on which the choice of cells
    // to repaint depends.
    const int length =
        std::snprintf(text, sizeof text, "%.0f%%", 100.0 * position_ / double(maximum_ - minimum_));
    HGDIOBJ old = Font() ? SelectObject(dc, Font()) : nullptr;
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = GetTextColor(dc);
    const RECT r = TextRect(dc, text, length);
    if (filled < r.right) {
        // The two rectangles split the text at the bar's end, and DrawTextA clips to each.
        // Aligning this part right and the other left keeps the characters in place: with text
        // from 85 to 115 and the bar ending at 100, the parts are 100 to 115 and 85 to 100.
        RECT outside = {std::max<LONG>(filled, r.left), r.top, r.right, r.bottom};
        ::SetTextColor(dc, textColor_);
        DrawTextA(dc, text, length, &outside, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (filled > r.left) {
        RECT over = {r.left, r.top, std::min<LONG>(filled, r.right), r.bottom};
        ::SetTextColor(dc, inverseTextColor_);
        DrawTextA(dc, text, length, &over, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    }
    ::SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
    if (old) SelectObject(dc, old);
}

void CGradientProgressCtrl::OnPaint() {
    PAINTSTRUCT ps;
    // The context is clipped to the invalidated area, so although Paint draws everything, only the
    // marked parts change on screen.
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    Paint(dc);
    ::EndPaint(m_hWnd, &ps);
}

// The paint covers the whole client area.
BOOL CGradientProgressCtrl::OnEraseBkgnd(CDC*) { return TRUE; }

LRESULT CGradientProgressCtrl::OnPrintClient(WPARAM dc, LPARAM) {
    // The context belongs to the sender of the message, so it is neither obtained nor released
    // here.
    Paint(reinterpret_cast<HDC>(dc));
    return 0;
}

LRESULT CGradientProgressCtrl::OnSetPosMessage(WPARAM position, LPARAM) { return SetPos(int(position)); }

LRESULT CGradientProgressCtrl::OnDeltaPosMessage(WPARAM delta, LPARAM) {
    // The sum is clamped in SetPos: a delta of -30 at position 20 ends at 0. The reply is the
    // previous position.
    return SetPos(position_ + int(delta));
}

}  // namespace kuvo
