/*
 * Reads the header at the start of a content file, validates it, and uses its sizes to reach the
 * palette and thumbnail stored after it. Parse leaves the stream just past the stored header on
 * success, so the readers take the palette and then the thumbnail in file order without seeking.
 * Each function that takes a path opens the file itself and reports failure through its return
 * value.
 */
#include "engine/ContentHeader.h"

#include <cstring>
#include <vector>

namespace kuvo::viewer {

void ContentHeader::Init() {
    std::memset(static_cast<BubbleHeaderFields*>(this), 0, sizeof(BubbleHeaderFields));
    signature = kBubbleSignature;
    headerLength = kContentHeaderSize;
    version = 6;
    verticalFov = 180;
    radius = 1;
    logo = 15;
    startView[3] = 0.5f;
}

ContentHeader ContentHeader::Defaults() { return ContentHeader(); }

void ContentHeader::CopyFrom(const ContentHeader& other) {
    std::memcpy(static_cast<BubbleHeaderFields*>(this), static_cast<const BubbleHeaderFields*>(&other),
                kContentHeaderSize);
}

// The first operand is widened to 64 bits, so the whole sum is carried out in 64 bits and large
// block sizes cannot wrap. A palette entry takes 4 bytes: 256 entries add 1024.
uint64_t ContentHeader::GetExpectedSize() const {
    return uint64_t(headerLength) + 4 * uint64_t(paletteCount) + thumbnailSize + uint64_t(image8Size) +
           image16Size + image32Size + hotSpotSize + media1Size + media2Size + auxSize + media3Size;
}

// Everything is read into a local header and copied here only at the end, so a failed parse leaves
// this object unchanged. A kMoreData result leaves the stream at its starting position; other
// failures may leave it further on.
kvResult ContentHeader::Parse(CFile& stream) {
    try {
        const uint64_t start = stream.GetPosition();
        const uint64_t length = stream.GetLength();
        const uint64_t available = length > start ? length - start : 0;
        if (available < kContentHeaderSize) return kMoreData;
        std::vector<uint8_t> bytes(kContentHeaderSize);
        if (stream.Read(bytes.data(), kContentHeaderSize) != kContentHeaderSize) return kIOError;
        ContentHeader read;
        std::memcpy(static_cast<BubbleHeaderFields*>(&read), bytes.data(), kContentHeaderSize);
        if (read.signature != kBubbleSignature) return kWinFail;
        if (read.version > 6) return kUnsupportedVersion;
        const uint32_t stored = read.headerLength;
        // A longer header is read whole because the checksum covers its extra bytes too; they are
        // then dropped, while headerLength keeps the stored length. Checking against the available
        // bytes first also bounds the resize.
        if (stored > kContentHeaderSize) {
            if (available < stored) {
                stream.Seek(static_cast<int64_t>(start), CFile::begin);
                return kMoreData;
            }
            bytes.resize(stored);
            const unsigned rest = stored - kContentHeaderSize;
            if (stream.Read(bytes.data() + kContentHeaderSize, rest) != rest) return kIOError;
        }
        // Below 8 bytes there is no checksum range at all.
        if (stored < 8) return kChecksumMismatch;
        if (read.checksum != uint32_t(HeaderChecksum(bytes.data() + 8, stored - 8))) return kChecksumMismatch;
        if (read.version < 5) return kUnsupportedVersion;
        if (stored < kContentHeaderSize) {
            try {
                // The fixed-size read went past a shorter header into the data behind it. With a
                // header 20 bytes short, this steps back 20 bytes so the next read starts at the
                // palette.
                stream.Seek(-static_cast<int64_t>(kContentHeaderSize - stored), CFile::current);
            } catch (const CException&) {
                stream.Seek(static_cast<int64_t>(start), CFile::begin);
                return kMoreData;
            }
            // An older, shorter header: the fields it lacks take their defaults.
            const ContentHeader defaults;
            // From offset stored onwards, read holds bytes of the following data, not header
            // fields, so they must be overwritten.
            std::memcpy(reinterpret_cast<uint8_t*>(static_cast<BubbleHeaderFields*>(&read)) + stored,
                        defaults.Bytes() + stored, kContentHeaderSize - stored);
        }
        CopyFrom(read);
        return kOk;
    } catch (const CException&) {
        return kIOError;
    } catch (const std::bad_alloc&) {
        return kIOError;
    }
}

kvResult IsContentFile(const char* path, ContentHeader* header) {
    CFile file;
    if (!path || !file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return kIOError;
    ContentHeader local;
    return (header ? *header : local).Parse(file);
}

// The destination needs room for 256 entries. A source that yields fewer than 256 is replaced
// entirely by the next one.
int FillSystemPalette(RGBQUAD* destination) {
    PALETTEENTRY entries[256] = {};
    UINT got = 0;
    if (HDC dc = GetDC(nullptr)) {
        if (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) got = GetSystemPaletteEntries(dc, 0, 256, entries);
        if (got < 256) {
            // A true-colour display has no system palette: the halftone palette stands in.
            if (HPALETTE halftone = CreateHalftonePalette(dc)) {
                got = GetPaletteEntries(halftone, 0, 256, entries);
                DeleteObject(halftone);
            }
        }
        ReleaseDC(nullptr, dc);
    }
    if (got < 256) {
        // No display at all: a colour cube with greys.
        for (int i = 0; i < 216; ++i) {
            // Red changes slowest and blue fastest, in six steps of 51: entry 100 becomes (102,
            // 204, 204).
            entries[i] = PALETTEENTRY{BYTE(i / 36 * 51), BYTE(i / 6 % 6 * 51), BYTE(i % 6 * 51), 0};
        }
        for (int i = 216; i < 256; ++i) {
            // Forty greys run from 0 at entry 216 to 255 at entry 255.
            const BYTE g = BYTE((i - 216) * 255 / 39);
            entries[i] = PALETTEENTRY{g, g, g, 0};
        }
    }
    ToColourEntries(entries, destination, 256);
    return 1;
}

int ReadContentThumbnail(CDib& destination, const char* path, int keepFilePalette) {
    destination.Free();
    CFile file;
    if (!path || !file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return 0;
    ContentHeader header;
    if (header.Parse(file) != kOk) return 0;
    if (header.thumbnailSize == 0 || header.paletteCount > 256) return 0;
    RGBQUAD palette[256] = {};
    try {
        const unsigned bytes = header.paletteCount * 4;
        // The file's palette is read even when it will be replaced, since that moves the stream on
        // to the thumbnail.
        if (bytes && file.Read(palette, bytes) != bytes) return 0;
    } catch (const CException&) {
        return 0;
    }
    int count = int(header.paletteCount);
    if (!keepFilePalette) {
        FillSystemPalette(palette);
        count = 256;
    }
    kvResult r;
    try {
        do {
            // Each kProgressivePass result asks for another call on the same stream and bitmap;
            // any other result ends the loop.
            r = destination.DecodeBlock(file, 8, header.quality8, palette, count, header.thumbnailSize);
        } while (r == kProgressivePass);
    } catch (const CException&) {
        r = kIOError;
    }
    if (r != kOk) {
        destination.Free();
        return 0;
    }
    return destination.IsEmpty() ? 0 : 1;
}

// The destination must hold up to 256 entries. The count is written only on success, and a file
// without a palette succeeds with a count of 0.
int ReadContentPalette(RGBQUAD* destination, int* count, const char* path) {
    if (!destination || !count) return 0;
    CFile file;
    if (!path || !file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return 0;
    ContentHeader header;
    if (header.Parse(file) != kOk || header.paletteCount > 256) return 0;
    try {
        const unsigned bytes = header.paletteCount * 4;
        if (bytes && file.Read(destination, bytes) != bytes) return 0;
    } catch (const CException&) {
        return 0;
    }
    *count = int(header.paletteCount);
    return 1;
}

}  // namespace kuvo::viewer
