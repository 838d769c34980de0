// Segmented main images read tile by tile: lazily from a file, nearest to a point first, by
// rectangles, from a memory copy of the section, and the square-ring search across the two
// hemispheres of a stacked image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "TestSupport.h"
#include "bubble/Document.h"

namespace kuvo {
namespace {
using testing::ScratchDir;

void Paint(CDib& image, int width, int height) {
    BITMAPINFOHEADER h{};
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = 24;
    ASSERT_TRUE(image.Create(h, nullptr, nullptr, false));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.PixelAt(x, y);
            p[0] = uint8_t(x * 7 + 1);
            p[1] = uint8_t(y * 5 + 1);
            p[2] = uint8_t(x ^ y);
        }
}

// The pixels of one rectangle are the same in both images.
bool SameArea(const CDib& a, const CDib& b, int left, int top, int right, int bottom) {
    for (int y = top; y < std::min(bottom, a.Height()); ++y)
        if (std::memcmp(a.PixelAt(left, y), b.PixelAt(left, y),
                        size_t(std::min(right, a.Width()) - left) * 3) != 0)
            return false;
    return true;
}

bool SamePixels(const CDib& a, const CDib& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() && a.BytesPerPixel() == b.BytesPerPixel() &&
           SameArea(a, b, 0, 0, a.Width(), a.Height());
}

// A tiled distributable file of the image; returns its path.
std::string WriteTiled(const ScratchDir& dir, const char* name, const CDib& image, int coding,
                       uint16_t signature) {
    CBubGold doc;
    doc.SetImage(image, nullptr);
    doc.Header().signature = signature;
    doc.Header().segmentCode = 3;  // 128 x 128 tiles
    std::string path = dir.File(name);
    EXPECT_EQ(doc.SaveFile(path.c_str(), 32, coding, 100), 1);
    return path;
}

// The document with header and palette read, and the file at the start of its image section.
struct Opened {
    CBubGold doc;
    CFile file;
    Opened(const std::string& path) {
        EXPECT_TRUE(file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite));
        EXPECT_EQ(doc.Load(file, 32, 1, kPartHeader | kPartPreview), kOk);
        const BubbleHeader& h = doc.Header();
        uint64_t images = uint64_t(h.image8Size) + h.image16Size + h.image32Size;
        uint64_t offset = h.image8Size && doc.SectionSizeFor(32) != h.image8Size ? h.image8Size : 0;
        file.Seek(int64_t(file.GetLength() - images + offset), CFile::begin);
    }
};

class SlowMediaReader : public DocumentTileReader {
protected:
    bool IsSlowMedia(const std::string&) const override { return true; }
};

TEST(TileReader, LoadsTilesOnlyWhenAskedFor) {
    ScratchDir dir("tiles_lazy");
    CDib image(true);
    Paint(image, 1000, 250);
    Opened o(WriteTiled(dir, "lazy.kvo", image, 153, kBubbleSignature));
    DocumentTileReader reader;
    reader.SetDocument(&o.doc, 0);
    const uint64_t start = o.file.GetPosition();
    ASSERT_EQ(reader.Open(o.file, 32), kOk);
    // The header's size makes the image; tile sizes are powers of two and nothing is decoded.
    EXPECT_EQ(o.file.GetPosition(), start + o.doc.SectionSizeFor(32));
    EXPECT_EQ(o.doc.MainImage().Width(), 1000);
    EXPECT_EQ(o.doc.MainImage().Height(), 250);
    EXPECT_EQ(reader.TileWidth(), 128);
    EXPECT_EQ(reader.TileHeight(), 128);
    ASSERT_EQ(reader.Table().Columns(), 8);
    ASSERT_EQ(reader.Table().Rows(), 2);
    for (int n = 0; n < 16; ++n) EXPECT_FALSE(reader.Table().IsLoaded(n));

    // The tile under the point, then the nearest one not loaded (first of its ring).
    ASSERT_EQ(reader.LoadTileNearPoint(500.4, 10), kOk);
    EXPECT_TRUE(reader.Table().IsLoaded(3, 0));
    EXPECT_TRUE(SameArea(o.doc.MainImage(), image, 384, 0, 512, 128));
    ASSERT_EQ(reader.LoadTileNearPoint(500.4, 10), kOk);
    EXPECT_TRUE(reader.Table().IsLoaded(2, 0));  // ring 1 from (-1, -1), outside the table, to (-1, 0)
    int loaded = 0;
    for (int n = 0; n < 16; ++n) loaded += reader.Table().IsLoaded(n);
    EXPECT_EQ(loaded, 2);

    // A rectangle loads the tiles it touches; an all-zero second one adds none.
    RECT a{0, 0, 129, 10}, none{0, 0, 0, 0};
    ASSERT_EQ(reader.LoadTilesInRects(a, none), kOk);
    EXPECT_TRUE(reader.Table().IsLoaded(0, 0));
    EXPECT_TRUE(reader.Table().IsLoaded(1, 0));
    EXPECT_FALSE(reader.Table().IsLoaded(0, 1));
    EXPECT_EQ(reader.IsFinished(), 0);

    ASSERT_EQ(reader.LoadAllTiles(), kOk);
    EXPECT_EQ(reader.IsFinished(), 1);
    EXPECT_TRUE(SamePixels(o.doc.MainImage(), image));
    // A finished reader has no stream left.
    EXPECT_NE(reader.LoadTile(0), kOk);
}

TEST(TileReader, DocumentDecodesThroughItsReaderAndDropsItWhenDone) {
    ScratchDir dir("tiles_document");
    CDib image(true);
    Paint(image, 300, 200);
    Opened o(WriteTiled(dir, "doc.kvo", image, 153, kBubbleSignature));
    EXPECT_EQ(o.doc.DecodeAllTiles(), 0);  // no reader yet
    auto* reader = new DocumentTileReader;
    reader->SetDocument(&o.doc, 0);
    ASSERT_EQ(reader->Open(o.file, 32), kOk);
    o.doc.SetTileReader(reader);
    EXPECT_EQ(o.doc.HasTilesPending(), 1);
    EXPECT_EQ(o.doc.DecodeTileNearPoint(DPoint{290, 190}), 1);
    EXPECT_TRUE(reader->Table().IsLoaded(2, 1));
    RECT a{0, 0, 10, 10}, none{};
    EXPECT_EQ(o.doc.DecodeTilesInRects(a, none), 1);
    EXPECT_EQ(o.doc.HasTilesPending(), 1);
    EXPECT_EQ(o.doc.DecodeAllTiles(), 1);
    EXPECT_EQ(o.doc.GetTileReader(), nullptr);
    EXPECT_EQ(o.doc.HasTilesPending(), 0);
    EXPECT_TRUE(SamePixels(o.doc.MainImage(), image));
}

TEST(TileReader, SlowMediaCopyRebasesTheTable) {
    ScratchDir dir("tiles_copy");
    CDib image(true);
    Paint(image, 300, 200);
    for (int coding : {153, 143}) {
        SCOPED_TRACE(coding);
        Opened o(WriteTiled(dir, "copy.kvo", image, coding, kBubbleSignature));
        SlowMediaReader reader;
        reader.SetDocument(&o.doc, 0);
        const uint64_t start = o.file.GetPosition();
        ASSERT_EQ(reader.Open(o.file, 32), kOk);
        EXPECT_TRUE(reader.MadeCopy());
        EXPECT_EQ(reader.Table().Position(0), 8 + 4 * reader.Table().Count());
        EXPECT_EQ(o.file.GetPosition(), start + o.doc.SectionSizeFor(32));
        ASSERT_EQ(reader.LoadAllTiles(), kOk);
        EXPECT_FALSE(reader.MadeCopy());
        if (coding == 153) {
            EXPECT_TRUE(SamePixels(o.doc.MainImage(), image));
        }
        EXPECT_EQ(o.doc.MainImage().Width(), 300);
    }
}

UINT FakeDrives(const char* root) {
    switch (root[0]) {
        case 'C':
            return DRIVE_FIXED;
        case 'D':
            return DRIVE_CDROM;
        case 'E':
            return DRIVE_REMOVABLE;
        case 'N':
            return DRIVE_REMOTE;
        default:
            return DRIVE_NO_ROOT_DIR;
    }
}

TEST(TileReader, SlowMediaAreSharesAndRemovableDrives) {
    const struct {
        const char* path;
        bool slow;
    } cases[] = {
        {"\\\\server\\share\\a.kvo", true},
        {"D:\\pano.kvo", true},
        {"E:\\x\\pano.kvo", true},
        {"N:pano.kvo", true},
        {"C:\\pano.kvo", false},
        {"pano.kvo", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CachedTileReader::OnSlowMedia(c.path, FakeDrives), c.slow) << c.path;
}

TEST(TileReader, IncompleteSectionIsRefusedUntilItHasArrived) {
    ScratchDir dir("tiles_partial");
    CDib image(true);
    Paint(image, 300, 200);
    std::string path = WriteTiled(dir, "part.kvo", image, 153, kBubbleSignature);
    Opened o(path);
    const uint64_t start = o.file.GetPosition();
    std::vector<uint8_t> section(o.doc.SectionSizeFor(32));
    ASSERT_EQ(o.file.Read(section.data(), unsigned(section.size())), section.size());
    DocumentTileReader reader;
    reader.SetDocument(&o.doc, int64_t(start));  // the memory holds the section from here
    CMemFile partial(section.data(), unsigned(section.size() - 1));
    EXPECT_EQ(reader.Open(partial, 32), kMoreData);
    EXPECT_EQ(reader.IsFinished(), 1);
    CMemFile whole(section.data(), unsigned(section.size()));
    // A memory file of the caller's is decoded at once; the caller's position stays at the end.
    ASSERT_EQ(reader.Open(whole, 32), kOk);
    EXPECT_EQ(reader.IsFinished(), 1);
    EXPECT_EQ(whole.GetPosition(), section.size());
    EXPECT_TRUE(SamePixels(o.doc.MainImage(), image));
}

TEST(TileReader, TwoTilesWithoutHeaderSizeAreLoadedByOpen) {
    ScratchDir dir("tiles_two");
    CDib image(true);
    Paint(image, 200, 100);
    Opened o(WriteTiled(dir, "two.kvo", image, 101, kBubbleSignature));  // 101: sizes from the tiles
    DocumentTileReader reader;
    reader.SetDocument(&o.doc, 0);
    ASSERT_EQ(reader.Open(o.file, 32), kOk);
    EXPECT_TRUE(reader.Table().AllLoaded());
    EXPECT_EQ(reader.TileWidth(), 128);
    EXPECT_EQ(reader.LoadTileNearPoint(10, 10), kOk);
    EXPECT_TRUE(SamePixels(o.doc.MainImage(), image));
}

TEST(TileReader, DamagedTablesAndIndicesAreRefused) {
    ScratchDir dir("tiles_bad");
    CDib image(true);
    Paint(image, 300, 200);
    std::string path = WriteTiled(dir, "bad.kvo", image, 153, kBubbleSignature);
    {
        Opened o(path);
        DocumentTileReader reader;
        reader.SetDocument(&o.doc, 0);
        ASSERT_EQ(reader.Open(o.file, 32), kOk);
        EXPECT_EQ(reader.LoadTile(6), kWinInvalidArg);
        EXPECT_EQ(reader.IsFinished(), 1);
        EXPECT_EQ(reader.LoadAllTiles(), kWinNullPointer);
    }
    // A tile position pointing past the section is refused, not read.
    Opened o(path);
    const uint64_t start = o.file.GetPosition();
    std::vector<uint8_t> section(o.doc.SectionSizeFor(32));
    ASSERT_EQ(o.file.Read(section.data(), unsigned(section.size())), section.size());
    uint32_t huge = 0x7FFFFFF0;
    std::memcpy(&section[8 + 4 * 2], &huge, 4);
    CMemFile memory(section.data(), unsigned(section.size()));
    DocumentTileReader reader;
    reader.SetDocument(&o.doc, int64_t(start));
    EXPECT_EQ(reader.Open(memory, 32), kWinFail);
    EXPECT_EQ(reader.IsFinished(), 1);
}

TEST(TileReader, RingStepsOfAStackedImageStayOnTheSphere) {
    struct {
        int i, j, c0, r0;
        bool stacked;
        int c, r;
    } cases[] = {
        {0, 1, 1, 1, true, 1, 3},    // down into the other hemisphere: mirrored in this one
        {0, -2, 1, 1, true, 1, 2},   // up off the top edge
        {-2, 0, 1, 1, true, 0, 3},   // off the left side: column 0, row moved by 2
        {3, 0, 1, 1, true, 3, 3},    // off the right side
        {-2, 0, 1, 1, false, 1, 1},  // flat table: outside gives the start tile
        {1, 1, 1, 1, false, 2, 2},
    };
    for (const auto& c : cases) {
        int col, row;
        TileReader::RingCandidate(c.i, c.j, c.c0, c.r0, 4, 4, c.stacked, col, row);
        EXPECT_EQ(col, c.c) << c.i << "," << c.j;
        EXPECT_EQ(row, c.r) << c.i << "," << c.j;
    }
}

TEST(TileReader, GoldDibTilesRoundTrip) {
    for (int height : {256, 200}) {
        SCOPED_TRACE(height);
        CDib image(true);
        Paint(image, 300, height);
        CBubGold doc;
        doc.SetImage(image, nullptr);
        doc.Header().signature = kGoldSignature;
        doc.Header().segmentCode = 3;
        CMemFile file;
        ASSERT_EQ(doc.Save(file, 32, 1, 100), 1);
        CBubGold back;
        file.SeekToBegin();
        ASSERT_EQ(back.Load(file, 32, 0, kPartAll), kOk);
        EXPECT_TRUE(SamePixels(back.MainImage(), image));
        EXPECT_EQ(back.HasTilesPending(), 0);
    }
}

}  // namespace
}  // namespace kuvo
