/*
 * Finds how the second of two neighbouring shots must be shifted along their common seam.
 * AlignSeam renders both shots into square tiles, evens out their tones if asked, matches four
 * points from the first tile into the second and fits one spline each to the horizontal and
 * vertical displacements. Images and lens values must be set first. The rows searched come from a
 * band shared by the whole process, and the tiles are released before the splines are fitted.
 */
#include "StitchCouple.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "ImageTrf.h"
#include "NumericKernels.h"
#include "Optimization.h"
#include "ToneMatcher.h"
#include "object/Result.h"

namespace kuvo {
namespace {
// Fractions of the tile height: for a tile of 1200 rows these defaults give strips from row 300 to
// row 1140.
double g_bandLower = 0.25;
double g_bandUpper = 0.95;
}  // namespace

void SetSeamRowBand(double lower, double upper) {
    g_bandLower = lower;
    g_bandUpper = upper;
}

void GetSeamRowBand(double& lower, double& upper) {
    lower = g_bandLower;
    upper = g_bandUpper;
}

double Mean(const double* values, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += values[i];
    return n > 0 ? s / n : 0.0;
}

double StandardDeviation(const double* values, int n, double mean) {
    if (n < 2) return 0.0;
    double s = 0;
    for (int i = 0; i < n; ++i) s += (values[i] - mean) * (values[i] - mean);
    return std::sqrt(s / (n - 1));
}

void StitchCouple::SetLensParameters(int count, const double* values) {
    lensCount_ = std::clamp(count, 0, 7);
    for (int i = 0; i < lensCount_; ++i) lens_[i] = values[i];
}

int32_t StitchCouple::AlignSeam(int a, int32_t knots[4], double dxOut[12], double dyOut[12], double sigma) {
    if (!imageA_ || !imageB_ || lensCount_ < 6 || a < 48 || a > 16384) return kInvalidArg;
    std::unique_ptr<ImageTrf_Equirect> renderer;
    try {
        tileA_ = std::make_unique<StitchImage>(a, a);
        tileB_ = std::make_unique<StitchImage>(a, a);
        renderer = std::make_unique<ImageTrf_Equirect>();
    } catch (const std::bad_alloc&) {
        tileA_.reset();
        tileB_.reset();
        return kOutOfMemory;
    }
    auto release = [&](int32_t r) {
        tileA_.reset();
        tileB_.reset();
        return r;
    };
    double lower, upper;
    GetSeamRowBand(lower, upper);
    const int top = int(lower * a), bottom = int(upper * a);
    // With a = 1200, m is 200 and n is 50: the strips are columns 150 to 250 of the first tile and
    // 950 to 1050 of the second, each centred in the rendered third of its tile.
    const int m = a / 6, n = a / 24;
    const StitchRect SA{m - n, top, m + n, bottom};
    const StitchRect SB{a - m - n, top, a - m + n, bottom};
    const StitchRect TA{0, 0, a / 3, a};
    const StitchRect TB{a - a / 3, 0, a, a};

    renderer->gridSpacing = 15;
    renderer->SetHalfSize(float(a * 0.5), float(a * 0.5));
    // Five shared values and one offset per shot. With six lens values both offsets are 0 and
    // lens_[5] is not used.
    double block[6] = {lens_[0], lens_[1], lens_[2], lens_[3], lens_[4], lensCount_ == 7 ? lens_[5] : 0.0};
    renderer->SetParameters(6, block);
    renderer->SetImages(imageA_, tileA_.get());
    renderer->SetRegions(nullptr, &TA);
    int32_t r = renderer->Run();
    if (r < 0) return release(r);
    block[5] = lensCount_ == 7 ? lens_[6] : 0.0;
    ImageTrf_Equirect rendererB;  // its source rectangle follows image B
    rendererB.gridSpacing = 15;
    rendererB.SetHalfSize(float(a * 0.5), float(a * 0.5));
    rendererB.SetParameters(6, block);
    rendererB.SetImages(imageB_, tileB_.get());
    rendererB.SetRegions(nullptr, &TB);
    r = rendererB.Run();
    if (r < 0) return release(r);

    if (toneMatching) {
        const StitchRect ra{TA.left, TA.top, TA.right - 1, TA.bottom - 1};
        const StitchRect rb{TB.left, TB.top, TB.right - 1, TB.bottom - 1};
        ToneMatcher ma(tileA_.get(), tileA_.get()), mb(tileB_.get(), tileB_.get());
        ma.SetRegion(&ra);
        mb.SetRegion(&rb);
        ma.BuildHistogram(*tileA_);
        mb.BuildHistogram(*tileB_);
        double meanA, spreadA, meanB, spreadB;
        ma.Measure(768, ma.Histogram(), meanA, spreadA);
        mb.Measure(768, mb.Histogram(), meanB, spreadB);
        // The tile with the smaller spread is adjusted to the other; on a tie the second tile
        // changes.
        if (!(spreadA < spreadB)) {
            mb.MatchTo(ma);
            mb.Apply();
        } else {
            ma.MatchTo(mb);
            ma.Apply();
        }
    }

    const int height = SA.bottom - SA.top;
    const int margin = height / 20;
    PointRecord reference[4];
    for (int i = 0; i < 4; ++i) {
        // For a = 1200, height 840 and margin 42 give rows 342, 594, 846 and 1098. They reach the
        // caller even when a later step fails.
        int y = SA.top + margin + i * ((height - 2 * margin) / 3);
        knots[i] = y;
        pointsA_[i] = PointRecord{a / 6, y};
        reference[i] = PointRecord{5 * a / 6, y};
    }
    double rows[4], dx[4], dy[4];
    Optimization matcher;
    matcher.SetImages(tileA_.get(), tileB_.get());
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each attempt starts again from the unshifted positions, because the matcher writes its
        // result into pointsB_.
        for (int i = 0; i < 4; ++i) pointsB_[i] = reference[i];
        r = matcher.MatchPoints(pointsA_, pointsB_, 4, SA, SB, 16.0f, float(sigma));
        if (r < 0) return release(r);
        for (int i = 0; i < 4; ++i) {
            rows[i] = pointsB_[i].y;
            dx[i] = double(pointsB_[i].x) - reference[i].x;
            dy[i] = double(pointsB_[i].y) - reference[i].y;
            if (i > 0) {
                // Equal neighbours would make a flat piece that the fit cannot tell from noise.
                if (std::fabs(dx[i] - dx[i - 1]) < 1e-6) dx[i] += 0.01;
                if (std::fabs(dy[i] - dy[i - 1]) < 1e-6) dy[i] += 0.01;
            }
        }
        // Displacements of 1, 2, 3 and 12 have a deviation of about 5.1, so the match is repeated
        // with sigma raised by 4. After the fifth attempt the last points are used as they are.
        const bool spread =
            StandardDeviation(dx, 4, Mean(dx, 4)) >= 4.0 || StandardDeviation(dy, 4, Mean(dy, 4)) >= 4.0;
        if (!spread) break;
        sigma += 4.0;
    }
    release(kOk);
    // Matched rows that do not rise give no spline: the seam then keeps no correction.
    for (int i = 1; i < 4; ++i)
        if (!(rows[i] > rows[i - 1])) return kFail;
    // The splines run over the matched rows of the second tile: three pieces between four points,
    // with four coefficient arrays of three values each.
    if (FitCubicSpline(rows, dx, 4, dxOut, dxOut + 3, dxOut + 6, dxOut + 9) < 0) return kOutOfMemory;
    if (FitCubicSpline(rows, dy, 4, dyOut, dyOut + 3, dyOut + 6, dyOut + 9) < 0) return kOutOfMemory;
    return kOk;
}

}  // namespace kuvo
