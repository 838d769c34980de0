#pragma once
// The bubble document: the in-memory form of one native panorama file (header, palette,
// thumbnail, main image, hot spots, media items, tagged data). CBubble holds the data and reads
// the distributable form part by part, resuming where it stopped while the file arrives;
// CBubSave adds writing it; CBubGold adds the gold form of archive and editable files and
// chooses between the two by the document's signature.
#include <memory>
#include <vector>

#include "basic/simple/TagData.h"
#include "bubble/BubbleFormat.h"
#include "bubble/Dib.h"
#include "bubble/Records.h"
#include "bubble/TileReader.h"
#include "mfc/File.h"

namespace kuvo {

// Parts a load reads.
constexpr int kPartHeader = 0x001;
constexpr int kPartPreview = 0x010;  // palette and thumbnail
constexpr int kPartImage = 0x100;    // main image with hot spots and media
constexpr int kPartAll = 0x111;

// Depths besides 8, 16 and 32 bits. A load with kDepthAsStored lets the decoders choose the
// display's depth and converts nothing afterwards; a save with it writes the main image's own
// depth, and with kEveryDepthSized every section whose size is already set.
constexpr int kDepthAsStored = 2;
constexpr int kEveryDepthSized = 64;
// The partialOk of a load: whether a tiled image counts as read while tiles are still undecoded.
constexpr int kWholeImage = 0;
constexpr int kTilesMayFollow = 1;

// Where a resumable load stands: the step the next call runs. It survives between calls.
enum LoadState : int {
    kLoadIdle = 0,  // nothing read yet, or the load finished: the next call starts over
    kLoadHeader = 1,
    kLoadPalette = 2,
    kLoadThumbnail = 3,
    kLoadImageData = 4,  // the coded image sections into the raw image data
    kLoadSkip8 = 5,      // past the 8-bit section when another one is read
    kLoadAfterImage = 6,
    kLoadDecoding = 7,
    kLoadDecodingShown = 8,  // still decoding, with pixels in the main image
    kLoadHotSpotBlock = 9,   // the hot-spot and media block, read whole when it has arrived
    kLoadHotSpots = 10,      // the hot spots, read from the stream directly
    kLoadMedia1 = 11,
    kLoadMedia2 = 12,
    kLoadMedia3 = 13,
    kLoadAux = 14,
};

class CBubble {
public:
    CBubble(int keepPalette = 1, bool imageOption = true);
    virtual ~CBubble();
    CBubble(const CBubble&) = delete;
    CBubble& operator=(const CBubble&) = delete;

    virtual kvResult Load(CFile& stream, int bits, int partialOk, int parts);
    virtual kvResult LoadFile(const char* path, int bits, int partialOk, int parts);
    virtual int SetImage(const CDib& image, const BubbleHeader* header);
    double GetRadius() const { return radius_; }
    void SetRadius(double r);
    DPoint CircleCentre() const;
    DPoint Centre() const { return centre_; }
    void SetCentre(const DPoint& c) { centre_ = c; }
    virtual void Reset();
    void ClearHotSpots() { hotSpots_.clear(); }
    void ClearImages();
    kvResult SetPalette(const RGBQUAD* entries, int count);
    int IsImagePending() const;
    int LoadState() const { return loadState_; }
    // Ends a read: the next load starts over from the header (a new stream stands at its start).
    void FinishRead() { loadState_ = kLoadIdle; }

    BubbleHeader& Header() { return header_; }
    const BubbleHeader& Header() const { return header_; }
    CDib& MainImage() { return *main_; }
    const CDib& MainImage() const { return *main_; }
    CDib& Thumbnail() { return *thumb_; }
    const std::vector<RGBQUAD>& Palette() const { return palette_; }
    std::vector<std::unique_ptr<HotSpot>>& HotSpots() { return hotSpots_; }
    std::unique_ptr<MediaItem>& Media(int slot) { return media_[slot]; }
    TagDocument& Tags() { return tags_; }
    CMemFile& RawData() { return raw_; }
    bool IsGold() const { return header_.signature == kGoldSignature; }

    // The 128 x 128 thumbnail in the main image's format: the start view of the panorama, or the
    // picture itself seen flat.
    kvResult MakeThumbnail(int fromStartView);

    // The coding byte and the section size of the main image section a depth reads.
    uint8_t CodingByteFor(int bits) const;
    uint32_t SectionSizeFor(int bits) const;

    // Tiles of a segmented image still to decode: 1 when the reader went on, 0 without a
    // reader or on its error.
    int DecodeTilesInRects(const RECT& a, const RECT& b);
    int DecodeTileNearPoint(const DPoint& point);
    int DecodeAllTiles();
    int HasTilesPending() const {
        return tileReader_ && !tileReader_->IsFinished() && !tileReader_->Table().AllLoaded() ? 1 : 0;
    }
    TileReader* GetTileReader() const { return tileReader_.get(); }
    void SetTileReader(TileReader* reader) { tileReader_.reset(reader); }

protected:
    virtual kvResult ReadHeader(CFile& stream);
    virtual kvResult ReadPalette(CFile& stream);
    virtual kvResult ReadThumbnail(CFile& stream);
    virtual kvResult SkipImage8(CFile& raw, int bits);
    virtual kvResult ReadImage(CFile& raw, int bits, int partialOk);
    virtual kvResult AfterImage(CFile& stream, int bits);
    virtual kvResult ReadHotSpots(CFile& stream);
    kvResult ReadMedia(CFile& stream, int slot);
    kvResult SkipAux(CFile& stream);
    virtual kvResult ReadImageData(CFile& stream);
    // The main image section a depth reads: 8, 16 or 32.
    virtual int SectionFor(int bits) const;
    uint32_t SectionOffset(int section) const;
    kvResult ReadTiles(CFile& raw, int bits);
    // The reader of a tiled image of this document's form.
    virtual TileReader* NewTileReader() const { return new DocumentTileReader; }
    kvResult ReadTagData();

    BubbleHeader header_;
    std::vector<std::unique_ptr<HotSpot>> hotSpots_;
    std::vector<RGBQUAD> palette_;
    std::unique_ptr<MediaItem> media_[3];
    int loadState_ = kLoadIdle;
    TagDocument tags_;
    int keepPalette_;
    double radius_ = 0.0;
    DPoint centre_;
    std::unique_ptr<CDib> main_;
    std::unique_ptr<CDib> thumb_;
    CMemFile raw_;
    uint64_t rawStart_ = 0;
    std::unique_ptr<TileReader> tileReader_;
};

class CBubSave : public virtual CBubble {
public:
    CBubSave(int keepPalette = 1, bool imageOption = true) : CBubble(keepPalette, imageOption) {}

    // depths: 8, 16, 32 bits (or-ed), kDepthAsStored or kEveryDepthSized.
    virtual int Save(CFile& stream, int depths, int codingByte, int jpegQuality);
    int SaveFile(const char* path, int depths, int codingByte, int jpegQuality);

protected:
    virtual int WriteHeader(CFile& stream, int codingByte);
    int WritePalette(CFile& stream);
    int WriteImage(CFile& stream, int bits, int codingByte, int jpegQuality);
    int WriteHotSpots(CFile& stream);
    int WriteMedia(CFile& stream);
    int WriteThumbnail(CFile& stream, int jpegQuality);
    void PrepareHeader();
};

class CBubGold : public CBubSave {
public:
    CBubGold(int keepPalette = 1, bool imageOption = true) : CBubble(keepPalette, imageOption), CBubSave() {}

    kvResult Load(CFile& stream, int bits, int partialOk, int parts) override;
    int Save(CFile& stream, int depths, int codingByte, int jpegQuality) override;

protected:
    int WriteHeader(CFile& stream, int codingByte) override;
    kvResult ReadHeader(CFile& stream) override;
    kvResult ReadPalette(CFile& stream) override;
    kvResult SkipImage8(CFile& raw, int bits) override;
    kvResult ReadImage(CFile& raw, int bits, int partialOk) override;
    kvResult AfterImage(CFile& stream, int bits) override;
    kvResult ReadHotSpots(CFile& stream) override;
    kvResult ReadImageData(CFile& stream) override;
    int SectionFor(int bits) const override;
    TileReader* NewTileReader() const override {
        return IsGold() ? new GoldTileReader : CBubSave::NewTileReader();
    }
};

// Tile width and height of a segment code.
void TileSize(int segmentCode, int& width, int& height);

}  // namespace kuvo
