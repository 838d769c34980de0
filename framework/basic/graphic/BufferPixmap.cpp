/*
 * Holds pixels as one block of rows, either allocated by Create or supplied to Attach, and
 * addresses them through a table of row pointers. Create and Attach both empty the pixmap, check
 * the sizes, store the layout and build the table; SetBounds narrows the visible area and builds
 * the table again. Because callers work with logical rows counted from the top, copying does not
 * depend on whether the memory runs top-down or bottom-up. Views made by CreateSubPixmap borrow
 * this memory, so they must not be used after it is freed.
 */
#include "basic/graphic/BufferPixmap.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kuvo {

namespace {

// A pixmap keeps its own copy of a palette that has entries; an empty one is no palette.
std::unique_ptr<Palette> CopyPalette(const Palette* palette) {
    if (!palette || palette->GetEntryCount() == 0) return nullptr;
    return std::make_unique<Palette>(*palette);
}

}  // namespace

BufferPixmap::BufferPixmap() = default;

BufferPixmap::BufferPixmap(int32_t width, int32_t height, PixelFormat format, bool topDown,
                           const Palette* palette, uint8_t* bits, uint32_t rowBytes, bool owns) {
    // A refused size or failed allocation cannot be returned from here; it shows as an empty
    // pixmap whose GetBits() is null.
    if (bits)
        Attach(width, height, format, topDown, bits, rowBytes, palette, owns);
    else
        Create(width, height, format, palette, topDown);
}

BufferPixmap::BufferPixmap(const Pixmap* source) {
    if (source) CopyFrom(*source);
}

BufferPixmap::BufferPixmap(const Pixmap& source) { CopyFrom(source); }

// A memberwise copy would share the bits and free them twice, so the bases start fresh and
// CopyFrom fills new memory.
BufferPixmap::BufferPixmap(const BufferPixmap& source) : Object(), Pixmap() { CopyFrom(source); }

BufferPixmap::~BufferPixmap() { FreeBits(); }

bool BufferPixmap::ComputeLayout(int32_t width, int32_t height, PixelFormat format, uint32_t* rowBytes,
                                 uint64_t* totalBytes) {
    int32_t bits = PixelFormatBits(format);
    if (width <= 0 || height <= 0 || bits == 0) return false;
    // Rounds the row up to a multiple of 4: 10 pixels at 24 bits need 30 bytes and get 32, so 5
    // rows take 160.
    uint64_t stride = (RowDataBytes(width, bits) + 3) & ~uint64_t(3);
    uint64_t total = stride * uint64_t(uint32_t(height));  // both below 2^35: no overflow
    if (stride > kMaxBytes || total > kMaxBytes) return false;
    if (rowBytes) *rowBytes = uint32_t(stride);
    if (totalBytes) *totalBytes = total;
    return true;
}

// Frees no pixels; owned bits must be released first, as FreeBits does, or they leak.
void BufferPixmap::Reset() {
    bits_ = nullptr;
    firstPixel_ = nullptr;
    rowTable_.clear();
    rowTable_.shrink_to_fit();
    bounds_ = Rect();
    size_ = Size();
    rowBytes_ = 0;
    bitsPerPixel_ = 0;
    bytesPerPixel_ = 0;
    topDown_ = false;
    format_ = kNoFormat;
    palette_.reset();
    fullSize_ = Size();
    ownsBits_ = false;
    createdBytes_ = 0;
}

// The bytes are not initialised, so a new pixmap has undefined content until something is drawn or
// copied into it.
uint8_t* BufferPixmap::NewBits(size_t bytes) { return new uint8_t[bytes]; }

void BufferPixmap::DeleteBits(uint8_t* bits, size_t) { delete[] bits; }

void BufferPixmap::FreeBits() {
    if (ownsBits_) {
        // A non-zero size marks a block from NewBits, which has to go back through its
        // counterpart. Owned bits given to Attach have size 0 and are freed with delete[], so they
        // must come from new uint8_t[].
        if (createdBytes_)
            DeleteBits(bits_, createdBytes_);
        else
            delete[] bits_;
    }
    bits_ = nullptr;
    Reset();
}

void BufferPixmap::DropBits() {
    // With ownership cleared first, FreeBits skips the release and only resets the fields.
    ownsBits_ = false;
    FreeBits();
}

void BufferPixmap::SetLayout(int32_t width, int32_t height, PixelFormat format, bool topDown, uint8_t* bits,
                             uint32_t rowBytes, bool owns) {
    bounds_ = Rect(0, 0, width, height);
    // size_ follows the bounds later on, while fullSize_ keeps the size of the whole block for
    // checks and row arithmetic.
    size_ = fullSize_ = Size(width, height);
    format_ = format;
    topDown_ = topDown;
    bitsPerPixel_ = PixelFormatBits(format);
    // Formats below 8 bits get 0 here; CopyPixels turns those away, while CopyFrom copies them by
    // whole row bytes.
    bytesPerPixel_ = bitsPerPixel_ / 8;
    bits_ = bits;
    rowBytes_ = rowBytes;
    ownsBits_ = owns;
    createdBytes_ = 0;
}

bool BufferPixmap::Create(int32_t width, int32_t height, PixelFormat format, const Palette* palette,
                          bool topDown) {
    // Only a request for exactly what is held keeps the pixels: another row order or palette
    // changes what the bytes mean.
    if (bits_ && width == GetWidth() && height == GetHeight() && format == GetFormat() &&
        topDown == IsTopDown() && SamePalette(palette, GetPalette()))
        return true;
    // The old pixels go before the new size is checked, so any failure below leaves the pixmap
    // empty.
    FreeBits();
    uint32_t rowBytes = 0;
    uint64_t total = 0;
    if (!ComputeLayout(width, height, format, &rowBytes, &total)) return false;
    uint8_t* bits = nullptr;
    try {
        bits = NewBits(size_t(total));
    } catch (...) {
        return false;
    }
    try {
        SetLayout(width, height, format, topDown, bits, rowBytes, true);
        // Must follow SetLayout, which zeroes it, and precede the steps that can throw, so that
        // the handler's FreeBits returns the block through DeleteBits.
        createdBytes_ = size_t(total);
        palette_ = CopyPalette(palette);
        BuildRowTable();
    } catch (...) {
        FreeBits();
        return false;
    }
    return true;
}

bool BufferPixmap::Attach(int32_t width, int32_t height, PixelFormat format, bool topDown, uint8_t* bits,
                          uint32_t rowBytes, const Palette* palette, bool owns) {
    FreeBits();
    uint32_t minimum = 0;
    // Ownership passes only on success: after a false result the bits still belong to the caller,
    // even with owns set.
    if (!bits || !ComputeLayout(width, height, format, &minimum, nullptr)) return false;
    // The stride need not be a multiple of 4 and may exceed the row; it only has to cover the
    // row's pixel bytes.
    if (uint64_t(rowBytes) < RowDataBytes(width, PixelFormatBits(format)) ||
        uint64_t(rowBytes) * uint32_t(height) > kMaxBytes)
        return false;
    try {
        SetLayout(width, height, format, topDown, bits, rowBytes, owns);
        palette_ = CopyPalette(palette);
        BuildRowTable();
    } catch (...) {
        // FreeBits would delete memory the caller still counts as its own.
        DropBits();
        return false;
    }
    return true;
}

// Makes entry y point at visible row y counted from the top, whichever way the memory runs. It has
// to run after every change of bits, stride or bounds.
void BufferPixmap::BuildRowTable() {
    rowTable_.assign(size_t(size_.height), nullptr);
    if (!bits_ || size_.height <= 0) {
        firstPixel_ = nullptr;
        return;
    }
    const ptrdiff_t stride = ptrdiff_t(rowBytes_);
    const ptrdiff_t column = ptrdiff_t(bytesPerPixel_) * bounds_.left;
    if (topDown_) {
        firstPixel_ = bits_ + column + stride * bounds_.top;
        for (int32_t y = 0; y < size_.height; ++y) rowTable_[y] = firstPixel_ + stride * y;
    } else {
        // Bottom-up memory starts with the last row. With 10 rows of 32 bytes and bounds from 2 to
        // 6, the top visible row lies at 7 x 32 and the last at 4 x 32. firstPixel_ takes the
        // latter, the lowest address of the visible area.
        firstPixel_ = bits_ + stride * (fullSize_.height - bounds_.bottom) + column;
        uint8_t* top = bits_ + stride * (fullSize_.height - bounds_.top - 1) + column;
        for (int32_t y = 0; y < size_.height; ++y) rowTable_[y] = top - stride * y;
    }
}

void BufferPixmap::Clear() { FreeBits(); }

uint8_t* BufferPixmap::GetPixelAddress(int32_t x, int32_t y) const {
    // The unsigned casts turn negative coordinates into huge ones, so one comparison covers both
    // ends. Coordinates count from the corner of the bounds.
    if (uint32_t(x) >= uint32_t(size_.width) || uint32_t(y) >= uint32_t(size_.height) || rowTable_.empty())
        return nullptr;
    return rowTable_[y] + ptrdiff_t(x) * bytesPerPixel_;
}

void BufferPixmap::SetBounds(const Rect& rect) {
    // The rectangle is in coordinates of the whole block, not of the present bounds, so a narrowed
    // pixmap can be widened again. An empty or overreaching one is ignored.
    if (rect.left < 0 || rect.top < 0 || rect.left >= rect.right || rect.top >= rect.bottom ||
        rect.right > fullSize_.width || rect.bottom > fullSize_.height)
        return;
    bounds_ = rect;
    size_ = rect.GetSize();
    BuildRowTable();
}

Pixmap& BufferPixmap::CopyFrom(const Pixmap& source) {
    if (&source == this) return *this;
    // A source inside this pixmap's own memory (one of its sub-pixmaps) would lose its pixels
    // when this pixmap makes new ones: copy it out first.
    const uint8_t* from = source.GetBits();
    if (bits_ && from >= bits_ && from < bits_ + uint64_t(rowBytes_) * uint32_t(fullSize_.height)) {
        // The copy has memory of its own, so the second call does not come back here.
        BufferPixmap copy(source);
        return CopyFrom(copy);
    }
    // A matching layout keeps the present memory, so an attached pixmap is then written in place.
    // An empty source is refused after the old pixels are freed, leaving this pixmap empty too.
    if (!Create(source.GetWidth(), source.GetHeight(), source.GetFormat(), source.GetPalette(),
                source.IsTopDown()))
        return *this;
    if (GetBits() && source.GetBits()) {
        // Rows go by their logical index, so a copy between row orders stays upright; only the
        // bytes that hold pixels are read, so a narrowed source is never read past its rows.
        const size_t n = size_t(RowDataBytes(GetWidth(), GetBitsPerPixel()));
        for (int32_t y = 0; y < GetHeight(); ++y) {
            const uint8_t* from = source.GetPixelAddress(0, y);
            uint8_t* to = GetPixelAddress(0, y);
            if (from && to) std::memcpy(to, from, n);
        }
    }
    return *this;
}

// The caller deletes the result, which owns no pixels and must not outlive this pixmap's memory.
Pixmap* BufferPixmap::CreateSubPixmap(const Rect& rect) const {
    if (!GetBits()) return nullptr;
    // The rectangle is read in this pixmap's own coordinates, like every other operation;
    // nothing of it may be left after clipping, or the caller would get the whole area.
    Rect r(std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, GetWidth()),
           std::min(rect.bottom, GetHeight()));
    if (r.left >= r.right || r.top >= r.bottom) return nullptr;
    auto* sub = new (std::nothrow) BufferPixmap();
    if (!sub) return nullptr;
    // The view starts at the bounds' memory: its whole bitmap is this pixmap's visible area.
    if (!sub->Attach(GetWidth(), GetHeight(), GetFormat(), IsTopDown(), GetBits(), GetRowBytes(),
                     GetPalette(), false)) {
        delete sub;
        return nullptr;
    }
    sub->SetBounds(r);
    return sub;
}

void BufferPixmap::CopyPixels(const Pixmap& source, const Point& point, const Point& keyPoint) {
    // Formats have to match, since bytes are copied without conversion.
    if (source.GetFormat() != GetFormat() || !GetBits() || !source.GetBits() || &source == this) return;
    // A negative point skips source pixels instead of moving the target. At (-3, 2), a source 10
    // wide starts at its column 3 and lands at (0, 2), 7 pixels wide if the target has room.
    const Point offset(std::max(0, -point.x), std::max(0, -point.y));
    const Point start(std::max(0, point.x), std::max(0, point.y));
    if (offset.x > source.GetWidth() || offset.y > source.GetHeight() || start.x > GetWidth() ||
        start.y > GetHeight())
        return;
    const int32_t countX = std::min(GetWidth() - start.x, source.GetWidth() - offset.x);
    const int32_t countY = std::min(GetHeight() - start.y, source.GetHeight() - offset.y);
    const int32_t bpp = GetBytesPerPixel();
    if (countX <= 0 || countY <= 0 || bpp == 0) return;
    // The source pixel at keyPoint gives the transparent colour. A point outside the source, like
    // the default (-1, -1), yields null and whole rows are copied.
    const uint8_t* key = source.GetPixelAddress(keyPoint.x, keyPoint.y);
    for (int32_t y = 0; y < countY; ++y) {
        const uint8_t* from = source.GetPixelAddress(offset.x, offset.y + y);
        uint8_t* to = GetPixelAddress(start.x, start.y + y);
        if (!from || !to) continue;
        if (!key) {
            // Not memcpy, because the source may be a view of this same memory and the two
            // stretches of a row may overlap.
            std::memmove(to, from, size_t(countX) * bpp);
            continue;
        }
        for (int32_t x = 0; x < countX; ++x, from += bpp, to += bpp)
            if (std::memcmp(from, key, bpp) != 0) std::memcpy(to, from, bpp);
    }
}

void BufferPixmap::CopyPixels(const Pixmap& source, const Point& point, const Rect& sourceRect) {
    // The temporary view does the clipping and is deleted on return without touching the source's
    // pixels. A rectangle wholly outside gives null, and nothing is copied.
    std::unique_ptr<Pixmap> part(source.CreateSubPixmap(sourceRect));
    if (!part) return;
    // A rectangle reaching left of or above the source moves the copy as far.
    Point at(point.x + std::max(0, -sourceRect.left), point.y + std::max(0, -sourceRect.top));
    CopyPixels(*part, at);
}

Pixmap* BufferPixmap::Clone() const {
    auto* copy = new (std::nothrow) BufferPixmap();
    if (!copy) return nullptr;
    copy->CopyFrom(*this);
    // Tells a failed copy from an empty original, which clones to an empty pixmap rather than
    // null.
    if (GetBits() && !copy->GetBits()) {
        delete copy;
        return nullptr;
    }
    return copy;
}

}  // namespace kuvo
