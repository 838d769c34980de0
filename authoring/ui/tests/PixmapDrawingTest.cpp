/*
 * Checks the pixmap drawing, system colour and fill functions on small pictures, comparing the
 * returned rectangles and single pixels with values worked out by hand. Drawing goes to a Canvas,
 * a white memory bitmap whose pixels the tests read directly, so a pixel that is still white was
 * not drawn on. TwoBands supplies a red-over-blue source, which shows up a picture drawn upside
 * down. The colour and fill tests need no device and read the pixmap's own memory back.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "basic/graphic/BufferPixmap.h"
#include "ui/PixmapDrawing.h"

namespace kuvo {
namespace {

constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kRed = 0x00FF0000;  // as a BGRA pixel read as a 32-bit value
constexpr uint32_t kBlue = 0x000000FF;

// A 32-bit memory bitmap to draw into, white, read back pixel by pixel (row 0 at the top).
class Canvas {
public:
    Canvas(int32_t width, int32_t height) : width_(width) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        // The negative height asks GDI for a top-down bitmap, so row 0 comes first in memory and
        // At can index with y * width. At 32 bits a pixel the rows have no padding.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
        for (int32_t i = 0; i < width * height; ++i) bits_[i] = kWhite;
    }
    ~Canvas() {
        // GDI does not delete a bitmap that is still selected into a device context, so the old
        // one goes back first.
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC Dc() const { return dc_; }
    uint32_t At(int32_t x, int32_t y) {
        // GDI may batch its calls; without the flush the memory could be read before the drawing
        // has reached it.
        GdiFlush();
        // The top byte is no colour and GDI does not keep it at a fixed value, so it is masked off
        // before comparing.
        return bits_[y * width_ + x] & 0x00FFFFFF;
    }

private:
    int32_t width_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
    uint32_t* bits_ = nullptr;
};

// Top half red, bottom half blue, whatever the row order in memory.
BufferPixmap TwoBands(int32_t width, int32_t height, bool topDown) {
    BufferPixmap pixmap(width, height, kFormatBGRA, topDown);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // With an odd height the middle row would count as blue; the tests use even heights.
            uint32_t value = y < height / 2 ? kRed : kBlue;
            std::memcpy(pixmap.GetPixelAddress(x, y), &value, 4);
        }
    return pixmap;
}

TEST(PixmapDrawing, FittedKeepsTheAspectAndCentres) {
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down rows" : "bottom-up rows");
        Canvas canvas(80, 80);
        BufferPixmap pixmap = TwoBands(100, 50, topDown);
        Rect drawn;
        DrawPixmapFitted(drawn, canvas.Dc(), pixmap, Rect(0, 0, 73, 75));
        // 0.73 x 50 = 36.5 goes up to 37; (75 - 37) / 2 = 19.
        EXPECT_EQ(drawn, Rect(0, 19, 73, 56));
        // The samples sit on both sides of the edges: rows 18 and 56 and column 73 lie just
        // outside the drawn rectangle, row 19, row 55 and column 72 just inside.
        EXPECT_EQ(canvas.At(36, 18), kWhite);
        EXPECT_EQ(canvas.At(0, 19), kRed);
        EXPECT_EQ(canvas.At(72, 20), kRed);
        EXPECT_EQ(canvas.At(36, 54), kBlue);
        EXPECT_EQ(canvas.At(72, 55), kBlue);
        EXPECT_EQ(canvas.At(36, 56), kWhite);
        EXPECT_EQ(canvas.At(73, 30), kWhite);
    }
}

TEST(PixmapDrawing, FittedEnlargesAndCopesWithOtherFormats) {
    Canvas canvas(64, 64);
    BufferPixmap pixmap(4, 2, kFormat24BG, true);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            uint8_t* p = pixmap.GetPixelAddress(x, y);
            // The bytes of a pixel lie in the order blue, green, red: row 0 becomes red and row 1
            // blue.
            p[0] = y ? 0xFF : 0, p[1] = 0, p[2] = y ? 0 : 0xFF;
        }
    Rect drawn;
    DrawPixmapFitted(drawn, canvas.Dc(), pixmap, Rect(10, 10, 50, 60));
    // The scale is the smaller of 40 / 4 = 10 and 50 / 2 = 25, giving 40 x 20; the top is 10 + (50
    // - 20) / 2 = 25.
    EXPECT_EQ(drawn, Rect(10, 25, 50, 45));
    EXPECT_EQ(canvas.At(11, 26), kRed);
    EXPECT_EQ(canvas.At(48, 43), kBlue);

    // Another 32-bit order (the splash and About pictures are 'ARGB'): alpha, red, green, blue.
    BufferPixmap argb(2, 2, kFormatARGB, true);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 2; ++x) {
            const uint8_t pixel[4] = {0xFF, uint8_t(y ? 0 : 0xFF), 0, uint8_t(y ? 0xFF : 0)};
            std::memcpy(argb.GetPixelAddress(x, y), pixel, 4);
        }
    Canvas third(20, 20);
    DrawPixmapFitted(drawn, third.Dc(), argb, Rect(0, 0, 20, 20));
    EXPECT_EQ(drawn, Rect(0, 0, 20, 20));
    EXPECT_EQ(third.At(5, 2), kRed);
    EXPECT_EQ(third.At(5, 17), kBlue);

    // A narrowed view draws only its own pixels.
    BufferPixmap wide = TwoBands(40, 20, false);
    // Rows 10 to 19 of the source are its blue half; any red in the result would mean that the
    // view's offset was ignored.
    std::unique_ptr<Pixmap> part(wide.CreateSubPixmap(Rect(0, 10, 20, 20)));
    ASSERT_TRUE(part);
    Canvas second(20, 10);
    DrawPixmapFitted(drawn, second.Dc(), *part, Rect(0, 0, 20, 10));
    EXPECT_EQ(drawn, Rect(0, 0, 20, 10));
    EXPECT_EQ(second.At(0, 0), kBlue);
    EXPECT_EQ(second.At(19, 9), kBlue);
}

TEST(PixmapDrawing, NothingToDrawLeavesTheDeviceAlone) {
    Canvas canvas(20, 20);
    BufferPixmap empty;
    BufferPixmap pixmap = TwoBands(10, 10, false);
    // An empty pixmap, then an empty rectangle at the origin, one without width, and one whose
    // right and bottom come before its left and top.
    const struct {
        const Pixmap* pixmap;
        Rect rect;
    } cases[] = {
        {&empty, Rect(0, 0, 20, 20)},
        {&pixmap, Rect(0, 0, 0, 0)},
        {&pixmap, Rect(5, 5, 5, 15)},
        {&pixmap, Rect(5, 5, 2, 2)},
    };
    for (const auto& c : cases) {
        Rect drawn(1, 1, 1, 1);
        DrawPixmapFitted(drawn, canvas.Dc(), *c.pixmap, c.rect);
        EXPECT_TRUE(drawn.IsEmpty());
        DrawPixmapCentred(drawn, canvas.Dc(), *c.pixmap, c.rect);
        EXPECT_TRUE(drawn.IsEmpty());
    }
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(canvas.At(x, y), kWhite) << x << "," << y;
}

TEST(PixmapDrawing, CentredAtItsOwnSize) {
    Canvas canvas(40, 40);
    BufferPixmap pixmap = TwoBands(10, 6, true);
    Rect drawn;
    DrawPixmapCentred(drawn, canvas.Dc(), pixmap, Rect(0, 0, 31, 20));
    // (31 - 10) / 2 = 10.5 goes down to 10, and (20 - 6) / 2 = 7.
    EXPECT_EQ(drawn, Rect(10, 7, 20, 13));
    EXPECT_EQ(canvas.At(10, 7), kRed);
    EXPECT_EQ(canvas.At(19, 12), kBlue);
    EXPECT_EQ(canvas.At(9, 7), kWhite);
    // Larger than the rectangle: nothing.
    DrawPixmapCentred(drawn, canvas.Dc(), pixmap, Rect(0, 0, 9, 40));
    EXPECT_TRUE(drawn.IsEmpty());
}

TEST(PixmapDrawing, SystemColorsReplaceTheThreeGreys) {
    BufferPixmap pixmap(5, 1, kFormatBGRA);
    // The first three are replaced; 127, right beside 128, and 0 must stay as they are.
    const uint8_t greys[5] = {128, 192, 223, 127, 0};
    for (int32_t x = 0; x < 5; ++x) std::memset(pixmap.GetPixelAddress(x, 0), greys[x], 4);
    ApplySystemColors(pixmap);
    // A COLORREF holds red in its lowest byte, the pixel holds blue there, so the two are swapped.
    // The top byte is 0, which means a replaced pixel's fourth byte must be 0 as well.
    auto expect = [](int index) {
        COLORREF c = GetSysColor(index);
        return uint32_t(GetBValue(c)) | uint32_t(GetGValue(c)) << 8 | uint32_t(GetRValue(c)) << 16;
    };
    auto at = [&](int32_t x) {
        uint32_t v;
        std::memcpy(&v, pixmap.GetPixelAddress(x, 0), 4);
        return v;
    };
    EXPECT_EQ(at(0), expect(COLOR_BTNSHADOW));
    EXPECT_EQ(at(1), expect(COLOR_BTNFACE));
    EXPECT_EQ(at(2), expect(COLOR_3DLIGHT));
    EXPECT_EQ(at(3), 0x7F7F7F7Fu);
    EXPECT_EQ(at(4), 0u);

    BufferPixmap other(2, 1, kFormat24BG);
    // Two pixels of three bytes each; the last byte must still be 128, as a 24-bit pixmap is left
    // unchanged.
    std::memset(other.GetPixelAddress(0, 0), 128, 6);
    ApplySystemColors(other);
    EXPECT_EQ(other.GetPixelAddress(1, 0)[2], 128);
}

TEST(PixmapDrawing, FillPixmapCountsRows) {
    BufferPixmap pixmap(3, 4, kFormatBGRA);
    // The result is the number of rows filled, and 0 for an empty pixmap or one with 24-bit
    // pixels. The last pixel of the last row shows that the fill reached the end.
    EXPECT_EQ(FillPixmap(pixmap, 0x11223344), 4);
    uint32_t v;
    std::memcpy(&v, pixmap.GetPixelAddress(2, 3), 4);
    EXPECT_EQ(v, 0x11223344u);
    BufferPixmap empty;
    EXPECT_EQ(FillPixmap(empty, 1), 0);
    BufferPixmap rgb(3, 4, kFormat24BG);
    EXPECT_EQ(FillPixmap(rgb, 1), 0);
}

}  // namespace
}  // namespace kuvo
