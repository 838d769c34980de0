/*
 * Renders small strips around two seam windows of a panorama, for both hemispheres and five trial
 * rotations, and hands them out centred in square images. Build places the windows, then projects
 * each strip through one shared work image and keeps a copy of it. The strip origins, window
 * points and copied strips all come from what Build stored, so it has to run first.
 */
#include "SeamStripSampler.h"

#include <cstring>
#include <new>

#include "LensProjector.h"
#include "Progress.h"
#include "object/Result.h"

namespace kuvo {
namespace {
const double kPi = 3.14159265358979323846;
}

SeamStripSampler::SeamStripSampler() {
    std::memset(&record_, 0, sizeof record_);
    // Evenly spaced about zero, roughly -785.4, -392.7, 0, 392.7 and 785.4, so the negated angles
    // of the second hemisphere are the same set in reverse.
    for (int i = 0; i < 5; ++i) trials_[i] = (i - 2) * kPi * 125.0;
}

// Takes a trial number, 0 to 4; anything else, strip indexes 5 to 9 included, answers 0.0, the
// same as the middle trial.
double SeamStripSampler::GetAngle(int index) const { return index >= 0 && index < 5 ? trials_[index] : 0.0; }

void SeamStripSampler::GetStripOrigin(int side, int index, int& x, int& y) const {
    // The second hemisphere looks the other way: its strip of a seam point lies in the window
    // on the other side of its panorama.
    const StitchRect* r = nullptr;
    if (side == 0)
        r = index >= 5 ? &right_ : &left_;
    else if (side == 1)
        r = index >= 5 ? &left_ : &right_;
    x = r ? r->left : 0;
    y = r ? r->top : 0;
}

void SeamStripSampler::GetWindowPoint(int side, int index, double& x, double& y) const {
    int ox, oy;
    GetStripOrigin(side, index, ox, oy);
    x = ox + 64;
    y = oy + 128;
}

int32_t SeamStripSampler::Build() {
    if (!images_[0] || !images_[1]) return kInvalidArg;
    const int N = length_, workWidth = 4 * N / 3;
    StitchImage work;
    try {
        work.Create(workWidth, N);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    if (ReportProgress(0)) return kNotCompleted;
    const int H = N, c = workWidth - N / 6;
    // Set before the loop, which reads both windows through GetStripOrigin. With N = 1200 the work
    // image is 1600 wide and the windows are centred on columns 200 and 1400, at row 600.
    left_ = StitchRect{N / 6 - 64, H / 2 - 128, N / 6 + 64, H / 2 + 128};
    right_ = StitchRect{c - 64, H / 2 - 128, c + 64, H / 2 + 128};
    LensProjector projector;
    projector.SetTarget(&work);
    projector.SetCentre(float(workWidth / 2), float(H / 2));
    projector.SetLongitudeScale(kPi * 0.6666667);
    projector.SetGridStep(16);
    const double zero[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        if (ReportProgress(20 * i)) return kNotCompleted;
        LensBlock block{record_.radius, record_.centreX,  record_.centreY,
                        trials_[i],     record_.exponent, OffsetToSphereUnits(record_.offset)};
        for (int window = 0; window < 2; ++window) {
            for (int side = 0; side < 2; ++side) {
                const int slot = window * 5 + i;
                int ox, oy;
                GetStripOrigin(side, slot, ox, oy);
                const StitchRect rect{ox, oy, ox + 128, oy + 256};
                // The second hemisphere is turned the other way about its axis.
                LensBlock b = block;
                if (side == 1) b.rotation = -trials_[i];
                projector.SetRegion(rect);
                if (projector.BuildMap(b, 6) != kOk) return kOutOfMemory;
                // All twenty renders share the work image, so the window may still hold an earlier
                // strip and is cleared first.
                for (int y = rect.top; y < rect.bottom; ++y)
                    std::memset(work.Pixel(rect.left, y), 0, 128 * 4);
                projector.SetSource(images_[side]);
                projector.RenderMapped(zero, 5, 1);
                auto strip = std::unique_ptr<StitchImage>(new (std::nothrow) StitchImage());
                if (!strip) return kOutOfMemory;
                try {
                    strip->Create(128, 256);
                } catch (const std::bad_alloc&) {
                    return kOutOfMemory;
                }
                for (int y = 0; y < 256; ++y)
                    std::memcpy(strip->Row(y), work.Pixel(rect.left, rect.top + y), 128 * 4);
                // The second window starts at 5 and side 1 at 10: side 1, window 1, trial 3 is
                // kept at 18.
                strips_[slot + 10 * side] = std::move(strip);
            }
        }
    }
    return ReportProgress(100) ? kNotCompleted : kOk;
}

int32_t SeamStripSampler::CopyStrip(int side, int index, StitchImage& target) const {
    if (target.Width() != 256 || target.Height() != 256) return kInvalidArg;
    if (side < 0 || side > 1 || index < 0 || index > 9) return kInvalidArg;
    // Cleared whole because the strip fills only columns 64 to 191. A strip not built yet leaves
    // the target blank, and the answer is still kOk.
    target.Fill(0);
    const StitchImage* strip = strips_[index + 10 * side].get();
    if (!strip) return kOk;
    for (int y = 0; y < 256; ++y) std::memcpy(target.Pixel(64, y), strip->Row(y), 128 * 4);
    return kOk;
}

}  // namespace kuvo
