#include "GenerateBubbles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "object/Result.h"
#include "parallel/ParallelRows.h"
#include "runtime/SphereImage.h"

namespace kuvo {
namespace {
const double kPi = 3.14159265358979323846;
// Where the sphere image's front axis lies in sector longitude u' (0..1800, 5 units a degree).
const double kFrontAxis = 450;

// Zone of a latitude among the four knot rows.
int Zone(const int32_t t[4], double v) {
    if (v < t[0]) return 0;
    if (v > t[3]) return 2;
    for (int z = 0; z < 3; ++z)
        if (t[z] <= v && v <= t[z + 1]) return z;
    return 0;
}

double Cubic(const double* c, int z, double v) {
    return ((c[z] * v + c[3 + z]) * v + c[6 + z]) * v + c[9 + z];
}

}  // namespace

void FilterImage::SetImages(const StitchImage* const images[3]) {
    for (int i = 0; i < 3; ++i) images_[i] = images[i];
}

void FilterImage::SetParameters(const LensBlock blocks[3], const int32_t zones[4],
                                const double tables[6][12]) {
    for (int i = 0; i < 3; ++i) blocks_[i] = blocks[i];
    std::copy(zones, zones + 4, zones_);
    for (int t = 0; t < 6; ++t) std::copy(tables[t], tables[t] + 12, tables_[t]);
}

int32_t FilterImage::BuildSeamTables(int n) {
    if (n <= 0) return kInvalidArg;
    for (const StitchImage* image : images_)
        if (!image) return kInvalidArg;
    StitchImage work;
    try {
        for (auto& seam : seams_)
            for (auto& channel : seam) channel.assign(size_t(n), 0.0f);
        work.Create(n, n);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    rows_ = n;
    const int e = n / 6;
    const StitchRect left{e - 11, 0, e + 11, n}, right{n - e - 11, 0, n - e + 11, n};
    // Tables of each hemisphere for its own projection.
    const int tableA[3] = {4, 0, 2}, tableB[3] = {5, 1, 3};
    const int pairs[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    LensProjector projector;
    projector.SetTarget(&work);
    for (int p = 0; p < 3; ++p) {
        work.Fill(0);
        for (int side = 0; side < 2; ++side) {
            const int h = pairs[p][side];
            projector.SetSource(images_[h]);
            projector.RenderCorrected(side == 0 ? &left : &right, blocks_[h], float(n / 2), float(n / 2),
                                      true, zones_, tables_[tableA[h]], tables_[tableB[h]]);
        }
        const int leftCentre = e, rightCentre = 5 * n / 6;
        for (int i = 0; i < n; ++i) {
            double sums[2][3] = {{0, 0, 0}, {0, 0, 0}};
            int k = 0;
            for (int y = std::max(0, i - 9); y <= std::min(n - 1, i + 9); ++y) {
                for (int dx = -9; dx <= 8; ++dx) {
                    const uint8_t* a = work.Pixel(leftCentre + dx, y);
                    const uint8_t* b = work.Pixel(rightCentre + dx, y);
                    for (int c = 0; c < 3; ++c) {
                        sums[0][c] += a[2 - c];
                        sums[1][c] += b[2 - c];
                    }
                    ++k;
                }
            }
            for (int c = 0; c < 3; ++c) {
                double l = std::max(30.0, sums[0][c]), r = std::max(30.0, sums[1][c]);
                seams_[p][c][size_t(i)] = float((r - l) / (2.0 * k));
            }
        }
    }
    return kOk;
}

void FilterImage::CorrectPixel(double A, double B, uint8_t* pixel, int w, int v) const {
    if (rows_ <= 0) return;
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    auto weight = [&](double s) { return 1 - std::fabs(A - s) / w; };
    if (A <= 600) {
        if (A >= 0 && A <= w) a = weight(0);
        if (A >= 600 - w) b = weight(600);
    } else if (A <= 1200) {
        if (A <= 600 + w) c = weight(600);
        if (A >= 1200 - w) d = weight(1200);
    } else {
        if (A <= 1200 + w) e = weight(1200);
        if (A >= 1800 - w) f = weight(1800);
    }
    double p0 = A / 1800, p1 = A - 600, p2 = A - 1200;
    if (p1 < 0) p1 += 1799;
    if (p2 < 0) p2 += 1799;
    p1 /= 1800;
    p2 /= 1800;
    double q = 0;
    if (B < v)
        q = 1 - B / v;
    else if (B > 899 - v)
        q = 1 - (899 - B) / v;
    const int r = std::clamp(int(B + 0.5), 0, rows_ - 1);
    for (int ch = 0; ch < 3; ++ch) {
        const double T1 = seams_[0][ch][size_t(r)], T2 = seams_[1][ch][size_t(r)],
                     T3 = seams_[2][ch][size_t(r)];
        double value = pixel[2 - ch] + q * (T3 * (1 - 2 * p0) + T2 * (1 - 2 * p1) + T1 * (1 - 2 * p2)) +
                       (1 - q) * (T3 * (a - f) + T2 * (c - b) + T1 * (e - d)) + 0.5;
        pixel[2 - ch] = uint8_t(std::clamp(value, 0.0, 255.0));
    }
}

GenerateBubbles::GenerateBubbles() { std::memset(&result_, 0, sizeof result_); }

void GenerateBubbles::MeasureDisc() {
    // Pixels a little past the 90-degree circle are rendered too (the circle mask keeps two more
    // pixels than the disc): 453 of 449 units of the disc.
    discReach_ = sphere::DiscRadius(height_) * (453.0 / 449.0);
}
GenerateBubbles::~GenerateBubbles() = default;

int32_t GenerateBubbles::SetSources(const StitchImage* const sources[3]) {
    for (int i = 0; i < 3; ++i) sources_[i] = sources[i];
    return kOk;
}

int32_t GenerateBubbles::SetTarget(StitchImage* target) {
    target_ = target;
    stacked_ = nullptr;
    width_ = target ? target->Width() : 0;
    height_ = target ? target->Height() : 0;
    return kOk;
}

int32_t GenerateBubbles::SetStackedTarget(StitchImage* output) {
    stacked_ = output;
    target_ = nullptr;
    width_ = output ? 2 * output->Width() : 0;
    height_ = output ? output->Width() : 0;
    return kOk;
}

uint8_t* GenerateBubbles::Out(int x, int y) const {
    if (!stacked_) return target_->Pixel(x, y);
    // The right disc is the back square, stored mirrored below the front one.
    return x < height_ ? stacked_->Pixel(x, y) : stacked_->Pixel(2 * height_ - 1 - x, height_ + y);
}

int32_t GenerateBubbles::SetStitchResult(const StitchResult* r) {
    if (!r) return firstShot_;
    result_ = *r;
    const double offsets[3] = {r->offset, r->offset2, r->offset3};
    for (int i = 0; i < 3; ++i)
        shots_[i] =
            LensBlock{r->radius, r->centreX, r->centreY, r->rotation * 1000, r->exponent * 1000, offsets[i]};
    firstShot_ = r->score;
    std::copy(r->knots, r->knots + 4, zones_);
    for (int t = 0; t < 6; ++t) std::copy(r->tables[t], r->tables[t] + 12, tables_[t]);
    return firstShot_;
}

bool GenerateBubbles::InsideDisc(int x, int y) const {
    const int TH = height_;
    const double c = sphere::DiscCentre(TH);
    const double dx = (x >= TH ? x - TH : x) - c, dy = y - c;
    return dx * dx + dy * dy < discReach_ * discReach_;
}

namespace {
// floor() of a position near the source (well inside int), without the library call the per-pixel
// work would make several times a pixel.
inline int Floor(double v) {
    const int t = int(v);
    return v < t ? t - 1 : t;
}
// floor(x) in 0 .. width - 2 and floor(y) in 0 .. height - 2: the sampler's square inside.
inline bool SquareInside(double x, double y, int width, int height) {
    return x >= 0 && x < width - 1 && y >= 0 && y < height - 1;
}
}  // namespace

void GenerateBubbles::Sample(const StitchImage& s, double x, double y, uint8_t out[4]) const {
    const int x0 = Floor(x), y0 = Floor(y);
    const int wu = int((x - x0) * 256), wv = int((y - y0) * 256);
    const uint8_t* p00 = s.Pixel(x0, y0);
    const uint8_t* p10 = p00 + 4;
    const uint8_t* p01 = s.Pixel(x0, y0 + 1);
    const uint8_t* p11 = p01 + 4;
    for (int c = 0; c < 3; ++c)
        out[c] = uint8_t((wv * (p01[c] * 256 + (p11[c] - p01[c]) * wu) +
                          (256 - wv) * (p00[c] * 256 + (p10[c] - p00[c]) * wu)) >>
                         16);
    out[3] = 255;
}

// The shot of a sector and its tables and correction flag.
struct SectorInfo {
    int record;
    int longitudeTable;
    int latitudeTable;
    int flag;
    double base;  // local longitude = u' - base
};
static const SectorInfo kSectors[4] = {
    {0, 0, 0, 0, 0}, {0, 2, 5, 2, 1200 - 150}, {1, 0, 3, 0, 600 - 150}, {2, 1, 4, 1, -150}};

void GenerateBubbles::Locate(LensProjector& p, int sector, double L, double v, double q, double& sx,
                             double& sy) const {
    const SectorInfo& info = kSectors[sector];
    double v2 = v;
    if (correct_[info.flag]) {
        const int z = Zone(zones_, v);
        q = std::clamp(q, 0.0, 1.0);
        const double dL = q * Cubic(tables_[info.longitudeTable], z, v);
        v2 = v + q * Cubic(tables_[info.latitudeTable], z, v);
        L += dL;
    }
    p.PanoramaToFisheye(shots_[info.record], L, v2, sx, sy);
}

bool GenerateBubbles::Direction(double x, double y, double& u, double& v) const {
    // The left disc is the front square of the sphere image, the right one the back square as
    // seen from the centre (the sphere image stores it mirrored).
    const int TH = height_;
    const double c = sphere::DiscCentre(TH);
    const bool back = x >= TH;
    const double column = back ? 2 * TH - 1 - x : x;
    const sphere::Direction d = sphere::DiscDirection(column - c, y - c, sphere::DiscRadius(TH), back);
    double pan, tilt;
    sphere::PanTiltOf(d, pan, tilt);
    // Sphere units: 5 a degree; the front axis at u' = 450, where the equirectangular image of the
    // same shots has its pan 0, u = u' - 150.
    u = kFrontAxis - 150 + pan * (900 / kPi);
    v = 450 - tilt * (900 / kPi);
    if (!std::isfinite(u) || !std::isfinite(v)) return false;
    if (u < 0) u += 1800;
    if (u >= 1800) u -= 1800;
    v = std::clamp(v, 0.0, 900.0 - 1e-9);
    return true;
}

namespace {
int SeamHalfWidth(double v) {
    double c = 0.8 * std::cos(std::fabs(v - 450) * kPi / 900);
    double w = std::max(0.001, c * std::sqrt(std::sqrt(std::max(0.0, c))));
    return std::min(148, int(2 / w));
}
double Wrap(double u) { return u + 150 >= 1800 ? u + 150 - 1800 : u + 150; }
}  // namespace

bool GenerateBubbles::Prepare() {
    if (firstShot_ == 2 || firstShot_ == 3) {
        for (int turn = 0; turn < firstShot_ - 1; ++turn) {
            std::rotate(sources_, sources_ + 1, sources_ + 3);
        }
        firstShot_ = 1;
    }
    for (const StitchImage* s : sources_)
        if (!s) return false;
    if (stacked_) {
        width_ = 2 * stacked_->Width();
        height_ = stacked_->Width();
    } else if (target_) {
        width_ = target_->Width();
        height_ = target_->Height();
    } else {
        return false;
    }
    MeasureDisc();
    if (grid_ < 3) {
        const int n = std::min(width_, height_);
        if (n % 16 == 0)
            grid_ = 16;
        else if (n % 15 == 0)
            grid_ = 15;
        else if (n % 10 == 0)
            grid_ = 10;
        else if (n % 4 == 0)
            grid_ = 4;
    }
    if (!filter_) {
        try {
            filter_ = std::make_unique<FilterImage>();
        } catch (const std::bad_alloc&) {
            return false;
        }
        filter_->SetImages(sources_);
        filter_->SetParameters(shots_, zones_, tables_);
        if (filter_->BuildSeamTables(900) != kOk) {
            filter_.reset();
            return false;
        }
    }
    return true;
}

void GenerateBubbles::RenderPixels(const StitchRect& rect, LensProjector& p) {
    const StitchImage& s0 = *sources_[0];
    const int Ws = s0.Width(), Hs = s0.Height();
    auto inRange = [&](double x, double y) { return SquareInside(x, y, Ws, Hs); };
    for (int y = std::max(0, rect.top); y < std::min(rect.bottom, height_); ++y) {
        for (int x = std::max(0, rect.left); x < std::min(rect.right, width_); ++x) {
            if (!InsideDisc(x, y)) continue;
            double u, v;
            if (!Direction(x, y, u, v)) continue;
            const int m = SeamHalfWidth(v);
            const double up = Wrap(u);
            int primary, secondary = 0;
            double p1 = 1, L2 = 0, q2 = 0, f1 = up, f2 = up;
            if (up <= 600 + m) {
                primary = 3;
                if (up > 600 - m) {
                    secondary = 2;
                    L2 = up - 600 + 150;
                    q2 = (L2 - 150) / 600;
                    p1 = 1 - (m + up - 600) * 0.5 / m;
                    f1 = 598.5;
                    f2 = 601.5;
                }
            } else if (up <= 1200 + m) {
                primary = 2;
                if (up > 1200 - m) {
                    secondary = 1;
                    L2 = up - 1200 + 150;
                    q2 = (L2 - 150) / 600;
                    p1 = 1 - (m + up - 1200) * 0.5 / m;
                    f1 = 1198.5;
                    f2 = 1201.5;
                }
            } else {
                primary = 1;
                if (up > 1800 - m) {
                    secondary = 3;
                    L2 = up + 150 - 1800 + 1;
                    q2 = std::fabs(L2 - 150) / 600;
                    p1 = 1 - (m + up - 1800) * 0.5 / m;
                    f1 = 1798;
                    f2 = 2;
                }
            }
            if (up < m) {
                secondary = 1;
                L2 = up + 750;
                q2 = 1;
                p1 = 0.5 + up * 0.5 / m;
                f1 = 1.5;
                f2 = 1797.5;
            }
            const double L1 = up - kSectors[primary].base;
            double sx, sy;
            Locate(p, primary, L1, v, (L1 - 150) / 600, sx, sy);
            if (!inRange(sx, sy)) continue;
            uint8_t P[4];
            Sample(*sources_[primary - 1], sx, sy, P);
            uint8_t* out = Out(x, y);
            if (secondary) {
                double tx, ty;
                Locate(p, secondary, L2, v, q2, tx, ty);
                tx = std::clamp(tx, 0.0, double(Ws - 2));
                ty = std::clamp(ty, 0.0, double(Hs - 2));
                uint8_t S[4];
                Sample(*sources_[secondary - 1], tx, ty, S);
                filter_->CorrectPixel(f1, v, P, 200, 20);
                filter_->CorrectPixel(f2, v, S, 200, 20);
                for (int c = 0; c < 3; ++c) {
                    // A private dither in [0, 1), the blend kept within the byte.
                    double value = StitchRandom::At(ditherSeed_, uint32_t(x), uint32_t(y), uint32_t(c)) +
                                   P[c] * p1 + S[c] * (1 - p1);
                    out[c] = uint8_t(std::clamp(value, 0.0, 255.0));
                }
            } else {
                filter_->CorrectPixel(up, v, P, 200, 20);
                out[0] = P[0];
                out[1] = P[1];
                out[2] = P[2];
            }
            out[3] = 255;
        }
    }
}

int32_t GenerateBubbles::Generate(int, int kind) {
    if (kind != 0) return kInvalidArg;
    if (!Prepare()) return kOutOfMemory;
    const int TW = width_, TH = height_, g = grid_;
    const StitchImage& s0 = *sources_[0];
    const int Ws = s0.Width(), Hs = s0.Height();
    const int columns = TW / g + 2, rows = TH / g + 2;
    struct Node {
        int offset[3];
        double x, y;
        int shot;
    };
    std::vector<Node> nodes;
    try {
        nodes.assign(size_t(columns) * rows, Node{{0, 0, 0}, 0, 0, 0});
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    // Both passes run by rows of nodes and of blocks, on several threads: each row has its own
    // projector (its row terms are a cache of its own).
    const int nodeRows = (TH + g - 1) / g + 1;
    // First pass: the node grid.
    ForEachRow(
        nodeRows,
        [&](int32_t j) {
            LensProjector p;
            p.SetCentre(450.0f, 450.0f);
            const int y = j * g;
            for (int i = 0, x = 0; x < TW + g; ++i, x += g) {
                Node& node = nodes[size_t(j) * columns + i];
                double u, v;
                if (!Direction(x, y, u, v)) continue;
                const int m = SeamHalfWidth(v);
                const double up = Wrap(u);
                int sector = 0;
                if (m < up && up <= 600 - m)
                    sector = 3;
                else if (600 + m < up && up <= 1200 - m)
                    sector = 2;
                else if (1200 + m < up && up <= 1800 - m)
                    sector = 1;
                if (!sector) continue;
                const double L = up - kSectors[sector].base;
                double sx, sy;
                Locate(p, sector, L, v, (L - 150) / 600, sx, sy);
                node.x = sx;
                node.y = sy;
                node.shot = sector;
                if (SquareInside(sx, sy, Ws, Hs)) {
                    uint8_t sample[4], corrected[4];
                    Sample(*sources_[sector - 1], sx, sy, sample);
                    std::memcpy(corrected, sample, 4);
                    filter_->CorrectPixel(up, v, corrected, 200, 20);
                    for (int c = 0; c < 3; ++c) node.offset[c] = corrected[c] - sample[c];
                }
            }
        },
        nullptr, int64_t(TW) * TH);
    // Second pass: blocks inside one sector are interpolated, the others rendered per pixel.
    ForEachRow((TH + g - 1) / g,
               [&](int32_t j) {
                   LensProjector p;
                   p.SetCentre(450.0f, 450.0f);
                   const int y = j * g;
                   // The stacked output starts as the side-by-side picture does: black, alpha 0.
                   if (stacked_)
                       for (int r = y; r < std::min(y + g, TH); ++r) {
                           std::memset(stacked_->Row(r), 0, stacked_->RowBytes());
                           std::memset(stacked_->Row(TH + r), 0, stacked_->RowBytes());
                       }
                   for (int i = 0, x = 0; x < TW; ++i, x += g) {
                       if (!InsideDisc(x, y) && !InsideDisc(x + g, y) && !InsideDisc(x, y + g) &&
                           !InsideDisc(x + g, y + g))
                           continue;
                       const Node& a = nodes[size_t(j) * columns + i];
                       const Node& b = nodes[size_t(j) * columns + i + 1];
                       const Node& c = nodes[size_t(j + 1) * columns + i];
                       const Node& d = nodes[size_t(j + 1) * columns + i + 1];
                       const bool same = a.shot && a.shot == b.shot && a.shot == c.shot && a.shot == d.shot;
                       // The nodes on the column where the discs meet belong to the right disc: a block
                       // that reaches it from the left is rendered pixel by pixel.
                       const bool join = x < TH && x + g >= TH;
                       if (!same || join || y == 0 || y + g >= TH) {
                           RenderPixels(StitchRect{x, y, x + g, std::min(y + g, TH)}, p);
                           continue;
                       }
                       const StitchImage& src = *sources_[a.shot - 1];
                       for (int r = 0; r < g && y + r < TH; ++r) {
                           const double t = double(r) / g;
                           const double lx = a.x + (c.x - a.x) * t, ly = a.y + (c.y - a.y) * t;
                           const double rx = b.x + (d.x - b.x) * t, ry = b.y + (d.y - b.y) * t;
                           double lo[3], ro[3];
                           for (int k = 0; k < 3; ++k) {
                               lo[k] = a.offset[k] + (c.offset[k] - a.offset[k]) * t;
                               ro[k] = b.offset[k] + (d.offset[k] - b.offset[k]) * t;
                           }
                           int64_t pu = int64_t(lx * 4096), pv = int64_t(ly * 4096);
                           const int64_t du = int64_t((rx - lx) / g * 4096),
                                         dv = int64_t((ry - ly) / g * 4096);
                           for (int k = 0; k < g && x + k < TW; ++k, pu += du, pv += dv) {
                               const int sx = std::clamp(int(pu >> 12), 0, Ws - 2);
                               const int sy = std::clamp(int(pv >> 12), 0, Hs - 2);
                               const int fu = int((pu >> 4) & 255), fv = int((pv >> 4) & 255);
                               const uint8_t* p00 = src.Pixel(sx, sy);
                               const uint8_t* p10 = p00 + 4;
                               const uint8_t* p01 = src.Pixel(sx, sy + 1);
                               const uint8_t* p11 = p01 + 4;
                               uint8_t* out = Out(x + k, y + r);
                               const double across = double(k) / g;
                               for (int ch = 0; ch < 3; ++ch) {
                                   int value = (fv * (p01[ch] * 256 + (p11[ch] - p01[ch]) * fu) +
                                                (256 - fv) * (p00[ch] * 256 + (p10[ch] - p00[ch]) * fu)) >>
                                               16;
                                   double offset = lo[ch] + (ro[ch] - lo[ch]) * across;
                                   out[ch] = uint8_t(std::clamp(value + offset, 0.0, 255.1));
                               }
                           }
                       }
                   }
               },
               nullptr, int64_t(TW) * TH);
    return kOk;
}

}  // namespace kuvo
