#pragma once
// The seam between two neighbouring shots of a three-shot sphere: both shots are rendered with
// the shared lens into square tiles of longitude and latitude (the first shot's left third and
// the second's right third show the same part of the scene), four points down the seam are
// matched from the first tile into the second, and two natural cubic splines through their
// displacements give the seam correction of the second shot against the first.
#include <cstdint>
#include <memory>

#include "StitchImage.h"
#include "basic/graphic/Geometry.h"

namespace kuvo {

// The band of rows, as fractions of the tile height, in which the seam strips lie. One value for
// the whole library: the three-shot solver narrows or widens it for the seams that follow.
void SetSeamRowBand(double lower, double upper);
void GetSeamRowBand(double& lower, double& upper);

class StitchCouple {
public:
    StitchCouple() = default;
    virtual ~StitchCouple() = default;

    void SetImages(const StitchImage* a, const StitchImage* b) {
        imageA_ = a;
        imageB_ = b;
    }
    // count 6 (shared lens, no offsets) or 7 (shared lens, offset of the first and the second).
    void SetLensParameters(int count, const double* values);
    // 0, a failure of the point matcher, kOutOfMemory, or kInvalidArg for a size below 48 or
    // images or lens values missing.
    int32_t AlignSeam(int size, int32_t knotRows[4], double dxCoefficients[12], double dyCoefficients[12],
                      double sigmaFactor);

    uint8_t toneMatching = 1;

private:
    const StitchImage* imageA_ = nullptr;
    const StitchImage* imageB_ = nullptr;
    std::unique_ptr<StitchImage> tileA_, tileB_;
    PointRecord pointsA_[4] = {};
    PointRecord pointsB_[4] = {};
    int lensCount_ = 0;
    double lens_[7] = {};
};

double Mean(const double* values, int n);
double StandardDeviation(const double* values, int n, double mean);

}  // namespace kuvo
