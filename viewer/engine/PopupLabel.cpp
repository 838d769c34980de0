/*
 * Wraps a text into lines, finds a place for it near a point, and shows it as a child static
 * window of a view. Show runs the path: it measures with the label font, lays the words out,
 * places the rectangle inside the output area and creates the window. One label exists at a time,
 * so Hide has to come before the next Show. The window and the font belong to the label object.
 */
#include "engine/PopupLabel.h"

#include <algorithm>

namespace kuvo::viewer {

LabelLayout LayOutLabel(const std::string& text, const std::function<int(const std::string&)>& measure,
                        int lineHeight) {
    LabelLayout layout;
    // Without a way to measure, the text stays one line and only the height is estimated: 70
    // characters give 17 + 14 * 2 = 45.
    if (!measure) {
        layout.lines.push_back(text);
        layout.height = 17 + 2 * 7 * int(text.size() / 32);
        return layout;
    }
    std::vector<std::string> words;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t space = text.find(' ', start);
        const size_t end = space == std::string::npos ? text.size() : space;
        // Runs of spaces yield no empty words, so the joined lines have single spaces.
        if (end > start) words.push_back(text.substr(start, end - start));
        if (space == std::string::npos) break;
        start = space + 1;
    }
    int limit = kLabelWidthLimit;
    int widest = 0;
    std::string line;
    auto flush = [&] {
        if (line.empty()) return;
        widest = std::max(widest, measure(line));
        layout.lines.push_back(line);
        line.clear();
    };
    for (const std::string& word : words) {
        const int wordWidth = measure(word);
        // A word wider than the limit gets a line of its own and raises the limit to its width for
        // the lines after it.
        if (wordWidth > limit) {
            flush();
            line = word;
            flush();
            limit = wordWidth;
            continue;
        }
        const std::string joined = line.empty() ? word : line + " " + word;
        if (!line.empty() && measure(joined) > limit) {
            flush();
            line = word;
        } else {
            line = joined;
        }
    }
    flush();
    layout.width = std::min(limit, widest);
    layout.height = 3 + lineHeight * int(layout.lines.size());
    return layout;
}

// With output 0 to 400, x 350 and width 100, the right edge would be 460, so the label flips to
// 215 to 315.
RECT PlaceLabel(POINT point, int width, int height, const RECT& output) {
    RECT r{point.x + 10, point.y, point.x + 10 + width, point.y + height};
    if (r.right > output.right) {
        r.right = point.x - 35;
        r.left = r.right - width;
        // No room on the left either: start at 0, even if this covers the point.
        if (r.left < output.left) {
            r.left = 0;
            r.right = width;
        }
    }
    if (r.bottom > output.bottom) {
        r.bottom = output.bottom;
        r.top = r.bottom - height;
    }
    return r;
}

// The window goes first because it still draws with the font.
CPopupLabel::~CPopupLabel() {
    if (window_) ::DestroyWindow(window_);
    if (font_) ::DeleteObject(font_);
}

HFONT CPopupLabel::Font() {
    if (!font_) {
        LOGFONTA lf{};
        lf.lfHeight = 14;
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = ANSI_CHARSET;
        lf.lfQuality = PROOF_QUALITY;
        lf.lfPitchAndFamily = FF_ROMAN;
        lstrcpynA(lf.lfFaceName, "Times New Roman", LF_FACESIZE);
        font_ = ::CreateFontIndirectA(&lf);
    }
    return font_;
}

// Copies the font's description, so the caller keeps its own handle; null brings back the default
// at the next Font call.
void CPopupLabel::SetFont(HFONT font) {
    if (font_) ::DeleteObject(font_);
    font_ = nullptr;
    LOGFONTA lf{};
    if (font && ::GetObjectA(font, sizeof(lf), &lf) == sizeof(lf)) font_ = ::CreateFontIndirectA(&lf);
}

int CPopupLabel::Show(const std::string& text, HWND view, POINT point, const RECT& output) {
    if (window_ || text.empty()) return 0;
    text_ = text;
    // For text that is all whitespace the search gives npos, and npos + 1 wraps to 0, which erases
    // everything.
    text_.erase(text_.find_last_not_of(" \t\r\n") + 1);
    view_ = view;
    HFONT font = Font();
    LabelLayout layout;
    HDC dc = view ? ::GetDC(view) : nullptr;
    if (dc) {
        HGDIOBJ old = ::SelectObject(dc, font);
        TEXTMETRICA tm{};
        ::GetTextMetricsA(dc, &tm);
        layout = LayOutLabel(
            text_,
            [dc](const std::string& s) {
                SIZE size{};
                ::GetTextExtentPoint32A(dc, s.c_str(), int(s.size()), &size);
                return int(size.cx);
            },
            int(tm.tmHeight));
        ::SelectObject(dc, old);
        ::ReleaseDC(view, dc);
    } else {
        layout = LayOutLabel(text_, nullptr, 0);
    }
    rect_ = PlaceLabel(point, layout.width, layout.height, output);
    std::string shown;
    // The breaks are written into the text so the control keeps the measured lines.
    for (size_t i = 0; i < layout.lines.size(); ++i) shown += (i ? "\n" : "") + layout.lines[i];
    if (view)
        window_ = ::CreateWindowExA(
            0, "STATIC", shown.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | SS_LEFT, rect_.left, rect_.top,
            rect_.right - rect_.left + 2, rect_.bottom - rect_.top + 2, view,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kLabelControlId)), nullptr, nullptr);
    if (window_) {
        ::SendMessageA(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    } else {
        text_.clear();
    }
    if (view) ::InvalidateRect(view, nullptr, FALSE);
    return 1;
}

void CPopupLabel::Hide() {
    text_.clear();
    if (window_) ::DestroyWindow(window_);
    window_ = nullptr;
    if (view_) ::InvalidateRect(view_, nullptr, FALSE);
}

}  // namespace kuvo::viewer
