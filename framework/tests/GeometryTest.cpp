// Rectangles, points, sizes and colours.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "basic/graphic/Geometry.h"

namespace {

using kuvo::Color;
using kuvo::Point;
using kuvo::Rect;
using kuvo::Size;

TEST(GeometryTest, RectangleEdgesAreExclusive) {
    Rect r(0, 0, 10, 10);
    EXPECT_TRUE(r.Contains(Point(9, 9)));
    EXPECT_TRUE(r.Contains(Point(0, 0)));
    EXPECT_FALSE(r.Contains(Point(10, 9)));
    EXPECT_FALSE(r.Contains(Point(9, 10)));
    EXPECT_FALSE(r.Contains(Point(-1, 0)));
    // Only the all-zero rectangle is empty; widths are not clamped.
    EXPECT_TRUE(Rect().IsEmpty());
    EXPECT_FALSE(Rect(5, 5, 5, 5).IsEmpty());
    // The width is plain right minus left, 2 - 5 = -3, so a reversed rectangle gives a negative
    // width.
    EXPECT_EQ(Rect(5, 0, 2, 1).GetWidth(), -3);

    // The far edges are origin plus size: 2 + 4 = 6 and 3 + 5 = 8. Offset then moves all four
    // edges, so the size stays 4 by 5.
    Rect placed(Point(2, 3), Size(4, 5));
    EXPECT_EQ(placed, Rect(2, 3, 6, 8));
    EXPECT_EQ(placed.GetSize(), Size(4, 5));
    EXPECT_EQ(placed.GetOrigin(), Point(2, 3));
    placed.Offset(-2, 1);
    EXPECT_EQ(placed, Rect(0, 4, 4, 9));
    EXPECT_EQ(Rect(kuvo::RectRecord{1, 2, 3, 4}), Rect(1, 2, 3, 4));
    EXPECT_EQ(kuvo::kZeroRect, Rect());

    kuvo::PDRect platform(Rect(1, 2, 3, 4));
    static_assert(sizeof(kuvo::PDRect) == sizeof(RECT), "RECT layout");
    RECT native;
    // Copies the raw bytes, which needs the equal sizes asserted above. A bottom of 4 shows that
    // the last field also lies where RECT has it.
    std::memcpy(&native, &platform, sizeof native);
    EXPECT_EQ(native.bottom, 4);
    EXPECT_EQ(Rect(platform), Rect(1, 2, 3, 4));
}

TEST(GeometryTest, ColourIsColorRefLayout) {
    // Red is the low byte: 1 | 2 << 8 | 3 << 16 = 0x00030201.
    Color c(1, 2, 3);
    EXPECT_EQ(c.GetValue(), 0x00030201u);
    EXPECT_EQ(c.GetRed(), 1);
    EXPECT_EQ(c.GetGreen(), 2);
    EXPECT_EQ(c.GetBlue(), 3);
    c.Set(511, 0, 0x1FF);  // each component cut to its low 8 bits
    EXPECT_EQ(c.GetValue(), 0x00FF00FFu);
    // The platform's RGB macro must build the same number, so values can pass to GDI unchanged.
    EXPECT_EQ(uint32_t(RGB(255, 0, 255)), c.GetValue());
    EXPECT_EQ(Color::Grey.GetValue(), 0x00808080u);
    EXPECT_EQ(Color::Blue.GetValue(), 0x00FF0000u);
    EXPECT_EQ(Color().GetValue(), 0u);
}

}  // namespace
