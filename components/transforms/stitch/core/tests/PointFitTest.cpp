// The two-shot point-pair fit keeps the projections of the lenses it has just measured: its costs
// and its whole descent are those of a fit that projects every pair afresh.
#include <gtest/gtest.h>

#include <cmath>

#include "Stitch2Hemis.h"

namespace {

// Three pairs near the seam of both shots, as the strip matching gives them.
struct Pairs {
    double firstX[3], firstY[3], secondX[3], secondY[3];
};
Pairs SeamPairs(double shift) {
    Pairs p{};
    for (int i = 0; i < 3; ++i) {
        const double a = 0.4 + 1.1 * i;
        p.firstX[i] = 318 + 262 * std::cos(a) + shift;
        p.firstY[i] = 323 + 262 * std::sin(a);
        p.secondX[i] = 318 - 259 * std::cos(a + 0.03);
        p.secondY[i] = 323 + 259 * std::sin(a + 0.03) - shift;
    }
    return p;
}

const double kSteps[5] = {1, 1, 1, 1, 1}, kDeltas[5] = {0.01, 0.01, 0.01, 0.01, 0.01};

// The same fit, each cost from an object of its own that has measured nothing before.
class FreshFit : public kuvo::Optimization_2HSNP_Case {
public:
    explicit FreshFit(const Pairs& p) : pairs(p) {}
    double Cost(const double* v) override {
        kuvo::Optimization_2HSNP_Case fresh;
        fresh.SetVariables(5, start_, kSteps, kDeltas);
        fresh.SetControlPoints(3, pairs.firstX, pairs.firstY, pairs.secondX, pairs.secondY);
        return fresh.Cost(v);
    }
    Pairs pairs;
};

TEST(PointFit, DescentIsThatOfAFitWithoutKeptProjections) {
    const double starts[][5] = {{280, 318, 323, 40, 6}, {276.5, 314, 327.25, 0, -3}, {290, 318, 323, -25, 0}};
    for (double shift : {0.0, 2.5}) {
        const Pairs p = SeamPairs(shift);
        for (const auto& start : starts) {
            kuvo::Optimization_2HSNP_Case kept;
            FreshFit fresh(p);
            for (kuvo::Optimization_2HSNP_Case* fit :
                 {&kept, static_cast<kuvo::Optimization_2HSNP_Case*>(&fresh)}) {
                fit->SetVariables(5, start, kSteps, kDeltas);
                fit->SetControlPoints(3, p.firstX, p.firstY, p.secondX, p.secondY);
            }
            const int32_t r1 = kept.Minimize(100), r2 = fresh.Minimize(100);
            double v1[5], v2[5];
            kept.GetVariables(v1);
            fresh.GetVariables(v2);
            EXPECT_EQ(r1, r2) << shift << " " << start[0];
            EXPECT_EQ(kept.GetIterationCount(), fresh.GetIterationCount()) << shift << " " << start[0];
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(v1[i], v2[i]) << "value " << i << ", " << shift << " " << start[0];
            EXPECT_EQ(kept.CurrentCost(), fresh.CurrentCost());
        }
    }
}

// New pairs or a new start (which places the constraint pair) are never answered from what the
// fit kept of the old ones.
TEST(PointFit, NewPairsAndStartsAreMeasuredAfresh) {
    const double lens[5] = {280, 318, 323, 40, 6};
    const Pairs a = SeamPairs(0), b = SeamPairs(3);
    kuvo::Optimization_2HSNP_Case fit;
    fit.SetVariables(5, lens, kSteps, kDeltas);
    fit.SetControlPoints(3, a.firstX, a.firstY, a.secondX, a.secondY);
    const double first = fit.Cost(lens);
    fit.SetControlPoints(3, b.firstX, b.firstY, b.secondX, b.secondY);
    FreshFit freshB(b);
    freshB.SetVariables(5, lens, kSteps, kDeltas);
    EXPECT_EQ(fit.Cost(lens), freshB.Cost(lens));
    EXPECT_NE(fit.Cost(lens), first);
    const double moved[5] = {280, 330, 323, 40, 6};
    fit.SetVariables(5, moved, kSteps, kDeltas);
    freshB.SetVariables(5, moved, kSteps, kDeltas);
    EXPECT_EQ(fit.Cost(lens), freshB.Cost(lens));
    // Offsets of either sign of zero, one after the other.
    const double plus[5] = {280, 318, 323, 40, 0.0}, minus[5] = {280, 318, 323, 40, -0.0};
    EXPECT_EQ(fit.Cost(plus), freshB.Cost(plus));
    EXPECT_EQ(fit.Cost(minus), freshB.Cost(minus));
}

}  // namespace
