#include <algorithm>
#include <cmath>
#include <cstring>

#include "PixelRows.h"

namespace kuvo {

void PixelRows::Fill(uint8_t value) const {
    for (int32_t y = 0; y < height; ++y) std::memset(Row(y), value, static_cast<size_t>(width) * bytesPerPixel);
}

void PixelRows::CopyFrom(const PixelRows& other) const {
    const size_t n = static_cast<size_t>(std::min(width, other.width)) * bytesPerPixel;
    for (int32_t y = 0; y < std::min(height, other.height); ++y) std::memcpy(Row(y), other.Row(y), n);
}

SixPointWeights::SixPointWeights(FloatPoint p) {
    const float fl_x = std::floor(p.x), fl_y = std::floor(p.y);
    ix = static_cast<int32_t>(fl_x);
    iy = static_cast<int32_t>(fl_y);
    const float fx = p.x - fl_x, fy = p.y - fl_y;
    const float fxy = fx * fy, fx2 = fx * fx, fy2 = fy * fy;
    base = 1.0f + fxy - fx2 - fy2;
    diag = fxy;
    right = fx2 * 0.5f - fxy + fx * 0.5f;
    left = fx2 * 0.5f - fx * 0.5f;
    down = fy2 * 0.5f - fxy + fy * 0.5f;
    up = fy2 * 0.5f - fy * 0.5f;
}

namespace {

// Positions far outside any image (or not numbers) are kept away from the integer conversion.
inline bool Sane(FloatPoint p) {
    return std::fabs(p.x) < 1.0e8f && std::fabs(p.y) < 1.0e8f;
}

inline void Accumulate(float* sum, const uint8_t* px, float w, int channels) {
    for (int c = 0; c < channels; ++c) sum[c] += w * px[c];
}

}  // namespace

bool InterpolateMasked(const PixelRows& source, const PixelRows* mask, FloatPoint p, uint8_t* out) {
    if (!Sane(p)) return false;
    const int32_t nx = RoundHalfAway(p.x), ny = RoundHalfAway(p.y);
    auto usable = [&](int32_t x, int32_t y) {
        return source.Inside(x, y) && (!mask || (mask->Inside(x, y) && *mask->At(x, y) != 0));
    };
    if (!usable(nx, ny)) return false;
    const SixPointWeights w(p);
    const uint8_t* nearest = source.At(nx, ny);
    auto pick = [&](int32_t x, int32_t y) { return usable(x, y) ? source.At(x, y) : nearest; };
    float sum[3] = {0, 0, 0};
    Accumulate(sum, pick(w.ix, w.iy), w.base, 3);
    Accumulate(sum, pick(w.ix + 1, w.iy + 1), w.diag, 3);
    Accumulate(sum, pick(w.ix + 1, w.iy), w.right, 3);
    Accumulate(sum, pick(w.ix - 1, w.iy), w.left, 3);
    Accumulate(sum, pick(w.ix, w.iy + 1), w.down, 3);
    Accumulate(sum, pick(w.ix, w.iy - 1), w.up, 3);
    for (int c = 0; c < 3; ++c) {
        const float s = sum[c];
        out[c] = s >= 255.0f ? 255 : s > 0.0f ? static_cast<uint8_t>(s + 0.5f) : 0;
    }
    out[3] = 0;
    return true;
}

void InterpolateClamping(const PixelRows& source, FloatPoint p, uint8_t* out) {
    static const uint8_t kBlack[4] = {0, 0, 0, 0};
    if (!Sane(p)) {
        std::memset(out, 0, 4);
        return;
    }
    const SixPointWeights w(p);
    const int32_t W = source.width, H = source.height;
    const uint8_t* base = source.Inside(w.ix, w.iy) ? source.At(w.ix, w.iy) : kBlack;
    float sum[3] = {0, 0, 0};
    if (w.ix >= 1 && w.iy >= 1 && w.ix + 1 < W && w.iy + 1 < H) {
        // Interior: all six points inside.
        const uint8_t* row = base;
        const ptrdiff_t bpp = source.bytesPerPixel, rb = source.rowBytes;
        Accumulate(sum, row, w.base, 3);
        Accumulate(sum, row + rb + bpp, w.diag, 3);
        Accumulate(sum, row + bpp, w.right, 3);
        Accumulate(sum, row - bpp, w.left, 3);
        Accumulate(sum, row + rb, w.down, 3);
        Accumulate(sum, row - rb, w.up, 3);
    } else {
        auto pick = [&](int32_t x, int32_t y) { return source.Inside(x, y) ? source.At(x, y) : base; };
        Accumulate(sum, base, w.base, 3);
        Accumulate(sum, pick(w.ix + 1, w.iy + 1), w.diag, 3);
        Accumulate(sum, pick(w.ix + 1, w.iy), w.right, 3);
        Accumulate(sum, pick(w.ix - 1, w.iy), w.left, 3);
        Accumulate(sum, pick(w.ix, w.iy + 1), w.down, 3);
        Accumulate(sum, pick(w.ix, w.iy - 1), w.up, 3);
    }
    for (int c = 0; c < 3; ++c) {
        const int v = static_cast<int>(sum[c]);
        out[c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
    out[3] = 0;
}

void InterpolateWrapping(const PixelRows& source, bool wrapX, FloatPoint p, uint8_t* out) {
    if (source.bytesPerPixel != 4 || source.Empty() || !Sane(p)) {
        std::memset(out, 0, 4);
        return;
    }
    const SixPointWeights w(p);
    const int32_t W = source.width, H = source.height;
    auto cx = [&](int32_t x) {
        if (wrapX) {
            if (x > W - 1) x -= W;
            else if (x < 0) x += W;
        }
        return std::clamp(x, 0, W - 1);
    };
    auto cy = [&](int32_t y) { return std::clamp(y, 0, H - 1); };
    const int32_t x0 = cx(w.ix), xm = cx(w.ix - 1), xp = cx(w.ix + 1);
    const int32_t y0 = cy(w.iy), ym = cy(w.iy - 1), yp = cy(w.iy + 1);
    const uint8_t* r0 = source.Row(y0);
    const uint8_t* rm = source.Row(ym);
    const uint8_t* rp = source.Row(yp);
    float sum[4] = {0, 0, 0, 0};
    Accumulate(sum, r0 + 4 * x0, w.base, 4);
    Accumulate(sum, rp + 4 * xp, w.diag, 4);
    Accumulate(sum, r0 + 4 * xp, w.right, 4);
    Accumulate(sum, r0 + 4 * xm, w.left, 4);
    Accumulate(sum, rp + 4 * x0, w.down, 4);
    Accumulate(sum, rm + 4 * x0, w.up, 4);
    for (int c = 0; c < 4; ++c) {
        const int v = static_cast<int>(sum[c]);
        out[c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
}

}  // namespace kuvo
