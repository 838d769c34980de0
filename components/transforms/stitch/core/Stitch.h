#pragma once
// The three-shot side of the stitch transform: three circular-fisheye shots about 120 degrees
// apart around a vertical axis share one lens; each has its horizontal offset and each pair of
// neighbours a seam correction. The driver fits them from control points, hands them out as the
// alignment record, and renders the shots into one equirectangular image (twice as wide as high)
// from such a record: three square tiles of longitude and latitude, brightness-matched across
// the seams, whose central 120-degree sectors are joined side by side.
#include <cstdint>
#include <memory>
#include <vector>

#include "Stitch3Hemis.h"
#include "StitchCouple.h"
#include "StitchImage.h"
#include "StitchRandom.h"
#include "StitchResult.h"
#include "basic/graphic/Geometry.h"

namespace kuvo {

// The brightness step across one seam between tiles a and b, measured per row, and the share of
// it each column of either tile takes (see MatchSeamBrightness).
struct SeamBrightness {
    std::vector<double> smooth;  // three a row: half of it is added to a, taken from b
    std::vector<double> shareA, shareB;
    int endA = 0, beginB = 1 << 30;  // a's columns [0, endA) move, b's [beginB, W)
    // Moves pixel p of column x, row y of a (of b) as the matching does; false for a column of
    // the tile the seam leaves alone.
    bool ShiftA(int x, int y, uint8_t* p) const;
    bool ShiftB(int x, int y, uint8_t* p) const;
};

class Stitch {
public:
    static constexpr int kMaxControlPoints = 10;

    Stitch();
    virtual ~Stitch();

    void SetImages(const StitchImage* const images[3]);
    void SetLensCoverage(int degrees) { lensCoverage_ = degrees; }
    void SetOutput(StitchImage* output) { output_ = output; }
    int32_t LoadResult(const StitchResult& record);
    void GetResult(StitchResult& record) const;
    // Image-based alignment: circle is centre x, centre y (rows from the top) and radius, radius 0
    // when it is to be found (the found circle is written back). Modes 1 and 2 refine the loaded
    // result, 8 finds the circles only, others search in full. 0, 1 cancelled, or a failure code.
    int32_t Align(CircleRecord& circle, int mode);
    // Fits the shared lens from point pairs of seam 1 (first points in shot 1, second points in
    // shot 2), then aligns seams 2 and 3 from the shots. 0, kFail when the points do not
    // fit, kOutOfMemory, kInvalidArg for a count outside 1..10, or a failure of a seam alignment.
    int32_t AlignWithPoints(int count, const PointRecord* first, const PointRecord* second);
    // 0, 1 cancelled, kOutOfMemory, or kInvalidArg without images or with a tile size below 48.
    int32_t RenderTiles();
    void ComposeEquirect();

    // Edge of the square tiles; the caller sets it to the output height.
    int tileSize = 900;

    // The lens block of image i (0..2) from the current values.
    void LensOf(int image, double block[6]) const;

private:
    const StitchImage* images_[3] = {nullptr, nullptr, nullptr};
    std::unique_ptr<StitchImage> tiles_[3];
    // Seam i is between tiles i and i + 1, applied as ComposeEquirect reads the tiles.
    SeamBrightness seams_[3];
    // Each seam's step and count of pixels per row as RenderTiles measures them: ComposeEquirect
    // smooths them over the rows about each of its rows as it draws the row.
    std::vector<double> seamSteps_[3];
    std::vector<int> seamCounts_[3];
    bool seamsMeasured_ = false;
    // The output size the tiles were drawn for (0 x 0: every column drawn): RenderTiles draws only
    // the columns the seams' measure and ComposeEquirect's picture of that size read.
    int cutWidth_ = 0, cutHeight_ = 0;
    StitchImage* output_ = nullptr;
    int firstImage_ = -1;
    double lens_[5] = {0, 0, 0, 0, 280};
    double offsets_[3] = {0, 0, 0};
    int32_t knots_[4] = {0, 100, 200, 300};
    double corrections_[6][12] = {};
    StitchResult saved_{};
    int lensCoverage_ = 188;
    std::unique_ptr<StitchCouple> couple_;
    std::unique_ptr<Stitch3Hemis> solver_;
};

// Evens out the brightness of two tiles across the seam between a's column seamA and b's column
// seamB (the same directions): per row, half the mean colour difference of the strips around the
// two columns (halfWidth columns each side) is added to each, fading out towards each tile's
// middle. Black pixels (outside an image circle) do not count.
void MatchSeamBrightness(const StitchImage& a, const StitchImage& b, StitchImage& outA, StitchImage& outB,
                         int seamA, int seamB, int halfWidth);
// The measurement of MatchSeamBrightness, the tiles left as they are.
SeamBrightness MeasureSeamBrightness(const StitchImage& a, const StitchImage& b, int seamA, int seamB,
                                     int halfWidth);

}  // namespace kuvo
