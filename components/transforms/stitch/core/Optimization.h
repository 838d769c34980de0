#pragma once
// The point matcher and lens fitter of the three-shot alignment. MatchPoints moves points of a
// second image onto the best local match of a first image's points, coarse to fine over image
// pyramids; Refine fits one lens shared by two neighbouring shots so that both points of each
// pair land on the same spot of the joined panorama.
#include <cstdint>
#include <memory>

#include "LensProjector.h"
#include "StitchImage.h"
#include "StitchPyramid.h"
#include "basic/graphic/Geometry.h"

namespace kuvo {

class Optimization {
public:
    static constexpr int kMaxParameters = 20;
    static constexpr int kMaxPoints = 20;

    Optimization();
    virtual ~Optimization();

    void SetImages(const StitchImage* a, const StitchImage* b) {
        imageA_ = a;
        imageB_ = b;
    }
    // Counts above the arrays' 20 entries are limited to 20.
    void SetLensParameters(int count, const double* values, const double* steps);
    void GetLensParameters(double* out) const;
    void SetPointPairs(int count, const double* firstX, const double* firstY, const double* secondX,
                       const double* secondY);
    // Cost of the last evaluated parameter set, or -1.0 when the projector cannot be made.
    double Refine(int maxIterations);
    // Moves the second points in place. 0, kOutOfMemory, or the failure of a pyramid build.
    int32_t MatchPoints(const PointRecord* first, PointRecord* second, int count, const StitchRect& regionA,
                        const StitchRect& regionB, float coarsestScale, float sigmaFactor);

private:
    double PairCost();
    void Blocks(LensBlock& a, LensBlock& b) const;
    double WeightedDifference(const StitchImage& a, const StitchImage& b, int ax, int ay, int bx, int by,
                              int w, int h) const;

    const StitchImage* imageA_ = nullptr;
    const StitchImage* imageB_ = nullptr;
    StitchRect regionA_, regionB_;
    float tuning_[2] = {0.3f, 0.7f};
    PointRecord weightCentre_{0, 0};
    std::unique_ptr<LensProjector> projector_;
    std::unique_ptr<LensProjector> secondProjector_;
    std::unique_ptr<StitchPyramid> pyramidA_, pyramidB_;
    int parameterCount_ = kMaxParameters;
    double startValues_[kMaxParameters];
    double startSteps_[kMaxParameters];
    double parameters_[kMaxParameters];
    double differences_[kMaxParameters];
    double previousDifferences_[kMaxParameters];
    double steps_[kMaxParameters];
    int pointCount_ = 0;
    double firstX_[kMaxPoints], firstY_[kMaxPoints], secondX_[kMaxPoints], secondY_[kMaxPoints];
    double projFirstX_[kMaxPoints], projFirstY_[kMaxPoints], projSecondX_[kMaxPoints],
        projSecondY_[kMaxPoints];
    double weights_[1000];
};

}  // namespace kuvo
