#pragma once
// Colour matching of two fisheye shots along their seam: measures how much the two differ in
// red, green and blue along the whole seam circle and pushes each halfway towards the other near
// the seam, fading out towards the inside of each image.
#include <cstdint>

#include "StitchImage.h"

namespace kuvo {

class RGBAdjust {
public:
    virtual ~RGBAdjust() = default;
    // a and b are read only; aOut and bOut must start as exact copies of them.
    void SetImages(const StitchImage* a, const StitchImage* b, StitchImage* aOut, StitchImage* bOut);
    // Rolls in 1/1000 radian, pans in pixels of the 1200-wide panorama, k the lens coefficient.
    void SetGeometry(double aCentreX, double aCentreY, double bCentreX, double bCentreY, double aRadius,
                     double bRadius, double k, double aRoll, double bRoll, double aPan, double bPan);
    // Inner reach, half strip width, smoothing window, (unused), outer margin, (unused).
    void SetTuning(double innerReach, double halfStripWidth, double smoothing, double unused1,
                   double outerMargin, double unused2);
    // 0, or kOutOfMemory when the work memory cannot be had (nothing is corrected then).
    int32_t Run();

    // Half the mean difference A - B per strip row: red, green, blue of seam pair 0, then pair 1.
    const double* Gains(int row) const { return gains_.data() + size_t(row) * 6; }
    int StripLength() const { return length_; }

private:
    const StitchImage* a_ = nullptr;
    const StitchImage* b_ = nullptr;
    StitchImage* aOut_ = nullptr;
    StitchImage* bOut_ = nullptr;
    double acx_ = 0, acy_ = 0, ar_ = 0, bcx_ = 0, bcy_ = 0, br_ = 0, rmax_ = 0;
    double aRoll_ = 0, aPan_ = 0, bRoll_ = 0, bPan_ = 0, k_ = 0.28;
    double inner_ = 200, halfWidth_ = 5, smoothing_ = 50, unused1_ = 0, margin_ = 20, unused2_ = 0;
    int length_ = 0;
    int width_ = 0;
    std::vector<double> gains_;
};

}  // namespace kuvo
