#pragma once
// A Framework pixmap over the pixels of an image object: a view, not a copy, holding a reference
// to the image for as long as it lives.
#include "basic/graphic/BufferPixmap.h"
#include "basic/graphic/FormatConverter.h"
#include "runtime/ImageInterface.h"

namespace kuvo {

class ImagePixmap : public BufferPixmap {
public:
    explicit ImagePixmap(kvIImage* image) : image_(ComPtr<kvIImage>::Share(image)) {
        if (!image) return;
        int32_t width = 0, height = 0, rowBytes = 0;
        uint32_t format = 0;
        uint8_t topDown = 0;
        uint8_t* bits = nullptr;
        if (image->GetWidth(&width) < 0 || image->GetHeight(&height) < 0 || image->GetFormat(&format) < 0 ||
            image->GetRowBytes(&rowBytes) < 0 || image->IsTopDown(&topDown) < 0 ||
            image->GetBits(&bits) < 0 || !bits || rowBytes <= 0)
            return;
        Attach(width, height, PixelFormat(format), topDown != 0, bits, uint32_t(rowBytes), nullptr, false);
    }
    ~ImagePixmap() override { DropBits(); }
    ImagePixmap(const ImagePixmap&) = delete;
    ImagePixmap& operator=(const ImagePixmap&) = delete;
    bool IsEmpty() const { return GetBits() == nullptr; }

private:
    ComPtr<kvIImage> image_;
};

// The pixels of source in target (same size, any formats). The converter leaves one 32-bit format
// to another alone: those channels are put in place here, the letters of a 32-bit format naming
// its bytes in memory order. A pair the converter refuses throws its InvalidArgException.
inline void ConvertPixels(const Pixmap& source, Pixmap& target) {
    const PixelFormat from = source.GetFormat(), to = target.GetFormat();
    if (!IsFormat32(from) && IsFormat32(to) && to != kFormatBGRA) {
        // The converter writes every 32-bit code as blue, green, red, alpha: into 'BGRA' first.
        BufferPixmap bgra(source.GetWidth(), source.GetHeight(), kFormatBGRA, source.IsTopDown());
        FormatConverter(&source, &bgra, source.GetPalette()).Convert();
        ConvertPixels(bgra, target);
        return;
    }
    if (IsFormat32(from) && from != kFormatBGRA && !IsFormat32(to)) {
        // And reads every 32-bit code so: the channels put in 'BGRA' order first.
        BufferPixmap bgra(source.GetWidth(), source.GetHeight(), kFormatBGRA, source.IsTopDown());
        ConvertPixels(source, bgra);
        FormatConverter(&bgra, &target, nullptr).Convert();
        return;
    }
    if (from == to || !IsFormat32(from) || !IsFormat32(to)) {
        FormatConverter(&source, &target, source.GetPalette()).Convert();
        return;
    }
    int at[4] = {0, 1, 2, 3};  // the source byte of each target byte
    for (int t = 0; t < 4; ++t)
        for (int f = 0; f < 4; ++f)
            if (((to >> (24 - 8 * t)) & 0xFF) == ((from >> (24 - 8 * f)) & 0xFF)) at[t] = f;
    for (int32_t y = 0; y < source.GetHeight() && y < target.GetHeight(); ++y) {
        const uint8_t* in = source.GetPixelAddress(0, y);
        uint8_t* out = target.GetPixelAddress(0, y);
        for (int32_t x = 0; x < source.GetWidth() && x < target.GetWidth(); ++x, in += 4, out += 4)
            for (int t = 0; t < 4; ++t) out[t] = in[at[t]];
    }
}

}  // namespace kuvo
