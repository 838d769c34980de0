/*
 * Loads and saves bubble documents: a header, palette, thumbnail, up to three image sections of
 * different depth, hot spots and media. CBubble::Load is a state machine on loadState_; when bytes
 * are missing it returns kMoreData and a later call resumes at the same step. The image sections
 * are first copied into raw_, then one of them is decoded into main_, whole or through
 * tileReader_. CBubSave writes the sections in the order Load expects, collects their sizes in
 * header_ and finally goes back to rewrite the header. CBubGold adapts both directions to files
 * whose true-colour section stands before the palette and thumbnail.
 */
#include "bubble/Document.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "basic/stream/input/MemoryInputStream.h"
#include "basic/stream/output/MemoryOutputStream.h"
#include "bubble/BlockCodecs.h"
#include "bubble/DewarpAdapters.h"
#include "bubble/JpegCodec.h"
#include "render/BubbleDewarp.h"

namespace kuvo {

namespace {

// Upper bound of the copy buffer, so large sections do not need a buffer of their full size.
constexpr unsigned kCopyPiece = 100000;

// Copies count bytes from one file to another in pieces.
void CopyBytes(CFile& from, CFile& to, uint64_t count) {
    // A count of 250000 is moved as 100000, 100000 and 50000 bytes; a count of zero allocates
    // nothing and skips the loop.
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(count, kCopyPiece)));
    while (count) {
        unsigned n = static_cast<unsigned>(std::min<uint64_t>(count, kCopyPiece));
        unsigned got = from.Read(piece.data(), n);
        // A short read is raised as an exception, which Load turns into kIOError and the writers
        // into a 0 result.
        if (got != n) {
            throw CFileException(CFileException::endOfFile);
        }
        to.Write(piece.data(), n);
        count -= n;
    }
}

// Brings the image to the depth asked for (2: as it is); false when the conversion fails.
bool ConvertInPlace(CDib& image, int bits, const std::vector<RGBQUAD>& palette) {
    // The matching depth has to be caught here, because CDib::ConvertTo refuses 8 bits to 8 bits.
    if (bits == kDepthAsStored || image.IsEmpty() || BitsOfFormat(image.BytesPerPixel()) == bits) {
        return true;
    }
    CDib converted(image.PaletteMode());
    if (!image.ConvertTo(converted, bits, palette.empty() ? nullptr : palette.data(), int(palette.size()))) {
        return false;
    }
    // TakeFrom resets the origin to the middle of the image, so the old one is carried across by
    // hand.
    DPoint origin = image.GetOrigin();
    image.TakeFrom(converted);
    image.SetOrigin(origin);
    return true;
}

}  // namespace

// Outside the three fixed codes, the low four bits hold the base-2 logarithm of the width and the
// next four that of the height: 0x98 gives 1 << 8 = 256 wide and 1 << 9 = 512 high. A width of -1
// must be replaced by the image width before use.
void TileSize(int segmentCode, int& width, int& height) {
    switch (segmentCode) {
        case 3:
            width = height = 128;
            break;
        case 4:
            width = -1;
            height = 64;
            break;  // as wide as the image
        case 5:
            width = height = 256;
            break;
        default:
            width = 1 << (segmentCode & 15);
            height = 1 << ((segmentCode >> 4) & 15);
            break;
    }
}

// --- CBubble -----------------------------------------------------------------------------------

CBubble::CBubble(int keepPalette, bool imageOption)
    : tags_(FourCC("KVRT")),
      keepPalette_(keepPalette),
      main_(new CDib(imageOption)),
      thumb_(new CDib(true)),
      raw_(1024) {
    Reset();
}

CBubble::~CBubble() = default;

// Returns the document to its empty, idle state. The tile reader goes first because it was given a
// pointer to this document. Emptying raw_ matters for saving as well: while it holds bytes,
// WriteImage writes those instead of encoding main_. The CDib objects themselves are kept and just
// cleared.
void CBubble::Reset() {
    tileReader_.reset();
    main_->Clear();
    thumb_->Clear();
    palette_.clear();
    hotSpots_.clear();
    for (auto& m : media_) m.reset();
    tags_.Clear();
    header_.Reset();
    radius_ = 0.0;
    centre_ = {};
    loadState_ = kLoadIdle;
    raw_.SetLength(0);
    rawStart_ = 0;
}

// Drops the pictures but keeps header, palette, hot spots and media; the gold loader uses it when
// a new load begins over an existing image.
void CBubble::ClearImages() {
    main_->Clear();
    thumb_->Clear();
}

// radius_ keeps the fraction while the header gets the truncated value: 100.7 is stored as 100.
// Going through int64_t keeps a negative radius from being converted directly to unsigned, which
// is undefined.
void CBubble::SetRadius(double r) {
    radius_ = r;
    header_.radius = static_cast<uint32_t>(static_cast<int64_t>(r));
}

// A stacked image is two squares, one after the other, so the centre is that of the first square:
// 255.5 in both directions for a width of 512. Otherwise it is the image's origin.
DPoint CBubble::CircleCentre() const {
    if (header_.stacked) {
        double c = main_->Width() * 0.5 - 0.5;
        return {c, c};
    }
    return main_->GetOrigin();
}

// Reset runs first, so neither image nor header may belong to this document.
int CBubble::SetImage(const CDib& image, const BubbleHeader* header) {
    Reset();
    main_->CopyFrom(image);
    if (header) {
        header_ = *header;
    } else {
        // Without a header, the circle is taken as half the shorter side less a margin of 2
        // pixels: 640 x 480 gives 238. The lower bound covers an empty image, whose sizes are -1.
        header_.radius = uint32_t(std::max(0, std::min(main_->Width(), main_->Height()) / 2 - 2));
    }
    SetRadius(header_.radius);
    centre_ = CircleCentre();
    return 1;
}

// Keeps one copy for decoding and encoding and gives main_ another for drawing.
kvResult CBubble::SetPalette(const RGBQUAD* entries, int count) {
    if (count < 1) return kWinFail;
    palette_.assign(entries, entries + count);
    main_->SetPaletteEntries(palette_.data(), count);
    return kOk;
}

// Returns 0 once main_ has pixels and loading has reached a point where they count. Version 5
// stores the image ahead of hot spots and media, so the later states qualify too; from version 6
// the image comes last, which leaves the decoding state that has pixels to show.
int CBubble::IsImagePending() const {
    if (loadState_ == kLoadIdle || (header_.version == 5 && loadState_ > kLoadDecoding) ||
        (header_.version >= 6 && loadState_ == kLoadDecodingShown)) {
        return main_->IsEmpty() ? 1 : 0;
    }
    return 1;
}

kvResult CBubble::LoadFile(const char* path, int bits, int partialOk, int parts) {
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) {
        return kIOError;
    }
    return Load(file, bits, partialOk, parts);
}

// The usual path for version 5 is header, palette, thumbnail, image, hot spots, media, auxiliary
// data; later versions put the image at the end. kMoreData returns with state and partial results
// intact, so the caller repeats the call once more bytes have arrived. Most other failures go
// through fail, which resets the document.
kvResult CBubble::Load(CFile& s, int bits, int partialOk, int parts) {
    kvResult r = kOk;
    auto fail = [&](kvResult code) {
        Reset();
        return code;
    };
    try {
        // Idle means a fresh load. CBubGold::Load enters with a later state, so the header it has
        // already read is not wiped here.
        if (loadState_ == kLoadIdle) {
            Reset();
            loadState_ = kLoadHeader;
        }
        if ((parts & kPartHeader) && loadState_ == kLoadHeader) {
            r = ReadHeader(s);
            if (r == kMoreData) return r;
            if (r != kOk) return fail(r);
            loadState_ = kLoadPalette;
        }
        if (parts & kPartPreview) {
            if (loadState_ == kLoadPalette) {
                r = ReadPalette(s);
                if (r == kMoreData) return r;
                if (r != kOk) return fail(r);
                loadState_ = kLoadThumbnail;
            }
            if (loadState_ == kLoadThumbnail) {
                r = ReadThumbnail(s);
                if (r == kMoreData) return r;
                if (r != kOk) return fail(r);
                loadState_ = header_.version == 5 ? kLoadImageData : kLoadHotSpotBlock;
            }
        }
        // The state stays where it is, so a later call that includes kPartImage continues from
        // this point.
        if (!(parts & kPartImage)) return kOk;
        const bool v5 = header_.version == 5;
        for (;;) {
            switch (loadState_) {
                case kLoadImageData:
                    r = ReadImageData(s);
                    // No reset is needed: the readers' one result other than kOk is kMoreData, and
                    // read errors arrive as exceptions.
                    if (r != kOk) return r;
                    loadState_ = kLoadSkip8;
                    break;
                case kLoadSkip8:
                    r = SkipImage8(raw_, bits);
                    if (r != kOk) return fail(r);
                    loadState_ = kLoadDecoding;
                    break;
                case kLoadDecoding:
                case kLoadDecodingShown:
                    do {
                        r = ReadImage(raw_, bits, partialOk);
                        // Lets IsImagePending report a picture as soon as a pass has delivered
                        // pixels, before decoding is complete.
                        if (!main_->IsEmpty()) loadState_ = kLoadDecodingShown;
                    } while (r == kProgressivePass);
                    raw_.SeekToBegin();
                    // Done before the result is checked, so a partial image also has a usable
                    // centre and radius. The centre depends on the image size and cannot be known
                    // before there are pixels.
                    centre_ = CircleCentre();
                    SetRadius(header_.radius);
                    if (r == kMoreData) return r;
                    if (r != kOk) return fail(r);
                    loadState_ = kLoadAfterImage;
                    break;
                case kLoadAfterImage:
                    r = AfterImage(s, bits);
                    if (r == kMoreData) return r;
                    if (r != kOk) return fail(r);
                    loadState_ = v5 ? kLoadHotSpotBlock : kLoadIdle;
                    if (loadState_ == kLoadIdle) return kOk;
                    break;
                case kLoadHotSpotBlock: {
                    // Summed in 64 bits so that five 32-bit sizes cannot wrap. When the whole
                    // group is available it is parsed from memory in one go; otherwise the states
                    // from kLoadHotSpots on read it piece by piece and can pause in between.
                    uint64_t block = uint64_t(header_.hotSpotSize) + header_.media1Size + header_.media2Size +
                                     header_.auxSize + header_.media3Size;
                    if (block == 0 || BytesAvailable(s) < block) {
                        loadState_ = kLoadHotSpots;
                        break;
                    }
                    std::vector<uint8_t> bytes(static_cast<size_t>(block));
                    if (s.Read(bytes.data(), unsigned(block)) != block) return fail(kIOError);
                    // The memory file works on the vector's storage without owning it, so bytes
                    // has to outlive m.
                    CMemFile m(bytes.data(), unsigned(block));
                    kvResult step = ReadHotSpots(m);
                    for (int slot = 0; slot < 3 && step == kOk; ++slot) step = ReadMedia(m, slot);
                    if (step == kOk) step = SkipAux(m);
                    // All the bytes the header promised are already here, so a request for more
                    // means the sizes disagree with the contents, and waiting would not help.
                    if (step != kOk) return fail(step == kMoreData ? kWinFail : step);
                    loadState_ = v5 ? kLoadIdle : kLoadImageData;
                    if (loadState_ == kLoadIdle) return kOk;
                    break;
                }
                case kLoadHotSpots:
                    if (BytesAvailable(s) < header_.hotSpotSize) return kMoreData;
                    r = ReadHotSpots(s);
                    if (r == kMoreData) return r;
                    if (r != kOk) {
                        // In version 5 the image is already loaded at this point, so the error is
                        // reported but the document is kept. Later versions have no image yet and
                        // are reset.
                        if (v5) {
                            loadState_ = kLoadIdle;
                            return r;
                        }
                        return fail(r);
                    }
                    loadState_ = kLoadMedia1;
                    break;
                case kLoadMedia1:
                case kLoadMedia2:
                case kLoadMedia3:
                case kLoadAux:
                    // The subtraction yields the slot number and the increment further down moves
                    // on to the next state, so the three media states must be consecutive and
                    // kLoadAux must follow them directly.
                    r = loadState_ == kLoadAux ? SkipAux(s) : ReadMedia(s, loadState_ - kLoadMedia1);
                    if (r == kMoreData) return r;
                    if (r != kOk) {
                        if (v5) {
                            loadState_ = kLoadIdle;
                            return r;
                        }
                        return fail(r);
                    }
                    if (loadState_ == kLoadAux) {
                        loadState_ = v5 ? kLoadIdle : kLoadImageData;
                        if (loadState_ == kLoadIdle) return kOk;
                    } else {
                        ++loadState_;
                    }
                    break;
                default:
                    // Reached when a needed earlier part was left out of parts, for instance the
                    // preview: the loop has no step for that state and leaves it unchanged.
                    return kOk;
            }
        }
    } catch (const CFileException&) {
        return fail(kIOError);
    } catch (const CMemoryException&) {
        return fail(kWinOutOfMemory);
    } catch (const std::bad_alloc&) {
        return fail(kWinOutOfMemory);
    }
}

kvResult CBubble::ReadTagData() {
    // Old tags go first, so a header without extra data ends with none.
    tags_.Clear();
    if (header_.ExtraData() && header_.extraLength) {
        MemoryInputStream in(header_.ExtraData(), header_.extraLength);
        tags_.Read(&in);  // damaged tagged data is logged and leaves what was read
    }
    return kOk;
}

// Probes before reading, so a header that has not fully arrived is answered with kMoreData and
// Load tries again later. A header without any image section is refused.
kvResult CBubble::ReadHeader(CFile& s) {
    kvResult r = ProbeHeader(s, nullptr);
    if (r != kOk) return r;
    r = header_.Read(s);
    if (r != kOk) return r;
    // A file whose only image is the true-colour section is one this system writes too.
    if (header_.image8Size == 0 && header_.image16Size == 0 && header_.image32Size == 0)
        return kWinUnexpected;
    return ReadTagData();
}

// Zero entries is valid and leaves palette_ empty. The limit of 256 comes before the
// multiplication, so the byte count is at most 1024.
kvResult CBubble::ReadPalette(CFile& s) {
    uint32_t count = header_.paletteCount;
    if (count == 0) return kOk;
    if (count > 256) return kWinFail;
    if (BytesAvailable(s) < count * 4) return kMoreData;
    std::vector<RGBQUAD> entries(count);
    if (s.Read(entries.data(), count * 4) != count * 4) return kIOError;
    return SetPalette(entries.data(), int(count));
}

kvResult CBubble::ReadThumbnail(CFile& s) {
    uint32_t size = header_.thumbnailSize;
    if (size == 0) return kOk;
    if (BytesAvailable(s) < size) return kMoreData;
    uint64_t start = s.GetPosition();
    kvResult r;
    // Set before decoding, so a thumbnail block claiming excessive dimensions is bounded more
    // tightly than a main image.
    thumb_->SetDecodeLimit(kMaxThumbnailPixels);
    do {
        r = thumb_->DecodeBlock(s, 8, header_.quality8, palette_.empty() ? nullptr : palette_.data(),
                                int(palette_.size()), int(size));
    } while (r == kProgressivePass);
    // A bad thumbnail does not stop the load. All its bytes were available, so even kMoreData
    // counts as failure here; ending the decode lets the next one start afresh.
    if (r != kOk) {
        thumb_->EndDecode();
    }
    // The next section is found from the recorded size, whatever amount the decoder consumed.
    s.Seek(int64_t(start + size), CFile::begin);
    return kOk;
}

// Chooses the stored section that serves a requested depth. With 8-bit and 16-bit sections
// present, a request for 8 takes the first and a request for 32 the second. The true-colour
// section is chosen when it stands alone; with no 16-bit section the answer is otherwise 8.
int CBubble::SectionFor(int bits) const {
    if (header_.image8Size == 0 && header_.image16Size == 0 && header_.image32Size != 0) return 32;
    if (header_.image16Size == 0 || (header_.image8Size != 0 && bits == 8)) return 8;
    return 16;
}

// Coding byte, size and offset all start from SectionFor, so they describe the same section; an
// override of that choice must keep this true.
uint8_t CBubble::CodingByteFor(int bits) const {
    int section = SectionFor(bits);
    return section == 8 ? header_.quality8 : section == 16 ? header_.quality16 : header_.quality32;
}

uint32_t CBubble::SectionSizeFor(int bits) const {
    int section = SectionFor(bits);
    return section == 8 ? header_.image8Size : section == 16 ? header_.image16Size : header_.image32Size;
}

// raw_ holds the sections in the order 8, 16, 32. With sizes 1000 and 3000 for the first two, the
// true-colour section starts at 4000.
uint32_t CBubble::SectionOffset(int section) const {
    return section == 8 ? 0 : section == 16 ? header_.image8Size : header_.image8Size + header_.image16Size;
}

// Waits for all image sections together, so decoding can then work from memory without the stream.
kvResult CBubble::ReadImageData(CFile& s) {
    uint64_t total = uint64_t(header_.image8Size) + header_.image16Size + header_.image32Size;
    if (BytesAvailable(s) < total) return kMoreData;
    // WriteImage stores tile positions counted from the start of the stream, while raw_ begins at
    // 0; this offset relates the two and is handed to the tile reader.
    rawStart_ = s.GetPosition();
    raw_.SetLength(0);
    raw_.SeekToBegin();
    CopyBytes(s, raw_, total);
    raw_.SeekToBegin();
    return kOk;
}

// Despite its name, it moves to whichever section SectionFor picks; for the 8-bit one that is
// offset 0.
kvResult CBubble::SkipImage8(CFile& raw, int bits) {
    raw.Seek(SectionOffset(SectionFor(bits)), CFile::begin);
    return kOk;
}

kvResult CBubble::ReadImage(CFile& raw, int bits, int partialOk) {
    uint8_t code = CodingByteFor(bits);
    if (header_.segmentCode) {
        kvResult r = ReadTiles(raw, bits);
        if (r != kOk) return r;
        // With partialOk the remaining tiles are left for the Decode... calls. Pending tiles are
        // checked first because DecodeAllTiles returns 0 when no reader is left.
        if (HasTilesPending() && !partialOk && !DecodeAllTiles()) return kWinFail;
        return kOk;
    }
    return main_->DecodeBlock(raw, bits, code, palette_.empty() ? nullptr : palette_.data(),
                              int(palette_.size()), int(SectionSizeFor(bits)));
}

kvResult CBubble::ReadTiles(CFile& raw, int bits) {
    if (!header_.segmentCode) {
        tileReader_.reset();
        return kWinFail;
    }
    // Each read of the section starts with a reader of its own.
    tileReader_.reset();
    try {
        tileReader_.reset(NewTileReader());
    } catch (const std::bad_alloc&) {
        return kWinOutOfMemory;
    }
    // The reader is told about the document and the stream offset before Open uses them.
    tileReader_->SetDocument(this, int64_t(rawStart_));
    tileReader_->Close();
    kvResult r = tileReader_->Open(raw, bits);
    if (r == kMoreData) return r;
    if (r != kOk) {
        tileReader_.reset();
        return r;
    }
    // A finished reader is dropped, so a null tileReader_ means there are no more tiles to fetch.
    if (tileReader_->IsFinished()) tileReader_.reset();
    // An 8-bit image filled by tiles did not pass through the palette step in CDib::DecodeBlock,
    // so its drawing palette is taken from its colour table here.
    if (main_->BytesPerPixel() == 1) main_->SetPaletteEntries(nullptr, 256);
    return kOk;
}

// Loads tiles for the two rectangles on demand. The 0 result covers both a reader error and the
// absence of a reader, including the case where all tiles are already in.
int CBubble::DecodeTilesInRects(const RECT& a, const RECT& b) {
    if (!tileReader_ || tileReader_->LoadTilesInRects(a, b) < 0) return 0;
    if (tileReader_->IsFinished()) tileReader_.reset();
    return 1;
}

int CBubble::DecodeTileNearPoint(const DPoint& point) {
    if (!tileReader_ || tileReader_->LoadTileNearPoint(point.x, point.y) < 0) return 0;
    if (tileReader_->IsFinished()) tileReader_.reset();
    return 1;
}

// Follows the same rule as the other two tile calls: the reader is released as soon as it reports
// that it is finished.
int CBubble::DecodeAllTiles() {
    if (!tileReader_ || tileReader_->LoadAllTiles() < 0) return 0;
    if (tileReader_->IsFinished()) tileReader_.reset();
    return 1;
}

// Standard files need no step here; the gold format overrides it to move past sections it has
// already read.
kvResult CBubble::AfterImage(CFile&, int) { return kOk; }

kvResult CBubble::ReadHotSpots(CFile& s) {
    // The loop counts from what is already stored, so after kMoreData the hot spots read so far
    // are kept and reading goes on with the next one.
    while (hotSpots_.size() < header_.hotSpotCount) {
        std::unique_ptr<HotSpot> h(new HotSpot);
        kvResult r = h->Read(s);
        if (r != kOk) return r;
        hotSpots_.push_back(std::move(h));
    }
    return kOk;
}

// A size of 0 means the slot is unused. The old item is dropped before reading and the new one
// stored just on success, so a failed read leaves the slot empty.
kvResult CBubble::ReadMedia(CFile& s, int slot) {
    uint32_t size = slot == 0 ? header_.media1Size : slot == 1 ? header_.media2Size : header_.media3Size;
    if (size == 0) return kOk;
    uint64_t start = s.GetPosition();
    media_[slot].reset();
    std::unique_ptr<MediaItem> item(new MediaItem);
    kvResult r = item->Read(s);
    if (r != kOk) return r;
    media_[slot] = std::move(item);
    // Moves by the size in the header, so the next section is found even if the item did not
    // consume all its bytes.
    s.Seek(int64_t(start + size), CFile::begin);
    return kOk;
}

// The auxiliary bytes are passed over and not kept. Availability is checked first so the stream is
// not moved beyond what has arrived.
kvResult CBubble::SkipAux(CFile& s) {
    if (header_.auxSize) {
        if (BytesAvailable(s) < header_.auxSize) return kMoreData;
        s.Seek(header_.auxSize, CFile::current);
    }
    return kOk;
}

namespace {
// The thumbnail's side in pixels.
constexpr int kThumbnailSide = 128;
// The start view in the thumbnail: at zoom 1 the thumbnail's diagonal spans this share of the
// image circle's radius.
constexpr double kThumbnailDiagonalPerRadius = 0.64;
}  // namespace

// Renders main_ into a 128 x 128 image of the same depth, either from the start view or as a flat
// picture. The flat case changes projection, stacking and centre for a moment, because the source
// adapter reads them from this document. The old thumbnail stays in place if anything fails.
kvResult CBubble::MakeThumbnail(int fromStartView) {
    if (main_->IsEmpty()) return kWinUnexpected;
    BITMAPINFOHEADER h = *main_->Header();
    h.biWidth = kThumbnailSide;
    h.biHeight = kThumbnailSide;
    CDib thumb(true);
    if (!thumb.Create(h, main_->ColourCount() > 0 ? main_->ColourTable() : nullptr, nullptr, false)) {
        return kWinFail;
    }
    const uint8_t projection = header_.projection, stacked = header_.stacked;
    const DPoint centre = centre_;
    DibDewarpImage destination(thumb);
    BubbleDewarpSource source(*this);
    CBubbleDewarp renderer;
    renderer.SetDestination(&destination);
    ViewAngles view;
    if (fromStartView) {
        renderer.SetSource(&source);
        const float* start = header_.startView;
        // The diagonal is sqrt(128 * 128 * 2), about 181; times 0.64 that is about 115.9. With
        // radius 500 and start zoom 1 the zoom becomes about 0.23. A radius of 0 gives zoom 0 and
        // avoids the division.
        double zoom = radius_ > 0.0 ? std::sqrt(double(kThumbnailSide) * kThumbnailSide * 2) *
                                          kThumbnailDiagonalPerRadius / radius_ * start[3]
                                    : 0.0;
        view = {start[0], start[1], start[2], zoom};
    } else {
        // The picture itself, flat: the first square of a stacked image seen from its middle.
        header_.projection = 1;
        header_.stacked = 0;
        // Comes after clearing stacked, so CircleCentre returns the image's origin. The saved
        // local value still tells the tilt below whether the image was stacked. The zoom fits the
        // width: 1024 pixels give 0.125.
        centre_ = CircleCentre();
        renderer.SetSource(&source);
        view = {0.0, stacked == 1 ? -45.0 : 0.0, 0.0, double(kThumbnailSide) / main_->Width()};
    }
    // After the source: it replaces the orientation the view is expressed in.
    renderer.SetView(0, &view);
    // The result is held back so the three borrowed fields are restored before any return.
    const int failed = renderer.Render();
    header_.projection = projection;
    header_.stacked = stacked;
    centre_ = centre;
    if (failed) return kWinFail;
    // The renderer draws the top of the view into the first row; the first row of a DIB is its
    // bottom one.
    std::vector<uint8_t> row(static_cast<size_t>(thumb.Stride()));
    // Swaps rows from both ends towards the middle, 64 swaps for 128 rows. The literals 64 and 127
    // follow from kThumbnailSide and have to change with it.
    for (int i = 0; i < 64; ++i) {
        uint8_t* a = thumb.PixelAt(0, i);
        uint8_t* b = thumb.PixelAt(0, 127 - i);
        std::memcpy(row.data(), a, row.size());
        std::memcpy(a, b, row.size());
        std::memcpy(b, row.data(), row.size());
    }
    thumb_->TakeFrom(thumb);
    return kOk;
}

// --- CBubSave ----------------------------------------------------------------------------------

void CBubSave::PrepareHeader() {
    // Bytes in raw_ are written out as they were loaded, so the size and stacking in the header
    // have to keep describing them and are not taken from main_.
    const bool raw = raw_.GetLength() != 0;
    if (header_.projection == 1) {
        header_.stacked = 0;
        header_.mirrored = 0;
    } else {
        if (!raw) {
            // Twice as high as wide, such as 1024 x 2048, counts as stacked, and stacking in turn
            // forces the mirrored flag to 0xFF.
            header_.stacked = main_->Height() == 2 * main_->Width() ? 1 : 0;
        }
        header_.mirrored = (header_.mirrored || header_.stacked) ? 0xFF : 0;
    }
    if (!raw) {
        // An empty image has size -1, which would become 65535 without the lower bound.
        header_.imageWidth = uint16_t(std::max(0, main_->Width()));
        header_.imageHeight = uint16_t(std::max(0, main_->Height()));
    }
}

// Save calls this twice: first to reserve the space, then to fill in the sizes learned while
// writing. Both calls must therefore produce the same number of bytes. A coding byte of 100 keeps
// the values already in the header.
int CBubSave::WriteHeader(CFile& s, int codingByte) {
    if (codingByte != 100) {
        header_.quality8 = header_.quality16 = header_.quality32 = uint8_t(codingByte);
    }
    PrepareHeader();
    // Without tags, the extra data already in the header is left as it is.
    if (tags_.GetRoot()->CountChildren(0)) {
        MemoryOutputStream out;
        if (tags_.Write(&out)) {
            header_.SetExtraData(out.GetData(), uint32_t(out.GetSize()));
        }
    }
    return header_.Write(s) ? 1 : 0;
}

int CBubSave::WritePalette(CFile& s) {
    try {
        // A missing palette is made here and kept in the document through SetPalette. A
        // true-colour image has its colours computed, and an 8-bit one lends its own table.
        if (palette_.empty()) {
            std::vector<RGBQUAD> entries(256);
            if (!main_->IsEmpty() && main_->BytesPerPixel() == 3) {
                if (ComputePalette(*main_, entries.data(), 256) != kOk) return 0;
            } else if (!main_->IsEmpty() && main_->BytesPerPixel() == 1) {
                std::memcpy(entries.data(), main_->ColourTable(), 1024);
            } else {
                // No true-colour image to choose from (raw image data, or 16-bit): a colour cube
                // with greys.
                for (int i = 0; i < 216; ++i) {
                    // Six levels per channel in steps of 51, blue changing fastest: index 100
                    // gives blue 204, green 204 and red 102. That fills 216 slots.
                    entries[size_t(i)] =
                        RGBQUAD{BYTE(i % 6 * 51), BYTE(i / 6 % 6 * 51), BYTE(i / 36 * 51), 0};
                }
                for (int i = 216; i < 256; ++i) {
                    // The last 40 slots run evenly from grey 0 at index 216 to 255 at index 255.
                    BYTE g = BYTE((i - 216) * 255 / 39);
                    entries[size_t(i)] = RGBQUAD{g, g, g, 0};
                }
            }
            SetPalette(entries.data(), 256);
        }
        header_.paletteCount = uint32_t(palette_.size());
        s.Write(palette_.data(), unsigned(palette_.size() * 4));
        return 1;
    } catch (...) {
        return 0;
    }
}

// The size is measured from the stream position after encoding and reaches the file when the
// header is rewritten. A missing thumbnail is recorded as size 0, which ReadThumbnail accepts.
int CBubSave::WriteThumbnail(CFile& s, int jpegQuality) {
    if (thumb_->IsEmpty()) {
        header_.thumbnailSize = 0;
        return 1;
    }
    try {
        uint64_t start = s.GetPosition();
        if (!thumb_->EncodeBlock(s, 8, header_.quality8, jpegQuality,
                                 palette_.empty() ? nullptr : palette_.data(), int(palette_.size()))) {
            return 0;
        }
        header_.thumbnailSize = uint32_t(s.GetPosition() - start);
        return 1;
    } catch (...) {
        return 0;
    }
}

// Writes one section and stores its length in the matching header field. Bytes still in raw_ are
// passed through without decoding; otherwise main_ is converted into a temporary if needed, so the
// document's own image is not altered.
int CBubSave::WriteImage(CFile& s, int bits, int codingByte, int jpegQuality) {
    uint32_t* size = bits == 8    ? &header_.image8Size
                     : bits == 16 ? &header_.image16Size
                                  : &header_.image32Size;
    try {
        uint64_t start = s.GetPosition();
        if (raw_.GetLength() != 0) {
            raw_.SeekToBegin();
            CopyBytes(raw_, s, raw_.GetLength());
            *size = uint32_t(raw_.GetLength());
            return 1;
        }
        const int codec = CodecTypeOf(codingByte);
        const bool dib = codec == kCodecDib || codec == kCodecSealedDib;
        const RGBQUAD* pal = palette_.empty() ? nullptr : palette_.data();
        const int count = int(palette_.size());
        // DIB blocks hold the image at the section's depth; JPEG blocks are made from true colour,
        // whatever the section (converting a JPEG section to 16 bits would only make it fail).
        const int want = dib ? bits : 32;
        CDib converted(true);
        const CDib* source = main_.get();
        if (BitsOfFormat(main_->BytesPerPixel()) != want) {
            if (!main_->ConvertTo(converted, want, pal, count)) return 0;
            source = &converted;
        }
        if (header_.segmentCode) {
            int tw, th;
            TileSize(header_.segmentCode, tw, th);
            if (tw < 0) tw = source->Width();
            // Rounds up so that a partial tile at the edge is counted: a width of 300 with
            // 128-pixel tiles gives 299 / 128 + 1 = 3 columns, a width of 256 gives 2.
            const int columns = (source->Width() - 1) / tw + 1;
            const int rows = (source->Height() - 1) / th + 1;
            TileTable table;
            if (!table.Build(columns, rows)) return 0;
            uint64_t tablePos = s.GetPosition();
            // Reserves the table's space ahead of the tiles; the positions are not known yet.
            if (!table.Write(s)) return 0;
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < columns; ++c) {
                    CDib tile(true);
                    // May reach beyond the image; CopyRect clips it, so edge tiles come out
                    // smaller.
                    RECT rect{c * tw, r * th, c * tw + tw, r * th + th};
                    if (!source->CopyRect(tile, rect)) return 0;
                    // Taken before encoding, because the table points to where each tile begins.
                    table.SetPosition(c, r, uint32_t(s.GetPosition()));
                    if (!tile.EncodeBlock(s, bits, codingByte, jpegQuality, pal, count)) return 0;
                }
            }
            uint64_t end = s.GetPosition();
            // Fills in the table now that the positions are known, then returns to the end so the
            // next section follows the last tile.
            s.Seek(int64_t(tablePos), CFile::begin);
            if (!table.Write(s)) return 0;
            s.Seek(int64_t(end), CFile::begin);
        } else if (!source->EncodeBlock(s, bits, codingByte, jpegQuality, pal, count)) {
            return 0;
        }
        *size = uint32_t(s.GetPosition() - start);
        return 1;
    } catch (...) {
        return 0;
    }
}

// Count and byte size both go to the header, since the reader needs the count to stop and the size
// to know when enough bytes have arrived.
int CBubSave::WriteHotSpots(CFile& s) {
    try {
        uint64_t start = s.GetPosition();
        header_.hotSpotCount = uint32_t(hotSpots_.size());
        for (const auto& h : hotSpots_) {
            if (!h->Write(s)) return 0;
        }
        header_.hotSpotSize = uint32_t(s.GetPosition() - start);
        return 1;
    } catch (...) {
        return 0;
    }
}

// Empty slots get size 0, which tells ReadMedia to leave them out; sizes from an earlier load
// would otherwise linger.
int CBubSave::WriteMedia(CFile& s) {
    try {
        uint32_t* sizes[3] = {&header_.media1Size, &header_.media2Size, &header_.media3Size};
        for (int i = 0; i < 3; ++i) {
            *sizes[i] = 0;
            if (!media_[i]) continue;
            uint64_t start = s.GetPosition();
            if (!media_[i]->Write(s)) return 0;
            *sizes[i] = uint32_t(s.GetPosition() - start);
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

// Writes palette, thumbnail, images, hot spots and media behind a provisional header, then
// rewrites the header. The stream must be seekable and may start at any position. Undecoded bytes
// in raw_ are enough to save without pixels in main_.
int CBubSave::Save(CFile& s, int depths, int codingByte, int jpegQuality) {
    if (main_->IsEmpty() && raw_.GetLength() == 0) return 0;
    try {
        uint64_t headerPos = s.GetPosition();
        if (!WriteHeader(s, codingByte) || !WritePalette(s) || !WriteThumbnail(s, jpegQuality)) return 0;
        auto images = [&]() {
            const int bitsOf[3] = {8, 16, 32};
            uint32_t* sizes[3] = {&header_.image8Size, &header_.image16Size, &header_.image32Size};
            const uint8_t codes[3] = {header_.quality8, header_.quality16, header_.quality32};
            for (int i = 0; i < 3; ++i) {
                // depths is a set of bits, so 8 + 32 asks for two sections. As stored means the
                // one matching main_, with 1, 2 or 3 bytes per pixel for 8, 16 or 32. The last
                // case rewrites the sections that already had a size.
                bool wanted = (depths & bitsOf[i]) != 0 ||
                              (depths == kDepthAsStored && main_->BytesPerPixel() == i + 1) ||
                              (depths == kEveryDepthSized && *sizes[i] != 0);
                if (wanted) {
                    if (!WriteImage(s, bitsOf[i], codes[i], jpegQuality)) return false;
                } else {
                    *sizes[i] = 0;
                }
            }
            return true;
        };
        // Mirrors the order in Load: from version 6 the image follows hot spots and media, in
        // version 5 it precedes them.
        if (header_.version > 5) {
            if (!WriteHotSpots(s) || !WriteMedia(s) || !images()) return 0;
        } else {
            if (!images() || !WriteHotSpots(s) || !WriteMedia(s)) return 0;
        }
        uint64_t end = s.GetPosition();
        s.Seek(int64_t(headerPos), CFile::begin);
        if (!WriteHeader(s, codingByte)) return 0;
        s.Seek(int64_t(end), CFile::begin);
        return 1;
    } catch (...) {
        return 0;
    }
}

// Opening truncates an existing file, so after a failure its former contents are gone as well, and
// the incomplete file is removed.
int CBubSave::SaveFile(const char* path, int depths, int codingByte, int jpegQuality) {
    CFile file;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive)) return 0;
    int ok = Save(file, depths, codingByte, jpegQuality);
    if (!ok) {
        try {
            // The file is open exclusively and has to be closed before it can be deleted.
            file.Close();
        } catch (...) {
        }
        DeleteFileA(path);
    }
    return ok;
}

// --- CBubGold ----------------------------------------------------------------------------------

kvResult CBubGold::Load(CFile& s, int bits, int partialOk, int parts) {
    // Reads the header itself, since the format must be known before the sections are, and then
    // hands over to CBubble::Load with the state at the palette. That state also keeps the base
    // from resetting the document. Each call needs kPartHeader in parts, including one that
    // resumes.
    if (loadState_ == kLoadIdle) {
        if (!main_->IsEmpty()) ClearImages();
        loadState_ = kLoadHeader;
    }
    if (!(parts & kPartHeader)) return kOk;
    kvResult headerResult = kOk;
    if (loadState_ == kLoadHeader) {
        try {
            headerResult = ReadHeader(s);
        } catch (const CException&) {
            headerResult = kIOError;
        }
        if (headerResult == kMoreData) return headerResult;
        if (headerResult != kOk) {
            Reset();
            return headerResult;
        }
        loadState_ = kLoadPalette;
    }
    if (!(parts & (kPartPreview | kPartImage))) return headerResult;
    const bool gold = IsGold();
    const uint8_t version = header_.version;
    // Gold files are read in the section order of version 5 with the gold section readers.
    if (gold) header_.version = 5;
    kvResult r = CBubble::Load(s, bits, partialOk, parts);
    // A failed load has reset header_, and the signature test keeps the old version from being
    // written into that cleared header.
    if (gold && header_.signature == kGoldSignature) header_.version = version;
    // Callers learn how far the image is from IsImagePending once it has pixels.
    if (Failed(r) && main_->IsEmpty()) return r;
    return headerResult;
}

kvResult CBubGold::ReadHeader(CFile& s) {
    kvResult r = ProbeAnyHeader(s, nullptr);
    if (r != kOk) return r;
    uint64_t start = s.GetPosition();
    // The standard layout is tried first. If it does not fit, the stream is rewound and read as a
    // gold header, which is then translated into header_, so the rest of the code works with one
    // form.
    if (header_.Read(s) != kOk) {
        s.Seek(int64_t(start), CFile::begin);
        GoldHeader g;
        r = g.Read(s);
        if (r != kOk) return r;
        g.ToMemory(header_);
    }
    if (header_.image8Size == 0 && header_.image16Size == 0 && header_.image32Size == 0)
        return kWinUnexpected;
    return ReadTagData();
}

// In gold files the palette lies behind the true-colour section. The image is skipped for now, but
// its bytes must have arrived. If the palette has not, the stream goes back so the next attempt
// starts from the same place.
kvResult CBubGold::ReadPalette(CFile& s) {
    if (!IsGold()) return CBubble::ReadPalette(s);
    if (BytesAvailable(s) < uint64_t(header_.image32Size) + uint64_t(header_.paletteCount) * 4)
        return kMoreData;
    uint64_t start = s.GetPosition();
    s.Seek(header_.image32Size, CFile::current);
    kvResult r = CBubble::ReadPalette(s);
    if (r == kMoreData) s.Seek(int64_t(start), CFile::begin);
    return r;
}

kvResult CBubGold::ReadImageData(CFile& s) {
    if (IsGold() && header_.image32Size) {
        // Returns from the end of the thumbnail to the start of the image. With 50000 image bytes,
        // 256 colours and a 3000-byte thumbnail that is 54024 bytes back. It relies on
        // ReadThumbnail stopping exactly at the end of its section.
        s.Seek(-(int64_t(header_.image32Size) + int64_t(header_.paletteCount) * 4 + header_.thumbnailSize),
               CFile::current);
    }
    return CBubble::ReadImageData(s);
}

kvResult CBubGold::SkipImage8(CFile& raw, int bits) { return CBubble::SkipImage8(raw, bits); }

// Gold files have no 16-bit choice: 8 is used when there is no true-colour section or when 8 bits
// are asked for and stored, otherwise 32.
int CBubGold::SectionFor(int bits) const {
    if (!IsGold()) return CBubble::SectionFor(bits);
    if (header_.image32Size == 0 || (header_.image8Size != 0 && bits == 8)) return 8;
    return 32;
}

kvResult CBubGold::ReadImage(CFile& raw, int bits, int partialOk) {
    kvResult r = CBubble::ReadImage(raw, bits, partialOk);
    // Conversion waits for a complete image. Replacing main_ between passes would release the
    // decoder that is still filling it.
    if (r != kOk) return r;
    return ConvertInPlace(*main_, bits, palette_) ? kOk : kWinFail;
}

// Counterpart of the jump back in ReadImageData: palette and thumbnail were read earlier, so they
// are stepped over to reach the hot spots. With 256 colours, a 3000-byte thumbnail and no smaller
// image sections that is 4024 bytes.
kvResult CBubGold::AfterImage(CFile& s, int bits) {
    if (!IsGold() || header_.image32Size == 0 || (header_.image8Size != 0 && bits == 8)) return kOk;
    uint64_t skip = uint64_t(header_.image8Size) + header_.image16Size + uint64_t(header_.paletteCount) * 4 +
                    header_.thumbnailSize;
    if (BytesAvailable(s) < skip) return kMoreData;
    s.Seek(int64_t(skip), CFile::current);
    return kOk;
}

kvResult CBubGold::ReadHotSpots(CFile& s) {
    kvResult r = CBubble::ReadHotSpots(s);
    if (r != kMoreData) {
        for (auto& h : hotSpots_) {
            // The fourth view value is the zoom; one above 5 is replaced by the zoom of the start
            // view.
            if (h->view[3] > 5) h->view[3] = header_.startView[3];
        }
    }
    return r;
}

// Works out the coding bytes, then writes the header in its gold form. 143 selects 101 for the
// 8-bit section and 107 for the others, and 100 keeps the present values. Values still below 100
// are then raised to 101.
int CBubGold::WriteHeader(CFile& s, int codingByte) {
    if (!IsGold()) return CBubSave::WriteHeader(s, codingByte);
    if (codingByte == 143) {
        header_.quality8 = 101;
        header_.quality16 = header_.quality32 = 107;
    } else if (codingByte != 100) {
        header_.quality8 = header_.quality16 = header_.quality32 = uint8_t(codingByte);
    }
    for (uint8_t* q : {&header_.quality32, &header_.quality8, &header_.quality16}) {
        if (*q < 100) *q = 101;
    }
    PrepareHeader();
    // The extension records travel in the extra data of gold files as well.
    if (tags_.GetRoot()->CountChildren(0)) {
        MemoryOutputStream out;
        if (tags_.Write(&out)) {
            header_.SetExtraData(out.GetData(), uint32_t(out.GetSize()));
        }
    }
    // The file form is built from header_ at each call, so the second call in Save picks up the
    // section sizes.
    GoldHeader g;
    g.FromMemory(header_);
    if (!g.Write(s)) return 0;
    header_.version = 6;
    return 1;
}

// Gold files get one true-colour section, placed directly after the header and ahead of palette
// and thumbnail, as ReadPalette and ReadImageData expect. The depths argument matters just for
// documents that are not gold.
int CBubGold::Save(CFile& s, int depths, int codingByte, int jpegQuality) {
    if (!IsGold()) return CBubSave::Save(s, depths, codingByte, jpegQuality);
    if (main_->IsEmpty() && raw_.GetLength() == 0) return 0;
    // The gold header holds no tiling but 128 x 128 tiles: an image made with another tiling is
    // written whole, or its file could not be read back.
    if (raw_.GetLength() == 0 && header_.segmentCode != 3) header_.segmentCode = 0;
    try {
        uint64_t headerPos = s.GetPosition();
        if (!WriteHeader(s, codingByte)) return 0;
        // Clears sizes left from an earlier load, since these two sections are not written; the
        // second header write records the zeros.
        header_.image8Size = header_.image16Size = 0;
        if (!WriteImage(s, 32, header_.quality32, 100) || !WritePalette(s) ||
            !WriteThumbnail(s, header_.quality32) || !WriteHotSpots(s) || !WriteMedia(s)) {
            return 0;
        }
        // Same closing step as in CBubSave::Save: the sizes are known now, so the header is
        // written again in place and the stream is left at the end.
        uint64_t end = s.GetPosition();
        s.Seek(int64_t(headerPos), CFile::begin);
        if (!WriteHeader(s, codingByte)) return 0;
        s.Seek(int64_t(end), CFile::begin);
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // namespace kuvo
