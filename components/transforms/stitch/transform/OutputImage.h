/*
 * Declares an in-memory image that keeps its pixels in a vector and their description in a few
 * plain fields beside it. Callers reach both only through the kvIImage methods, which pass values
 * back through pointers and leave the return value free for a kvResult.
 */
#pragma once
// The image object the stitch transform hands out when the caller's output slot holds none: a
// 32-bit picture in memory, rows from the top.
#include <vector>

#include "runtime/ImageInterface.h"

namespace kuvo {

// Unknown is a virtual base, so a class that reaches it by several paths still holds one copy of
// it.
class OutputImage : public kvIImage, public virtual Unknown {
public:
    OutputImage();
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE Create(int32_t width, int32_t height, uint32_t format, kvIPalette* palette,
                                      bool topDown) override;
    kvResult STDMETHODCALLTYPE Free() override;
    kvResult STDMETHODCALLTYPE GetBits(uint8_t** bits) override;
    kvResult STDMETHODCALLTYPE GetSize(SizeRecord* size) override;
    kvResult STDMETHODCALLTYPE GetWidth(int32_t* width) override;
    kvResult STDMETHODCALLTYPE GetHeight(int32_t* height) override;
    kvResult STDMETHODCALLTYPE GetBytesPerPixel(int32_t* bytes) override;
    kvResult STDMETHODCALLTYPE GetFormat(uint32_t* format) override;
    kvResult STDMETHODCALLTYPE GetRowBytes(int32_t* rowBytes) override;
    kvResult STDMETHODCALLTYPE IsTopDown(uint8_t* topDown) override;
    kvResult STDMETHODCALLTYPE GetPalette(kvIPalette** palette) override;
    kvResult STDMETHODCALLTYPE Clone(kvIImage** image) override;
    kvResult STDMETHODCALLTYPE CreateSubImage(kvIImage** image, const RectRecord* rect) override;

private:
    // Owns the pixels, which go when the object goes; a resize that reallocates leaves earlier
    // pointers into it dangling.
    std::vector<uint8_t> bits_;
    // The defaults describe a 0 x 0 picture, in step with a vector that starts without bytes.
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t format_ = 0;
    bool topDown_ = true;
};

}  // namespace kuvo
