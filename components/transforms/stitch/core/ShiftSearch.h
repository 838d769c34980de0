#pragma once
// Finds the shift (and optionally a small rotation) that best maps a window of one image onto a
// window of another: a coarse-to-fine grid search over image pyramids, scored by the
// Gaussian-weighted colour difference of the windows.
#include <cstdint>
#include <memory>

#include "ImageTrf.h"
#include "OptimizationFramework.h"
#include "StitchFilters.h"
#include "StitchPyramid.h"

namespace kuvo {

// Shifts and turns about a centre: parameters shift x, shift y[, angle (radians)[, divisor]].
class LinearImageTrf : public ImageTrfFramework {
public:
    void Map(double x, double y, double& u, double& v) override;
    void SetCentre(int x, int y) {
        cx_ = x;
        cy_ = y;
    }

private:
    int cx_ = 0, cy_ = 0;
};

struct SearchPoint {
    int x, y;
};

class OptimizationShftRotPyr : public OptimizationFrameworkSimplestStepRule {
public:
    OptimizationShftRotPyr();
    ~OptimizationShftRotPyr() override;
    double Cost(const double* variables) override;
    int32_t IsConverged() override;

    int32_t SetImages(StitchImage* a, StitchImage* b);
    int32_t SetRegions(SearchPoint centreA, SearchPoint centreB, int width, int height, double radius);
    // 1 when finished (variables hold shift x, shift y[, angle] at full resolution), 6 on failure.
    int32_t Search(double maxShift, double maxAngle);

private:
    int32_t BuildPyramids(int minimumSize, int maxLevels);
    int32_t ScaleToLevel();
    void ScaleVariables();
    void FillWeightTables(double sx, double sy);
    static StitchRect Around(SearchPoint c, int w, int h);

    std::unique_ptr<LinearImageTrf> remapper_;
    double levelRadius_ = 0, fullRadius_ = 0;
    SearchPoint levelCentreA_{}, levelCentreB_{};
    int levelW_ = 0, levelH_ = 0;
    SearchPoint centreA_{}, centreB_{};
    int fullW_ = 0, fullH_ = 0;
    StitchRect regionA_, regionB_;
    double levelStep_ = 0, fullStep_ = 0;
    double best_[3] = {0, 0, 0};
    double weightsX_[500], weightsY_[500];
    StitchImage* imageA_ = nullptr;
    StitchImage* imageB_ = nullptr;
    StitchPyramid pyramidA_, pyramidB_;
    int level_ = 0;
    std::unique_ptr<RegionDifference> measure_;
    StitchImage temporary_;
};

}  // namespace kuvo
