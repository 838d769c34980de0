#include "Stitch3Hemis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <tuple>
#include <vector>

#include "Progress.h"
#include "StitchCouple.h"
#include "object/Result.h"
#include "parallel/ParallelRows.h"
#include "stitch/circle/CircleFind.h"

namespace kuvo {
namespace {
bool CircleProgress(int percent, void*) { return ReportProgress(percent & 0xff) == 0; }
// The coarse lens search: first steps of radius (1/255 of itself), centre x (32/15 pixel), centre
// y and the offsets, each pass shrinking them to 4/7 of the pass before.
constexpr double kRadiusStepDivisor = 255.0;
constexpr double kCentreXStep = 32.0 / 15.0;
constexpr double kStepShrink = 4.0 / 7.0;
// Seam n joins shot n to shot n + 1 (the third closes the ring on shot 1).
const int kSeamFirst[3] = {0, 1, 2};
const int kSeamSecond[3] = {1, 2, 0};
// The coarse search's candidates are measured in at most this many lanes.
constexpr int kSearchLanes = 16;
}  // namespace

// ---- seam analyser ----------------------------------------------------------------------------

void Special3HemisAnalyzer::SetImages(const StitchImage* const images[3]) {
    for (int i = 0; i < 3; ++i) images_[i] = images[i];
}

double Special3HemisAnalyzer::Analyze(double values[3], int a, int b) {
    for (const StitchImage* image : images_)
        if (!image) return -1.0;
    StitchImage &T1 = tiles_[0], &T2 = tiles_[1];
    try {
        for (StitchImage& tile : tiles_)
            if (tile.Width() != a || tile.Height() != a) tile.Create(a, a);
        if (!renderer_) renderer_ = std::make_unique<ImageTrf_3HCFin>();
        if (!measure_) measure_ = std::make_unique<RegionDifference>();
    } catch (const std::bad_alloc&) {
        return -1.0;
    }
    const int W = T1.Width(), H = T1.Height();
    const StitchRect strip{W / 2 - b / 2, 0, W / 2 + b / 2, H};
    int top = int(H * 0.2f), bottom = int(H * 0.95f);
    if (top < a / 16) top = a / 16;
    if (bottom + a / 16 > H) bottom = H - a / 16;
    renderer_->gridSpacing = b / 2;
    const double geometry[3] = {W / 2 - 1.0, W / 2 - 0.5, W / 2 - 0.5};
    renderer_->SetOutputGeometry(3, geometry);
    double seam[3];
    for (int n = 0; n < 3; ++n) {
        const int A = kSeamFirst[n], B = kSeamSecond[n];
        StitchResult ra = record_, rb = record_;
        double* offsetsA[3] = {&ra.offset, &ra.offset2, &ra.offset3};
        double* offsetsB[3] = {&rb.offset, &rb.offset2, &rb.offset3};
        // 300 columns of a 900-wide tile (60 degrees) bring the seam to the middle of the strip.
        *offsetsA[A] += 300;
        *offsetsB[B] -= 300;
        // Only the strip is rendered and measured: only the strip is cleared.
        for (StitchImage* tile : {&T1, &T2})
            for (int y = 0; y < H; ++y)
                std::memset(tile->Pixel(strip.left, y), 0, size_t(strip.right - strip.left) * 4);
        ImageTrf_3HCFin ia, ib;  // fresh renderers: each keeps the source rectangle of its shot
        for (auto [r, rec, shot, target] : {std::tuple{&ia, &ra, A, &T1}, std::tuple{&ib, &rb, B, &T2}}) {
            r->gridSpacing = b / 2;
            r->SetOutputGeometry(3, geometry);
            r->SetStitchResult(*rec, shot);
            r->SetImages(images_[shot], target);
            r->SetRegions(nullptr, &strip);
            r->Run();
        }
        measure_->SetEqualize(true);
        measure_->SetImages(&T1, &T2);
        const StitchRect window{strip.left, top, strip.right, bottom};
        measure_->SetRegions(window, window);
        int32_t sum = 0, count = 0, brightness = 0;
        measure_->Difference(sum, count, &brightness, true, false);
        seam[n] = double(sum) / (double(brightness) + 1.0);
    }
    const double total = seam[0] + seam[1] + seam[2];
    if (total < 100000.0) {
        for (int n = 0; n < 3; ++n) values[n] = seam[n];
        return total;
    }
    for (int n = 0; n < 3; ++n) values[n] = 100000.0;
    return 100000.0;
}

// ---- solver ------------------------------------------------------------------------------------

Stitch3Hemis::Stitch3Hemis() { std::memset(&result_, 0, sizeof result_); }

Stitch3Hemis::~Stitch3Hemis() = default;

void Stitch3Hemis::SetImages(const StitchImage* const images[3]) {
    for (int i = 0; i < 3; ++i) images_[i] = searchImages_[i] = images[i];
}

int32_t Stitch3Hemis::SetPrevious(const StitchResult& r) {
    lens_[0] = r.radius;
    lens_[1] = r.centreX;
    lens_[2] = r.centreY;
    lens_[3] = r.rotation * 1000.0;
    lens_[4] = r.exponent * 1000.0;
    lens_[5] = r.offset;
    lens_[6] = r.offset2;
    lens_[7] = r.offset3;
    result_ = r;
    return kOk;
}

int32_t Stitch3Hemis::FindCircles() {
    for (const StitchImage* image : images_)
        if (!image) return kInvalidArg;
    if (!images_[0]->SameSize(*images_[1]) || !images_[0]->SameSize(*images_[2])) return kInvalidArg;
    CircleImage pictures[3];
    const CircleImage* list[3];
    for (int i = 0; i < 3; ++i) {
        pictures[i].bits = images_[i]->Bits();
        pictures[i].width = images_[i]->Width();
        pictures[i].height = images_[i]->Height();
        pictures[i].rowBytes = ptrdiff_t(images_[i]->RowBytes());
        pictures[i].format = FourCC("BGRA");
        list[i] = &pictures[i];
    }
    CircleResult found{};
    CircleFind finder;
    const kvResult searched =
        CircleFind::ResultCode(finder.FindCircles(list, 3, found, &CircleProgress, nullptr));
    if (searched != kOk) return searched;
    // No edge, no circle: nothing to start the search from.
    if (found.horizontalRadius <= 0) return kInvalidArg;
    result_.radius = lens_[0] = found.horizontalRadius;
    result_.centreX = lens_[1] = found.centreX;
    result_.centreY = lens_[2] = found.centreY;
    result_.exponent = 0.28;
    lens_[4] = 280;
    result_.rotation = lens_[3] = 0;
    result_.offset = result_.offset2 = result_.offset3 = 0;
    lens_[5] = lens_[6] = lens_[7] = 0;
    return kOk;
}

void Stitch3Hemis::SeamWindows(int n, int s, int p, int& xA0, int& xA1, int& xB0, int& xB1) {
    const int h = s / 2;  // toward 0
    const int h2 = h - s;
    const int half = p / 2;
    xA0 = n / 6 - half + h;
    xA1 = n / 6 + half + h;
    xB0 = 5 * n / 6 - half + h2;
    xB1 = 5 * n / 6 + half + h2;
    if (xA0 < 0) {
        xA0 = 0;
        xA1 = p;
    }
    if (xB1 > n) {
        xB0 = n - p;
        xB1 = n;
    }
}

double Stitch3Hemis::EvaluateShift(SeamWork& work, int n, int b, int s, int p, int top, int bottom,
                                   bool skipBlack) {
    int xA0, xA1, xB0, xB1;
    SeamWindows(b, s, p, xA0, xA1, xB0, xB1);
    // Windows of different widths (one clipped at a tile edge) cannot be compared.
    const int w = std::min(xA1 - xA0, xB1 - xB0);
    work.measure.SetImages(work.tiles[kSeamFirst[n]].get(), work.tiles[kSeamSecond[n]].get());
    work.measure.SetRegions(StitchRect{xA0, top, xA0 + w, bottom}, StitchRect{xB0, top, xB0 + w, bottom});
    int32_t sum = 0, count = 0, brightness = 0;
    work.measure.Difference(sum, count, &brightness, true, skipBlack);
    const double bright = brightness > 0 ? double(brightness) : 1.0;
    return (s / (b / 6.0) + 2000000) * (double(sum) / bright) * count * 5e-7;
}

bool Stitch3Hemis::PrepareWorks(size_t count, int b) {
    try {
        while (works_.size() < count) works_.push_back(std::make_unique<SeamWork>());
        for (auto& work : works_)
            for (auto& tile : work->tiles) {
                if (tile && tile->Width() != b) tile.reset();
                if (!tile) tile = std::make_unique<StitchImage>(b, b);
            }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

double Stitch3Hemis::SeamCost(int pass, double* v, int b, int p, int c, int lowerPercent, int upperPercent) {
    if (!PrepareWorks(1, b)) return -1.0;
    return SeamCostIn(*works_[0], pass, v, b, p, c, lowerPercent, upperPercent);
}

double Stitch3Hemis::SeamCostIn(SeamWork& work, int pass, double* v, int b, int p, int c, int lowerPercent,
                                int upperPercent) {
    if (pass > 1) c = 1;
    const double block[6] = {v[0], v[1], v[2], v[3], v[4], 0.0};
    const int third = b / 3, e = (2 * b) / 3;
    for (int i = 0; i < 3; ++i) {
        if (!flags_[i]) continue;
        ImageTrf_Equirect r;  // its source rectangle follows shot i
        r.SetHalfSize(float(b * 0.5), float(b * 0.5));
        r.SetParameters(6, block);
        r.SetImages(searchImages_[i], work.tiles[i].get());
        const StitchRect parts[4] = {
            {0, 0, third, b - 4}, {e, 0, b, b - 4}, {0, b - 4, third, b}, {e, b - 4, b, b}};
        for (int k = 0; k < 4; ++k) {
            r.gridSpacing = k < 2 ? 4 : 1;
            r.SetRegions(nullptr, &parts[k]);
            r.Run();
        }
    }
    work.measure.SetEqualize(true);
    const int step = p > 2 ? 2 : 1;
    const int top = int(b * lowerPercent * 0.01), bottom = int(b * upperPercent * 0.01);
    double cost[3] = {0, 0, 0};
    int shift[3] = {int(v[5]), int(v[6]), int(v[7])};
    for (int n = 0; n < 3; ++n) {
        if (!flags_[n]) continue;
        const int s0 = int(v[5 + n]);
        double best = 1000000.0;
        int bestShift = s0;
        auto consider = [&](int s, bool skipBlack) {
            double value = EvaluateShift(work, n, b, s, p, top, bottom, skipBlack);
            if (value < best) {
                best = value;
                bestShift = s;
            }
        };
        for (int s = s0 - c; s <= s0 + c; s += step) consider(s, n == 1);
        if (step == 2) {
            const int b0 = bestShift;
            if (std::abs(b0 - 1) > 1) consider(b0 - 1, false);
            if (std::abs(b0 + 1) > 1) consider(b0 + 1, false);
            consider(-1, false);
            consider(1, false);
        }
        cost[n] = best;
        shift[n] = bestShift;
    }
    double total = cost[0] + cost[1] + cost[2];
    if (flags_[0] && flags_[1] && flags_[2] && shift[0] + shift[1] + shift[2] != 0) {
        // The three shifts must close around the ring: one of them takes the closing value.
        double closing[3];
        int closingShift[3];
        for (int n = 0; n < 3; ++n) {
            closingShift[n] = -(shift[(n + 1) % 3] + shift[(n + 2) % 3]);
            closing[n] = std::abs(closingShift[n]) < b / 6
                             ? EvaluateShift(work, n, b, closingShift[n], p, top, bottom, false)
                             : 10000.0;
        }
        const double A = closing[0] + cost[1] + cost[2];
        const double B = cost[0] + closing[1] + cost[2];
        const double C = cost[0] + cost[1] + closing[2];
        if (C <= A && C <= B) {
            shift[2] = closingShift[2];
            total = C;
        } else if (B <= A && B <= C) {
            shift[1] = closingShift[1];
            total = B;
        } else {
            shift[0] = closingShift[0];
            total = A;
        }
    }
    for (int n = 0; n < 3; ++n) v[5 + n] = shift[n];
    return total;
}

void Stitch3Hemis::ReleaseWork() { works_.clear(); }

double Stitch3Hemis::CoarseSearch(int, int lowerPercent, int upperPercent, int mode) {
    const double cx0 = result_.centreX, cy0 = result_.centreY;
    const double w = result_.radius * 180.0 / (lensCoverage_ - 4);
    result_.radius = result_.radius * 180.0 / lensCoverage_;
    int level = 96;
    double g = 900.0 / level;
    double sr = result_.radius / kRadiusStepDivisor, sx = kCentreXStep, sy = 3.2, sm = 5.0;
    int R = 3, Rx = 5, Ry = 3, Rm = 3;
    const int c = mode == 16 ? 2 : 18;
    int passes = 0;
    for (double t = sr; t > minimumStep_ && passes < 64; t *= 4.0 / 7.0) ++passes;
    passes = std::max(passes, 1);
    double best = 100000.0;
    int pass = 0;
    do {
        ++pass;
        best = 100000.0;
        g = 900.0 / level;
        const double centre[8] = {result_.radius,          result_.centreX,         result_.centreY,
                                  result_.rotation * 1000, result_.exponent * 1000, result_.offset / g,
                                  result_.offset2 / g,     result_.offset3 / g};
        for (int i = -R; i <= R; i += 2) {
            const int percent = ((100 * (i + R)) / passes) / (2 * R) + (100 * (pass - 1)) / passes;
            if (ReportProgress(percent)) {
                ReleaseWork();
                cancelled_ = true;
                return 1.0;
            }
            // The candidates of this radius, measured on several threads (each with its own
            // work tiles); the best is taken in the order of the loops, the first of equals.
            std::vector<std::array<double, 8>> candidates;
            for (int j = -Rx; j <= Rx; j += 2)
                for (int k = -Ry; k <= Ry; k += 2)
                    for (int m = -Rm; m <= Rm; m += 2) {
                        std::array<double, 8> v;
                        std::copy(centre, centre + 8, v.begin());
                        v[0] += i * sr;
                        v[1] += j * sx;
                        v[2] += k * sy;
                        v[3] += m * sm;
                        if (v[1] - v[0] < cx0 - w || v[1] + v[0] > cx0 + w || v[2] - v[0] < cy0 - w ||
                            v[2] + v[0] > cy0 + w)
                            continue;
                        candidates.push_back(v);
                    }
            const int count = int(candidates.size());
            const int lanes = std::min(count, kSearchLanes);
            std::vector<double> costs(candidates.size(), -1.0);
            if (PrepareWorks(size_t(lanes), level))
                ForEachRow(lanes, [&](int32_t lane) {
                    for (int n = lane; n < count; n += lanes)
                        costs[size_t(n)] =
                            SeamCostIn(*works_[size_t(lane)], pass, candidates[size_t(n)].data(), level,
                                       level / 8, c, lowerPercent, upperPercent);
                });
            for (int n = 0; n < count; ++n) {
                const double cost = costs[size_t(n)];
                const std::array<double, 8>& v = candidates[size_t(n)];
                if (cost < best) {
                    best = cost;
                    result_.radius = v[0];
                    result_.centreX = v[1];
                    result_.centreY = v[2];
                    result_.rotation = v[3] * 0.001;
                    result_.exponent = v[4] * 0.001;
                    result_.offset = v[5] * g;
                    result_.offset2 = v[6] * g;
                    result_.offset3 = v[7] * g;
                }
            }
        }
        const double f = kStepShrink;
        sr *= f;
        sx *= f;
        sy *= f;
        sm *= f;
        R = Rx = Ry = Rm = 1;
        if (pass == 1) level = 192;
    } while (sr > minimumStep_ && pass < 64);
    result_.knots[0] = 0;
    result_.knots[1] = 100;
    result_.knots[2] = 200;
    result_.knots[3] = 300;
    std::memset(result_.tables, 0, sizeof result_.tables);
    const double d1 = result_.offset, d3 = result_.offset3;
    const double o3 = -(d1 + 2 * d3) / 3;
    result_.offset3 = o3;
    result_.offset = o3 + d3;
    result_.offset2 = o3 + d1 + d3;
    ReleaseWork();
    if (ReportProgress(100)) {
        cancelled_ = true;
        return 1.0;
    }
    return best;
}

int32_t Stitch3Hemis::RefineSeams(double scale, int lowerPercent, int upperPercent, bool f1, bool f2,
                                  bool f3) {
    SetSeamRowBand(lowerPercent * 0.01, upperPercent * 0.01);
    std::unique_ptr<StitchCouple> couple(new (std::nothrow) StitchCouple());
    if (!couple) return kOutOfMemory;
    couple->toneMatching = 1;
    int32_t knots[4] = {0, 0, 0, 0};
    double tables[6][12] = {};
    const bool flags[3] = {f1, f2, f3};
    const double offsets[3] = {result_.offset, result_.offset2, result_.offset3};
    for (int n = 0; n < 3; ++n) {
        if (!flags[n]) continue;
        const int A = kSeamFirst[n], B = kSeamSecond[n];
        const double values[7] = {lens_[0], lens_[1], lens_[2], lens_[3], lens_[4], offsets[A], offsets[B]};
        couple->SetLensParameters(7, values);
        couple->SetImages(images_[A], images_[B]);
        int32_t r = couple->AlignSeam(900, knots, tables[n], tables[n + 3], scale);
        if (r < 0) return r;
    }
    std::copy(knots, knots + 4, result_.knots);
    std::memcpy(result_.tables, tables, sizeof tables);
    return kOk;
}

int32_t Stitch3Hemis::RefineOnSeams(StitchResult& lens) {
    for (const StitchImage* image : images_)
        if (!image) return kInvalidArg;
    if (!(lens.radius > 0)) return kInvalidArg;
    const double radius = lens.radius;
    // The seams are measured in renders about as large as the shots' circles.
    const int a = std::clamp((int(std::lround(2 * radius)) + 8) / 16 * 16, 256, 1280);
    // The neighbours of a lens are measured in this many lanes, each with its own analyser.
    constexpr int kNeighbours = 14 + 84, kLanes = 14;
    std::unique_ptr<Special3HemisAnalyzer[]> analyzers(new (std::nothrow) Special3HemisAnalyzer[kLanes]);
    if (!analyzers) return kOutOfMemory;
    // Radius, centre x, centre y, roll (radians) and the three offsets (five a degree).
    double v[7] = {lens.radius, lens.centreX, lens.centreY, lens.rotation,
                   lens.offset, lens.offset2, lens.offset3};
    // The search reaches no further than this from the lens it starts from (pixels of the shots;
    // the roll as far as it moves the circle's rim, an offset as far as it moves the seam): seams
    // that do not match anywhere near (shots out of order, say) leave the lens to the coarse search.
    constexpr double kReach = 24.0;
    const double start[7] = {v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
    const double reach[7] = {kReach,
                             kReach,
                             kReach,
                             kReach / radius,
                             5 * 90 / radius * kReach,
                             5 * 90 / radius * kReach,
                             5 * 90 / radius * kReach};
    const auto within = [&](const double* c) {
        for (int i = 0; i < 7; ++i)
            if (std::fabs(c[i] - start[i]) > reach[i]) return false;
        return true;
    };
    StitchResult base = lens;
    std::memset(base.tables, 0, sizeof base.tables);
    const auto cost = [&base](Special3HemisAnalyzer& analyzer, const double* c, int size) {
        StitchResult record = base;
        record.radius = c[0];
        record.centreX = c[1];
        record.centreY = c[2];
        record.rotation = c[3];
        record.offset = c[4];
        record.offset2 = c[5];
        record.offset3 = c[6];
        analyzer.SetRecord(record);
        double seams[3];
        return analyzer.Analyze(seams, size, 16);
    };
    // A scale space of the seams: the shots smoothed over a 32nd of the circle's radius (where the
    // coarse lens may be several pixels off and the sharp seams tell nothing), then over half as
    // much at each level while that is more than 5 pixels, then sharp.
    std::vector<double> levels{radius / 32};
    while (levels.back() / 2 > 5) levels.push_back(levels.back() / 2);
    levels.push_back(0.0);
    for (const double smoothing : levels) {
        if (ReportProgress(80)) return kNotCompleted;
        const int box = std::clamp(int(std::lround(smoothing)) | 1, 1, 21);
        StitchImage blurred[3];
        const StitchImage* shots[3] = {images_[0], images_[1], images_[2]};
        if (box > 1) {
            for (int i = 0; i < 3; ++i) {
                try {
                    blurred[i].Create(images_[i]->Width(), images_[i]->Height());
                } catch (const std::bad_alloc&) {
                    return kOutOfMemory;
                }
                BlurImage blur;
                blur.SetSource(images_[i]);
                blur.SetTarget(&blurred[i]);
                if (blur.BlurBox(box) != kOk) return kOutOfMemory;
                shots[i] = &blurred[i];
            }
        }
        for (int lane = 0; lane < kLanes; ++lane) analyzers[lane].SetImages(shots);
        // Steps in pixels of the shots (the roll as far as it moves the circle's rim, an offset as
        // far as it moves the seam), from half the level's smoothing (a pixel when sharp), halved
        // down to an eighth of it (a sixteenth of a pixel when sharp).
        const double scale = std::max(1.0, smoothing / 2);
        const double degreesPerPixel = 90.0 / radius;
        const double unit[7] = {scale,
                                scale,
                                scale,
                                scale / radius,
                                5 * degreesPerPixel * scale,
                                5 * degreesPerPixel * scale,
                                5 * degreesPerPixel * scale};
        double step = 1.0;
        // Blurred seams are measured in smaller renders: a pixel of the render at most a third of
        // the smoothing, a quarter of the sharp render's size at the least.
        int reduction = 1;
        while (reduction < 4 && 2 * reduction <= smoothing / 3) reduction *= 2;
        const int size = std::max(256, a / reduction / 16 * 16);
        double best = cost(analyzers[0], v, size);
        if (best < 0) return kOutOfMemory;
        int moves = 0;
        while (step >= (smoothing > 0 ? 0.25 : 1.0 / 16) && moves < 64) {
            // Each value a step up and down, and every pair of values moved together (the seams
            // of blurred shots lie in long valleys across the values); the sharp seams only the
            // radius together with either centre value (the pairs (0, 1) and (0, 2) come first).
            std::array<double, kNeighbours> costs;
            const int count = smoothing > 0 ? kNeighbours : 14 + 8;
            const auto neighbour = [&](int k, double* moved) {
                std::copy(v, v + 7, moved);
                if (k < 14) {
                    moved[k / 2] += (k % 2 ? 1 : -1) * step * unit[k / 2];
                } else {
                    // Two values together: the pair (i, j) with both signs.
                    int pair = (k - 14) / 4, i = 0;
                    while (pair >= 6 - i) pair -= 6 - i++;
                    const int j = i + 1 + pair, signs = (k - 14) % 4;
                    moved[i] += (signs & 1 ? 1 : -1) * step * unit[i];
                    moved[j] += (signs & 2 ? 1 : -1) * step * unit[j];
                }
            };
            ForEachRow(kLanes, [&](int32_t lane) {
                for (int k = lane; k < count; k += kLanes) {
                    double moved[7];
                    neighbour(k, moved);
                    costs[size_t(k)] = within(moved) ? cost(analyzers[size_t(lane)], moved, size) : -1.0;
                }
            });
            // The best that lowers the cost is taken, the first of equals as one thread would.
            int chosen = -1;
            for (int k = 0; k < count; ++k)
                if (costs[size_t(k)] >= 0 && costs[size_t(k)] < best) {
                    best = costs[size_t(k)];
                    chosen = k;
                }
            if (chosen >= 0) {
                double moved[7];
                neighbour(chosen, moved);
                std::copy(moved, moved + 7, v);
                ++moves;
            } else {
                step /= 2;
            }
        }
    }
    // The seams leave the turn of all three shots together open: the offsets keep their mean 0.
    const double mean = (v[4] + v[5] + v[6]) / 3;
    lens.radius = v[0];
    lens.centreX = v[1];
    lens.centreY = v[2];
    lens.rotation = v[3];
    lens.offset = v[4] - mean;
    lens.offset2 = v[5] - mean;
    lens.offset3 = v[6] - mean;
    return kOk;
}

int32_t Stitch3Hemis::Solve(CircleRecord& circle, int mode, int lowerPercent, int upperPercent) {
    for (const StitchImage* image : images_)
        if (!image || image->Width() < 32 || image->Height() < 32) return kInvalidArg;
    SetSeamRowBand(lowerPercent * 0.01, upperPercent * 0.01);
    bool C = true, S = true, R = true;
    if (mode == kMethodCircleOnly) {
        S = R = false;
    } else if (mode == kMethodRefine || mode == kMethodRefineSecond) {
        StitchResult kept;
        std::memset(&kept, 0, sizeof kept);
        kept.radius = result_.radius;
        kept.centreX = result_.centreX;
        kept.centreY = result_.centreY;
        kept.exponent = result_.exponent;
        kept.rotation = result_.rotation;
        result_ = kept;
        C = S = false;
        // Nothing to refine from: an empty previous result.
        if (!(result_.radius > 0)) return kInvalidArg;
    } else if (circle.r != 0) {
        C = false;
        std::memset(&result_, 0, sizeof result_);
        result_.radius = lens_[0] = circle.r;
        result_.centreX = lens_[1] = circle.x;
        result_.centreY = lens_[2] = circle.y;
        result_.exponent = 0.28;
        lens_[4] = 280;
        lens_[3] = lens_[5] = lens_[6] = lens_[7] = 0;
    }
    std::unique_ptr<Special3HemisAnalyzer> analyzer(new (std::nothrow) Special3HemisAnalyzer());
    if (!analyzer) return kOutOfMemory;
    if (C) {
        int32_t r;
        {
            ProgressRange range(25);
            r = FindCircles();
        }
        if (r != kOk) return r;
        circle.x = int32_t(result_.centreX);
        circle.y = int32_t(result_.centreY);
        circle.r = int32_t(result_.radius);
    }
    // The coarse search compares small renders: it works on blurred copies of the shots.
    StitchImage blurred[3];
    if (S || R) {
        try {
            for (int i = 0; i < 3; ++i) {
                blurred[i].Create(images_[i]->Width(), images_[i]->Height());
                BlurImage blur;
                blur.SetSource(images_[i]);
                blur.SetTarget(&blurred[i]);
                if (blur.BlurBox(13) != kOk) return kOutOfMemory;
                searchImages_[i] = &blurred[i];
            }
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        }
    }
    auto restore = [&](int32_t r) {
        for (int i = 0; i < 3; ++i) searchImages_[i] = images_[i];
        return r;
    };
    if (ReportProgress(30)) return restore(kNotCompleted);
    StitchResult R1;
    if (S) {
        SetPrevious(result_);
        SetSeamFlags(1, 1, 1);
        SetMinimumStep(0.2);
        cancelled_ = false;
        double cost;
        {
            ProgressRange range(50);
            cost = CoarseSearch(0, lowerPercent, upperPercent, mode);
        }
        if (cancelled_) return restore(kNotCompleted);
        if (cost < 0) return restore(kOutOfMemory);
        // The coarse search measures its seams in small renders of blurred shots, on a grid
        // of whole render columns: the lens is finished on the sharp seams at the shots' scale.
        const int32_t refined = RefineOnSeams(result_);
        if (refined != kOk) return restore(refined);
    } else if (mode == kMethodCircleOnly) {
        result_.radius *= 180.0 / 188.0;
    }
    R1 = result_;
    if (ReportProgress(80)) return restore(kNotCompleted);
    if (mode == kMethodCircleOnly) return restore(kOk);
    restore(kOk);
    for (auto& image : blurred) image = StitchImage();

    double d1[3] = {10000.0, 10000.0, 10000.0}, d2[3] = {10000.0, 10000.0, 10000.0};
    analyzer->SetImages(images_);
    analyzer->SetRecord(R1);
    analyzer->Analyze(d1, 512, 8);
    if (ReportProgress(85)) return kNotCompleted;
    SetPrevious(R1);
    // A seam that cannot be refined keeps the coarse result without corrections.
    if (RefineSeams(2.8, 15, 99, true, true, true) != kOk) result_ = R1;
    StitchResult R2 = result_;
    analyzer->SetRecord(R2);
    analyzer->Analyze(d2, 512, 8);
    if (ReportProgress(90)) return kNotCompleted;
    for (int n = 0; n < 3; ++n)
        if (!(d2[n] < d1[n])) {
            std::memset(result_.tables[n], 0, sizeof result_.tables[n]);
            std::memset(result_.tables[n + 3], 0, sizeof result_.tables[n + 3]);
        }
    if (ReportProgress(95)) return kNotCompleted;
    analyzer.reset();
    return ReportProgress(100) ? kNotCompleted : kOk;
}

}  // namespace kuvo
