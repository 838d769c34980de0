#pragma once
// The image block of tiled content read tile by tile for a content reader: at the image stage the
// tile table is read and the full-size image created (decoding nothing yet when the header gives
// the full size, otherwise only the first and the last tile), and the load goes on behind the
// block; the other tiles are decoded later, nearest to a point or inside the rectangles a view
// needs, or all at once. The source of the tiles is a duplicate handle of the file, a memory copy
// of the block (network shares and removable, remote or CD-ROM drives), or the content stream
// itself when that is a memory file (a download), whose tiles are then all decoded at the image
// stage. When every tile is decoded the reader lets go of its source and decoder.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bubble/BlockCodecs.h"
#include "engine/Dib.h"
#include "mfc/File.h"

namespace kuvo::viewer {

class CContentReader;

// Most tiles a table may hold.
constexpr int kMaxTiles = 65536;

class CTiledImageReader {
public:
    explicit CTiledImageReader(CContentReader* owner);
    virtual ~CTiledImageReader();
    CTiledImageReader(const CTiledImageReader&) = delete;
    CTiledImageReader& operator=(const CTiledImageReader&) = delete;

    // The source goes, tile size 0, table empty; IsDone is 1 afterwards. (Each tile is decoded
    // through an image of its own, with the block decoder its format code selects.)
    void Reset();
    // stream stands at the block start: reads the table and prepares the owner's image. 0,
    // kMoreData (the block is not all there yet), or a failure code after Reset.
    kvResult Begin(CFile& stream, int depth);
    // The undecoded tile nearest to the image point; 0 or a failure code.
    kvResult LoadTileNear(const CPointD& point);
    // Every undecoded tile meeting either rectangle (image pixels; an all-zero rectangle is
    // none); 0 or the first failure code.
    kvResult LoadTilesInRects(const RECT& r1, const RECT& r2);
    // Every undecoded tile in index order; without a source Reset and kWinNullPointer.
    kvResult LoadAll();
    // 1 when there is no source any more (all tiles decoded, or reset).
    int IsDone() const { return source_ == nullptr ? 1 : 0; }
    kvResult DecodeTile(int index);

    const TileTable& Table() const { return table_; }
    int TileWidth() const { return tileWidth_; }
    int TileHeight() const { return tileHeight_; }
    // Whether Begin read the block into memory.
    bool IsBuffered() const { return kind_ == kBuffered; }
    bool IsStreamSource() const { return kind_ == kStream; }

protected:
    // The drive type of a root such as "C:\\" (the platform's; tests stand in other media).
    virtual UINT DriveType(const char* root) const { return GetDriveTypeA(root); }

private:
    enum SourceKind { kNone, kDuplicate, kBuffered, kStream };

    int PlaceTile(const CDib& tile, int index);
    void ReleaseSource();
    int AttachSource(CFile& stream, int depth);
    kvResult ReadTileTable();
    // One tile from offset(index) to its end, whole into memory and decoded from there.
    kvResult DecodeData(int index, CDib& out, int depth);
    int64_t TileEnd(int index) const;
    kvResult Fail(kvResult r) {
        Reset();
        return r;
    }

    TileTable table_;
    CContentReader* owner_;
    CFile* source_ = nullptr;
    SourceKind kind_ = kNone;
    std::vector<uint8_t> buffer_;  // the memory copy of a buffered block
    int tileWidth_ = 0;
    int tileHeight_ = 0;
    int format_ = 0;
    uint64_t blockStart_ = 0;  // the block's first byte, in the source's positions
    uint64_t blockSize_ = 0;
};

}  // namespace kuvo::viewer
