/*
 * Runs a descent whose cost, step rule and convergence test are virtual. Minimize drives each
 * round: ComputeDifferences fills diff_, TakeStep moves x_, AdaptSteps adjusts step_ for the next
 * round, and IsConverged decides whether to end. The base versions do nothing, so a bare object
 * runs until the iteration limit.
 */
#include "OptimizationFramework.h"

#include <cmath>

#include "object/Result.h"

namespace kuvo {

OptimizationFramework::OptimizationFramework() {
    for (int i = 0; i < kCapacity; ++i) {
        start_[i] = x_[i] = diff_[i] = prevDiff_[i] = 0.0;
        delta_[i] = 0.01;
        startStep_[i] = step_[i] = 1.0;
    }
}

double OptimizationFramework::Cost(const double*) { return 0.0; }
void OptimizationFramework::TakeStep() {}
void OptimizationFramework::AdaptSteps() {}
double OptimizationFramework::ShrinkStep(int) { return 0.0; }
double OptimizationFramework::Reserved(int32_t) { return 0.0; }
int32_t OptimizationFramework::IsConverged() { return 0; }

int32_t OptimizationFramework::SetVariables(int32_t count, const double* start, const double* steps,
                                            const double* deltas) {
    // The unsigned comparison rejects negative counts too.
    if (uint32_t(count) > uint32_t(kCapacity)) return kInvalidArg;
    count_ = count;
    for (int i = 0; i < count; ++i) {
        // A null array leaves the present values in place.
        if (start) start_[i] = x_[i] = start[i];
        if (steps) startStep_[i] = step_[i] = steps[i];
        if (deltas) delta_[i] = deltas[i];
    }
    return kOk;
}

void OptimizationFramework::GetVariables(double* out) const {
    for (int i = 0; i < count_; ++i) out[i] = x_[i];
}

// Differences are not divided by delta_; the simple step rule uses only their sign. The negated
// tests also reject a NaN cost.
int32_t OptimizationFramework::ComputeDifferences() {
    double c0 = Cost(x_);
    if (!(c0 >= 0.0)) return kInvalidArg;
    for (int i = 0; i < count_; ++i) {
        x_[i] += delta_[i];
        double c = Cost(x_);
        if (!(c >= 0.0)) return kInvalidArg;
        diff_[i] = c - c0;
        x_[i] -= delta_[i];
    }
    return kOk;
}

int32_t OptimizationFramework::Minimize(int32_t maxIterations) {
    done_ = 0;
    iterations_ = 0;
    while (done_ == 0) {
        try {
            if (ComputeDifferences() != kOk) return 5;
            TakeStep();
            AdaptSteps();
            // Runs before currentCost_ is refreshed, so the test sees the cost of the previous
            // round there.
            done_ = IsConverged();
            iterations_ += 1;
            // Takes precedence over a convergence found in the same round; a limit of 10 is
            // exceeded in round 11.
            if (iterations_ > maxIterations) return 2;
        } catch (...) {
            return 6;
        }
        currentCost_ = Cost(x_);
    }
    return done_;
}

void OptimizationFrameworkSimplestStepRule::TakeStep() {
    for (int i = 0; i < count_; ++i) {
        if (diff_[i] < 0)
            x_[i] += step_[i];
        else
            x_[i] -= step_[i];
    }
}

void OptimizationFrameworkSimplestStepRule::AdaptSteps() {
    for (int i = 0; i < count_; ++i) {
        // Comes after TakeStep, so a shrunken step takes effect in the next round: 1.0, then 0.75,
        // then 0.5625.
        if (diff_[i] * prevDiff_[i] < 0) step_[i] = ShrinkStep(i);
        prevDiff_[i] = diff_[i];
    }
}

double OptimizationFrameworkSimplestStepRule::ShrinkStep(int i) {
    step_[i] *= 0.75;
    return step_[i];
}

}  // namespace kuvo
