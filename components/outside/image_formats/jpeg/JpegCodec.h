#pragma once
// JPEG files through the JPEG library: header, EXIF orientation, decoding (whole or scaled down
// in the DCT for a preview) and encoding at a quality.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ImageFormat.h"

namespace kuvo {

// The JPEG library may use this much working memory for one image (the coefficients of a
// progressive file); a file that needs more is refused with kOutOfMemory.
constexpr long kJpegWorkBytes = 1L << 30;
// Progressive files of more scans than this are refused: each scan costs a pass over the image.
constexpr int kJpegMaxScans = 1000;

kvResult JpegReadHeader(const uint8_t* data, size_t size, ImageHeader& header);
kvResult JpegDecode(const uint8_t* data, size_t size, const ImageHeader& header, uint32_t index,
                    BufferPixmap& out);
kvResult JpegDecodePreview(const uint8_t* data, size_t size, const ImageHeader& header, BufferPixmap& out);
kvResult JpegEncode(const std::vector<BgraRows*>& images, int quality, std::vector<uint8_t>& out);

// The EXIF orientation (1 to 8) stated in an APP1 block's bytes, 0 when it states none.
uint16_t ExifOrientation(const uint8_t* data, size_t size);

}  // namespace kuvo
