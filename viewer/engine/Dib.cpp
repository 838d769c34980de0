/*
 * Keeps a bitmap in one heap block and works out sizes and pointers again from its header when the
 * block changes. Create builds a block, Attach adopts one, and DecodeBlock has the decoder fill
 * one through the decoded_ slot, which TakeDecodedBlock makes the image's; CreateLike, Assign,
 * SetBits and Resize all go through Create. During a decode info_ and decoded_ can point at the
 * same memory, so the decoder has to be reset before info_ is freed. The GDI palette lives apart
 * from the block: Release leaves it alone, while Free and the destructor delete it.
 */
#include "engine/Dib.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/FormatCodes.h"

namespace kuvo::viewer {

// --- helpers -----------------------------------------------------------------------------------

int BitsOfPixelFormat(int code) {
    switch (code) {
        case 1:
            return 8;
        case 2:
            return 16;
        case 3:
        case 4:
            return 32;
        default:
            return 0;
    }
}

int StrideOf(int bitsPerPixel, int width) {
    // The product is taken in 64 bits so that a large width cannot overflow before the division.
    // For example, 24 bits x 5 pixels is 120 bits, 15 bytes, and so a stride of 16. A zero or
    // negative width also ends in the 0 below.
    int64_t bits = int64_t(bitsPerPixel) * width;
    if (bits < 8) return 0;
    return static_cast<int>(((bits + 7) / 8 + 3) & ~int64_t(3));
}

void ToPaletteEntries(const RGBQUAD* from, PALETTEENTRY* to, int count) {
    // The two structures hold red and blue in opposite order, so the entries are converted field
    // by field and cannot be copied as memory.
    for (int i = 0; i < count; ++i)
        to[i] = PALETTEENTRY{from[i].rgbRed, from[i].rgbGreen, from[i].rgbBlue, 0};
}

void ToColourEntries(const PALETTEENTRY* from, RGBQUAD* to, int count) {
    for (int i = 0; i < count; ++i) to[i] = RGBQUAD{from[i].peBlue, from[i].peGreen, from[i].peRed, 0};
}

int DisplayDepth() {
    HDC dc = GetDC(nullptr);
    if (!dc) return 0;
    // Some devices spread a pixel over several planes, so the depth is the product of both values.
    // All capabilities are read before the DC is released.
    const int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    const int raster = GetDeviceCaps(dc, RASTERCAPS);
    const int entries = GetDeviceCaps(dc, SIZEPALETTE);
    ReleaseDC(nullptr, dc);
    switch (bits) {
        case 16: {
            OSVERSIONINFOA v{};
            // GetVersionExA fails unless the structure size is filled in first; on failure nt is
            // false and the answer is 16.
            v.dwOSVersionInfoSize = sizeof(v);
            const bool nt = GetVersionExA(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_NT;
            return nt ? 8 : 16;
        }
        case 8:
            return 8;
        case 24:
        case 32:
            return 32;
        default:
            return ((raster & RC_PALETTE) && entries == 256) ? 8 : 0;
    }
}

namespace {

int ColourTableEntries(const BITMAPINFOHEADER& h) {
    // A count above 0x7FFFFFFF turns negative here and is treated as no table. A count of 0 means
    // a full table of 256 for 8-bit images and no table for other depths.
    const int used = static_cast<int>(h.biClrUsed);
    if (used < 0) return 0;
    if (used == 0 && h.biBitCount == 8) return 256;
    return used;
}

}  // namespace

// --- construction ------------------------------------------------------------------------------

CDib::CDib(int usePalette) : usePalette_(usePalette) {}

CDib::CDib(HGLOBAL resource, int usePalette) : usePalette_(usePalette) {
    const auto* h = resource ? static_cast<const BITMAPINFOHEADER*>(LockResource(resource)) : nullptr;
    if (!h) return;
    const int entries = ColourTableEntries(*h);
    // The resource's own biSize is used to find the table because its header may be longer than 40
    // bytes. The pixels follow the last table entry, and Create copies both, so the image keeps no
    // pointer into the resource.
    const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(h) + h->biSize);
    Create(*h, entries ? table : nullptr, reinterpret_cast<const uint8_t*>(table + entries), 0);
}

CDib::CDib(const CDib& source, int width, int height) : usePalette_(source.usePalette_) {
    if (width == -1 && height == -1) {
        Assign(source);
    } else {
        CreateLike(source, width, height);
        backgroundPalette_ = source.backgroundPalette_;
    }
}

CDib::~CDib() {
    palette_.DeleteObject();
    // The decoder goes first: if it frees the block it was filling, ResetDecoder also clears
    // info_, and the free below is skipped instead of freeing the same memory twice.
    ResetDecoder();
    if (info_) std::free(info_);
    info_ = nullptr;
}

// --- geometry ----------------------------------------------------------------------------------

int CDib::ToImage(CPointD& p) const {
    if (IsEmpty()) return 0;
    p.x += origin_.x;
    p.y += origin_.y;
    return 1;
}

int CDib::ToRelative(CPointD& p) const {
    if (IsEmpty()) return 0;
    p.x -= origin_.x;
    p.y -= origin_.y;
    return 1;
}

uint8_t* CDib::GetPixelAddressD(double x, double y) const {
    return GetPixelAddress(RoundHalfAway(x), RoundHalfAway(y));
}

uint8_t* CDib::GetPixelAddress(int x, int y) const {
    if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return nullptr;
    // Row 0 is the first row in memory, whatever the sign of biHeight. With a stride of 16 and 3
    // bytes per pixel, pixel (2, 3) lies at 3 x 16 + 2 x 3 = 54 bytes.
    return bits_ + size_t(y) * size_t(stride_) + size_t(x) * size_t(bytesPerPixel_);
}

// Whole coordinates are pixel centres, so a width of 5 gives 2 and a width of 4 gives 1.5, between
// the two middle pixels.
void CDib::GetCentre(CPointD& p) const { p = {(width_ - 1) / 2.0, (height_ - 1) / 2.0}; }

// --- the block ---------------------------------------------------------------------------------

int CDib::RefreshFields() {
    // Guards nest: Create and Attach call this while holding one themselves. An override of
    // LockImage must therefore let the same thread enter again, as a Windows critical section
    // does.
    Guard guard(this);
    if (!info_) {
        ClearFields();
        return 0;
    }
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(info_);
    width_ = h->biWidth;
    height_ = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    bytesPerPixel_ = h->biBitCount / 8;
    stride_ = StrideOf(h->biBitCount, width_);
    // The table is taken to start 40 bytes in without looking at biSize, so a block passed to
    // Attach needs a header of exactly that size.
    colours_ = reinterpret_cast<RGBQUAD*>(info_ + 40);
    colourCount_ = ColourTableEntries(*h);
    // An 8-bit block with a full table has its pixels at 40 + 256 x 4 = 1064. External pixels are
    // not in the block, so bits_ is left for Create or SetBits to set.
    if (!external_) bits_ = info_ + 40 + size_t(colourCount_) * 4;
    return 1;
}

void CDib::ClearFields() { ClearImageFields(); }

void CDib::ClearImageFields() {
    Guard guard(this);
    width_ = height_ = bytesPerPixel_ = stride_ = colourCount_ = -1;
    decodeState_ = 0;
    external_ = 0;
    // The pointer is dropped without a free, so the block must already have been released or
    // handed over, as Free and Detach do.
    info_ = nullptr;
    colours_ = nullptr;
    bits_ = nullptr;
    origin_ = {};
    ResetDecoder();
}

void CDib::Release() {
    Guard guard(this);
    if (decodeState_ != 0 || decoded_) {
        // A block still being decoded goes with its decoder.
        ResetDecoder();
        decodeState_ = 0;
    }
    // Resetting the decoder may already have freed the block and cleared info_; otherwise the
    // block is the image's own and is freed here.
    if (!info_) return;
    std::free(info_);
    info_ = nullptr;
    bits_ = nullptr;
}

void CDib::Free() {
    // Release and ClearFields take the image's lock themselves; a derived image may stop a thread
    // in its Release, which must not wait while this thread holds the lock.
    {
        Guard guard(this);
        palette_.DeleteObject();
    }
    Release();
    ClearFields();
}

int CDib::Create(const BITMAPINFOHEADER& header, const RGBQUAD* colours, const uint8_t* pixels,
                 int external) {
    if (!IsEmpty()) Release();
    Guard guard(this);
    // The count comes from the caller's header, because biClrUsed is set to 0 in the copy that
    // goes into the block.
    const int givenColours = colours ? ColourTableEntries(header) : 0;
    if (decodeState_ != 0) StopDecoding();
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biBitCount % 8 != 0) return 0;
    BITMAPINFOHEADER h = header;
    // The height is widened before it is negated, since the negative of the lowest 32-bit value
    // does not fit in an int.
    const uint64_t rows = h.biHeight < 0 ? uint64_t(-int64_t(h.biHeight)) : uint64_t(h.biHeight);
    const uint64_t imageSize = uint64_t(StrideOf(h.biBitCount, h.biWidth)) * rows;
    // (A failed Create clears the image's own fields only: a derived image being filled, such as
    // a content reader in the middle of its tiled image, keeps what it has read.)
    if (imageSize > kMaxImageBytes) {
        ClearImageFields();
        return 0;
    }
    h.biSize = 40;
    h.biPlanes = 1;
    h.biCompression = BI_RGB;
    // Zero makes ColourTableEntries answer 256 for 8-bit images, which matches the 1024 bytes
    // reserved for the table below; both have to change together.
    h.biClrUsed = 0;
    h.biSizeImage = static_cast<DWORD>(imageSize);
    const size_t table = h.biBitCount == 8 ? 1024 : 0;
    const size_t total = 40 + table + (external ? 0 : static_cast<size_t>(imageSize));
    // An 8-bit image of 5 x 3 has a stride of 8 and takes 40 + 1024 + 24 = 1088 bytes. The zero
    // fill leaves pixels and table entries that the caller does not supply at 0.
    auto* block = static_cast<uint8_t*>(std::calloc(1, total));
    if (!block) {
        ClearImageFields();
        return 0;
    }
    std::memcpy(block, &h, 40);
    info_ = block;
    // This is set before RefreshFields, which would otherwise point bits_ past the end of a block
    // that has no room for pixels.
    external_ = external ? 1 : 0;
    RefreshFields();
    if (colours && colourCount_ > 0) {
        // Never more entries than the caller's table holds (a header with a short used-colour
        // count still gets a full table here).
        const int n = std::min(colourCount_, givenColours > 0 ? givenColours : colourCount_);
        std::memcpy(colours_, colours, size_t(n) * 4);
    }
    if (external_) {
        bits_ = const_cast<uint8_t*>(pixels);
    } else if (pixels) {
        std::memcpy(bits_, pixels, static_cast<size_t>(imageSize));
    }
    GetCentre(origin_);
    return 1;
}

int CDib::Attach(uint8_t* packedDib) {
    if (!IsEmpty()) Release();
    Guard guard(this);
    if (decodeState_ != 0) StopDecoding();
    // Release later passes this pointer to free(), so the block must come from malloc or calloc.
    info_ = packedDib;
    external_ = 0;
    RefreshFields();
    if (IsEmpty()) return 0;
    if (bytesPerPixel_ == 1) SetPalette(nullptr, 256);
    GetCentre(origin_);
    return 1;
}

uint8_t* CDib::Detach() {
    Guard guard(this);
    // The decode ends before the block is taken: a half-filled DIB block disappears with its
    // decoder, and the caller then gets null instead of freed memory.
    if (decodeState_ != 0) StopDecoding();
    if (IsEmpty()) return nullptr;
    uint8_t* block = info_;
    info_ = nullptr;
    // With info_ already null this clears the fields through ClearFields and does not free the
    // block, which now belongs to the caller.
    RefreshFields();
    origin_ = {};
    return block;
}

void CDib::ResetDecoder() {
    Guard guard(this);
    uint8_t* shown = decoded_;
    decoder_.Release();
    // A slot that the decoder has emptied while the image still shows the same block means that
    // the memory is gone. If the slot is still set, the block survives and stays with the image.
    if (shown && !decoded_ && info_ == shown) {
        // The decoder freed the block it was filling (a plain DIB block cut short).
        info_ = nullptr;
        colours_ = nullptr;
        bits_ = nullptr;
        width_ = height_ = bytesPerPixel_ = stride_ = colourCount_ = -1;
    }
    decoded_ = nullptr;
}

void CDib::TakeDecodedBlock() {
    Guard guard(this);
    if (decoded_ == info_) return;
    // While a block is decoded the image holds nothing but what the decoder handed out before
    // (the image is released when the block begins, and Create and Attach end a decode first),
    // and a decoder that drops such a block has freed it itself.
    info_ = decoded_;
    external_ = 0;
    if (info_) {
        RefreshFields();
    } else {
        colours_ = nullptr;
        bits_ = nullptr;
        width_ = height_ = bytesPerPixel_ = stride_ = colourCount_ = -1;
    }
}

void CDib::StopDecoding() {
    Guard guard(this);
    decodeState_ = 0;
    ResetDecoder();
}

void CDib::EndDecode() { StopDecoding(); }

kvResult CDib::DecodeBlock(CFile& stream, int depth, int formatCode, const RGBQUAD* palette, int count,
                           uint32_t blockSize) {
    // decodeState_ is 0 when no block is under way, 1 once the old image is released and 2 once a
    // codec is selected. Later calls for the same block arrive in state 2 and go straight to the
    // decoder.
    if (decodeState_ == 0) {
        if (!IsEmpty()) Release();
        decodeState_ = 1;
    }
    const FormatInfo format = FormatCodeInfo(formatCode);
    if (decodeState_ == 1) {
        if (formatCode >= 100 && format.codecType == 0) {
            StopDecoding();
            return kUnsupportedVersion;
        }
        decoder_.Select(format.codecType, format.keyClass);
        decodeState_ = 2;
    }
    // The decoder takes the size as an int, so larger values are capped instead of turning
    // negative.
    const int hint = blockSize > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(blockSize);
    kvResult r;
    {
        // A plain DIB decoder frees the block it fills when the block turns out damaged, so it
        // runs under the image's lock; a JPEG decoder only ever hands out blocks it keeps.
        Guard guard(IsDibCodec(format.codecType) ? this : nullptr);
        r = decoder_.Decode(&decoded_, stream, depth, palette, count, hint);
    }
    Guard guard(this);
    TakeDecodedBlock();
    if (r != kMoreData && r != kProgressivePass) {
        // Complete, or failed: what the decoder handed out and keeps no claim on stays the
        // image's (the whole block, or the passes of a JPEG block decoded so far).
        StopDecoding();
        if (r != kOk) return r;
    }
    if (!IsEmpty()) {
        // TakeDecodedBlock returns early when the block pointer has not changed, so the header is
        // read again here. An 8-bit image then takes its GDI palette from its own table, other
        // depths from the caller's colours.
        RefreshFields();
        if (bytesPerPixel_ == 1) {
            SetPalette(nullptr, 256);
        } else {
            SetPalette(palette, count);
        }
        GetCentre(origin_);
    }
    return r;
}

kvResult CDib::DecodeFile(const char* path, int depth, int formatCode, const RGBQUAD* palette, int count,
                          int64_t length) {
    CFile file;
    if (!path || !file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) return kIOError;
    kvResult r;
    try {
        if (length <= 0) length = static_cast<int64_t>(file.GetLength());
        const uint32_t size = length > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(length);
        // The whole file is there: a progressive picture is decoded to its last pass.
        do {
            r = DecodeBlock(file, depth, formatCode, palette, count, size);
        } while (r == kProgressivePass);
    } catch (const CException&) {
        r = kIOError;
    }
    if (r == kMoreData) {
        // The file ends inside the block.
        StopDecoding();
        r = kIOError;
    }
    return r;
}

// --- copies ------------------------------------------------------------------------------------

int CDib::CopyFrom(const CDib& source, const POINT& offset) { return CopyFromKeyed(source, offset, nullptr); }

int CDib::CopyFromKeyed(const CDib& source, const POINT& offset, const uint8_t* key) {
    if (source.bytesPerPixel_ != bytesPerPixel_) return 0;
    if (IsEmpty() || source.IsEmpty()) return 1;
    const int bpp = bytesPerPixel_;
    // The target rectangle is clipped to both images. With offset.x = -3, a source width of 10 and
    // a target width of 5, x runs from 0 to 4 and reads source columns 3 to 7.
    const int y0 = std::max<int>(offset.y, 0), y1 = std::min<int>(source.height_ + offset.y, height_);
    const int x0 = std::max<int>(offset.x, 0), x1 = std::min<int>(source.width_ + offset.x, width_);
    if (x1 <= x0) return 1;
    for (int y = y0; y < y1; ++y) {
        uint8_t* to = GetPixelAddress(x0, y);
        const uint8_t* from = source.GetPixelAddress(x0 - offset.x, y - offset.y);
        if (!key) {
            std::memcpy(to, from, size_t(x1 - x0) * bpp);
            continue;
        }
        for (int x = x0; x < x1; ++x, to += bpp, from += bpp) {
            if (std::memcmp(from, key, size_t(bpp)) != 0) std::memcpy(to, from, size_t(bpp));
        }
    }
    return 1;
}

int CDib::CreateLike(const CDib& source, int width, int height) {
    if (source.IsEmpty()) return 0;
    BITMAPINFOHEADER h = *source.GetHeader();
    h.biWidth = width;
    // The new image keeps the source's row order: a negative source height makes the new one
    // negative as well.
    h.biHeight = source.GetHeader()->biHeight < 0 ? -std::abs(height) : height;
    std::vector<RGBQUAD> table(source.colours_, source.colours_ + std::max(source.colourCount_, 0));
    h.biClrUsed = DWORD(table.size());
    if (!Create(h, table.empty() ? nullptr : table.data(), nullptr, 0)) return 0;
    usePalette_ = source.usePalette_;
    if (source.palette_.GetSafeHandle()) SetPaletteFrom(&source.palette_);
    GetCentre(origin_);
    return 1;
}

void CDib::Assign(const CDib& source) {
    if (!IsEmpty()) Free();
    if (source.IsEmpty()) return;
    BITMAPINFOHEADER h = *source.GetHeader();
    std::vector<RGBQUAD> table(source.colours_, source.colours_ + std::max(source.colourCount_, 0));
    h.biClrUsed = DWORD(table.size());
    // Passing 0 for external makes Create copy the pixels, so the copy owns its own even when the
    // source's are external.
    if (!Create(h, table.empty() ? nullptr : table.data(), source.bits_, 0)) return;
    usePalette_ = source.usePalette_;
    if (source.palette_.GetSafeHandle()) SetPaletteFrom(&source.palette_);
}

void CDib::SetBits(const uint8_t* pixels) {
    if (IsEmpty()) return;
    if (external_) {
        Guard guard(this);
        bits_ = const_cast<uint8_t*>(pixels);
        return;
    }
    BITMAPINFOHEADER h = *GetHeader();
    // Create frees the current block before it reads its arguments, so the header and table are
    // copied out first. It also centres the origin, hence the saved value.
    std::vector<RGBQUAD> table(colours_, colours_ + std::max(colourCount_, 0));
    h.biClrUsed = DWORD(table.size());
    const CPointD origin = origin_;
    Create(h, table.empty() ? nullptr : table.data(), pixels, 0);
    origin_ = origin;
}

int CDib::Resize(int width, int height) {
    if (IsEmpty() || width <= 0 || height == 0) return 0;
    BITMAPINFOHEADER h = *GetHeader();
    h.biWidth = width;
    h.biHeight = height;
    std::vector<RGBQUAD> table(colours_, colours_ + std::max(colourCount_, 0));
    h.biClrUsed = DWORD(table.size());
    const CPointD o = origin_;
    const int w = width_, hg = height_;
    const int keepUse = usePalette_;
    if (!Create(h, table.empty() ? nullptr : table.data(), nullptr, 0)) return 0;
    usePalette_ = keepUse;
    // The half-pixel shift scales positions from the image's edge instead of from the centre of
    // pixel 0. Going from width 4 to 8, the centre 1.5 becomes (1.5 + 0.5) x 8 / 4 - 0.5 = 3.5,
    // the new centre.
    origin_ = {(o.x + 0.5) * width / w - 0.5, (o.y + 0.5) * height_ / hg - 0.5};
    return 1;
}

// --- palettes ----------------------------------------------------------------------------------

CPalette* CDib::SetPalette(const RGBQUAD* entries, int count) {
    if (!entries) {
        if (bytesPerPixel_ != 1) return nullptr;
        entries = colours_;
        count = colourCount_;
    }
    if (!palette_.GetSafeHandle()) {
        // LOGPALETTE already contains one entry, so 255 more make room for 256. An existing
        // palette is reused, and entries beyond count keep their earlier colours.
        std::vector<uint8_t> storage(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY), 0);
        auto* logical = reinterpret_cast<LOGPALETTE*>(storage.data());
        logical->palVersion = 0x300;
        logical->palNumEntries = 256;
        if (!palette_.CreatePalette(logical)) return nullptr;
    }
    count = std::min(std::max(count, 0), 256);
    if (count == 0 || !entries) return &palette_;
    PALETTEENTRY converted[256];
    ToPaletteEntries(entries, converted, count);
    return palette_.SetPaletteEntries(0, UINT(count), converted) ? &palette_ : nullptr;
}

CPalette* CDib::SetPaletteFrom(const CPalette* palette) {
    if (!palette || !palette->GetSafeHandle()) return nullptr;
    PALETTEENTRY entries[256];
    const int n = std::min(palette->GetEntryCount(), 256);
    const UINT got = palette->GetPaletteEntries(0, UINT(n), entries);
    RGBQUAD colours[256];
    ToColourEntries(entries, colours, int(got));
    return SetPalette(colours, int(got));
}

int CDib::MapToPalette(const RGBQUAD* entries, int count) {
    if (bytesPerPixel_ != 1 || IsEmpty()) return 1;
    count = std::min(count, 256);
    if (!entries || count < 1) return 0;
    // The nearest colour is worked out once per index and not per pixel. Indexes past the colour
    // table count as black.
    uint8_t map[256];
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD c = i < colourCount_ ? colours_[i] : RGBQUAD{0, 0, 0, 0};
        int best = 0;
        long bestDistance = -1;
        for (int k = 0; k < count; ++k) {
            const long db = long(c.rgbBlue) - entries[k].rgbBlue, dg = long(c.rgbGreen) - entries[k].rgbGreen,
                       dr = long(c.rgbRed) - entries[k].rgbRed;
            const long d = db * db + dg * dg + dr * dr;
            // The strict comparison keeps the lowest index on a tie: grey 10 is equally far (300)
            // from grey 0 and grey 20, and the one listed first wins.
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                best = k;
            }
        }
        map[i] = uint8_t(best);
    }
    // The old colours are needed for the whole map, so the table is overwritten only after it is
    // complete. The GDI palette is reloaded from the new table at the end.
    std::memcpy(colours_, entries, size_t(std::min(count, colourCount_)) * 4);
    for (int y = 0; y < height_; ++y) {
        uint8_t* row = GetPixelAddress(0, y);
        for (int x = 0; x < width_; ++x) row[x] = map[row[x]];
    }
    SetPalette(nullptr, 256);
    return 1;
}

}  // namespace kuvo::viewer
