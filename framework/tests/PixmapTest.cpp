// The memory pixmap: row layout in every pixel format, bounds, sub-pixmaps and copies.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "basic/graphic/BufferPixmap.h"

namespace {

using namespace kuvo;

TEST(PixmapTest, RowBytesOfEveryFormat) {
    struct Case {
        int32_t width, height;
        PixelFormat format;
        bool ok;
        uint32_t rowBytes;
        int32_t bits, bytes;
    };
    const Case cases[] = {
        {10, 2, kFormat1, true, 4, 1, 0},
        {33, 1, kFormat1, true, 8, 1, 0},
        {7, 2, kFormat4, true, 4, 4, 0},
        {9, 1, kFormat4, true, 8, 4, 0},
        {3, 1, kFormat8, true, 4, 8, 1},
        {5, 3, kFormat8, true, 8, 8, 1},
        {1, 1, kFormatY211, true, 4, 8, 1},
        {3, 1, kFormatL555, true, 8, 16, 2},
        {2, 1, kFormatL565, true, 4, 16, 2},
        {3, 1, kFormatUYVY, true, 8, 16, 2},
        {3, 1, kFormat5551, true, 8, 16, 2},
        {5, 1, kFormat24BG, true, 16, 24, 3},
        {4, 2, kFormat24BG, true, 12, 24, 3},
        {3, 1, kFormatBGRA, true, 12, 32, 4},
        {3, 1, kFormatARGB, true, 12, 32, 4},
        {3, 1, kFormatRGBA, true, 12, 32, 4},
        {3, 1, kFormatABGR, true, 12, 32, 4},
        // Refused: no format, an unknown code, zero or negative sizes, sizes whose block is too
        // large (computed in 64 bits, never allocated).
        {1, 1, kNoFormat, false, 0, 0, 0},
        {4, 4, FourCC("XXXX"), false, 0, 0, 0},
        {4, 4, 2, false, 0, 0, 0},
        {0, 4, kFormatBGRA, false, 0, 0, 0},
        {4, 0, kFormatBGRA, false, 0, 0, 0},
        {-4, 4, kFormatBGRA, false, 0, 0, 0},
        {65536, 65536, kFormatBGRA, false, 0, 0, 0},
        {0x7FFFFFFF, 1, kFormatBGRA, false, 0, 0, 0},
        {0x40000000, 0x40000000, kFormat1, false, 0, 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        BufferPixmap p;
        ASSERT_EQ(p.Create(c.width, c.height, c.format), c.ok) << "case " << i;
        EXPECT_EQ(p.GetRowBytes(), c.rowBytes) << "case " << i;
        EXPECT_EQ(p.GetBitsPerPixel(), c.bits) << "case " << i;
        EXPECT_EQ(p.GetBytesPerPixel(), c.bytes) << "case " << i;
        if (!c.ok) {
            EXPECT_EQ(p.GetBits(), nullptr) << "case " << i;
            EXPECT_EQ(p.GetSize(), Size()) << "case " << i;
            EXPECT_EQ(p.GetFormat(), kNoFormat) << "case " << i;
            continue;
        }
        EXPECT_EQ(p.GetSize(), Size(c.width, c.height)) << "case " << i;
        EXPECT_EQ(p.GetBounds(), Rect(0, 0, c.width, c.height)) << "case " << i;
        // The last row is writable over its whole stride.
        std::memset(p.GetPixelAddress(0, 0), 0xA5, c.rowBytes);
    }
}

TEST(PixmapTest, BitDepthDefaults) {
    const int32_t depths[] = {1, 4, 8, 16, 24, 32, 0, 2, 15, 64};
    const PixelFormat formats[] = {1, 4, 8, kFormatL565, kFormat24BG, kFormatBGRA, 0, 0, 0, 0};
    for (size_t i = 0; i < std::size(depths); ++i)
        EXPECT_EQ(BitsToPixelFormat(depths[i]), formats[i]) << depths[i];
}

TEST(PixmapTest, RowOrderAddresses) {
    BufferPixmap bottomUp;
    ASSERT_TRUE(bottomUp.Create(4, 3, kFormatBGRA));
    EXPECT_FALSE(bottomUp.IsTopDown());
    uint8_t* bits = bottomUp.GetBits();
    EXPECT_EQ(bottomUp.GetPixelAddress(0, 0), bits + 2 * 16);
    EXPECT_EQ(bottomUp.GetPixelAddress(3, 2), bits + 12);
    EXPECT_EQ(bottomUp.GetPixelAddress(4, 0), nullptr);
    EXPECT_EQ(bottomUp.GetPixelAddress(0, 3), nullptr);
    EXPECT_EQ(bottomUp.GetPixelAddress(-1, 0), nullptr);

    BufferPixmap topDown(4, 3, kFormatBGRA, true);
    EXPECT_TRUE(topDown.IsTopDown());
    EXPECT_EQ(topDown.GetPixelAddress(1, 2), topDown.GetBits() + 2 * 16 + 4);

    // Narrowed bounds: coordinates are relative to them, GetBits is their lowest row.
    bottomUp.SetBounds(Rect(1, 1, 3, 3));
    EXPECT_EQ(bottomUp.GetSize(), Size(2, 2));
    EXPECT_EQ(bottomUp.GetBits(), bits + 4);
    EXPECT_EQ(bottomUp.GetPixelAddress(0, 0), bits + 16 + 4);
    EXPECT_EQ(bottomUp.GetPixelAddress(2, 0), nullptr);
    for (const Rect& ignored : {Rect(0, 0, 0, 3), Rect(-1, 0, 2, 2), Rect(0, 0, 5, 3), Rect(2, 2, 1, 3)}) {
        bottomUp.SetBounds(ignored);
        EXPECT_EQ(bottomUp.GetBounds(), Rect(1, 1, 3, 3));
    }

    // 1-bit rows: bytes per pixel 0, so every x of a row gives the row start.
    BufferPixmap mono(20, 2, kFormat1, true);
    EXPECT_EQ(mono.GetPixelAddress(17, 1), mono.GetBits() + 4);
}

TEST(PixmapTest, CreateKeepsPixelsOnlyForTheSameLayout) {
    Palette grey(2, nullptr);
    grey.SetEntry(PaletteEntry(0, 0, 0), 0);
    grey.SetEntry(PaletteEntry(255, 255, 255), 1);
    Palette red(grey);
    red.SetEntry(PaletteEntry(255, 0, 0), 1);

    BufferPixmap p;
    ASSERT_TRUE(p.Create(8, 8, kFormat8, &grey, false));
    ASSERT_NE(p.GetPalette(), nullptr);
    EXPECT_NE(p.GetPalette(), &grey);  // its own copy
    uint8_t* bits = p.GetBits();
    *p.GetPixelAddress(0, 0) = 1;
    ASSERT_TRUE(p.Create(8, 8, kFormat8, &grey, false));
    EXPECT_EQ(p.GetBits(), bits);
    EXPECT_EQ(*p.GetPixelAddress(0, 0), 1);

    // Another palette or row order changes what the bytes mean: the pixmap is made anew.
    ASSERT_TRUE(p.Create(8, 8, kFormat8, &red, false));
    EXPECT_EQ(p.GetPalette()->GetEntry(1).GetGreen(), 0);
    ASSERT_TRUE(p.Create(8, 8, kFormat8, &red, true));
    EXPECT_TRUE(p.IsTopDown());
    ASSERT_TRUE(p.Create(8, 8, kFormat8, nullptr, true));
    EXPECT_EQ(p.GetPalette(), nullptr);

    // A refused Create leaves the pixmap empty.
    EXPECT_FALSE(p.Create(8, 8, FourCC("????")));
    EXPECT_EQ(p.GetBits(), nullptr);
    EXPECT_EQ(p.GetPixelAddress(0, 0), nullptr);
}

// Fills a pixmap with a pattern that names each pixel by its logical position.
void Fill(Pixmap& p) {
    for (int32_t y = 0; y < p.GetHeight(); ++y)
        for (int32_t x = 0; x < p.GetWidth(); ++x) {
            uint8_t* px = p.GetPixelAddress(x, y);
            for (int32_t b = 0; b < p.GetBytesPerPixel(); ++b) px[b] = uint8_t(x * 16 + y + b * 64);
        }
}
bool Same(const Pixmap& a, const Pixmap& b) {
    if (a.GetSize() != b.GetSize() || a.GetFormat() != b.GetFormat()) return false;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetPixelAddress(0, y), b.GetPixelAddress(0, y),
                        size_t(a.GetWidth() * a.GetBytesPerPixel())))
            return false;
    return true;
}

TEST(PixmapTest, CopiesKeepThePictureUpright) {
    for (bool topDown : {false, true}) {
        BufferPixmap source(5, 4, kFormat24BG, topDown);
        Fill(source);
        BufferPixmap copy(source);
        EXPECT_TRUE(Same(source, copy));
        EXPECT_NE(copy.GetBits(), source.GetBits());
        EXPECT_EQ(copy.IsTopDown(), topDown);

        // Into a pixmap of the other row order holding the same size and format: still upright.
        BufferPixmap other(5, 4, kFormat24BG, !topDown);
        other = source;
        EXPECT_TRUE(Same(source, other));

        std::unique_ptr<Pixmap> clone(source.Clone());
        ASSERT_NE(clone, nullptr);
        EXPECT_TRUE(Same(source, *clone));
        clone->GetPixelAddress(0, 0)[0] ^= 0xFF;
        EXPECT_FALSE(Same(source, *clone));

        // A narrowed source copies its bounds only, never reading past its rows.
        source.SetBounds(Rect(1, 1, 5, 4));
        BufferPixmap part(source);
        EXPECT_EQ(part.GetSize(), Size(4, 3));
        EXPECT_TRUE(Same(source, part));
    }
}

TEST(PixmapTest, SubPixmapsShareMemory) {
    for (bool topDown : {false, true}) {
        BufferPixmap p(8, 6, kFormatBGRA, topDown);
        Fill(p);
        std::unique_ptr<Pixmap> sub(p.CreateSubPixmap(Rect(2, 1, 5, 4)));
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->GetSize(), Size(3, 3));
        EXPECT_EQ(sub->GetRowBytes(), p.GetRowBytes());
        EXPECT_EQ(sub->GetPixelAddress(0, 0), p.GetPixelAddress(2, 1));
        EXPECT_EQ(sub->GetPixelAddress(2, 2), p.GetPixelAddress(4, 3));
        EXPECT_EQ(sub->GetPixelAddress(3, 0), nullptr);

        // A sub-pixmap of a sub-pixmap reads the rectangle in its own coordinates.
        std::unique_ptr<Pixmap> inner(sub->CreateSubPixmap(Rect(1, 1, 9, 9)));
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->GetSize(), Size(2, 2));
        EXPECT_EQ(inner->GetPixelAddress(1, 1), p.GetPixelAddress(4, 3));

        // Clipped to the pixmap; nothing left (also a rectangle touching an edge) gives null.
        std::unique_ptr<Pixmap> clipped(p.CreateSubPixmap(Rect(-3, -3, 2, 2)));
        ASSERT_NE(clipped, nullptr);
        EXPECT_EQ(clipped->GetSize(), Size(2, 2));
        EXPECT_EQ(clipped->GetPixelAddress(0, 0), p.GetPixelAddress(0, 0));
        EXPECT_EQ(p.CreateSubPixmap(Rect(8, 0, 10, 6)), nullptr);
        EXPECT_EQ(p.CreateSubPixmap(Rect(0, -2, 8, 0)), nullptr);
        EXPECT_EQ(p.CreateSubPixmap(Rect(20, 20, 30, 30)), nullptr);
        EXPECT_EQ(p.CreateSubPixmap(Rect(3, 3, 3, 5)), nullptr);
        sub.reset();
        inner.reset();

        // Becoming a copy of one's own sub-pixmap.
        std::unique_ptr<Pixmap> corner(p.CreateSubPixmap(Rect(6, 4, 8, 6)));
        const uint8_t expected = corner->GetPixelAddress(1, 1)[0];
        BufferPixmap whole(p);
        whole = *std::unique_ptr<Pixmap>(whole.CreateSubPixmap(Rect(6, 4, 8, 6)));
        EXPECT_EQ(whole.GetSize(), Size(2, 2));
        EXPECT_EQ(whole.GetPixelAddress(1, 1)[0], expected);
        corner.reset();
        EXPECT_NE(p.GetPixelAddress(7, 5), nullptr);  // the parent's memory is its own
    }
}

TEST(PixmapTest, CopyPixelsClipsAndSkipsTheKey) {
    BufferPixmap dest(4, 4, kFormat8, true);
    std::memset(dest.GetBits(), 0, 16);
    BufferPixmap source(4, 4, kFormat8, false);
    Fill(source);  // pixel (x, y) = x * 16 + y

    // Point (-2, -3): the source's pixel (2, 3) lands on (0, 0).
    dest.CopyPixels(source, Point(-2, -3));
    EXPECT_EQ(*dest.GetPixelAddress(0, 0), 2 * 16 + 3);
    EXPECT_EQ(*dest.GetPixelAddress(1, 0), 3 * 16 + 3);
    EXPECT_EQ(*dest.GetPixelAddress(2, 0), 0);
    EXPECT_EQ(*dest.GetPixelAddress(0, 1), 0);

    // Pixels equal to the key pixel are left alone.
    std::memset(dest.GetBits(), 0xEE, 16);
    dest.CopyPixels(source, Point(1, 1), Point(0, 0));  // key value 0
    EXPECT_EQ(*dest.GetPixelAddress(1, 1), 0xEE);
    EXPECT_EQ(*dest.GetPixelAddress(2, 1), 16);
    EXPECT_EQ(*dest.GetPixelAddress(3, 3), 2 * 16 + 2);
    EXPECT_EQ(*dest.GetPixelAddress(0, 0), 0xEE);

    // Only a rectangle of the source, clipped to it.
    std::memset(dest.GetBits(), 0, 16);
    dest.CopyPixels(source, Point(0, 0), Rect(-1, 2, 2, 3));
    EXPECT_EQ(*dest.GetPixelAddress(0, 0), 0);
    EXPECT_EQ(*dest.GetPixelAddress(1, 0), 2);
    EXPECT_EQ(*dest.GetPixelAddress(2, 0), 16 + 2);
    EXPECT_EQ(*dest.GetPixelAddress(3, 0), 0);
    EXPECT_EQ(*dest.GetPixelAddress(1, 1), 0);

    // Another format: nothing is copied.
    BufferPixmap other(4, 4, kFormatL565, true);
    std::memset(dest.GetBits(), 0, 16);
    dest.CopyPixels(other, Point(0, 0));
    EXPECT_EQ(*dest.GetPixelAddress(0, 0), 0);
}

TEST(PixmapTest, AttachViewsCallerMemory) {
    uint8_t memory[3 * 8] = {};
    {
        BufferPixmap view(2, 3, kFormatL565, true, nullptr, memory, 8, false);
        ASSERT_EQ(view.GetBits(), memory);
        EXPECT_EQ(view.GetRowBytes(), 8u);
        *view.GetPixelAddress(1, 2) = 7;
    }
    EXPECT_EQ(memory[2 * 8 + 2], 7);  // written, and not freed by the view
    BufferPixmap p;
    EXPECT_FALSE(p.Attach(4, 3, kFormatL565, true, memory, 6, nullptr, false));  // stride too short
    EXPECT_FALSE(p.Attach(2, 3, FourCC("none"), true, memory, 8, nullptr, false));
    EXPECT_EQ(p.GetBits(), nullptr);
}

// A pixmap that takes its blocks elsewhere: every block Create takes goes back through its own
// DeleteBits with the size it was taken at, whatever ends the pixels; attached bits do not.
class CountingPixmap : public BufferPixmap {
public:
    ~CountingPixmap() override { FreeBits(); }
    std::vector<size_t> taken, given;

protected:
    uint8_t* NewBits(size_t bytes) override {
        taken.push_back(bytes);
        return BufferPixmap::NewBits(bytes);
    }
    void DeleteBits(uint8_t* bits, size_t bytes) override {
        given.push_back(bytes);
        BufferPixmap::DeleteBits(bits, bytes);
    }
};

TEST(PixmapTest, CreatedBlocksGoBackThroughTheirOwnDeleteBits) {
    CountingPixmap p;
    ASSERT_TRUE(p.Create(4, 3, kFormatBGRA));
    ASSERT_TRUE(p.Create(4, 3, kFormatBGRA));  // the same layout keeps its block
    ASSERT_TRUE(p.Create(5, 2, kFormatBGRA));  // another gives the first back
    p.FreeBits();
    ASSERT_TRUE(p.Create(2, 2, kFormatL565, nullptr, true));
    // Owned bits handed in are freed as they came (delete[]), not through DeleteBits.
    ASSERT_TRUE(p.Attach(2, 2, kFormatBGRA, true, new uint8_t[16], 8, nullptr, true));
    ASSERT_TRUE(p.Create(3, 1, kFormatBGRA));
    EXPECT_EQ(p.taken, (std::vector<size_t>{48, 40, 8, 12}));
    EXPECT_EQ(p.given, (std::vector<size_t>{48, 40, 8}));
}

TEST(PixmapTest, DestroyingAPixmapGivesItsCreatedBlockBack) {
    struct Record {
        std::vector<size_t> given;
    } record;
    class Recording : public BufferPixmap {
    public:
        explicit Recording(Record& r) : record_(r) {}
        ~Recording() override { FreeBits(); }

    protected:
        void DeleteBits(uint8_t* bits, size_t bytes) override {
            record_.given.push_back(bytes);
            BufferPixmap::DeleteBits(bits, bytes);
        }

    private:
        Record& record_;
    };
    { Recording p(record); }
    EXPECT_TRUE(record.given.empty());  // nothing created, nothing given
    {
        Recording p(record);
        ASSERT_TRUE(p.Create(6, 2, kFormatBGRA));
    }
    EXPECT_EQ(record.given, (std::vector<size_t>{48}));
}

}  // namespace
