/*
 * Holds one BGRA picture in a single block of memory and hands out its address and layout through
 * result codes and out pointers. Create sizes the block and Free empties it; the getters report
 * whatever those two last left. Before Create and after Free there are no pixels, which GetBits
 * signals with both a null pointer and kFail.
 */
#include "OutputImage.h"

#include <new>

#include "basic/simple/Exception.h"

namespace kuvo {

OutputImage::OutputImage() {
    RegisterInterface(IID_kvIUnknown, static_cast<kvIImage*>(this));
    RegisterInterface(IID_kvIImage, static_cast<kvIImage*>(this));
}

kvResult OutputImage::Create(int32_t width, int32_t height, uint32_t format, kvIPalette*, bool topDown) {
    if (width <= 0 || height <= 0 || format != FourCC("BGRA")) return kInvalidArg;
    return Guarded([&]() -> kvResult {
        // Widening before multiplying matters: 16384 x 32768 x 4 is 2147483648, one more than
        // int32_t holds. The fields follow the allocation, so if it throws they keep their earlier
        // values.
        bits_.assign(size_t(width) * size_t(height) * 4, 0);
        width_ = width;
        height_ = height;
        format_ = format;
        topDown_ = topDown;
        return kOk;
    });
}

kvResult OutputImage::Free() {
    // Swapping with a temporary gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(bits_);
    width_ = height_ = 0;
    format_ = 0;
    return kOk;
}

kvResult OutputImage::GetBits(uint8_t** bits) {
    if (!bits) return kNullPointer;
    *bits = bits_.empty() ? nullptr : bits_.data();
    // The pointer handed out holds only until the next Create or Free.
    return bits_.empty() ? kFail : kOk;
}

kvResult OutputImage::GetSize(SizeRecord* size) {
    if (!size) return kNullPointer;
    size->width = width_;
    size->height = height_;
    return kOk;
}

kvResult OutputImage::GetWidth(int32_t* width) {
    if (!width) return kNullPointer;
    *width = width_;
    return kOk;
}

kvResult OutputImage::GetHeight(int32_t* height) {
    if (!height) return kNullPointer;
    *height = height_;
    return kOk;
}

kvResult OutputImage::GetBytesPerPixel(int32_t* bytes) {
    if (!bytes) return kNullPointer;
    *bytes = format_ ? 4 : 0;
    return kOk;
}

kvResult OutputImage::GetFormat(uint32_t* format) {
    if (!format) return kNullPointer;
    *format = format_;
    return kOk;
}

// Rows are packed without padding, so a width of 100 gives 400.
kvResult OutputImage::GetRowBytes(int32_t* rowBytes) {
    if (!rowBytes) return kNullPointer;
    *rowBytes = width_ * 4;
    return kOk;
}

kvResult OutputImage::IsTopDown(uint8_t* topDown) {
    if (!topDown) return kNullPointer;
    *topDown = topDown_ ? 1 : 0;
    return kOk;
}

kvResult OutputImage::GetPalette(kvIPalette** palette) {
    if (!palette) return kNullPointer;
    *palette = nullptr;
    return kOk;
}

// The out pointer is nulled so that a caller ignoring the refusal finds no stale pointer.
kvResult OutputImage::Clone(kvIImage** image) {
    if (!image) return kNullPointer;
    *image = nullptr;
    return kNoInterface;
}

kvResult OutputImage::CreateSubImage(kvIImage** image, const RectRecord*) {
    if (!image) return kNullPointer;
    *image = nullptr;
    return kNoInterface;
}

}  // namespace kuvo
