#pragma once
// The engines of the warp transforms: each paints one target image from one source image
// through the geometry of WarpGeometry.h. They work on views of pixel memory, 'BGRA' rows,
// and allocate nothing per pixel.
#include <functional>

#include "PixelRows.h"
#include "WarpGeometry.h"

namespace kuvo {

// Called after each painted row with the percentage of the run; false stops the run. The engines
// paint their rows on several threads; the reports come on the caller's thread, in row order.
using WarpProgress = std::function<bool(int percent)>;

// The reports of a run of `rows` rows that reports 100 x row / rows after each row (none without
// a progress function).
inline std::function<bool(int32_t)> RowProgress(const WarpProgress& progress, int32_t rows) {
    if (!progress) return nullptr;
    return [&progress, rows](int32_t i) { return progress(static_cast<int>(100LL * i / rows)); };
}

struct IntRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
};

// Smallest rectangle (right and bottom exclusive) holding every non-zero byte of an 8-bit mask.
IntRect MaskBounds(const PixelRows& mask);

// Paints a flat image into a fisheye hemisphere or into the two squares of a sphere image.
class LensWarp {
public:
    LensWarp(const PixelRows& target, const PixelRows& source);
    virtual ~LensWarp() = default;
    virtual bool SourceToTarget(const FloatPoint& in, FloatPoint3& out);
    virtual bool TargetToSource(const FloatPoint3& in, FloatPoint& out);
    // Plan, then PaintPlanned.
    bool Render();
    // Works out the rectangles the run paints (below) from the settings; nothing is painted.
    void Plan();
    // Paints the planned rectangles and nothing outside them; false when progress stopped it.
    bool PaintPlanned();

    ViewPoint view, reference;
    float radius;
    uint8_t useFieldOfView = 1;
    const PixelRows* mask = nullptr;
    WarpProgress progress;

    // Filled by Plan: the rectangles painted in the lower (back) and upper (front) squares, both
    // inclusive, in the rows of their square; empty ones have right < left. The back square
    // begins at target row backRows.
    IntRect backPainted{0, 0, -1, -1}, frontPainted{0, 0, -1, -1};
    int32_t backRows = 0;

private:
    bool Paint(const IntRect& r, float z, int32_t rowOffset, int share, int base);

    PixelRows target_, source_;
    FisheyeTransform fisheye_;
    bool backFound_ = false, frontFound_ = false;
};

// Renders a flat perspective view out of a fisheye hemisphere or a sphere image.
class FullDewarp {
public:
    FullDewarp(const PixelRows& source, const PixelRows& output);
    virtual ~FullDewarp() = default;
    bool OutputToSource(const FloatPoint& in, FloatPoint3& out) const;
    bool Render();

    ViewPoint view, reference;
    float radius;
    uint8_t useFieldOfView = 1;
    WarpProgress progress;

private:
    PixelRows source_, output_;
    FisheyeTransform fisheye_;
};

// Pastes a flat image into another flat image, scaled and shifted by a view point.
class PlanarWarp {
public:
    PlanarWarp(const PixelRows& target, const PixelRows& source);
    virtual ~PlanarWarp() = default;
    virtual bool SourceToTarget(const FloatPoint& in, FloatPoint3& out);
    virtual bool TargetToSource(const FloatPoint3& in, FloatPoint& out);
    // The focal scale the view is rendered with (from 'vwpt' and the two sizes).
    float AdjustedScale() const;
    bool Render();

    ViewPoint view;
    const PixelRows* mask = nullptr;

private:
    PixelRows target_, source_;
    FlatTransform flat_;
};

// Equirectangular image to a fisheye hemisphere (the front one, upper square) or to a sphere
// image. The output must be N x N or N x 2N with N = source height rounded up to 4.
bool EquirectToSphere(const PixelRows& source, const PixelRows& output, bool sphere,
                      const WarpProgress& progress);
// Fisheye hemisphere (W x W) or sphere image (W x 2W) to an equirectangular image of
// (input height) x W, oriented by the reference view.
bool SphereToEquirect(const PixelRows& source, const PixelRows& output, bool sphere,
                      const ViewPoint& reference, const WarpProgress& progress);

// Re-samples a circular-fisheye photograph, given the ellipse of its lens circle, into a clean
// fisheye hemisphere or a sphere image whose lower square holds what the lens saw beyond
// 180 degrees. Sizes of the output: SingleHemiSize. With `cleared`, the output is cleared to
// zero first as if by a Fill before the run (each row just before it is painted, on the thread
// that paints it; after a stop, the rows that were not painted).
struct LensEllipse {
    float cx, cyFromBottom, a, b;
};
int32_t SingleHemiSize(const LensEllipse& e, int32_t lensArc);
int ExtractHemisphere(const PixelRows& input, const PixelRows& output, bool single, const LensEllipse& e,
                      int32_t lensArc, int base, int span, const WarpProgress& progress,
                      bool cleared = false);

}  // namespace kuvo
