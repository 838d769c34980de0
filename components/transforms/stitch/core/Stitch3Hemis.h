#pragma once
// The image-based solution of three circular-fisheye shots about 120 degrees apart: one radius,
// centre, exponent and rotation shared by the three, a horizontal offset per shot and a seam
// correction per pair of neighbours. Circles give the start; a shrinking grid search over the
// lens on small renders of the seam areas (every candidate also finds the best shift of each
// seam) gives the coarse result, which a pattern search on the seams of the shots (blurred, then
// sharp, rendered at about their own scale) finishes; the pair aligner refines each seam, and the
// seam analyser keeps a refined correction only where it lowers that seam's difference.
#include <cstdint>
#include <memory>
#include <vector>

#include "ImageTrf.h"
#include "StitchFilters.h"
#include "StitchImage.h"
#include "StitchResult.h"

namespace kuvo {

class Special3HemisAnalyzer {
public:
    virtual ~Special3HemisAnalyzer() = default;
    void SetImages(const StitchImage* const images[3]);
    void SetRecord(StitchResult record) { record_ = record; }
    // Sum of the three seam values (written seam 1 first), or -1.0 when the work tiles cannot be
    // made (the values are then untouched).
    double Analyze(double values[3], int size, int stripWidth);

private:
    const StitchImage* images_[3] = {nullptr, nullptr, nullptr};
    StitchResult record_{};
    StitchImage tiles_[2];  // the two shots' renders of a seam
    std::unique_ptr<ImageTrf_3HCFin> renderer_;
    std::unique_ptr<RegionDifference> measure_;
};

class Stitch3Hemis {
public:
    Stitch3Hemis();
    virtual ~Stitch3Hemis();

    // The shots are read only: the blurred copies the coarse search needs are the solver's own.
    void SetImages(const StitchImage* const images[3]);
    void SetLensCoverage(int degrees) { lensCoverage_ = degrees; }
    int32_t SetPrevious(const StitchResult& record);
    void GetResult(StitchResult& record) const { record = result_; }
    // circle: centre x, centre y (rows from the top), radius; radius 0 = to be found, and the
    // found circle is written back. Modes 1 and 2 refine the previous result, 8 finds the
    // circles only, others search in full. 0, 1 cancelled, kOutOfMemory, kInvalidArg.
    int32_t Solve(CircleRecord& circle, int mode, int lowerPercent, int upperPercent);

    // Inner steps, open for tests.
    int32_t FindCircles();
    // The best cost of the last pass; 1.0 when cancelled, -1.0 when its work tiles cannot be had.
    double CoarseSearch(int unused, int lowerPercent, int upperPercent, int mode);
    double SeamCost(int pass, double* v, int b, int p, int c, int lowerPercent, int upperPercent);
    // Finishes a lens (radius, centre, roll, offsets) on the seams of the sharp shots: a pattern
    // search over a scale space of the shots, the seams rendered at about the shots' scale.
    // kInvalidArg without shots or a lens, kOutOfMemory, kNotCompleted when cancelled.
    int32_t RefineOnSeams(StitchResult& lens);
    static void SeamWindows(int n, int s, int p, int& xA0, int& xA1, int& xB0, int& xB1);
    int32_t RefineSeams(double scale, int lowerPercent, int upperPercent, bool flag1, bool flag2, bool flag3);
    void SetSeamFlags(uint8_t a, uint8_t b, uint8_t c) {
        flags_[0] = a;
        flags_[1] = b;
        flags_[2] = c;
    }
    void SetMinimumStep(double step) { minimumStep_ = step; }

private:
    // The work tiles of one measuring thread: the three shots' renders and their comparison.
    struct SeamWork {
        std::unique_ptr<StitchImage> tiles[3];
        RegionDifference measure;
    };
    // At least count works, with tiles of b x b; false when they cannot be had.
    bool PrepareWorks(size_t count, int b);
    double SeamCostIn(SeamWork& work, int pass, double* v, int b, int p, int c, int lowerPercent,
                      int upperPercent);
    double EvaluateShift(SeamWork& work, int seam, int b, int s, int p, int top, int bottom, bool skipBlack);
    void ReleaseWork();

    const StitchImage* images_[3] = {nullptr, nullptr, nullptr};
    const StitchImage* searchImages_[3] = {nullptr, nullptr, nullptr};
    double lens_[8] = {};
    StitchResult result_{};
    uint8_t flags_[3] = {1, 0, 0};
    double minimumStep_ = 0.4;
    int lensCoverage_ = 188;
    bool cancelled_ = false;  // a report inside the coarse search asked to stop
    std::vector<std::unique_ptr<SeamWork>> works_;
};

}  // namespace kuvo
