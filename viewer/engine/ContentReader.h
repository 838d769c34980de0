#pragma once
// The loaded panorama: an image that reads native panorama content into itself in stages and keeps
// what the content carries besides pixels (header, palette, hot spots, three media items). Each
// stage returns kMoreData when the data it needs has not arrived yet, leaving its state and the
// stream position so that the same Load called later goes on where it stopped; so a download is
// shown as soon as its image block is there while the rest keeps arriving.
//
// Stages (the load state): 1 header, 2 palette, 3 thumbnail skip, 6 skip of the image block not
// used, 4/5 image (5: pixels visible), 8 end of the images, 7 records in one piece, 9-13 hot
// spots, media 1, 2, 3 and the skipped block one by one. Version 5 runs 1 2 3 6 4/5 8 7|9-13,
// version 6 runs 1 2 3 7|9-13 6 4/5 8.
//
// The image blocks are the 8-bit (palette) block, the 16-bit (true-colour) block and the 32-bit
// block. A depth of 8 uses the palette block when there is one; otherwise the 16-bit block, or the
// 32-bit block when there is no 16-bit block, or the palette block when it is the only one.
//
// Threads: the stages publish what the window thread reads (the image block, palette, records)
// inside the image's lock (CDib::Guard); the threaded loader makes that its critical section.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/ContentHeader.h"
#include "engine/Dib.h"
#include "engine/ItemList.h"
#include "engine/MediaItems.h"
#include "engine/TiledImageReader.h"
#include "mfc/File.h"

namespace kuvo::viewer {

class CContentReader : public virtual CDib {
public:
    CContentReader(int hasPalette, int usePalette);
    ~CContentReader() override;

    // --- the reader's operations
    // The 256 system palette entries become the palette; 1, or 0 (no palette) when no table.
    virtual int LoadSystemPalette();
    // 0: complete (or nothing more to do); kMoreData: call again once more data is there;
    // kLayoutRefused: the layout is refused (image kept); other negative codes: failure (the reader
    // is then reset). progressive 1 leaves the tiles of a tiled image to the tile operations.
    virtual kvResult Load(CFile& stream, int depth, int progressive);
    virtual kvResult LoadFile(const char* path, int depth, int progressive);
    using CDib::GetPixelAddress;
    // The pixel at (x, y) relative to the origin; back: in the back hemisphere's square.
    virtual uint8_t* GetPixelAddress(double x, double y, int back) const;
    // Takes the image's pixels and the header (or defaults with focal min(w, h) / 2 - 2).
    virtual int Init(const CDib& image, const ContentHeader* header);
    virtual double GetFocal() const { return focal_; }
    virtual void SetFocal(double focal) { focal_ = focal; }
    // Tile operations: 1 when a tiled read is under way and the call succeeded, else 0.
    virtual int LoadTilesInRects(const RECT& r1, const RECT& r2);
    virtual int LoadTileNear(const CPointD& point);
    virtual int LoadAllTiles();
    virtual int IsLoadingTiles() const;
    virtual CTiledImageReader* GetTiledReader() const { return tiledReader_.get(); }
    virtual void SetTiledReader(CTiledImageReader* reader) { tiledReader_.reset(reader); }
    // Pixel position from a position relative to the origin; back adds the back square's start.
    virtual int ToSourcePixel(CPointD& point, int back) const;
    virtual void ClearHotSpots();
    virtual kvResult ReadHeader(CFile& stream);
    virtual kvResult ReadPalette(CFile& stream);
    virtual kvResult SkipThumbnail(CFile& stream);
    virtual kvResult SkipOtherImage(CFile& stream, int depth);
    virtual kvResult ReadImage(CFile& stream, int depth, int progressive);
    virtual kvResult FinishImages(CFile& stream, int depth);
    virtual kvResult ReadHotSpots(CFile& stream);
    virtual kvResult ReadMedia1(CFile& stream) { return ReadMedia(stream, 0); }
    virtual kvResult ReadMedia2(CFile& stream) { return ReadMedia(stream, 1); }
    virtual kvResult ReadMedia3(CFile& stream) { return ReadMedia(stream, 2); }
    virtual kvResult SkipBlock(CFile& stream);
    // Format code and byte size of the image block used at depth.
    virtual int GetImageFormat(int depth) const;
    virtual uint32_t GetImageBlockSize(int depth) const;
    // 0 once the image is there to be shown, else 1.
    virtual int IsImagePending() const;
    virtual kvResult ReadTiledImage(CFile& stream, int depth);

    // --- image operations extended
    void Release() override;
    void ClearFields() override;
    void EndDecode() override;
    int Attach(uint8_t* packedDib) override;
    int RefreshFields() override;
    void GetCentre(CPointD& p) const override;
    int ToRelative(CPointD& p) const override;

    // Which image block a depth uses: 8, 16 or 32 (the blocks' own depths).
    int GetImageSection(int depth) const;
    // Makes the reader read a plain picture file (a JPEG stream, format 119) as content: flat,
    // version 6, no header bytes, the picture as the true-colour block of length bytes (a stream
    // of unknown length: 0xFFFFFFFF), starting at the image stage. The picture ends where its
    // decoder ends.
    void PresetPicture(uint32_t length);
    bool IsPresetPicture() const { return header_.headerLength == 0; }

    ContentHeader& GetContentHeader() { return header_; }
    const ContentHeader& GetContentHeader() const { return header_; }
    const RGBQUAD* GetPalette() const { return palette_.empty() ? nullptr : palette_.data(); }
    int GetPaletteEntries() const { return int(palette_.size()); }
    CItemList& GetHotSpots() { return hotSpots_; }
    const CItemList& GetHotSpots() const { return hotSpots_; }
    CMediaItem* GetMedia(int slot) const { return slot >= 0 && slot < 3 ? media_[slot].get() : nullptr; }
    int GetLoadState() const { return loadState_; }
    void SetLoadState(int state) { loadState_ = state; }
    int HasPalette() const { return hasPalette_; }
    void SetHasPalette(int on) { hasPalette_ = on; }
    int IsLoadComplete() const { return loadComplete_; }

protected:
    // Called whenever the image stage has put pixels into the image (each pass of a progressive
    // block), so that a loader can tell the window thread.
    virtual void ImageProgress() {}
    // The reader's own release of the pixels (the image's Release with the reader's additions).
    void ReleaseContent();

private:
    kvResult ReadMedia(CFile& stream, int slot);
    kvResult ReadRecordsInOnePiece(CFile& stream);
    kvResult RunRecordStage(CFile& stream, int stage);
    // The record stages end: the next state, or the end of the load.
    kvResult FinishRecords();
    kvResult Failed(kvResult r);
    void ResetMembers();
    void DeleteHotSpots();

    ContentHeader header_;
    std::vector<RGBQUAD> palette_;
    CItemList hotSpots_;  // of owned CHotSpot
    std::unique_ptr<CMediaItem> media_[3];
    int loadState_ = 0;
    int hasPalette_;
    double focal_ = 0.0;
    std::unique_ptr<CTiledImageReader> tiledReader_;
    int loadComplete_ = 0;
    // Where the record area began (the hot-spot block's first byte), for the one-by-one stages.
    uint64_t recordStart_ = 0;
    int recordStartKnown_ = 0;
};

}  // namespace kuvo::viewer
