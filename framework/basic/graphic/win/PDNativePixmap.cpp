/*
 * Keeps a GDI DIB section and the pixel description in the base pixmap in step. Create builds a
 * new section from size, format and palette, and Attach takes over an existing one by asking GDI
 * for its size, depth, row order and colour table; both clear the old content first and end in
 * BufferPixmap::Attach with the section's own memory. Clear and Detach undo this, dropping the
 * bits before the bitmap is deleted or handed out.
 */
#include "basic/graphic/win/PDNativePixmap.h"

#include <cstring>
#include <vector>

#include "basic/simple/Exception.h"

namespace kuvo {

namespace {

// BITMAPINFOHEADER followed by room for the largest colour table.
struct DibInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

}  // namespace

namespace {

// Whether row 0 of the bitmap is the first row in its memory. The header of a section does not
// always keep the sign of the height it was made with, so a pixel drawn at (0, 0) tells.
bool RowZeroFirst(HBITMAP bitmap, uint8_t* bits, uint32_t rowBytes, int32_t height, int32_t bitsPerPixel) {
    // With fewer than two rows the first and last row are the same memory, so the order cannot be
    // told.
    if (!bits || height < 2 || rowBytes == 0) return false;
    const size_t n = size_t((bitsPerPixel + 7) / 8);
    uint8_t* first = bits;
    // Pixel (0, 0) lies at the start of one of these two rows, so both starts are saved and
    // compared.
    uint8_t* last = bits + size_t(rowBytes) * size_t(height - 1);
    std::vector<uint8_t> keepFirst(first, first + n), keepLast(last, last + n);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    COLORREF now = GetPixel(dc, 0, 0);
    SetPixel(dc, 0, 0, (now ^ 0xFFFFFF) & 0xFFFFFF);
    // GDI may batch drawing calls; the pixel must be in memory before it is compared.
    GdiFlush();
    bool topDown = std::memcmp(first, keepFirst.data(), n) != 0 && std::memcmp(last, keepLast.data(), n) == 0;
    SelectObject(dc, old);
    DeleteDC(dc);
    // Putting both starts back leaves the picture as it was before the test.
    std::memcpy(first, keepFirst.data(), n);
    std::memcpy(last, keepLast.data(), n);
    return topDown;
}

}  // namespace

PDNativePixmap::~PDNativePixmap() { PDNativePixmap::Clear(); }

bool PDNativePixmap::Create(int32_t width, int32_t height, PixelFormat format, const Palette* palette,
                            bool topDown) {
    // Clearing first means that a refused call leaves the pixmap empty, not with its old picture.
    Clear();
    if (width <= 0 || height <= 0) return false;
    int32_t bits = PixelFormatBits(format);
    if (bits == 0) return false;
    uint32_t entries = palette ? palette->GetEntryCount() : 0;
    if (bits <= 8 && entries == 0) return false;
    // A row of 10 pixels at 24 bits takes (240 + 31) / 32 * 4 = 32 bytes. The product is formed in
    // 64 bits so that it cannot wrap before the limit check.
    uint64_t total = uint64_t(DibRowBytes(width, bits)) * uint32_t(height);
    if (total > kMaxBytes) return false;

    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) KUVO_THROW(MemoryException, kNoDetail, 0);
    auto info = std::make_unique<DibInfo>();
    std::memset(info.get(), 0, sizeof(DibInfo));
    BITMAPINFOHEADER& h = info->header;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    // A positive height makes the section bottom-up, which matches the false passed to
    // BufferPixmap::Attach below.
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = WORD(bits);
    h.biCompression = format == kFormatL565 ? BI_BITFIELDS : BI_RGB;
    if (entries > 0) {
        // A 4-bit format has a table of 16: surplus palette entries are dropped and missing ones
        // stay zero from the memset.
        uint32_t tableSize = bits <= 8 ? (1u << bits) : entries;
        if (tableSize > 256) tableSize = 256;
        for (uint32_t i = 0; i < entries && i < tableSize; ++i) {
            PaletteEntry e = palette->GetEntry(i);
            info->colours[i] = RGBQUAD{e.GetBlue(), e.GetGreen(), e.GetRed(), 0};
        }
    } else if (format == kFormatL565) {
        uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
        std::memcpy(info->colours, masks, sizeof masks);
    }
    void* pixels = nullptr;
    HBITMAP bitmap =
        CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(info.get()), DIB_RGB_COLORS, &pixels, nullptr, 0);
    // Taken before DeleteDC, which may change the last error.
    DWORD error = GetLastError();
    DeleteDC(dc);
    if (!bitmap) KUVO_THROW(MemoryException, kNoDetail, int(error));
    DIBSECTION section;
    GetObjectA(bitmap, sizeof section, &section);
    bitmap_ = bitmap;
    BufferPixmap::Attach(width, height, format, false, static_cast<uint8_t*>(section.dsBm.bmBits),
                         DibRowBytes(width, bits), palette, false);
    return true;
}

void PDNativePixmap::Clear() {
    HBITMAP bitmap = Detach();
    if (bitmap) DeleteObject(bitmap);
}

HBITMAP PDNativePixmap::Detach() {
    HBITMAP bitmap = bitmap_;
    bitmap_ = nullptr;
    DropBits();
    return bitmap;
}

void PDNativePixmap::Attach(HBITMAP bitmap) {
    Clear();
    if (!bitmap) return;
    bitmap_ = bitmap;
    HDC dc = CreateCompatibleDC(nullptr);
    auto info = std::make_unique<DibInfo>();
    std::memset(info.get(), 0, sizeof(DibInfo));
    info->header.biSize = sizeof(BITMAPINFOHEADER);
    GetDIBits(dc, bitmap, 0, 0, nullptr, reinterpret_cast<BITMAPINFO*>(info.get()), DIB_RGB_COLORS);
    BITMAPINFOHEADER& h = info->header;
    if (h.biBitCount <= 8 && h.biClrUsed == 0) {
        h.biClrUsed = 1u << h.biBitCount;
        h.biClrImportant = h.biClrUsed;
    }
    DIBSECTION section;
    // For a bitmap that is no DIB section GetObjectA fills only the dsBm part, so the rest must be
    // zero beforehand.
    std::memset(&section, 0, sizeof section);
    GetObjectA(bitmap, sizeof section, &section);
    int32_t width = section.dsBm.bmWidth;
    int32_t height = section.dsBm.bmHeight;
    int32_t bits = section.dsBm.bmBitsPixel;
    PixelFormat format = BitsToPixelFormat(bits);
    uint32_t rowBytes = DibRowBytes(width, bits);
    // A negative height settles it; the drawing test runs only when the header does not say
    // top-down.
    bool topDown = section.dsBmih.biHeight < 0 ||
                   RowZeroFirst(bitmap, static_cast<uint8_t*>(section.dsBm.bmBits), rowBytes, height, bits);
    // Reading one scan line fills the colour table.
    if (rowBytes > 0 && height > 0) {
        std::vector<uint8_t> scratch(rowBytes);
        GetDIBits(dc, bitmap, 0, 1, scratch.data(), reinterpret_cast<BITMAPINFO*>(info.get()),
                  DIB_RGB_COLORS);
    }
    DeleteDC(dc);
    std::unique_ptr<Palette> palette;
    // The scan-line read may write the header again with a colour count of 0, which means the
    // full table for the depth.
    uint32_t colours = bits <= 8 ? (h.biClrUsed ? h.biClrUsed : 1u << bits) : 0;
    if (colours > 256) colours = 256;
    if (colours > 0) {
        palette.reset(new Palette());
        palette->SetEntryCount(colours);
        for (uint32_t i = 0; i < colours; ++i)
            palette->SetEntry(
                PaletteEntry(info->colours[i].rgbRed, info->colours[i].rgbGreen, info->colours[i].rgbBlue),
                i);
    }
    if (!BufferPixmap::Attach(width, height, format, topDown, static_cast<uint8_t*>(section.dsBm.bmBits),
                              rowBytes, palette.get(), false)) {
        // Not a DIB section we can describe: keep nothing.
        bitmap_ = nullptr;
        // The handle was adopted on entry, so it is deleted on refusal too and the caller must not
        // use it afterwards.
        DeleteObject(bitmap);
    }
}

}  // namespace kuvo
