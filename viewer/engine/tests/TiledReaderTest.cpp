// Tiled image blocks: the tile size from the full size, tiles near the view first and the rest on
// demand from a file, the whole block read into memory on slow media, a download decoded whole,
// and the grid's limits.
#include <gtest/gtest.h>

#include "ContentKit.h"
#include "TestSupport.h"
#include "bubble/TileReader.h"
#include "engine/ContentReader.h"

namespace kuvo::viewer {
namespace {

class TiledFile : public ::testing::Test {
protected:
    // A progressive JPEG panorama in tiles of the segment code.
    void Write(int width, int height, int segment) {
        kit::ContentSpec spec;
        spec.coding = 119;
        spec.depths = 16;
        spec.segment = segment;
        spec.width = width;
        spec.height = height;
        spec.records = false;
        spec.thumbnail = false;
        bytes_ = kit::WriteContent(spec);
        path_ = dir_.File("tiled.kvo");
        ASSERT_TRUE(kit::WriteFileBytes(path_, bytes_.data(), bytes_.size()));
    }
    testing::ScratchDir dir_{"tiled"};
    std::vector<uint8_t> bytes_;
    std::string path_;
};

int Decoded(const CContentReader& r) {
    const CTiledImageReader* t = r.GetTiledReader();
    if (!t) return -1;
    int n = 0;
    for (int i = 0; i < t->Table().Count(); ++i) n += t->Table().IsLoaded(i);
    return n;
}

TEST_F(TiledFile, NearTheViewFirstThenOnDemand) {
    Write(1024, 512, 3);
    CContentReader reader(1, 1);
    ASSERT_EQ(reader.LoadFile(path_.c_str(), 32, 1), kOk);
    const CTiledImageReader* tiles = reader.GetTiledReader();
    ASSERT_NE(tiles, nullptr);
    EXPECT_FALSE(tiles->IsBuffered());
    EXPECT_EQ(tiles->Table().Columns(), 8);
    EXPECT_EQ(tiles->Table().Rows(), 4);
    EXPECT_EQ(tiles->TileWidth(), 128);
    EXPECT_EQ(tiles->TileHeight(), 128);
    EXPECT_EQ(reader.GetWidth(), 1024);
    EXPECT_EQ(Decoded(reader), 0) << "the full size is known: no tile yet";
    EXPECT_EQ(reader.IsImagePending(), 0);
    EXPECT_EQ(reader.IsLoadingTiles(), 1);

    // The tile under the view, then its ring, the upper-left neighbour first.
    ASSERT_EQ(reader.LoadTileNear(CPointD{3 * 128 + 64, 2 * 128 + 64}), 1);
    EXPECT_EQ(tiles->Table().IsLoaded(3, 2), 1);
    EXPECT_EQ(Decoded(reader), 1);
    ASSERT_EQ(reader.LoadTileNear(CPointD{3 * 128 + 64, 2 * 128 + 64}), 1);
    EXPECT_EQ(tiles->Table().IsLoaded(2, 1), 1);
    // A point off the image starts from the nearest tile of the grid.
    ASSERT_EQ(reader.LoadTileNear(CPointD{-500, 9000}), 1);
    EXPECT_EQ(tiles->Table().IsLoaded(0, 3), 1);
    EXPECT_EQ(reader.IsLoadingTiles(), 1);

    // The tiles a view's rectangles meet.
    ASSERT_EQ(reader.LoadTilesInRects(RECT{0, 0, 200, 100}, RECT{}), 1);
    EXPECT_EQ(Decoded(reader), 5);

    ASSERT_EQ(reader.LoadAllTiles(), 1);
    EXPECT_EQ(reader.GetTiledReader(), nullptr) << "done: the tiled reader is gone";
    EXPECT_EQ(reader.IsLoadingTiles(), 0);
    EXPECT_EQ(reader.LoadTileNear(CPointD{0, 0}), 0);

    CContentReader whole(1, 1);
    ASSERT_EQ(whole.LoadFile(path_.c_str(), 32, 0), kOk) << "not progressive: every tile at the image stage";
    EXPECT_EQ(whole.GetTiledReader(), nullptr);
    EXPECT_EQ(kit::Signature(whole), kit::Signature(reader));
    CContentReader download(1, 1);
    ASSERT_EQ(kit::LoadWhole(download, bytes_, 32, 1), kOk) << "a memory stream is decoded whole";
    EXPECT_EQ(download.GetTiledReader(), nullptr);
    EXPECT_EQ(kit::Signature(download), kit::Signature(reader));
}

TEST_F(TiledFile, TileSizesAndTheGridsLimits) {
    Write(1000, 400, 3);  // 8 columns: 125 raised to 128
    CContentReader reader(1, 1);
    ASSERT_EQ(reader.LoadFile(path_.c_str(), 32, 1), kOk);
    CTiledImageReader* tiles = reader.GetTiledReader();
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->TileWidth(), 128);
    EXPECT_EQ(tiles->DecodeTile(tiles->Table().Count()), kWinInvalidArg);
    EXPECT_EQ(tiles->IsDone(), 1) << "a bad index resets the tiled reader";
    EXPECT_EQ(tiles->LoadTileNear(CPointD{0, 0}), kWinNullPointer);
}

TEST_F(TiledFile, SlowMediaReadTheBlockIntoMemory) {
    Write(512, 256, 3);
    // A path beginning with two backslashes is a network share name to the reader.
    const std::string share = "\\\\?\\" + path_;
    CContentReader reader(1, 1);
    ASSERT_EQ(reader.LoadFile(share.c_str(), 32, 1), kOk);
    ASSERT_NE(reader.GetTiledReader(), nullptr);
    EXPECT_TRUE(reader.GetTiledReader()->IsBuffered());
    ASSERT_EQ(reader.LoadAllTiles(), 1);
    CContentReader local(1, 1);
    ASSERT_EQ(local.LoadFile(path_.c_str(), 32, 0), kOk);
    EXPECT_EQ(kit::Signature(reader), kit::Signature(local));
}

TEST(TiledStacked, NeighboursAcrossTheHemispheres) {
    // Two hemispheres one above the other, 4 x 4 tiles: rows 0-1 front, 2-3 back.
    int c, r;
    // Up from the first row of the lower half stays in the lower half (mirrored row).
    // Up from the first row of the lower half: the upper half's mirrored row (half - row - 1).
    TileReader::RingCandidate(0, -1, 1, 2, 4, 4, true, c, r);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(r, 0);
    // Up over the top row: half - row - 1 for row -1.
    TileReader::RingCandidate(0, -1, 1, 0, 4, 4, true, c, r);
    EXPECT_EQ(r, 2);
    // Off the right edge into the other hemisphere.
    TileReader::RingCandidate(1, 0, 3, 0, 4, 4, true, c, r);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(r, 2);
}

}  // namespace
}  // namespace kuvo::viewer
