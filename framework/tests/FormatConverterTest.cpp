// The format converter: every pair it converts, the pairs it refuses, row order and size checks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "basic/graphic/BufferPixmap.h"
#include "basic/graphic/FormatConverter.h"
#include "basic/simple/Exception.h"

namespace {

using namespace kuvo;

// Entry 1 (red 200, green 100, blue 50), entry 2 (255, 7, 8); the rest black.
Palette TestPalette() {
    Palette p(16, nullptr);
    // All 16 entries are filled, so each value of a 4-bit index has a known colour.
    for (uint32_t i = 0; i < 16; ++i) p.SetEntry(PaletteEntry(0, 0, 0), i);
    p.SetEntry(PaletteEntry(200, 100, 50), 1);
    p.SetEntry(PaletteEntry(255, 7, 8), 2);
    return p;
}

// Runs each table row twice, with source and destination in opposite row orders. The pictures are
// one row high, so the order must not change the bytes.
TEST(FormatConverterTest, EveryPair) {
    struct Case {
        // What happens to bit 15 of an L555 destination depends on the source: the palette and
        // L565 rows keep it, the B24 and 32-bit rows clear it. The four 32-bit formats share one
        // byte order here, blue, green, red and a fourth byte written as 0, yet the listed pairs
        // between two different ones are refused.
        PixelFormat from, to;
        // Counts pixels, not bytes: 3 pixels of 4 bits take 2 bytes, and 10 pixels of 1 bit take 2
        // bytes.
        int32_t width;
        std::vector<uint8_t> source;
        // Bytes in memory order, so 16-bit pixels show their low byte first. Entry 2 (255, 7, 8)
        // in L565 is 255 >> 3 = 31, 7 >> 2 = 1 and 8 >> 3 = 1, packed as 0xF821 and listed as
        // 0x21, 0xF8. On the way up to 8 bits the low bits are filled with zeros: 31 becomes 248
        // and a 6-bit 63 becomes 252.
        std::vector<uint8_t> expected;  // empty: the pair is refused
        // Decides whether the converter gets the palette or null. A palette does not make a
        // refused pair valid: the row from 1 bit to B24 has one and is still refused.
        bool palette;
    };
    const PixelFormat BGRA = kFormatBGRA, ARGB = kFormatARGB, RGBA = kFormatRGBA, ABGR = kFormatABGR,
                      B24 = kFormat24BG, L555 = kFormatL555, L565 = kFormatL565;
    // Destinations start as all ones, so a kept bit 15 and a written fourth byte show.
    const Case cases[] = {
        {8, B24, 1, {1}, {50, 100, 200}, true},
        {8, BGRA, 1, {1}, {50, 100, 200, 0}, true},
        {8, ARGB, 1, {2}, {8, 7, 255, 0}, true},
        {8, L555, 1, {2}, {0x01, 0xFC}, true},  // 255 -> 31, 7 -> 0, 8 -> 1; bit 15 kept
        {8, L565, 1, {2}, {0x21, 0xF8}, true},
        {8, B24, 1, {1}, {0, 0, 0}, false},  // no palette: black
        {4, B24, 2, {0x12}, {50, 100, 200, 8, 7, 255}, true},
        {4, RGBA, 3, {0x21, 0x10}, {8, 7, 255, 0, 50, 100, 200, 0, 50, 100, 200, 0}, true},
        {4, L565, 1, {0x2F}, {0x21, 0xF8}, true},
        {4, L555, 1, {0x1F}, {0x86, 0xE5}, true},  // (200, 100, 50) -> 25, 12, 6; bit 15 kept
        {B24, BGRA, 1, {50, 100, 200}, {50, 100, 200, 0}, false},
        {B24, ABGR, 1, {1, 2, 3}, {1, 2, 3, 0}, false},
        {B24, L555, 1, {8, 7, 255}, {0x01, 0x7C}, false},  // bit 15 cleared
        {B24, L565, 1, {8, 7, 255}, {0x21, 0xF8}, false},
        {B24, L565, 1, {255, 255, 255}, {0xFF, 0xFF}, false},
        {BGRA, B24, 2, {50, 100, 200, 99, 1, 2, 3, 4}, {50, 100, 200, 1, 2, 3}, false},
        {RGBA, L555, 1, {8, 7, 255, 99}, {0x01, 0x7C}, false},
        {ABGR, L565, 1, {8, 7, 255, 99}, {0x21, 0xF8}, false},
        {ARGB, L555, 1, {255, 255, 255, 255}, {0xFF, 0x7F}, false},
        {L555, B24, 1, {0xFF, 0x7F}, {248, 248, 248}, false},
        {L555, BGRA, 1, {0xFF, 0xFF}, {248, 248, 248, 0}, false},
        {L555, L565, 1, {0x43, 0x04}, {0x83, 0x08}, false},  // r 1, g 2, b 3 -> g 4
        {L565, B24, 1, {0xFF, 0xFF}, {248, 252, 248}, false},
        {L565, ARGB, 1, {0xA3, 0x08}, {24, 20, 8, 0}, false},
        {L565, L555, 1, {0xA3, 0x08}, {0x43, 0x84}, false},  // g 5 -> 2; bit 15 kept
        // Equal codes copy, a partial last byte included.
        {1, 1, 10, {0xA5, 0xC0}, {0xA5, 0xC0}, false},
        {4, 4, 3, {0x12, 0x30}, {0x12, 0x30}, false},
        {BGRA, BGRA, 1, {1, 2, 3, 4}, {1, 2, 3, 4}, false},
        {kFormatUYVY, kFormatUYVY, 1, {9, 8}, {9, 8}, false},
        // Refused.
        {BGRA, ARGB, 1, {1, 2, 3, 4}, {}, false},
        {RGBA, ABGR, 1, {1, 2, 3, 4}, {}, false},
        {1, B24, 8, {0xFF}, {}, true},
        {B24, 1, 1, {1, 2, 3}, {}, false},
        {B24, 8, 1, {1, 2, 3}, {}, false},
        {BGRA, 4, 1, {1, 2, 3, 4}, {}, false},
        {8, 4, 1, {1}, {}, true},
        {kFormatY211, BGRA, 1, {1}, {}, false},
        {BGRA, kFormatUYVY, 1, {1, 2, 3, 4}, {}, false},
        {kFormat5551, L555, 1, {1, 2}, {}, false},
    };
    const Palette palette = TestPalette();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        for (bool topDown : {false, true}) {
            BufferPixmap source(c.width, 1, c.from, topDown);
            BufferPixmap dest(c.width, 1, c.to, !topDown);
            ASSERT_NE(source.GetBits(), nullptr) << "case " << i;
            ASSERT_NE(dest.GetBits(), nullptr) << "case " << i;
            // Copies just the bytes the row lists; the rest of the source row is padding that does
            // not affect the result.
            std::memcpy(source.GetBits(), c.source.data(), c.source.size());
            std::memset(dest.GetBits(), 0xFF, dest.GetRowBytes());
            const Palette* pal = c.palette ? &palette : nullptr;
            // A refused pair must be refused in both places: CanConvert answers false and the
            // constructor throws, so Convert is never reached.
            if (c.expected.empty()) {
                EXPECT_FALSE(FormatConverter::CanConvert(c.from, c.to)) << "case " << i;
                EXPECT_THROW(FormatConverter(&source, &dest, pal), InvalidArgException) << "case " << i;
                continue;
            }
            EXPECT_TRUE(FormatConverter::CanConvert(c.from, c.to)) << "case " << i;
            FormatConverter converter(&source, &dest, pal);
            converter.Convert();
            // Compares only as many bytes as the row expects; what follows them in the destination
            // row is not checked.
            std::vector<uint8_t> got(dest.GetBits(), dest.GetBits() + c.expected.size());
            EXPECT_EQ(got, c.expected) << "case " << i;
        }
    }
}

// Pixel (x, y) of a 24-bit picture, as blue, green, red.
void Pattern(int32_t x, int32_t y, uint8_t* bgr) {
    // Over the 5 by 4 picture nothing overflows a byte: blue reaches 160 and green 120. Blue alone
    // tells the column and green the row, so a shifted or flipped pixel cannot match.
    bgr[0] = uint8_t(x * 40);
    bgr[1] = uint8_t(y * 40);
    bgr[2] = uint8_t(x * 7 + y);
}

TEST(FormatConverterTest, RowOrderAndRowsKeepThePictureUpright) {
    for (bool topDown : {false, true}) {
        BufferPixmap source(5, 4, kFormat24BG, topDown);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 5; ++x) Pattern(x, y, source.GetPixelAddress(x, y));
        // The destination also has the opposite row order. Both pixmaps are addressed by the same
        // (x, y), so the comparison holds only if the converter matches picture rows and not
        // memory rows.
        BufferPixmap dest(6, 5, kFormatBGRA, !topDown);  // larger is fine
        FormatConverter converter(&source, &dest);
        converter.Convert();
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 5; ++x) {
                uint8_t bgr[3];
                Pattern(x, y, bgr);
                EXPECT_EQ(std::memcmp(dest.GetPixelAddress(x, y), bgr, 3), 0) << x << "," << y;
                EXPECT_EQ(dest.GetPixelAddress(x, y)[3], 0);
            }
        // One row by its index from the top.
        std::memset(dest.GetBits(), 0, size_t(dest.GetRowBytes()) * 5);
        // Source row 3 goes to destination row 0. Pixel (2, 3) is 80, 120, 17, while the full
        // conversion had left 80, 0, 14 there; with the clearing above, a match can only come from
        // this call.
        converter.ConvertRow(3, 0);
        uint8_t bgr[3];
        Pattern(2, 3, bgr);
        EXPECT_EQ(std::memcmp(dest.GetPixelAddress(2, 0), bgr, 3), 0);
        // The source has rows 0 to 3 and the destination rows 0 to 4, so 4 and 5 are the first
        // indices out of range.
        EXPECT_THROW(converter.ConvertRow(4, 0), InvalidArgException);
        EXPECT_THROW(converter.ConvertRow(-1, 0), InvalidArgException);
        EXPECT_THROW(converter.ConvertRow(0, 5), InvalidArgException);
    }
}

TEST(FormatConverterTest, FourBitRowsStartAtTheHighNibble) {
    // Width 3: each row's last byte holds one pixel in its high nibble.
    BufferPixmap source(3, 2, kFormat4, true);
    // 0x12, 0x1F reads as indices 1, 2, 1. The last F is padding; read as a pixel it would give
    // the black entry 15. The second row starts again at the high nibble of its own first byte.
    const uint8_t rows[2][4] = {{0x12, 0x1F, 0, 0}, {0x21, 0x2F, 0, 0}};
    std::memcpy(source.GetPixelAddress(0, 0), rows[0], 4);
    std::memcpy(source.GetPixelAddress(0, 1), rows[1], 4);
    BufferPixmap dest(3, 2, kFormat24BG, true);
    const Palette palette = TestPalette();
    FormatConverter converter(&source, &dest, &palette);
    converter.Convert();
    const uint8_t one[3] = {50, 100, 200}, two[3] = {8, 7, 255};
    const uint8_t* expected[2][3] = {{one, two, one}, {two, one, two}};
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_EQ(std::memcmp(dest.GetPixelAddress(x, y), expected[y][x], 3), 0) << x << "," << y;
    std::memset(dest.GetBits(), 0, 2 * dest.GetRowBytes());
    // Row 1 starts with index 2 and row 0 with index 1, so this shows that the source row is
    // picked by its index.
    converter.ConvertRow(1, 0);
    EXPECT_EQ(std::memcmp(dest.GetPixelAddress(0, 0), two, 3), 0);
}

TEST(FormatConverterTest, SmallerDestinationThrowsBeforeWriting) {
    BufferPixmap source(4, 3, kFormat24BG, true);
    std::memset(source.GetBits(), 0x55, 3 * source.GetRowBytes());
    // One destination is a column too narrow, the other a row too short.
    for (const Size& size : {Size(3, 3), Size(4, 2)}) {
        BufferPixmap dest(size.width, size.height, kFormatBGRA, true);
        std::memset(dest.GetBits(), 0, size.height * dest.GetRowBytes());
        // A destination that is too small does not make the constructor throw; the size is checked
        // when the conversion runs.
        FormatConverter converter(&source, &dest);
        EXPECT_THROW(converter.Convert(), InvalidArgException);
        // The source is filled with 0x55, so a first byte still 0 shows that the size check came
        // before the first pixel was written.
        EXPECT_EQ(dest.GetBits()[0], 0);
        // A row of 4 pixels cannot fit a width of 3. The 4 by 2 destination does have a full row
        // 0, so no throw is expected of it here.
        if (size.width < 4) {
            EXPECT_THROW(converter.ConvertRow(0, 0), InvalidArgException);
        }
    }
    // A pixmap re-created in another format after the converter was made is refused, not overrun.
    BufferPixmap dest(4, 3, kFormatL565, true);
    FormatConverter converter(&source, &dest);
    dest.Create(4, 3, kFormatBGRA);
    EXPECT_THROW(converter.Convert(), InvalidArgException);
    EXPECT_THROW(FormatConverter(nullptr, &dest), InvalidArgException);
}

TEST(FormatConverterTest, DitherStaysWithinOneStep) {
    BufferPixmap source(64, 32, kFormat24BG, true);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            uint8_t* p = source.GetPixelAddress(x, y);
            p[0] = 0;    // clamped at 0 under -4
            p[1] = 128;  // 124 to 132: 6-bit 31 to 33
            p[2] = 255;  // clamped at 31 under +4
        }
    BufferPixmap dest(64, 32, kFormatL565, true);
    // The last argument turns dithering on.
    FormatConverter converter(&source, &dest, nullptr, true);
    converter.Convert();
    // Without dithering each green would be 128 >> 2 = 32. At least one pixel must differ, or the
    // range checks below would also pass with dithering off.
    bool varied = false;
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const uint8_t* p = dest.GetPixelAddress(x, y);
            unsigned w = p[0] | p[1] << 8;
            // Blue and red must come out exact although they are dithered too: 0 + 4 = 4 is still
            // 0 after >> 3, and 255 - 4 = 251 is still 31.
            EXPECT_EQ(w & 31, 0u);
            EXPECT_EQ(w >> 11, 31u);
            unsigned g = (w >> 5) & 63;
            EXPECT_GE(g, 31u);
            EXPECT_LE(g, 33u);
            varied |= g != 32;
        }
    EXPECT_TRUE(varied);
}

}  // namespace
