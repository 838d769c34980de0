/*
 * Tests the gradient progress bar on a real 200 x 20 control, by its painted pixels, its positions
 * and the area it marks for repainting. The fixture creates a host window and a native progress
 * control, then lets the bar subclass it, so that both method calls and native messages reach the
 * same object. Picture reads back what the control paints, while TextRect and Cell work out
 * independently where its text should lie. The repaint tests validate the control first, so that
 * only the change under test is left in the update region.
 */
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: commctrl.h needs its types.
#include <commctrl.h>

#include <cstdio>
#include <vector>

#include "UiTestSupport.h"
#include "ui/GradientProgressCtrl.h"

namespace kuvo {
namespace {

// The text's colour where it lies over the filled part of the bar.
constexpr COLORREF kWhite = RGB(255, 255, 255);
// The text's default colour, used where it lies over the unfilled part.
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A shown window with a 200 x 20 progress control taken over by the gradient bar, in a
// font drawn without smoothing so that every text pixel has one of the two text colours.
class ProgressFixture : public ::testing::Test {
protected:
    // The order matters: the progress class must be registered before a control of it can be
    // created, and the control must exist under its id 1006 before the bar can subclass it.
    void SetUp() override {
        INITCOMMONCONTROLSEX init = {sizeof init, ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&init);
        host_ = CreateWindowExA(0, "Static", "progress host", WS_CHILD | WS_VISIBLE, 40, 40, 240, 60,
                                testing::TestHost(), nullptr, nullptr, nullptr);
        control_ = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 20, host_,
                                   reinterpret_cast<HMENU>(1006), nullptr, nullptr);
        font_ = CreateFontA(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, "Tahoma");
        SendMessageA(control_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        ASSERT_TRUE(bar_.SubclassDlgItem(1006, CWnd::FromHandle(host_)));
        bar_.SetStyle(CGradientProgressCtrl::kHorizontalGradient);
        bar_.SetShowText(true);
        UpdateWindow(host_);
    }
    void TearDown() override {
        // Destroying the host destroys the control with it. The font goes last because the control
        // uses it until then, and WM_SETFONT does not hand over its ownership.
        DestroyWindow(host_);
        DeleteObject(font_);
    }

    // The control's own picture through WM_PRINTCLIENT, pixel by pixel (row 0 at the top).
    std::vector<COLORREF> Picture() {
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        // Made compatible with the screen, not with the new memory context, whose initial bitmap
        // is monochrome and would give a bitmap without colours.
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, 20);
        HGDIOBJ old = SelectObject(dc, bitmap);
        SendMessageA(control_, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        std::vector<COLORREF> pixels(200 * 20);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 200; ++x) pixels[y * 200 + x] = GetPixel(dc, x, y);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
        return pixels;
    }

    // The text's place as the control centres it, and the cell of its character i.
    RECT TextRect(const char* text) {
        HDC dc = GetDC(control_);
        HGDIOBJ old = SelectObject(dc, font_);
        SIZE size;
        GetTextExtentPoint32A(dc, text, int(strlen(text)), &size);
        SelectObject(dc, old);
        ReleaseDC(control_, dc);
        // Whole-number division, so an odd remainder moves the text left or up: a text of 25 x 13
        // would lie at (87, 3) and end at (112, 16).
        RECT r = {(200 - size.cx) / 2, (20 - size.cy) / 2, 0, 0};
        r.right = r.left + size.cx;
        r.bottom = r.top + size.cy;
        return r;
    }
    // Measures the text up to the character and through it, and takes the difference: for
    // character 1 of "38%" these are "3" and "38". The right edge is one pixel further out.
    RECT Cell(const char* text, int i) {
        HDC dc = GetDC(control_);
        HGDIOBJ old = SelectObject(dc, font_);
        SIZE before = {0, 0}, through;
        if (i) GetTextExtentPoint32A(dc, text, i, &before);
        GetTextExtentPoint32A(dc, text, i + 1, &through);
        SelectObject(dc, old);
        ReleaseDC(control_, dc);
        RECT r = TextRect(text);
        return {r.left + before.cx, r.top, r.left + through.cx + 1, r.bottom};
    }

    HWND host_ = nullptr;
    HWND control_ = nullptr;
    HFONT font_ = nullptr;
    CGradientProgressCtrl bar_;
};

TEST_F(ProgressFixture, HalfWayFillsHalfAndSplitsTheTextColours) {
    // Position 50 of 0 to 100 fills 100 of the 200 pixels, columns 0 to 99.
    bar_.SetPos(50);
    std::vector<COLORREF> pixels = Picture();
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // Row 0 lies above the text: the gradient from blue up to pixel 100, the button face after.
    EXPECT_EQ(pixels[0], RGB(0, 0, 255));
    for (int x = 0; x < 200; ++x) {
        if (x < 100)
            ASSERT_NE(pixels[x], face) << x;
        else
            ASSERT_EQ(pixels[x], face) << x;
    }
    for (int x = 1; x < 100; ++x) ASSERT_GE(GetRValue(pixels[x]), GetRValue(pixels[x - 1])) << x;
    // The gradient spans the whole control, not just the filled part: 255 x 99 / 200 is about 126.
    // Stretched over the filled part it would be near 255 here.
    EXPECT_NEAR(GetRValue(pixels[99]), 126, 3);

    const RECT text = TextRect("50%");
    // The text must lie across column 100, or one of the two colours could not appear.
    ASSERT_LT(text.left, 100);
    ASSERT_GT(text.right, 100);
    int white = 0, black = 0;
    for (int y = text.top; y < text.bottom; ++y)
        for (int x = text.left; x < text.right; ++x) {
            COLORREF p = pixels[y * 200 + x];
            if (x < 100) {
                // Over the bar: the bar's own colour of that column or the inverse text colour.
                ASSERT_TRUE(p == pixels[x] || p == kWhite) << x << "," << y;
                white += p == kWhite;
            } else {
                ASSERT_TRUE(p == face || p == kBlack) << x << "," << y;
                black += p == kBlack;
            }
        }
    // The loop also accepts plain background everywhere; these counts prove that text was drawn on
    // both sides.
    EXPECT_GT(white, 10);
    EXPECT_GT(black, 10);
}

TEST_F(ProgressFixture, EmptyBarShowsZeroInTheTextColour) {
    // No position has been set, so the bar is at 0 and nothing is filled.
    std::vector<COLORREF> pixels = Picture();
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const RECT text = TextRect("0%");
    int black = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 200; ++x) {
            COLORREF p = pixels[y * 200 + x];
            bool inText = x >= text.left && x < text.right && y >= text.top && y < text.bottom;
            ASSERT_TRUE(p == face || (inText && p == kBlack)) << x << "," << y;
            black += p == kBlack;
        }
    EXPECT_GT(black, 5);
}

TEST_F(ProgressFixture, StylesPaintTheirBar) {
    // Without text every pixel belongs to the bar, and at 100 the bar covers the whole control.
    bar_.SetShowText(false);
    bar_.SetPos(100);
    bar_.SetStyle(CGradientProgressCtrl::kSolid);
    std::vector<COLORREF> pixels = Picture();
    EXPECT_EQ(pixels[0], RGB(0, 0, 255));
    EXPECT_EQ(pixels[19 * 200 + 199], RGB(0, 0, 255));
    bar_.SetStyle(CGradientProgressCtrl::kHorizontalGradient);
    pixels = Picture();
    EXPECT_EQ(pixels[0], RGB(0, 0, 255));
    // At the last column red is 255 x 199 / 200, about 254, and blue is what remains of 255, about
    // 1.
    EXPECT_NEAR(GetRValue(pixels[199]), 254, 1);
    EXPECT_NEAR(GetBValue(pixels[199]), 1, 1);
    bar_.SetStyle(CGradientProgressCtrl::kVerticalShading);
    pixels = Picture();
    // Full colour in the middle row, about half at the edges.
    EXPECT_EQ(pixels[10 * 200 + 50], RGB(0, 0, 255));
    EXPECT_EQ(pixels[0 * 200 + 50], RGB(0, 0, 128));
}

TEST_F(ProgressFixture, PositionsStayInTheRange) {
    // SetPos returns the position before the call, so each result also shows where the previous
    // one ended: 150 was cut to 100, and -5 to 0.
    EXPECT_EQ(bar_.SetPos(150), 0);
    EXPECT_EQ(bar_.GetPos(), 100);
    EXPECT_EQ(bar_.SetPos(-5), 100);
    EXPECT_EQ(bar_.GetPos(), 0);
    // The native messages reach the same position.
    SendMessageA(control_, PBM_SETPOS, 42, 0);
    EXPECT_EQ(bar_.GetPos(), 42);
    EXPECT_EQ(SendMessageA(control_, PBM_GETPOS, 0, 0), 42);
    EXPECT_EQ(bar_.SetTextColor(RGB(10, 20, 30)), kBlack);
}

// What a position change leaves to repaint: the band between the two positions and the text's
// changed digits, or its whole place when the text moves.
TEST_F(ProgressFixture, PositionChangeRepaintsOnlyWhatChanged) {
    // 37 to 38 changes one digit and 40 to 38 changes two. In the others the number of digits
    // changes, so the centred text moves.
    const struct {
        int from, to;
        int changedCell;  // -1: the whole text, -2: no text
        const char* text;
        const char* before;
    } cases[] = {
        {37, 38, 1, "38%", "37%"}, {40, 38, 0, "38%", "40%"},    {9, 10, -1, "10%", "9%"},
        {0, 1, -1, "1%", "0%"},    {100, 99, -1, "99%", "100%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        bar_.SetPos(c.from);
        // The first move invalidates its own area; validating it leaves only the second move to be
        // measured.
        ValidateRect(control_, nullptr);
        bar_.SetPos(c.to);
        HRGN actual = CreateRectRgn(0, 0, 0, 0);
        ASSERT_NE(GetUpdateRgn(control_, actual, FALSE), ERROR);

        int lower = std::min(c.from, c.to), higher = std::max(c.from, c.to);
        // One step is 2 pixels wide, and the band has one more pixel on each side: 37 to 38 gives
        // columns 73 to 76.
        HRGN expected = CreateRectRgn(lower * 2 - 1, 0, higher * 2 + 1, 20);
        RECT text;
        if (c.changedCell >= 0) {
            text = Cell(c.text, c.changedCell);
            // Both digits may have changed: every differing cell.
            for (int i = 0; c.text[i]; ++i)
                if (c.text[i] != c.before[i]) {
                    RECT cell = Cell(c.text, i);
                    HRGN r = CreateRectRgnIndirect(&cell);
                    CombineRgn(expected, expected, r, RGN_OR);
                    DeleteObject(r);
                }
        } else {
            // The old text has to be wiped as well as the new one drawn, so the area spans both
            // places, each with a margin of one pixel.
            RECT a = TextRect(c.text), b = TextRect(c.before);
            InflateRect(&a, 1, 1);
            InflateRect(&b, 1, 1);
            UnionRect(&text, &a, &b);
            HRGN r = CreateRectRgnIndirect(&text);
            CombineRgn(expected, expected, r, RGN_OR);
            DeleteObject(r);
        }
        // An update region ends at the client area, but the band can reach beyond it: 0 to 1
        // starts at -1, and 100 to 99 ends at 201.
        HRGN client = CreateRectRgn(0, 0, 200, 20);
        CombineRgn(expected, expected, client, RGN_AND);
        // An exact match, so repainting too much fails just as repainting too little does.
        EXPECT_TRUE(EqualRgn(actual, expected));
        DeleteObject(client);
        DeleteObject(expected);
        DeleteObject(actual);
    }
    // An unchanged position repaints nothing.
    ValidateRect(control_, nullptr);
    bar_.SetPos(bar_.GetPos());
    RECT none;
    EXPECT_FALSE(GetUpdateRect(control_, &none, FALSE));
}

TEST_F(ProgressFixture, ShowingTheTextRepaintsItsPlace) {
    ValidateRect(control_, nullptr);
    EXPECT_TRUE(bar_.SetShowText(false));
    // The bar is at 0, yet the repainted place is that of "100%", the longest text it can show.
    RECT update, expected = TextRect("100%");
    InflateRect(&expected, 1, 1);
    ASSERT_TRUE(GetUpdateRect(control_, &update, FALSE));
    EXPECT_TRUE(EqualRect(&update, &expected));
    ValidateRect(control_, nullptr);
    // SetShowText returns the previous setting; setting the same value again must leave nothing to
    // repaint.
    EXPECT_FALSE(bar_.SetShowText(false));
    EXPECT_FALSE(GetUpdateRect(control_, &update, FALSE));
}

}  // namespace
}  // namespace kuvo
