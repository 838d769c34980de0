/*
 * Draws the sphere view by mapping tile corners into the source and stepping between them in fixed
 * point. The size setters prepare the grid, masks and shifts that frames reuse. For each frame
 * PrepareFrame finds the line of zero depth, maps the corners, turns tiles into rectangle and span
 * jobs and requests the source areas they touch; the drawing calls then consume the job lists. The
 * steps pass their results through members, so their order is fixed.
 */
#include "TileGrid.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "SphereRenderer.h"
#include "TileKernels.h"
#include "dewarp/PixelBytes.h"

namespace kuvo::viewer {

namespace {

// Fixed point with the given fraction bits, truncated toward zero and kept modulo 2^32 so that
// the wrap masks see the low bits of any position.
uint32_t ToFixed(double value, int shift) {
    double scaled = value * static_cast<double>(int64_t{1} << shift);  // exact, as a power of two
    if (!(scaled > -9.0e18)) scaled = -9.0e18;                         // also catches NaN
    if (scaled > 9.0e18) scaled = 9.0e18;
    // Going through int64_t keeps the low 32 bits of negative values too: -0.25 at 10 bits is
    // -256, stored as 0xFFFFFF00. The limits above lie inside the int64_t range, which keeps the
    // first cast defined.
    return static_cast<uint32_t>(static_cast<int64_t>(scaled));
}

int CeilLog2(int width) {
    if (width <= 0) return 0;
    return static_cast<int>(std::ceil(std::log2(static_cast<double>(width))));
}

int32_t Clamped(double value, int limit) {
    if (value > limit) return 10000;
    if (value < 0.0) return -10000;
    return static_cast<int32_t>(value);
}

}  // namespace

int IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0 ? 1 : 0; }

// ---- CSourceWarp ----

void CSourceWarp::SetSource(DewarpSource* source) {
    CWarp::SetSource(source);
    const DewarpImage* image = source_ ? source_->MainImage() : nullptr;
    sourceOrigin_ = image && !image->IsEmpty() ? image->GetOrigin() : WarpPoint{};
}

int CSourceWarp::Render() {
    if (CWarp::Render() != 0) return 1;
    SetMode(0);
    return 0;
}

// ---- CTileGrid: grid ----

int CTileGrid::BuildTileGrid(int width, int height) {
    const int wr = width > 0 ? (width + 31) & ~31 : 0;
    const int hr = height > 0 ? (height + 31) & ~31 : 0;
    // The arrays depend on the rounded size alone: 1000 and 1010 columns both round to 1024, so
    // only the tile clipping below is redone.
    if (wr == roundedWidth_ && hr == roundedHeight_) {
        if (!CWarp::SetOutputSize(width, height)) return 0;
    } else {
        // Swapping with an empty vector releases the memory before the new request, which clear()
        // would not do. The sizes of -1 match no request, so after a failure the next call builds
        // again.
        std::vector<Tile>().swap(tiles_);
        std::vector<LatticePoint>().swap(lattice_);
        std::vector<int32_t>().swap(byColumn_);
        std::vector<int32_t>().swap(byRow_);
        columns_ = rows_ = 0;
        roundedWidth_ = roundedHeight_ = -1;
        if (!CWarp::SetOutputSize(width, height)) return 0;
        try {
            // Neighbouring tiles share corners, hence one more lattice point each way: 1024 x 768
            // gives 32 x 24 tiles and 33 x 25 points.
            tiles_.assign(static_cast<size_t>(wr / kTile) * (hr / kTile), Tile{});
            lattice_.assign(static_cast<size_t>(wr / kTile + 1) * (hr / kTile + 1), LatticePoint{});
            byColumn_.assign(wr + 1, 0);
            byRow_.assign(hr + 1, 0);
        } catch (const std::bad_alloc&) {
            std::vector<Tile>().swap(tiles_);
            std::vector<LatticePoint>().swap(lattice_);
            std::vector<int32_t>().swap(byColumn_);
            std::vector<int32_t>().swap(byRow_);
            return 0;
        }
        columns_ = wr / kTile;
        rows_ = hr / kTile;
        roundedWidth_ = wr;
        roundedHeight_ = hr;
    }
    for (int i = 0; i < rows_; ++i)
        for (int j = 0; j < columns_; ++j) {
            Tile& t = tiles_[static_cast<size_t>(i) * columns_ + j];
            t.left = std::min(kTile * j, width);
            t.top = std::min(kTile * i, height);
            t.right = std::min(kTile * j + kTile, width);
            t.bottom = std::min(kTile * i + kTile, height);
        }
    return 1;
}

int CTileGrid::SetOutputSize(int width, int height) { return BuildTileGrid(width, height); }

int CTileGrid::SetSourceSize(int width, int height) {
    if (!CFlatXForm::SetSourceSize(width, height)) return 0;
    // For width 1024 the whole part of u sits in bits 10 to 19 and that of v in bits 20 to 29, so
    // the masked values can be added, and the sum shifted right by 10 is row * 1024 + column. The
    // masks are gapless only for power-of-two widths, which BeginWrappedFrame demands.
    const int n = CeilLog2(width);
    shiftU_ = 10;
    shiftV_ = n + 10;
    const uint64_t side = static_cast<uint32_t>(std::max(width, 1) - 1);
    maskU_ = static_cast<uint32_t>(side << 10);
    maskV_ = static_cast<uint32_t>(side << std::min(shiftV_, 63));
    fixedOffset_ = 0.5;
    return 1;
}

// ---- CTileGrid: per frame ----

void CTileGrid::BuildHorizonTables() {
    // Depth at output pixel (x, y) is (x - x0_) * r_ + (y - y0_) * p_ + f_ * q_. The horizon is
    // where this is zero: a straight line whose slope l, in rows per column, is -r_ / p_.
    r_ = ViewRight().z;
    p_ = ViewUp().z;
    q_ = ViewForward().z;
    f_ = Zoom() * Focal();
    const WarpPoint o = destination_ ? destination_->GetOrigin() : WarpPoint{};
    x0_ = o.x;
    y0_ = o.y;
    double l;
    if (r_ == 0.0)
        l = 0.0;
    else if (p_ != 0.0)
        l = -r_ / p_;
    else
        l = r_ > 0.0 ? -10000.0 : 10000.0;
    const int wr = roundedWidth_, hr = roundedHeight_;
    // Beyond 1000 rows per column the line counts as vertical, one column for all rows. BuildJobs
    // reads only byRow_ then, so the other table just gets a filler.
    if (std::fabs(l) > 1000.0) {
        const int32_t c = Clamped(x0_ - q_ * f_ / r_, wr);
        std::fill(byRow_.begin(), byRow_.end(), c);
        std::fill(byColumn_.begin(), byColumn_.end(), 10000);
    } else if (std::fabs(l) >= 0.001) {
        // The same line solved both ways: row = l * column + b and column = k / l + a for row k.
        const double b = y0_ - (f_ * q_ / p_ + l * x0_);
        const double a = x0_ - (f_ * q_ / r_ + y0_ / l);
        for (int k = 0; k <= wr; ++k) byColumn_[k] = Clamped(l * k + b, hr);
        for (int k = 0; k <= hr; ++k) byRow_[k] = Clamped(k / l + a, wr);
    } else {
        // With p_ zero here, r_ is zero too, so depth is the same at every pixel and no horizon
        // exists; c is put outside the output.
        double c;
        if (p_ != 0.0)
            c = y0_ - q_ * f_ / p_;
        else
            c = q_ > 0.0 ? -1.0 : hr + 1.0;
        std::fill(byColumn_.begin(), byColumn_.end(), Clamped(c, hr));
        std::fill(byRow_.begin(), byRow_.end(), 10000);
    }
    // Picks the table that moves by at most one pixel per line: at l = 0.5 byColumn_ moves half a
    // row per column, while byRow_ would move two columns per row.
    sense_ = std::fabs(l) > 1.0 ? 1 : 0;
    direction_ = l >= 0.0 ? 1 : 0;
}

// Maps a corner's direction into the image of the given side, even if it lies on the other one.
// The distance from the centre grows in proportion to the angle from that side's axis. On the axis
// there is no sideways length to divide by, so the point stays at the centre.
void CTileGrid::Continue(LatticePoint& pt, int positive) {
    const double s = std::sqrt(pt.dx * pt.dx + pt.dy * pt.dy);
    WarpPoint f{0.0, 0.0};
    if (s >= kWarpEpsilon) {
        // Past the rim the angle keeps growing, so a side's positions run on smoothly there.
        const double theta = std::atan2(s, positive ? pt.dz : -pt.dz);
        const double m = Focal() * theta * WARP_INV_HALF_PI / s;
        f = {m * pt.dx, -m * pt.dy};
    }
    source_->ToImagePoint(f, 0);
    pt.u[positive] = ToFixed(f.x + fixedOffset_, shiftU_);
    pt.v[positive] = ToFixed(f.y + fixedOffset_, shiftV_);
    pt.have[positive] = 1;
}

void CTileGrid::MapLattice() {
    const CVector3 &R = ViewRight(), &U = ViewUp(), &D = ViewForward();
    for (int i = 0; i <= rows_; ++i)
        for (int j = 0; j <= columns_; ++j) {
            LatticePoint& pt = lattice_[static_cast<size_t>(i) * (columns_ + 1) + j];
            const double x = kTile * j - x0_, y = kTile * i - y0_;
            pt.dx = x * R.x + y * U.x + f_ * D.x;
            pt.dy = x * R.y + y * U.y + f_ * D.y;
            pt.dz = x * R.z + y * U.z + f_ * D.z;
            // Last frame's positions are stale. Only the side a corner lies on is mapped here;
            // StepOf adds the other where a tile needs it.
            pt.have[0] = pt.have[1] = 0;
            Continue(pt, pt.dz >= 0.0 ? 1 : 0);
        }
}

SideStep CTileGrid::StepOf(int i, int j, int positive) {
    const size_t w = columns_ + 1;
    LatticePoint* c[4] = {&lattice_[i * w + j], &lattice_[i * w + j + 1], &lattice_[(i + 1) * w + j],
                          &lattice_[(i + 1) * w + j + 1]};
    for (LatticePoint* p : c)
        if (!p->have[positive]) Continue(*p, positive);
    const int s = positive;
    SideStep st;
    st.u = c[0]->u[s];
    st.v = c[0]->v[s];
    // Unsigned subtraction cast to signed stays right across a wrap: 0x00000100 - 0xFFFFFF00 gives
    // 512. This holds while the corners differ by less than 2^31.
    st.colU = static_cast<int32_t>(c[1]->u[s] - c[0]->u[s]);
    st.colV = static_cast<int32_t>(c[1]->v[s] - c[0]->v[s]);
    st.rowU = static_cast<int32_t>(c[2]->u[s] - c[0]->u[s]);
    st.rowV = static_cast<int32_t>(c[2]->v[s] - c[0]->v[s]);
    st.crossU = static_cast<int32_t>(c[3]->u[s] + c[0]->u[s] - c[1]->u[s] - c[2]->u[s]);
    st.crossV = static_cast<int32_t>(c[3]->v[s] + c[0]->v[s] - c[1]->v[s] - c[2]->v[s]);
    return st;
}

int CTileGrid::ImageOfSide(bool positive) const {
    // Two hemispheres: positive depth is the back (lower) square. One hemisphere: the image
    // faces the positive side and the back image (mirror or none) the other.
    if (source_->IsStacked()) return positive ? 1 : 0;
    return positive ? 0 : 1;
}

void CTileGrid::BuildJobs(int align) {
    rects_.clear();
    spans_.clear();
    spanMarks_.clear();
    auto addRect = [this](const RectJob& job) {
        spanMarks_.push_back(static_cast<uint32_t>(spans_.size()));
        rects_.push_back(job);
    };
    // The change in depth per pixel from the part before the horizon to the part after it. With r_
    // = -0.6 depth falls to the right, so the left part is the positive side. At zero there is no
    // horizon, and both parts get the same side from q_.
    const double g = sense_ ? r_ : p_;
    const bool beforePositive = g != 0.0 ? g < 0.0 : q_ > 0.0;
    const bool afterPositive = g != 0.0 ? !beforePositive : beforePositive;
    const std::vector<int32_t>& table = sense_ ? byRow_ : byColumn_;
    for (int i = 0; i < rows_; ++i)
        for (int j = 0; j < columns_; ++j) {
            Tile& t = tiles_[static_cast<size_t>(i) * columns_ + j];
            if (t.left >= t.right || t.top >= t.bottom) continue;
            const int first = sense_ ? t.top : t.left, end = sense_ ? t.bottom : t.right;
            const int a0 = sense_ ? t.left : t.top, a1 = sense_ ? t.right : t.bottom;
            // 0 means the line lies wholly before the horizon, 1 wholly after it, 2 cut. For a
            // tile from 64 to 96, entries of 96, 64 and 80 give 0, 1 and 2.
            auto cls = [&](int line) {
                const int n = table[line];
                return n >= a1 ? 0 : (n <= a0 ? 1 : 2);
            };
            // The horizon is straight, so the table runs in one direction and the two end lines
            // are enough to prove a tile uncut.
            const int c0 = cls(first), cl = cls(end - 1);
            if (c0 == cl && c0 != 2) {
                const bool positive = c0 == 0 ? beforePositive : afterPositive;
                const int image = ImageOfSide(positive);
                t.region = image + 1;
                t.split76 = t.split77 = end;
                addRect({t.left, t.top, t.right, t.bottom, t.left, t.top, StepOf(i, j, positive), image});
                continue;
            }
            t.region = 3;
            // Trims the uncut lines from both ends. If columns 0 to 9 lie before the horizon and
            // 21 to 31 after it, the band is 10 up to 21, widened to 8 up to 24 by an align of 4
            // so that rectangles keep whole steps. The extra lines do no harm: each simply becomes
            // one span.
            int s76 = first;
            while (c0 != 2 && s76 < end && cls(s76) == c0) ++s76;
            int s77 = end;
            while (cl != 2 && s77 > s76 && cls(s77 - 1) == cl) --s77;
            if (!sense_ && align > 1) {
                s76 = std::max(first, s76 - s76 % align);
                s77 = std::min(end, (s77 + align - 1) / align * align);
            }
            t.split76 = s76;
            t.split77 = s77;
            const SideStep sb = StepOf(i, j, beforePositive), sa = StepOf(i, j, afterPositive);
            const int imageBefore = ImageOfSide(beforePositive), imageAfter = ImageOfSide(afterPositive);
            if (s76 > first) {
                const bool before = c0 == 0;
                addRect({t.left, t.top, sense_ ? t.right : s76, sense_ ? s76 : t.bottom, t.left, t.top,
                         before ? sb : sa, before ? imageBefore : imageAfter});
            }
            if (s77 < end) {
                const bool before = cl == 0;
                addRect({sense_ ? t.left : s77, sense_ ? s77 : t.top, t.right, t.bottom, t.left, t.top,
                         before ? sb : sa, before ? imageBefore : imageAfter});
            }
            for (int line = s76; line < s77; ++line) {
                // For a tile from 64 to 96 and an entry of 74, the first span has 10 pixels and
                // the second 22. The second starts from its own side's map instead of continuing
                // the first, since each side has its own source positions.
                const int n = std::clamp(static_cast<int>(table[line]), a0, a1);
                const int k = line - first;
                // Position of the line's pixel at `at` (along it, from the tile's edge), and the step.
                auto along = [&](const SideStep& s, int at, uint32_t* u, uint32_t* v, uint32_t* du,
                                 uint32_t* dv) {
                    if (sense_) {
                        s.At(at, k, u, v);
                        s.AlongRow(k, du, dv);
                    } else {
                        s.At(k, at, u, v);
                        s.DownColumn(k, du, dv);
                    }
                };
                uint32_t u, v, du, dv;
                if (n > a0) {
                    along(sb, 0, &u, &v, &du, &dv);
                    spans_.push_back(
                        {sense_ ? a0 : line, sense_ ? line : a0, n - a0, !sense_, u, v, du, dv, imageBefore});
                }
                if (n < a1) {
                    along(sa, n - a0, &u, &v, &du, &dv);
                    spans_.push_back(
                        {sense_ ? n : line, sense_ ? line : n, a1 - n, !sense_, u, v, du, dv, imageAfter});
                }
            }
        }
}

void CTileGrid::RequestSourceRects() {
    if (!source_ || source_->HasTilesPending() != 1) return;
    const DewarpImage* image = source_->MainImage();
    const int w = image->Width();
    const bool stacked = source_->IsStacked();
    RECT rect[2];
    bool grown[2] = {false, false};
    // Inverted start values let the first point set all four edges.
    for (RECT& r : rect) r = RECT{w, image->Height(), 0, 0};
    auto grow = [&](int img, uint32_t u, uint32_t v) {
        int x, y;
        // A shift above 10 means the packed layout, whose positions wrap by mask; otherwise both
        // carry 10 fraction bits and are clamped to the square.
        if (shiftV_ > 10) {
            x = static_cast<int>((u >> 10) & static_cast<uint32_t>(w - 1));
            y = static_cast<int>((v >> shiftV_) & static_cast<uint32_t>(w - 1));
        } else {
            x = std::clamp(static_cast<int32_t>(u) >> 10, 0, w - 1);
            y = std::clamp(static_cast<int32_t>(v) >> 10, 0, w - 1);
        }
        if (img == 1) y += w;
        RECT& r = rect[img];
        r.left = std::min<LONG>(r.left, x), r.right = std::max<LONG>(r.right, x);
        r.top = std::min<LONG>(r.top, y), r.bottom = std::max<LONG>(r.bottom, y);
        grown[img] = true;
    };
    for (const RectJob& j : rects_) {
        const int c[2] = {j.left - j.tileLeft, j.right - j.tileLeft},
                  r[2] = {j.top - j.tileTop, j.bottom - j.tileTop};
        for (int a : c)
            for (int b : r) {
                uint32_t u, v;
                j.step.At(a, b, &u, &v);
                grow(j.image, u, v);
            }
    }
    for (const SpanJob& s : spans_) {
        grow(s.image, s.u, s.v);
        grow(s.image, s.u + s.count * s.du, s.v + s.count * s.dv);
    }
    if (!grown[0]) SetRectEmpty(&rect[0]);
    if (!grown[1] || !stacked) SetRectEmpty(&rect[1]);
    // The back (lower) square's rectangle goes first.
    source_->DecodeTileRegion(rect[1], rect[0]);
}

bool CTileGrid::PrepareFrame(int align, bool packed) {
    // source_ is used without a check from here on, so the caller must have run the frame check
    // first.
    if (columns_ <= 0 || rows_ <= 0 || lattice_.empty()) return false;
    const DewarpImage* image = source_->MainImage();
    const int w = image->Width();
    // The loops address whole squares: the image must hold them (and, for the packed layouts,
    // rows without padding), or samples would read past its pixels.
    if (image->Height() < (source_->IsStacked() ? 2 * w : w)) return false;
    if (packed && image->Stride() != w * image->BytesPerPixel()) return false;
    // The tables store f_, x0_ and y0_ for the lattice, the jobs need both, and the request reads
    // the finished jobs.
    BuildHorizonTables();
    MapLattice();
    BuildJobs(align);
    RequestSourceRects();
    return true;
}

const uint8_t* CTileGrid::ImageBase(int image) const {
    const DewarpImage* img = source_->MainImage();
    uint8_t* bits = img->Pixels();
    if (image == 0) return bits;
    if (source_->IsStacked()) return bits + static_cast<intptr_t>(img->Stride()) * (img->Height() / 2);
    // A mirrored single image serves both sides; null leaves the back side to OutsideValue.
    return source_->IsMirrored() ? bits : nullptr;
}

uint32_t CTileGrid::OutsideValue() const {
    // All four bytes are equal, so the byte pointer handed to the drawing gives the same pixel in
    // either byte order.
    return destination_ && destination_->BytesPerPixel() == 1 ? 0xFFFFFFFFu : 0u;
}

// ---- CTileGrid: the plain family ----

int CTileGrid::BeginWrappedFrame(int widthStep) {
    if (CSourceWarp::Render() != 0) return 0;
    // Wrapping by mask needs a power of two, and rectangle rows are written in whole steps: 1002
    // columns in steps of 4 would leave 2 over.
    if (!IsPowerOfTwo(source_->MainImage()->Width()) || outputWidth_ % widthStep != 0) return 0;
    const int bpp = destination_->BytesPerPixel();
    if (bpp < 1 || bpp > 3) return 0;
    return PrepareFrame(kAlign, true) ? bpp : 0;
}

int CTileGrid::DrawNearestFrame(int pixelsPerStep, Family family) {
    const int bpp = BeginWrappedFrame(pixelsPerStep);
    if (bpp == 0) return 1;
    const uint32_t outside = OutsideValue();
    const uint8_t* bases[2] = {ImageBase(0), ImageBase(1)};
    // Turns the run-time byte count into the compile-time N that the loop templates need.
    ForPixelBytes(bpp, [&](auto n) {
        constexpr int N = decltype(n)::value;
        WrapPut<N> put{maskU_, maskV_, reinterpret_cast<const uint8_t*>(&outside)};
        if (pixelsPerStep == 4) {
            DrawJobs<N>(rects_, spans_, spanMarks_, destination_->Pixels(), destination_->Stride(), bases,
                        put, [](auto&&... a) { RectLoop4<N>(a...); });
        } else {
            DrawJobs<N>(rects_, spans_, spanMarks_, destination_->Pixels(), destination_->Stride(), bases,
                        put, [](auto&&... a) { RectLoop2<N>(a...); });
        }
    });
    family_ = family;
    return 0;
}

int CTileGrid::Render() {
#if !defined(__x86_64__)
    // 32-bit processors may lack the 128-bit integer instructions: plain code only.
    return DrawNearestFrame(4, Family::kPlain);
#else
    const int bpp = BeginWrappedFrame(4);
    if (bpp == 0) return 1;
    const uint32_t outside = OutsideValue();
    const uint8_t* bases[2] = {ImageBase(0), ImageBase(1)};
    // Takes the same jobs, bases and masks as DrawNearestFrame; a nonzero result leaves family_ at
    // the last frame that was drawn.
    if (DrawPlainJobs(bpp, rects_, spans_, spanMarks_, destination_->Pixels(), destination_->Stride(), bases,
                      maskU_, maskV_, reinterpret_cast<const uint8_t*>(&outside)) != 0)
        return 1;
    family_ = Family::kPlain;
    return 0;
#endif
}

}  // namespace kuvo::viewer
