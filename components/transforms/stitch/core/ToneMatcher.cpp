/*
 * Shifts and stretches an image's intensities through a lookup table so that their mean and spread
 * meet a reference's. Both matchers need BuildHistogram before MatchTo, which fills the table that
 * Apply reads; until then the table leaves intensities as they are. The histogram counts three
 * times green while Apply looks up blue + green + red, both on the scale 0 to 765.
 */
#include "ToneMatcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "parallel/ParallelRows.h"

namespace kuvo {

ToneMatcher::ToneMatcher(const StitchImage* source, StitchImage* target) : source_(source), target_(target) {
    std::memset(histogramS_, 0, sizeof histogramS_);
    std::memset(histogramR_, 0, sizeof histogramR_);
    for (int i = 0; i < 768; ++i) table_[i] = std::min(i, 765);
}

void ToneMatcher::SetRegion(const StitchRect* region) {
    hasRegion_ = region != nullptr;
    if (region) region_ = *region;
}

void ToneMatcher::Bounds(const StitchImage& image, int& x0, int& y0, int& x1, int& y1) const {
    if (!hasRegion_) {
        x0 = y0 = 0;
        x1 = image.Width();
        y1 = image.Height();
        return;
    }
    x0 = std::max(0, region_.left);
    y0 = std::max(0, region_.top);
    // The region includes its right and bottom edges, the loops exclude theirs: right 19 gives x1
    // = 20.
    x1 = std::min(region_.right + 1, image.Width());
    y1 = std::min(region_.bottom + 1, image.Height());
}

double ToneMatcher::PixelCount() const {
    if (hasRegion_) return double(region_.right - region_.left + 1) * (region_.bottom - region_.top + 1);
    return source_ ? double(source_->Width()) * source_->Height() : 0.0;
}

void ToneMatcher::BuildHistogram(const StitchImage& image) {
    std::memset(histogramS_, 0, sizeof histogramS_);
    std::memset(histogramR_, 0, sizeof histogramR_);
    int x0, y0, x1, y1;
    Bounds(image, x0, y0, x1, y1);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = image.Pixel(x, y);
            histogramS_[3 * p[1]] += 1;
            histogramR_[p[2]] += 1;
        }
}

void ToneMatcher::Measure(int bins, const int32_t* h, double& mean, double& deviation) const {
    double P = PixelCount();
    if (P <= 0) P = 1;
    double m = 0;
    for (int i = 0; i < bins; ++i) m += double(i) * h[i];
    m /= P;
    double v = 0;
    for (int i = 0; i < bins; ++i) v += (i - m) * (i - m) * h[i];
    mean = m;
    deviation = std::sqrt(v / P);
}

void ToneMatcher::MatchTo(const ToneMatcher& reference) {
    double mA, sA, mB, sB;
    Measure(766, histogramS_, mA, sA);
    reference.Measure(766, reference.histogramS_, mB, sB);
    // An image of one tone has no spread to scale: only its mean moves.
    double f = sA > 1e-9 ? sB / sA : 1.0;
    for (int i = 0; i < 768; ++i) {
        // The same as mB + f * (i - mA): with means 300 and 360 and f = 2, entry 320 becomes 400.
        double value = mB - f * mA + i * f;
        // Clamped while still a double, because converting one outside int's range is undefined.
        int t = std::isfinite(value) ? int(std::clamp(value, -1.0, 766.0)) : i;
        table_[i] = std::clamp(t, 0, 765);
    }
}

void ToneMatcher::Apply() {
    if (!source_ || !target_ || !source_->SameSize(*target_)) return;
    int x0, y0, x1, y1;
    Bounds(*source_, x0, y0, x1, y1);
    if (y1 <= y0 || x1 <= x0) return;
    // Each pixel from itself alone: the rows on several threads (in place as well).
    ForEachRow(
        y1 - y0,
        [&](int32_t k) {
            const int y = y0 + k;
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = source_->Pixel(x, y);
                uint8_t* q = target_->Pixel(x, y);
                // The sum is taken before any channel is written, which in-place use relies on.
                // The floor of 3 avoids dividing by zero, and black stays black.
                int t = std::max(3, p[0] + p[1] + p[2]);
                float v = float(table_[std::min(t, 767)]);
                // Scaling by each channel's share keeps the hue: (60, 90, 150) sums to 300, and a
                // table value of 360 gives (72, 108, 180). A strong single channel can pass 255
                // and is cut there; the target's alpha is not written.
                for (int c = 0; c < 3; ++c) q[c] = uint8_t(std::min(255, int(v * (float(p[c]) / float(t)))));
            }
        },
        nullptr, int64_t(y1 - y0) * (x1 - x0));
}

}  // namespace kuvo
