#pragma once
// Matches the tone of one image to another's: mean and spread of an intensity histogram (three
// times the green byte) are moved onto the other's, keeping each pixel's hue.
#include <cstdint>

#include "StitchImage.h"

namespace kuvo {

class ToneMatcher {
public:
    ToneMatcher(const StitchImage* source = nullptr, StitchImage* target = nullptr);
    void SetSource(const StitchImage* source) { source_ = source; }
    void SetTarget(StitchImage* target) { target_ = target; }
    // Right and bottom included; null: the whole source.
    void SetRegion(const StitchRect* region);
    // Clears both histograms and counts the pixels of the image inside the region.
    void BuildHistogram(const StitchImage& image);
    void Measure(int bins, const int32_t* histogram, double& mean, double& deviation) const;
    // This matcher's table maps its statistics onto the reference's.
    void MatchTo(const ToneMatcher& reference);
    // The toned source into the target, inside the region.
    void Apply();

    const int32_t* Histogram() const { return histogramS_; }
    const int32_t* Table() const { return table_; }

private:
    void Bounds(const StitchImage& image, int& x0, int& y0, int& x1, int& y1) const;
    double PixelCount() const;

    int32_t histogramS_[768];
    int32_t histogramR_[256];
    const StitchImage* source_;
    StitchImage* target_;
    bool hasRegion_ = false;
    StitchRect region_;
    int32_t table_[768];
};

}  // namespace kuvo
