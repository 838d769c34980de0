#pragma once
// The 3 x 3 sharpening pass that follows an interpolated render: the image I/O renderer and the
// viewer's smooth renderer run the same filter on their intermediate image.
#include <cstdint>

namespace kuvo {

// Sharpens width x height pixels of `bytesPerPixel` bytes from src into dst (rows stride bytes
// apart). The first and last row and the first and last pixel of every other row are copied;
// every other byte becomes max(0, 104 C - 5 S) >> 6, clamped to 255, where C is the byte and S
// the sum of the same byte over the eight neighbours. The weights add up to 64/64, so flat areas
// stay as they are. Needs SSE2 (the callers run it with their packed-integer loops only).
void SharpenPixels(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height,
                   int bytesPerPixel);
// The same pass over rows firstRow to endRow - 1 of the image only (clipped to 0..height), so that
// a caller may sharpen an image band by band as its rows become final: row y reads rows y - 1 to
// y + 1 of src.
void SharpenRows(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int width, int height,
                 int bytesPerPixel, int firstRow, int endRow);

}  // namespace kuvo
