/*
 * Refines one best shift, and where asked one best angle, by trying a small grid of neighbours in
 * each round and then halving the grid's steps. Search needs SetImages and SetRegions first; it
 * builds both pyramids, starts at their coarsest level and goes one level finer after each round
 * until it stays on level 0. Between rounds the best values are kept in level 0 pixels (best_),
 * and ScaleVariables turns them into the current level's pixels (x_) for Cost. Cost renders the
 * second image's window into temporary_ and compares it with the first image; a negative cost ends
 * the search as a failure.
 */
#include "ShiftSearch.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "object/Result.h"

namespace kuvo {

// The shift is added before the turn, so it is turned as well. With no shift and an angle of pi/2,
// the offset (1, 0) from the centre becomes (0, -1). With two parameters or fewer the centre plays
// no part, and a divisor of 0 means no scaling.
void LinearImageTrf::Map(double x, double y, double& u, double& v) {
    const double* p = parameters_;
    if (parameterCount_ <= 2) {
        u = x + p[0];
        v = y + p[1];
        return;
    }
    double e = x - cx_ + p[0], d = y - cy_ + p[1];
    u = e * std::cos(p[2]) + d * std::sin(p[2]);
    v = d * std::cos(p[2]) - e * std::sin(p[2]);
    if (parameterCount_ == 4 && p[3] != 0) {
        u /= p[3];
        v /= p[3];
    }
    u += cx_;
    v += cy_;
}

OptimizationShftRotPyr::OptimizationShftRotPyr() {
    std::fill(weightsX_, weightsX_ + 500, 0.0);
    std::fill(weightsY_, weightsY_ + 500, 0.0);
}

OptimizationShftRotPyr::~OptimizationShftRotPyr() = default;

// The halves are whole numbers, so an odd size loses a pixel: w = 5 gives c.x - 2 to c.x + 2.
StitchRect OptimizationShftRotPyr::Around(SearchPoint c, int w, int h) {
    return StitchRect{c.x - w / 2, c.y - h / 2, c.x + w / 2, c.y + h / 2};
}

int32_t OptimizationShftRotPyr::SetImages(StitchImage* a, StitchImage* b) {
    imageA_ = a;
    imageB_ = b;
    return kOk;
}

int32_t OptimizationShftRotPyr::SetRegions(SearchPoint centreA, SearchPoint centreB, int width, int height,
                                           double radius) {
    // ScaleToLevel works out the level values from these full ones each time, so the rounding of
    // its divisions does not pile up from level to level.
    centreA_ = levelCentreA_ = centreA;
    centreB_ = levelCentreB_ = centreB;
    fullW_ = levelW_ = width;
    fullH_ = levelH_ = height;
    fullRadius_ = levelRadius_ = radius;
    regionA_ = Around(centreA, width, height);
    regionB_ = Around(centreB, width, height);
    return kOk;
}

double OptimizationShftRotPyr::Cost(const double* x) {
    if (!imageA_ || !imageB_) return -1.0;
    try {
        if (!remapper_) remapper_ = std::make_unique<LinearImageTrf>();
        if (!measure_) measure_ = std::make_unique<RegionDifference>();
        if (!temporary_.SameSize(*imageB_)) temporary_.Create(imageB_->Width(), imageB_->Height());
    } catch (const std::bad_alloc&) {
        return -1.0;
    }
    // Only the window is rendered and compared; the rest stays black and is skipped.
    temporary_.Fill(0);
    LinearImageTrf& m = *remapper_;
    m.SetImages(imageB_, &temporary_);
    m.SetCentre(levelCentreB_.x, levelCentreB_.y);
    // Keep the sampled window inside the level image.
    StitchRect source = regionA_, target = regionB_;
    source.left = std::max(0, source.left);
    source.top = std::max(0, source.top);
    source.right = std::min(imageB_->Width(), source.right);
    source.bottom = std::min(imageB_->Height(), source.bottom);
    target.left = std::max(0, target.left);
    target.top = std::max(0, target.top);
    target.right = std::min(temporary_.Width(), target.right);
    target.bottom = std::min(temporary_.Height(), target.bottom);
    m.SetRegions(&source, &target);
    m.SetParameters(count_ >= 3 ? 3 : 2, x);
    m.gridSpacing = 1;
    if (m.Run() != kOk) return -1.0;
    measure_->SetImages(imageA_, &temporary_);
    StitchRect a = regionA_, b = regionB_;
    // Windows are kept inside both images.
    int dl = std::max({0, -a.left, -b.left}), dt = std::max({0, -a.top, -b.top});
    int dr = std::max({0, a.right - imageA_->Width(), b.right - temporary_.Width()});
    int db = std::max({0, a.bottom - imageA_->Height(), b.bottom - temporary_.Height()});
    a = {a.left + dl, a.top + dt, a.right - dr, a.bottom - db};
    b = {b.left + dl, b.top + dt, b.right - dr, b.bottom - db};
    if (a.Width() <= 0 || a.Height() <= 0) return -1.0;
    measure_->SetRegions(a, b);
    double sum = 0;
    int32_t count = 0;
    measure_->WeightedDifference(sum, count, nullptr, weightsX_, weightsX_, 500, 1e-5, false, true);
    // With no pixel counted, the window's area stands in as the cost (2048 for 64 x 32), so the
    // search goes on instead of failing on a division by zero.
    double cost = count ? sum / count : double(regionA_.Width()) * regionA_.Height();
    currentCost_ = cost;
    return cost;
}

// Adds up what is left of each variable's starting step; a starting step of 0 adds nothing. Three
// variables at 1/32 of their start give 0.094 and count as converged, at 1/16 they give 0.19 and
// do not.
int32_t OptimizationShftRotPyr::IsConverged() {
    double s = 0;
    for (int i = 0; i < count_; ++i) s += startStep_[i] != 0 ? step_[i] / startStep_[i] : 0;
    return s <= 0.1;
}

void OptimizationShftRotPyr::FillWeightTables(double sx, double sy) {
    const double root = std::sqrt(2 * 3.14159265358979323846);
    for (int i = 0; i < 500; ++i) {
        weightsX_[i] = std::exp(-double(i) * i / (2 * sx * sx)) / (sx * root);
        weightsY_[i] = std::exp(-double(i) * i / (2 * sy * sy)) / (sy * root);
    }
}

int32_t OptimizationShftRotPyr::BuildPyramids(int minimumSize, int maxLevels) {
    for (StitchPyramid* p : {&pyramidA_, &pyramidB_}) {
        *p = StitchPyramid();
        if (minimumSize > 0) p->SetMinimumSize(minimumSize);
        if (maxLevels > 0) p->SetLevelLimit(maxLevels);
    }
    pyramidA_.SetSource(imageA_);
    pyramidB_.SetSource(imageB_);
    int32_t r = pyramidA_.Build();
    if (r != kOk) return r;
    r = pyramidB_.Build();
    if (r != kOk) return r;
    level_ = pyramidA_.GetLevelCount() - 1;
    return kOk;
}

// Shifts shrink with the level while the angle is the same at every size. The 0.45 rounds the
// height ratio to a whole number even where level heights were rounded: 1023 / 127 = 8.06 gives 8.
void OptimizationShftRotPyr::ScaleVariables() {
    const StitchImage* top = pyramidA_.GetLevel(0);
    const StitchImage* here = pyramidA_.GetLevel(level_);
    float s = std::floor(float(top->Height()) / float(here->Height()) + 0.45f);
    if (s < 1) s = 1;
    x_[0] = best_[0] / s;
    x_[1] = best_[1] / s;
    x_[2] = best_[2];
    levelStep_ = fullStep_ / s;
}

int32_t OptimizationShftRotPyr::ScaleToLevel() {
    const StitchImage* top = pyramidA_.GetLevel(0);
    const StitchImage* here = pyramidA_.GetLevel(level_);
    // This test has to come before ScaleVariables, which uses both levels unchecked.
    if (!top || !here) return kFail;
    int s = int(std::floor(float(top->Height()) / float(here->Height()) + 0.45f));
    if (s < 1) s = 1;
    ScaleVariables();
    levelRadius_ = fullRadius_ / s;
    levelCentreA_ = {centreA_.x / s, centreA_.y / s};
    levelCentreB_ = {centreB_.x / s, centreB_.y / s};
    levelW_ = fullW_ / s;
    levelH_ = fullH_ / s;
    regionA_ = Around(levelCentreA_, levelW_, levelH_);
    regionB_ = Around(levelCentreB_, levelW_, levelH_);
    return kOk;
}

int32_t OptimizationShftRotPyr::Search(double maxShift, double maxAngle) {
    if (!imageA_ || !imageB_) return 6;
    StitchImage* givenA = imageA_;
    StitchImage* givenB = imageB_;
    // The rounds point imageA_ and imageB_ at pyramid levels, so every exit after that must put
    // the caller's images back.
    auto finish = [&](int32_t r) {
        imageA_ = givenA;
        imageB_ = givenB;
        return r;
    };
    const double extent = regionA_.Width() + regionA_.Height();
    // About how far the largest turn moves a corner of the window. The larger of this and maxShift
    // sets the number of levels: a reach of 40 allows 5, and a reach below 2 would allow none.
    const double t = extent * std::sin(maxAngle) * 0.5;
    const double reach = std::max(t, maxShift);
    if (!(reach >= 2)) return 6;
    const int levels = std::min(StitchPyramid::kMaxLevels, int(std::floor(std::log2(reach))));
    if (BuildPyramids(-1, levels) != kOk) return 6;
    best_[0] = best_[1] = best_[2] = 0;
    for (int i = 0; i < 3; ++i) x_[i] = 0;
    fullRadius_ = levelRadius_;
    const bool withAngle = maxAngle > 0;
    count_ = withAngle ? 3 : 2;
    double shiftStep = maxShift / 2, angleStep = maxAngle / 2;
    const double R = std::max({double(givenA->Width()), double(givenA->Height()), fullRadius_});
    // A turn of 1 / R moves a point at distance R by about one pixel, so finer angle steps would
    // hardly show.
    const double minAngleStep = 1 / R;
    // The counter goes on below zero while level_ stops at 0, so each level gets a round before
    // the search may end. With maxShift 40, no angle and five levels, the rounds use steps of 20,
    // 10, 5, 2.5 and 1.25; then the step is 0.625, the counter -1, and the search ends.
    int counter = pyramidA_.GetLevelCount() - 1;
    level_ = counter;
    fullStep_ = std::max(shiftStep, R * angleStep);
    if (ScaleToLevel() != kOk) return finish(6);
    double blurSigma = levelStep_;
    double remembered[3] = {0, 0, 0};
    for (;;) {
        if (shiftStep < 0.9 && angleStep < minAngleStep && counter < 0) {
            x_[0] = best_[0];
            x_[1] = best_[1];
            x_[2] = best_[2];
            return finish(1);
        }
        if (ScaleToLevel() != kOk) return finish(6);
        FillWeightTables(levelRadius_, levelRadius_);
        StitchImage* la = pyramidA_.GetLevel(level_);
        StitchImage* lb = pyramidB_.GetLevel(level_);
        // Smoothing about as wide as the step keeps a coarse grid from stepping over a narrow
        // minimum. It is done in place, on the pyramid's own pixels.
        if (blurSigma > 1.1) {
            for (StitchImage* level : {la, lb}) {
                BlurImage blur;
                blur.SetSource(level);
                blur.SetTarget(level);
                if (blur.SetGaussian(blurSigma) != kOk || blur.BlurFrequency() != kOk) return finish(6);
            }
        }
        imageA_ = la;
        imageB_ = lb;
        // Starts afresh each round, since costs from different levels and blurs cannot be
        // compared.
        double bestCost = 1e16;
        const int angles = withAngle ? 1 : 0;
        for (int a = -angles; a <= angles; ++a) {
            for (int sy = -1; sy <= 1; ++sy) {
                for (int sx = -1; sx <= 1; ++sx) {
                    double candidate[3] = {best_[0] + sx * shiftStep, best_[1] + sy * shiftStep,
                                           best_[2] + a * angleStep};
                    double saved[3] = {best_[0], best_[1], best_[2]};
                    // ScaleVariables reads best_, so the candidate is put there for the call and
                    // the old best put back, which keeps the whole grid around one centre.
                    std::copy(candidate, candidate + 3, best_);
                    ScaleVariables();
                    std::copy(saved, saved + 3, best_);
                    double c = Cost(x_);
                    // A cost that cannot be had is a failure, never the best candidate.
                    if (!(c >= 0)) return finish(6);
                    if (c < bestCost) {
                        bestCost = c;
                        std::copy(candidate, candidate + 3, remembered);
                    }
                }
            }
        }
        std::copy(remembered, remembered + 3, best_);
        // The halved steps add up to less than the limits, so the result stays within them: 20 +
        // 10 + 5 + 2.5 + 1.25 = 38.75 for a maxShift of 40.
        shiftStep /= 2;
        angleStep /= 2;
        if (level_ > 0) level_ -= 1;
        counter -= 1;
        if (counter <= 0) blurSigma = shiftStep > angleStep ? shiftStep : angleStep;
    }
}

}  // namespace kuvo
