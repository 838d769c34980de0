#pragma once
// The two-hemisphere solver: finds the lens model that joins two circular-fisheye hemispheres
// shot back to back (radius at 90 degrees off axis, the circle centre shared by both images, the
// rotation of the first hemisphere against the second and their horizontal offset).
#include <cstdint>
#include <memory>
#include <vector>

#include "ImageTrf.h"
#include "LensProjector.h"
#include "OptimizationFramework.h"
#include "SeamMap.h"
#include "StitchFilters.h"
#include "StitchImage.h"
#include "StitchResult.h"
#include "ToneMatcher.h"

namespace kuvo {

struct SearchPointPair {
    double firstX, firstY, secondX, secondY;
};

// The point-pair lens fit: each pair is projected through both lens blocks into the joined
// panorama and the squared distances summed. Variables: radius, centre x, centre y, rotation
// (1/1000 radian), offset (pixels of the 1200-wide panorama).
class Optimization_2HSNP_Case : public OptimizationFrameworkSimplestStepRule {
public:
    static constexpr int kMaxPairs = 10;
    ~Optimization_2HSNP_Case() override;
    double Cost(const double* variables) override;
    int32_t IsConverged() override;
    // kInvalidArg for more than ten pairs or a missing array.
    int32_t SetControlPoints(int32_t count, const double* firstX, const double* firstY, const double* secondX,
                             const double* secondY);

private:
    // The pairs' points of one shot in the panorama for the lens values of the key (the first
    // shot's before its offset, which only moves them along): the minimiser's differences move
    // one value at a time, so that the offset's, and the second shot's for roll and offset, are
    // those of the lens before. A cost asked again for the same lens is the one before.
    static constexpr int kKeptProjections = 6;
    struct Projected {
        bool used = false;
        double key[5] = {};
        double x[kMaxPairs + 1] = {}, y[kMaxPairs + 1] = {};
    };
    const Projected& Project(Projected (&kept)[kKeptProjections], int& next, const double (&key)[5],
                             const LensBlock& block, const double* x, const double* y);
    void Forget();

    int32_t pairs_ = 0;
    // One slot more than the pairs: the constraint pair that keeps the fit level.
    double firstX_[kMaxPairs + 1] = {}, firstY_[kMaxPairs + 1] = {};
    double secondX_[kMaxPairs + 1] = {}, secondY_[kMaxPairs + 1] = {};
    double initialStepSum_ = 0;
    std::unique_ptr<LensProjector> projector_;
    Projected first_[kKeptProjections], second_[kKeptProjections];
    int nextFirst_ = 0, nextSecond_ = 0;
    bool haveCost_ = false;
    double costKey_[6] = {}, cost_ = 0;
};

// The renders and the measure behind one seam cost or score (the seam map keeps what the lens
// does not change between them). A search that runs on several threads gives each thread one
// of its own.
struct SeamWork {
    std::unique_ptr<StitchImage> seam1, seam2;
    std::unique_ptr<SeamMap> map;
    std::unique_ptr<RegionDifference> measure;
    // The second shot's seam renders of the last few lenses, for one pass of a search whose shots
    // stay as they are meanwhile (the pass's own work objects; never the solver's): they depend
    // on the radius and the centre alone, which the candidates of a search share in turns.
    struct SecondRender {
        double lens[3] = {};
        int a = 0, width = 0, gridSpacing = 0;
        std::vector<uint8_t> pixels;  // the measured columns' rows, one after the other
    };
    static constexpr int kSecondRendersKept = 16;
    bool keepSecond = false;
    std::vector<SecondRender> second;
    int nextSecond = 0;
};

class Stitch2Hemis {
public:
    Stitch2Hemis();
    virtual ~Stitch2Hemis();

    // Borrowed for the solver's lifetime; the solver changes them (blur, colour matching), so
    // the caller hands over working copies.
    int32_t SetImages(StitchImage* first, StitchImage* second);
    int32_t SetLens(const StitchResult& record);
    StitchResult& GetResult(StitchResult& record);
    int32_t SetCircles(const CircleRecord& circle, StitchResult* record);
    // 0, 1 cancelled, kInvalidArg (no circle in the images, sizes differ), kOutOfMemory.
    int32_t FindCircles(StitchResult* record);
    void SetLensCoverage(int32_t degrees) { coverage_ = degrees; }
    int32_t LensCoverage() const { return coverage_; }
    // Aligns from the lens of `record` into `out`: 0, 1 (cancelled, or the search could not
    // render), kOutOfMemory.
    int32_t Align(StitchResult record, StitchResult& out);

    // The coarse pattern search over the five lens values; the best cost of its last pass,
    // 100000.0 when it does not run, -1.0 on failure or cancel. The candidates of a pass are
    // measured on several threads and compared in the grid's order: the result is that of one
    // thread.
    double CoarseSearch(int weighting, int a, int b, int top, int bottom, int mode);
    // Cost of one candidate lens (radius, centre x, centre y, rotation, offset, exponent) over a
    // band of the seam `size` pixels wide; -1.0 when it cannot be rendered.
    double SeamCost(const double* candidate, int size, int useBrightness, int top, int bottom);
    // Refines the lens of `lens` on the seam of the sharp shots, rendered at about the shots' own
    // scale and sampled along every pixel: a pattern search over the five lens values that ends
    // in the seam cost's minimum near the lens it starts from. The seam renders of the alignment's
    // searches are 256 pixels wide whatever the shots' size, so that on large shots each of their
    // pixels covers several of the shots' and the grid they are sampled on spans tens of them.
    // 0, 1 cancelled, kInvalidArg (no images or no radius), kOutOfMemory.
    int32_t RefineOnSeam(StitchResult& lens);
    // Ten point pairs from strips across the seams: 0, 1 cancelled, kOutOfMemory.
    int32_t GatherStripPoints();
    // Fits the lens to the best triple of the strip points; its seam score. The triples are
    // fitted on several threads and compared in order, as one thread would.
    double FitStripPoints();
    double SeamScore(const double* variables, int useBrightness);
    // Fits the lens to the caller's pairs (at most ten). 0, kInvalidArg, kOutOfMemory.
    int32_t FitPoints(int count, const SearchPointPair* pairs);
    double GetBestResidual() const { return bestResidual_; }
    // Pair k of the last strip pass.
    SearchPointPair StripPoint(int k) const {
        return {pointsFirstX_[k], pointsFirstY_[k], pointsSecondX_[k], pointsSecondY_[k]};
    }
    // Matches the tone of one hemisphere to the other's across the seam (the one with the larger
    // spread is kept). 0 or kOutOfMemory.
    int32_t ColourMatch();
    // Which hemisphere the last colour matching changed, and the sum of the analyser's shifts of
    // the last alignment's coarse result.
    bool AdjustedSecond() const { return adjustSecond_ != 0; }
    double LastSeamShift() const { return lastShift_; }

private:
    void StoreLens(const double lens[6]);
    // SeamCost and SeamScore in the given work objects (the images are only read).
    double SeamCostIn(SeamWork& work, const double* candidate, int size, int useBrightness, int top,
                      int bottom, int gridSpacing = 8, bool narrow = false) const;
    double SeamScoreIn(SeamWork& work, const double* variables, int useBrightness) const;

    StitchImage* source1_ = nullptr;
    StitchImage* source2_ = nullptr;
    SeamWork work_;
    double pointsFirstX_[10] = {}, pointsSecondX_[10] = {}, pointsFirstY_[10] = {}, pointsSecondY_[10] = {};
    double bestResidual_ = 100000.0;
    double block_[6] = {};  // the lens in the projector's order
    StitchResult input_{}, working_{}, sampler_{};
    double toneStatistics_[4] = {};
    int32_t adjustSecond_ = 1;
    double lastShift_ = 0.0;
    int32_t coverage_ = 188;
    std::unique_ptr<ToneMatcher> tone1_, tone2_;
};

}  // namespace kuvo
