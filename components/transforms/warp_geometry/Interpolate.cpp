/*
 * Sets or copies whole rows of pixel bytes, split into row ranges by ForEachBlock, leaving bytes
 * past the width untouched.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "PixelRows.h"
#include "parallel/ParallelRows.h"

namespace kuvo {

void PixelRows::Fill(uint8_t value) const {
    const size_t n = static_cast<size_t>(width) * bytesPerPixel;
    ForEachBlock(height, n, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) std::memset(Row(y), value, n);
    });
}

void PixelRows::CopyFrom(const PixelRows& other) const {
    // Only the common width and height are copied; this image's bytesPerPixel sizes both sides, so
    // the formats must match.
    const size_t n = static_cast<size_t>(std::min(width, other.width)) * bytesPerPixel;
    ForEachBlock(std::min(height, other.height), n, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) std::memcpy(Row(y), other.Row(y), n);
    });
}

}  // namespace kuvo
