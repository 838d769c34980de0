#pragma once
// Exposure fusion: for every frequency band the exposure with the stronger local contrast in
// brightness wins, pixel by pixel; the coarsest band is the mean of all exposures.
#include "ImagePyramid.h"
#include "runtime/FilterKernels.h"

namespace kuvo {

enum class ComposeResult { kComposed, kStopped, kNoMemory };

class CompositeVB {
public:
    // The level count for images of this size: the halvings of the smaller side down to 1,
    // counting the start, less 5, but at least 2.
    static int32_t LevelCount(int32_t width, int32_t height);

    // Sources all of the target's size ('BGRA'); the target receives the fusion (byte 3 = 0).
    // The progress function answers false to stop.
    ComposeResult Compose(const BgraRows* sources, int32_t count, const BgraRows& target,
                          const KernelProgress& progress);
};

}  // namespace kuvo
