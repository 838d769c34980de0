#include <algorithm>
#include <cmath>
#include <cstring>

#include "PixelRows.h"

namespace kuvo {

void PixelRows::Fill(uint8_t value) const {
    for (int32_t y = 0; y < height; ++y)
        std::memset(Row(y), value, static_cast<size_t>(width) * bytesPerPixel);
}

void PixelRows::CopyFrom(const PixelRows& other) const {
    const size_t n = static_cast<size_t>(std::min(width, other.width)) * bytesPerPixel;
    for (int32_t y = 0; y < std::min(height, other.height); ++y) std::memcpy(Row(y), other.Row(y), n);
}

}  // namespace kuvo
