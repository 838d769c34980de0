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

bool InterpolateMasked(const PixelRows& source, const PixelRows* mask, FloatPoint p, uint8_t* out) {
    if (!interpolate::Sane(p)) return false;
    const int32_t nx = RoundHalfAway(p.x), ny = RoundHalfAway(p.y);
    auto usable = [&](int32_t x, int32_t y) {
        return source.Inside(x, y) && (!mask || (mask->Inside(x, y) && *mask->At(x, y) != 0));
    };
    if (!usable(nx, ny)) return false;
    using namespace interpolate;
    const SixPointWeights w(p);
    const uint8_t* nearest = source.At(nx, ny);
    auto pick = [&](int32_t x, int32_t y) { return usable(x, y) ? source.At(x, y) : nearest; };
    const auto sum = SixPoints(w, pick(w.ix, w.iy), pick(w.ix + 1, w.iy + 1), pick(w.ix + 1, w.iy),
                               pick(w.ix - 1, w.iy), pick(w.ix, w.iy + 1), pick(w.ix, w.iy - 1));
    // A sum of 255 or more gives 255, a positive one the sum + 0.5 truncated, others 0; byte 3 is 0.
    Store(out, Truncated(Plus(sum, 0.5f)) & 0x00FFFFFFu);
    return true;
}

}  // namespace kuvo
