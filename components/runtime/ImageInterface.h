#pragma once
// The image interface: pixels cross library boundaries only as image objects. Also the palette
// interface they hand out, and the image slot by which images are passed to a transform.
#include "basic/graphic/Geometry.h"
#include "basic/graphic/PaletteInterface.h"
#include "basic/graphic/PixelFormat.h"
#include "object/Unknown.h"

namespace kuvo {
// {0760DF1E-5EA5-49F5-9B54-5E7739558E35}
inline constexpr GUID IID_kvIImage =
    KUVO_GUID(0x0760DF1E, 0x5EA5, 0x49F5, 0x9B, 0x54, 0x5E, 0x77, 0x39, 0x55, 0x8E, 0x35);
}  // namespace kuvo

// Coordinates are the image's own; row 0 is the top row. Every slot returns a result code:
// kFail when the object holds no pixmap, kNullPointer for a null out-pointer.
struct kvIImage : kvIUnknown {
    // New pixels (not cleared) unless width, height, format, row order and palette are what is
    // held; kInvalidArg for a refused size or format, kOutOfMemory when memory runs out.
    virtual kvResult STDMETHODCALLTYPE Create(int32_t width, int32_t height, uint32_t format,
                                              kvIPalette* palette, bool topDown) = 0;
    virtual kvResult STDMETHODCALLTYPE Free() = 0;
    // The lowest-addressed row at the left column (the last row for a bottom-up image).
    virtual kvResult STDMETHODCALLTYPE GetBits(uint8_t** bits) = 0;
    virtual kvResult STDMETHODCALLTYPE GetSize(kuvo::SizeRecord* size) = 0;
    virtual kvResult STDMETHODCALLTYPE GetWidth(int32_t* width) = 0;
    virtual kvResult STDMETHODCALLTYPE GetHeight(int32_t* height) = 0;
    virtual kvResult STDMETHODCALLTYPE GetBytesPerPixel(int32_t* bytesPerPixel) = 0;
    virtual kvResult STDMETHODCALLTYPE GetFormat(uint32_t* format) = 0;
    virtual kvResult STDMETHODCALLTYPE GetRowBytes(int32_t* rowBytes) = 0;
    virtual kvResult STDMETHODCALLTYPE IsTopDown(uint8_t* topDown) = 0;
    // A copy of the image's palette in a new palette object (null when it has none).
    virtual kvResult STDMETHODCALLTYPE GetPalette(kvIPalette** palette) = 0;
    // A new image with its own copy of the pixels.
    virtual kvResult STDMETHODCALLTYPE Clone(kvIImage** image) = 0;
    // A new image sharing this one's pixels for the rectangle, clipped to the image; it keeps
    // this image alive. kInvalidArg when nothing of the rectangle lies inside the image.
    virtual kvResult STDMETHODCALLTYPE CreateSubImage(kvIImage** image, const kuvo::RectRecord* rect) = 0;
};

namespace kuvo {

// Images passed to a transform's execute operation, in arrays of consecutive records: the image
// kind ('fhmi', 'vsph', 'equi', 'flat', ...) and the image. Input images are borrowed for the call.
struct ImageSlot {
    uint32_t kind;
    kvIImage* image;
};

}  // namespace kuvo
