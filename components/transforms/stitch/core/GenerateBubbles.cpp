#include "GenerateBubbles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Progress.h"
#include "object/Result.h"

namespace kuvo {
namespace {
const double kPi = 3.14159265358979323846;

double Poly(const double* t, int z, double v) { return ((t[z] * v + t[3 + z]) * v + t[6 + z]) * v + t[9 + z]; }

// Sector k (1..3) shows shot k; its longitude and latitude corrections are the tables of the
// seam that ends at that shot.
const int kLongitudeTable[3] = {2, 0, 1};
const int kLatitudeTable[3] = {5, 3, 4};
}  // namespace

GenerateBubbles::GenerateBubbles() {
    std::memset(&record_, 0, sizeof record_);
    for (auto& s : shots_) s = LensBlock{0, 0, 0, 0, 280, 0};
    projector_.SetCentre(450.0f, 450.0f);
}

int32_t GenerateBubbles::SetSources(const StitchImage* const sources[3]) {
    for (int i = 0; i < 3; ++i)
        if (!sources[i] || sources[i]->Width() < 2 || sources[i]->Height() < 2 || !sources[i]->SameSize(*sources[0]))
            return kInvalidArg;
    for (int i = 0; i < 3; ++i) sources_[i] = sources[i];
    return kOk;
}

int32_t GenerateBubbles::SetTarget(StitchImage* target) {
    if (!target || target->Height() < 2 || target->Width() != 2 * target->Height()) return kInvalidArg;
    target_ = target;
    return kOk;
}

int32_t GenerateBubbles::SetStitchResult(const StitchResult* r) {
    if (!r) return firstShot_;
    record_ = *r;
    const double offsets[3] = {r->offset, r->offset2, r->offset3};
    for (int i = 0; i < 3; ++i)
        shots_[i] = LensBlock{r->radius, r->centreX, r->centreY, r->rotation * 1000.0, r->exponent * 1000.0, offsets[i]};
    firstShot_ = r->score;
    std::copy(r->knots, r->knots + 4, zones_);
    std::memcpy(tables_, r->tables, sizeof tables_);
    return firstShot_;
}

bool GenerateBubbles::InsideDisc(int x, int y) const {
    const int TH = target_->Height(), half = target_->Width() / 2;
    const double s = TH / 900.0;
    const double xp = x > half ? x - half : x;
    const double a = y / s - 449.5, b = xp / s - 449.5;
    return a * a + b * b < 205209.0;
}

void GenerateBubbles::ShotPosition(int shot, double L, double v, int zone, bool fullCorrection, double& sx,
                                   double& sy) {
    double vv = v;
    if (correct_[shot]) {
        const double q = fullCorrection ? 1.0 : std::clamp((L - 150.0) / 600.0, 0.0, 1.0);
        const double dL = Poly(tables_[kLongitudeTable[shot]], zone, v);
        const double dv = Poly(tables_[kLatitudeTable[shot]], zone, v);
        L += q * dL;
        vv = v + q * dv;
    }
    projector_.PanoramaToFisheye(shots_[shot], L, vv, sx, sy);
}

bool GenerateBubbles::Sample(int shot, double sx, double sy, bool clampToImage, double out[3]) const {
    const StitchImage& img = *sources_[shot];
    if (!std::isfinite(sx) || !std::isfinite(sy)) return false;
    double fx = std::floor(sx), fy = std::floor(sy);
    if (fx < 0 || fy < 0 || fx > img.Width() - 2 || fy > img.Height() - 2) {
        if (!clampToImage) return false;
        sx = std::clamp(sx, 0.0, img.Width() - 2.0);
        sy = std::clamp(sy, 0.0, img.Height() - 2.0);
        fx = std::floor(sx);
        fy = std::floor(sy);
    }
    const int x0 = int(fx), y0 = int(fy);
    const int wu = int((sx - fx) * 256), wv = int((sy - fy) * 256);
    const uint8_t* p00 = img.Pixel(x0, y0);
    const uint8_t* p10 = p00 + 4;
    const uint8_t* p01 = img.Pixel(x0, y0 + 1);
    const uint8_t* p11 = p01 + 4;
    for (int c = 0; c < 3; ++c)
        out[c] = ((256 - wv) * (p00[c] * (256 - wu) + p10[c] * wu) + wv * (p01[c] * (256 - wu) + p11[c] * wu)) /
                 65536.0;
    return true;
}

int32_t GenerateBubbles::Generate(int, int kind) {
    if (kind != 0) return kInvalidArg;
    if (!sources_[0] || !sources_[1] || !sources_[2] || !target_) return kInvalidArg;
    if (firstShot_ == 2) {
        std::rotate(sources_, sources_ + 1, sources_ + 3);
    } else if (firstShot_ == 3) {
        std::rotate(sources_, sources_ + 2, sources_ + 3);
    }
    firstShot_ = 1;
    const int TW = target_->Width(), TH = target_->Height();
    const double s = TH / 900.0;
    LensBlock disc = disc_;
    disc.exponent = shots_[0].exponent > 0 ? shots_[0].exponent : 280.0;
    for (int y = 0; y < TH; ++y) {
        if ((y & 31) == 0 && ReportProgress(int(100LL * y / TH))) return kNotCompleted;
        double u0 = 0, v = 0;
        for (int x = 0; x < TW; ++x) {
            if (!InsideDisc(x, y)) continue;
            double dx = x / s, dy = y / s;
            const bool right = dx >= 900;
            if (right) dx -= 900;
            projector_.FisheyeToPanorama(disc, dx, dy, u0, v);
            if (!std::isfinite(u0) || !std::isfinite(v)) continue;
            if (u0 < -100 || v < -100 || u0 >= 990 || v >= 990) continue;
            double u = right ? u0 + 900 : u0;
            if (u < 0) u += 1800;
            if (v < 0) v += 900;
            if (u >= 1800) u -= 1800;
            if (v >= 900) v -= 900;
            double up = u + 150;
            if (up >= 1800) up -= 1800;
            const double h = std::fabs(v - 450) * kPi / 900;
            double c = 0.8 * std::cos(h);
            double w = c > 0 ? c * std::sqrt(std::sqrt(c)) : 0;
            w = std::max(w, 0.001);
            const int m = std::min(148, int(2.0 / w));
            int z = 0;
            if (v < zones_[0]) z = 0;
            else if (v > zones_[3]) z = 2;
            else
                for (int k = 0; k < 3; ++k)
                    if (zones_[k] <= v && v <= zones_[k + 1]) { z = k; break; }

            int primary, secondary = -1;
            double Lp, Ls = 0, p = 1.0;
            bool secondaryFull = false;
            if (up <= 600 + m) {
                primary = 2;
                Lp = up + 150;
                if (up > 600 - m) {
                    secondary = 1;
                    Ls = up - 600 + 150;
                    p = 1 - (m + up - 600) * 0.5 / m;
                }
            } else if (up <= 1200 + m) {
                primary = 1;
                Lp = up - 600 + 150;
                if (up > 1200 - m) {
                    secondary = 0;
                    Ls = up - 1200 + 150;
                    p = 1 - (m + up - 1200) * 0.5 / m;
                }
            } else {
                primary = 0;
                Lp = up - 1200 + 150;
                if (up > 1800 - m) {
                    secondary = 2;
                    Ls = up + 150 - 1800 + 1;
                    p = 1 - (m + up - 1800) * 0.5 / m;
                }
            }
            if (up < m) {
                secondary = 0;
                Ls = up + 750;
                secondaryFull = true;
                p = 0.5 + up * 0.5 / m;
            }
            double sx, sy, P[3];
            ShotPosition(primary, Lp, v, z, false, sx, sy);
            if (!Sample(primary, sx, sy, false, P)) continue;
            uint8_t* o = target_->Pixel(x, y);
            if (secondary < 0) {
                for (int k = 0; k < 3; ++k) o[k] = uint8_t(std::clamp(int(P[k] + 0.5), 0, 255));
                continue;
            }
            double S[3];
            ShotPosition(secondary, Ls, v, z, secondaryFull, sx, sy);
            Sample(secondary, sx, sy, true, S);
            p = std::clamp(p, 0.0, 1.0);
            for (int k = 2; k >= 0; --k)
                o[k] = uint8_t(std::clamp(int(random_.Uniform() + P[k] * p + S[k] * (1 - p)), 0, 255));
        }
    }
    return ReportProgress(100) ? kNotCompleted : kOk;
}

}  // namespace kuvo
