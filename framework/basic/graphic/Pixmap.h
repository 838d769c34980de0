#pragma once
// The pixmap: a rectangle of pixels of one pixel format in memory, reached row by row. All pixel
// work of the system programs against this interface; coordinates are relative to the bounds'
// top-left corner, and row 0 is the top row whatever the row order in memory.
#include <cstdint>

#include "basic/graphic/Geometry.h"
#include "basic/graphic/PixelFormat.h"

namespace kuvo {

class Palette;

class Pixmap : public virtual Object {
public:
    ~Pixmap() override = default;

    // Becomes a copy of the source: size, format, row order, palette and pixels.
    virtual Pixmap& CopyFrom(const Pixmap& source) = 0;
    // Allocates pixels (not cleared) and keeps its own copy of the palette; false when the size
    // or format is refused or memory runs out (the pixmap is then empty). Unchanged width,
    // height, format, row order and palette keep the present pixels.
    virtual bool Create(int32_t width, int32_t height, PixelFormat format, const Palette* palette = nullptr,
                        bool topDown = false) = 0;
    virtual void Clear() = 0;
    // The lowest-addressed row of the bounds at the bounds' left column.
    virtual uint8_t* GetBits() const = 0;
    // Null outside the bounds or on an empty pixmap.
    virtual uint8_t* GetPixelAddress(int32_t x, int32_t y) const = 0;
    virtual Size GetSize() const = 0;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual int32_t GetBitsPerPixel() const = 0;
    // 0 for the 1-bit and 4-bit formats.
    virtual int32_t GetBytesPerPixel() const = 0;
    virtual uint32_t GetRowBytes() const = 0;
    virtual bool IsTopDown() const = 0;
    // The visible rectangle, in coordinates of the whole bitmap.
    virtual Rect GetBounds() const = 0;
    // Narrows the view; a rectangle that is empty or not inside the whole bitmap is ignored.
    virtual void SetBounds(const Rect& rect) = 0;
    virtual PixelFormat GetFormat() const = 0;
    // The pixmap's own palette (not a copy), or null.
    virtual Palette* GetPalette() const = 0;
    // A new pixmap, owned by the caller, sharing this pixmap's memory for the rectangle (in this
    // pixmap's coordinates) clipped to it; null when nothing of the rectangle remains. It must
    // not outlive this pixmap's memory.
    virtual Pixmap* CreateSubPixmap(const Rect& rect) const = 0;
    // Copies the whole source (same format only) with its top-left corner at point, clipped to
    // both pixmaps; source pixels equal to the one at keyPoint are skipped (a key point outside
    // the source copies every pixel).
    virtual void CopyPixels(const Pixmap& source, const Point& point,
                            const Point& keyPoint = Point(-1, -1)) = 0;
    // A memory copy of this pixmap, owned by the caller; null when it cannot be made.
    virtual Pixmap* Clone() const = 0;
    virtual Pixmap& operator=(const Pixmap& source) = 0;
};

}  // namespace kuvo
