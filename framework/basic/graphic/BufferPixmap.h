#pragma once
// The memory pixmap: pixels in memory it allocates itself, or in memory a caller hands it (a DIB
// section, another pixmap's rows, an image object's pixels).
#include <memory>
#include <vector>

#include "basic/graphic/Palette.h"
#include "basic/graphic/Pixmap.h"

namespace kuvo {

class BufferPixmap : public Pixmap {
public:
    // The largest pixel block a pixmap allocates or attaches (row bytes and offsets stay within
    // a signed 32-bit value); larger sizes are refused.
    static constexpr uint64_t kMaxBytes = 0x7FFFFFFF;

    BufferPixmap();
    // With bits: a view over them (Attach); without: new pixels (Create).
    BufferPixmap(int32_t width, int32_t height, PixelFormat format, bool topDown = false,
                 const Palette* palette = nullptr, uint8_t* bits = nullptr, uint32_t rowBytes = 0,
                 bool owns = false);
    // Deep copies in new memory.
    explicit BufferPixmap(const Pixmap* source);
    explicit BufferPixmap(const Pixmap& source);
    BufferPixmap(const BufferPixmap& source);
    ~BufferPixmap() override;

    Pixmap& CopyFrom(const Pixmap& source) override;
    bool Create(int32_t width, int32_t height, PixelFormat format, const Palette* palette = nullptr,
                bool topDown = false) override;
    void Clear() override;
    uint8_t* GetBits() const override { return firstPixel_; }
    uint8_t* GetPixelAddress(int32_t x, int32_t y) const override;
    Size GetSize() const override { return size_; }
    int32_t GetWidth() const override { return size_.width; }
    int32_t GetHeight() const override { return size_.height; }
    int32_t GetBitsPerPixel() const override { return bitsPerPixel_; }
    int32_t GetBytesPerPixel() const override { return bytesPerPixel_; }
    uint32_t GetRowBytes() const override { return rowBytes_; }
    bool IsTopDown() const override { return topDown_; }
    Rect GetBounds() const override { return bounds_; }
    void SetBounds(const Rect& rect) override;
    PixelFormat GetFormat() const override { return format_; }
    Palette* GetPalette() const override { return palette_.get(); }
    Pixmap* CreateSubPixmap(const Rect& rect) const override;
    void CopyPixels(const Pixmap& source, const Point& point, const Point& keyPoint = Point(-1, -1)) override;
    // Copies only the source's rectangle (in the source's coordinates, clipped to it) so that
    // its top-left corner lands on point.
    void CopyPixels(const Pixmap& source, const Point& point, const Rect& sourceRect);
    Pixmap* Clone() const override;
    Pixmap& operator=(const Pixmap& source) override { return CopyFrom(source); }
    BufferPixmap& operator=(const BufferPixmap& source) {
        CopyFrom(source);
        return *this;
    }

    // Views caller memory. Refused (the pixmap stays empty, false) for a zero or negative size,
    // an unknown format, a stride shorter than a row, or a block above kMaxBytes.
    bool Attach(int32_t width, int32_t height, PixelFormat format, bool topDown, uint8_t* bits,
                uint32_t rowBytes, const Palette* palette, bool owns);
    // Frees owned bits, the row table and the palette; the pixmap becomes empty.
    void FreeBits();
    // Forgets the bits without freeing them (they stay with whoever gave them), then FreeBits.
    void DropBits();

    // The stride Create gives a row of this width and format (whole bytes, then a multiple of 4)
    // and the bytes of the whole block, computed in 64 bits. False for a zero or negative size,
    // an unknown format, or a block above kMaxBytes.
    static bool ComputeLayout(int32_t width, int32_t height, PixelFormat format, uint32_t* rowBytes,
                              uint64_t* totalBytes);
    // Bytes that hold the pixels of one row: (width x bits + 7) / 8.
    static uint64_t RowDataBytes(int32_t width, int32_t bitsPerPixel) {
        return (uint64_t(uint32_t(width)) * uint32_t(bitsPerPixel) + 7) / 8;
    }

protected:
    // Where Create takes its block of pixels and gives it back: the heap. A pixmap that takes its
    // blocks elsewhere overrides both and calls FreeBits() in its own destructor (the base's
    // destructor frees with the base's DeleteBits).
    virtual uint8_t* NewBits(size_t bytes);
    virtual void DeleteBits(uint8_t* bits, size_t bytes);

    void Reset();
    void BuildRowTable();
    // Stores the layout shared by Create and Attach.
    void SetLayout(int32_t width, int32_t height, PixelFormat format, bool topDown, uint8_t* bits,
                   uint32_t rowBytes, bool owns);

    uint8_t* bits_ = nullptr;
    uint8_t* firstPixel_ = nullptr;
    std::vector<uint8_t*> rowTable_;
    Rect bounds_;
    Size size_;
    uint32_t rowBytes_ = 0;
    int32_t bitsPerPixel_ = 0;
    int32_t bytesPerPixel_ = 0;
    bool topDown_ = false;
    PixelFormat format_ = kNoFormat;
    std::unique_ptr<Palette> palette_;
    Size fullSize_;
    bool ownsBits_ = false;
    size_t createdBytes_ = 0;  // bits of Create's own (NewBits): their size; 0 for attached bits
};

}  // namespace kuvo
