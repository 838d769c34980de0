#pragma once
// The alignment's adaptive seam renders (the colour matching's, the seam analyser's) on several
// threads: their grid blocks that the map bends too far are mapped pixel by pixel, which on a
// seam is nearly all of them.
#include <cstdint>
#include <functional>

#include "ImageTrf.h"

namespace kuvo {

// Renders the rows [rect.top, rect.bottom) of a grid render in bands of whole rows of its grid
// blocks (`gridSpacing` rows each), each band by a remapper of its own that `render` sets up and
// runs over the band's rectangle: every band maps the grid lines of the whole render's blocks, so
// the pixels are those of one run over rect, for any number of threads. The first failure of a
// band, in band order, or 0.
int32_t RenderInBands(
    const StitchRect& rect, int gridSpacing,
    const std::function<int32_t(ImageTrf_2HCFin& remapper, const StitchRect& band)>& render);

}  // namespace kuvo
