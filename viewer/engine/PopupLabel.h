#pragma once
// The popup label of a hot spot: a static child window of the view with the label text, laid out
// in lines of at most 150 pixels and placed beside the pointer inside the output.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace kuvo::viewer {

constexpr int kLabelWidthLimit = 150;
constexpr UINT kLabelControlId = 0xFFFF;

struct LabelLayout {
    std::vector<std::string> lines;
    int width = 0;
    int height = 0;
};

// Lines filled word by word up to the limit, as measured; a word wider than the limit stands on
// its own line and the limit grows to it for the rest of the text. A null measure (no device
// context) gives the estimate of 17 + 14 per 32 characters in height and no width.
LabelLayout LayOutLabel(const std::string& text, const std::function<int(const std::string&)>& measure,
                        int lineHeight);
// Where the label goes: right of the point, or left of it (its right edge 35 pixels before the
// point) when it would pass the output's right edge, never above the output's left edge; moved
// up when it would pass the output's bottom.
RECT PlaceLabel(POINT point, int width, int height, const RECT& output);

class CPopupLabel {
public:
    CPopupLabel() = default;
    ~CPopupLabel();
    CPopupLabel(const CPopupLabel&) = delete;
    CPopupLabel& operator=(const CPopupLabel&) = delete;

    // 0 restores the default font (Times New Roman, 14 pixels); otherwise a copy of the font.
    void SetFont(HFONT font);
    // Refused (0) while a label is shown or for an empty text; else 1, the window made when it
    // could be (Exists tells).
    int Show(const std::string& text, HWND view, POINT point, const RECT& output);
    void Hide();
    bool Exists() const { return window_ != nullptr; }
    HWND Window() const { return window_; }
    const std::string& Text() const { return text_; }
    const RECT& Rect() const { return rect_; }
    // The font labels are drawn with; the default one is made on first use.
    HFONT Font();

private:
    std::string text_;
    HWND view_ = nullptr;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    RECT rect_{};
};

}  // namespace kuvo::viewer
