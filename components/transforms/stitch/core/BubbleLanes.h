#pragma once
// The three-shot sphere renderer's per-pixel geometry four pixels at once (BubbleLanesAvx2.cpp,
// built for AVX2 and run only where the processor has it): the target pixels' directions, the
// seams' half widths and the fisheye positions, each lane the one-pixel result of
// GenerateBubbles to the bit. A lane the one-pixel code gives to the library or to a case of its
// own (the disc centre, the optical axis, zeros and infinities) is marked in `odd` and left to
// the caller's one-pixel code.
#include <cstddef>
#include <cstdint>

#include "LensProjector.h"

namespace kuvo::detail {

// Sphere longitude u (0..1800) and latitude v of the n pixels (x[k], y) of the side-by-side
// picture of height `height`; found[k] is whether the pixel has a direction.
void BubbleDirectionsAvx2(const double* x, double y, int n, int height, double* u, double* v, uint8_t* found,
                          uint8_t* odd);
// The seam half width of latitude v[k] (whole sphere units, at most 148).
void SeamHalfWidthsAvx2(const double* v, int n, int* m, uint8_t* odd);
// The fisheye position (sx[k], sy[k]) of panorama position (X[k], Y[k]) of the target centre
// (xc, yc) through `block` with its offset replaced by offset[k]; sine is sin(k pi / 2) of the
// block's exponent.
void FisheyePositionsAvx2(const LensBlock& block, double sine, double xc, double yc, const double* X,
                          const double* Y, const double* offset, int n, double* sx, double* sy, uint8_t* odd);

// The n pixels of levels (four bytes each) plus the colour offset of column first + k of a block of
// g columns, lo[c] + (hi[c] - lo[c]) (first + k) / g, kept within [0, 255.1] and truncated, written
// to out in steps of `step` bytes (the fourth byte kept): the interpolated blocks' doubles.
void AddBlockOffsetsAvx2(const uint8_t* levels, int n, int first, const double lo[3], const double hi[3],
                         int g, uint8_t* out, ptrdiff_t step);

}  // namespace kuvo::detail
