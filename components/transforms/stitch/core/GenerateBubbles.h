#pragma once
// Rendering of the sphere image from three aligned shots taken 120 degrees apart: the two discs of
// the sphere image (runtime/SphereImage.h) side by side (2W x W, the back disc not yet mirrored),
// each target pixel taken from the shot whose sector holds its direction, blended across the three
// seams and evened out by the seam filter.
#include <cstdint>
#include <memory>
#include <vector>

#include "LensProjector.h"
#include "StitchImage.h"
#include "StitchRandom.h"
#include "StitchResult.h"

namespace kuvo {

// Evens out the colour steps across the three seams of a three-shot sphere: measures per row of
// a 900-row tile the difference across each seam and corrects pixels near a seam by a share.
class FilterImage {
public:
    virtual ~FilterImage() = default;
    void SetImages(const StitchImage* const images[3]);
    void SetParameters(const LensBlock blocks[3], const int32_t zones[4], const double tables[6][12]);
    // 0 or kOutOfMemory.
    int32_t BuildSeamTables(int rows);
    // Azimuth 0..1800 (seams at 0, 600, 1200), row 0..899; corrects blue, green, red of pixel.
    void CorrectPixel(double azimuth, double row, uint8_t* pixel, int halfWidth, int poleBand) const;
    // Seam table t (0: seam at 1200, 1: at 600, 2: at 0) of channel c (red, green, blue) at row.
    float SeamTable(int t, int c, int row) const { return seams_[t][c][size_t(row)]; }

private:
    const StitchImage* images_[3] = {nullptr, nullptr, nullptr};
    LensBlock blocks_[3] = {};
    int32_t zones_[4] = {0, 100, 200, 300};
    double tables_[6][12] = {};
    int rows_ = 0;
    std::vector<float> seams_[3][3];
};

class GenerateBubbles {
public:
    GenerateBubbles();
    virtual ~GenerateBubbles();
    int32_t SetSources(const StitchImage* const sources[3]);
    int32_t SetTarget(StitchImage* target);
    // The sphere image itself (W x 2W) in place of the side-by-side target: each disc pixel goes
    // straight to its place, the back disc mirrored below the front one, with the bytes the
    // side-by-side picture would give it (the picture's other pixels black, alpha 0).
    int32_t SetStackedTarget(StitchImage* output);
    // With a stacked target: each row of the sphere image masked as ApplyCircleMask masks it, as
    // soon as it is drawn (on the thread that drew it).
    void SetCircleMask(bool masked) { masked_ = masked; }
    // Loads the lens records, zones and tables; returns the first-shot index.
    int32_t SetStitchResult(const StitchResult* result);
    // 0 or kOutOfMemory (nothing of the target is then changed by a missing source or target).
    int32_t Generate(int setting, int kind);
    bool InsideDisc(int x, int y) const;
    // The dither: a value of its own for each pixel and this seed, so that a rendering repeats.
    void SeedDither(uint32_t seed) { ditherSeed_ = seed; }

private:
    struct ShotPosition {
        double x, y;
        int shot;  // 1..3, 0 = none
    };
    bool Prepare();
    void MeasureDisc();
    // Sphere longitude u (0..1800) and latitude v (0..900) shown at a target pixel.
    bool Direction(double x, double y, double& u, double& v) const;
    void Locate(LensProjector& p, int sector, double uPrime, double v, double weight, double& sx,
                double& sy) const;
    static void FisheyeOf(const LensBlock& b, double sine, double X, double Y, double xc, double yc,
                          double& x, double& y);
    void RenderPixels(const StitchRect& rect, LensProjector& p);
    // RenderPixels' rows [top, bottom) and columns [left, right), the geometry four pixels at once.
    void RenderPixelLanes(int top, int bottom, int left, int right, LensProjector& p);
    // Sector longitude L and latitude v moved by the sector's correction (share q); the record.
    int Corrected(int sector, double L, double v, double q, double& X, double& Y) const;
    // Samples, filters and writes one pixel from its primary (and secondary) fisheye positions.
    void FinishPixel(int x, int y, double v, double up, int primary, int secondary, double p1, double f1,
                     double f2, double sx, double sy, double tx, double ty);
    void Sample(const StitchImage& s, double x, double y, uint8_t out[4]) const;
    // Where target pixel (x, y) of the side-by-side picture is written.
    uint8_t* Out(int x, int y) const;

    const StitchImage* sources_[3] = {nullptr, nullptr, nullptr};
    StitchImage* target_ = nullptr;
    StitchImage* stacked_ = nullptr;
    bool masked_ = false;
    int width_ = 0, height_ = 0;  // of the side-by-side picture
    StitchResult result_{};
    LensBlock shots_[3] = {};
    double lensSine_[3] = {1, 1, 1};  // sin(k pi / 2) of each block
    double discReach_ = 0;            // pixels from a disc's centre that are rendered
    int32_t firstShot_ = -1;
    uint8_t correct_[3] = {1, 1, 1};  // sectors 2, 3, 1
    int32_t zones_[4] = {0, 100, 200, 300};
    double tables_[6][12] = {};
    int grid_ = 1;
    bool lanes_ = false;  // the per-pixel geometry four pixels at once (AVX2)
    std::unique_ptr<FilterImage> filter_;
    uint32_t ditherSeed_ = StitchRandom::kDefaultSeed;
};

}  // namespace kuvo
