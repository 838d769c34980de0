#pragma once
// The image interface as the transforms use it (replaced by the image objects' own header).
#include <cstdint>

#include "object/Unknown.h"

struct kvIPalette;

namespace kuvo {
// {0760DF1E-5EA5-49F5-9B54-5E7739558E35}
inline constexpr GUID IID_kvIImage =
    KUVO_GUID(0x0760DF1E, 0x5EA5, 0x49F5, 0x9B, 0x54, 0x5E, 0x77, 0x39, 0x55, 0x8E, 0x35);

struct SizeRecord {
    int32_t width;
    int32_t height;
};

// Right and bottom exclusive, in the image's own coordinates.
struct RectRecord {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
}  // namespace kuvo

struct kvIImage : kvIUnknown {
    virtual kvResult STDMETHODCALLTYPE Create(int32_t width, int32_t height, uint32_t format, kvIPalette* palette,
                                              bool topDown) = 0;
    virtual kvResult STDMETHODCALLTYPE Free() = 0;
    virtual kvResult STDMETHODCALLTYPE GetBits(uint8_t** bits) = 0;
    virtual kvResult STDMETHODCALLTYPE GetSize(kuvo::SizeRecord* size) = 0;
    virtual kvResult STDMETHODCALLTYPE GetWidth(int32_t* width) = 0;
    virtual kvResult STDMETHODCALLTYPE GetHeight(int32_t* height) = 0;
    virtual kvResult STDMETHODCALLTYPE GetBytesPerPixel(int32_t* bytes) = 0;
    virtual kvResult STDMETHODCALLTYPE GetFormat(uint32_t* format) = 0;
    virtual kvResult STDMETHODCALLTYPE GetRowBytes(int32_t* rowBytes) = 0;
    virtual kvResult STDMETHODCALLTYPE IsTopDown(uint8_t* topDown) = 0;
    virtual kvResult STDMETHODCALLTYPE GetPalette(kvIPalette** palette) = 0;
    virtual kvResult STDMETHODCALLTYPE Clone(kvIImage** image) = 0;
    virtual kvResult STDMETHODCALLTYPE CreateSubImage(kvIImage** image, const kuvo::RectRecord* rect) = 0;
};

namespace kuvo {
// One image handed to a transform's Execute: its kind ('fhmi', 'vsph', 'flat', ...) and the image.
// Input images are borrowed for the call. An output slot may hold no image: the transform then
// creates the output and stores it here, and the caller receives its one reference.
struct ImageSlot {
    uint32_t kind;
    kvIImage* image;
};
}  // namespace kuvo
