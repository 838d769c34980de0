#include "ui/GradientProgressCtrl.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kuvo {

namespace {

constexpr UINT_PTR kSubclassId = 0x6B677063;  // 'kgpc'

int32_t Nearest(double value) { return int32_t(std::floor(value + 0.5)); }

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

CGradientProgressCtrl::CGradientProgressCtrl() : background_(GetSysColor(COLOR_BTNFACE)) {}

CGradientProgressCtrl::~CGradientProgressCtrl() { UnsubclassWindow(); }

bool CGradientProgressCtrl::SubclassDlgItem(int id, HWND parent) {
    return SubclassWindow(GetDlgItem(parent, id));
}

bool CGradientProgressCtrl::SubclassWindow(HWND window) {
    if (!window || window_) return false;
    if (!SetWindowSubclass(window, Procedure, kSubclassId, reinterpret_cast<DWORD_PTR>(this))) return false;
    window_ = window;
    return true;
}

void CGradientProgressCtrl::UnsubclassWindow() {
    if (!window_) return;
    RemoveWindowSubclass(window_, Procedure, kSubclassId);
    window_ = nullptr;
}

int32_t CGradientProgressCtrl::FilledWidth(int32_t width, int position) {
    return Nearest(double(width) * position / 100.0);
}

HFONT CGradientProgressCtrl::Font() const {
    return window_ ? reinterpret_cast<HFONT>(SendMessageA(window_, WM_GETFONT, 0, 0)) : nullptr;
}

RECT CGradientProgressCtrl::TextRect(HDC dc, const char* text, int length) const {
    RECT client = {0, 0, 0, 0};
    if (window_) GetClientRect(window_, &client);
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
    if (window_) {
        HDC dc = GetDC(window_);
        HGDIOBJ old = Font() ? SelectObject(dc, Font()) : nullptr;
        RECT r = Inflated(TextRect(dc, "100%", 4));
        if (old) SelectObject(dc, old);
        ReleaseDC(window_, dc);
        InvalidateRect(window_, &r, FALSE);
    }
    return previous;
}

COLORREF CGradientProgressCtrl::SetTextColor(COLORREF colour) {
    COLORREF previous = textColor_;
    textColor_ = colour;
    inverseTextColor_ = 0x00FFFFFF - colour;
    return previous;
}

void CGradientProgressCtrl::InvalidatePositionChange(int from, int to) {
    if (!window_) return;
    RECT client;
    GetClientRect(window_, &client);
    const int32_t width = client.right, height = client.bottom;
    if (showText_) {
        HDC dc = GetDC(window_);
        HGDIOBJ old = Font() ? SelectObject(dc, Font()) : nullptr;
        char before[16], after[16];
        int beforeLength = Format(before, from), afterLength = Format(after, to);
        RECT beforeRect = TextRect(dc, before, beforeLength), afterRect = TextRect(dc, after, afterLength);
        // Cells are repainted one by one only while the text keeps its place; a text that grew
        // or shrank moves every character.
        if (beforeLength == afterLength && from != 0 && EqualRect(&beforeRect, &afterRect)) {
            for (int i = 0; i < afterLength; ++i) {
                if (before[i] == after[i]) continue;
                RECT cell = {afterRect.left + Extent(dc, after, i), afterRect.top,
                             afterRect.left + Extent(dc, after, i + 1) + 1, afterRect.bottom};
                InvalidateRect(window_, &cell, FALSE);
            }
        } else {
            RECT a = Inflated(beforeRect), b = Inflated(afterRect), both;
            UnionRect(&both, &a, &b);
            InvalidateRect(window_, &both, FALSE);
        }
        if (old) SelectObject(dc, old);
        ReleaseDC(window_, dc);
    }
    const int lower = std::min(from, to), higher = std::max(from, to);
    RECT band = {FilledWidth(width, lower) - 1, 0, FilledWidth(width, higher) + 1, height};
    InvalidateRect(window_, &band, FALSE);
}

void CGradientProgressCtrl::Paint(HDC dc) {
    RECT client = {0, 0, 0, 0};
    if (window_) GetClientRect(window_, &client);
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
            const int steps = std::max({std::abs(dr), std::abs(dg), std::abs(db)});
            if (steps == 0) {
                Fill(dc, 0, 0, filled, height, kStartColor);
                break;
            }
            const double step = double(width) / steps;
            // The gradient spans the whole width; only the strips up to the bar's end are drawn.
            int32_t right = 0;
            for (int k = 0; k < steps && right < filled; ++k) {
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
    Fill(dc, filled, 0, width, height, background_);

    if (!showText_) return;
    char text[32];
    const int length =
        std::snprintf(text, sizeof text, "%.0f%%", 100.0 * position_ / double(maximum_ - minimum_));
    HGDIOBJ old = Font() ? SelectObject(dc, Font()) : nullptr;
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = GetTextColor(dc);
    const RECT r = TextRect(dc, text, length);
    if (filled < r.right) {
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

LRESULT CALLBACK CGradientProgressCtrl::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                                  UINT_PTR, DWORD_PTR self) {
    return reinterpret_cast<CGradientProgressCtrl*>(self)->Handle(message, wParam, lParam);
}

LRESULT CGradientProgressCtrl::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND:
            // The paint covers the whole client area.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window_, &ps);
            Paint(dc);
            EndPaint(window_, &ps);
            return 0;
        }
        case WM_PRINTCLIENT:
            Paint(reinterpret_cast<HDC>(wParam));
            return 0;
        // The control keeps its own position: the native one would repaint the whole bar.
        case PBM_SETPOS:
            return SetPos(int(wParam));
        case PBM_DELTAPOS:
            return SetPos(position_ + int(wParam));
        case PBM_GETPOS:
            return position_;
        case PBM_SETRANGE:
        case PBM_SETRANGE32:
            return MAKELRESULT(minimum_, maximum_);
        case WM_NCDESTROY: {
            HWND window = window_;
            UnsubclassWindow();
            return DefSubclassProc(window, message, wParam, lParam);
        }
        default:
            break;
    }
    return DefSubclassProc(window_, message, wParam, lParam);
}

}  // namespace kuvo
