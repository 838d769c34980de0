#include "GenerateBubbles.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "BubbleLanes.h"
#include "FastMath.h"
#include "ImageTrf.h"
#include "RowScratch.h"
#include "SpanSampler.h"
#include "object/Result.h"
#include "parallel/ParallelRows.h"
#include "runtime/SphereImage.h"

namespace kuvo {
namespace {
const double kPi = 3.14159265358979323846;
// Where the sphere image's front axis lies in sector longitude u' (0..1800, 5 units a degree).
const double kFrontAxis = 450;
// The quarter turn of the lens model (LensProjector's): the single-precision value of acos(0).
const double kLensHalfPi = double(float(std::acos(0.0)));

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
    // Each seam's pair of strips is drawn into a tile of its own, so that the rows of the three
    // go to the threads together; a tile's row is cleared by the thread that draws it.
    StitchImage work[3];
    try {
        for (auto& seam : seams_)
            for (auto& channel : seam) channel.assign(size_t(n), 0.0f);
        for (auto& tile : work) tile.CreateUncleared(n, n);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    rows_ = n;
    const int e = n / 6;
    const StitchRect left{e - 11, 0, e + 11, n}, right{n - e - 11, 0, n - e + 11, n};
    // Tables of each hemisphere for its own projection.
    const int tableA[3] = {4, 0, 2}, tableB[3] = {5, 1, 3};
    const int pairs[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    CorrectedRows strips[3][2];
    for (int p = 0; p < 3; ++p)
        for (int side = 0; side < 2; ++side) {
            const int h = pairs[p][side];
            LensProjector projector;
            projector.SetTarget(&work[p]);
            projector.SetSource(images_[h]);
            strips[p][side] =
                projector.PrepareCorrected(side == 0 ? &left : &right, blocks_[h], float(n / 2), float(n / 2),
                                           true, zones_, tables_[tableA[h]], tables_[tableB[h]]);
        }
    // Each row's sums across the strips around the seam's two columns: whole numbers, so that the
    // sums of a window of rows are the same in any order (and the same as summed pixel by pixel).
    const int leftCentre = e, rightCentre = 5 * n / 6;
    std::vector<int32_t> rowSums;
    try {
        rowSums.assign(size_t(n) * 3 * 6, 0);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    const auto sumRow = [&](int p, int y) {
        int32_t* out = &rowSums[(size_t(y) * 3 + p) * 6];
        for (int dx = -9; dx <= 8; ++dx) {
            const uint8_t* a = work[p].Pixel(leftCentre + dx, y);
            const uint8_t* b = work[p].Pixel(rightCentre + dx, y);
            for (int c = 0; c < 3; ++c) {
                out[c] += a[2 - c];
                out[3 + c] += b[2 - c];
            }
        }
    };
    // Strips that reach past a row's ends (a tile of a few pixels) read the rows beside: their sums
    // wait for every row.
    const bool inside = leftCentre - 9 >= 0 && rightCentre + 8 < n;
    // The strips are narrow, but each of their pixels is a corrected projection of its own: the
    // rows weigh as a tile's in the choice of threads.
    ForEachRow(
        n,
        [&](int32_t y) {
            for (int p = 0; p < 3; ++p) {
                std::memset(work[p].Row(y), 0, work[p].RowBytes());
                // The strips start on row 0 (a strip outside the tile has no rows).
                for (int side = 0; side < 2; ++side)
                    if (y < strips[p][side].Rows()) strips[p][side].Render(y);
                if (inside) sumRow(p, y);
            }
        },
        nullptr, int64_t(n) * n);
    if (!inside)
        for (int y = 0; y < n; ++y)
            for (int p = 0; p < 3; ++p) sumRow(p, y);
    // Per row, the means over the 19 rows about it.
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < n; ++i) {
            int64_t sums[6] = {0, 0, 0, 0, 0, 0};
            const int from = std::max(0, i - 9), to = std::min(n - 1, i + 9);
            for (int y = from; y <= to; ++y)
                for (int c = 0; c < 6; ++c) sums[c] += rowSums[(size_t(y) * 3 + p) * 6 + c];
            const int k = (to - from + 1) * 18;
            for (int c = 0; c < 3; ++c) {
                double l = std::max(30.0, double(sums[c])), r = std::max(30.0, double(sums[3 + c]));
                seams_[p][c][size_t(i)] = float((r - l) / (2.0 * k));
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
    for (int i = 0; i < 3; ++i) {
        shots_[i] =
            LensBlock{r->radius, r->centreX, r->centreY, r->rotation * 1000, r->exponent * 1000, offsets[i]};
        lensSine_[i] = std::sin(shots_[i].exponent / 1000.0 * kLensHalfPi);
    }
    firstShot_ = r->score;
    std::copy(r->knots, r->knots + 4, zones_);
    for (int t = 0; t < 6; ++t) std::copy(r->tables[t], r->tables[t] + 12, tables_[t]);
    return firstShot_;
}

namespace {
// sphere::DiscDirection then sphere::PanTiltOf, the trigonometry without library calls.
void DiscPanTilt(double dx, double dy, double radius, bool back, double& pan, double& tilt) {
    const double r = std::sqrt(dx * dx + dy * dy);
    const double theta = sphere::AngleOfRadius(r, radius);
    double st, ct;
    fastmath::SinCos(theta, st, ct);
    const double s = r > 0 ? st / r : 0.0;
    const double x = dx * s, y = -dy * s, z = back ? -ct : ct;
    pan = fastmath::Atan2(x, z);
    tilt = fastmath::Atan2(y, std::sqrt(x * x + z * z));
}
}  // namespace

// LensProjector::PanoramaToFisheye of the target centre (xc, yc), the trigonometry without
// library calls; sine is sin(k pi / 2) of the block's exponent k.
void GenerateBubbles::FisheyeOf(const LensBlock& b, double sine, double X, double Y, double xc, double yc,
                                double& x, double& y) {
    const double lambda = ((X - b.offset) - xc) / xc * kLensHalfPi;
    const double rowT = fastmath::Tan((Y - yc) / yc * kLensHalfPi);
    const double rowS = std::sqrt(rowT * rowT + 1.0);
    double sl, cl;
    fastmath::SinCos(lambda, sl, cl);
    if (sl == 0.0 && rowT == 0.0) {  // the optical axis: the fisheye centre
        x = b.centreX;
        y = b.centreY;
        return;
    }
    const double c = std::clamp(cl / rowS, -1.0, 1.0);
    double alpha = fastmath::Acos(c);
    const double beta = sl == 0.0 ? (rowT > 0 ? kLensHalfPi : -kLensHalfPi) : fastmath::Atan(rowT / sl);
    if (lambda >= 0) alpha = -alpha;
    const double k = b.exponent / 1000.0;
    const double rho = b.radius * fastmath::Sin(k * alpha) / sine;
    double sb, cb;
    fastmath::SinCos(beta + b.rotation / 1000.0, sb, cb);
    x = b.centreX - rho * cb;
    y = b.centreY - rho * sb;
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
    const uint8_t* p01 = s.Pixel(x0, y0 + 1);
#if defined(__SSE2__)
    // The sums as BlockRowSpan's: each row's pairs multiplied and added, the rows weighed in floats
    // (exact below 2^24) and the shift by 16 a multiplication by 2^-16 and a truncation.
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_set1_epi32(int32_t(uint32_t(wu) << 16 | uint32_t(256 - wu)));
    const auto pairsOf = [&](const uint8_t* p) {
        const __m128i words = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        return _mm_cvtepi32_ps(_mm_madd_epi16(_mm_unpacklo_epi16(words, _mm_srli_si128(words, 8)), weights));
    };
    const __m128 sum = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(float(wv)), pairsOf(p01)),
                                  _mm_mul_ps(_mm_set1_ps(float(256 - wv)), pairsOf(p00)));
    const __m128i levels = _mm_cvttps_epi32(_mm_mul_ps(sum, _mm_set1_ps(1.0f / 65536)));
    const __m128i words = _mm_packs_epi32(levels, levels);
    const uint32_t value = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words))) | 0xFF000000u;
    std::memcpy(out, &value, 4);
#else
    const uint8_t* p10 = p00 + 4;
    const uint8_t* p11 = p01 + 4;
    for (int c = 0; c < 3; ++c)
        out[c] = uint8_t((wv * (p01[c] * 256 + (p11[c] - p01[c]) * wu) +
                          (256 - wv) * (p00[c] * 256 + (p10[c] - p00[c]) * wu)) >>
                         16);
    out[3] = 255;
#endif
}

namespace {
// One row of an interpolated block: n pixels from (pu, pv) in 20.12 fixed point in steps of
// (du, dv), each the bilinear sample of src (corner limited to maxX, maxY) plus the colour offset
// interpolated from lo to hi across the block of g columns, written to out in steps of `step`
// bytes (the fourth byte kept). The same integers and doubles as one channel at a time: the
// sample's pairs multiplied and added, its rows weighed in floats (exact below 2^24), the offset
// and the limits to [0, 255.1] in doubles, two channels a register.
// acrossTable[k] is k / g.
void BlockRowSpan(const StitchImage& src, int64_t pu, int64_t pv, int64_t du, int64_t dv, int n, int maxX,
                  int maxY, const double lo[3], const double hi[3], int g, const double* acrossTable,
                  uint8_t* out, ptrdiff_t step) {
    const size_t rowBytes = src.RowBytes();
    const uint8_t* bits = src.Bits();
    if (detail::HaveAvx2()) {
        // Eight pixels at a time sampled and moved by their offsets in one pass where the positions
        // stay at or above zero (as SampleFixedSpan's wide form takes them); the rest sampled, then
        // moved four pixels at a time.
        int k = 0;
        if (n >= 8 && n <= g && pu >= 0 && pv >= 0 && pu + (n - 1) * du >= 0 && pv + (n - 1) * dv >= 0) {
            const FixedSpan span{bits, rowBytes, pu, pv, du, dv, 12, 0, maxX, 0, maxY};
            k = detail::SampleFixedSpanOffsetsAvx2(span, n, acrossTable, lo, hi, out, step);
            if (k == n) return;
        }
        constexpr int kChunk = 64;
        alignas(32) uint8_t levels[kChunk * 4];
        for (; k < n; k += kChunk) {
            const int count = std::min(kChunk, n - k);
            const FixedSpan span{bits, rowBytes, pu + k * du, pv + k * dv, du, dv, 12, 0, maxX, 0, maxY};
            SampleFixedSpan(span, count, levels);
            detail::AddBlockOffsetsAvx2(levels, count, k, lo, hi, g, out + k * step, step);
        }
        return;
    }
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128d lo01 = _mm_set_pd(lo[1], lo[0]), lo2 = _mm_set_pd(0.0, lo[2]);
    const __m128d span01 = _mm_set_pd(hi[1] - lo[1], hi[0] - lo[0]), span2 = _mm_set_pd(0.0, hi[2] - lo[2]);
    const __m128d floor = _mm_setzero_pd(), ceiling = _mm_set1_pd(255.1);
#endif
    for (int k = 0; k < n; ++k, pu += du, pv += dv, out += step) {
        const int sx = std::clamp(int(pu >> 12), 0, maxX), sy = std::clamp(int(pv >> 12), 0, maxY);
        const int fu = int((pu >> 4) & 255), fv = int((pv >> 4) & 255);
        const uint8_t* p00 = bits + size_t(sy) * rowBytes + size_t(sx) * 4;
        const uint8_t* p01 = p00 + rowBytes;
        const double across = k < g ? acrossTable[k] : double(k) / g;
#if defined(__SSE2__)
        const __m128i weights = _mm_set1_epi32(int32_t(uint32_t(fu) << 16 | uint32_t(256 - fu)));
        const auto pairsOf = [&](const uint8_t* p) {
            const __m128i words =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
            return _mm_cvtepi32_ps(
                _mm_madd_epi16(_mm_unpacklo_epi16(words, _mm_srli_si128(words, 8)), weights));
        };
        const __m128 sum = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(float(fv)), pairsOf(p01)),
                                      _mm_mul_ps(_mm_set1_ps(float(256 - fv)), pairsOf(p00)));
        const __m128i levels = _mm_cvttps_epi32(_mm_mul_ps(sum, _mm_set1_ps(1.0f / 65536)));
        const __m128d a = _mm_set1_pd(across);
        const __m128d v01 = _mm_add_pd(_mm_cvtepi32_pd(levels), _mm_add_pd(lo01, _mm_mul_pd(span01, a)));
        const __m128d v2 =
            _mm_add_pd(_mm_cvtepi32_pd(_mm_srli_si128(levels, 8)), _mm_add_pd(lo2, _mm_mul_pd(span2, a)));
        const __m128i c01 = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(v01, floor), ceiling));
        const __m128i c2 = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(v2, floor), ceiling));
        out[0] = uint8_t(_mm_cvtsi128_si32(c01));
        out[1] = uint8_t(_mm_cvtsi128_si32(_mm_srli_si128(c01, 4)));
        out[2] = uint8_t(_mm_cvtsi128_si32(c2));
#else
        for (int ch = 0; ch < 3; ++ch) {
            const int value = (fv * (p01[ch] * 256 + (p01[ch + 4] - p01[ch]) * fu) +
                               (256 - fv) * (p00[ch] * 256 + (p00[ch + 4] - p00[ch]) * fu)) >>
                              16;
            const double offset = lo[ch] + (hi[ch] - lo[ch]) * across;
            out[ch] = uint8_t(std::clamp(value + offset, 0.0, 255.1));
        }
#endif
    }
}
}  // namespace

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
    double X, Y;
    const int record = Corrected(sector, L, v, q, X, Y);
    FisheyeOf(shots_[record], lensSine_[record], X, Y, p.CentreX(), p.CentreY(), sx, sy);
}

bool GenerateBubbles::Direction(double x, double y, double& u, double& v) const {
    // The left disc is the front square of the sphere image, the right one the back square as
    // seen from the centre (the sphere image stores it mirrored).
    const int TH = height_;
    const double c = sphere::DiscCentre(TH);
    const bool back = x >= TH;
    const double column = back ? 2 * TH - 1 - x : x;
    double pan, tilt;
    DiscPanTilt(column - c, y - c, sphere::DiscRadius(TH), back, pan, tilt);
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
    double c = 0.8 * fastmath::Cos(std::fabs(v - 450) * kPi / 900);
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
    // The four-lane geometry takes one lens for the three shots but for their offsets (as the
    // stitch record gives them).
    lanes_ = detail::HaveAvx2();
    for (int i = 1; i < 3; ++i) {
        const LensBlock& a = shots_[0];
        const LensBlock& b = shots_[i];
        if (a.radius != b.radius || a.centreX != b.centreX || a.centreY != b.centreY ||
            a.rotation != b.rotation || a.exponent != b.exponent || lensSine_[i] != lensSine_[0])
            lanes_ = false;
    }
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

namespace {
// How a pixel at sector longitude up with seam half width m is made: the primary sector's sample
// alone, or blended with the secondary's (p1 the primary's share), and where the seam filter
// reads each.
struct SeamBlend {
    int primary, secondary = 0;
    double p1 = 1, L2 = 0, q2 = 0, f1, f2;
};

SeamBlend BlendOf(double up, int m) {
    SeamBlend b;
    b.f1 = b.f2 = up;
    if (up <= 600 + m) {
        b.primary = 3;
        if (up > 600 - m) {
            b.secondary = 2;
            b.L2 = up - 600 + 150;
            b.q2 = (b.L2 - 150) / 600;
            b.p1 = 1 - (m + up - 600) * 0.5 / m;
            b.f1 = 598.5;
            b.f2 = 601.5;
        }
    } else if (up <= 1200 + m) {
        b.primary = 2;
        if (up > 1200 - m) {
            b.secondary = 1;
            b.L2 = up - 1200 + 150;
            b.q2 = (b.L2 - 150) / 600;
            b.p1 = 1 - (m + up - 1200) * 0.5 / m;
            b.f1 = 1198.5;
            b.f2 = 1201.5;
        }
    } else {
        b.primary = 1;
        if (up > 1800 - m) {
            b.secondary = 3;
            b.L2 = up + 150 - 1800 + 1;
            b.q2 = std::fabs(b.L2 - 150) / 600;
            b.p1 = 1 - (m + up - 1800) * 0.5 / m;
            b.f1 = 1798;
            b.f2 = 2;
        }
    }
    if (up < m) {
        b.secondary = 1;
        b.L2 = up + 750;
        b.q2 = 1;
        b.p1 = 0.5 + up * 0.5 / m;
        b.f1 = 1.5;
        b.f2 = 1797.5;
    }
    return b;
}
}  // namespace

int GenerateBubbles::Corrected(int sector, double L, double v, double q, double& X, double& Y) const {
    const SectorInfo& info = kSectors[sector];
    X = L;
    Y = v;
    if (correct_[info.flag]) {
        const int z = Zone(zones_, v);
        q = std::clamp(q, 0.0, 1.0);
        const double dL = q * Cubic(tables_[info.longitudeTable], z, v);
        Y = v + q * Cubic(tables_[info.latitudeTable], z, v);
        X = L + dL;
    }
    return info.record;
}

void GenerateBubbles::FinishPixel(int x, int y, double v, double up, int primary, int secondary, double p1,
                                  double f1, double f2, double sx, double sy, double tx, double ty) {
    const int Ws = sources_[0]->Width(), Hs = sources_[0]->Height();
    if (!SquareInside(sx, sy, Ws, Hs)) return;
    uint8_t P[4];
    Sample(*sources_[primary - 1], sx, sy, P);
    uint8_t* out = Out(x, y);
    if (secondary) {
        tx = std::clamp(tx, 0.0, double(Ws - 2));
        ty = std::clamp(ty, 0.0, double(Hs - 2));
        uint8_t S[4];
        Sample(*sources_[secondary - 1], tx, ty, S);
        filter_->CorrectPixel(f1, v, P, 200, 20);
        filter_->CorrectPixel(f2, v, S, 200, 20);
        for (int c = 0; c < 3; ++c) {
            // A private dither in [0, 1), the blend kept within the byte.
            double value = StitchRandom::At(ditherSeed_, uint32_t(x), uint32_t(y), uint32_t(c)) + P[c] * p1 +
                           S[c] * (1 - p1);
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

void GenerateBubbles::RenderPixels(const StitchRect& rect, LensProjector& p) {
    const int top = std::max(0, rect.top), bottom = std::min(rect.bottom, height_);
    const int left = std::max(0, rect.left), right = std::min(rect.right, width_);
    if (lanes_) {
        RenderPixelLanes(top, bottom, left, right, p);
        return;
    }
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            if (!InsideDisc(x, y)) continue;
            double u, v;
            if (!Direction(x, y, u, v)) continue;
            const double up = Wrap(u);
            const SeamBlend b = BlendOf(up, SeamHalfWidth(v));
            const double L1 = up - kSectors[b.primary].base;
            double sx, sy, tx = 0, ty = 0;
            Locate(p, b.primary, L1, v, (L1 - 150) / 600, sx, sy);
            if (b.secondary && SquareInside(sx, sy, sources_[0]->Width(), sources_[0]->Height()))
                Locate(p, b.secondary, b.L2, v, b.q2, tx, ty);
            FinishPixel(x, y, v, up, b.primary, b.secondary, b.p1, b.f1, b.f2, sx, sy, tx, ty);
        }
    }
}

void GenerateBubbles::RenderPixelLanes(int top, int bottom, int left, int right, LensProjector& p) {
    // The pixels of the block go in groups: their directions, seam widths and fisheye positions
    // four at a time (lanes the four-lane code leaves go one at a time), then each is sampled.
    constexpr int kGroup = 64;
    double xs[kGroup], u[kGroup], v[kGroup];
    int ys[kGroup], m[kGroup];
    uint8_t found[kGroup], odd[2 * kGroup];
    SeamBlend blends[kGroup];
    double X[2 * kGroup], Y[2 * kGroup], offset[2 * kGroup], sx[2 * kGroup], sy[2 * kGroup];
    const double xc = p.CentreX(), yc = p.CentreY();
    int n = 0;
    const auto flush = [&] {
        // Directions, a row's pixels at a time.
        for (int k = 0; k < n;) {
            int e = k;
            while (e < n && ys[e] == ys[k]) ++e;
            detail::BubbleDirectionsAvx2(xs + k, double(ys[k]), e - k, height_, u + k, v + k, found + k,
                                         odd + k);
            for (int i = k; i < e; ++i)
                if (odd[i]) found[i] = Direction(xs[i], ys[i], u[i], v[i]);
            k = e;
        }
        int kept = 0;
        for (int i = 0; i < n; ++i)
            if (found[i]) {
                xs[kept] = xs[i], ys[kept] = ys[i], u[kept] = u[i], v[kept] = v[i];
                ++kept;
            }
        n = kept;
        detail::SeamHalfWidthsAvx2(v, n, m, odd);
        for (int i = 0; i < n; ++i)
            if (odd[i]) m[i] = SeamHalfWidth(v[i]);
        // The primaries' positions first, the secondaries' after them.
        int requests = 0;
        for (int i = 0; i < n; ++i) {
            const double up = Wrap(u[i]);
            u[i] = up;
            blends[i] = BlendOf(up, m[i]);
            const double L1 = up - kSectors[blends[i].primary].base;
            const int record = Corrected(blends[i].primary, L1, v[i], (L1 - 150) / 600, X[i], Y[i]);
            offset[i] = shots_[record].offset;
        }
        requests = n;
        for (int i = 0; i < n; ++i)
            if (blends[i].secondary) {
                const int record = Corrected(blends[i].secondary, blends[i].L2, v[i], blends[i].q2,
                                             X[requests], Y[requests]);
                offset[requests++] = shots_[record].offset;
            }
        detail::FisheyePositionsAvx2(shots_[0], lensSine_[0], xc, yc, X, Y, offset, requests, sx, sy, odd);
        for (int i = 0; i < requests; ++i)
            if (odd[i]) {
                LensBlock block = shots_[0];
                block.offset = offset[i];
                FisheyeOf(block, lensSine_[0], X[i], Y[i], xc, yc, sx[i], sy[i]);
            }
        for (int i = 0, second = n; i < n; ++i) {
            const SeamBlend& b = blends[i];
            double tx = 0, ty = 0;
            if (b.secondary) tx = sx[second], ty = sy[second++];
            FinishPixel(int(xs[i]), ys[i], v[i], u[i], b.primary, b.secondary, b.p1, b.f1, b.f2, sx[i], sy[i],
                        tx, ty);
        }
        n = 0;
    };
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            if (!InsideDisc(x, y)) continue;
            xs[n] = x, ys[n] = y;
            if (++n == kGroup) flush();
        }
    if (n) flush();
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
    // k / g for the columns and rows of a block: the blocks' shares, divided once.
    std::vector<double> across;
    try {
        nodes.assign(size_t(columns) * rows, Node{{0, 0, 0}, 0, 0, 0});
        across.resize(size_t(g));
        for (int k = 0; k < g; ++k) across[size_t(k)] = double(k) / g;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    // Both passes run by rows of nodes and of blocks, on several threads: each row has its own
    // projector (its row terms are a cache of its own).
    const int nodeRows = (TH + g - 1) / g + 1;
    // First pass: the node grid.
    struct NodeTables {
        std::vector<double> xs, u, v, X, Y, offset, sx, sy;
        std::vector<uint8_t> found, odd;
        std::vector<int> m, sectors;
    };
    RowScratch<NodeTables> nodeScratch;
    ForEachRow(
        nodeRows,
        [&](int32_t j) {
            LensProjector p;
            p.SetCentre(450.0f, 450.0f);
            const int y = j * g;
            const int count = (TW + g - 1) / g + 1;  // the nodes x = 0, g, ... below TW + g
            // The row's directions, seam widths and fisheye positions four nodes at once where the
            // processor has the wide instructions (lanes it leaves go one at a time). The tables
            // come from the pass's slots (no heap block a row) and start at zero on every row.
            const auto lease = nodeScratch.Take();
            auto& [xs, u, v, X, Y, offset, sx, sy, found, odd, m, sectors] = *lease;
            if (lanes_) {
                for (std::vector<double>* table : {&xs, &u, &v, &X, &Y, &offset, &sx, &sy})
                    table->assign(size_t(count), 0.0);
                found.assign(size_t(count), 0);
                odd.assign(size_t(count), 0);
                m.assign(size_t(count), 0);
                sectors.assign(size_t(count), 0);
                for (int i = 0; i < count; ++i) xs[size_t(i)] = double(i * g);
                detail::BubbleDirectionsAvx2(xs.data(), double(y), count, height_, u.data(), v.data(),
                                             found.data(), odd.data());
                for (int i = 0; i < count; ++i)
                    if (odd[size_t(i)]) found[size_t(i)] = Direction(i * g, y, u[size_t(i)], v[size_t(i)]);
                detail::SeamHalfWidthsAvx2(v.data(), count, m.data(), odd.data());
                for (int i = 0; i < count; ++i) {
                    const size_t k = size_t(i);
                    if (odd[k]) m[k] = SeamHalfWidth(v[k]);
                    const double up = Wrap(u[k]);
                    u[k] = up;
                    int sector = 0;
                    if (m[k] < up && up <= 600 - m[k])
                        sector = 3;
                    else if (600 + m[k] < up && up <= 1200 - m[k])
                        sector = 2;
                    else if (1200 + m[k] < up && up <= 1800 - m[k])
                        sector = 1;
                    sectors[k] = found[k] ? sector : 0;
                    X[k] = Y[k] = 0, offset[k] = 0;
                    if (!sectors[k]) continue;
                    const double L = up - kSectors[sector].base;
                    offset[k] = shots_[Corrected(sector, L, v[k], (L - 150) / 600, X[k], Y[k])].offset;
                }
                detail::FisheyePositionsAvx2(shots_[0], lensSine_[0], p.CentreX(), p.CentreY(), X.data(),
                                             Y.data(), offset.data(), count, sx.data(), sy.data(),
                                             odd.data());
            }
            for (int i = 0, x = 0; x < TW + g; ++i, x += g) {
                Node& node = nodes[size_t(j) * columns + i];
                double u1, v1, sx1, sy1;
                int sector = 0;
                if (lanes_) {
                    const size_t k = size_t(i);
                    sector = sectors[k];
                    if (!sector) continue;
                    u1 = u[k], v1 = v[k], sx1 = sx[k], sy1 = sy[k];
                    if (odd[k]) {
                        LensBlock block = shots_[0];
                        block.offset = offset[k];
                        FisheyeOf(block, lensSine_[0], X[k], Y[k], p.CentreX(), p.CentreY(), sx1, sy1);
                    }
                } else {
                    double u0;
                    if (!Direction(x, y, u0, v1)) continue;
                    const int m0 = SeamHalfWidth(v1);
                    u1 = Wrap(u0);
                    if (m0 < u1 && u1 <= 600 - m0)
                        sector = 3;
                    else if (600 + m0 < u1 && u1 <= 1200 - m0)
                        sector = 2;
                    else if (1200 + m0 < u1 && u1 <= 1800 - m0)
                        sector = 1;
                    if (!sector) continue;
                    const double L = u1 - kSectors[sector].base;
                    Locate(p, sector, L, v1, (L - 150) / 600, sx1, sy1);
                }
                node.x = sx1;
                node.y = sy1;
                node.shot = sector;
                if (SquareInside(sx1, sy1, Ws, Hs)) {
                    uint8_t sample[4], corrected[4];
                    Sample(*sources_[sector - 1], sx1, sy1, sample);
                    std::memcpy(corrected, sample, 4);
                    filter_->CorrectPixel(u1, v1, corrected, 200, 20);
                    for (int c = 0; c < 3; ++c) node.offset[c] = corrected[c] - sample[c];
                }
            }
        },
        nullptr, int64_t(TW) * TH);
    // Second pass: blocks inside one sector are interpolated, the others rendered per pixel.
    const bool powerOfTwo = (g & (g - 1)) == 0;
    const double inverse = 1.0 / g;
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
                       // The next block's source lines are asked for while this one is drawn.
                       if (i + 2 < columns) {
                           const Node& e = nodes[size_t(j) * columns + i + 2];
                           const Node& f = nodes[size_t(j + 1) * columns + i + 2];
                           if (b.shot && b.shot == d.shot && b.shot == e.shot && b.shot == f.shot) {
                               const StitchImage& next = *sources_[b.shot - 1];
                               PrefetchSquare(next.Bits(), next.RowBytes(), Ws, Hs,
                                              std::min({b.x, d.x, e.x, f.x}), std::min({b.y, d.y, e.y, f.y}),
                                              std::max({b.x, d.x, e.x, f.x}), std::max({b.y, d.y, e.y, f.y}));
                           }
                       }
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
                           const double t = across[size_t(r)];
                           const double lx = a.x + (c.x - a.x) * t, ly = a.y + (c.y - a.y) * t;
                           const double rx = b.x + (d.x - b.x) * t, ry = b.y + (d.y - b.y) * t;
                           double lo[3], ro[3];
                           for (int k = 0; k < 3; ++k) {
                               lo[k] = a.offset[k] + (c.offset[k] - a.offset[k]) * t;
                               ro[k] = b.offset[k] + (d.offset[k] - b.offset[k]) * t;
                           }
                           int64_t pu = int64_t(lx * 4096), pv = int64_t(ly * 4096);
                           // A division by a power of two is the multiplication by its inverse.
                           const double sideU = powerOfTwo ? (rx - lx) * inverse : (rx - lx) / g;
                           const double sideV = powerOfTwo ? (ry - ly) * inverse : (ry - ly) / g;
                           const int64_t du = int64_t(sideU * 4096), dv = int64_t(sideV * 4096);
                           // The back disc of the stacked output is stored mirrored: its rows run right to
                           // left.
                           const ptrdiff_t step = stacked_ && x >= TH ? -4 : 4;
                           BlockRowSpan(src, pu, pv, du, dv, std::min(g, TW - x), Ws - 2, Hs - 2, lo, ro, g,
                                        across.data(), Out(x, y + r), step);
                       }
                   }
                   if (stacked_ && masked_)
                       for (int r = y; r < std::min(y + g, TH); ++r) {
                           ApplyCircleMaskRow(*stacked_, r);
                           ApplyCircleMaskRow(*stacked_, TH + r);
                       }
               },
               nullptr, int64_t(TW) * TH);
    return kOk;
}

}  // namespace kuvo
