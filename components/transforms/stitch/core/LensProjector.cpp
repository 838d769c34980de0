#include "LensProjector.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "FastMath.h"
#include "SpanSampler.h"
#include "object/Result.h"
#include "parallel/FastTrig.h"
#include "parallel/ParallelRows.h"

namespace kuvo {
namespace {
// The quarter turn of the lens model is the single-precision value of acos(0).
const double kHalfPi = double(float(std::acos(0.0)));
}  // namespace

LensProjector::LensProjector() : longitudeScale_(kHalfPi) {}

void LensProjector::FisheyeToPanorama(const LensBlock& b, double x, double y, double& X, double& Y) const {
    double k = b.exponent / 1000.0;
    double S = std::sin(k * kHalfPi);
    double dx = b.centreX - x, dy = b.centreY - y;
    double rho = std::sqrt(dx * dx + dy * dy);
    if (rho == 0.0) {  // the optical axis itself maps to the target centre
        X = xc_ + b.offset;
        Y = yc_;
        return;
    }
    double s = rho * S / b.radius;
    if (s > 1.0) s = 1.0;
    double theta = std::asin(s) / k;
    double phi = (dx == 0.0 ? (dy >= 0 ? kHalfPi : -kHalfPi) : std::atan(dy / dx)) - b.rotation / 1000.0;
    double g = std::sin(theta) * std::cos(phi);
    double G = std::sqrt(g * g + std::cos(theta) * std::cos(theta));
    double alpha = std::acos(std::cos(theta) / G);
    double beta = std::atan(std::sin(phi) * std::sin(theta) / G);
    if (dx < 0) {
        X = xc_ + yc_ * alpha / kHalfPi;
        Y = yc_ + yc_ * beta / kHalfPi;
    } else {
        X = xc_ - yc_ * alpha / kHalfPi;
        Y = yc_ - yc_ * beta / kHalfPi;
    }
    X += b.offset;
}

void LensProjector::Inverse(const LensBlock& b, double X, double Y, double scale, double& x, double& y) {
    double lambda = ((X - b.offset) - xc_) / xc_ * scale;
    if (!haveRow_ || Y != lastRow_) {
        rowT_ = std::tan((Y - yc_) / yc_ * kHalfPi);
        rowS_ = std::sqrt(rowT_ * rowT_ + 1.0);
        lastRow_ = Y;
        haveRow_ = true;
    }
    double sl = std::sin(lambda);
    if (sl == 0.0 && rowT_ == 0.0) {  // the optical axis: the fisheye centre
        x = b.centreX;
        y = b.centreY;
        return;
    }
    double c = std::cos(lambda) / rowS_;
    if (c > 1.0) c = 1.0;
    if (c < -1.0) c = -1.0;
    double alpha = std::acos(c);
    double beta = sl == 0.0 ? (rowT_ > 0 ? kHalfPi : -kHalfPi) : std::atan(rowT_ / sl);
    if (lambda >= 0) alpha = -alpha;
    double k = b.exponent / 1000.0;
    double rho = b.radius * std::sin(k * alpha) / std::sin(k * kHalfPi);
    double psi = b.rotation / 1000.0;
    x = b.centreX - rho * std::cos(beta + psi);
    y = b.centreY - rho * std::sin(beta + psi);
}

void LensProjector::PanoramaToFisheye(const LensBlock& b, double X, double Y, double& x, double& y) {
    Inverse(b, X, Y, kHalfPi, x, y);
}

void LensProjector::PanoramaToFisheyeScaled(const LensBlock& b, double X, double Y, double& x, double& y) {
    Inverse(b, X, Y, longitudeScale_, x, y);
}

int32_t LensProjector::BuildMap(const LensBlock& block, int) {
    if (!target_) return kInvalidArg;
    const int W = target_->Width(), H = target_->Height();
    xc_ = float(W * 0.5);
    yc_ = float(H * 0.5);
    // The map holds the region's part of the target; everywhere else it reads as zero. The strips
    // of one target are many small regions of a large one.
    const StitchRect m{std::max(0, region_.left), std::max(0, region_.top), std::min(W, region_.right),
                       std::min(H, region_.bottom)};
    const size_t cells = m.right > m.left && m.bottom > m.top ? size_t(m.Width()) * m.Height() : 0;
    try {
        mapU_.assign(cells, 0);
        mapV_.assign(cells, 0);
        fracU_.assign(cells, 0.0f);
        fracV_.assign(cells, 0.0f);
    } catch (const std::bad_alloc&) {
        mapU_.clear();
        mapV_.clear();
        fracU_.clear();
        fracV_.clear();
        mapped_ = false;
        return kOutOfMemory;
    }
    mapped_ = true;
    mapWidth_ = W;
    mapHeight_ = H;
    mappedRegion_ = cells ? m : StitchRect{};
    LensBlock noOffset = block;
    noOffset.offset = 0;
    auto cell = [&](double j, double i, double& u, double& v) {
        Inverse(noOffset, j, i, longitudeScale_, u, v);
    };
    auto store = [&](int j, int i, double u, double v) {
        if (j < m.left || i < m.top || j >= m.right || i >= m.bottom) return;
        if (!std::isfinite(u) || !std::isfinite(v)) u = v = -1e6;
        u = std::clamp(u, -1e6, 1e6);
        v = std::clamp(v, -1e6, 1e6);
        double fu = std::floor(u), fv = std::floor(v);
        size_t k = size_t(i - m.top) * m.Width() + size_t(j - m.left);
        mapU_[k] = int32_t(fu);
        mapV_[k] = int32_t(fv);
        fracU_[k] = float(u - fu);
        fracV_[k] = float(v - fv);
    };
    const StitchRect r = region_;
    const int g = gridStep_;
    if (g <= 2) {
        for (int i = r.top; i < r.bottom; ++i)
            for (int j = r.left; j < r.right; ++j) {
                double u, v;
                cell(j, i, u, v);
                store(j, i, u, v);
            }
        return kOk;
    }
    for (int i = r.top; i < r.bottom + g; i += g) {
        for (int j = r.left; j < r.right + g; j += g) {
            double u00, v00, u10, v10, u01, v01, u11, v11;
            cell(j, i, u00, v00);
            cell(j + g - 1, i, u10, v10);
            cell(j, i + g - 1, u01, v01);
            cell(j + g - 1, i + g - 1, u11, v11);
            for (int m = 0; m < g; ++m) {
                if (i + m < r.top || i + m >= r.bottom) continue;
                double wy = double(m) / (g - 1);
                for (int l = 0; l < g; ++l) {
                    if (j + l < r.left || j + l >= r.right) continue;
                    double wx = double(l) / (g - 1);
                    double u = (u00 * (1 - wx) + u10 * wx) * (1 - wy) + (u01 * (1 - wx) + u11 * wx) * wy;
                    double v = (v00 * (1 - wx) + v10 * wx) * (1 - wy) + (v01 * (1 - wx) + v11 * wx) * wy;
                    store(j + l, i + m, u, v);
                }
            }
        }
    }
    return kOk;
}

namespace {

// Whether the square of four pixels from (u, v) is wholly inside the source: u >= 0 and
// u < width - 1 is floor(u) in 0 .. width - 2.
inline bool SamplesAt(const StitchImage& source, double u, double v) {
    return u >= 0.0 && v >= 0.0 && u < source.Width() - 1 && v < source.Height() - 1;
}

// Bilinear sample of the source at (u, v) in 8-bit weights; positions whose square of four
// pixels is not wholly inside the source leave the output as it is. Inside, truncation is the
// floor, and no library call is made: the renders take several million samples.
inline void SampleAt(const StitchImage& source, double u, double v, uint8_t* out) {
    if (!SamplesAt(source, u, v)) return;
    const int x0 = int(u), y0 = int(v);
    const int wu = int((u - x0) * 256), wv = int((v - y0) * 256);
    const uint8_t* p00 = source.Pixel(x0, y0);
    const uint8_t* p10 = p00 + 4;
    const uint8_t* p01 = p00 + source.RowBytes();
    const uint8_t* p11 = p01 + 4;
    for (int c = 0; c < 3; ++c)
        out[c] = uint8_t((wv * (p01[c] * 256 + (p11[c] - p01[c]) * wu) +
                          (256 - wv) * (p00[c] * 256 + (p10[c] - p00[c]) * wu)) >>
                         16);
}

// SampleAt for n pixels from (u, v) on in steps of (du, dv), both ends of the span inside: the
// positions in 32.32 fixed point, whose integer and top eight fraction bits are those of the
// double positions but for a position within 2^-24 of a 256th (a weight one 256th apart).
inline void SampleSpan(const StitchImage& source, double u, double v, double du, double dv, int n,
                       uint8_t* out) {
    constexpr double kOne = 4294967296.0;
    // The ends are inside; the limits keep a rounding at an end from reading outside.
    const FixedSpan span{source.Bits(),
                         source.RowBytes(),
                         int64_t(u * kOne),
                         int64_t(v * kOne),
                         int64_t(du * kOne),
                         int64_t(dv * kOne),
                         32,
                         0,
                         source.Width() - 2,
                         0,
                         source.Height() - 2};
    SampleFixedSpan(span, n, out);
}

}  // namespace

void LensProjector::Sample(double u, double v, uint8_t* out) const { SampleAt(*source_, u, v, out); }

void LensProjector::RenderMapped(const double* shift, int, int mode) {
    if (!source_ || !target_ || !mapped_) return;
    if (mode == 0)
        region_ = StitchRect{0, 0, target_->Width(), target_->Height()};
    else if (mode != 1)
        return;
    const StitchRect r = region_;
    const double sx = shift ? shift[1] : 0, sy = shift ? shift[2] : 0;
    const int columnOffset = shift ? int(shift[3]) : 0, rowOffset = shift ? int(shift[4]) : 0;
    const int W = mapWidth_, H = mapHeight_;
    const StitchRect& m = mappedRegion_;
    for (int i = std::max(0, r.top); i < std::min(r.bottom, target_->Height()); ++i) {
        int mi = i + rowOffset;
        if (mi < r.top || mi > r.bottom - 1 || mi < 0 || mi >= H) continue;
        for (int j = std::max(0, r.left); j < std::min(r.right, target_->Width()); ++j) {
            int mj = j + columnOffset;
            if (mj < r.left || mj > r.right - 1 || mj < 0 || mj >= W) continue;
            int32_t mu = 0, mv = 0;
            float fu = 0.0f, fv = 0.0f;
            if (mi >= m.top && mi < m.bottom && mj >= m.left && mj < m.right) {
                const size_t k = size_t(mi - m.top) * m.Width() + size_t(mj - m.left);
                mu = mapU_[k];
                mv = mapV_[k];
                fu = fracU_[k];
                fv = fracV_[k];
            }
            float u = float(mu) + fu + float(sx);
            float v = float(mv) + fv + float(sy);
            Sample(u, v, target_->Pixel(j, i));
        }
    }
}

namespace {
// RenderCorrected's positions of the n grid columns of a row from each one's longitude cosine and
// sine (cl, sl) and latitude cosine and sine (cp, sp): the direction's vector in doubles, its angle
// off the axis and that angle's sine in floats four columns at once (AngleOfRatio4 and
// QuarterSinCos4 are the one-column functions to the bit), then the position in doubles. ok is
// whether both coordinates are numbers.
void GridPositions(int n, const double* cl, const double* sl, const double* cp, const double* sp, double k,
                   double scale, double cosPsi, double sinPsi, const LensBlock& block, double* u, double* v,
                   uint8_t* ok) {
    for (int base = 0; base < n; base += 4) {
        const int lanes = std::min(4, n - base);
        double vx[4] = {}, vy[4] = {}, vz[4] = {}, h[4] = {};
        float hf[4] = {}, zf[4] = {}, sine[4] = {};
        for (int l = 0; l < lanes; ++l) {
            const int m = base + l;
            vx[l] = cp[m] * sl[m];
            vy[l] = sp[m];
            vz[l] = cp[m] * cl[m];
            h[l] = std::sqrt(vx[l] * vx[l] + vy[l] * vy[l]);
            hf[l] = float(h[l]);
            zf[l] = float(vz[l]);
        }
#if defined(__SSE2__)
        const __m128 y = _mm_loadu_ps(hf), x = _mm_loadu_ps(zf);
        // AngleOfRatioHalfTurn: the angle of |x| then, for x below zero, its supplement.
        const __m128 ahead = _mm_cmpge_ps(x, _mm_setzero_ps());
        const __m128 angle = AngleOfRatio4(y, SelectLanes(ahead, x, _mm_sub_ps(_mm_setzero_ps(), x)));
        const __m128 turned = SelectLanes(ahead, angle, _mm_sub_ps(_mm_set1_ps(3.14159265f), angle));
        __m128 s4, c4;
        QuarterSinCos4(_mm_mul_ps(_mm_set1_ps(float(k)), turned), s4, c4);
        _mm_storeu_ps(sine, s4);
#else
        for (int l = 0; l < lanes; ++l) {
            float cosine;
            QuarterSinCos(float(k) * AngleOfRatioHalfTurn(hf[l], zf[l]), sine[l], cosine);
        }
#endif
        for (int l = 0; l < lanes; ++l) {
            double& ul = u[base + l];
            double& vl = v[base + l];
            if (h[l] == 0.0) {  // the optical axis: the fisheye centre
                ul = block.centreX;
                vl = block.centreY;
            } else {
                const double rho = scale * sine[l] / h[l];
                ul = block.centreX + rho * (vx[l] * cosPsi - vy[l] * sinPsi);
                vl = block.centreY + rho * (vy[l] * cosPsi + vx[l] * sinPsi);
            }
            ok[base + l] = std::isfinite(ul) && std::isfinite(vl);
        }
    }
}
}  // namespace

CorrectedRows LensProjector::PrepareCorrected(const StitchRect* region, const LensBlock& block, float centreX,
                                              float centreY, bool correct, const int32_t knots[4],
                                              const double dx[12], const double dy[12]) {
    CorrectedRows rows;
    if (!source_ || !target_) return rows;
    if (region) region_ = *region;
    xc_ = centreX;
    yc_ = centreY;
    const StitchRect r = region_;
    const int top = std::max(0, r.top), bottom = std::min(r.bottom, target_->Height());
    const int left = std::max(0, r.left), right = std::min(r.right, target_->Width());
    if (top >= bottom || left >= right) return rows;
    const bool corrected = correct && knots && dx && dy;
    // The projection of PanoramaToFisheye, written with the direction's vector: one arctangent
    // and one sine a pixel, the longitude's sine and cosine from a column table when the row
    // has no correction.
    const double xc = xc_, yc = yc_;
    const double k = block.exponent / 1000.0, S = std::sin(k * kHalfPi);
    const double scale = block.radius / S;
    const double cosPsi = std::cos(block.rotation / 1000.0), sinPsi = std::sin(block.rotation / 1000.0);
    std::vector<double> cosColumn(size_t(right - left)), sinColumn(size_t(right - left));
    for (int j = left; j < right; ++j) {
        const double lambda = ((j - block.offset) - xc) / xc * kHalfPi;
        cosColumn[size_t(j - left)] = std::cos(lambda);
        sinColumn[size_t(j - left)] = std::sin(lambda);
    }
    const int step = std::max(1, correctedGrid_);
    rows.source_ = source_;
    rows.target_ = target_;
    rows.top_ = top;
    rows.bottom_ = bottom;
    rows.left_ = left;
    rows.right_ = right;
    rows.corrected_ = corrected;
    if (corrected) {
        std::copy(knots, knots + 4, rows.knots_);
        std::copy(dx, dx + 12, rows.dx_);
        std::copy(dy, dy + 12, rows.dy_);
    }
    rows.xc_ = xc;
    rows.yc_ = yc;
    rows.k_ = k;
    rows.scale_ = scale;
    rows.cosPsi_ = cosPsi;
    rows.sinPsi_ = sinPsi;
    rows.block_ = block;
    rows.step_ = step;
    rows.cosColumn_ = std::move(cosColumn);
    rows.sinColumn_ = std::move(sinColumn);
    rows.scratch_ = std::make_unique<RowScratch<detail::CorrectedScratch>>();
    return rows;
}

void LensProjector::RenderCorrected(const StitchRect* region, const LensBlock& block, float centreX,
                                    float centreY, bool correct, const int32_t knots[4], const double dx[12],
                                    const double dy[12]) {
    const CorrectedRows rows = PrepareCorrected(region, block, centreX, centreY, correct, knots, dx, dy);
    const int count = rows.Rows();
    if (count <= 0) return;
    if (WorthThreads(int64_t(count) * rows.Columns()))
        ForEachRow(count, [&](int32_t row) { rows.Render(row); });
    else
        for (int row = 0; row < count; ++row) rows.Render(row);
}

namespace detail {
// A corrected row's tables of grid columns.
struct CorrectedScratch {
    std::vector<double> trig, nodeU, nodeV, angles, sines, cosines;
    std::vector<uint8_t> nodeOk, odd;
    std::vector<double*> into;
};
}  // namespace detail

CorrectedRows::CorrectedRows() = default;
CorrectedRows::~CorrectedRows() = default;
CorrectedRows::CorrectedRows(CorrectedRows&&) noexcept = default;
CorrectedRows& CorrectedRows::operator=(CorrectedRows&&) noexcept = default;

void CorrectedRows::Render(int32_t row, int from, int to) const {
    const int top = top_, left = left_, right = right_;
    const bool corrected = corrected_;
    const int32_t* knots = knots_;
    const double* dx = dx_;
    const double* dy = dy_;
    const double xc = xc_, yc = yc_, k = k_, scale = scale_, cosPsi = cosPsi_, sinPsi = sinPsi_;
    const LensBlock& block = block_;
    const int step = step_;
    const std::vector<double>& cosColumn = cosColumn_;
    const std::vector<double>& sinColumn = sinColumn_;
    const int i = top + row;
    double DX = 0, DY = 0;
    if (corrected) {
        int s = 0;
        if (i < knots[0])
            s = 0;
        else if (i > knots[3])
            s = 2;
        else
            for (int z = 0; z < 3; ++z)
                if (knots[z] <= i && i <= knots[z + 1]) {
                    s = z;
                    break;
                }
        const double y = i;
        DX = ((dx[s] * y + dx[3 + s]) * y + dx[6 + s]) * y + dx[9 + s];
        DY = ((dy[s] * y + dy[3 + s]) * y + dy[6 + s]) * y + dy[9 + s];
    }
    const double rowPhi = (i - yc) / yc * kHalfPi;
    const double rowCos = std::cos(rowPhi), rowSin = std::sin(rowPhi);
    // The source position of column j of this row; false where it is not a number.
    const auto position = [&](int j, double& u, double& v) {
        double cl = cosColumn[size_t(j - left)], sl = sinColumn[size_t(j - left)];
        double cp = rowCos, sp = rowSin;
        if (corrected) {
            const double f = std::clamp((j - 150) / 600.0, 0.0, 1.0);
            if (f * DX != 0) {
                const double lambda = (((j + f * DX) - block.offset) - xc) / xc * kHalfPi;
                fastmath::SinCos(lambda, sl, cl);
            }
            if (f * DY != 0) {
                const double phi = ((i + f * DY) - yc) / yc * kHalfPi;
                fastmath::SinCos(phi, sp, cp);
            }
        }
        const double vx = cp * sl, vy = sp, vz = cp * cl;
        const double h = std::sqrt(vx * vx + vy * vy);
        if (h == 0.0) {  // the optical axis: the fisheye centre
            u = block.centreX;
            v = block.centreY;
        } else {
            float sine, cosine;
            QuarterSinCos(float(k) * AngleOfRatioHalfTurn(float(h), float(vz)), sine, cosine);
            const double rho = scale * sine / h;
            u = block.centreX + rho * (vx * cosPsi - vy * sinPsi);
            v = block.centreY + rho * (vy * cosPsi + vx * sinPsi);
        }
        return std::isfinite(u) && std::isfinite(v);
    };
    // Exact positions every `step` columns and at the row's last, the columns between
    // interpolated along the straight line; a span with an end that is not a number is
    // worked out pixel by pixel. On a grid of one column every pixel is a grid column.
    const int nodes = (right - 1 - left + step - 1) / step + 1;  // left, left + step, ..., right - 1
    const auto nodeColumn = [&](int n) { return std::min(left + n * step, right - 1); };
    // The spans that meet columns [from, to): those between nodes first .. last of the row's grid
    // (the same grid, so the same positions, as the whole row's). The tables below hold those
    // nodes alone, node n at n - first.
    const int first = std::clamp((std::max(from, left) - left) / step, 0, nodes - 1);
    const int last = std::clamp((std::min(to, right) - left + step - 1) / step, first, nodes - 1);
    if (from >= to || from >= right || to <= left) return;
    // The grid columns' trigonometry first (a column the correction moves has its own sines
    // and cosines, several at once where the processor has the wide instructions), then their
    // positions four at a time.
    // The row's tables from the render's slots: no heap block a row.
    const auto lease = scratch_->Take();
    detail::CorrectedScratch& scratch = *lease;
    std::vector<double>& trig = scratch.trig;
    std::vector<double>& nodeU = scratch.nodeU;
    std::vector<double>& nodeV = scratch.nodeV;
    std::vector<uint8_t>& nodeOk = scratch.nodeOk;
    const int count = last - first + 1;
    trig.resize(size_t(count) * 4);
    nodeU.resize(size_t(count));
    nodeV.resize(size_t(count));
    nodeOk.resize(size_t(count));
    double* cl = trig.data();
    double* sl = cl + count;
    double* cp = sl + count;
    double* sp = cp + count;
    for (int n = 0; n < count; ++n) {
        const int j = nodeColumn(first + n);
        cl[n] = cosColumn[size_t(j - left)];
        sl[n] = sinColumn[size_t(j - left)];
        cp[n] = rowCos;
        sp[n] = rowSin;
    }
    if (corrected && (DX != 0 || DY != 0)) {
        // The angles to turn, and where their sine and cosine go.
        std::vector<double>& angles = scratch.angles;
        std::vector<double>& sines = scratch.sines;
        std::vector<double>& cosines = scratch.cosines;
        std::vector<double*>& into = scratch.into;
        angles.clear();
        into.clear();
        angles.reserve(size_t(count) * 2);
        into.reserve(size_t(count) * 4);
        // The columns from 750 on take the whole latitude correction: one angle for all.
        const double fullPhi = ((i + DY) - yc) / yc * kHalfPi;
        bool haveFull = false;
        double fullSin = 0, fullCos = 1;
        for (int n = 0; n < count; ++n) {
            const int j = nodeColumn(first + n);
            const double f = std::clamp((j - 150) / 600.0, 0.0, 1.0);
            if (f * DX != 0) {
                angles.push_back((((j + f * DX) - block.offset) - xc) / xc * kHalfPi);
                into.push_back(sl + n);
                into.push_back(cl + n);
            }
            if (f * DY != 0) {
                if (f == 1.0) {
                    if (!haveFull) fastmath::SinCos(fullPhi, fullSin, fullCos);
                    haveFull = true;
                    sp[n] = fullSin;
                    cp[n] = fullCos;
                } else {
                    angles.push_back(((i + f * DY) - yc) / yc * kHalfPi);
                    into.push_back(sp + n);
                    into.push_back(cp + n);
                }
            }
        }
        const int turns = int(angles.size());
        sines.resize(size_t(turns));
        cosines.resize(size_t(turns));
        std::vector<uint8_t>& odd = scratch.odd;
        odd.assign(size_t(turns), 1);
        if (detail::HaveAvx2())
            fastmath::SinCosAvx2(angles.data(), turns, sines.data(), cosines.data(), odd.data());
        for (int a = 0; a < turns; ++a) {
            if (odd[size_t(a)]) fastmath::SinCos(angles[size_t(a)], sines[size_t(a)], cosines[size_t(a)]);
            *into[size_t(2 * a)] = sines[size_t(a)];
            *into[size_t(2 * a + 1)] = cosines[size_t(a)];
        }
    }
    GridPositions(count, cl, sl, cp, sp, k, scale, cosPsi, sinPsi, block, nodeU.data(), nodeV.data(),
                  nodeOk.data());
    const auto nodePosition = [&](int n, double& u, double& v) {
        u = nodeU[size_t(n - first)];
        v = nodeV[size_t(n - first)];
        return nodeOk[size_t(n - first)] != 0;
    };
    if (step == 1) {
        // Every column a grid column: each pixel its own position, sampled as position() gives it.
        for (int n = first; n <= last; ++n) {
            double u, v;
            if (nodePosition(n, u, v)) SampleAt(*source_, u, v, target_->Pixel(nodeColumn(n), i));
        }
        return;
    }
    double u0, v0;
    bool ok0 = nodePosition(first, u0, v0);
    constexpr int kAhead = 4;
    // The spans of eight pixels go to the wide sampler by the batch (the positions of SampleSpan).
    constexpr int kBatch = 64;
    constexpr double kOne = 4294967296.0;
    detail::EightSpan batch[kBatch];
    int batched = 0;
    const bool wide = detail::HaveAvx2();
    const auto flush = [&] {
        detail::SampleEightSpansAvx2(source_->Bits(), source_->RowBytes(), source_->Width() - 2,
                                     source_->Height() - 2, batch, batched);
        batched = 0;
    };
    for (int j0 = nodeColumn(first), n = first + 1; n <= last && j0 < right - 1; ++n) {
        const int j1 = std::min(j0 + step, right - 1);
        double u1, v1;
        const bool ok1 = nodePosition(n, u1, v1);
        // The source lines of the span a few spans on are asked for while this one is drawn.
        if (n + kAhead <= last && nodeOk[size_t(n + kAhead - 1 - first)] &&
            nodeOk[size_t(n + kAhead - first)]) {
            const double ua = nodeU[size_t(n + kAhead - 1 - first)],
                         va = nodeV[size_t(n + kAhead - 1 - first)];
            const double ub = nodeU[size_t(n + kAhead - first)], vb = nodeV[size_t(n + kAhead - first)];
            PrefetchSquare(source_->Bits(), source_->RowBytes(), source_->Width(), source_->Height(),
                           std::min(ua, ub), std::min(va, vb), std::max(ua, ub), std::max(va, vb));
        }
        if (ok0 && ok1) {
            const double du = (u1 - u0) / (j1 - j0), dv = (v1 - v0) / (j1 - j0);
            if (SamplesAt(*source_, u0, v0) && SamplesAt(*source_, u1, v1)) {
                const detail::EightSpan span{int64_t(u0 * kOne), int64_t(v0 * kOne), int64_t(du * kOne),
                                             int64_t(dv * kOne), target_->Pixel(j0, i)};
                if (wide && j1 - j0 == 8 && span.u >= 0 && span.v >= 0 && span.u + 7 * span.du >= 0 &&
                    span.v + 7 * span.dv >= 0) {
                    batch[batched++] = span;
                    if (batched == kBatch) flush();
                } else {
                    SampleSpan(*source_, u0, v0, du, dv, j1 - j0, target_->Pixel(j0, i));
                }
            } else
                for (int j = j0; j < j1; ++j)
                    SampleAt(*source_, u0 + du * (j - j0), v0 + dv * (j - j0), target_->Pixel(j, i));
        } else {
            for (int j = j0; j < j1; ++j) {
                double u, v;
                if (position(j, u, v)) SampleAt(*source_, u, v, target_->Pixel(j, i));
            }
        }
        j0 = j1;
        u0 = u1;
        v0 = v1;
        ok0 = ok1;
    }
    if (batched) flush();
    if (ok0 && last == nodes - 1) SampleAt(*source_, u0, v0, target_->Pixel(right - 1, i));
}

}  // namespace kuvo
