#pragma once
// Judges a two-hemisphere lens solution by its seam: renders a band around the seam from each
// hemisphere, evens out their local colours and finds, for the upper and the lower half of the
// seam, the pixel shift that makes the two renders agree best. A perfect solution gives zeros.
#include <cstdint>

#include "StitchImage.h"
#include "StitchResult.h"

namespace kuvo {

class Special2HemisAnalyzer {
public:
    virtual ~Special2HemisAnalyzer() = default;
    void SetImages(const StitchImage* first, const StitchImage* second) {
        first_ = first;
        second_ = second;
    }
    int32_t SetLens(StitchResult record);
    // dx, dy of the upper half, dx, dy of the lower half (pixels of a 512 x 1024 render).
    int32_t Analyse(double result[4]);

private:
    const StitchImage* first_ = nullptr;
    const StitchImage* second_ = nullptr;
    double lens_[6] = {};       // radius, centre x, centre y, exponent, rotation, offset
    double remapLens_[6] = {};  // radius, centre x, centre y, rotation, offset, exponent
};

}  // namespace kuvo
