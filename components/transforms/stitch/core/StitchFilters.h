#pragma once
// Image measures and filters of the alignment searches: the box mean that smooths the
// hemispheres while the search steps are large, and the colour difference of two windows.
#include <cstdint>
#include <vector>

#include "StitchImage.h"

namespace kuvo {

class BlurImage {
public:
    virtual ~BlurImage() = default;
    void SetSource(const StitchImage* source) { source_ = source; }
    void SetTarget(StitchImage* target) { target_ = target; }
    // All zero: the whole source.
    void SetRegion(const StitchRect& region) { region_ = region; }
    // Box mean of size x size into the target (which must differ from the source and have its
    // size). The target is first a copy of the source. 0, kInvalidArg (size outside 1..21 or no
    // images) or kOutOfMemory.
    int32_t BlurBox(int size);
    // Gaussian blur through the frequency domain over a square power-of-two region (all zero:
    // the whole source). SetGaussian builds the kernel for the region; 0, kInvalidArg, kOutOfMemory.
    int32_t SetGaussian(double variance);
    int32_t BlurFrequency();

private:
    const StitchImage* source_ = nullptr;
    StitchImage* target_ = nullptr;
    StitchRect region_;
    std::vector<float> kernel_;
    int kernelW_ = 0, kernelH_ = 0;
    StitchRect Region() const;
};

class RegionDifference {
public:
    virtual ~RegionDifference() = default;
    // The images are changed only while an equalising measure runs, and put back after it.
    void SetImages(StitchImage* a, StitchImage* b) {
        a_ = a;
        b_ = b;
    }
    void SetEqualize(bool equalize) { equalize_ = equalize; }
    // kInvalidArg when the rectangles differ in width or height (the old regions stay).
    int32_t SetRegions(const StitchRect& a, const StitchRect& b);
    // Sum of |dB| + |dG| + |dR| over the pixel pairs; pairs with a pure black pixel are skipped
    // when skipBlack is set. The brightness sum is written only when asked for.
    int32_t Difference(int32_t& sum, int32_t& count, int32_t* brightness, bool wantBrightness,
                       bool skipBlack) const;
    // The same with a separable weight around the centre of region a; pairs below threshold are
    // left out.
    int32_t WeightedDifference(double& sum, int32_t& count, int32_t* brightness, const double* weightsX,
                               const double* weightsY, int weightCount, double threshold, bool wantBrightness,
                               bool skipBlack) const;

private:
    bool Inside(int c, int r) const;
    // Local colour matching of region a against region b; false when there is nothing to do.
    bool Equalize(StitchImage& scratch) const;
    void Restore(const StitchImage& scratch) const;

    StitchImage* a_ = nullptr;
    StitchImage* b_ = nullptr;
    StitchRect ra_, rb_;
    bool equalize_ = false;
};

}  // namespace kuvo
