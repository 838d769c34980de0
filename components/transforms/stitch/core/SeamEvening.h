#pragma once
// The two-shot seam cost's colour evening: over the columns [left, right) of two seam renders 2a
// rows high, rows 32 to 2a - 33, the sum of each channel over a window of the a/8 rows about the
// row (2 (a/16) rows, clamped to the render) is taken of both renders as they were rendered; half
// their difference, divided by 2 (a/8) and truncated, is taken off the first render's pixel and
// given to the second's, each clamped to 0..255. The fourth byte stays.
#include "StitchImage.h"

namespace kuvo {

void EvenSeamColours(StitchImage& first, StitchImage& second, int left, int right, int a);

}  // namespace kuvo
