#pragma once
// Rendering of the two-hemisphere sphere image from an alignment: the colour matching of the two
// shots along the seam, then both shots remapped into their halves of the 'vsph' image (W x 2W),
// joined with a narrow blend and masked outside each hemisphere's circle.
#include <cstdint>

#include "StitchImage.h"
#include "StitchResult.h"

namespace kuvo {

// Corrected copies of both shots, or kOutOfMemory (the copies are then unusable).
int32_t MatchHemisphereColours(const StitchImage& first, const StitchImage& second,
                               const StitchResult& result, StitchImage& adjustedFirst,
                               StitchImage& adjustedSecond);

// Renders into output (W x 2W); progress 0..100 of its own. 0, 1 cancelled, or a failure code
// (a cancelled or failed render leaves the output partly drawn).
int32_t RenderTwoHemispheres(const StitchImage& first, const StitchImage& second, const StitchResult& result,
                             StitchImage& output);

// Three shots: the two discs of the side-by-side picture (2W x W) rendered straight to their places
// in output (W x 2W), the right disc mirrored below the left one, and masked. 0 or kOutOfMemory.
int32_t RenderThreeHemispheres(const StitchImage* const shots[3], const StitchResult& result, int setting,
                               StitchImage& output);

}  // namespace kuvo
