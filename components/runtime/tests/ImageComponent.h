#pragma once
// Interface of the image test component library, shared with the test program that loads it.
#include "runtime/ImageInterface.h"

// {3C4D5E6F-7A8B-4C9D-8E0F-1A2B3C4D5E60}
inline constexpr GUID IID_kvITestImages =
    KUVO_GUID(0x3C4D5E6F, 0x7A8B, 0x4C9D, 0x8E, 0x0F, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x60);
// {3C4D5E6F-7A8B-4C9D-8E0F-1A2B3C4D5E61}
inline constexpr GUID CLSID_TestImages =
    KUVO_GUID(0x3C4D5E6F, 0x7A8B, 0x4C9D, 0x8E, 0x0F, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x61);

// Pixel byte b of pixel (x, y) of the images the library makes; 8-bit images get a palette of
// kTestPaletteCount entries, entry i = (red i, green 255 - i, blue i / 2).
inline uint8_t TestPixelByte(int32_t x, int32_t y, int32_t b) { return uint8_t(x * 16 + y + b * 64); }
constexpr uint32_t kTestPaletteCount = 256;

struct kvITestImages : kvIUnknown {
    // A new image filled with the test pattern, made inside the library.
    virtual kvResult STDMETHODCALLTYPE MakeImage(int32_t width, int32_t height, uint32_t format, bool topDown,
                                                 kvIImage** image) = 0;
    // How many pixmaps of images made by MakeImage are alive.
    virtual int32_t STDMETHODCALLTYPE LivePixmaps() = 0;
    // Inverts every pixel byte of a caller's image through a view of it; gives the view's bits.
    virtual kvResult STDMETHODCALLTYPE Invert(kvIImage* image, uint8_t** viewBits) = 0;
    // Re-creates a caller's image through a view, with a palette of three entries (1, 2, 3),
    // (4, 5, 6), (7, 8, 9).
    virtual kvResult STDMETHODCALLTYPE Recreate(kvIImage* image, int32_t width, int32_t height,
                                                uint32_t format) = 0;
};
