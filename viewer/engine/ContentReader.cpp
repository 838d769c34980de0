/*
 * Reads a panorama from a stream in stages: Load acts on loadState_, and a stage that lacks bytes
 * answers kMoreData and leaves the state for the next call. Header, palette and thumbnail come
 * first (1, 2, 3). Version 5 then takes the image (6, 4 or 5, 8) before its records, version 6 the
 * records before the image. Records are read in one piece (7) or, if that is not possible, one
 * block at a time (9 to 13). Changes to the image, palette and record lists are made under Guard,
 * since another thread may be rendering.
 */
#include "engine/ContentReader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/FormatCodes.h"

namespace kuvo::viewer {

namespace {

uint64_t Available(CFile& stream) { return BytesAvailable(stream); }

// The display's own bits per pixel.
int DisplayBits() {
    HDC dc = GetDC(nullptr);
    if (!dc) return 0;
    // Both factors count: one plane of 32 bits gives 32, and four planes of 1 bit give 4. Without
    // a device context the answer is 0, which matches no depth tested here.
    const int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    ReleaseDC(nullptr, dc);
    return bits;
}

// Each stored hot-spot record takes at least the fixed part of its compact form.
constexpr uint32_t kSmallestHotSpotRecord = 44;

// Runs a loading stage, answering what it throws as the result of a failed read: out of memory,
// or an input/output error.
template <class Stage>
kvResult CaughtStage(Stage stage) {
    // The memory handler stands before the CException one, so that running out of memory is not
    // reported as an input/output error.
    try {
        return stage();
    } catch (const CMemoryException&) {
        return kWinOutOfMemory;
    } catch (const std::bad_alloc&) {
        return kWinOutOfMemory;
    } catch (const CException&) {
        return kIOError;
    }
}

}  // namespace

CContentReader::CContentReader(int hasPalette, int usePalette) : CDib(usePalette), hasPalette_(hasPalette) {}

CContentReader::~CContentReader() {
    Free();
    DeleteHotSpots();
}

// --- image operations extended -----------------------------------------------------------------

void CContentReader::ReleaseContent() {
    Guard guard(this);
    tiledReader_.reset();
    palette_.clear();
    DeleteHotSpots();
    for (auto& m : media_) m.reset();
    CDib::Release();
}

void CContentReader::Release() { ReleaseContent(); }

// State 0 together with loadComplete_ 0 makes the next Load start at the header again.
void CContentReader::ResetMembers() {
    header_.Init();
    palette_.clear();
    focal_ = 0.0;
    for (auto& m : media_) m.reset();
    tiledReader_.reset();
    loadState_ = 0;
    loadComplete_ = 0;
    recordStartKnown_ = 0;
    DeleteHotSpots();
}

void CContentReader::ClearFields() {
    Guard guard(this);
    CDib::ClearFields();
    ResetMembers();
    SetOrigin(0, 0);
}

void CContentReader::EndDecode() {
    CDib::EndDecode();
    // With state 0 an image already present no longer counts as pending. Unless loadComplete_ is
    // set, the next Load releases that image and starts over from the header.
    loadState_ = 0;
}

int CContentReader::Attach(uint8_t* packedDib) { return CDib::Attach(packedDib); }

int CContentReader::RefreshFields() { return CDib::RefreshFields(); }

void CContentReader::GetCentre(CPointD& p) const {
    if (header_.stacked) {
        // The centre of the front hemisphere's square.
        const double c = (GetWidth() - 1) / 2.0;
        p = {c, c};
        return;
    }
    CDib::GetCentre(p);
}

int CContentReader::ToRelative(CPointD& p) const {
    if (IsEmpty()) return 0;
    // Folds a point of the back hemisphere onto the front one: at width 1000, y = 1200 becomes
    // 200. The caller's point is changed.
    if (header_.stacked && p.y >= GetWidth()) p.y -= GetWidth();
    return CDib::ToRelative(p);
}

void CContentReader::DeleteHotSpots() {
    // The list holds plain pointers and this class owns the objects, so they are deleted one by
    // one before the nodes are dropped.
    ItemNode* cursor = hotSpots_.GetHead();
    while (cursor) delete static_cast<CHotSpot*>(hotSpots_.GetNext(cursor));
    hotSpots_.RemoveAll();
}

void CContentReader::ClearHotSpots() {
    Guard guard(this);
    DeleteHotSpots();
}

// --- geometry ----------------------------------------------------------------------------------

uint8_t* CContentReader::GetPixelAddress(double x, double y, int back) const {
    // x and y are relative to the origin. With the origin at 499.5 and width 1000, x = 10.2 falls
    // in column 510, and y = 0 in row 500, or row 1500 for the back hemisphere.
    CPointD o;
    GetOrigin(o);
    const int column = RoundHalfAway(x + o.x);
    int row = RoundHalfAway(y + o.y);
    if (header_.stacked && back) row += GetWidth();
    return CDib::GetPixelAddress(column, row);
}

// Makes the same shift as GetPixelAddress but keeps the fractions, for callers that interpolate or
// round themselves. The result is not checked against the image bounds.
int CContentReader::ToSourcePixel(CPointD& point, int back) const {
    if (IsEmpty()) return 0;
    CPointD o;
    GetOrigin(o);
    point.x += o.x;
    point.y += o.y;
    if (header_.stacked && back) point.y += GetWidth();
    return 1;
}

int CContentReader::Init(const CDib& image, const ContentHeader* header) {
    if (!IsEmpty()) Free();
    Assign(image);
    Guard guard(this);
    if (header) {
        header_.CopyFrom(*header);
    } else {
        header_.Init();
        // Without a header the radius is half the shorter side less 2: an 800 by 600 image gives
        // 298. The lower limit of 0 keeps a tiny image from turning a negative number into a huge
        // unsigned one.
        header_.radius = uint32_t(std::max(0, std::min(GetWidth(), GetHeight()) / 2 - 2));
    }
    SetFocal(header_.radius);
    CPointD c;
    // The header must be in place by now, because GetCentre depends on its stacked field.
    GetCentre(c);
    SetOriginPoint(c);
    return 1;
}

// Describes a bare picture of the given length as content and enters Load at state 4, so decoding
// starts at the stream's position with no header, palette or records read. Only the 16-bit block
// has a size, so GetImageSection picks it for every depth as long as length is not 0.
void CContentReader::PresetPicture(uint32_t length) {
    Guard guard(this);
    header_.Init();
    header_.version = 6;
    header_.headerLength = 0;
    header_.projection = 1;
    header_.quality16 = 119;
    header_.image16Size = length;
    header_.startView[3] = 1.0f;
    loadComplete_ = 0;
    loadState_ = 4;
}

// --- the block the depth uses ------------------------------------------------------------------

int CContentReader::GetImageSection(int depth) const {
    if (depth == 8 && header_.image8Size != 0) return 8;
    if (header_.image16Size != 0) return 16;
    if (header_.image32Size != 0) return 32;
    return 8;
}

int CContentReader::GetImageFormat(int depth) const {
    switch (GetImageSection(depth)) {
        case 16:
            return header_.quality16;
        case 32:
            return header_.quality32;
        default:
            return header_.quality8;
    }
}

uint32_t CContentReader::GetImageBlockSize(int depth) const {
    switch (GetImageSection(depth)) {
        case 16:
            return header_.image16Size;
        case 32:
            return header_.image32Size;
        default:
            return header_.image8Size;
    }
}

int CContentReader::IsImagePending() const {
    if (IsEmpty()) return 1;
    if (loadState_ == 0) return 0;
    // In version 5 the records follow the image, so the later states 7 to 13 all count as image
    // present. In version 6 states 7 and 9 to 13 come before the image and stay pending.
    if (header_.version <= 5) return loadState_ > 4 ? 0 : 1;
    // Version 6 has passed its records: the image is there from its first pass on, also while
    // the blocks after it are still arriving.
    return (loadState_ == 5 || loadState_ == 6 || loadState_ == 8) ? 0 : 1;
}

// --- palettes ----------------------------------------------------------------------------------

int CContentReader::LoadSystemPalette() {
    Guard guard(this);
    try {
        if (palette_.size() != 256) palette_.assign(256, RGBQUAD{});
    } catch (const std::bad_alloc&) {
        palette_.clear();
        return 0;
    }
    FillSystemPalette(palette_.data());
    return 1;
}

// --- stages ------------------------------------------------------------------------------------

kvResult CContentReader::ReadHeader(CFile& stream) {
    // Parsing goes into a local record, so a header that is incomplete or bad leaves header_ as it
    // was. A header that promises no image block at all is refused too.
    ContentHeader read;
    const kvResult r = read.Parse(stream);
    if (r != kOk) return r;
    if (read.image8Size == 0 && read.image16Size == 0 && read.image32Size == 0) return kWinUnexpected;
    Guard guard(this);
    header_.CopyFrom(read);
    recordStartKnown_ = 0;
    return kOk;
}

kvResult CContentReader::ReadPalette(CFile& stream) {
    const uint32_t count = header_.paletteCount;
    // A palette has at most 256 entries (the palette image's colour table).
    if (count > 256) return kWinFail;
    // The product is formed in 64 bits, and nothing is consumed until the whole table is there:
    // 256 entries need 1024 bytes.
    if (Available(stream) < uint64_t(count) * 4) return kMoreData;
    if (count == 0) {
        // Clearing the flag lets ReadImage fall back to the system palette on an 8-bit display.
        hasPalette_ = 0;
        return kOk;
    }
    std::vector<RGBQUAD> entries;
    try {
        entries.resize(count);
    } catch (const std::bad_alloc&) {
        return kWinOutOfMemory;
    }
    if (stream.Read(entries.data(), count * 4) != count * 4) return kIOError;
    const bool allZero = std::all_of(entries.begin(), entries.end(), [](const RGBQUAD& e) {
        return e.rgbBlue == 0 && e.rgbGreen == 0 && e.rgbRed == 0 && e.rgbReserved == 0;
    });
    // A table whose bytes are all zero, the reserved ones included, is answered as a failed read.
    if (allZero) return kIOError;
    Guard guard(this);
    // Reading and allocating are finished by now, so the lock is held only for the swap.
    palette_.swap(entries);
    return kOk;
}

kvResult CContentReader::SkipThumbnail(CFile& stream) {
    // The skip waits for the whole block and moves nothing before that, so the stage can simply be
    // repeated.
    if (Available(stream) < header_.thumbnailSize) return kMoreData;
    stream.Seek(header_.thumbnailSize, CFile::current);
    return kOk;
}

kvResult CContentReader::SkipOtherImage(CFile& stream, int depth) {
    // The blocks stand in the order 8, 16, 32, and only those before the chosen one are skipped.
    // With sizes 1000, 5000 and 9000, section 8 skips nothing, section 16 skips 1000 and section
    // 32 skips 6000 bytes.
    const int section = GetImageSection(depth);
    uint64_t skip = 0;
    if (section >= 16) skip += header_.image8Size;
    if (section == 32) skip += header_.image16Size;
    if (skip == 0) return kOk;
    if (Available(stream) < skip) return kMoreData;
    stream.Seek(static_cast<int64_t>(skip), CFile::current);
    return kOk;
}

kvResult CContentReader::ReadImage(CFile& stream, int depth, int progressive) {
    if (!hasPalette_ && DisplayBits() == 8) LoadSystemPalette();
    if (!header_.segmentCode) {
        const kvResult r = DecodeBlock(stream, depth, GetImageFormat(depth), GetPalette(),
                                       GetPaletteEntries(), GetImageBlockSize(depth));
        // kProgressivePass goes back to the loop in Load, which calls again for the next pass;
        // other non-negative results mean that the block is complete.
        if (r == kProgressivePass || r == kMoreData || r < 0) return r;
        return kOk;
    }
    kvResult r = ReadTiledImage(stream, depth);
    if (r != kOk) return r;
    // The position after the tiled stage is restored once the tiles are loaded, so the next stage
    // does not depend on where tile reading left the stream. A progressive load leaves missing
    // tiles to the later tile calls.
    const uint64_t position = stream.GetPosition();
    if (!progressive && IsLoadingTiles() && !LoadAllTiles()) return kWinFail;
    stream.Seek(static_cast<int64_t>(position), CFile::begin);
    return kOk;
}

kvResult CContentReader::ReadTiledImage(CFile& stream, int depth) {
    if (!header_.segmentCode) {
        Guard guard(this);
        tiledReader_.reset();
        return kWinFail;
    }
    // The tiled reader outlives a call that ends with kMoreData, so the next call goes on with the
    // same object instead of starting a new one.
    if (!tiledReader_) {
        auto* reader = new (std::nothrow) CTiledImageReader(this);
        if (!reader) return kWinOutOfMemory;
        Guard guard(this);
        tiledReader_.reset(reader);
        tiledReader_->Reset();
    }
    const kvResult r = tiledReader_->Begin(stream, depth);
    if (r == kMoreData) return r;
    Guard guard(this);
    // The reader is dropped on failure and also when every tile is done. After kOk it therefore
    // remains only while there are tiles left to load.
    if (r != kOk || tiledReader_->IsDone()) tiledReader_.reset();
    return r;
}

kvResult CContentReader::FinishImages(CFile& stream, int depth) {
    // A picture read as content ends where its decoder ended, whatever follows it.
    if (IsPresetPicture()) return kOk;
    const ContentHeader& h = header_;
    uint64_t base = uint64_t(h.headerLength) + 4 * uint64_t(h.paletteCount);
    if (h.version >= 6) {
        // The records stand before the images, the skipped block among them.
        base += uint64_t(h.hotSpotSize) + h.media1Size + h.media2Size + h.media3Size + h.auxSize;
    }
    const uint64_t images = base + h.thumbnailSize;
    // Offsets are summed in 64 bits. In version 5, a 460-byte header, 256 palette entries, a
    // 10000-byte thumbnail, a 50000-byte 16-bit block and a 20000-byte 32-bit block give images =
    // 11484 and end = 81484; for section 16, expected is 61484.
    const uint64_t end = images + h.image8Size + h.image16Size + h.image32Size;
    const int section = GetImageSection(depth);
    uint64_t expected = images + h.image8Size;
    if (section >= 16) expected += h.image16Size;
    if (section == 32) expected += h.image32Size;
    bool check = h.segmentCode == 0;
    // The decoder's end position is compared only for untiled images. For section 8 the comparison
    // is dropped when both the 8-bit and the 16-bit format have a non-zero key class, for the
    // other sections when the chosen format has one.
    if (section == 8) {
        check = check && !(KeyClassOfFormat(h.quality8) != 0 && KeyClassOfFormat(h.quality16) != 0);
    } else {
        check = check && KeyClassOfFormat(GetImageFormat(depth)) == 0;
    }
    if (check && stream.GetPosition() != expected) return kLayoutRefused;
    // Blocks after the chosen one must have arrived as well, since the stream is moved past them.
    // Until then the position stays put, so a repeated call passes the comparison again.
    if (stream.GetLength() < end) return kMoreData;
    stream.Seek(static_cast<int64_t>(end), CFile::begin);
    return kOk;
}

kvResult CContentReader::ReadHotSpots(CFile& stream) {
    const uint32_t count = header_.hotSpotCount;
    // Rejects a count the block cannot hold before any record is read: a block of 100 bytes has
    // room for at most 2 records of 44.
    if (count > header_.hotSpotSize / kSmallestHotSpotRecord) return kWinFail;
    // Once a record is in the list, a repeated call starts in the middle of the block, so the
    // start found earlier must be kept for computing its end.
    if (!recordStartKnown_ || hotSpots_.IsEmpty()) {
        recordStart_ = stream.GetPosition();
        recordStartKnown_ = 1;
    }
    const uint64_t end = recordStart_ + header_.hotSpotSize;
    // The list is only ever appended to here: its last node and length are kept by walking once.
    ItemNode* last = hotSpots_.GetHead();
    // The records already in the list are counted, so a call after kMoreData goes on with the next
    // one instead of reading them twice.
    uint32_t read = last ? 1 : 0;
    while (last && last->next) {
        last = last->next;
        ++read;
    }
    while (read < count) {
        if (stream.GetPosition() >= end) return kWinFail;
        auto spot = std::make_unique<CHotSpot>();
        const kvResult r = spot->Read(stream);
        // Records read before this one stay in the list, which is what makes the stage resumable.
        if (r != kOk) return r;
        // A record must end inside the hot-spot block.
        if (stream.GetPosition() > end) return kWinFail;
        Guard guard(this);
        // The unique pointer gives up the record only after the insertion has succeeded, so an
        // exception there does not leak it.
        last = hotSpots_.InsertAfter(last, spot.get());
        spot.release();
        ++read;
    }
    const uint64_t position = stream.GetPosition();
    // Bytes of the block left after the last record are skipped, because the next block starts at
    // the declared end.
    if (position < end) {
        if (stream.GetLength() < end) return kMoreData;
        stream.Seek(static_cast<int64_t>(end), CFile::begin);
    }
    return kOk;
}

kvResult CContentReader::ReadMedia(CFile& stream, int slot) {
    const uint32_t size = slot == 0   ? header_.media1Size
                          : slot == 1 ? header_.media2Size
                                      : header_.media3Size;
    // The whole block must be present before the old item is dropped, so waiting for data changes
    // nothing.
    if (Available(stream) < size) return kMoreData;
    if (size == 0) return kOk;
    const uint64_t start = stream.GetPosition();
    {
        Guard guard(this);
        // The slot is emptied before reading; if the new record fails, it stays empty rather than
        // showing the old item.
        media_[slot].reset();
    }
    auto item = std::make_unique<CMediaItem>();
    kvResult r = item->ReadStored(stream);
    if (r != kOk) return r;
    // A record larger than its block would have been read from what follows it.
    if (stream.GetPosition() > start + size) return kWinFail;
    {
        Guard guard(this);
        media_[slot] = std::move(item);
    }
    // A record may be shorter than its block: 280 bytes in a block of 300 leave 20 to step over.
    stream.Seek(static_cast<int64_t>(start + size), CFile::begin);
    return kOk;
}

kvResult CContentReader::SkipBlock(CFile& stream) {
    if (Available(stream) < header_.auxSize) return kMoreData;
    stream.Seek(header_.auxSize, CFile::current);
    return kOk;
}

// --- the staged load ---------------------------------------------------------------------------

kvResult CContentReader::Failed(kvResult r) {
    // Frees the content and passes the code through, so a caller can clean up and return in one
    // statement.
    Free();
    return r;
}

kvResult CContentReader::ReadRecordsInOnePiece(CFile& stream) {
    const ContentHeader& h = header_;
    const uint64_t total = uint64_t(h.hotSpotSize) + h.media1Size + h.media2Size + h.auxSize + h.media3Size;
    // Anything that cannot be read at once, including a total above the signed 32-bit range or one
    // not fully arrived, goes to the block-by-block stages from 9 on. An empty total takes that
    // way too and passes through them without reading.
    if (total == 0 || Available(stream) < total || total > 0x7FFFFFFF) {
        loadState_ = 9;
        return kOk;
    }
    std::vector<uint8_t> block;
    try {
        block.resize(static_cast<size_t>(total));
    } catch (const std::bad_alloc&) {
        loadState_ = 9;
        return kOk;
    }
    if (stream.Read(block.data(), unsigned(total)) != unsigned(total)) return Failed(kIOError);
    CMemFile records(block.data(), unsigned(total));
    // Positions now count from the start of the memory block, so a record start noted for the
    // stream would be wrong here. It is forgotten again after the reads for the same reason in the
    // other direction.
    recordStartKnown_ = 0;
    kvResult r = ReadHotSpots(records);
    if (r == kOk) r = ReadMedia1(records);
    if (r == kOk) r = ReadMedia2(records);
    if (r == kOk) r = ReadMedia3(records);
    if (r == kOk) r = SkipBlock(records);
    recordStartKnown_ = 0;
    // The whole block was there: running short inside it is a format error.
    if (r == kMoreData) r = kWinFail;
    if (r != kOk) return Failed(r);
    // Version 5 has its image by this point and is complete; version 6 goes on to the image
    // blocks.
    if (h.version <= 5) {
        loadState_ = 0;
        loadComplete_ = 1;
    } else {
        loadState_ = 6;
    }
    return kOk;
}

kvResult CContentReader::RunRecordStage(CFile& stream, int stage) {
    const ContentHeader& h = header_;
    // Offset of the hot-spot block in version 5, where the records follow all three image blocks.
    const uint64_t recordsOfVersion5 = uint64_t(h.headerLength) + 4 * uint64_t(h.paletteCount) +
                                       h.thumbnailSize + h.image8Size + h.image16Size + h.image32Size;
    kvResult r = CaughtStage([&]() -> kvResult {
        switch (stage) {
            case 9:
                if (h.version <= 5) {
                    if (stream.GetLength() < recordsOfVersion5 + h.hotSpotSize) return kMoreData;
                    // The stream is moved to the records only while the list is empty; with
                    // records already read it stands further on and must not be taken back.
                    if (stream.GetPosition() != recordsOfVersion5 && hotSpots_.IsEmpty()) {
                        stream.Seek(static_cast<int64_t>(recordsOfVersion5), CFile::begin);
                    }
                }
                return ReadHotSpots(stream);
            case 10:
                return ReadMedia1(stream);
            case 11:
                return ReadMedia2(stream);
            case 12:
                return ReadMedia3(stream);
            default:
                return SkipBlock(stream);
        }
    });
    if (r == kMoreData) return r;
    if (r != kOk) {
        // In version 6 the image is still to come, so a bad record ends the whole load and frees
        // the content.
        if (h.version >= 6) return Failed(r);
        // Version 5 has its image already: it stays, with the records read so far.
        if (stage == 9) {
            try {
                // Moves past the hot-spot block if possible; a seek that fails is ignored, because
                // the load ends here in either case.
                stream.Seek(static_cast<int64_t>(recordsOfVersion5 + h.hotSpotSize), CFile::begin);
            } catch (const CException&) {
            }
        }
        // The error is still returned, but the content counts as complete, so a further Load
        // answers kOk and does not touch the image.
        loadState_ = 0;
        loadComplete_ = 1;
        return r;
    }
    if (stage < 13) {
        loadState_ = stage + 1;
        return kOk;
    }
    return FinishRecords();
}

kvResult CContentReader::FinishRecords() {
    if (header_.version <= 5) {
        loadState_ = 0;
        loadComplete_ = 1;
    } else {
        // State 6 is where version 6 turns to its image, having read its records first.
        loadState_ = 6;
    }
    return kOk;
}

kvResult CContentReader::Load(CFile& stream, int depth, int progressive) {
    for (;;) {
        const int state = loadState_;
        if (state == 0) {
            // A complete content is not read again (a block after its end must not blank it).
            if (loadComplete_) return kOk;
            // Left-over pixels of an interrupted load are released before the state moves on, so
            // the new load starts with an empty image.
            if (!IsEmpty()) Release();
            loadState_ = 1;
            continue;
        }
        if (state == 7) {
            // Failures the record readers throw (memory of any kind, input/output) end the load
            // with their result; none escapes the reader.
            bool threw = true;
            kvResult r = CaughtStage([&]() -> kvResult {
                const kvResult read = ReadRecordsInOnePiece(stream);
                // Reached only without an exception. ReadRecordsInOnePiece has already called
                // Failed for errors it returns, so only a thrown one still needs it.
                threw = false;
                return read;
            });
            if (threw) r = Failed(r);
            if (r != kOk) return r;
            // State 0 means version 5 is complete; otherwise the loop continues with state 6 or 9.
            if (loadState_ == 0) return kOk;
            continue;
        }
        if (state >= 9 && state <= 13) {
            const kvResult r = RunRecordStage(stream, state);
            if (r != kOk) return r;
            if (loadState_ == 0) return kOk;
            continue;
        }
        const kvResult r = CaughtStage([&]() -> kvResult {
            switch (state) {
                case 1:
                    return ReadHeader(stream);
                case 2:
                    return ReadPalette(stream);
                case 3:
                    return SkipThumbnail(stream);
                case 6:
                    return SkipOtherImage(stream, depth);
                case 4:
                case 5: {
                    kvResult r;
                    do {
                        r = ReadImage(stream, depth, progressive);
                        {
                            Guard guard(this);
                            CPointD c;
                            // Set after each pass, since the first pass may have just created the
                            // image whose size determines the centre.
                            GetCentre(c);
                            SetOriginPoint(c);
                            SetFocal(header_.radius);
                            // State 5 must be set before ImageProgress is called, as
                            // IsImagePending would still report the image as missing in state 4.
                            if (!IsEmpty()) loadState_ = 5;
                        }
                        if (!IsEmpty() && (r == kOk || r == kProgressivePass || r == kMoreData))
                            ImageProgress();
                    } while (r == kProgressivePass);
                    return r;
                }
                case 8:
                    return FinishImages(stream, depth);
                default:
                    return kWinUnexpected;
            }
        });
        // A refused image layout is answered as it stands: the caller decides what becomes of it.
        if (state == 8 && r == kLayoutRefused) return r;
        // The state is left as it is, so the next Load repeats this stage once more bytes are
        // there.
        if (r == kMoreData) return r;
        if (r != kOk) return Failed(r);
        switch (state) {
            case 1:
                loadState_ = 2;
                break;
            case 2:
                loadState_ = 3;
                break;
            case 3:
                // Here the two orders part: version 5 turns to the image, version 6 to the
                // records.
                loadState_ = header_.version <= 5 ? 6 : 7;
                break;
            case 6:
                loadState_ = 4;
                break;
            case 4:
            case 5:
                loadState_ = 8;
                break;
            case 8:
                if (header_.version <= 5) {
                    // The images are finished, and in version 5 the records come after them.
                    loadState_ = 7;
                } else {
                    loadState_ = 0;
                    loadComplete_ = 1;
                    return kOk;
                }
                break;
            default:
                break;
        }
    }
}

kvResult CContentReader::LoadFile(const char* path, int depth, int progressive) {
    CFile file;
    // A null path is answered like a file that cannot be opened. While the file is open, others
    // may read it but not write to it.
    if (!path || !file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return kIOError;
    return Load(file, depth, progressive);
}

// --- tiles -------------------------------------------------------------------------------------

namespace {

template <typename Step>
int TileStep(std::unique_ptr<CTiledImageReader>& reader, const CDib& image, Step step) {
    // Without a reader there is nothing left to load, and the answer is 0, the same as for a
    // failed step.
    if (!reader) return 0;
    const kvResult r = step(*reader);
    const int result = r < 0 ? 0 : 1;
    // The last tile retires the reader under the image lock. The result was taken before that, so
    // the step that completes the image still reports success.
    if (reader->IsDone()) {
        CDib::Guard guard(&image);
        reader.reset();
    }
    return result;
}

}  // namespace

int CContentReader::LoadTilesInRects(const RECT& r1, const RECT& r2) {
    return TileStep(tiledReader_, *this, [&](CTiledImageReader& t) { return t.LoadTilesInRects(r1, r2); });
}

int CContentReader::LoadTileNear(const CPointD& point) {
    return TileStep(tiledReader_, *this, [&](CTiledImageReader& t) { return t.LoadTileNear(point); });
}

int CContentReader::LoadAllTiles() {
    return TileStep(tiledReader_, *this, [](CTiledImageReader& t) { return t.LoadAll(); });
}

int CContentReader::IsLoadingTiles() const {
    // A reader may still exist with every tile in its table loaded, so its presence alone does not
    // mean that work remains.
    return tiledReader_ && !tiledReader_->IsDone() && !tiledReader_->Table().AllLoaded() ? 1 : 0;
}

}  // namespace kuvo::viewer
