#pragma once
// The sphere image of three aligned shots: a work image of two fisheye discs of the output lens
// side by side (2H x H, one disc per H x H square). Each target direction is shown by the shot
// whose 120-degree sector holds it; across each of the three seams the two neighbours are
// blended over a width that grows towards the poles. The stitch transform stacks the two discs
// into its 'vsph' image.
#include <cstdint>

#include "LensProjector.h"
#include "StitchImage.h"
#include "StitchRandom.h"
#include "StitchResult.h"

namespace kuvo {

class GenerateBubbles {
public:
    GenerateBubbles();
    virtual ~GenerateBubbles() = default;

    // 0, or 0x80000004 when a shot is missing or the three differ in size.
    int32_t SetSources(const StitchImage* const sources[3]);
    // 0, or 0x80000004 unless the target is twice as wide as high.
    int32_t SetTarget(StitchImage* target);
    // Returns the first-shot index.
    int32_t SetStitchResult(const StitchResult* record);
    // Kind 0 (the setting is not used): 0, 1 cancelled, 0x80000004 when sources or target are
    // missing.
    int32_t Generate(int setting, int kind);
    bool InsideDisc(int x, int y) const;

private:
    // Fisheye pixel of shot (0..2) for local longitude L and latitude v, corrections applied.
    void ShotPosition(int shot, double L, double v, int zone, bool fullCorrection, double& sx, double& sy);
    bool Sample(int shot, double sx, double sy, bool clampToImage, double out[3]) const;

    const StitchImage* sources_[3] = {nullptr, nullptr, nullptr};
    StitchImage* target_ = nullptr;
    StitchResult record_{};
    LensBlock shots_[3];
    LensBlock disc_{449.0, 449.5, 449.5, 0.0, 280.0, 0.0};
    int32_t firstShot_ = -1;
    uint8_t correct_[3] = {1, 1, 1};
    int32_t zones_[4] = {0, 100, 200, 300};
    double tables_[6][12] = {};
    LensProjector projector_;
    StitchRandom random_;
};

}  // namespace kuvo
