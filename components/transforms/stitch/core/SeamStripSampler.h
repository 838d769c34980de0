#pragma once
// Cuts, from both hemispheres, narrow strips across the seam at five trial rotations and on both
// sides of the seam circle, so that the two-hemisphere solver can match them: each strip is a
// 128 x 256 piece of a longitude/latitude panorama around the hemisphere's axis.
#include <cstdint>
#include <memory>

#include "StitchImage.h"
#include "StitchResult.h"

namespace kuvo {

class SeamStripSampler {
public:
    SeamStripSampler();
    void SetImages(const StitchImage* first, const StitchImage* second) {
        images_[0] = first;
        images_[1] = second;
    }
    void SetStripLength(int length) { length_ = length; }
    // Radius, centre and offset of the lens record are used; the rotation is each trial's.
    void SetLensRecord(const StitchResult& record) { record_ = record; }
    // 0, 1 when cancelled (the strips rendered so far stay), kOutOfMemory.
    int32_t Build();
    // Clears a 256 x 256 pixmap and copies strip index of the side into columns 64..191;
    // kInvalidArg for another size.
    int32_t CopyStrip(int side, int index, StitchImage& target) const;
    // The trial rotation of strip index 0..4, in 1/1000 radian.
    double GetAngle(int index) const;
    // Centre of the strip's window in that hemisphere's panorama frame.
    void GetWindowPoint(int side, int index, double& x, double& y) const;
    // Top-left corner of the strip's window in the work image.
    void GetStripOrigin(int side, int index, int& x, int& y) const;

private:
    const StitchImage* images_[2] = {nullptr, nullptr};
    std::unique_ptr<StitchImage> strips_[20];
    StitchResult record_{};
    int length_ = 1200;
    double trials_[5];
    StitchRect left_, right_;
};

}  // namespace kuvo
