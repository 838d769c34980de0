/*
 * Builds a chain of half-size images, each averaged from the level before it. Build reads the
 * borrowed source, fills the slots in order and raises the count after each one. GetLevel then
 * lends them out, with null for a slot not filled.
 */
#include "StitchPyramid.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "object/Result.h"

namespace kuvo {

StitchImage* StitchPyramid::GetLevel(int index) const {
    if (index < 0 || index >= kMaxLevels) return nullptr;
    return levels_[index].get();
}

int32_t StitchPyramid::Build() {
    if (!source_) return kInvalidArg;
    built_ = true;
    levelCount_ = 0;
    int w = source_->Width(), h = source_->Height();
    int m = std::max(w, h);
    // A source no larger than the minimum is a success with zero levels.
    if (minimumSize_ >= m) return kOk;
    const StitchImage* previous = source_;
    for (int i = 0; i < levelLimit_ && i < kMaxLevels; ++i) {
        if (i > 0 || copyFirst_) {
            try {
                levels_[i] = std::make_unique<StitchImage>(w, h);
            } catch (const std::bad_alloc&) {
                return kOutOfMemory;
            }
            StitchImage& level = *levels_[i];
            if (i == 0) {
                std::memcpy(level.Bits(), source_->Bits(), source_->RowBytes() * source_->Height());
            } else {
                // An odd last row or column is dropped: width 5 gives 2, read from columns 0 to 3.
                // Alpha keeps the fill value 0.
                for (int y = 0; y < h; ++y) {
                    const uint8_t* r0 = previous->Row(2 * y);
                    const uint8_t* r1 = previous->Row(2 * y + 1);
                    uint8_t* out = level.Row(y);
                    for (int x = 0; x < w; ++x)
                        for (int c = 0; c < 3; ++c)
                            out[x * 4 + c] = uint8_t(
                                (r0[8 * x + c] + r0[8 * x + 4 + c] + r1[8 * x + c] + r1[8 * x + 4 + c]) >> 2);
                }
            }
            previous = &level;
        }
        levelCount_ = i + 1;
        w /= 2;
        h /= 2;
        m /= 2;
        // Larger side 1000 with minimum 200 gives 1000, 500 and 250; 125 is not built.
        if (minimumSize_ >= m || w < 1 || h < 1) break;
    }
    return kOk;
}

}  // namespace kuvo
