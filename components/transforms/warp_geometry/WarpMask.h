#pragma once
// The paint mask of the fisheye and flat warps ('trmk', or made from the transparent colour
// 'trcl'): one byte a pixel, the paste image's size; 0 = do not paint.
#include "DewarpPixmap.h"

namespace kuvo {
namespace warp {

// A new mask image of the source's size: 0 where bytes 0 to 2 of the source pixel equal those
// of the colour, 1 elsewhere.
kvResult MakeColourMask(const PixelRows& source, const uint8_t colour[4], kvIImage** out);
// A held mask must have one byte a pixel and exactly the source's size.
bool MaskFits(kvIImage* mask, int32_t sourceWidth, int32_t sourceHeight);

}  // namespace warp
}  // namespace kuvo
