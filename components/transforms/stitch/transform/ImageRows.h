#pragma once
// The pixels of the image objects a stitch run is handed: rows addressed from the top whatever
// their storage order, copied into and out of the stitcher's own pictures.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "StitchImage.h"
#include "basic/graphic/Geometry.h"
#include "runtime/ImageInterface.h"

namespace kuvo {

struct ImageRows {
    uint8_t* bits = nullptr;
    int32_t width = 0, height = 0, rowBytes = 0;
    bool topDown = true;
    uint8_t* Row(int y) const { return bits + ptrdiff_t(topDown ? y : height - 1 - y) * rowBytes; }
};

// kFail for an image without pixels, kInvalidArg for one that is not 'BGRA'.
inline kvResult ReadRows(kvIImage* image, ImageRows& rows) {
    if (!image) return kNullPointer;
    uint32_t format = 0;
    uint8_t topDown = 1;
    if (image->GetBits(&rows.bits) < 0 || !rows.bits) return kFail;
    if (image->GetWidth(&rows.width) < 0 || image->GetHeight(&rows.height) < 0 ||
        image->GetRowBytes(&rows.rowBytes) < 0 || image->GetFormat(&format) < 0 ||
        image->IsTopDown(&topDown) < 0)
        return kFail;
    if (format != FourCC("BGRA") || rows.width <= 0 || rows.height <= 0 || rows.rowBytes < rows.width * 4)
        return kInvalidArg;
    rows.topDown = topDown != 0;
    return kOk;
}

inline void CopyIn(const ImageRows& rows, StitchImage& image) {
    image.Create(rows.width, rows.height);
    for (int y = 0; y < rows.height; ++y) std::memcpy(image.Row(y), rows.Row(y), image.RowBytes());
}

inline void CopyOut(const StitchImage& image, const ImageRows& rows) {
    for (int y = 0; y < rows.height; ++y) std::memcpy(rows.Row(y), image.Row(y), image.RowBytes());
}

inline bool AllZero(const RectRecord& r) {
    return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
}

}  // namespace kuvo
