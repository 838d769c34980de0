#pragma once
// Reading a segmented main image tile by tile: the tile table at the start of the section, then
// one image block per tile decoded only when it is asked for (the tile under the view first,
// then those of the visible rectangles, then the rest). On removable, network and CD-ROM drives
// the whole section is first read into memory and the tiles are decoded from there.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bubble/BlockCodecs.h"
#include "bubble/Dib.h"
#include "mfc/File.h"

namespace kuvo {

class CBubble;

class TileReader {
public:
    TileReader() = default;
    virtual ~TileReader();
    TileReader(const TileReader&) = delete;
    TileReader& operator=(const TileReader&) = delete;

    // The document whose main image receives the tiles, and the stream position its image
    // sections started at when they are read from the document's copy in memory.
    void SetDocument(CBubble* document, int64_t tileDataPosition);

    virtual void Close();
    // stream stands at the start of the section (its tile table).
    virtual kvResult Open(CFile& stream, int bits);
    virtual kvResult LoadTileNearPoint(double x, double y);
    virtual kvResult LoadTilesInRects(const RECT& a, const RECT& b);
    virtual kvResult LoadAllTiles();
    virtual int IsFinished() const { return stream_ == nullptr ? 1 : 0; }
    virtual kvResult LoadTile(int index);

    const TileTable& Table() const { return table_; }
    int TileWidth() const { return tileWidth_; }
    int TileHeight() const { return tileHeight_; }
    // The tiles of the square rings around (column, row) in search order, as the nearest-tile
    // search visits them (stacked: two hemispheres one above the other).
    static void RingCandidate(int i, int j, int c0, int r0, int columns, int rows, bool stacked, int& c,
                              int& r);
    // The index of the first tile not yet loaded nearest to the image point (x, y), searched
    // ring by ring around the tile under it and then in table order; -1 when every tile is in.
    // A point off the image starts from the nearest tile of the grid.
    static int NearestMissingTile(const TileTable& table, double x, double y, int tileWidth, int tileHeight,
                                  bool stacked);

protected:
    virtual int PlaceTile(const CDib& tile, int index);
    virtual void ReleaseStream();
    virtual int OpenStream(CFile& stream, int bits);
    virtual kvResult ReadTileTable();
    virtual kvResult DecodeTile(uint8_t** pixels, int bits, int length);
    virtual void SeekToSectionEnd(uint64_t offset, CFile& stream);

    kvResult Fail(kvResult r) {
        Close();
        return r;
    }
    int64_t BlockEnd(int index) const;
    kvResult DecodeInto(int index, int bits, CDib& tile);

    CBubble* document_ = nullptr;
    int64_t tileDataPosition_ = 0;
    TileTable table_;
    CFile* stream_ = nullptr;
    bool ownsStream_ = true;
    std::unique_ptr<BubbleDecoder> decoder_;
    int tileWidth_ = 0;
    int tileHeight_ = 0;
    int codingByte_ = 0;
    uint64_t sectionStart_ = 0;  // the table's first byte in the reader's stream
    uint64_t sectionSize_ = 0;
};

class CachedTileReader : public TileReader {
public:
    ~CachedTileReader() override;
    bool MadeCopy() const { return copy_ != nullptr; }
    // Network shares and removable, remote or CD-ROM drives are read once into memory.
    static bool OnSlowMedia(const std::string& path, UINT (*driveType)(const char* root));

protected:
    void ReleaseStream() override;
    int OpenStream(CFile& stream, int bits) override;
    kvResult ReadTileTable() override;
    void SeekToSectionEnd(uint64_t offset, CFile& stream) override;
    // Whether the file at path lies on slow media (the platform's drive type by default).
    virtual bool IsSlowMedia(const std::string& path) const;

    uint8_t* copy_ = nullptr;
};

class DocumentTileReader : public CachedTileReader {
public:
    ~DocumentTileReader() override;
    kvResult Open(CFile& stream, int bits) override;

protected:
    void ReleaseStream() override;
    int OpenStream(CFile& stream, int bits) override;

    bool callersMemory_ = false;
};

class GoldTileReader : public DocumentTileReader {
protected:
    int PlaceTile(const CDib& tile, int index) override;
    kvResult DecodeTile(uint8_t** pixels, int bits, int length) override;
};

}  // namespace kuvo
