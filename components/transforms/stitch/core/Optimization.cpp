/*
 * Fits lens parameters by descending on the squared distance between projected point pairs and,
 * independently, shifts points of a second image to where a weighted pixel comparison fits best.
 * For the fit, SetLensParameters and SetPointPairs come first, then Refine, then
 * GetLensParameters, which reads what Refine left behind. For the matching, SetImages must come
 * first; MatchPoints then builds two pyramids, works from the coarsest level down to level 0 and
 * releases them. The images are held as plain pointers, so they must outlive that call.
 */
#include "Optimization.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "object/Result.h"

namespace kuvo {

// The point arrays stay uninitialised here; pointCount_ starts at 0, so no loop reads them before
// SetPointPairs has filled them.
Optimization::Optimization() {
    std::memset(startValues_, 0, sizeof startValues_);
    std::memset(startSteps_, 0, sizeof startSteps_);
    std::memset(parameters_, 0, sizeof parameters_);
    std::memset(differences_, 0, sizeof differences_);
    std::memset(previousDifferences_, 0, sizeof previousDifferences_);
    std::memset(steps_, 0, sizeof steps_);
    std::memset(weights_, 0, sizeof weights_);
}

Optimization::~Optimization() = default;

// Sets only the start of the next Refine; parameters_ keeps the previous result until then.
void Optimization::SetLensParameters(int count, const double* values, const double* steps) {
    // The arrays hold 20 values: a larger count would run past them.
    parameterCount_ = std::clamp(count, 0, kMaxParameters);
    for (int i = 0; i < parameterCount_; ++i) {
        startValues_[i] = values[i];
        startSteps_[i] = steps[i];
    }
}

// Yields zeros before the first Refine. The caller's array needs room for the stored count, which
// is 20 until SetLensParameters sets another.
void Optimization::GetLensParameters(double* out) const {
    for (int i = 0; i < parameterCount_; ++i) out[i] = parameters_[i];
}

void Optimization::SetPointPairs(int count, const double* fx, const double* fy, const double* sx,
                                 const double* sy) {
    pointCount_ = std::clamp(count, 0, kMaxPoints);
    for (int i = 0; i < pointCount_; ++i) {
        firstX_[i] = fx[i];
        firstY_[i] = fy[i];
        secondX_[i] = sx[i];
        secondY_[i] = sy[i];
    }
}

// Both shots share radius, centre, rotation and exponent; the second lies 600 panorama columns
// (a third of the turn) further on, less the fitted offset.
void Optimization::Blocks(LensBlock& a, LensBlock& b) const {
    // Missing parameters count as 0, and those past the sixth do not enter the cost. With p[5] = 4
    // the second block gets offset -596 while the first keeps 0.
    double p[6] = {};
    for (int i = 0; i < std::min(parameterCount_, 6); ++i) p[i] = parameters_[i];
    a = LensBlock{p[0], p[1], p[2], p[3], p[4], 0.0};
    b = a;
    b.offset = p[5] - 600.0;
}

// Needs the projector that Refine creates and drops again, so it can run only from there. A pair
// whose projections lie 3 columns and 4 rows apart adds 25 to the cost.
double Optimization::PairCost() {
    LensBlock a, b;
    Blocks(a, b);
    double cost = 0;
    for (int i = 0; i < pointCount_; ++i) {
        projector_->FisheyeToPanorama(a, firstX_[i], firstY_[i], projFirstX_[i], projFirstY_[i]);
        projector_->FisheyeToPanorama(b, secondX_[i], secondY_[i], projSecondX_[i], projSecondY_[i]);
        double dx = projFirstX_[i] - projSecondX_[i], dy = projFirstY_[i] - projSecondY_[i];
        cost += dx * dx + dy * dy;
    }
    return cost;
}

// Moves all parameters at once, each by its own step; only the sign of a difference counts, not
// its size. The cost returned was measured at the start of the last round, before that round's
// move.
double Optimization::Refine(int maxIterations) {
    projector_.reset();
    projector_.reset(new (std::nothrow) LensProjector());
    if (!projector_) return -1.0;
    projector_->SetCentre(450.0f, 450.0f);
    double initialSum = 0;
    for (int i = 0; i < parameterCount_; ++i) {
        parameters_[i] = startValues_[i];
        differences_[i] = previousDifferences_[i] = 0;
        steps_[i] = startSteps_[i];
        initialSum += steps_[i];
    }
    double cost0 = 0;
    int iteration = 0;
    for (;;) {
        ++iteration;
        cost0 = PairCost();
        // Each parameter is nudged alone and put back, so that all differences refer to the same
        // base point as cost0. Six parameters take seven cost evaluations a round.
        for (int i = 0; i < parameterCount_; ++i) {
            parameters_[i] += 0.01;
            differences_[i] = PairCost() - cost0;
            parameters_[i] -= 0.01;
        }
        double stepSum = 0;
        for (int i = 0; i < parameterCount_; ++i) {
            // Opposite signs in successive rounds suggest that the last move overshot, so the step
            // shrinks before it is used again. In the first round the previous difference is 0 and
            // nothing shrinks.
            if (differences_[i] * previousDifferences_[i] < 0) steps_[i] *= 0.75;
            if (differences_[i] < 0)
                parameters_[i] += steps_[i];
            else
                parameters_[i] -= steps_[i];
            previousDifferences_[i] = differences_[i];
            stepSum += steps_[i];
        }
        // Tested after the move, so up to maxIterations + 1 rounds run.
        if (iteration > maxIterations) break;
        // Stops once the steps together are down to 1% of their initial sum. Equal steps need 17
        // reductions each, since 0.75 to the 16th is still about 0.01002. The negated comparison
        // also ends the loop on NaN.
        if (parameterCount_ > 0 && !(stepSum > initialSum * 0.01)) break;
    }
    projector_.reset();
    return cost0;
}

// Compares a w x h window of both images by the sum of absolute differences of the first three
// channels, weighted by the distance from weightCentre_, which is a position in image a. Pixels
// outside either image are left out.
double Optimization::WeightedDifference(const StitchImage& a, const StitchImage& b, int ax, int ay, int bx,
                                        int by, int w, int h) const {
    double sum = 0;
    long long counted = 0;
    for (int r = 0; r < h; ++r) {
        const int ya = ay + r, yb = by + r;
        if (ya < 0 || ya >= a.Height() || yb < 0 || yb >= b.Height()) continue;
        // Entry 500 is distance 0. Distances of 499 and more share the last entry, which keeps the
        // index inside the table.
        const double rowWeight = weights_[std::min(std::abs(weightCentre_.y - ya) + 500, 999)];
        const uint8_t* pa = a.Row(ya);
        const uint8_t* pb = b.Row(yb);
        for (int c = 0; c < w; ++c) {
            const int xa = ax + c, xb = bx + c;
            if (xa < 0 || xa >= a.Width() || xb < 0 || xb >= b.Width()) continue;
            const double columnWeight = weights_[std::min(std::abs(weightCentre_.x - xa) + 500, 999)];
            const uint8_t* p = pa + size_t(xa) * 4;
            const uint8_t* q = pb + size_t(xb) * 4;
            int cost = std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
            sum += rowWeight * columnWeight * cost;
            ++counted;
        }
    }
    // Scales the sum up to the full window area, so that a window partly outside does not look
    // cheaper for having fewer pixels. With 49 of 100 pixels counted the factor is 101/50; with
    // all counted it is 1. The added ones avoid dividing by zero.
    return sum / double(counted + 1) * (double(w) * h + 1);
}

// The shift found is relative to the alignment of the two region centres, so second must hold on
// entry the positions that this alignment gives for first. It is written only after all levels
// succeeded.
int32_t Optimization::MatchPoints(const PointRecord* first, PointRecord* second, int count,
                                  const StitchRect& regionA, const StitchRect& regionB, float coarsestScale,
                                  float sigmaFactor) {
    if (!imageA_ || !imageB_ || !first || !second) return kInvalidArg;
    count = std::clamp(count, 0, kMaxPoints);
    regionA_ = regionA;
    regionB_ = regionB;
    const int cax = (regionA.left + regionA.right) / 2, cay = (regionA.top + regionA.bottom) / 2;
    const int cbx = (regionB.left + regionB.right) / 2, cby = (regionB.top + regionB.bottom) / 2;
    int m = (regionA.right - regionA.left) / 2, o = (regionA.bottom - regionA.top) / 2;
    int width = imageA_->Width();
    // Brings the half window down to the coarsest level: scale 4 halves twice, so 45 becomes 11.
    // It doubles again after each level, giving 44 at level 0 if there are three levels; the
    // number of halvings has to agree with the pyramid depth.
    for (float s = coarsestScale; s > 1.0f; s *= 0.5f) {
        m /= 2;
        o /= 2;
        width /= 2;
    }
    pyramidA_.reset(new (std::nothrow) StitchPyramid());
    pyramidB_.reset(new (std::nothrow) StitchPyramid());
    if (!pyramidA_ || !pyramidB_) {
        pyramidA_.reset();
        pyramidB_.reset();
        return kOutOfMemory;
    }
    auto release = [&](int32_t r) {
        pyramidA_.reset();
        pyramidB_.reset();
        return r;
    };
    pyramidA_->SetSource(imageA_);
    pyramidB_->SetSource(imageB_);
    pyramidA_->SetMinimumSize(width - 1);
    pyramidB_->SetMinimumSize(width - 1);
    int32_t r = pyramidA_->Build();
    if (r < 0) return release(r);
    r = pyramidB_->Build();
    if (r < 0) return release(r);
    const int levels = std::min(pyramidA_->GetLevelCount(), pyramidB_->GetLevelCount());
    int dx[kMaxPoints] = {}, dy[kMaxPoints] = {};
    for (int k = levels - 1; k >= 0; --k) {
        const StitchImage* la = pyramidA_->GetLevel(k);
        const StitchImage* lb = pyramidB_->GetLevel(k);
        if (!la || !lb || la->Empty() || lb->Empty()) return release(kFail);
        // The spread follows the window size of the level. With m = 20 and a factor of 0.5 sigma
        // is 10, and a pixel 10 columns away weighs about 0.61. A sigma of 0 leaves weight only at
        // distance 0.
        const double sigma = m * double(sigmaFactor);
        for (int j = 0; j < 1000; ++j)
            weights_[j] =
                sigma > 0 ? std::exp(-double(500 - j) * (500 - j) / (2 * sigma * sigma)) : (j == 500);
        const int ax = (cax >> k) - m, ay = (cay >> k) - o;
        const int w = 2 * m, h = 2 * o;
        for (int i = 0; i < count; ++i) {
            // One pixel on the coarser level is two on this one.
            dx[i] *= 2;
            dy[i] *= 2;
            // All points compare the same window; only this centre of the weights makes their
            // results differ.
            weightCentre_ = PointRecord{first[i].x >> k, first[i].y >> k};
            double best = 1e20;
            int bestX = 0, bestY = 0;
            // Sixteen candidates per level. Over three levels the reach adds up to -14 to +7
            // pixels at level 0.
            for (int oy = -2; oy <= 1; ++oy)
                for (int ox = -2; ox <= 1; ++ox) {
                    const int bx = (cbx >> k) - m + dx[i] + ox, by = (cby >> k) - o + dy[i] + oy;
                    // The window in the second image must fit completely. If no candidate does,
                    // the shift carried over from the coarser level stays.
                    if (bx < 0 || by < 0 || bx + w > lb->Width() || by + h > lb->Height()) continue;
                    double cost = WeightedDifference(*la, *lb, ax, ay, bx, by, w, h);
                    if (cost < best) {
                        best = cost;
                        bestX = ox;
                        bestY = oy;
                    }
                }
            dx[i] += bestX;
            dy[i] += bestY;
        }
        m *= 2;
        o *= 2;
    }
    for (int i = 0; i < count; ++i) {
        second[i].x += dx[i];
        second[i].y += dy[i];
    }
    return release(kOk);
}

}  // namespace kuvo
