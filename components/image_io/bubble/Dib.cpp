/*
 * Keeps one packed bitmap per object and derives size, stride, colour table and pixel pointer from
 * its 40-byte header. Create, Attach and DecodeBlock put a block into dib_, and ReadHeader then
 * recomputes the derived members, so code that changes dib_ has to run it or ResetMembers
 * afterwards. The block comes from the C heap and is released with std::free, which also governs
 * what may be passed to Attach. Copying, clipping and depth conversion all build their result
 * through Create. Decoding is a small state machine that can be resumed across calls, while
 * encoding works on the packed block, converted first where the format needs it.
 */
#include "bubble/Dib.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bubble/JpegCodec.h"

namespace kuvo {

// The product is taken in 64 bits so a wide row cannot overflow. Bits are rounded up to bytes,
// then bytes to a multiple of 4: 24 bits x 5 pixels is 120 bits, 15 bytes, stride 16. A zero or
// negative product gives 0.
int DibStride(int bitsPerPixel, int width) {
    int64_t bits = int64_t(bitsPerPixel) * width;
    if (bits / 8 < 1 && bits < 1) {
        return 0;
    }
    return static_cast<int>(((bits + 7) / 8 + 3) & ~int64_t(3));
}

namespace {

// Halves go away from zero: 2.5 becomes 3 and -0.5 becomes -1, while -0.4 becomes 0. A point less
// than half a pixel outside the left or top edge therefore still hits pixel 0.
int RoundHalfAway(double v) { return static_cast<int>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

}  // namespace

CDib::CDib(bool paletteMode) : paletteMode_(paletteMode) { ResetMembers(); }

CDib::~CDib() {
    // The decoder is released before the block, because DecodeBlock hands it the address of dib_.
    EndDecode();
    std::free(dib_);
}

// Adds the origin to a point measured from it. For a 128-pixel row with the default origin 63.5,
// centred 0 becomes 63.5, midway between pixels 63 and 64. An empty image returns 0 and leaves the
// point unchanged.
int CDib::CentredToPixel(DPoint& p) const {
    if (IsEmpty()) {
        return 0;
    }
    p.x += origin_.x;
    p.y += origin_.y;
    return 1;
}

int CDib::PixelToCentred(DPoint& p) const {
    if (IsEmpty()) {
        return 0;
    }
    p.x -= origin_.x;
    p.y -= origin_.y;
    return 1;
}

uint8_t* CDib::PixelAtPoint(double x, double y) const { return PixelAt(RoundHalfAway(x), RoundHalfAway(y)); }

// Null stands for an empty image or a point outside it, so callers can use the result as their
// bounds test. The offset is computed in size_t to keep large images from overflowing int.
uint8_t* CDib::PixelAt(int x, int y) const {
    if (IsEmpty() || x < 0 || y < 0 || x >= width_ || y >= height_) {
        return nullptr;
    }
    return pixels_ + size_t(y) * stride_ + size_t(x) * bytesPerPixel_;
}

// Forgets the block without freeing it; an owner calls FreePixels first, or the memory leaks. The
// -1 values mark "no image". The drawing palette and paletteMode_ are left as they are.
void CDib::ResetMembers() {
    width_ = height_ = bytesPerPixel_ = stride_ = colourCount_ = -1;
    external_ = false;
    dib_ = nullptr;
    colourTable_ = nullptr;
    pixels_ = nullptr;
    origin_ = {};
    decodeState_ = 0;
    decoder_.Release();
}

int CDib::ReadHeader() {
    if (!dib_) {
        uint8_t* keep = nullptr;
        (void)keep;
        ResetMembers();
        return 0;
    }
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(dib_);
    width_ = h->biWidth;
    // A negative height in the header marks the opposite row order; height_ holds the magnitude,
    // and the sign stays readable in the header.
    height_ = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    bytesPerPixel_ = h->biBitCount / 8;
    stride_ = DibStride(h->biBitCount, width_);
    int count = static_cast<int>(h->biClrUsed);
    // By the DIB convention, zero colours used in an 8-bit image means a full table of 256. The
    // pixels then start at 40 + 256 * 4 = 1064.
    if (count == 0 && h->biBitCount == 8) {
        count = 256;
    }
    colourCount_ = count < 0 ? 0 : count;
    colourTable_ = reinterpret_cast<RGBQUAD*>(dib_ + 40);
    // With external pixels the block ends after the colour table, so pixels_ is left for Create to
    // set.
    if (!external_) {
        pixels_ = dib_ + 40 + size_t(colourCount_) * 4;
    }
    return 1;
}

// Returns 1 when there was nothing to free and 0 after freeing. The derived pointers still refer
// to the old block afterwards, which is why callers follow up with ResetMembers or assign a new
// block.
int CDib::FreePixels() {
    if (!dib_) {
        return 1;
    }
    std::free(dib_);
    dib_ = nullptr;
    return 0;
}

void CDib::Clear() {
    EndDecode();
    gdiPalette_.clear();
    FreePixels();
    ResetMembers();
}

// Replaces the current image, freeing it before colours and pixels are read, so neither may point
// into this image's own block. On failure the image is left empty. The drawing palette survives,
// unlike in Clear.
int CDib::Create(BITMAPINFOHEADER& header, const RGBQUAD* colours, const uint8_t* pixels, bool external) {
    if (!IsEmpty()) {
        FreePixels();
        ResetMembers();
    }
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biBitCount % 8 != 0) {
        return 0;
    }
    int rows = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    int stride = DibStride(header.biBitCount, header.biWidth);
    uint64_t imageSize = uint64_t(stride) * uint64_t(rows);
    if (imageSize > kMaxDecodedImageBytes) {
        return 0;
    }
    header.biSize = 40;
    header.biPlanes = 1;
    header.biCompression = BI_RGB;
    // Zero makes ReadHeader assume 256 entries for 8 bits, matching the 1024-byte table reserved
    // below. The colours argument must therefore supply 256 entries for an 8-bit image.
    header.biClrUsed = 0;
    header.biSizeImage = static_cast<DWORD>(imageSize);
    size_t table = header.biBitCount == 8 ? 1024 : 0;
    size_t total = 40 + table + (external ? 0 : static_cast<size_t>(imageSize));
    // calloc makes unsupplied pixels, row padding and colours start as zero.
    dib_ = static_cast<uint8_t*>(std::calloc(1, total));
    if (!dib_) {
        ResetMembers();
        return 0;
    }
    std::memcpy(dib_, &header, 40);
    // Has to be set before ReadHeader, which looks at it to decide whether pixels_ lies inside the
    // block.
    external_ = external;
    ReadHeader();
    if (colours && colourCount_ > 0) {
        std::memcpy(colourTable_, colours, size_t(colourCount_) * 4);
    }
    if (external) {
        // Borrowed pixels: the caller keeps them alive for as long as this image uses them, and
        // they are not freed here.
        pixels_ = const_cast<uint8_t*>(pixels);
    } else if (pixels) {
        std::memcpy(pixels_, pixels, static_cast<size_t>(imageSize));
    }
    origin_ = DefaultOrigin();
    return 1;
}

// Makes a blank image with the source's depth, colours and row order; the pixels are zero. The
// source must be a different object, since Create frees the old block first.
int CDib::CreateSized(const CDib& source, int width, int height) {
    if (source.IsEmpty()) {
        return 0;
    }
    BITMAPINFOHEADER h = *source.Header();
    h.biWidth = width;
    h.biHeight = source.Header()->biHeight < 0 ? -height : height;
    paletteMode_ = source.paletteMode_;
    if (!Create(h, source.colourCount_ > 0 ? source.colourTable_ : nullptr, nullptr, false)) {
        return 0;
    }
    gdiPalette_ = source.gdiPalette_;
    return 1;
}

// Null entries mean "take the image's own colour table", which works for 8-bit images alone; the
// count passed is then replaced by colourCount_. The palette has 256 slots once created, and slots
// beyond count keep their earlier values, black at first.
const std::vector<RGBQUAD>* CDib::SetPaletteEntries(const RGBQUAD* entries, int count) {
    if (!entries) {
        if (bytesPerPixel_ != 1) {
            return nullptr;
        }
        entries = colourTable_;
        count = colourCount_;
    }
    if (gdiPalette_.empty()) {
        gdiPalette_.assign(256, RGBQUAD{0, 0, 0, 0});
    }
    if (count > 256) {
        count = 256;
    }
    for (int i = 0; i < count; ++i) {
        gdiPalette_[size_t(i)] = RGBQUAD{entries[i].rgbBlue, entries[i].rgbGreen, entries[i].rgbRed, 0};
    }
    return &gdiPalette_;
}

// Changes the dimensions but does not resample: the new pixels are zero and the caller has to draw
// them.
int CDib::Resize(int width, int height) {
    if (IsEmpty() || width <= 0 || height == 0) {
        return 0;
    }
    int oldWidth = width_, oldHeight = height_;
    DPoint o = origin_;
    BITMAPINFOHEADER h = *Header();
    h.biWidth = width;
    h.biHeight = h.biHeight < 0 ? -std::abs(height) : std::abs(height);
    // The table is copied out because Create frees the block it lives in.
    std::vector<RGBQUAD> table;
    if (colourCount_ > 0) {
        table.assign(colourTable_, colourTable_ + colourCount_);
    }
    if (!Create(h, table.empty() ? nullptr : table.data(), nullptr, false)) {
        return 0;
    }
    // The half pixel converts between pixel centres and edges, so a centred origin stays centred.
    // Halving a width of 100 turns 49.5 into (49.5 + 0.5) / 100 * 50 - 0.5 = 24.5.
    origin_.x = (o.x + 0.5) / oldWidth * width_ - 0.5;
    origin_.y = (o.y + 0.5) / oldHeight * height_ - 0.5;
    return 1;
}

// Takes ownership of a malloc-compatible block and frees the one held before. A null block leaves
// the image empty and returns 0.
int CDib::Attach(uint8_t* packedDib) {
    if (!IsEmpty()) {
        FreePixels();
        ResetMembers();
    }
    dib_ = packedDib;
    external_ = false;
    ReadHeader();
    SetPaletteEntries(nullptr, 256);
    origin_ = DefaultOrigin();
    return IsEmpty() ? 0 : 1;
}

// Passes ownership of the block to the caller, who releases it with std::free. With dib_ null,
// ReadHeader falls through to ResetMembers. For an image with external pixels the block holds just
// header and colours.
uint8_t* CDib::Detach() {
    if (IsEmpty()) {
        return nullptr;
    }
    uint8_t* d = dib_;
    dib_ = nullptr;
    ReadHeader();
    SetPaletteEntries(nullptr, 256);
    origin_ = {};
    return d;
}

// Makes an owned copy, even of external pixels. This image is cleared before the source is
// examined, so an empty source leaves it empty. The origin is not copied: Create sets the default
// one.
int CDib::CopyFrom(const CDib& source) {
    if (!IsEmpty()) {
        Clear();
    }
    if (source.IsEmpty()) {
        return 0;
    }
    BITMAPINFOHEADER h = *source.Header();
    paletteMode_ = source.paletteMode_;
    if (!Create(h, source.colourCount_ > 0 ? source.colourTable_ : nullptr, source.pixels_, false)) {
        return 0;
    }
    if (source.HasPalette()) {
        gdiPalette_ = source.gdiPalette_;
    }
    return 1;
}

// Moves the block without copying pixels. Attach sets a default origin and, for 8 bits, a palette
// from the colour table; the source's drawing palette is then laid over it. Callers that need the
// old origin save it themselves.
void CDib::TakeFrom(CDib& source) {
    uint8_t* d = source.dib_;
    bool hasPalette = source.HasPalette();
    std::vector<RGBQUAD> entries = source.gdiPalette_;
    source.dib_ = nullptr;
    source.ResetMembers();
    Attach(d);
    if (hasPalette) {
        SetPaletteEntries(entries.data(), static_cast<int>(entries.size()));
    }
}

int CDib::Blit(const CDib& source, int x, int y) { return BlitKeyed(source, x, y, nullptr); }

// Copies raw pixel bytes, so both depths must match and 8-bit indices are not remapped between
// palettes. A key of bytesPerPixel_ bytes names the transparent colour. The result is 1 even when
// the images do not overlap.
int CDib::BlitKeyed(const CDib& source, int x, int y, const uint8_t* key) {
    if (IsEmpty() || source.IsEmpty() || source.bytesPerPixel_ != bytesPerPixel_) {
        return 0;
    }
    // Clips to the destination. A source 10 wide at x = -3 gives left 0 and right 7, and reading
    // starts at source column 3.
    int left = std::max(x, 0), top = std::max(y, 0);
    int right = std::min(x + source.width_, width_), bottom = std::min(y + source.height_, height_);
    const int bpp = bytesPerPixel_;
    for (int row = top; row < bottom; ++row) {
        const uint8_t* from = source.PixelAt(left - x, row - y);
        uint8_t* to = PixelAt(left, row);
        if (!from || !to || right <= left) {
            continue;
        }
        if (!key) {
            std::memcpy(to, from, size_t(right - left) * bpp);
            continue;
        }
        for (int col = left; col < right; ++col, from += bpp, to += bpp) {
            if (std::memcmp(from, key, bpp) != 0) {
                std::memcpy(to, from, bpp);
            }
        }
    }
    return 1;
}

int CDib::CopyRect(CDib& destination, RECT r) const {
    if (IsEmpty()) {
        return 0;
    }
    // Swapped corners are put in order before clipping. Right and bottom are exclusive, so a tile
    // spanning 256 to 384 in an image 300 wide comes out 44 wide; a rectangle with nothing left
    // returns 0.
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, width_);
    r.bottom = std::min<LONG>(r.bottom, height_);
    if (r.right <= r.left || r.bottom <= r.top) {
        return 0;
    }
    if (!destination.CreateSized(*this, r.right - r.left, r.bottom - r.top)) {
        return 0;
    }
    for (LONG y = r.top; y < r.bottom; ++y) {
        std::memcpy(destination.PixelAt(0, y - r.top), PixelAt(r.left, y),
                    size_t(r.right - r.left) * bytesPerPixel_);
    }
    return 1;
}

int CDib::ConvertTo(CDib& destination, int depth, const RGBQUAD* palette, int count) const {
    if (IsEmpty()) {
        return 0;
    }
    const int from = bytesPerPixel_;
    // These cases already have the requested layout, so a plain copy is enough. An 8-bit image
    // asked for depth 8 is not among them and fails below; callers compare depths first.
    if (depth == 2 || (depth == 16 && from == 2) || (depth == 32 && from == 3)) {
        return destination.CopyFrom(*this);
    }
    int bits = depth == 16 ? 16 : depth == 32 ? 24 : 0;
    if (depth == 8) {
        if (from != 3) {
            return 0;
        }
        destination.paletteMode_ = paletteMode_;
        return ReduceColours(*this, destination, palette, palette ? count : 256) == kOk ? 1 : 0;
    }
    if (bits == 0) {
        return 0;
    }
    if (from == 2 && bits != 24) {
        return 0;
    }
    BITMAPINFOHEADER h = *Header();
    h.biBitCount = static_cast<WORD>(bits);
    destination.Clear();
    destination.paletteMode_ = paletteMode_;
    if (!destination.Create(h, nullptr, nullptr, false)) {
        return 0;
    }
    uint16_t lookup16[256];
    if (from == 1) {
        for (int i = 0; i < 256; ++i) {
            // An index beyond the colour table falls back to entry 0 instead of reading past it.
            const RGBQUAD& q = colourTable_[i < colourCount_ ? i : 0];
            // Packs five bits per channel, red highest. Red 255, green 128, blue 64 gives 31 *
            // 1024 + 16 * 32 + 8 = 32264.
            lookup16[i] =
                static_cast<uint16_t>((q.rgbRed / 8) * 1024 + (q.rgbGreen / 8) * 32 + q.rgbBlue / 8);
        }
    }
    for (int y = 0; y < height_; ++y) {
        const uint8_t* s = pixels_ + size_t(y) * stride_;
        uint8_t* d = destination.pixels_ + size_t(y) * destination.stride_;
        for (int x = 0; x < width_; ++x) {
            if (from == 1) {
                uint8_t i = s[x];
                if (bits == 16) {
                    reinterpret_cast<uint16_t*>(d)[x] = lookup16[i];
                } else {
                    const RGBQUAD& q = colourTable_[i < colourCount_ ? i : 0];
                    d[3 * x] = q.rgbBlue;
                    d[3 * x + 1] = q.rgbGreen;
                    d[3 * x + 2] = q.rgbRed;
                }
            } else if (from == 2) {
                unsigned p = reinterpret_cast<const uint16_t*>(s)[x];
                // Unpacks the same layout; the low three bits are lost. 32264 comes back as blue
                // 64, green 128 and red 248.
                d[3 * x] = static_cast<uint8_t>((p * 8) & 0xF8);
                d[3 * x + 1] = static_cast<uint8_t>((p / 4) & 0xF8);
                d[3 * x + 2] = static_cast<uint8_t>((p / 128) & 0xF8);
            } else {
                const uint8_t* q = s + 3 * x;
                reinterpret_cast<uint16_t*>(d)[x] =
                    static_cast<uint16_t>((q[2] / 8) * 1024 + (q[1] / 8) * 32 + q[0] / 8);
            }
        }
    }
    return 1;
}

// Abandons a decode in progress but keeps the pixels delivered so far; the next DecodeBlock starts
// a new image.
void CDib::EndDecode() {
    decodeState_ = 0;
    decoder_.Release();
}

kvResult CDib::DecodeBlock(CFile& stream, int depth, int formatCode, const RGBQUAD* palette, int count,
                           int sizeHint) {
    // State 0 starts a new block and drops the old image, 1 still has to choose a codec, 2 is
    // decoding. After kMoreData or a progressive pass the state stays 2, so the next call keeps
    // the partial image and goes straight to the decoder.
    if (decodeState_ == 0) {
        if (!IsEmpty()) {
            FreePixels();
            uint8_t* none = nullptr;
            (void)none;
            ResetMembers();
        }
        decodeState_ = 1;
    }
    if (decodeState_ == 1) {
        int t = CodecTypeOf(formatCode);
        if (t == kCodecUnrecognised) {
            decoder_.Release();
            return kUnsupportedVersion;
        }
        decoder_.Select(t, KindOf(formatCode));
        decodeState_ = 2;
    }
    if (decodeState_ != 2) {
        return kOk;
    }
    kvResult r = decoder_.Decode(&dib_, stream, depth, palette, count, sizeHint);
    if (r == kMoreData || r == kProgressivePass) {
        // keep decoding on the next call
    } else if (r == kOk) {
        decoder_.Release();
        decodeState_ = 0;
    } else {
        decoder_.Release();
        decodeState_ = 0;
        // The component model's general failures (kFail up to kMoreData) return at once.
        if (static_cast<uint32_t>(r) >= static_cast<uint32_t>(kFail) &&
            static_cast<uint32_t>(r) < static_cast<uint32_t>(kMoreData)) {
            return r;
        }
        // A failed block leaves what was delivered (if anything) in the image.
        if (dib_) {
            external_ = false;
            ReadHeader();
        }
        return r;
    }
    // The decoder filled dib_ directly, so the members derived from the header are refreshed after
    // each pass, not just at the end.
    if (dib_) {
        external_ = false;
        ReadHeader();
        // An 8-bit image is drawn with the colours stored in its own block; the caller's palette
        // is used just for deeper images.
        if (bytesPerPixel_ == 1) {
            SetPaletteEntries(colourTable_, 256);
        } else if (palette) {
            SetPaletteEntries(palette, count);
        }
        origin_ = DefaultOrigin();
    }
    return r;
}

kvResult CDib::LoadFile(const char* path, int depth, int formatCode, const RGBQUAD* palette, int count,
                        int length) {
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) {
        return kIOError;
    }
    (void)length;
    kvResult r;
    // Runs through the progressive passes without showing them. kMoreData ends the loop too and
    // goes back to the caller.
    do {
        r = DecodeBlock(file, depth, formatCode, palette, count, length);
    } while (r == kProgressivePass);
    return r;
}

int CDib::EncodeBlock(CFile& stream, int depth, int formatCode, int quality, const RGBQUAD* palette,
                      int count) const {
    // Conversion goes into a temporary, so this image stays unchanged. The encoder receives the
    // packed block and not pixels_, which means the pixels have to lie inside that block.
    CDib temporary(paletteMode_);
    if (NeedsConversion(formatCode, depth, bytesPerPixel_)) {
        if (!ConvertTo(temporary, depth, palette, count)) {
            return 0;
        }
    }
    int t = CodecTypeOf(formatCode);
    if (t == kCodecUnrecognised) {
        return 0;
    }
    BubbleEncoder encoder(t, KindOf(formatCode));
    const CDib& source = temporary.IsEmpty() ? *this : temporary;
    return encoder.Encode(stream, source.dib_, quality);
}

}  // namespace kuvo
