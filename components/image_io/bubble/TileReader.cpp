#include "bubble/TileReader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bubble/Document.h"

namespace kuvo {

namespace {

// 2 to the power ceil(log2 (total / parts)), with a real-valued quotient.
int PowerOfTwoTile(int total, int parts) {
    if (parts <= 0 || total <= 0) return 0;
    double q = double(total) / double(parts);
    int e = int(std::ceil(std::log2(q)));
    if (e < 0) e = 0;
    if (e > 30) e = 30;
    return 1 << e;
}

// Bits per pixel of a main image made for a depth wanted by the caller (2: the display's).
int BitsForDepth(int depth) {
    if (depth == 2) {
        int d = DisplayBitsPerPixel();
        depth = (d == 4 || d == 8 || d == 16) ? d : (d == 24 || d == 32) ? 32 : 0;
    }
    switch (depth) {
        case 4:
            return 4;
        case 8:
            return 8;
        case 16:
            return 16;
        case 32:
            return 24;
        default:
            return 0;
    }
}

int RoundHalfAway(double v) { return int(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

bool Intersects(const RECT& a, const RECT& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

}  // namespace

// --- TileReader --------------------------------------------------------------------------------

TileReader::~TileReader() {
    // The derived readers release their streams in their own destructors.
    if (stream_ && ownsStream_) delete stream_;
    stream_ = nullptr;
}

void TileReader::SetDocument(CBubble* document, int64_t tileDataPosition) {
    document_ = document;
    tileDataPosition_ = tileDataPosition;
}

void TileReader::Close() {
    ReleaseStream();
    decoder_.reset();
    tileWidth_ = tileHeight_ = 0;
    table_.Free();
}

void TileReader::ReleaseStream() {
    if (stream_) {
        if (ownsStream_) {
            try {
                stream_->Close();
            } catch (const CException&) {
            }
            delete stream_;
        }
        stream_ = nullptr;
    }
    ownsStream_ = true;
}

int TileReader::OpenStream(CFile& stream, int) {
    try {
        std::unique_ptr<CFile> copy(stream.Duplicate());
        if (!copy) return 0;
        copy->Seek(int64_t(stream.GetPosition()), CFile::begin);
        stream_ = copy.release();
        ownsStream_ = true;
        return 1;
    } catch (const CException&) {
        return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

kvResult TileReader::ReadTileTable() { return table_.Read(*stream_); }

void TileReader::SeekToSectionEnd(uint64_t, CFile& stream) {
    try {
        stream.Seek(int64_t(stream_->GetPosition()), CFile::begin);
    } catch (const CException&) {
    }
}

kvResult TileReader::Open(CFile& stream, int bits) {
    if (!document_) return kWinNullPointer;
    const uint32_t sectionSize = document_->SectionSizeFor(bits);
    uint64_t p;
    try {
        if (BytesAvailable(stream) < sectionSize) return kMoreData;
        p = stream.GetPosition();
    } catch (const CException&) {
        return Fail(kIOError);
    }
    if (!document_->MainImage().IsEmpty()) document_->ClearImages();
    if (!decoder_) {
        try {
            decoder_.reset(new BubbleDecoder);
        } catch (const std::bad_alloc&) {
            return Fail(kWinOutOfMemory);
        }
    }
    codingByte_ = document_->CodingByteFor(bits);
    sectionSize_ = sectionSize;
    if (!OpenStream(stream, bits)) return Fail(kWinFail);
    kvResult r;
    try {
        sectionStart_ = stream_->GetPosition();
        r = ReadTileTable();
    } catch (const CException&) {
        r = kIOError;
    }
    if (r != kOk) return Fail(r);
    if (table_.Count() == 0) return Fail(kWinFail);
    const int t = CodecTypeOf(codingByte_);
    if (t == kCodecUnrecognised || t == kCodecNone) return Fail(kUnsupportedVersion);
    decoder_->Select(t, KindOf(codingByte_));

    CDib& main = document_->MainImage();
    const std::vector<RGBQUAD>& palette = document_->Palette();
    const BubbleHeader& h = document_->Header();
    try {
        if ((h.imageWidth != 0 || h.imageHeight != 0) && codingByte_ != 101) {
            // The header carries the image size: the image is made empty and tiles come later.
            BITMAPINFOHEADER info{};
            info.biWidth = h.imageWidth;
            info.biHeight = h.imageHeight;
            info.biBitCount = WORD(BitsForDepth(bits));
            if (info.biBitCount == 8 && !palette.empty()) info.biClrUsed = DWORD(palette.size());
            if (info.biBitCount == 0 ||
                !main.Create(info, info.biBitCount <= 8 && !palette.empty() ? palette.data() : nullptr,
                             nullptr, false)) {
                return Fail(kWinOutOfMemory);
            }
            if (main.BytesPerPixel() == 1) main.SetPaletteEntries(nullptr, 256);
            tileWidth_ = PowerOfTwoTile(h.imageWidth, table_.Columns());
            tileHeight_ = PowerOfTwoTile(h.imageHeight, table_.Rows());
            stream_->Seek(int64_t(sectionStart_ + sectionSize_), CFile::begin);
            stream.Seek(int64_t(p + sectionSize_), CFile::begin);
            return kOk;
        }
        // Otherwise the first and the last tile tell the sizes.
        const int last = table_.Count() - 1;
        CDib first(true), corner(true);
        if ((r = DecodeInto(0, bits, first)) != kOk) return Fail(r);
        if (last > 0 && (r = DecodeInto(last, bits, corner)) != kOk) return Fail(r);
        const CDib& end = last > 0 ? corner : first;
        tileWidth_ = first.Width();
        tileHeight_ = first.Height();
        BITMAPINFOHEADER info = *first.Header();
        info.biWidth = (table_.Columns() - 1) * tileWidth_ + end.Width();
        info.biHeight = (table_.Rows() - 1) * tileHeight_ + end.Height();
        if (!main.Create(info, first.ColourCount() > 0 ? first.ColourTable() : nullptr, nullptr, false)) {
            return Fail(kWinOutOfMemory);
        }
        if (main.BytesPerPixel() == 1) main.SetPaletteEntries(nullptr, 256);
        if (!PlaceTile(first, 0)) return Fail(kWinFail);
        table_.MarkLoaded(0);
        if (last > 0) {
            if (!PlaceTile(corner, last)) return Fail(kWinFail);
            table_.MarkLoaded(last);
        }
        SeekToSectionEnd(p, stream);
        stream.Seek(int64_t(p + sectionSize_), CFile::begin);
        return kOk;
    } catch (const CException&) {
        return Fail(kIOError);
    } catch (const std::bad_alloc&) {
        return Fail(kWinOutOfMemory);
    }
}

int64_t TileReader::BlockEnd(int index) const {
    if (index + 1 < table_.Count()) return table_.Position(index + 1);
    return int64_t(sectionStart_ + sectionSize_);
}

kvResult TileReader::DecodeInto(int index, int bits, CDib& tile) {
    const int64_t from = table_.Position(index);
    const int64_t to = BlockEnd(index);
    if (from < 0) return kWinUnexpected;
    // A block must lie inside the section: a damaged table is refused before reading.
    if (uint64_t(from) < sectionStart_ || to < from || uint64_t(to) > sectionStart_ + sectionSize_) {
        return kWinFail;
    }
    try {
        stream_->Seek(from, CFile::begin);
    } catch (const CException&) {
        return kIOError;
    }
    uint8_t* pixels = nullptr;
    kvResult r = DecodeTile(&pixels, bits, int(to - from));
    if (r != kOk) {
        std::free(pixels);
        return r;
    }
    if (!pixels || !tile.Attach(pixels)) return kWinFail;
    return kOk;
}

kvResult TileReader::DecodeTile(uint8_t** pixels, int bits, int length) {
    if (!stream_ || !decoder_) return Fail(kWinNullPointer);
    *pixels = nullptr;
    // The block is read whole and decoded from memory, so that a damaged block cannot make the
    // decoder read into the next one.
    std::vector<uint8_t> block;
    try {
        if (BytesAvailable(*stream_) < uint64_t(length)) return kWinFail;
        block.resize(size_t(length));
        if (length && stream_->Read(block.data(), unsigned(length)) != unsigned(length)) return kIOError;
    } catch (const CException&) {
        return kIOError;
    } catch (const std::bad_alloc&) {
        return kWinOutOfMemory;
    }
    CMemFile memory(block.data(), unsigned(block.size()));
    // Once the tiling is known no tile may claim more than its own square.
    decoder_->SetMaxPixels(tileWidth_ > 0 && tileHeight_ > 0 ? uint64_t(tileWidth_) * uint64_t(tileHeight_)
                                                             : kMaxDecodedPixels);
    decoder_->Select(CodecTypeOf(codingByte_), KindOf(codingByte_));
    const CDib& main = document_->MainImage();
    const RGBQUAD* colours = main.ColourCount() > 0 ? main.ColourTable() : nullptr;
    if (!colours && !document_->Palette().empty()) colours = document_->Palette().data();
    const int count = main.ColourCount() > 0 ? main.ColourCount() : int(document_->Palette().size());
    kvResult r;
    do {
        r = decoder_->Decode(pixels, memory, bits, colours, count, length);
    } while (r == kProgressivePass);
    // The whole block was there: asking for more means the block is damaged.
    if (r == kMoreData) r = kWinFail;
    // A block that did not decode: the decoder gives up what it still holds (and clears the
    // caller's pointer to it) now, while that pointer is still the caller's; only what it had
    // already handed over is left for the caller to free.
    if (r != kOk) decoder_->Release();
    return r;
}

int TileReader::PlaceTile(const CDib& tile, int index) {
    const int columns = table_.Columns();
    if (columns <= 0) return 0;
    // A tile larger than its place in the table is damaged: it would paint over its neighbours.
    if (tile.Width() > tileWidth_ || tile.Height() > tileHeight_) return 0;
    return document_->MainImage().Blit(tile, (index % columns) * tileWidth_, (index / columns) * tileHeight_);
}

kvResult TileReader::LoadTile(int index) {
    if (!document_ || document_->MainImage().IsEmpty()) return Fail(kWinUnexpected);
    if (index < 0 || index >= table_.Count()) return Fail(kWinInvalidArg);
    if (!stream_ || !decoder_) return Fail(kWinNullPointer);
    if (table_.Position(index) < 0) return Fail(kWinUnexpected);
    CDib tile(true);
    kvResult r = DecodeInto(index, BitsOfFormat(document_->MainImage().BytesPerPixel()), tile);
    if (r != kOk) return Fail(r);
    if (!PlaceTile(tile, index)) return Fail(kWinFail);
    table_.MarkLoaded(index);
    if (table_.AllLoaded()) Close();
    return kOk;
}

void TileReader::RingCandidate(int i, int j, int c0, int r0, int columns, int rows, bool stacked, int& c,
                               int& r) {
    c = c0 + i;
    r = r0 + j;
    if (!stacked) {
        if (c < 0 || r < 0 || c >= columns || r >= rows) {
            c = c0;
            r = r0;
        }
        return;
    }
    // Two hemispheres one above the other: a step off one hemisphere's edge comes back in the
    // same hemisphere, mirrored; a step off the side continues in the other hemisphere.
    const int half = rows / 2;
    if ((r >= half && r0 < half) || r >= rows) {
        r = (3 * rows) / 2 - r - 1;
    } else if (r < 0 || (r < half && r0 >= half)) {
        r = half - r - 1;
    }
    if (c >= columns) {
        c = 2 * columns - c - 1;
        r = (((half + r) % rows) + rows) % rows;
    } else if (c < 0) {
        c = -c - 1;
        r = (((half + r) % rows) + rows) % rows;
    }
    c = std::min(std::max(c, 0), columns - 1);
    r = std::min(std::max(r, 0), rows - 1);
}

int TileReader::NearestMissingTile(const TileTable& table, double x, double y, int tileWidth, int tileHeight,
                                   bool stacked) {
    const int columns = table.Columns(), rows = table.Rows();
    const int c0 = std::min(std::max(RoundHalfAway(x) / tileWidth, 0), columns - 1);
    const int r0 = std::min(std::max(RoundHalfAway(y) / tileHeight, 0), rows - 1);
    if (!table.IsLoaded(c0, r0)) return c0 + r0 * columns;
    // Every tile lies within this many rings of any start (mirrored steps included).
    const int maxRing = 2 * (columns + rows) + 2;
    for (int k = 1; k <= maxRing; ++k) {
        for (int i = -k; i <= k; ++i) {
            const bool edge = i == -k || i == k;
            for (int j = -k; j <= k; j += edge ? 1 : 2 * k) {
                int c, r;
                RingCandidate(i, j, c0, r0, columns, rows, stacked, c, r);
                if (!table.IsLoaded(c, r)) return c + r * columns;
            }
        }
    }
    for (int n = 0; n < table.Count(); ++n) {
        if (!table.IsLoaded(n)) return n;
    }
    return -1;
}

kvResult TileReader::LoadTileNearPoint(double x, double y) {
    if (!document_ || document_->MainImage().IsEmpty()) return Fail(kWinUnexpected);
    if (!stream_) return Fail(kWinNullPointer);
    if (table_.AllLoaded()) return kOk;
    if (tileWidth_ <= 0 || tileHeight_ <= 0) return Fail(kWinUnexpected);
    const int found =
        NearestMissingTile(table_, x, y, tileWidth_, tileHeight_, document_->Header().stacked != 0);
    if (found < 0) return kOk;
    kvResult r = LoadTile(found);
    return r < 0 ? r : kOk;
}

kvResult TileReader::LoadTilesInRects(const RECT& a, const RECT& b) {
    if (!document_ || document_->MainImage().IsEmpty()) return Fail(kWinUnexpected);
    if (!stream_) return Fail(kWinNullPointer);
    auto pass = [&](const RECT& area) -> kvResult {
        const int columns = table_.Columns();
        for (int n = 0; n < table_.Count() && !IsFinished(); ++n) {
            RECT tile{(n % columns) * tileWidth_, (n / columns) * tileHeight_, 0, 0};
            tile.right = tile.left + tileWidth_;
            tile.bottom = tile.top + tileHeight_;
            if (table_.IsLoaded(n) || !Intersects(tile, area)) continue;
            kvResult r = LoadTile(n);
            if (r != kOk) return r;
        }
        return kOk;
    };
    kvResult r = pass(a);
    if (r != kOk) return r;
    if (b.left == 0 && b.top == 0 && b.right == 0 && b.bottom == 0) return kOk;
    return pass(b);
}

kvResult TileReader::LoadAllTiles() {
    if (!stream_) return Fail(kWinNullPointer);
    if (!document_ || document_->MainImage().IsEmpty()) return Fail(kWinUnexpected);
    for (int n = 0; n < table_.Count(); ++n) {
        if (IsFinished()) return kOk;
        if (table_.IsLoaded(n)) continue;
        kvResult r = LoadTile(n);
        if (r != kOk) return Fail(r);
    }
    // Every tile was there already (the one or two tiles Open decoded).
    if (!IsFinished()) Close();
    return kOk;
}

// --- CachedTileReader --------------------------------------------------------------------------

CachedTileReader::~CachedTileReader() { ReleaseStream(); }

bool CachedTileReader::OnSlowMedia(const std::string& path, UINT (*driveType)(const char* root)) {
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return true;
    size_t colon = path.find(':');
    if (colon == std::string::npos) return false;
    std::string root = path.substr(0, colon + 1) + "\\";
    UINT type = driveType(root.c_str());
    return type == DRIVE_REMOVABLE || type == DRIVE_REMOTE || type == DRIVE_CDROM;
}

namespace {
UINT PlatformDriveType(const char* root) { return GetDriveTypeA(root); }
}  // namespace

bool CachedTileReader::IsSlowMedia(const std::string& path) const {
    return OnSlowMedia(path, PlatformDriveType);
}

void CachedTileReader::ReleaseStream() {
    if (copy_) {
        if (stream_) {
            delete stream_;
            stream_ = nullptr;
        }
        delete[] copy_;
        copy_ = nullptr;
    }
    TileReader::ReleaseStream();
}

int CachedTileReader::OpenStream(CFile& stream, int bits) {
    if (document_->CodingByteFor(bits) < 100 || !IsSlowMedia(stream.GetFilePath())) {
        return TileReader::OpenStream(stream, bits);
    }
    // The section is read once; tiles are then decoded from memory.
    const uint32_t size = document_->SectionSizeFor(bits);
    try {
        copy_ = new uint8_t[size ? size : 1];
    } catch (const std::bad_alloc&) {
        throw CMemoryException();
    }
    try {
        const uint64_t p = stream.GetPosition();
        if (stream.Read(copy_, size) != size) {
            delete[] copy_;
            copy_ = nullptr;
            return 0;
        }
        stream.Seek(int64_t(p), CFile::begin);
        stream_ = new CMemFile(copy_, size);
        ownsStream_ = true;
        return 1;
    } catch (const CException&) {
        delete[] copy_;
        copy_ = nullptr;
        return 0;
    }
}

kvResult CachedTileReader::ReadTileTable() {
    kvResult r = TileReader::ReadTileTable();
    if (r != kOk || !copy_ || table_.Count() == 0) return r;
    // Positions count from the start of the copy, the table's first byte.
    table_.SetBase(0);
    table_.SetBase(table_.Position(0) - (int64_t(table_.Count()) * 4 + 8));
    return kOk;
}

void CachedTileReader::SeekToSectionEnd(uint64_t offset, CFile& stream) {
    if (!copy_) {
        TileReader::SeekToSectionEnd(offset, stream);
        return;
    }
    try {
        stream.Seek(int64_t(offset + stream_->GetPosition()), CFile::begin);
    } catch (const CException&) {
    }
}

// --- DocumentTileReader ------------------------------------------------------------------------

DocumentTileReader::~DocumentTileReader() { ReleaseStream(); }

void DocumentTileReader::ReleaseStream() {
    if (callersMemory_) {
        stream_ = nullptr;  // the document's own memory file
        callersMemory_ = false;
    }
    CachedTileReader::ReleaseStream();
}

int DocumentTileReader::OpenStream(CFile& stream, int bits) {
    if (CMemFile* memory = dynamic_cast<CMemFile*>(&stream)) {
        stream_ = memory;
        ownsStream_ = false;
        callersMemory_ = true;
        return 1;
    }
    return CachedTileReader::OpenStream(stream, bits);
}

kvResult DocumentTileReader::Open(CFile& stream, int bits) {
    // The document's copy of its image sections starts at the tile data position of the file,
    // while positions in the table are the file's.
    table_.SetBase(dynamic_cast<CMemFile*>(&stream) ? tileDataPosition_ : 0);
    kvResult r = CachedTileReader::Open(stream, bits);
    if (r != kOk || !callersMemory_ || IsFinished()) return r;
    // A memory file shared with the caller is decoded at once; the caller's position stays.
    const uint64_t p = stream.GetPosition();
    r = LoadAllTiles();
    if (r != kOk) return r;
    try {
        stream.Seek(int64_t(p), CFile::begin);
    } catch (const CException&) {
    }
    return kOk;
}

// --- GoldTileReader ----------------------------------------------------------------------------

int GoldTileReader::PlaceTile(const CDib& tile, int index) {
    const int bits = BitsOfFormat(tile.BytesPerPixel());
    if (document_->CodingByteFor(bits) >= 100) return DocumentTileReader::PlaceTile(tile, index);
    // Plain DIB tiles of the gold form count their rows from the bottom of the picture. The
    // drawing position (rows - 1 - row) x tile height from the picture's top is, in this
    // buffer whose row 0 is the picture's bottom row, the row-th band from row 0.
    const int columns = table_.Columns(), rows = table_.Rows();
    if (columns <= 0) return 0;
    if (tile.Width() > tileWidth_ || tile.Height() > tileHeight_) return 0;
    const int row = index / columns;
    const int fromTop = (rows - 1 - row) * tileHeight_;
    const int y = rows * tileHeight_ - fromTop - tileHeight_;
    return document_->MainImage().Blit(tile, (index % columns) * tileWidth_, y);
}

kvResult GoldTileReader::DecodeTile(uint8_t** pixels, int bits, int length) {
    kvResult r = DocumentTileReader::DecodeTile(pixels, bits, length);
    if (r != kOk || bits == 2 || !*pixels) return r;
    CDib tile(true);
    if (!tile.Attach(*pixels)) {
        *pixels = nullptr;
        return kWinFail;
    }
    *pixels = nullptr;
    if (BitsOfFormat(tile.BytesPerPixel()) == bits) {
        *pixels = tile.Detach();
        return kOk;
    }
    const CDib& main = document_->MainImage();
    CDib converted(true);
    if (!tile.ConvertTo(converted, bits, main.ColourCount() > 0 ? main.ColourTable() : nullptr,
                        main.ColourCount() > 0 ? main.ColourCount() : 0)) {
        return kWinFail;
    }
    *pixels = converted.Detach();
    return kOk;
}

}  // namespace kuvo
