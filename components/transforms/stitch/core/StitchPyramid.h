#pragma once
// An image halved repeatedly (2 x 2 means of blue, green and red), so that the searches can start
// on small images and refine on larger ones. At most eight levels are kept.
#include <cstdint>
#include <memory>

#include "StitchImage.h"

namespace kuvo {

class StitchPyramid {
public:
    static constexpr int kMaxLevels = 8;
    void SetSource(const StitchImage* source) { source_ = source; }
    // Levels stop once the larger side is at most n (n <= 0: no minimum).
    void SetMinimumSize(int n) { minimumSize_ = n; }
    void SetLevelLimit(int n) { levelLimit_ = n; }
    void SetCopyFirstLevel(bool copy) { copyFirst_ = copy; }
    // 0, or kOutOfMemory (the levels built so far stay). Never more than eight levels.
    int32_t Build();
    // The levels built (after a build; the limit before).
    int GetLevelCount() const { return built_ ? levelCount_ : std::min(levelLimit_, kMaxLevels); }
    // Borrowed; level 0 is the full size (empty when the first level is not copied).
    StitchImage* GetLevel(int index) const;

private:
    bool copyFirst_ = true;
    int levelLimit_ = 1000;
    int minimumSize_ = -1;
    std::unique_ptr<StitchImage> levels_[kMaxLevels];
    const StitchImage* source_ = nullptr;
    bool built_ = false;
    int levelCount_ = 0;
};

}  // namespace kuvo
