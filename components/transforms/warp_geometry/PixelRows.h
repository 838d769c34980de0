#pragma once
// A view of pixel memory by rows, top row first, with the centre the warps measure from.
// The engines address their source and target images through these views, so that every
// mapping works in coordinates centred on the image.
#include <cstddef>
#include <cstdint>

#include "WarpGeometry.h"

namespace kuvo {

struct PixelRows {
    uint8_t* bits = nullptr;  // first pixel of the top row
    int32_t width = 0;
    int32_t height = 0;
    ptrdiff_t rowBytes = 0;  // from one row to the one below it (negative for bottom-up memory)
    int32_t bytesPerPixel = 4;
    FloatPoint centre;

    PixelRows() = default;
    PixelRows(uint8_t* b, int32_t w, int32_t h, ptrdiff_t rb, int32_t bpp)
        : bits(b), width(w), height(h), rowBytes(rb), bytesPerPixel(bpp) {
        ResetCentre();
    }
    bool Empty() const { return !bits || width <= 0 || height <= 0; }
    uint8_t* Row(int32_t y) const { return bits + static_cast<ptrdiff_t>(y) * rowBytes; }
    uint8_t* At(int32_t x, int32_t y) const { return Row(y) + static_cast<ptrdiff_t>(x) * bytesPerPixel; }
    bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    void ResetCentre() { centre = {width * 0.5f - 0.5f, height * 0.5f - 0.5f}; }
    // The rectangle (x, y, w, h) of this view as a view of its own, sharing the memory.
    PixelRows Sub(int32_t x, int32_t y, int32_t w, int32_t h) const {
        return PixelRows(At(x, y), w, h, rowBytes, bytesPerPixel);
    }
    void ToPixel(FloatPoint& p) const {
        p.x += centre.x;
        p.y += centre.y;
    }
    void ToPixel(FloatPoint3& p) const {
        p.x += centre.x;
        p.y += centre.y;
    }
    void ToCentred(FloatPoint& p) const {
        p.x -= centre.x;
        p.y -= centre.y;
    }
    void ToCentred(FloatPoint3& p) const {
        p.x -= centre.x;
        p.y -= centre.y;
    }
    // On every core for a large view (ForEachBlock).
    void Fill(uint8_t value) const;
    void CopyFrom(const PixelRows& other) const;  // same size and pixel size
};

// Reads a source pixel at a fractional position with the six-point interpolation. The weights
// of a position, computed once and applied to every channel: fixed point, in 16-bit pairs
// (base and diagonal, right and left, down and up), so that one multiply-add weighs two points.
struct SixPointWeights {
    int32_t ix, iy;
    int32_t baseDiag, rightLeft, downUp;
    SixPointWeights() = default;
    explicit inline SixPointWeights(FloatPoint p);
};

// Fisheye and flat warps: the nearest pixel must lie inside the source and on a non-zero mask
// byte, else the target pixel is left as it is (returns false). Neighbours outside or masked
// take the nearest pixel's value. Bytes 0 to 2 rounded, byte 3 written 0.
inline bool InterpolateMasked(const PixelRows& source, const PixelRows* mask, FloatPoint p, uint8_t* out);
// Fisheye dewarp and single hemisphere: a base point outside reads as black, other points
// outside as the base point. Bytes 0 to 2 truncated, byte 3 written 0.
inline void InterpolateClamping(const PixelRows& source, FloatPoint p, uint8_t* out);
// Equirectangular: coordinates limited to the image, or x wrapping around its width when the
// source is an equirectangular image. All four bytes, truncated. A source that is not 4 bytes
// a pixel gives zeros.
inline void InterpolateWrapping(const PixelRows& source, bool wrapX, FloatPoint p, uint8_t* out);

}  // namespace kuvo

#include "InterpolateInline.h"
