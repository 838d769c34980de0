/*
 * Draws a target image by backward mapping: for target positions a Map method gives the source
 * position, and the framework samples the source there. Images, regions and parameters are set
 * first, since Run and the maps read them. Run then maps each pixel (RunPixels) or only the
 * corners of a block grid, interpolating between them (RunGrid). The subclasses supply the
 * geometry, mostly disc or rectangle to sphere to fisheye circle. An optional band restricts a run
 * to some rows and columns and lends it reusable scratch memory. The two work images of the
 * two-hemisphere map are joined by Merge or MergeMaskedRow, and the circle mask blackens what lies
 * outside the discs.
 */
#include "ImageTrf.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "FastMath.h"
#include "SpanSampler.h"
#include "SphereMapLanes.h"
#include "StitchResult.h"
#include "object/Result.h"
#include "parallel/ParallelRows.h"
#include "runtime/SphereImage.h"

namespace kuvo {
namespace {
const double kPi = 3.14159265358979323846;
const double kHalfPi = kPi / 2;
const double kInvK = 3.571428571428571;  // 1 / 0.28

bool Finite(double a) { return std::isfinite(a); }
}  // namespace

// The default rectangles are made only while none is set, so a later call with images of another
// size keeps the earlier rectangles until SetRegions replaces them. The default source rectangle
// ends one row above the image's bottom, the target's covers the whole image.
int32_t ImageTrfFramework::SetImages(const StitchImage* source, StitchImage* target) {
    source_ = source;
    target_ = target;
    if (!sourceRect_ && source) sourceRect_.emplace(StitchRect{0, 0, source->Width(), source->Height() - 1});
    if (!targetRect_ && target) targetRect_.emplace(StitchRect{0, 0, target->Width(), target->Height()});
    return kOk;
}

// A null region leaves the current one as it is. A region set before SetImages also stops that
// call from making its default.
int32_t ImageTrfFramework::SetRegions(const StitchRect* source, const StitchRect* target) {
    if (source) {
        if (sourceRect_)
            *sourceRect_ = *source;
        else
            sourceRect_.emplace(*source);
    }
    if (target) {
        if (targetRect_)
            *targetRect_ = *target;
        else
            targetRect_.emplace(*target);
    }
    return kOk;
}

int32_t ImageTrfFramework::SetParameters(int count, const double* values) {
    // The unsigned cast turns a negative count into a huge one, so this single test rejects both
    // ends. Values past count keep what an earlier call stored.
    if (uint32_t(count) > uint32_t(kMaxParameters)) return kInvalidArg;
    parameterCount_ = count;
    for (int i = 0; i < count; ++i) parameters_[i] = values[i];
    return kOk;
}

// Bilinear sample with 8-bit weights; the position is already limited to the source rectangle
// and to the source image, so the 2 x 2 neighbourhood is always inside.
void ImageTrfFramework::Sample(int sx, int sy, int fu, int fv, uint8_t* out) const {
    const uint8_t* p = source_->Pixel(sx, sy);
    const uint8_t* q = p + 4;
    const uint8_t* p2 = source_->Pixel(sx, sy + 1);
    const uint8_t* q2 = p2 + 4;
    // Only the three colour bytes are written; the target keeps its fourth byte. The two 8-bit
    // weights make a 16-bit scale, removed by the shift: for p = 100, q = 200, fu = 128 and equal
    // rows, top and bottom are 38400, and 38400 * 256 >> 16 gives 150.
    for (int c = 0; c < 3; ++c) {
        int top = (q[c] - p[c]) * fu + p[c] * 256;
        int bottom = (q2[c] - p2[c]) * fu + p2[c] * 256;
        int value = (top * (256 - fv) + bottom * fv) >> 16;
        out[c] = clamp ? uint8_t(std::clamp(value, 0, 255)) : uint8_t(value);
    }
}

namespace {
// Sample() along n pixels of a grid block's row: positions in 20.12 fixed point from (pu, pv) in
// steps of (du, dv), the square's corner limited to [minX, maxX] x [minY, maxY], the fourth byte
// of each pixel kept (the same integers as Sample).
void SampleGridSpan(const StitchImage& source, int64_t pu, int64_t pv, int64_t du, int64_t dv, int n,
                    int minX, int maxX, int minY, int maxY, uint8_t* out) {
    const FixedSpan span{source.Bits(), source.RowBytes(), pu, pv, du, dv, 12, minX, maxX, minY, maxY};
    SampleFixedSpan(span, n, out);
}
}  // namespace

// Within a band, row y lies y - top rows into the band's buffer, but columns are not shifted: bits
// stands for column 0 of the band's first row.
uint8_t* ImageTrfFramework::Out(int x, int y) const {
    if (!band_) return target_->Pixel(x, y);
    return band_->bits + size_t(y - band_->top) * band_->rowBytes + size_t(x) * 4;
}

bool ImageTrfFramework::Wanted(int x, int y) const {
    if (!band_) return true;
    // The row test has to come first, because left and right hold one entry per band row and are
    // indexed by y - top. The column range is half open, like the rows.
    if (y < band_->top || y >= band_->bottom) return false;
    return x >= band_->left[y - band_->top] && x < band_->right[y - band_->top];
}

int32_t ImageTrfFramework::Run() {
    if (!source_ || !target_ || !sourceRect_ || !targetRect_) return kFail;
    // Bilinear sampling reads a 2 x 2 square, so a source with a single row or column cannot be
    // used.
    if (source_->Width() < 2 || source_->Height() < 2) return kInvalidArg;
    if (gridSpacing <= 2)
        RunPixels(*targetRect_);
    else
        RunGrid();
    return kOk;
}

void ImageTrfFramework::RunPixels(const StitchRect& t) {
    const StitchRect& sr = *sourceRect_;
    const int sw = source_->Width(), sh = source_->Height();
    // Sampling limits: inside the source rectangle and always inside the image.
    const int minX = std::max(0, sr.left), maxX = std::min(sw - 2, sr.right - 2);
    // The rectangle's bottom is exclusive, so bottom - 2 is the last row whose lower neighbour is
    // still inside it; sh - 2 is the same limit for the image.
    const int minY = std::max(0, sr.top), maxY = std::min(sh - 2, sr.bottom - 2);
    int top = std::max(0, t.top), bottom = std::min(target_->Height(), t.bottom);
    const int left = std::max(0, t.left), right = std::min(target_->Width(), t.right);
    if (band_) {
        top = std::max(top, band_->top);
        bottom = std::min(bottom, band_->bottom);
    }
    if (top >= bottom) return;
    // Draws one target row, k counted from top. Rows share no written state here, so they may be
    // given to several threads when Map itself allows it.
    const auto row = [&](int32_t k) {
        const int y = top + k;
        const int from = band_ ? std::max(left, band_->left[y - band_->top]) : left;
        const int to = band_ ? std::min(right, band_->right[y - band_->top]) : right;
        for (int x = from; x < to; ++x) {
            double u, v;
            Map(x, y, u, v);
            // A position that is not finite becomes -1, and the limits below keep the conversions
            // to int defined. With u = v = -1, which a map also returns for pixels it does not
            // show, both axes count as exact and the clamp makes the result a copy of source pixel
            // (0, 0).
            if (!Finite(u) || !Finite(v)) u = v = -1.0;
            u = std::clamp(u, -1e6, 1e6);
            v = std::clamp(v, -1e6, 1e6);
            double iu = std::floor(u), iv = std::floor(v);
            bool exactU = false, exactV = false;
            // Positions within 0.01 of a whole pixel snap to it. For example u = 6.995 has floor
            // 6, is 0.005 short of 7, and so becomes column 7 with exactU set.
            if (std::fabs(iu + 1 - u) < 0.01) {
                iu += 1;
                exactU = true;
            } else if (std::fabs(iu - u) < 0.01)
                exactU = true;
            if (std::fabs(iv + 1 - v) < 0.01) {
                iv += 1;
                exactV = true;
            } else if (std::fabs(iv - v) < 0.01)
                exactV = true;
            uint8_t* out = Out(x, y);
            // When both axes snap, the pixel is copied whole, fourth byte included, whereas Sample
            // leaves that byte alone. The copy is limited by the image only, not by the source
            // rectangle.
            if (exactU && exactV) {
                int px = std::clamp(int(iu), 0, sw - 1), py = std::clamp(int(iv), 0, sh - 1);
                std::memcpy(out, source_->Pixel(px, py), 4);
                continue;
            }
            // A snap on one axis can leave a fraction just below zero: keep the weights in range.
            int fu = std::clamp(int((u - iu) * 256), 0, 255);
            int fv = std::clamp(int((v - iv) * 256), 0, 255);
            // The inner max keeps the upper bound from falling below the lower one when the source
            // rectangle is under two pixels wide, since std::clamp requires ordered bounds.
            int sx = std::clamp(int(iu), minX, std::max(minX, maxX));
            int sy = std::clamp(int(iv), minY, std::max(minY, maxY));
            Sample(sx, sy, fu, fv, out);
        }
    };
    // Blocks of the grid mode are rendered on the thread that meets them.
    if (!band_ && ConcurrentMap() && WorthThreads(int64_t(bottom - top) * (right - left)) &&
        t == *targetRect_)
        ForEachRow(bottom - top, row);
    else
        for (int k = 0; k < bottom - top; ++k) row(k);
}

// Maps only the corners of s x s blocks and interpolates source positions linearly between them,
// which saves most of the trigonometry. All three branches at the end give the same corner values;
// they differ in who computes them and how often.
void ImageTrfFramework::RunGrid() {
    const int s = gridSpacing;
    const StitchRect t = *targetRect_;
    const StitchRect sr = *sourceRect_;
    const int sw = source_->Width(), sh = source_->Height();
    const int minX = std::max(0, sr.left), maxX = std::max(minX, std::min(sw - 2, sr.right - 2));
    const int minY = std::max(0, sr.top), maxY = std::max(minY, std::min(sh - 2, sr.bottom - 2));
    // Enough corners that each block has one on its right. A width of 10 with s = 4 gives 14 / 4 +
    // 1 = 4 corners, at 0, 4, 8 and 12, for blocks starting at 0, 4 and 8.
    const int columns = (t.right - t.left + s) / s + 1;
    // The corners of the blocks along one grid line.
    struct Corners {
        std::vector<double> u, v;
    };
    // A band's runs keep the lines' tables in the band's scratch (a band runs on one thread);
    // every value a line reads is written first.
    Scratch* const kept = band_ ? band_->scratch : nullptr;
    // Fills one grid line's source positions by a single MapRow call, so a subclass can compute
    // several at a time. Corners may lie past the target's right or bottom edge, so the maps must
    // accept such positions.
    const auto mapLine = [&](int y, Corners& line) {
        line.u.resize(size_t(columns));
        line.v.resize(size_t(columns));
        std::vector<double> ownXs;
        std::vector<double>& xs = kept ? kept->xs : ownXs;
        xs.resize(size_t(columns));
        for (int c = 0; c < columns; ++c) xs[size_t(c)] = t.left + c * s;
        MapRow(xs.data(), y, columns, line.u.data(), line.v.data());
        for (int c = 0; c < columns; ++c) {
            double& u = line.u[size_t(c)];
            double& v = line.v[size_t(c)];
            if (!Finite(u) || !Finite(v)) u = v = -1.0;
            // At 1e5 a coordinate in 20.12 fixed point is about 4.1e8, which leaves ample room in
            // the 64-bit positions used below.
            u = std::clamp(u, -1e5, 1e5);
            v = std::clamp(v, -1e5, 1e5);
        }
    };
    const bool powerOfTwo = (s & (s - 1)) == 0;
    const double inverse = 1.0 / s;
    // One row of blocks between its upper and lower corners.
    const auto renderRow = [&](int32_t b, const Corners& upper, const Corners& lower) {
        const int y = t.top + b * s;
        for (int c = 0, x = t.left; x < t.right; ++c, x += s) {
            // The names read upper or lower, left or right, then the source coordinate: uru is u
            // at the upper right corner. Index c + 1 exists because of how columns is computed.
            double ulu = upper.u[c], ulv = upper.v[c], uru = upper.u[c + 1], urv = upper.v[c + 1];
            double llu = lower.u[c], llv = lower.v[c], lru = lower.u[c + 1], lrv = lower.v[c + 1];
            // The next block's source lines are asked for while this one is drawn.
            if (c + 2 < columns)
                PrefetchSquare(source_->Bits(), source_->RowBytes(), sw, sh,
                               std::min({uru, lru, upper.u[c + 2], lower.u[c + 2]}),
                               std::min({urv, lrv, upper.v[c + 2], lower.v[c + 2]}),
                               std::max({uru, lru, upper.u[c + 2], lower.u[c + 2]}),
                               std::max({urv, lrv, upper.v[c + 2], lower.v[c + 2]}));
            if (adaptive) {
                // If another corner lies more than two source pixels per target pixel from the
                // upper left one, the map jumps or bends inside the block, and interpolation would
                // smear unrelated parts of the source across it. With s = 8 the limit is 16 source
                // pixels; such a block is mapped pixel by pixel instead.
                double lim = 2.0 * s;
                bool apart = std::fabs(uru - ulu) > lim || std::fabs(urv - ulv) > lim ||
                             std::fabs(llu - ulu) > lim || std::fabs(llv - ulv) > lim ||
                             std::fabs(lru - ulu) > lim || std::fabs(lrv - ulv) > lim;
                if (apart) {
                    if (x < target_->Width() && y < target_->Height())
                        RunPixels(StitchRect{x, y, std::min(target_->Width(), x + s),
                                             std::min(target_->Height(), y + s)});
                    continue;
                }
            }
            for (int j = 0; j < s && y + j < t.bottom; ++j) {
                // The target rectangle may reach outside the image. Its blocks are still counted
                // from the rectangle's corner, so the grid does not shift, and only the parts
                // inside are written.
                if (y + j < 0 || y + j >= target_->Height()) continue;
                // The columns of the block this row writes.
                int from = std::max(x, 0), to = std::min({x + s, t.right, target_->Width()});
                if (band_) {
                    if (y + j < band_->top || y + j >= band_->bottom) continue;
                    from = std::max(from, band_->left[y + j - band_->top]);
                    to = std::min(to, band_->right[y + j - band_->top]);
                }
                if (from >= to) continue;
                // A division by a power of two is the multiplication by its inverse.
                double tt = powerOfTwo ? j * inverse : double(j) / s;
                // First down the left and right edges, then across. With s = 16, j = 4 and a left
                // edge going from 100 to 116, tt is 0.25 and lu is 104; du is then the step per
                // pixel towards the right edge.
                double lu = ulu + (llu - ulu) * tt, lv = ulv + (llv - ulv) * tt;
                double ru = uru + (lru - uru) * tt, rv = urv + (lrv - urv) * tt;
                double du = powerOfTwo ? (ru - lu) * inverse : (ru - lu) / s;
                double dv = powerOfTwo ? (rv - lv) * inverse : (rv - lv) / s;
                int64_t pu = int64_t(lu * 4096), pv = int64_t(lv * 4096);
                int64_t dpu = int64_t(du * 4096), dpv = int64_t(dv * 4096);
                // The start moves from - x steps along the row, so a pixel gets the same
                // fixed-point position whether the row is cut by a band or the image edge or drawn
                // whole.
                SampleGridSpan(*source_, pu + (from - x) * dpu, pv + (from - x) * dpv, dpu, dpv, to - from,
                               minX, maxX, minY, maxY, Out(from, y + j));
            }
        }
    };
    const int rows = t.bottom > t.top ? (t.bottom - t.top + s - 1) / s : 0;
    if (band_) {
        // The block rows that meet the band, each with its own corners (as on a worker).
        const int first = std::max(0, (band_->top - t.top) / s);
        // Rounded up so that a partly covered block row counts. With t.top = 0, s = 16 and a band
        // of rows 20 to 40, first is 1 and last is 3: block rows starting at 16 and 32. A band
        // ending above the rectangle gets none.
        const int last = std::min(rows, band_->bottom > t.top ? (band_->bottom - t.top + s - 1) / s : 0);
        Corners upper, lower;
        // Swaps the local vectors with the band's scratch: the first call borrows their storage,
        // the second gives it back, so the next run need not allocate again.
        const auto trade = [&] {
            if (!kept) return;
            upper.u.swap(kept->upperU);
            upper.v.swap(kept->upperV);
            lower.u.swap(kept->lowerU);
            lower.v.swap(kept->lowerV);
        };
        trade();
        for (int b = first; b < last; ++b) {
            mapLine(t.top + b * s, upper);
            mapLine(t.top + b * s + s, lower);
            renderRow(b, upper, lower);
        }
        trade();
    } else if (ConcurrentMap() && WorthThreads(int64_t(t.bottom - t.top) * (t.right - t.left))) {
        // A row of blocks on a worker maps its own upper and lower corners: the same values
        // whichever thread, or block row before it, computes them.
        ForEachRow(rows, [&](int32_t b) {
            Corners upper, lower;
            mapLine(t.top + b * s, upper);
            mapLine(t.top + b * s + s, lower);
            renderRow(b, upper, lower);
        });
    } else {
        // On one thread the lower corners of a row are the upper ones of the next: each grid
        // line is mapped once.
        Corners upper, lower;
        if (rows > 0) mapLine(t.top, upper);
        for (int b = 0; b < rows; ++b) {
            mapLine(t.top + b * s + s, lower);
            renderRow(b, upper, lower);
            std::swap(upper, lower);
        }
    }
}

// The factor makes the fisheye radius equal the circle's own radius at 90 degrees from the axis:
// radius * normaliser_ * sin(0.28 * pi / 2) = radius. Its value is about 2.349.
ImageTrf_2HCFin::ImageTrf_2HCFin() : normaliser_(1.0 / std::sin(0.28 * kHalfPi)) {}

// Slot 0 is the radius of a target disc and slots 1 and 2 its centre, the row counted within one
// half of the target. Merge takes the seam column from slot 1 too.
int32_t ImageTrf_2HCFin::SetOutputGeometry(int count, const double* values) {
    if (uint32_t(count) > uint32_t(kMaxParameters)) return kInvalidArg;
    geometryCount_ = count;
    for (int i = 0; i < count; ++i) geometry_[i] = values[i];
    return kOk;
}

// Slots 0 to 2 are the source circle's radius and centre, slot 3 a roll in thousandths of a radian
// and slot 4 a longitude offset. MapWith applies the last two only while selector_ is set.
int32_t ImageTrf_2HCFin::SetParameters(int count, const double* values) {
    int32_t r = ImageTrfFramework::SetParameters(count, values);
    if (r == kOk) normaliser_ = 1.0 / std::sin(0.28 * kHalfPi);
    return r;
}

namespace {
// The trigonometry of the two-hemisphere map: the library's for the alignment's work images (the
// solvers' searches stay as they were), the renders' own for the sphere image handed out.
struct LibraryTrig {
    static double Sin(double a) { return std::sin(a); }
    static double Cos(double a) { return std::cos(a); }
    static double Tan(double a) { return std::tan(a); }
    static double Atan(double a) { return std::atan(a); }
    static double Acos(double a) { return std::acos(a); }
};
// Has the same members as LibraryTrig, so MapWith is compiled once for each and the choice is made
// once per position, not at each function call.
struct OwnTrig {
    static double Sin(double a) { return fastmath::Sin(a); }
    static double Cos(double a) { return fastmath::Cos(a); }
    static double Tan(double a) { return fastmath::Tan(a); }
    static double Atan(double a) { return fastmath::Atan(a); }
    static double Acos(double a) { return fastmath::Acos(a); }
};
}  // namespace

// The fallback for maps without a row form of their own: one Map call per position, so a subclass
// that defines only Map works in RunGrid as well.
void ImageTrfFramework::MapRow(const double* x, double y, int n, double* u, double* v) {
    for (int k = 0; k < n; ++k) Map(x[k], y, u[k], v[k]);
}

void ImageTrf_2HCFin::MapRow(const double* x, double y, int n, double* u, double* v) {
    if (targetLens_ != TargetLens::kSphereImage || !detail::HaveAvx2()) {
        ImageTrfFramework::MapRow(x, y, n, u, v);
        return;
    }
    const detail::TwoHemisphereMap m{target_->Width(),
                                     target_->Height() / 2,
                                     selector_ != 0,
                                     geometry_[1],
                                     geometry_[2],
                                     geometry_[0],
                                     parameters_[1],
                                     parameters_[2],
                                     parameters_[0] * normaliser_,
                                     OffsetToSphereUnits(parameters_[4]),
                                     selector_ ? parameters_[3] * 0.001 : 0.0};
    // A band's lanes' flags are kept in its scratch (a band runs on one thread).
    std::vector<uint8_t> ownOdd;
    std::vector<uint8_t>& odd = band_ && band_->scratch ? band_->scratch->odd : ownOdd;
    // Cleared for each line, because the buffer may still hold the flags of the line before and a
    // flag makes the loop below recompute that position.
    odd.assign(size_t(n > 0 ? n : 0), 0);
    detail::MapTwoHemisphereAvx2(m, x, y, n, u, v, odd.data());
    // The lanes flagged by the four-at-once code are computed again, one by one, with the same
    // trigonometry that Map uses for the sphere image.
    for (int k = 0; k < n; ++k)
        if (odd[size_t(k)]) MapWith<OwnTrig>(x[k], y, u[k], v[k]);
}

void ImageTrf_2HCFin::Map(double x, double y, double& uOut, double& vOut) {
    if (targetLens_ == TargetLens::kSphereImage)
        MapWith<OwnTrig>(x, y, uOut, vOut);
    else
        MapWith<LibraryTrig>(x, y, uOut, vOut);
}

// Takes a pixel of two stacked discs to sphere longitude u and latitude v, where 600 units are 90
// degrees, then to the source circle. For the upper disc's centre with selector_ set and no offset
// or roll, u = 0 and v = 600, so lambda is -pi / 2, gamma is pi / 2 and r equals the circle's
// radius: the result is the circle's leftmost point.
template <class Trig>
void ImageTrf_2HCFin::MapWith(double x, double y, double& uOut, double& vOut) {
    const int H = target_->Height(), W = target_->Width();
    const int halfH = H / 2;
    const double ocx = geometry_[0 + 1], ocy = geometry_[2], ro = geometry_[0];
    if (selector_) {
        // Each work image covers half of each disc plus 32 columns past the centre, on opposite
        // sides for the two settings of selector_. The 64 shared columns are where Merge can
        // blend, so a blendWidth_ above 32 would reach pixels that one of the images does not map.
        if ((x < ocx - 32 && y < halfH) || (x >= ocx + 32 && y >= halfH)) {
            uOut = vOut = -1;
            return;
        }
    } else {
        if ((x >= ocx + 32 && y < halfH) || (x < ocx - 32 && y >= halfH)) {
            uOut = vOut = -1;
            return;
        }
        // This mirror and u = 1200 - u further down together make a half turn. For a disc centred
        // at (W - 1) / 2, a pixel of the upper half at u = 100 becomes -100 here and 1300 there,
        // 1200 units on. The tests above need x before it is mirrored.
        x = (W - 1) - x;
    }
    double yy = y, o = -600.0;
    if (y >= halfH) {
        yy = y - halfH;
        o = 600.0;
    }
    double dx = ocx - x, dy = ocy - yy;
    double theta;
    if (targetLens_ == TargetLens::kSphereImage) {
        theta = sphere::AngleOfRadius(std::sqrt(dx * dx + dy * dy), ro);
    } else {
        // Inverts the fisheye formula for the target disc. At the rim the distance equals ro,
        // ratio is sin(0.28 * pi / 2) and theta is exactly 90 degrees; the limit of 1 keeps asin
        // defined far outside the disc.
        double ratio = std::sqrt(dx * dx + dy * dy) / (normaliser_ * ro);
        if (ratio > 1.0) ratio = 1.0;
        theta = std::asin(ratio) * kInvK;
    }
    // Keeps the division below away from a zero dx. At the very centre both become 1e-8, which
    // gives phi = 45 degrees, harmless because theta is about 0 there.
    if (std::fabs(dx) <= 1e-10) {
        dx += 1e-8;
        dy += 1e-8;
    }
    double phi = Trig::Atan(dy / dx);
    double ct = Trig::Cos(theta), st = Trig::Sin(theta);
    double n = std::sqrt(ct * ct + (st * Trig::Cos(phi)) * (st * Trig::Cos(phi)));
    double alpha = Trig::Acos(std::clamp(ct / n, -1.0, 1.0));
    double beta = Trig::Atan(st * Trig::Sin(phi) / n);
    double u, v;
    // atan(dy / dx) cannot tell opposite directions apart, so the sign of dx decides to which side
    // of the disc's centre alpha and beta are counted.
    if (dx >= 0) {
        u = 600 - alpha * 600 / kHalfPi;
        v = 600 - beta * 600 / kHalfPi;
    } else {
        u = 600 + alpha * 600 / kHalfPi;
        v = 600 + beta * 600 / kHalfPi;
    }
    u += o;
    double roll = 0.0;
    if (selector_ == 0) {
        u = 1200 - u;
    } else {
        u -= OffsetToSphereUnits(parameters_[4]);
        roll = parameters_[3] * 0.001;
    }
    // The latitude's terms, kept per thread (Map runs on several): they depend on v alone.
    struct LatitudeTerms {
        bool have = false;
        double key = 0.0, T = 0.0, S = 1.0;
    };
    // Shared by all objects on a thread, which is sound because T and S follow from v and the
    // trigonometry alone, and each instance of the template has its own cache.
    static thread_local LatitudeTerms cache;
    if (!cache.have || v != cache.key) {
        cache.T = Trig::Tan((v - 600) * kHalfPi / 600);
        cache.S = std::sqrt(1 + cache.T * cache.T);
        cache.key = v;
        cache.have = true;
    }
    // A copy, because the step for a vanishing sine below changes T, and the cached value must
    // stay exact for the next pixel with this v.
    double T = cache.T;
    double lambda = (u - 600) * kHalfPi / 600;
    // 1 / S is the cosine of the latitude, so gamma is the great-circle angle between the
    // direction and the lens axis at lambda = 0. The clamp absorbs rounding just past 1, where
    // acos would give no number.
    double gamma = Trig::Acos(std::clamp(Trig::Cos(lambda) / cache.S, -1.0, 1.0));
    double sl = Trig::Sin(lambda);
    if (std::fabs(sl) <= 1e-10) {
        T += 1e-8;
        sl += 1e-8;
    }
    double delta = Trig::Atan(T / sl);
    // delta comes from atan and spans only half a turn; the sign of s, and so of r, supplies the
    // other half.
    double s = lambda >= 0 ? -gamma : gamma;
    double r = parameters_[0] * normaliser_ * Trig::Sin(0.28 * s);
    uOut = parameters_[1] - r * Trig::Cos(delta + roll);
    vOut = parameters_[2] - r * Trig::Sin(delta + roll);
}

namespace {
// One pixel of the join: the colour bytes of o from pa or pb, or blended in the narrow band.
inline void MergePixel(const uint8_t* pa, const uint8_t* pb, int x, bool upper, double lo, double hi,
                       double h, uint8_t* o) {
    // In the upper half b lies left of the seam and a right of it, in the lower half the reverse.
    // With h = 0, lo equals hi, each pixel returns here and the division by h is not reached.
    if (x < lo || x >= hi) {
        const uint8_t* src = ((x < lo) == upper) ? pb : pa;
        o[0] = src[0];
        o[1] = src[1];
        o[2] = src[2];
        return;
    }
    // f falls from 1 at lo towards 0 at hi. With c = 100 and h = 4, x = 97 gives f = 0.875, so the
    // upper half takes 0.125 of a and 0.875 of b.
    float f = float((hi - x) * 0.5 / h);
    float wa = upper ? 1 - f : f, wb = upper ? f : 1 - f;
    for (int ch = 2; ch >= 0; --ch) o[ch] = uint8_t(int(pa[ch] * wa + pb[ch] * wb + 0.5f));
}
}  // namespace

void ImageTrf_2HCFin::Merge(const StitchImage& a, const StitchImage& b, StitchImage& out) const {
    const int W = out.Width(), H = out.Height(), halfH = H / 2;
    const double c = geometry_[1], h = blendWidth_;
    const double lo = c - h, hi = c + h;
    ForEachRow(
        H,
        [&](int32_t y) {
            const bool upper = y < halfH;
            for (int x = 0; x < W; ++x)
                MergePixel(a.Pixel(x, y), b.Pixel(x, y), x, upper, lo, hi, h, out.Pixel(x, y));
            // The lower disc is mapped and joined unmirrored, so its row can be reversed only
            // after all its pixels are merged.
            if (!upper) {
                uint32_t* row = reinterpret_cast<uint32_t*>(out.Row(y));
                std::reverse(row, row + W);
            }
        },
        nullptr, int64_t(W) * H);
}

void ImageTrf_2HCFin::BlendColumns(int& first, int& end) const {
    const double c = geometry_[1], h = blendWidth_;
    // The first integer columns at or past lo and hi: Merge's tests x < lo and x >= hi.
    first = int(std::ceil(c - h));
    end = int(std::ceil(c + h));
}

// Gives one row of what Merge followed by the circle mask would give, without a merged picture in
// between. keepLeft and keepRight are output columns, half open.
void ImageTrf_2HCFin::MergeMaskedRow(const uint8_t* a, const uint8_t* b, uint8_t* out, int y, int W, int H,
                                     int keepLeft, int keepRight, std::vector<uint32_t>* words) const {
    const bool upper = y < H / 2;
    const double c = geometry_[1], h = blendWidth_;
    const double lo = c - h, hi = c + h;
    int blendFirst, blendEnd;
    BlendColumns(blendFirst, blendEnd);
    // The row as words by work column x, its fourth bytes from the output and its colour from the
    // work images where the mask keeps it; the lower half is stored mirrored (Merge reverses its
    // rows whole, fourth bytes too), so output column j holds work column W - 1 - j there.
    // The upper half's words go straight to the output (each from the output's own word and the
    // work images); the lower half's to the table, then reversed into the output. Every word of
    // [0, W) is written below: the table's old words are never read.
    std::vector<uint32_t> ownWords;
    std::vector<uint32_t>& table = words ? *words : ownWords;
    if (!upper) table.resize(size_t(W) + 1);
    uint8_t* const row = upper ? out : reinterpret_cast<uint8_t*>(table.data());
    // The mask's range is turned into work columns. For a mirrored row with W = 1000, keeping
    // output columns 100 to 950 means keeping work columns 50 to 900.
    const int keepFrom = std::max(0, upper ? keepLeft : W - keepRight);
    const int keepTo = std::min(W, upper ? keepRight : W - keepLeft);
    // Words [from, to) of the row: the output's fourth bytes, the colour of src (none for null).
    const auto fill = [&](int from, int to, const uint8_t* src) {
        if (from >= to) return;
        uint8_t* dst = row + size_t(from) * 4;
        const uint8_t* fourth = out + size_t(from) * 4;
        const uint8_t* colour = src ? src + size_t(from) * 4 : nullptr;
        int n = to - from, k = 0;
#if defined(__SSE2__)
        const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
        for (; k + 4 <= n; k += 4) {
            __m128i w = _mm_and_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(fourth + size_t(k) * 4)), alpha);
            if (colour)
                w = _mm_or_si128(
                    w, _mm_andnot_si128(
                           alpha, _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + size_t(k) * 4))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + size_t(k) * 4), w);
        }
#endif
        for (; k < n; ++k) {
            uint32_t w, c = 0;
            std::memcpy(&w, fourth + size_t(k) * 4, 4);
            if (colour) std::memcpy(&c, colour + size_t(k) * 4, 4);
            w = (w & 0xFF000000u) | (c & 0x00FFFFFFu);
            std::memcpy(dst + size_t(k) * 4, &w, 4);
        }
    };
    // Below the blend b above and a below, from its end a above and b below.
    const uint8_t* before = upper ? b : a;
    const uint8_t* after = upper ? a : b;
    // The three fills before and after, the blend loop and the last fill cover [0, W) in order:
    // black, one image, blend, the other image, black. Parts that do not exist have from >= to and
    // do nothing; an empty mask turns the whole row black with its fourth bytes kept.
    fill(0, std::min(W, keepFrom), nullptr);
    fill(keepFrom, std::min(keepTo, blendFirst), before);
    for (int x = std::max(keepFrom, blendFirst); x < std::min(keepTo, blendEnd); ++x) {
        uint8_t o[4] = {0, 0, 0, 0};
        MergePixel(a + size_t(x) * 4, b + size_t(x) * 4, x, upper, lo, hi, h, o);
        uint32_t w, colour;
        std::memcpy(&w, out + size_t(x) * 4, 4);
        std::memcpy(&colour, o, 4);
        w = (w & 0xFF000000u) | (colour & 0x00FFFFFFu);
        std::memcpy(row + size_t(x) * 4, &w, 4);
    }
    fill(std::max(keepFrom, blendEnd), keepTo, after);
    fill(std::max(0, keepTo), W, nullptr);
    if (upper) return;
    int j = 0;
#if defined(__SSE2__)
    for (; j + 4 <= W; j += 4) {
        // Loads four words from the far end and reverses them within the register. For W = 10 the
        // steps take words 6 to 9, then 2 to 5, and the loop below the last two.
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data() + (W - 4 - j)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(j) * 4),
                         _mm_shuffle_epi32(w, _MM_SHUFFLE(0, 1, 2, 3)));
    }
#endif
    for (; j < W; ++j) std::memcpy(out + size_t(j) * 4, &table[size_t(W - 1 - j)], 4);
}

// Slots 0 and 1 are the latitudes at the rectangle's top and bottom, 2 and 3 the longitudes at its
// left and right, all in radians. Slots 4 to 6 are the source circle's radius and centre, 7 a roll
// in thousandths of a radian, 8 a longitude offset and 9 the fisheye factor.
void RecProjection_forRGB_Adjust::Map(double x, double y, double& u, double& v) {
    const StitchRect& t = *targetRect_;
    const double* p = parameters_;
    double lat = p[0] + (y - t.top) * (p[1] - p[0]) / t.Height();
    double lon = p[2] + (x - t.left) * (p[3] - p[2]) / t.Width() - OffsetToRadians(p[8]);
    double T = std::tan(lat);
    double gamma = std::acos(std::clamp(std::cos(lon) / std::sqrt(1 + T * T), -1.0, 1.0));
    // atan2 keeps the full turn and accepts a zero sine, so this map needs neither the small steps
    // nor the signed radius of the disc maps.
    double delta = std::atan2(T, std::sin(lon));
    double r = p[4] * std::sin(p[9] * gamma) / std::sin(p[9] * kHalfPi);
    double psi = delta + p[7] * 0.001;
    u = p[5] + r * std::cos(psi);
    v = p[6] + r * std::sin(psi);
}

ImageTrf_3HCFin::ImageTrf_3HCFin() {
    // Slots 0 to 2 are the disc's radius and centre; slot 4 is the fisheye normaliser that Map
    // reads as K.
    const double defaults[6] = {511.0, 511.5, 511.5, 0.0, 1.0 / std::sin(0.28 * kHalfPi), 0.0};
    std::copy(defaults, defaults + 6, geometry_);
}

int32_t ImageTrf_3HCFin::SetOutputGeometry(int count, const double* values) {
    if (uint32_t(count) > 6u) return kInvalidArg;
    geometryCount_ = count;
    for (int i = 0; i < count; ++i) geometry_[i] = values[i];
    return kOk;
}

// Loads one shot's share of the result: its offset, its longitude table and, three places on, its
// latitude table. Another shot number changes nothing. Slot 4 of the geometry is rewritten here,
// so a SetOutputGeometry call with five or more values replaces this normaliser if it comes later.
void ImageTrf_3HCFin::SetStitchResult(const StitchResult& r, int shot) {
    if (shot < 0 || shot > 2) return;
    radius_ = r.radius;
    cx_ = r.centreX;
    cy_ = r.centreY;
    k_ = r.exponent;
    roll_ = r.rotation;
    const double offsets[3] = {r.offset, r.offset2, r.offset3};
    offset_ = offsets[shot];
    std::copy(r.knots, r.knots + 4, zones_);
    std::copy(r.tables[shot], r.tables[shot] + 12, tableH_);
    std::copy(r.tables[shot + 3], r.tables[shot + 3] + 12, tableV_);
    if (k_ > 0) geometry_[4] = 1.0 / std::sin(k_ * kHalfPi);
}

void ImageTrf_3HCFin::Map(double x, double y, double& u, double& v) {
    const double ro = geometry_[0], ocx = geometry_[1], ocy = geometry_[2], K = geometry_[4];
    double dx = ocx - x, dy = ocy - y;
    double ratio = std::min(1.0, std::sqrt(dx * dx + dy * dy) / K / ro);
    double theta = std::asin(ratio) * kInvK;
    if (std::fabs(dx) <= 1e-10) {
        dx += 1e-8;
        dy += 1e-8;
    }
    double phi = std::atan(dy / dx);
    double ct = std::cos(theta), st = std::sin(theta);
    double n = std::sqrt(ct * ct + (st * std::cos(phi)) * (st * std::cos(phi)));
    double alpha = std::acos(std::clamp(ct / n, -1.0, 1.0));
    double beta = std::atan(st * std::sin(phi) / n);
    double g, h;
    if (dx >= 0) {
        g = 450 - beta * 450 / kHalfPi;
        h = 450 - alpha * 450 / kHalfPi;
    } else {
        g = 450 + beta * 450 / kHalfPi;
        h = 450 + alpha * 450 / kHalfPi;
    }
    // Picks one of three latitude zones; outside the knots the nearest zone is used. A knot itself
    // belongs to the zone below it, as the first match wins: with knots 0, 100, 200 and 300, g =
    // 200 gives m = 1.
    int m = 0;
    if (g < zones_[0])
        m = 0;
    else if (g > zones_[3])
        m = 2;
    else {
        for (int z = 0; z < 3; ++z)
            if (zones_[z] <= g && g <= zones_[z + 1]) {
                m = z;
                break;
            }
    }
    double e = h - offset_;
    // The correction counts fully up to e = 150 and fades linearly to nothing at 750; at e = 450,
    // straight on the lens axis, w is 0.5.
    double w = std::clamp(1 - (e - 150) / 600, 0.0, 1.0);
    // A cubic in g by Horner's rule. The table is stored by power, highest first, with three zones
    // side by side, so a zone's four coefficients are three apart. Both corrections are evaluated
    // at the uncorrected g.
    double g2 = g - w * (((tableV_[m] * g + tableV_[3 + m]) * g + tableV_[6 + m]) * g + tableV_[9 + m]);
    double e2 = e - w * (((tableH_[m] * g + tableH_[3 + m]) * g + tableH_[6 + m]) * g + tableH_[9 + m]);
    // The terms are kept in the object, so its Map must not run on two threads at once. Rows with
    // changing g2 simply recompute them.
    if (!haveCache_ || g2 != cacheKey_) {
        cacheT_ = std::tan((g2 - 450) * kHalfPi / 450);
        cacheS_ = std::sqrt(1 + cacheT_ * cacheT_);
        cacheKey_ = g2;
        haveCache_ = true;
    }
    double T = cacheT_;
    double lambda = (e2 - 450) * kHalfPi / 450;
    double gamma = std::acos(std::clamp(std::cos(lambda) / cacheS_, -1.0, 1.0));
    double sl = std::sin(lambda);
    if (std::fabs(sl) <= 1e-10) {
        T += 1e-8;
        sl += 1e-8;
    }
    double delta = std::atan(T / sl) + roll_;
    double s = lambda >= 0 ? -gamma : gamma;
    double r = radius_ * K * std::sin(k_ * s);
    u = cx_ - r * std::cos(delta);
    v = cy_ - r * std::sin(delta);
}

int32_t ImageTrf_Equirect::SetParameters(int count, const double* values) {
    // A count above 6 is cut to 6 instead of refused, and through the cast a negative count
    // becomes 6 as well, so values must then hold six numbers.
    if (uint32_t(count) > 6u) count = 6;
    parameterCount_ = count;
    for (int i = 0; i < count; ++i) parameters_[i] = values[i];
    return kOk;
}

// Here hw_ and hh_ stand for 90 degrees of longitude and latitude from the middle. Slot 3 is a
// roll and slot 4 the fisheye factor, both in thousandths, so 280 means 0.28; slot 5 shifts the
// columns.
void ImageTrf_Equirect::Map(double x, double y, double& u, double& v) {
    const double* p = parameters_;
    if (std::fabs(x) < 1e-10) x = 1e-10;
    if (std::fabs(y) < 1e-10) y = 1.2e-10;
    double X = x - p[5];
    double k = p[4] * 0.001;
    double Ks = std::sin(k * kHalfPi);
    double d = X - hw_;
    // In the middle the direction is the lens axis itself, where delta has no meaning, so the
    // circle's centre is returned directly.
    if (std::fabs(d) < 0.0002 && std::fabs(y - hh_) < 0.0002) {
        u = p[1];
        v = p[2];
        return;
    }
    if (y != cacheKey_) {
        cacheT_ = std::tan((y - hh_) / hh_ * kHalfPi);
        cacheS_ = std::sqrt(1 + cacheT_ * cacheT_);
        cacheKey_ = y;
    }
    double lambda = d / hw_ * kHalfPi;
    double gamma = std::acos(std::clamp(std::cos(lambda) / cacheS_, -1.0, 1.0));
    double sl = std::sin(lambda);
    // On the middle column the sine is 0 and delta is a quarter turn by the sign of the latitude.
    // Below the middle delta is pi / 2 and r is negative, so without roll v lies below the
    // circle's centre.
    double delta = sl == 0.0 ? (cacheT_ >= 0 ? kHalfPi : -kHalfPi) : std::atan(cacheT_ / sl);
    double s = lambda >= 0 ? -gamma : gamma;
    double r = std::sin(k * s) / Ks * p[0];
    double psi = delta + p[3] * 0.001;
    u = p[1] - r * std::cos(psi);
    v = p[2] - r * std::sin(psi);
}

// Finds the columns [left, right) of row i within two pixels of its disc's rim. For W = 1000 and H
// = 2000, row 0 has d = 500 and room = 252004 - 250000 = 2004, so reach is 44 and columns 456 to
// 544 are kept.
void CircleMaskSpan(int W, int H, int i, int& left, int& right) {
    const double e = W / 2, a = H / 4;
    const double limit = (e + 2) * (e + 2);
    const double d = i <= H / 2 ? a - i : 3 * a - i;
    const auto outside = [&](int j) { return d * d + (e - j) * (e - j) > limit; };
    // The kept columns are those nearest e: from the square root's guess, moved by the test itself.
    const double room = limit - d * d;
    const int centre = W / 2;
    // A row that misses the circle has a negative room, which must not reach the square root;
    // equal bounds mean that nothing is kept.
    if (room < 0 || outside(centre)) {
        left = right = 0;
        return;
    }
    const int reach = int(std::sqrt(room));
    left = std::max(0, centre - reach);
    while (left > 0 && !outside(left - 1)) --left;
    while (left < centre && outside(left)) ++left;
    right = std::min(W, centre + reach + 1);
    while (right < W && !outside(right)) ++right;
    while (right > centre + 1 && outside(right - 1)) --right;
}

void ApplyCircleMaskRow(StitchImage& image, int y) {
    const int W = image.Width(), H = image.Height();
    int left, right;
    CircleMaskSpan(W, H, y, left, right);
    uint8_t* row = image.Row(y);
    for (int j = 0; j < W; ++j) {
        if (j >= left && j < right) {
            // Jumps over the kept columns: the loop's own increment then continues at right.
            // Pixels outside lose their colour but keep the fourth byte.
            j = right - 1;
            continue;
        }
        uint8_t* p = row + size_t(j) * 4;
        p[0] = p[1] = p[2] = 0;
    }
}

void ApplyCircleMask(StitchImage& image) {
    const int W = image.Width(), H = image.Height();
    // Each row is masked from its own number alone, so the order and the thread do not matter.
    ForEachRow(
        H, [&](int32_t i) { ApplyCircleMaskRow(image, i); }, nullptr, int64_t(W) * H);
}

}  // namespace kuvo
