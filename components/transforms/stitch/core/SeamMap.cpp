/*
 * Maps a position in a seam render's target to a position in a lens image, in stages that are kept
 * separately. DirectionOf turns the position into a sphere direction from the target's geometry
 * alone, PolarOf applies the lens's offset and roll, and Map finishes with the radius and centre.
 * CornerIndex decides whether the position is a grid corner whose stages can be reused, and
 * empties what is kept when the grid or geometry changes.
 */
#include "SeamMap.h"

#include <algorithm>
#include <cmath>

#include "StitchResult.h"
#include "object/Result.h"

namespace kuvo {
namespace {
// The constants of ImageTrf_2HCFin's map, spelled as it spells them: the positions are its own to
// the bit only with the same operations on the same values.
const double kPi = 3.14159265358979323846;
const double kHalfPi = kPi / 2;
const double kInvK = 3.571428571428571;  // 1 / 0.28
}  // namespace

// Scales the sine so that a quarter turn falls on the disc's edge: a distance equal to the radius
// gives the ratio sin(0.28 pi / 2), and asin times 1 / 0.28 brings back pi / 2.
SeamMap::SeamMap() : normaliser_(1.0 / std::sin(0.28 * kHalfPi)) {}

int32_t SeamMap::SetOutputGeometry(int count, const double* values) {
    // The unsigned comparison also rejects a negative count. Fewer than three values leave the
    // remaining ones as they were.
    if (uint32_t(count) > uint32_t(kMaxParameters)) return kInvalidArg;
    for (int i = 0; i < std::min(count, 3); ++i) geometry_[i] = values[i];
    return kOk;
}

SeamMap::Direction SeamMap::DirectionOf(double x, double y) const {
    const int H = target_->Height(), W = target_->Width();
    const int halfH = H / 2;
    const double ocx = geometry_[0 + 1], ocy = geometry_[2], ro = geometry_[0];
    Direction d{false, 0.0, 0.0, 1.0};
    if (selector_) {
        if ((x < ocx - 32 && y < halfH) || (x >= ocx + 32 && y >= halfH)) return d.outside = true, d;
    } else {
        if ((x >= ocx + 32 && y < halfH) || (x < ocx - 32 && y >= halfH)) return d.outside = true, d;
        x = (W - 1) - x;
    }
    // The target holds two discs, one above the other, each centred on ocy within its half. Before
    // the second shot's mirroring their centres come out at u = 0 above and u = 1200 below, with
    // 600 units to a quarter turn.
    double yy = y, o = -600.0;
    if (y >= halfH) {
        yy = y - halfH;
        o = 600.0;
    }
    double dx = ocx - x, dy = ocy - yy;
    double ratio = std::sqrt(dx * dx + dy * dy) / (normaliser_ * ro);
    if (ratio > 1.0) ratio = 1.0;
    const double theta = std::asin(ratio) * kInvK;
    // At the disc's centre dy / dx would be 0 / 0 and the NaN would spread to u and v; the nudge
    // avoids it.
    if (std::fabs(dx) <= 1e-10) {
        dx += 1e-8;
        dy += 1e-8;
    }
    double phi = std::atan(dy / dx);
    double ct = std::cos(theta), st = std::sin(theta);
    double n = std::sqrt(ct * ct + (st * std::cos(phi)) * (st * std::cos(phi)));
    double alpha = std::acos(std::clamp(ct / n, -1.0, 1.0));
    double beta = std::atan(st * std::sin(phi) / n);
    double u, v;
    if (dx >= 0) {
        u = 600 - alpha * 600 / kHalfPi;
        v = 600 - beta * 600 / kHalfPi;
    } else {
        u = 600 + alpha * 600 / kHalfPi;
        v = 600 + beta * 600 / kHalfPi;
    }
    u += o;
    if (selector_ == 0) u = 1200 - u;
    d.u = u;
    d.T = std::tan((v - 600) * kHalfPi / 600);
    d.S = std::sqrt(1 + d.T * d.T);
    return d;
}

SeamMap::Polar SeamMap::PolarOf(const Direction& d, double offset, double roll) const {
    double u = d.u;
    if (selector_) u -= OffsetToSphereUnits(offset);
    double T = d.T;
    double lambda = (u - 600) * kHalfPi / 600;
    double gamma = std::acos(std::clamp(std::cos(lambda) / d.S, -1.0, 1.0));
    double sl = std::sin(lambda);
    if (std::fabs(sl) <= 1e-10) {
        T += 1e-8;
        sl += 1e-8;
    }
    double delta = std::atan(T / sl);
    // atan covers only half a turn, so the sign of s carries the side that delta cannot tell.
    double s = lambda >= 0 ? -gamma : gamma;
    return {std::sin(0.28 * s), std::cos(delta + roll), std::sin(delta + roll)};
}

int SeamMap::CornerIndex(Kept& kept, double x, double y) {
    const StitchRect& t = *targetRect_;
    const int s = gridSpacing;
    if (kept.width != target_->Width() || kept.height != target_->Height() || kept.spacing != s ||
        !(kept.rect == t) || !std::equal(geometry_, geometry_ + 3, kept.geometry)) {
        kept.width = target_->Width();
        kept.height = target_->Height();
        kept.spacing = s;
        kept.rect = t;
        std::copy(geometry_, geometry_ + 3, kept.geometry);
        // A rectangle 128 wide and 128 high at spacing 16 gets 10 columns and 9 lines.
        kept.columns = t.right > t.left ? (t.right - t.left + s) / s + 1 : 0;
        kept.lines = t.bottom > t.top ? (t.bottom - t.top + s - 1) / s + 1 : 0;
        kept.directions.assign(size_t(kept.columns) * size_t(kept.lines), Direction{});
        kept.haveDirection.assign(kept.directions.size(), 0);
        for (Turned& turned : kept.turned) turned.used = false;
    }
    const double cx = (x - t.left) / s, cy = (y - t.top) / s;
    // Written as a negated test so that a NaN position also answers -1.
    if (!(cx >= 0 && cy >= 0 && cx < kept.columns && cy < kept.lines)) return -1;
    const int c = int(cx), l = int(cy);
    if (c != cx || l != cy) return -1;
    return l * kept.columns + c;
}

void SeamMap::Map(double x, double y, double& uOut, double& vOut) {
    const double offset = selector_ ? parameters_[4] : 0.0, roll = selector_ ? parameters_[3] * 0.001 : 0.0;
    Kept& kept = kept_[selector_ ? 1 : 0];
    const int k = gridSpacing > 0 ? CornerIndex(kept, x, y) : -1;
    Direction fresh;
    const Direction* d = &fresh;
    if (k < 0) {
        fresh = DirectionOf(x, y);
    } else {
        if (!kept.haveDirection[size_t(k)]) {
            kept.directions[size_t(k)] = DirectionOf(x, y);
            kept.haveDirection[size_t(k)] = 1;
        }
        d = &kept.directions[size_t(k)];
    }
    if (d->outside) {
        uOut = vOut = -1;
        return;
    }
    Polar p;
    if (k < 0) {
        p = PolarOf(*d, offset, roll);
    } else {
        Turned* turned = nullptr;
        for (Turned& t : kept.turned)
            if (t.used && t.offset == offset && t.roll == roll) turned = &t;
        if (!turned) {
            // The slots are refilled in turn, so once all 16 are in use a new pair of offset and
            // roll replaces the oldest. The second shot passes zero for both and needs a single
            // slot.
            turned = &kept.turned[kept.nextTurned];
            kept.nextTurned = (kept.nextTurned + 1) % kTurnedKept;
            turned->used = true;
            turned->offset = offset;
            turned->roll = roll;
            // The resize can leave values of an earlier pair in polar; clearing have keeps them
            // from being read.
            turned->polar.resize(kept.directions.size());
            turned->have.assign(kept.directions.size(), 0);
        }
        if (!turned->have[size_t(k)]) {
            turned->polar[size_t(k)] = PolarOf(*d, offset, roll);
            turned->have[size_t(k)] = 1;
        }
        p = turned->polar[size_t(k)];
    }
    const double r = parameters_[0] * normaliser_ * p.sine;
    uOut = parameters_[1] - r * p.cosDelta;
    vOut = parameters_[2] - r * p.sinDelta;
}

}  // namespace kuvo
