#pragma once
// A memory pixmap whose pixels are a GDI DIB section, so that the platform can draw it and draw
// into it. Pixmaps created here are bottom-up; an adopted bitmap keeps its own row order.
#include <windows.h>

#include "basic/graphic/BufferPixmap.h"

namespace kuvo {

class PDNativePixmap : public BufferPixmap {
public:
    PDNativePixmap() = default;
    ~PDNativePixmap() override;
    PDNativePixmap(const PDNativePixmap&) = delete;
    PDNativePixmap& operator=(const PDNativePixmap&) = delete;

    // A DIB section of the size and format (topDown is not used: the section is bottom-up).
    // False for a zero size, a format without a bit count, or an indexed format without palette
    // entries; MemoryException when GDI cannot make it.
    bool Create(int32_t width, int32_t height, PixelFormat format, const Palette* palette = nullptr,
                bool topDown = false) override;
    // Detaches and deletes the bitmap.
    void Clear() override;
    virtual HBITMAP GetHandle() const { return bitmap_; }

    // Adopts a DIB section (deleted by Clear or the destructor) and describes its memory; a
    // null handle leaves the pixmap empty.
    void Attach(HBITMAP bitmap);
    // Forgets the bitmap without deleting it; the caller owns it and the pixmap is empty.
    HBITMAP Detach();

    using BufferPixmap::Attach;
    using BufferPixmap::operator=;

    // The DIB stride of a row: whole 32-bit words.
    static uint32_t DibRowBytes(int32_t width, int32_t bits) {
        return uint32_t((uint64_t(uint32_t(width)) * uint32_t(bits) + 31) / 32 * 4);
    }

protected:
    HBITMAP bitmap_ = nullptr;
};

}  // namespace kuvo
