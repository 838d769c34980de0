#pragma once
// The shared minimiser of the alignment searches: a derivative-free descent over up to twenty
// variables. Concrete problems supply the cost and the convergence test.
#include <cstdint>

namespace kuvo {

class OptimizationFramework {
public:
    static constexpr int kCapacity = 20;

    OptimizationFramework();
    virtual ~OptimizationFramework() = default;

    // A negative cost means the cost cannot be evaluated.
    virtual double Cost(const double* variables);
    virtual void TakeStep();
    virtual void AdaptSteps();
    virtual double ShrinkStep(int index);
    virtual double Reserved(int32_t value);
    virtual int32_t IsConverged();

    // Returns 0, or kInvalidArg for a count above the capacity (nothing changes then).
    int32_t SetVariables(int32_t count, const double* start, const double* steps, const double* deltas);
    void GetVariables(double* out) const;
    int32_t GetIterationCount() const { return iterations_; }
    int32_t ComputeDifferences();
    // 1 converged, 2 more than maxIterations iterations, 5 cost not evaluable, 6 exception.
    int32_t Minimize(int32_t maxIterations);
    double CurrentCost() const { return currentCost_; }

protected:
    int32_t count_ = kCapacity;
    double start_[kCapacity];
    double x_[kCapacity];
    double diff_[kCapacity];
    double prevDiff_[kCapacity];
    double delta_[kCapacity];
    double startStep_[kCapacity];
    double step_[kCapacity];
    int32_t iterations_ = 0;
    double currentCost_ = 0.0;
    int32_t done_ = 0;
};

// Moves every variable by its own step against the sign of its forward difference, and shrinks a
// step by a quarter whenever that sign flips.
class OptimizationFrameworkSimplestStepRule : public OptimizationFramework {
public:
    void TakeStep() override;
    void AdaptSteps() override;
    double ShrinkStep(int index) override;
};

}  // namespace kuvo
