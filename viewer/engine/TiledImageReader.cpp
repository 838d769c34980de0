/*
 * Decodes an image stored as a block of separate tiles into the bitmap of the owning content
 * reader. Begin() attaches a source for the block, reads and checks the tile table, creates the
 * bitmap and settles the tile size; the load methods then decode missing tiles through
 * DecodeTile(), which reads one with DecodeData() and copies it in with PlaceTile(). The source is
 * the stream itself, a memory copy or a duplicate, and kind_ records which, because that decides
 * how it is released. Once the last tile is marked loaded, Reset() drops source and table, while
 * the finished bitmap stays with the owner.
 */
#include "engine/TiledImageReader.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "bubble/TileReader.h"
#include "engine/ContentReader.h"
#include "engine/FormatCodes.h"

namespace kuvo::viewer {

namespace {

// 2 to the power ceil(log2 (total / parts)).
int PowerOfTwoTile(int total, int parts) {
    // An image 1000 pixels wide in 4 columns has 250 per column; log2 is about 7.97, rounded up to
    // 8, so the tile is 256 wide. The exponent is held to 0 to 30 to keep the shift inside an int.
    // Counts of zero or less give 0, a tile size LoadTileNear() refuses.
    if (parts <= 0 || total <= 0) return 0;
    int e = int(std::ceil(std::log2(double(total) / double(parts))));
    return 1 << std::min(std::max(e, 0), 30);
}

// A plain function around the Windows call, to be passed to OnSlowMedia().
UINT PlatformDriveType(const char* root) { return GetDriveTypeA(root); }

// Right and bottom edges are exclusive: a tile spanning 0 to 256 does not meet an area that starts
// at 256, and an empty rectangle meets nothing.
bool Intersects(const RECT& a, const RECT& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

bool IsZero(const RECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

// Gives 0 when there is no screen DC; Begin() turns that into kWinNotImplemented.
int DisplayBits() {
    HDC dc = GetDC(nullptr);
    if (!dc) return 0;
    const int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    ReleaseDC(nullptr, dc);
    return bits;
}

}  // namespace

CTiledImageReader::CTiledImageReader(CContentReader* owner) : owner_(owner) {}

CTiledImageReader::~CTiledImageReader() { ReleaseSource(); }

void CTiledImageReader::Reset() {
    ReleaseSource();
    tileWidth_ = tileHeight_ = 0;
    table_.Free();
}

void CTiledImageReader::ReleaseSource() {
    switch (kind_) {
        case kStream:
            // The content stream itself: never ours to close.
            break;
        case kBuffered:
            // The memory file goes before the bytes it was made over. The swap gives the memory
            // back, which clear() need not do.
            delete source_;
            std::vector<uint8_t>().swap(buffer_);
            break;
        case kDuplicate:
            try {
                source_->Close();
            } catch (const CException&) {
            }
            delete source_;
            break;
        default:
            break;
    }
    source_ = nullptr;
    kind_ = kNone;
}

// Chooses among three sources: a memory stream is used directly, a block on slow media is copied
// into buffer_, and any other file is duplicated so that later tile reads do not move the caller's
// stream. Returns 0 with no source attached when the copy or the duplicate fails.
int CTiledImageReader::AttachSource(CFile& stream, int depth) {
    if (auto* memory = dynamic_cast<CMemFile*>(&stream)) {
        source_ = memory;
        kind_ = kStream;
        return 1;
    }
    try {
        if (owner_->GetImageFormat(depth) >= 100 &&
            CachedTileReader::OnSlowMedia(stream.GetFilePath(), PlatformDriveType)) {
            // Slow media: the block is read once and its tiles decoded from memory.
            const uint32_t size = owner_->GetImageBlockSize(depth);
            buffer_.resize(size);
            const uint64_t p = stream.GetPosition();
            if (size && stream.Read(buffer_.data(), size) != size) {
                std::vector<uint8_t>().swap(buffer_);
                return 0;
            }
            // The copy moved the stream; it goes back to the block's first byte.
            stream.Seek(static_cast<int64_t>(p), CFile::begin);
            source_ = new CMemFile(buffer_.data(), size);
            kind_ = kBuffered;
            return 1;
        }
        source_ = stream.Duplicate();
        kind_ = kDuplicate;
        return 1;
    } catch (const CException&) {
    } catch (const std::bad_alloc&) {
    }
    // Both handlers above fall through to here, so a copy that was under way is dropped too.
    std::vector<uint8_t>().swap(buffer_);
    Reset();
    return 0;
}

// Relies on Begin() having set kind_, blockStart_ and blockSize_, and on the source standing at
// the block's first byte. A table that is refused is freed, so no entry of it can be used later.
kvResult CTiledImageReader::ReadTileTable() {
    kvResult r = table_.Read(*source_);
    if (r != kOk) return r;
    const int64_t count = table_.Count();
    // rows x columns as stored (both 32-bit): a table of no tiles or of more than the cap is
    // refused, as is one whose entries do not all lie in the block.
    const uint64_t tableBytes = 8 + 4 * uint64_t(count);
    // For 3 rows of 4 columns the table takes 8 + 4 * 12 = 56 bytes. Rows and columns are tested
    // on their own because two negative numbers would give a positive count.
    if (count <= 0 || count > kMaxTiles || table_.Rows() <= 0 || table_.Columns() <= 0 ||
        tableBytes > blockSize_) {
        table_.Free();
        return kWinFail;
    }
    if (kind_ == kBuffered) {
        // Positions are the file's: they count from the copy's first byte now.
        table_.SetBase(0);
        // The first tile is taken to follow the table directly. With a 56-byte table and a first
        // tile stored at 10056, the base becomes 10000, and that tile is found at byte 56 of the
        // copy.
        table_.SetBase(table_.Position(0) - int64_t(tableBytes));
    }
    // Each tile lies inside the block, after the table, and after the tile before it.
    int64_t previous = int64_t(blockStart_ + tableBytes) - 1;
    const int64_t end = int64_t(blockStart_ + blockSize_);
    for (int i = 0; i < count; ++i) {
        const int64_t p = table_.Position(i);
        // The comparison starts one byte before the table's end, so the first tile may sit right
        // behind the table. Equal positions are refused as well, so each tile has at least one
        // byte and TileEnd() can rely on the next entry.
        if (p <= previous || p >= end) {
            table_.Free();
            return kWinFail;
        }
        previous = p;
    }
    return kOk;
}

// No lengths are stored: a tile ends where the next one starts, and the last one ends with the
// block.
int64_t CTiledImageReader::TileEnd(int index) const {
    if (index + 1 < table_.Count()) return table_.Position(index + 1);
    return int64_t(blockStart_ + blockSize_);
}

kvResult CTiledImageReader::DecodeData(int index, CDib& out, int depth) {
    if (!source_) return Fail(kWinNullPointer);
    const int64_t from = table_.Position(index);
    const int64_t to = TileEnd(index);
    if (from < 0 || to <= from) return kWinFail;
    // The tile is read whole and decoded from memory, so that a damaged tile cannot make its
    // decoder run into the next one.
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(to - from));
        source_->Seek(from, CFile::begin);
        if (source_->Read(bytes.data(), unsigned(bytes.size())) != bytes.size()) return kIOError;
    } catch (const std::bad_alloc&) {
        return kWinOutOfMemory;
    } catch (const CMemoryException&) {
        return kWinOutOfMemory;
    } catch (const CException&) {
        return kIOError;
    }
    CMemFile tile(bytes.data(), unsigned(bytes.size()));
    kvResult r;
    // A progressive tile takes several calls on the same memory file; only the result of the last
    // one counts.
    do {
        r = out.DecodeBlock(tile, depth, format_, owner_->GetPalette(), owner_->GetPaletteEntries(),
                            uint32_t(bytes.size()));
    } while (r == kProgressivePass);
    if (r == kMoreData) {
        // The whole tile was there.
        out.EndDecode();
        // kMoreData must not go out from here: Begin() uses it to say that the stream does not
        // hold the whole block yet.
        r = kWinFail;
    }
    // Callers take the size of the decoded tile or copy its pixels, so success without an image
    // counts as failure.
    if (r == kOk && out.IsEmpty()) r = kWinFail;
    return r;
}

// Tiles run row by row: with 4 columns of 256 x 256 tiles, index 5 is column 1 of row 1 and lands
// at (256, 256).
int CTiledImageReader::PlaceTile(const CDib& tile, int index) {
    const int columns = table_.Columns();
    if (columns <= 0) return 0;
    const POINT at{(index % columns) * tileWidth_, (index / columns) * tileHeight_};
    return owner_->CopyFrom(tile, at);
}

// Expects the stream at the block's first byte. On success the stream stands just behind the
// block, whichever source was chosen.
kvResult CTiledImageReader::Begin(CFile& stream, int depth) {
    if (!owner_) return kWinNullPointer;
    const uint32_t size = owner_->GetImageBlockSize(depth);
    uint64_t start;
    try {
        // Nothing has been changed yet at this point, so the call can be repeated once more of the
        // stream has arrived.
        if (BytesAvailable(stream) < size) return kMoreData;
        start = stream.GetPosition();
    } catch (const CException&) {
        return Fail(kIOError);
    }
    // Only the pixels: the reader's own release would delete this tiled reader as well.
    if (!owner_->IsEmpty()) owner_->CDib::Release();
    format_ = owner_->GetImageFormat(depth);
    blockSize_ = size;
    if (!AttachSource(stream, depth)) return Fail(kWinFail);
    // Positions in a memory copy count from 0, those in the stream or its duplicate from the
    // block's place in the file.
    blockStart_ = kind_ == kBuffered ? 0 : start;
    const FormatInfo format = FormatCodeInfo(format_);
    try {
        source_->Seek(static_cast<int64_t>(blockStart_), CFile::begin);
        kvResult r = ReadTileTable();
        if (r != kOk) return Fail(r);
        if (format.codecType == 0) return Fail(kUnsupportedVersion);

        const ContentHeader& h = owner_->GetContentHeader();
        const int count = table_.Count();
        if ((h.imageWidth != 0 || h.imageHeight != 0) && format_ != 101) {
            // The header gives the full size: the image is made now, its tiles decoded later.
            int bits;
            if (IsDibCodec(format.codecType)) {
                // Stored DIB tiles keep the depth of their block.
                const int section = owner_->GetImageSection(depth);
                bits = section == 32 ? 24 : section;
            } else {
                // Depth 2 asks for the display's own depth. 24 and 32 both give a 24-bit image, 8
                // and 16 stay as they are, and other values give 0, which is refused below.
                int d = depth == 2 ? DisplayBits() : depth;
                if (d == 24) d = 32;
                bits = d == 8 ? 8 : d == 16 ? 16 : d == 32 ? 24 : 0;
            }
            if (bits == 0) return Fail(kWinNotImplemented);
            BITMAPINFOHEADER info{};
            info.biWidth = h.imageWidth;
            info.biHeight = h.imageHeight;
            info.biBitCount = WORD(bits);
            info.biClrUsed = bits == 8 ? DWORD(owner_->GetPaletteEntries()) : 0;
            if (!owner_->Create(info, bits == 8 ? owner_->GetPalette() : nullptr, nullptr, 0)) {
                return Fail(kWinOutOfMemory);
            }
            if (owner_->GetBytesPerPixel() == 1) owner_->SetPalette(nullptr, 256);
            // No tile has been decoded yet, so the tile size is worked out from the image size and
            // the table's columns and rows.
            tileWidth_ = PowerOfTwoTile(owner_->GetWidth(), table_.Columns());
            tileHeight_ = PowerOfTwoTile(owner_->GetHeight(), table_.Rows());
        } else {
            // The first and the last tile tell the tile size and the image size.
            CDib first, last;
            if ((r = DecodeData(0, first, depth)) != kOk) return Fail(r);
            if (count > 1 && (r = DecodeData(count - 1, last, depth)) != kOk) return Fail(r);
            // The last tile may be smaller than the rest. With 4 columns, a first tile 256 wide
            // and a last one 232 wide, the image is 3 * 256 + 232 = 1000 wide. A single tile
            // serves as both. The sums are 64-bit so that they can be checked against the int
            // range before the bitmap is made.
            const CDib& corner = count > 1 ? last : first;
            tileWidth_ = first.GetWidth();
            tileHeight_ = first.GetHeight();
            const int64_t width = int64_t(table_.Columns() - 1) * tileWidth_ + corner.GetWidth();
            const int64_t height = int64_t(table_.Rows() - 1) * tileHeight_ + corner.GetHeight();
            // Saved and put back around the creation, so that the owner's setting outlasts it even
            // when creation fails.
            const int usePalette = owner_->GetUsePalette();
            const bool created = width <= 0x7FFFFFFF && height <= 0x7FFFFFFF &&
                                 owner_->CreateLike(first, int(width), int(height));
            owner_->SetUsePalette(usePalette);
            if (!created) {
                owner_->CDib::Release();
                return Fail(kWinOutOfMemory);
            }
            if (!PlaceTile(first, 0) || (count > 1 && !PlaceTile(last, count - 1))) {
                owner_->CDib::Release();
                return Fail(kWinFail);
            }
            table_.MarkLoaded(0);
            table_.MarkLoaded(count - 1);
            // An image of one or two tiles is complete here. Reset() then sets kind_ to kNone,
            // which also skips LoadAll() below.
            if (table_.AllLoaded()) Reset();
        }
        // Counted from the stream's own position, not from blockStart_, which is 0 for a memory
        // copy.
        const uint64_t after = start + size;
        stream.Seek(static_cast<int64_t>(after), CFile::begin);
        if (kind_ == kStream) {
            // A download is decoded whole now; the stream goes on where the block ends.
            r = LoadAll();
            // Decoding moved the shared stream, so it is set again, and before the result is
            // looked at, so that a failed tile leaves it behind the block too.
            stream.Seek(static_cast<int64_t>(after), CFile::begin);
            if (r != kOk) return r;
        }
        return kOk;
    } catch (const CMemoryException&) {
        return Fail(kWinOutOfMemory);
    } catch (const CException&) {
        return Fail(kIOError);
    } catch (const std::bad_alloc&) {
        return Fail(kWinOutOfMemory);
    }
}

kvResult CTiledImageReader::DecodeTile(int index) {
    if (owner_->IsEmpty()) return Fail(kWinUnexpected);
    if (index < 0 || index >= table_.Count()) return Fail(kWinInvalidArg);
    if (!source_) return Fail(kWinNullPointer);
    if (table_.Position(index) < 0) return Fail(kWinUnexpected);
    CDib tile;
    // The depth given to Begin() is not kept; it is derived from the bitmap, so the tile is asked
    // for in the depth of the image it is copied into.
    const kvResult r = DecodeData(index, tile, BitsOfPixelFormat(owner_->GetBytesPerPixel()));
    if (r != kOk) return Fail(r);
    if (!PlaceTile(tile, index)) return Fail(kWinFail);
    table_.MarkLoaded(index);
    // After the last tile the table and the source are gone, so a caller looping over the tiles
    // has to check for that before it goes on.
    if (table_.AllLoaded()) Reset();
    return kOk;
}

// Decodes at most one tile per call. Once the image is complete the source is gone, and a further
// call fails with kWinNullPointer instead of returning kOk.
kvResult CTiledImageReader::LoadTileNear(const CPointD& point) {
    if (!source_) return Fail(kWinNullPointer);
    if (owner_->IsEmpty()) return Fail(kWinUnexpected);
    if (tileWidth_ <= 0 || tileHeight_ <= 0) return Fail(kWinUnexpected);
    const int found = TileReader::NearestMissingTile(table_, point.x, point.y, tileWidth_, tileHeight_,
                                                     owner_->GetContentHeader().stacked != 0);
    if (found < 0) return kOk;
    return DecodeTile(found);
}

kvResult CTiledImageReader::LoadTilesInRects(const RECT& r1, const RECT& r2) {
    if (!source_) return Fail(kWinNullPointer);
    if (owner_->IsEmpty()) return Fail(kWinUnexpected);
    for (const RECT* area : {&r1, &r2}) {
        // An all-zero rectangle stands for an area that is not in use.
        if (IsZero(*area)) continue;
        const int columns = table_.Columns();
        for (int n = 0; n < table_.Count(); ++n) {
            // Asked before each entry, because the previous DecodeTile() may have completed the
            // image and dropped the table. Tiles decoded for the first area are skipped in the
            // second.
            if (IsDone()) return kOk;
            if (table_.IsLoaded(n)) continue;
            // Tiles in the last row and column get the full size here, so their rectangles can
            // reach past the image; they serve only for the overlap test.
            RECT tile{(n % columns) * tileWidth_, (n / columns) * tileHeight_, 0, 0};
            tile.right = tile.left + tileWidth_;
            tile.bottom = tile.top + tileHeight_;
            if (!Intersects(tile, *area)) continue;
            const kvResult r = DecodeTile(n);
            if (r != kOk) return r;
        }
    }
    return kOk;
}

// Stops at the first tile that fails; those decoded before it stay in the owner's bitmap and stay
// marked as loaded.
kvResult CTiledImageReader::LoadAll() {
    if (!source_) return Fail(kWinNullPointer);
    for (int n = 0; n < table_.Count() && !IsDone(); ++n) {
        if (table_.IsLoaded(n)) continue;
        const kvResult r = DecodeTile(n);
        if (r != kOk) return r;
    }
    // DecodeTile() resets along with the last missing tile; this covers a loop that ends without
    // that.
    if (!IsDone()) Reset();
    return kOk;
}

}  // namespace kuvo::viewer
