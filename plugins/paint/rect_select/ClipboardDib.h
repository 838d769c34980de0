#pragma once
// The device-independent bitmap blocks of the clipboard (CF_DIB): written from a 'BGRA'
// picture, and read, after every header field and the block's size have been checked, from
// whatever another program has put there.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "basic/graphic/BufferPixmap.h"

namespace kuvo {

// A 40-byte header, 32 bits a pixel, uncompressed, rows bottom-up.
std::vector<uint8_t> EncodeDib(const Pixmap& bgra);
// The picture as a new 'BGRA' pixmap (alpha 255). False (out left empty) for a block that is
// not a bitmap this reader takes: a header or pixel block larger than the block, a zero or
// negative width, a zero height, planes other than 1, a bit count other than 1, 4, 8, 16, 24,
// 32, a colour count above the bit count's, or a compression other than uncompressed (and bit
// fields for 16 and 32 bits). 16-bit uncompressed pixels are 5-5-5.
bool DecodeDib(const uint8_t* block, size_t size, BufferPixmap* out);

// The clipboard under no owner window: false when it cannot be opened or holds no bitmap.
bool WriteClipboardDib(const Pixmap& bgra);
bool ReadClipboardDib(BufferPixmap* out);

}  // namespace kuvo
