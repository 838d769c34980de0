/*
 * Evens out the colours of two images along their two common seams. Run projects a narrow strip on
 * either side of each seam, takes a sliding mean of half the colour difference along the strips,
 * blends the two seams' results near the ends, and then writes corrected pixels along rays
 * crossing the seam. The strips are read from the output images, which must therefore already hold
 * copies of the inputs, while the correction reads the inputs themselves. SetImages and
 * SetGeometry must precede Run.
 */
#include "RGBAdjust.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "ImageTrf.h"
#include "object/Result.h"

namespace kuvo {
namespace {
const double kPi = 3.14159265358979323846;

// Rounds to nearest with exact halves going down: 2.5 gives 2 and 2.6 gives 3. Negative values are
// merely cut towards zero, so callers handle them separately.
int RoundPositive(double v) {
    int t = int(v);
    if (v - t > 0.5) t += 1;
    return t;
}
}  // namespace

void RGBAdjust::SetImages(const StitchImage* a, const StitchImage* b, StitchImage* aOut, StitchImage* bOut) {
    a_ = a;
    b_ = b;
    aOut_ = aOut;
    bOut_ = bOut;
}

// Run refuses to work until this has set a positive radius.
void RGBAdjust::SetGeometry(double aCentreX, double aCentreY, double bCentreX, double bCentreY,
                            double aRadius, double bRadius, double k, double aRoll, double bRoll, double aPan,
                            double bPan) {
    acx_ = aCentreX;
    acy_ = aCentreY;
    bcx_ = bCentreX;
    bcy_ = bCentreY;
    ar_ = aRadius;
    br_ = bRadius;
    rmax_ = std::max(aRadius, bRadius);
    k_ = k;
    aRoll_ = aRoll;
    bRoll_ = bRoll;
    aPan_ = aPan;
    bPan_ = bPan;
}

void RGBAdjust::SetTuning(double innerReach, double halfStripWidth, double smoothing, double unused1,
                          double outerMargin, double unused2) {
    inner_ = innerReach;
    halfWidth_ = halfStripWidth;
    smoothing_ = smoothing;
    unused1_ = unused1;
    margin_ = outerMargin;
    unused2_ = unused2;
}

int32_t RGBAdjust::Run() {
    if (!a_ || !b_ || !aOut_ || !bOut_ || rmax_ <= 0) return kInvalidArg;
    // The correction uses one pixel position for both input and output, so the sizes must agree.
    if (!aOut_->SameSize(*a_) || !bOut_->SameSize(*b_)) return kInvalidArg;
    const double S = 5.0 * smoothing_;
    const float piF = float(kPi);
    // Rows along the seam: a radius of 300 with a margin of 20 gives 1257.
    const int N = 1 + int(5.0f * piF * float(rmax_ + margin_)) / 4;
    const int w = std::max(1, 2 * int(halfWidth_));
    // Half the longitude span of a strip, in radians; 10 columns at radius 300 give about 0.026.
    const double D = w * kPi / (4 * rmax_);
    length_ = N;
    width_ = w;

    StitchImage strips[4];
    RecProjection_forRGB_Adjust projections[4];
    try {
        gains_.assign(size_t(N) * 6 + 6, 0.0);
        for (auto& s : strips) s.Create(w, N);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    // Strips 0 and 2 form the first seam, 1 and 3 the second. Within a pair both longitudes run in
    // the same direction, so that equal columns of the two strips correspond; turning one round
    // would compare mirrored columns.
    struct StripSetup {
        const StitchImage* source;
        double lonLeft, lonRight, radius, cx, cy, roll, pan;
    } setup[4] = {
        {aOut_, D - kPi / 2, -kPi / 2 - D, ar_, acx_, acy_, aRoll_, aPan_},
        {aOut_, kPi / 2 - D, kPi / 2 + D, ar_, acx_, acy_, aRoll_, aPan_},
        {bOut_, kPi / 2 + D, kPi / 2 - D, br_, bcx_, bcy_, bRoll_, bPan_},
        {bOut_, -kPi / 2 - D, D - kPi / 2, br_, bcx_, bcy_, bRoll_, bPan_},
    };
    const StitchRect stripRect{0, 0, w, N};
    for (int s = 0; s < 4; ++s) {
        const StripSetup& p = setup[s];
        StitchRect whole{0, 0, p.source->Width(), p.source->Height()};
        double values[10] = {kPi / 2, -kPi / 2, p.lonLeft, p.lonRight, p.radius,
                             p.cx,    p.cy,     p.roll,    p.pan,      k_};
        projections[s].SetImages(p.source, &strips[s]);
        projections[s].SetRegions(&whole, &stripRect);
        projections[s].SetParameters(10, values);
        projections[s].gridSpacing = w;
        projections[s].adaptive = true;
        projections[s].clamp = false;
        if (projections[s].Run() != kOk) return kOutOfMemory;
    }

    // Running window mean of the difference along the seam, row by row.
    int prevLo = 0, prevHi = -1;
    double g[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < N; ++i) {
        // With a smoothing of 50, S is 250 and the window reaches 125 rows to either side, cut off
        // at the strip ends.
        int lo = std::max(0, int(std::ceil(i - S / 2)));
        int hi = std::min(N - 1, int(std::floor(i + S / 2)));
        // Pixels per strip in the mean so far; the initial bounds describe an empty window.
        double X = double(prevHi + 1 - prevLo) * w;
        // The first pass takes out rows that left the window, the second adds those that entered,
        // so the whole window need not be summed again for each row.
        for (int pass = 0; pass < 2; ++pass) {
            const int weight = pass == 0 ? -1 : 1;
            const int from = pass == 0 ? prevLo : prevHi + 1;
            const int to = pass == 0 ? lo - 1 : hi;
            double sums[12] = {};
            double E = 0;
            for (int row = from; row <= to; ++row) {
                for (int col = 0; col < w; ++col) {
                    // Ordered by seam pair, image a before image b, to match the layout of sums.
                    const uint8_t* px[4] = {strips[0].Pixel(col, row), strips[2].Pixel(col, row),
                                            strips[1].Pixel(col, row), strips[3].Pixel(col, row)};
                    for (int c = 0; c < 3; ++c) {
                        // Channel order red, green, blue; bytes are blue, green, red.
                        sums[c] += px[0][2 - c];
                        sums[3 + c] += px[1][2 - c];
                        sums[6 + c] += px[2][2 - c];
                        sums[9 + c] += px[3][2 - c];
                    }
                    E += 1;
                    // A side that has seen only black contributes no difference.
                    for (int pair = 0; pair < 2; ++pair) {
                        for (int c = 0; c < 3; ++c) {
                            double& first = sums[pair * 6 + c];
                            double& second = sums[pair * 6 + 3 + c];
                            if (first == 0)
                                first = second;
                            else if (second == 0)
                                second = first;
                        }
                    }
                }
            }
            if (E > 0) {
                double Y = X + weight * E;
                for (int pair = 0; pair < 2; ++pair) {
                    for (int c = 0; c < 3; ++c) {
                        double a = sums[pair * 6 + c], b = sums[pair * 6 + 3 + c];
                        double& gv = g[pair * 3 + c];
                        // Updates a mean of half differences. If 20 pixels have mean 3 and 10 new
                        // ones differ by 120 in total, the result is (60 + 60) / 30 = 4. When the
                        // removal empties the window the mean restarts at 0.
                        gv = Y != 0 ? (weight * (a - b) * 0.5 + X * gv) / Y : 0.0;
                    }
                }
                X = Y;
            }
        }
        for (int c = 0; c < 6; ++c) gains_[size_t(i) * 6 + c] = g[c];
        prevLo = lo;
        prevHi = hi;
    }
    // The two pairs meet at both poles of the seam circle: pull their gains together there.
    for (int j = 0; j < N; ++j) {
        double K;
        if (j < S / 2)
            K = 0.5 * (1 - j / S);
        else
            K = 0.5 * std::min(1.0, std::max(0.0, 1 - (N - 1 - j) / S));
        double L = 1 - K;
        double* v = &gains_[size_t(j) * 6];
        // Both halves of the row are computed from each other, so the old values must be kept. A K
        // of 0.5, as in the first and last row, gives both seams the same average.
        double old[6];
        std::copy(v, v + 6, old);
        for (int c = 0; c < 3; ++c) {
            v[c] = L * old[c] + K * old[c + 3];
            v[c + 3] = L * old[c + 3] + K * old[c];
        }
    }

    // Correcting: rays through each seam point, from outside the circle to the inner reach.
    margin_ = std::ceil(margin_);
    inner_ = std::ceil(inner_);
    const double centres[4][2] = {{acx_, acy_}, {acx_, acy_}, {bcx_, bcy_}, {bcx_, bcy_}};
    const StitchImage* sources[4] = {a_, a_, b_, b_};
    StitchImage* targets[4] = {aOut_, aOut_, bOut_, bOut_};
    const int pairOf[4] = {0, 1, 0, 1};
    // The gain is half of a minus b, so subtracting it from a and adding it to b meets in the
    // middle: 110 and 100 have gain 5 and both become 105.
    const int sign[4] = {-1, -1, 1, 1};
    for (int i = 0; i < N; ++i) {
        double px[4], py[4], nx[4], ny[4];
        for (int s = 0; s < 4; ++s) {
            // The middle of the strip, for 10 columns at 4.5 between the two central ones.
            projections[s].Map(w / 2 - 0.5, i, px[s], py[s]);
            double dx = px[s] - centres[s][0], dy = py[s] - centres[s][1];
            double len = std::sqrt(dx * dx + dy * dy);
            // Unit vector pointing outwards from the image centre, so a positive r below moves
            // inwards.
            nx[s] = len > 0 ? dx / len : 0;
            ny[s] = len > 0 ? dy / len : 0;
        }
        const double* gi = &gains_[size_t(i) * 6];
        // Steps shorter than a pixel hit some pixels repeatedly. As each value is computed from
        // the input image, a repeat replaces the earlier result instead of adding a second
        // correction.
        for (double r = -margin_; r <= inner_; r += 0.6) {
            // Full strength at the seam, fading linearly to 0 at the inner reach: with a reach of
            // 200, r = 50 applies 0.75 of the gain. Positions farther outside than the reach give
            // a negative factor and are skipped.
            double e = 1 - std::fabs(r) / inner_;
            if (!(e >= 0 && e <= 1)) continue;
            for (int s = 0; s < 4; ++s) {
                // Non-finite coordinates must be dropped before the conversion to int, which is
                // undefined for them.
                if (!std::isfinite(px[s]) || !std::isfinite(py[s])) continue;
                const StitchImage& src = *sources[s];
                int qx = RoundPositive(px[s] - r * nx[s]);
                int qy = RoundPositive(py[s] - r * ny[s]);
                // Positions below 1, negative ones included, go to the first column or row; those
                // beyond the far edge are held at the last one, so the pixel access stays in
                // range.
                if (px[s] - r * nx[s] < 1) qx = 0;
                if (py[s] - r * ny[s] < 1) qy = 0;
                qx = std::min(qx, src.Width() - 1);
                qy = std::min(qy, src.Height() - 1);
                const uint8_t* in = src.Pixel(qx, qy);
                uint8_t* out = targets[s]->Pixel(qx, qy);
                for (int c = 0; c < 3; ++c) {
                    double gain = e * gi[pairOf[s] * 3 + c];
                    double value = in[2 - c] + sign[s] * gain;
                    // Clamped to 0 to 255 before the cast, which would otherwise wrap around.
                    int v = value < 0 ? 0 : RoundPositive(value);
                    out[2 - c] = uint8_t(std::min(255, v));
                }
            }
        }
    }
    return kOk;
}

}  // namespace kuvo
