#include "Stitch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "LensProjector.h"
#include "Optimization.h"
#include "Progress.h"
#include "SeamShift.h"
#include "object/Result.h"
#include "parallel/ParallelRows.h"

namespace kuvo {

Stitch::Stitch() { std::memset(&saved_, 0, sizeof saved_); }

Stitch::~Stitch() = default;

void Stitch::SetImages(const StitchImage* const images[3]) {
    for (int i = 0; i < 3; ++i) images_[i] = images[i];
}

int32_t Stitch::LoadResult(const StitchResult& r) {
    lens_[0] = r.radius;
    lens_[1] = r.centreX;
    lens_[2] = r.centreY;
    lens_[3] = r.rotation * 1000.0;
    lens_[4] = r.exponent * 1000.0;
    offsets_[0] = r.offset;
    offsets_[1] = r.offset2;
    offsets_[2] = r.offset3;
    std::copy(r.knots, r.knots + 4, knots_);
    std::memcpy(corrections_, r.tables, sizeof corrections_);
    firstImage_ = r.score;
    saved_ = r;
    return firstImage_;
}

void Stitch::GetResult(StitchResult& r) const {
    r.radius = lens_[0];
    r.centreX = lens_[1];
    r.centreY = lens_[2];
    r.rotation = lens_[3] * 0.001;
    r.exponent = lens_[4] * 0.001;
    r.offset = offsets_[0];
    r.offset2 = offsets_[1];
    r.offset3 = offsets_[2];
    r.score = firstImage_;
    std::copy(knots_, knots_ + 4, r.knots);
    std::memcpy(r.tables, corrections_, sizeof corrections_);
}

void Stitch::LensOf(int image, double block[6]) const {
    for (int i = 0; i < 5; ++i) block[i] = lens_[i];
    block[5] = offsets_[std::clamp(image, 0, 2)];
}

int32_t Stitch::Align(CircleRecord& circle, int mode) {
    std::memset(corrections_, 0, sizeof corrections_);
    for (int i = 0; i < 3; ++i)
        if (!images_[i]) return kInvalidArg;
    solver_.reset(new (std::nothrow) Stitch3Hemis());
    if (!solver_) return kOutOfMemory;
    if (mode == kMethodRefine || mode == kMethodRefineSecond) solver_->SetPrevious(saved_);
    solver_->SetImages(images_);
    solver_->SetLensCoverage(lensCoverage_);
    int32_t r = solver_->Solve(circle, mode, 17, 97);
    if (r != kOk) {
        solver_.reset();
        return r;
    }
    StitchResult result;
    solver_->GetResult(result);
    solver_.reset();
    lens_[0] = result.radius;
    lens_[1] = result.centreX;
    lens_[2] = result.centreY;
    lens_[3] = result.rotation * 1000.0;
    lens_[4] = result.exponent * 1000.0;
    offsets_[0] = result.offset;
    offsets_[1] = result.offset2;
    offsets_[2] = result.offset3;
    saved_ = result;
    firstImage_ = 0;
    std::copy(result.knots, result.knots + 4, knots_);
    std::memcpy(corrections_, result.tables, sizeof corrections_);
    return kOk;
}

int32_t Stitch::AlignWithPoints(int count, const PointRecord* first, const PointRecord* second) {
    if (count < 1 || count > kMaxControlPoints || !first || !second) return kInvalidArg;
    for (int i = 0; i < 3; ++i)
        if (!images_[i]) return kInvalidArg;
    double start[6], steps[6] = {1, 1, 1, 1, 1, 1};
    if (lens_[0] != 0) {
        for (int i = 0; i < 5; ++i) start[i] = lens_[i];
    } else {
        start[0] = images_[0]->Height() * 0.485;
        start[1] = images_[0]->Width() / 2;
        start[2] = images_[0]->Height() / 2;
        start[3] = 0;
        start[4] = 280;
    }
    start[5] = 0;
    double fx[kMaxControlPoints], fy[kMaxControlPoints], sx[kMaxControlPoints], sy[kMaxControlPoints];
    for (int i = 0; i < count; ++i) {
        fx[i] = first[i].x;
        fy[i] = first[i].y;
        sx[i] = second[i].x;
        sy[i] = second[i].y;
    }
    std::unique_ptr<Optimization> fitter(new (std::nothrow) Optimization());
    if (!fitter) return kOutOfMemory;
    fitter->SetLensParameters(6, start, steps);
    fitter->SetPointPairs(count, fx, fy, sx, sy);
    const double cost = fitter->Refine(400);
    if (cost < 0) return kOutOfMemory;
    if (cost > 20) return kFail;
    double fitted[6];
    fitter->GetLensParameters(fitted);
    fitter.reset();
    for (int i = 0; i < 5; ++i) lens_[i] = fitted[i];
    offsets_[0] = offsets_[1] = offsets_[2] = 0;

    couple_.reset(new (std::nothrow) StitchCouple());
    if (!couple_) return kOutOfMemory;
    double block[6];
    couple_->toneMatching = 0;
    couple_->SetImages(images_[1], images_[2]);
    LensOf(1, block);
    couple_->SetLensParameters(6, block);
    int32_t r = couple_->AlignSeam(900, knots_, corrections_[1], corrections_[4], 100.0);
    if (r < 0) return r;
    couple_->toneMatching = 0;
    couple_->SetImages(images_[2], images_[0]);
    LensOf(2, block);
    couple_->SetLensParameters(6, block);
    r = couple_->AlignSeam(900, knots_, corrections_[2], corrections_[5], 100.0);
    if (r < 0) return r;
    return kOk;
}

namespace {

// MeasureSeamBrightness's first pass on row y: the mean colour step across the seam of the
// pixels where both tiles show the scene (diff, three a row), and their count (seen).
void MeasureSeamRow(const StitchImage& a, const StitchImage& b, int seamA, int seamB, int halfWidth, int y,
                    double* diff, int* seen) {
    const int W = a.Width();
    // The differences are whole levels: their sums in integers are the double sums exactly,
    // in any order, and far below the integers' range.
    int64_t sum[3] = {0, 0, 0};
    int n = 0;
    const int from = std::max({-halfWidth, -seamA, -seamB}),
              to = std::min({halfWidth, W - 1 - seamA, W - 1 - seamB});
    const uint8_t* p = from <= to ? a.Pixel(seamA + from, y) : nullptr;
    const uint8_t* q = from <= to ? b.Pixel(seamB + from, y) : nullptr;
    int d = from;
#if defined(__SSE2__)
    // Four pixels at once: the differences of the pixels where neither is black, widened to 32
    // bits before they are summed (the sums are the same integers in any order).
    const __m128i zero = _mm_setzero_si128(), colour = _mm_set1_epi32(0x00FFFFFF);
    __m128i sums = zero;
    for (; d + 3 <= to; d += 4, p += 16, q += 16) {
        const __m128i P = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i Q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i black = _mm_or_si128(_mm_cmpeq_epi32(_mm_and_si128(P, colour), zero),
                                           _mm_cmpeq_epi32(_mm_and_si128(Q, colour), zero));
        n += 4 - __builtin_popcount(unsigned(_mm_movemask_ps(_mm_castsi128_ps(black))));
        const __m128i lowMask = _mm_unpacklo_epi32(black, black), highMask = _mm_unpackhi_epi32(black, black);
        const __m128i low =
            _mm_andnot_si128(lowMask, _mm_sub_epi16(_mm_unpacklo_epi8(Q, zero), _mm_unpacklo_epi8(P, zero)));
        const __m128i high =
            _mm_andnot_si128(highMask, _mm_sub_epi16(_mm_unpackhi_epi8(Q, zero), _mm_unpackhi_epi8(P, zero)));
        // Each pixel's four differences as 32-bit lanes (blue, green, red, alpha).
        const auto widen = [](__m128i words, bool upper) {
            const __m128i spread =
                upper ? _mm_unpackhi_epi16(words, words) : _mm_unpacklo_epi16(words, words);
            return _mm_srai_epi32(spread, 16);
        };
        sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_add_epi32(widen(low, false), widen(low, true)),
                                                 _mm_add_epi32(widen(high, false), widen(high, true))));
    }
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
    for (int c = 0; c < 3; ++c) sum[c] = lanes[c];
#endif
    for (; d <= to; ++d, p += 4, q += 4) {
        if ((p[0] | p[1] | p[2]) == 0 || (q[0] | q[1] | q[2]) == 0) continue;
        for (int c = 0; c < 3; ++c) sum[c] += int(q[c]) - int(p[c]);
        ++n;
    }
    seen[size_t(y)] = n;
    for (int c = 0; c < 3; ++c) diff[size_t(y) * 3 + c] = n ? double(sum[c]) / n : 0.0;
}

// The half width of the seams' blends on row y of the equirectangular picture of height outH.
int BlendHalfWidth(int y, int outH) {
    const double kPi = 3.14159265358979323846;
    const double h = std::abs(y - outH / 2) / double(outH);
    double v = 0.8 * std::cos(kPi * h);
    v = v > 0 ? v * std::sqrt(std::sqrt(v)) : v;
    int w = int(2.0 / std::max(v, 0.001));
    const int l = outH / 6;
    if (w > l - 2) w = l - 2;
    if (w < 1) w = 1;
    return w;
}

// The columns [from, to) of the tiles (of width W) that row y of ComposeEquirect's picture
// (outW x outH) reads in any of the three: each sector's run, the blends about the sectors' ends
// and the wrap at the picture's edges.
void ComposedColumns(int W, int outW, int outH, int y, int& from, int& to) {
    const int a = (2 * W) / 3, q = W / 6, l = outH / 6, w = BlendHalfWidth(y, outH);
    from = std::min({q - w, l - w, (5 * outH) / 6});
    to = std::max({q + a + w, q + outW - 2 * a - 1, l, (5 * outH) / 6 + w}) + 1;
}

// The rows either side of a row that its smoothed step takes in: a window of rows keeps single
// rows of texture from showing as stripes.
int SeamReach(int H) { return std::max(2, H / 64); }

// The second pass on row y of H: the steps of the rows within reach, weighted by their counts.
void SmoothSeamRow(int H, int y, const double* diff, const int* seen, double* smooth) {
    const int reach = SeamReach(H);
    double s[3] = {0, 0, 0};
    double weight = 0;
    for (int k = std::max(0, y - reach); k <= std::min(H - 1, y + reach); ++k) {
        if (!seen[size_t(k)]) continue;
        for (int c = 0; c < 3; ++c) s[c] += diff[size_t(k) * 3 + c] * seen[size_t(k)];
        weight += seen[size_t(k)];
    }
    for (int c = 0; c < 3; ++c) smooth[size_t(y) * 3 + c] = weight > 0 ? s[c] / weight : 0.0;
}

// The shares of each of W columns, the same on every row, and the columns they move.
void SeamShares(int W, int seamA, int seamB, SeamBrightness& m) {
    const int middle = W / 2;
    m.shareA.resize(size_t(W));
    m.shareB.resize(size_t(W));
    for (int x = 0; x < W; ++x) {
        m.shareA[size_t(x)] =
            x <= seamA ? 1.0 : std::clamp(double(middle - x) / std::max(1, middle - seamA), 0.0, 1.0);
        m.shareB[size_t(x)] =
            x >= seamB ? 1.0 : std::clamp(double(x - middle) / std::max(1, seamB - middle), 0.0, 1.0);
    }
    // Only the columns of a non-zero share are touched: shot A's up to the middle, shot B's from it.
    m.endA = 0;
    m.beginB = W;
    for (int x = 0; x < W; ++x) {
        if (m.shareA[size_t(x)] > 0) m.endA = x + 1;
        if (m.shareB[size_t(x)] > 0 && m.beginB == W) m.beginB = x;
    }
}

}  // namespace

SeamBrightness MeasureSeamBrightness(const StitchImage& a, const StitchImage& b, int seamA, int seamB,
                                     int halfWidth) {
    SeamBrightness m;
    const int W = a.Width(), H = std::min(a.Height(), b.Height());
    if (W <= 0 || H <= 0 || !a.SameSize(b)) return m;
    // Per row: mean colour of both strips where both show the scene.
    std::vector<double> diff(size_t(H) * 3, 0.0);
    m.smooth.assign(size_t(H) * 3, 0.0);
    std::vector<int> seen(size_t(H), 0);
    // Each row's sums are its own: both passes run on several threads with the same result. The
    // strips are narrow, so the rows of many pixels decide whether threads are worth it.
    const int64_t work = int64_t(W) * H;
    ForEachRow(
        H, [&](int32_t y) { MeasureSeamRow(a, b, seamA, seamB, halfWidth, y, diff.data(), seen.data()); },
        nullptr, work);
    ForEachRow(
        H, [&](int32_t y) { SmoothSeamRow(H, y, diff.data(), seen.data(), m.smooth.data()); }, nullptr, work);
    SeamShares(W, seamA, seamB, m);
    return m;
}

bool SeamBrightness::ShiftA(int x, int y, uint8_t* p) const {
    if (x >= endA || y < 0 || size_t(y) * 3 >= smooth.size()) return false;
    const double* d = &smooth[size_t(y) * 3];
    const double fa = shareA[size_t(x)];
    if ((d[0] == 0 && d[1] == 0 && d[2] == 0) || fa <= 0 || !(p[0] | p[1] | p[2])) return true;
    double shift[3];
    for (int c = 0; c < 3; ++c) shift[c] = 0.5 * fa * d[c];
    ShiftPixel(p, shift);
    return true;
}

bool SeamBrightness::ShiftB(int x, int y, uint8_t* q) const {
    if (x < beginB || x >= int(shareB.size()) || y < 0 || size_t(y) * 3 >= smooth.size()) return false;
    const double* d = &smooth[size_t(y) * 3];
    const double fb = shareB[size_t(x)];
    if ((d[0] == 0 && d[1] == 0 && d[2] == 0) || fb <= 0 || !(q[0] | q[1] | q[2])) return true;
    double shift[3];
    for (int c = 0; c < 3; ++c) shift[c] = -(0.5 * fb * d[c]);
    ShiftPixel(q, shift);
    return true;
}

void MatchSeamBrightness(const StitchImage& a, const StitchImage& b, StitchImage& outA, StitchImage& outB,
                         int seamA, int seamB, int halfWidth) {
    const int W = a.Width(), H = std::min(a.Height(), b.Height());
    if (W <= 0 || H <= 0 || !a.SameSize(b) || !outA.SameSize(a) || !outB.SameSize(b)) return;
    if (&outA != &a) outA = a;
    if (&outB != &b) outB = b;
    const SeamBrightness m = MeasureSeamBrightness(outA, outB, seamA, seamB, halfWidth);
    ForEachRow(
        H,
        [&](int32_t y) {
            uint8_t* ra = outA.Row(y);
            uint8_t* rb = outB.Row(y);
            for (int x = 0; x < m.endA; ++x) m.ShiftA(x, y, ra + size_t(x) * 4);
            for (int x = m.beginB; x < W; ++x) m.ShiftB(x, y, rb + size_t(x) * 4);
        },
        nullptr, int64_t(W) * H);
}

int32_t Stitch::RenderTiles() {
    const StitchImage* order[3] = {images_[0], images_[1], images_[2]};
    if (firstImage_ == 2) {
        order[0] = images_[1];
        order[1] = images_[2];
        order[2] = images_[0];
    } else if (firstImage_ == 3) {
        order[0] = images_[2];
        order[1] = images_[0];
        order[2] = images_[1];
    }
    for (const StitchImage* image : order)
        if (!image || image->Width() < 2 || image->Height() < 2) return kInvalidArg;
    const int W = tileSize;
    if (W < 48 || W > 16384) return kInvalidArg;
    seamsMeasured_ = false;
    if (ReportProgress(0)) return kNotCompleted;
    // The tiles are rendered in place (black where no shot reaches), their seams' brightness
    // measured from them. A new tile's pixels are left as they come: each row is cleared by the
    // thread that draws it, so the pages are first touched on many threads, not by one.
    try {
        for (int i = 0; i < 3; ++i) {
            if (!tiles_[i] || tiles_[i]->Width() != W || tiles_[i]->Height() != W) {
                tiles_[i] = std::make_unique<StitchImage>();
                tiles_[i]->CreateUncleared(W, W);
            }
        }
    } catch (const std::bad_alloc&) {
        for (auto& t : tiles_) t.reset();
        return kOutOfMemory;
    }
    const float centre = float(W / 2);
    // The final tiles: the projection exact on a grid of columns, interpolated between. The
    // error grows with the step squared over the tile size: a step of W / 256 (8 at 2048) keeps
    // it near a hundredth of a pixel.
    // Seam n ends at image n + 1: image 1 takes seam 3's correction, image 2 seam 1's, image 3
    // seam 2's. The corrections are in units of a 900-pixel tile, the offsets are scaled here.
    const int seamOf[3] = {2, 0, 1};
    CorrectedRows renders[3];
    for (int i = 0; i < 3; ++i) {
        LensBlock block{lens_[0], lens_[1], lens_[2], lens_[3], lens_[4], offsets_[i] * W * (1.0 / 900.0)};
        LensProjector projector;
        projector.SetCorrectedGrid(std::clamp(W / 256, 1, 8));
        projector.SetSource(order[i]);
        projector.SetTarget(tiles_[i].get());
        const StitchRect whole{0, 0, W, W};
        const int s = seamOf[i];
        renders[i] = projector.PrepareCorrected(&whole, block, centre, centre, true, knots_, corrections_[s],
                                                corrections_[s + 3]);
    }
    // The seams' brightness is measured here, smoothed and applied as the composition reads the
    // tiles (the values of MeasureSeamBrightness): each pixel the picture takes is moved as
    // MatchSeamBrightness moves it (tile i's left part by the seam with tile i + 1, its right part by the
    // seam with tile i - 1; every strip measured is one no other seam moves), and the tiles' other pixels are
    // never touched.
    const int left = W / 6, right = 5 * W / 6, half = W / 10;
    std::vector<double>* diff = seamSteps_;
    std::vector<int>* seen = seamCounts_;
    try {
        for (int i = 0; i < 3; ++i) {
            diff[i].assign(size_t(W) * 3, 0.0);
            seen[i].assign(size_t(W), 0);
            seams_[i] = SeamBrightness();
            seams_[i].smooth.assign(size_t(W) * 3, 0.0);
        }
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    // Row y of the three tiles, then the first pass of the three seams on that row: one share of
    // rows for the whole render, and each strip measured while its row is fresh. The progress
    // steps of the three tiles come at a third, two thirds and all of the rows.
    const size_t rowBytes = size_t(W) * 4;
    // The tiles are drawn for the output set now (all their columns without one).
    cutWidth_ = output_ ? output_->Width() : 0;
    cutHeight_ = output_ ? output_->Height() : 0;
    const bool cut = cutWidth_ > 0 && cutHeight_ > 0;
    int finished = 0;
    bool cancelled = false;
    // The rows no thread drew read as black, as in a tile not drawn yet (after a cancel, or a row
    // whose tables could not be had).
    const auto clearUndrawn = [&] {
        for (int i = 0; i < 3; ++i)
            for (int y = finished; y < W; ++y) std::memset(tiles_[i]->Row(y), 0, rowBytes);
    };
    try {
        ForEachRow(
            W,
            [&](int32_t y) {
                // Only the columns the seams' measure and the composition read are drawn.
                int from = 0, to = W;
                if (cut) {
                    ComposedColumns(W, cutWidth_, cutHeight_, y, from, to);
                    from = std::clamp(std::min(from, left - half), 0, W);
                    to = std::clamp(std::max(to, right + half + 1), from, W);
                }
                for (int i = 0; i < 3; ++i) {
                    std::memset(tiles_[i]->Row(y), 0, rowBytes);
                    renders[i].Render(y, from, to);
                }
                for (int i = 0; i < 3; ++i)
                    MeasureSeamRow(*tiles_[i], *tiles_[(i + 1) % 3], left, right, half, y, diff[i].data(),
                                   seen[i].data());
            },
            [&](int32_t y) {
                finished = y + 1;
                for (int i = 0; i < 3; ++i)
                    if (finished == (i + 1) * W / 3 && ReportProgress(10 + 25 * (i + 1))) cancelled = true;
                return !cancelled;
            },
            int64_t(W) * W);
    } catch (...) {
        clearUndrawn();
        throw;
    }
    if (cancelled) {
        clearUndrawn();
        return kNotCompleted;
    }
    for (int i = 0; i < 3; ++i) SeamShares(W, left, right, seams_[i]);
    seamsMeasured_ = true;
    return ReportProgress(100) ? kNotCompleted : kOk;
}

void Stitch::ComposeEquirect() {
    const StitchImage* tiles[3];
    for (int i = 0; i < 3; ++i) tiles[i] = tiles_[i] ? tiles_[i].get() : images_[i];
    const bool shifted = seamsMeasured_ && tiles_[0] && tiles_[1] && tiles_[2];
    if (!output_ || !tiles[0] || !tiles[1] || !tiles[2]) return;
    // Tiles drawn for an output of another size lack columns this one reads: they are drawn again.
    if (shifted && (cutWidth_ != 0 || cutHeight_ != 0) &&
        (cutWidth_ != output_->Width() || cutHeight_ != output_->Height())) {
        if (RenderTiles() != kOk) return;
        for (int i = 0; i < 3; ++i) tiles[i] = tiles_[i].get();
    }
    const int W = tiles[0]->Width();
    for (int i = 1; i < 3; ++i)
        if (tiles[i]->Width() != W || tiles[i]->Height() != tiles[0]->Height()) return;
    const int outW = output_->Width(), outH = output_->Height();
    const int a = (2 * W) / 3, q = W / 6, l = outH / 6;
    const int tileH = tiles[0]->Height();
    // Tile columns outside the tile (a tile narrower than the sectors need) read as black.
    // Tile i is the first of seam i and the second of seam i - 1: its columns before the first
    // seam's endA move by that seam, those from the second's beginB by that one.
    // Inlined into both loops: a call would save and restore registers for every pixel.
    auto fetch = [&](int i, int x, int y) __attribute__((always_inline))->uint32_t {
        const StitchImage* t = tiles[i];
        if (x < 0 || x >= t->Width() || y < 0 || y >= tileH) return 0;
        uint32_t p;
        std::memcpy(&p, t->Pixel(x, y), 4);
        if (!shifted || !(p & 0xFFFFFFu)) return p;
        const SeamBrightness& first = seams_[i];
        const SeamBrightness& second = seams_[(i + 2) % 3];
        double shift[3];
        if (x < first.endA) {
            const double* d = &first.smooth[size_t(y) * 3];
            const double f = first.shareA[size_t(x)];
            if (f > 0 && (d[0] != 0 || d[1] != 0 || d[2] != 0)) {
                for (int c = 0; c < 3; ++c) shift[c] = 0.5 * f * d[c];
                p = ShiftedPixel(p, shift);
            }
        } else if (x >= second.beginB) {
            const double* d = &second.smooth[size_t(y) * 3];
            const double f = second.shareB[size_t(x)];
            if (f > 0 && (d[0] != 0 || d[1] != 0 || d[2] != 0)) {
                for (int c = 0; c < 3; ++c) shift[c] = -(0.5 * f * d[c]);
                p = ShiftedPixel(p, shift);
            }
        }
        return p;
    };
    auto read = [&](int i, int x, int y, uint8_t* out) {
        const uint32_t p = fetch(i, x, y);
        out[0] = uint8_t(p), out[1] = uint8_t(p >> 8), out[2] = uint8_t(p >> 16);
    };
    // Rows on several threads; the seam dither is a value of each pixel's own.
    ForEachRow(
        outH,
        [&](int32_t y) {
            // The seams' steps of this row, smoothed over the rows about it: the row's own values.
            if (shifted && y < tileH)
                for (int i = 0; i < 3; ++i)
                    SmoothSeamRow(tileH, y, seamSteps_[i].data(), seamCounts_[i].data(),
                                  seams_[i].smooth.data());
            const int w = BlendHalfWidth(y, outH);
            uint8_t* row = output_->Row(y);
            // A run of columns outside the seams' blends from one tile, copied (and moved by the
            // tile's seam steps) a run at a time: the bytes of the per-pixel path below.
            const auto run = [&](int x, int end, int tile, int column) {
                const StitchImage* t = tiles[tile];
                if (column < 0 || column + (end - x) > t->Width() || y >= tileH) return false;
                const uint8_t* src = t->Pixel(column, y);
                uint8_t* dst = row + size_t(x) * 4;
                const SeamBrightness& first = seams_[tile];
                const SeamBrightness& second = seams_[(tile + 2) % 3];
                static const double kNone[3] = {0, 0, 0};
                for (int c = column, last = column + (end - x); c < last;) {
                    int to = last;
                    const double* share = nullptr;
                    const double* step = kNone;
                    bool negate = false;
                    if (shifted && c < first.endA) {
                        to = std::min(last, first.endA);
                        share = first.shareA.data() + c;
                        step = &first.smooth[size_t(y) * 3];
                    } else if (shifted && c >= second.beginB) {
                        share = second.shareB.data() + c;
                        step = &second.smooth[size_t(y) * 3];
                        negate = true;
                    } else if (shifted) {
                        to = std::min(last, second.beginB);
                    }
                    const int n = to - c;
                    if (share)
                        ShiftedCopy(src, dst, n, share, negate, step);
                    else
                        ShiftedCopy(src, dst, n, nullptr, false, kNone);
                    src += size_t(n) * 4;
                    dst += size_t(n) * 4;
                    c = to;
                }
                return true;
            };
            for (int x = 0; x < outW; ++x) {
                const bool blend = (x >= a - w && x <= a + w) || (x >= 2 * a - w && x <= 2 * a + w) ||
                                   x >= outW - 1 - w || x <= w;
                if (!blend) {
                    // To the next blend or the end of the tile's sector.
                    int end = x < a ? a - w : x < 2 * a ? 2 * a - w : outW - 1 - w;
                    end = std::max(end, x + 1);
                    const int tile = x < a ? 2 : x < 2 * a ? 1 : 0;
                    const int column = q + x - (x < a ? 0 : x < 2 * a ? a : 2 * a);
                    if (run(x, end, tile, column)) {
                        x = end - 1;
                        continue;
                    }
                }
                uint8_t first[3], second[3];
                int tf, cf;
                if (x < a) {
                    tf = 2;
                    cf = q + x;
                } else if (x < 2 * a) {
                    tf = 1;
                    cf = q + x - a;
                } else {
                    tf = 0;
                    cf = q + x - 2 * a;
                }
                double e = -1;
                if (x >= a - w && x <= a + w) {
                    read(2, q + x, y, first);
                    read(1, q + x - a, y, second);
                    e = double(w + x - a) / (2 * w);
                } else if (x >= 2 * a - w && x <= 2 * a + w) {
                    read(1, q + x - a, y, first);
                    read(0, q + x - 2 * a, y, second);
                    e = double(w + x - 2 * a) / (2 * w);
                } else if (x >= outW - 1 - w) {
                    read(0, q + x - 2 * a, y, first);
                    read(2, l + x - outW + 1, y, second);
                    e = double(w + x - outW - 1) / (2 * w);
                } else if (x <= w) {
                    read(0, (5 * outH) / 6 + x, y, first);
                    read(2, q + x, y, second);
                    e = x / (2.0 * w) + 0.5;
                }
                uint8_t* o = row + size_t(x) * 4;
                if (e < 0) {
                    // The colour bytes from the tile, the output's fourth byte kept.
                    uint32_t kept;
                    std::memcpy(&kept, o, 4);
                    const uint32_t p = (fetch(tf, cf, y) & 0xFFFFFFu) | (kept & 0xFF000000u);
                    std::memcpy(o, &p, 4);
                    continue;
                }
                e = std::clamp(e, 0.0, 1.0);
                for (int c = 2; c >= 0; --c) {
                    double value =
                        StitchRandom::At(StitchRandom::kDefaultSeed, uint32_t(x), uint32_t(y), uint32_t(c)) +
                        (1 - e) * first[c] + e * second[c];
                    o[c] = uint8_t(std::clamp(int(value), 0, 255));
                }
            }
        },
        nullptr, int64_t(outW) * outH);
}

}  // namespace kuvo
