// Clipboard bitmaps.
#include "rect_select/ClipboardDib.h"

#include <windows.h>

#include <cstring>

namespace kuvo {

namespace {

// Built from single bytes, lowest first, so p needs no alignment: the bytes 01 02 00 00 give
// 0x0201, 513.
uint32_t Read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// One channel of a bit-field pixel scaled to 0..255.
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    // The shift is the position of the mask's lowest set bit, and max is the mask moved down by
    // it: 0x03E0 gives shift 5 and max 31. A zero mask returns first, since the loop would find no
    // set bit to stop at.
    explicit Field(uint32_t m) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        max = m >> shift;
    }
    uint8_t Of(uint32_t pixel) const {
        if (!max) return 0;
        // Adding max / 2 rounds to the nearest value: 16 of 31 gives (4080 + 15) / 31 = 132. The
        // product is 64-bit because a wide mask's value times 255 can exceed 32 bits.
        return uint8_t((uint64_t((pixel & mask) >> shift) * 255 + max / 2) / max);
    }
};

}  // namespace

// The pixmap must hold four bytes a pixel. Its rows are then multiples of four bytes already, so
// no padding is needed.
std::vector<uint8_t> EncodeDib(const Pixmap& bgra) {
    const int32_t w = bgra.GetWidth(), h = bgra.GetHeight();
    const size_t rowBytes = size_t(w) * 4;
    std::vector<uint8_t> block(40 + rowBytes * size_t(h), 0);
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = w;
    header.biHeight = h;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = DWORD(rowBytes * size_t(h));
    std::memcpy(block.data(), &header, 40);
    // A positive biHeight means bottom-up rows, so the top row goes last: a 2 by 3 picture has
    // 8-byte rows, and row 0 lands at 40 + 8 * 2 = 56 in a block of 64.
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(block.data() + 40 + rowBytes * size_t(h - 1 - y), bgra.GetPixelAddress(0, y), rowBytes);
    return block;
}

// Sizes and offsets are worked out and tested against the block first; only then is the picture
// created and filled. Emptying it at the start is what leaves it empty on a false return.
bool DecodeDib(const uint8_t* block, size_t size, BufferPixmap* out) {
    out->FreeBits();
    if (!block || size < 40) return false;
    const uint32_t headerSize = Read32(block);
    if (headerSize < 40 || headerSize > size) return false;
    const int32_t width = int32_t(Read32(block + 4));
    const int32_t rawHeight = int32_t(Read32(block + 8));
    const uint16_t planes = Read16(block + 12);
    const uint16_t bits = Read16(block + 14);
    const uint32_t compression = Read32(block + 16);
    const uint32_t colourCount = Read32(block + 32);
    // INT32_MIN is refused because its negation below would overflow.
    if (planes != 1 || width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (compression != BI_RGB && !(compression == BI_BITFIELDS && (bits == 16 || bits == 32))) return false;
    const bool topDown = rawHeight < 0;
    const int32_t height = topDown ? -rawHeight : rawHeight;

    uint64_t offset = headerSize;
    uint32_t masks[3] = {0, 0, 0};
    if (compression == BI_BITFIELDS) {
        // The three masks follow a plain 40-byte header and are part of the larger ones.
        const uint64_t at = 40;
        if (at + 12 > size) return false;
        for (int i = 0; i < 3; ++i) masks[i] = Read32(block + at + 4 * i);
        // With a larger header the masks lie inside headerSize and are already counted.
        if (headerSize == 40) offset += 12;
        if (!masks[0] || !masks[1] || !masks[2]) return false;
    } else if (bits == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bits == 32) {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }
    uint64_t tableEntries = colourCount;
    if (bits <= 8) {
        if (colourCount > (1u << bits)) return false;
        // A count of zero stands for the full table, 256 entries at 8 bits. Above 8 bits a table
        // is not used, but its declared entries are still skipped to reach the pixels.
        if (colourCount == 0) tableEntries = 1u << bits;
    }
    const uint8_t* table = block + offset;
    offset += 4 * tableEntries;
    // Rows are padded to whole 32-bit units: 33 pixels of 1 bit take two units, 8 bytes.
    const uint64_t stride = ((uint64_t(width) * bits + 31) / 32) * 4;
    const uint64_t pixelBytes = stride * uint64_t(height);
    // The offset is tested first so that size - offset cannot wrap. The table pointer is not read
    // until this has passed.
    if (offset > size || pixelBytes > size - offset || pixelBytes > BufferPixmap::kMaxBytes) return false;
    // The output needs its own limit, since 1-bit pixels grow to 32 bits each.
    if (uint64_t(width) * 4 * uint64_t(height) > BufferPixmap::kMaxBytes) return false;

    out->Create(width, height, kFormatBGRA);
    const Field red(masks[0]), green(masks[1]), blue(masks[2]);
    const uint8_t* pixels = block + offset;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels + stride * uint64_t(topDown ? y : height - 1 - y);
        uint8_t* dst = out->GetPixelAddress(0, y);
        for (int32_t x = 0; x < width; ++x, dst += 4) {
            uint32_t index = 0;
            switch (bits) {
                case 1:
                    // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
                    index = (row[x >> 3] >> (7 - (x & 7))) & 1;
                    break;
                case 4:
                    index = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
                    break;
                case 8:
                    index = row[x];
                    break;
                case 24:
                    std::memcpy(dst, row + size_t(x) * 3, 3);
                    dst[3] = 0xFF;
                    // This continues the loop over x, passing by the table lookup below the
                    // switch.
                    continue;
                default: {
                    const uint32_t pixel =
                        bits == 16 ? Read16(row + size_t(x) * 2) : Read32(row + size_t(x) * 4);
                    dst[0] = blue.Of(pixel);
                    dst[1] = green.Of(pixel);
                    dst[2] = red.Of(pixel);
                    dst[3] = 0xFF;
                    continue;
                }
            }
            // An index past the table is black.
            if (index < tableEntries) {
                std::memcpy(dst, table + 4 * index, 3);
            } else {
                std::memset(dst, 0, 3);
            }
            dst[3] = 0xFF;
        }
    }
    return true;
}

bool WriteClipboardDib(const Pixmap& bgra) {
    if (!OpenClipboard(nullptr)) return false;
    // Once the clipboard is open, the steps below must all run down to CloseClipboard; an early
    // return would keep it from other programs.
    EmptyClipboard();
    const std::vector<uint8_t> block = EncodeDib(bgra);
    bool done = false;
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, block.size())) {
        if (void* p = GlobalLock(memory)) {
            std::memcpy(p, block.data(), block.size());
            GlobalUnlock(memory);
            done = SetClipboardData(CF_DIB, memory) != nullptr;
        }
        // The clipboard owns the block once it has taken it.
        if (!done) GlobalFree(memory);
    }
    CloseClipboard();
    return done;
}

bool ReadClipboardDib(BufferPixmap* out) {
    out->FreeBits();
    if (!OpenClipboard(nullptr)) return false;
    bool done = false;
    if (HANDLE memory = GetClipboardData(CF_DIB)) {
        // The handle stays the clipboard's, so it is unlocked but not freed, and decoding has to
        // finish before the unlock.
        const size_t size = GlobalSize(memory);
        if (const void* p = GlobalLock(memory)) {
            done = DecodeDib(static_cast<const uint8_t*>(p), size, out);
            GlobalUnlock(memory);
        }
    }
    CloseClipboard();
    return done;
}

}  // namespace kuvo
