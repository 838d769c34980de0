#include "Stitch2Hemis.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "Progress.h"
#include "SeamBands.h"
#include "SeamEvening.h"
#include "SeamStripSampler.h"
#include "ShiftSearch.h"
#include "Special2HemisAnalyzer.h"
#include "StitchPyramid.h"
#include "object/Result.h"
#include "parallel/ParallelRows.h"
#include "stitch/circle/CircleFind.h"

namespace kuvo {
namespace {

constexpr double kNoCost = 100000.0;
// The coarse lens grid: the first pass steps the radius by 1/165 of itself, and every further pass
// shrinks all steps to 4/7 of the pass before until the radius step is below 0.4 pixel.
constexpr double kRadiusStepOfRadius = 1.0 / 165.0;
constexpr double kStepShrink = 4.0 / 7.0;

void CopyImage(const StitchImage& from, StitchImage& to) {
    if (!to.SameSize(from)) to.Create(from.Width(), from.Height());
    std::memcpy(to.Bits(), from.Bits(), from.RowBytes() * from.Height());
}

bool CircleProgress(int phase, void*) { return ReportProgress(phase) == 0; }

// Gives the work its renders of w x h pixels (keeping those of that size; with `widthOnly` those
// of that width), its seam map and its measure. False when memory is short.
bool PrepareSeams(SeamWork& work, int w, int h, bool widthOnly) {
    try {
        for (std::unique_ptr<StitchImage>* seam : {&work.seam1, &work.seam2}) {
            if (*seam && ((*seam)->Width() != w || (!widthOnly && (*seam)->Height() != h))) seam->reset();
            if (!*seam) *seam = std::make_unique<StitchImage>(w, h);
        }
        if (!work.map) work.map = std::make_unique<SeamMap>();
        if (!work.measure) work.measure = std::make_unique<RegionDifference>();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Work objects for the rows of one search on several threads: a row takes one no other row uses
// meanwhile and gives it back at its end. Its works keep the second shot's seam renders: a pool
// serves one pass of a search over shots that stay as they are.
class SeamWorkPool {
public:
    // Null when memory is short.
    std::unique_ptr<SeamWork> Take() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!free_.empty()) {
                std::unique_ptr<SeamWork> work = std::move(free_.back());
                free_.pop_back();
                return work;
            }
        }
        std::unique_ptr<SeamWork> work(new (std::nothrow) SeamWork());
        if (work) work->keepSecond = true;
        return work;
    }
    void Give(std::unique_ptr<SeamWork> work) {
        std::lock_guard<std::mutex> hold(lock_);
        try {
            free_.push_back(std::move(work));
        } catch (const std::bad_alloc&) {
        }
    }

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<SeamWork>> free_;
};

// Mean brightness inside the circle against the frame outside it (beyond a margin). Circles
// that fill the whole frame have no outside to judge and pass.
bool LooksLikeFisheye(const StitchImage& image, const CircleResult& circle) {
    const double r = circle.horizontalRadius;
    const double inner = (r - 4) * (r - 4), outer = (r + 12) * (r + 12);
    double insideSum = 0, outsideSum = 0;
    long long inside = 0, outside = 0;
    for (int y = 0; y < image.Height(); y += 2) {
        const double dy = y - circle.centreY;
        for (int x = 0; x < image.Width(); x += 2) {
            const double dx = x - circle.centreX, d = dx * dx + dy * dy;
            const uint8_t* p = image.Pixel(x, y);
            const int value = p[0] + p[1] + p[2];
            if (d < inner) {
                insideSum += value;
                ++inside;
            } else if (d > outer) {
                outsideSum += value;
                ++outside;
            }
        }
    }
    const long long total = (long long)((image.Width() + 1) / 2) * ((image.Height() + 1) / 2);
    if (inside == 0) return false;
    if (outside * 50 < total) return true;
    const double insideMean = insideSum / inside, outsideMean = outsideSum / outside;
    return outsideMean < 0.5 * insideMean && outsideMean < 3 * 48;
}

}  // namespace

Stitch2Hemis::Stitch2Hemis() {
    std::memset(&input_, 0, sizeof input_);
    std::memset(&working_, 0, sizeof working_);
    std::memset(&sampler_, 0, sizeof sampler_);
}

Stitch2Hemis::~Stitch2Hemis() = default;

int32_t Stitch2Hemis::SetImages(StitchImage* first, StitchImage* second) {
    source1_ = first;
    source2_ = second;
    return kOk;
}

void Stitch2Hemis::StoreLens(const double lens[6]) {
    const double block[6] = {lens[0], lens[1], lens[2], lens[4], kTwoHemisphereExponent, lens[5]};
    std::copy(block, block + 6, block_);
    for (StitchResult* r : {&input_, &working_, &sampler_}) {
        r->radius = lens[0];
        r->centreX = lens[1];
        r->centreY = lens[2];
        r->exponent = kTwoHemisphereExponent;
        r->rotation = lens[4];
        r->offset = lens[5];
    }
}

int32_t Stitch2Hemis::SetLens(const StitchResult& record) {
    const double lens[6] = {record.radius,          record.centreX,  record.centreY,
                            kTwoHemisphereExponent, record.rotation, record.offset};
    StoreLens(lens);
    return kOk;
}

StitchResult& Stitch2Hemis::GetResult(StitchResult& record) {
    working_.exponent = kTwoHemisphereExponent;
    record.radius = working_.radius;
    record.centreX = working_.centreX;
    record.centreY = working_.centreY;
    record.exponent = kTwoHemisphereExponent;
    record.rotation = working_.rotation;
    record.offset = working_.offset;
    return record;
}

int32_t Stitch2Hemis::SetCircles(const CircleRecord& circle, StitchResult* record) {
    const double lens[6] = {
        double(circle.r), double(circle.x), double(circle.y), kTwoHemisphereExponent, 0, 0};
    StoreLens(lens);
    if (record) GetResult(*record);
    return kOk;
}

int32_t Stitch2Hemis::FindCircles(StitchResult* record) {
    if (!source1_ || !source2_) return kInvalidArg;
    if (!source1_->SameSize(*source2_)) return kInvalidArg;
    CircleImage images[2];
    const StitchImage* sources[2] = {source1_, source2_};
    for (int i = 0; i < 2; ++i) {
        images[i].bits = sources[i]->Bits();
        images[i].width = sources[i]->Width();
        images[i].height = sources[i]->Height();
        images[i].rowBytes = ptrdiff_t(sources[i]->RowBytes());
        images[i].format = FourCC("BGRA");
    }
    CircleResult found{};
    CircleFind finder;
    const kvResult searched =
        CircleFind::ResultCode(finder.FindCircles(&images[0], &images[1], found, &CircleProgress, nullptr));
    if (searched != kOk) return searched;
    // A circle without extent is no circle, and a fisheye shot is a bright disc on a dark
    // surround: a picture that is as bright outside the circle as inside is no fisheye shot.
    if (found.horizontalRadius <= 0) return kInvalidArg;
    if (!LooksLikeFisheye(*source1_, found) || !LooksLikeFisheye(*source2_, found)) return kInvalidArg;
    const double lens[6] = {double(found.horizontalRadius),
                            double(found.centreX),
                            double(found.centreY),
                            kTwoHemisphereExponent,
                            0,
                            0};
    StoreLens(lens);
    if (record) GetResult(*record);
    return kOk;
}

double Stitch2Hemis::SeamCost(const double* candidate, int a, int useBrightness, int top, int bottom) {
    return SeamCostIn(work_, candidate, a, useBrightness, top, bottom);
}

double Stitch2Hemis::SeamCostIn(SeamWork& work, const double* candidate, int a, int useBrightness, int top,
                                int bottom, int gridSpacing, bool narrow) const {
    if (!source1_ || !source2_) return -1.0;
    // A narrow render holds only the 16 columns about the dividing column, which it places at the
    // middle of its width: the second shot's mirrored column and every position stay those of
    // the render a pixels wide.
    const int width = narrow ? 16 : a;
    if (!PrepareSeams(work, width, 2 * a, !narrow)) return -1.0;
    SeamMap& m = *work.map;
    m.gridSpacing = gridSpacing;
    m.adaptive = false;
    const double geometry[3] = {a / 2 - 1.0, width / 2 - 0.5, a / 2 - 0.5};
    m.SetOutputGeometry(3, geometry);
    m.SetParameters(5, candidate);
    const StitchRect rect{width / 2 - 4, 0, width / 2 + 4, 2 * a};
    StitchRect source1{0, 0, source1_->Width(), source1_->Height()};
    StitchRect source2{0, 0, source2_->Width(), source2_->Height()};
    m.SetImages(source1_, work.seam1.get());
    m.SetRegions(&source1, &rect);
    m.SetHemisphere(1);
    if (m.Run() != kOk) return -1.0;
    // The second shot's render, the one the kept renders hold for this lens, seam and grid, or
    // made and kept.
    SeamWork::SecondRender* kept = nullptr;
    if (work.keepSecond)
        for (SeamWork::SecondRender& r : work.second)
            if (r.a == a && r.width == width && r.gridSpacing == gridSpacing &&
                std::memcmp(r.lens, candidate, sizeof r.lens) == 0)
                kept = &r;
    const size_t columnBytes = size_t(rect.Width()) * 4;
    if (kept) {
        for (int y = 0; y < 2 * a; ++y)
            std::memcpy(work.seam2->Pixel(rect.left, y), kept->pixels.data() + size_t(y) * columnBytes,
                        columnBytes);
    } else {
        m.SetImages(source2_, work.seam2.get());
        m.SetRegions(&source2, &rect);
        m.SetHemisphere(0);
        if (m.Run() != kOk) return -1.0;
        if (work.keepSecond) {
            try {
                if (work.second.size() < size_t(SeamWork::kSecondRendersKept)) work.second.emplace_back();
                SeamWork::SecondRender& r = work.second[size_t(work.nextSecond)];
                work.nextSecond = (work.nextSecond + 1) % SeamWork::kSecondRendersKept;
                r.a = 0;  // unusable until filled
                r.pixels.resize(columnBytes * size_t(2 * a));
                for (int y = 0; y < 2 * a; ++y)
                    std::memcpy(r.pixels.data() + size_t(y) * columnBytes, work.seam2->Pixel(rect.left, y),
                                columnBytes);
                std::memcpy(r.lens, candidate, sizeof r.lens);
                r.a = a;
                r.width = width;
                r.gridSpacing = gridSpacing;
            } catch (const std::bad_alloc&) {
                work.second.clear();
                work.nextSecond = 0;
            }
        }
    }

    // Even out the local colour of the two renders: half the mean difference over a running
    // window of rows is taken off one and given to the other.
    EvenSeamColours(*work.seam1, *work.seam2, rect.left, rect.right, a);

    work.measure->SetImages(work.seam1.get(), work.seam2.get());
    int32_t sumU = 0, countU = 0, brightU = 0, sumL = 0, countL = 0, brightL = 0;
    if (top) {
        StitchRect band{rect.left, 32, rect.right, a - 32};
        work.measure->SetRegions(band, band);
        work.measure->Difference(sumU, countU, &brightU, useBrightness != 0, true);
    }
    if (bottom) {
        StitchRect band{rect.left, a + 32, rect.right, 2 * a - 32};
        work.measure->SetRegions(band, band);
        work.measure->Difference(sumL, countL, &brightL, useBrightness != 0, true);
    }
    const double sum = double(sumU) + sumL;
    const int area = rect.Width() * rect.Height();
    if (useBrightness) {
        double denominator = double(brightU) + brightL + 1;
        return denominator > 0 ? sum / denominator : area * 700.0;
    }
    const int n = countU + countL + 1;
    return n > area / 2 ? sum / n : area * 700.0;
}

double Stitch2Hemis::CoarseSearch(int weighting, int, int, int top, int bottom, int mode) {
    if (mode < 0 || mode > 2) return -1.0;
    if (!source1_ || !source2_) return -1.0;
    StitchImage pristine1, pristine2;
    try {
        CopyImage(*source1_, pristine1);
        CopyImage(*source2_, pristine2);
    } catch (const std::bad_alloc&) {
        return -1.0;
    }
    BlurImage blur;
    working_.radius *= 180.0 / coverage_;
    double radiusStep = working_.radius * kRadiusStepOfRadius;
    double centreXStep = 3.2, centreYStep = 3.2, offsetStep = 4.0, rotationStep = 10.0;
    int rangeX = 3, rangeY = 3, rangeOffset = 3, rangeRotation = 3, rangeRadius = 5;
    int blurSize = 11;
    double best = kNoCost;
    bool firstPass = true;
    // Whether the shots are the pristine copies' (they are until the first pass blurs them).
    bool sharp = true;
    while (radiusStep > 0.4) {
        if (blurSize > 3) {
            blur.SetSource(&pristine1);
            blur.SetTarget(source1_);
            if (blur.BlurBox(blurSize) != kOk) return -1.0;
            blur.SetSource(&pristine2);
            blur.SetTarget(source2_);
            if (blur.BlurBox(blurSize) != kOk) return -1.0;
            sharp = false;
        } else if (!sharp) {
            CopyImage(pristine1, *source1_);
            CopyImage(pristine2, *source2_);
            sharp = true;
        }
        // The pass's works, which keep renders of these shots.
        SeamWorkPool works;
        best = kNoCost;
        // The pass's grid is centred on the lens accepted by the previous pass. Its candidates in
        // the grid's order, in groups of one centre position each.
        const StitchResult centre = working_;
        const int xValues = rangeX + 1, yValues = rangeY + 1;
        std::vector<std::array<double, 6>> candidates;
        for (int i = -rangeX; i <= rangeX; i += 2)
            for (int j = -rangeY; j <= rangeY; j += 2)
                for (int o = -rangeOffset; o <= rangeOffset; o += 2)
                    for (int t = -rangeRotation; t <= rangeRotation; t += 2)
                        for (int m = -rangeRadius; m <= rangeRadius; m += 2)
                            candidates.push_back(
                                {centre.radius + m * radiusStep, centre.centreX + i * centreXStep,
                                 centre.centreY + j * centreYStep, centre.rotation + t * rotationStep,
                                 centre.offset + o * offsetStep, kTwoHemisphereExponent});
        const int groups = xValues * yValues;
        const size_t perGroup = candidates.size() / size_t(groups);
        // The solver's own renders get the size a search on one thread leaves them in: the colour
        // matching after the search works in renders of that size.
        if (!PrepareSeams(work_, 256, 512, true)) {
            CopyImage(pristine1, *source1_);
            CopyImage(pristine2, *source2_);
            return -1.0;
        }
        // Each group's costs on a thread of its own; after each group in order, a failed cost
        // ends the search, and the first pass reports its progress.
        std::vector<double> costs(candidates.size(), -1.0);
        bool failed = false, cancelled = false;
        const bool going = ForEachRow(
            groups,
            [&](int32_t g) {
                std::unique_ptr<SeamWork> work = works.Take();
                if (!work) return;
                for (size_t k = size_t(g) * perGroup; k < size_t(g + 1) * perGroup; ++k) {
                    costs[k] = SeamCostIn(*work, candidates[k].data(), 256, weighting, top, bottom);
                    if (costs[k] < 0) break;
                }
                works.Give(std::move(work));
            },
            [&](int32_t g) {
                for (size_t k = size_t(g) * perGroup; k < size_t(g + 1) * perGroup; ++k)
                    if (costs[k] < 0) return !(failed = true);
                if (firstPass && ReportProgress((g + 1) * 100 / (xValues / 2 * yValues / 2)))
                    return !(cancelled = true);
                return true;
            });
        if (failed) {
            CopyImage(pristine1, *source1_);
            CopyImage(pristine2, *source2_);
            return -1.0;
        }
        if (cancelled || !going) return -1.0;
        for (size_t k = 0; k < candidates.size(); ++k) {
            if (costs[k] < best) {
                best = costs[k];
                working_.radius = candidates[k][0];
                working_.centreX = candidates[k][1];
                working_.centreY = candidates[k][2];
                working_.rotation = candidates[k][3];
                working_.offset = candidates[k][4];
            }
        }
        const double shrink = kStepShrink;
        radiusStep *= shrink;
        centreXStep *= shrink;
        centreYStep *= shrink;
        offsetStep *= shrink;
        rotationStep *= shrink;
        int w = (blurSize + 1) / 4;
        blurSize = w ? 2 * w + 1 : 3;
        rangeX = rangeY = rangeOffset = rangeRotation = rangeRadius = 1;
        firstPass = false;
    }
    if (!sharp) {
        CopyImage(pristine1, *source1_);
        CopyImage(pristine2, *source2_);
    }
    return best;
}

int32_t Stitch2Hemis::RefineOnSeam(StitchResult& lens) {
    if (!source1_ || !source2_ || !(lens.radius > 0)) return kInvalidArg;
    StitchImage* const full1 = source1_;
    StitchImage* const full2 = source2_;
    struct Restore {
        Stitch2Hemis* self;
        StitchImage *a, *b;
        ~Restore() { self->SetImages(a, b); }
    } restore{this, full1, full2};
    double v[6] = {lens.radius,   lens.centreX, lens.centreY,
                   lens.rotation, lens.offset,  kTwoHemisphereExponent};
    const double start[5] = {v[0], v[1], v[2], v[3], v[4]};
    // The search reaches no further than this from the lens it starts from (pixels of the shots;
    // the rotation as far as it moves the circle's rim).
    constexpr double kReach = 24.0;
    constexpr int kNeighbours = 18;
    // The seams are rendered at most this wide (their narrow renders 16 x 2a pixels, two to a
    // measuring thread), the neighbours measured in this many lanes.
    constexpr int kLargestSeam = 4096, kLanes = kNeighbours;
    std::vector<double> costs(kNeighbours);
    // A scale space of the seam: the shots smoothed over a sixteenth of their circle's radius
    // first (where the lens may be several pixels off and the sharp seam tells nothing), then
    // over half as much at each level down to a 128th, then sharp. Each level is the shots'
    // pyramid level of a power of two where its seam stays 256 pixels or more, blurred for the
    // rest of its smoothing; its seam is rendered at the scale of its shots (its discs as large
    // as their circles).
    const double radius = lens.radius;
    const auto reduction = [radius](double smoothing) {
        int n = 1;
        while ((2 * n <= smoothing / 3 && 2 * radius / (2 * n) >= 256) || 2 * radius / n > kLargestSeam)
            n *= 2;
        return n;
    };
    // The shots' halvings, down to the first level's reduction (the largest).
    int halvings = 0;
    while ((1 << halvings) < reduction(radius / 16) && halvings + 1 < StitchPyramid::kMaxLevels) ++halvings;
    StitchPyramid pyramid1, pyramid2;
    for (StitchPyramid* pyramid : {&pyramid1, &pyramid2}) {
        pyramid->SetSource(pyramid == &pyramid1 ? full1 : full2);
        pyramid->SetCopyFirstLevel(false);
        pyramid->SetLevelLimit(halvings + 1);
        if (halvings > 0 && pyramid->Build() != kOk) return kOutOfMemory;
    }
    for (const double smoothing : {radius / 16, radius / 32, radius / 64, radius / 128, 0.0}) {
        // The range the caller gave the refinement is already full: a report only asks whether
        // to go on.
        if (ReportProgress(100)) return kNotCompleted;
        int n = reduction(smoothing), level = 0;
        while ((1 << level) < n) ++level;
        StitchImage* shots[2] = {level ? pyramid1.GetLevel(level) : full1,
                                 level ? pyramid2.GetLevel(level) : full2};
        if (!shots[0] || !shots[1]) return kOutOfMemory;
        const int box = std::clamp(int(std::lround(smoothing / n)) | 1, 1, 21);
        StitchImage blurred[2];
        if (box > 1) {
            BlurImage blur;
            for (int i = 0; i < 2; ++i) {
                try {
                    blurred[i].Create(shots[i]->Width(), shots[i]->Height());
                } catch (const std::bad_alloc&) {
                    return kOutOfMemory;
                }
                blur.SetSource(shots[i]);
                blur.SetTarget(&blurred[i]);
                if (blur.BlurBox(box) != kOk) return kOutOfMemory;
                shots[i] = &blurred[i];
            }
        }
        SetImages(shots[0], shots[1]);
        // The level's works, which keep renders of these shots.
        SeamWorkPool works;
        // A reduced pixel's centre lies in the middle of its block.
        const auto reduced = [n](const double* full, double* out) {
            std::copy(full, full + 6, out);
            out[0] = full[0] / n;
            out[1] = (full[1] - (n - 1) * 0.5) / n;
            out[2] = (full[2] - (n - 1) * 0.5) / n;
            out[4] = full[4];
        };
        const int a = std::clamp((int(std::lround(2 * v[0] / n)) + 8) / 16 * 16, 256, kLargestSeam);
        // Steps in pixels of the shots, milliradians and panorama pixels: from twice the first
        // level's smoothing, and from the next levels' own (where the level before left the lens
        // within a quarter of its smoothing), halved down to an eighth of it (a sixteenth of a pixel
        // at the sharp level).
        const double scale = std::max(1.0, smoothing / 2);
        const double unit[5] = {scale, scale, scale, 1000.0 * scale / v[0], 0.8 * scale};
        double step = smoothing == radius / 16 ? 2.0 : 1.0;
        double t[6];
        reduced(v, t);
        double best = -1.0;
        if (std::unique_ptr<SeamWork> work = works.Take()) {
            best = SeamCostIn(*work, t, a, 0, 1, 1, 8, true);
            works.Give(std::move(work));
        }
        if (best < 0) return kOutOfMemory;
        while (step >= (smoothing > 0 ? 0.25 : 1.0 / 16)) {
            // The neighbours of the lens, measured on several threads: each value a step up and
            // down, and the radius moved together with either centre value (the seam of a scene
            // whose sky holds nothing keeps its ground where a larger circle sits higher). The
            // best that lowers the cost is taken, the first of equals as one thread would.
            bool failed = false;
            const auto neighbour = [&](int k, double* moved) {
                std::copy(v, v + 6, moved);
                if (k < 10) {
                    moved[k / 2] += (k % 2 ? 1 : -1) * step * unit[k / 2];
                } else {
                    const int centre = k < 14 ? 1 : 2, signs = (k - 10) % 4;
                    moved[0] += (signs & 1 ? 1 : -1) * step * unit[0];
                    moved[centre] += (signs & 2 ? 1 : -1) * step * unit[centre];
                }
            };
            ForEachRow(
                kLanes,
                [&](int32_t lane) {
                    std::unique_ptr<SeamWork> work = works.Take();
                    for (int k = lane; k < kNeighbours; k += kLanes) {
                        double moved[6], candidate[6];
                        neighbour(k, moved);
                        reduced(moved, candidate);
                        costs[size_t(k)] = work ? SeamCostIn(*work, candidate, a, 0, 1, 1, 8, true) : -1.0;
                    }
                    if (work) works.Give(std::move(work));
                },
                nullptr, kParallelPixels);
            for (int k = 0; k < kNeighbours; ++k) failed = failed || costs[size_t(k)] < 0;
            if (failed) return kOutOfMemory;
            int chosen = -1;
            for (int k = 0; k < kNeighbours; ++k) {
                double moved[6];
                neighbour(k, moved);
                bool inside = true;
                for (int i = 0; i < 5; ++i)
                    inside = inside && std::fabs(moved[i] - start[i]) <= kReach * unit[i] / scale;
                if (inside && costs[size_t(k)] < best) {
                    best = costs[size_t(k)];
                    chosen = k;
                }
            }
            if (chosen >= 0)
                neighbour(chosen, v);
            else
                step *= 0.5;
        }
    }
    lens.radius = v[0];
    lens.centreX = v[1];
    lens.centreY = v[2];
    lens.rotation = v[3];
    lens.offset = v[4];
    return kOk;
}

int32_t Stitch2Hemis::ColourMatch() {
    if (!source1_ || !source2_) return kInvalidArg;
    // The renders of the last seam cost, when there are any, keep their size here.
    try {
        if (!work_.seam1) work_.seam1 = std::make_unique<StitchImage>(512, 1024);
        if (!work_.seam2) work_.seam2 = std::make_unique<StitchImage>(512, 1024);
        if (!tone1_) tone1_ = std::make_unique<ToneMatcher>();
        if (!tone2_) tone2_ = std::make_unique<ToneMatcher>();
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    const int W = work_.seam1->Width(), H = work_.seam1->Height();
    const double geometry[3] = {W / 2.0, W / 2.0, W / 2.0};
    const double lens[5] = {block_[0], block_[1], block_[2], block_[3], block_[5]};
    const int d = (H * 9 / 10) / 2;
    const StitchRect rect{W / 2 - 30, H / 2 - d, W / 2 + 30, H / 2 + d};
    // One grid block across the seam, and nearly every block mapped pixel by pixel: the rows go
    // in bands to several threads.
    const auto render = [&](const StitchImage* shot, StitchImage* out, uint8_t hemisphere) {
        return RenderInBands(rect, rect.Width(), [&](ImageTrf_2HCFin& m, const StitchRect& band) {
            m.SetOutputGeometry(3, geometry);
            m.SetBlendWidth(30);
            m.SetParameters(5, lens);
            m.adaptive = true;
            m.gridSpacing = rect.Width();
            StitchRect whole{0, 0, shot->Width(), shot->Height()};
            m.SetImages(shot, out);
            m.SetRegions(&whole, &band);
            m.SetHemisphere(hemisphere);
            return m.Run();
        });
    };
    if (render(source1_, work_.seam1.get(), 1) != kOk) return kOutOfMemory;
    if (render(source2_, work_.seam2.get(), 0) != kOk) return kOutOfMemory;

    const StitchRect inclusive{rect.left, rect.top, rect.right - 1, rect.bottom - 1};
    tone1_->SetRegion(&inclusive);
    tone2_->SetRegion(&inclusive);
    tone1_->BuildHistogram(*work_.seam1);
    tone2_->BuildHistogram(*work_.seam2);
    tone1_->Measure(768, tone1_->Histogram(), toneStatistics_[0], toneStatistics_[2]);
    tone2_->Measure(768, tone2_->Histogram(), toneStatistics_[1], toneStatistics_[3]);
    adjustSecond_ = toneStatistics_[2] >= toneStatistics_[3] ? 1 : 0;
    ToneMatcher& adjust = adjustSecond_ ? *tone2_ : *tone1_;
    const ToneMatcher& reference = adjustSecond_ ? *tone1_ : *tone2_;
    StitchImage* image = adjustSecond_ ? source2_ : source1_;
    adjust.MatchTo(reference);
    const StitchRect all{0, 0, image->Width() - 1, image->Height() - 1};
    adjust.SetRegion(&all);
    adjust.SetSource(image);
    adjust.SetTarget(image);
    adjust.Apply();
    work_.seam1.reset();
    work_.seam2.reset();
    return kOk;
}

Optimization_2HSNP_Case::~Optimization_2HSNP_Case() = default;

int32_t Optimization_2HSNP_Case::SetControlPoints(int32_t count, const double* firstX, const double* firstY,
                                                  const double* secondX, const double* secondY) {
    if (uint32_t(count) > uint32_t(kMaxPairs) || !firstX || !firstY || !secondX || !secondY)
        return kInvalidArg;
    pairs_ = count;
    for (int i = 0; i < count; ++i) {
        firstX_[i] = firstX[i];
        firstY_[i] = firstY[i];
        secondX_[i] = secondX[i];
        secondY_[i] = secondY[i];
    }
    Forget();
    return kOk;
}

void Optimization_2HSNP_Case::Forget() {
    for (Projected& p : first_) p.used = false;
    for (Projected& p : second_) p.used = false;
    haveCost_ = false;
}

const Optimization_2HSNP_Case::Projected& Optimization_2HSNP_Case::Project(
    Projected (&kept)[kKeptProjections], int& next, const double (&key)[5], const LensBlock& block,
    const double* x, const double* y) {
    // The same bits, not equal values: a lens of -0.0 is kept apart from one of 0.0.
    for (const Projected& p : kept)
        if (p.used && std::memcmp(p.key, key, sizeof key) == 0) return p;
    Projected& p = kept[next];
    next = (next + 1) % kKeptProjections;
    p.used = true;
    std::memcpy(p.key, key, sizeof key);
    for (int i = 0; i <= pairs_; ++i) projector_->FisheyeToPanorama(block, x[i], y[i], p.x[i], p.y[i]);
    return p;
}

double Optimization_2HSNP_Case::Cost(const double* v) {
    if (!projector_) {
        projector_ = std::make_unique<LensProjector>();
        projector_->SetLongitudeScale(3.14159265358979323846);
        projector_->SetCentre(600.0f, 600.0f);
    }
    // The constraint pair hangs on the start and the radius.
    const double costKey[6] = {v[0], v[1], v[2], v[3], v[4], start_[1]};
    if (haveCost_ && std::memcmp(costKey, costKey_, sizeof costKey) == 0) return cost_;
    // The projector's panorama has 2400 pixels a turn; the offset is kept in the record's unit and
    // added to the first shot's points as the projector adds it.
    const LensBlock first{v[0], v[1], v[2], v[3], kTwoHemisphereExponent, 0.0};
    const double offset = OffsetToSphereUnits(v[4]);
    const LensBlock second{v[0], v[1], v[2], 0.0, kTwoHemisphereExponent, 0.0};
    const int m = pairs_;
    firstX_[m] = start_[1] - 15;
    firstY_[m] = 0.1 * v[0];
    secondX_[m] = start_[1] + 15;
    secondY_[m] = 0.1 * v[0];
    const double firstKey[5] = {v[0], v[1], v[2], v[3], start_[1]};
    const double secondKey[5] = {v[0], v[1], v[2], 0.0, start_[1]};
    const Projected& p1 = Project(first_, nextFirst_, firstKey, first, firstX_, firstY_);
    const Projected& p2 = Project(second_, nextSecond_, secondKey, second, secondX_, secondY_);
    double sum = 0;
    for (int i = 0; i <= m; ++i) {
        double x1 = p1.x[i] + offset, y1 = p1.y[i], x2 = p2.x[i], y2 = p2.y[i];
        if (x1 > 600)
            x1 -= 1200;
        else
            x2 -= 1200;
        if (i < m)
            sum += (y1 - y2) * (y1 - y2) + (x1 - x2) * (x1 - x2);
        else
            sum += 0.2 * ((y1 - y2) * (y1 - y2) +
                          (std::fabs(x1) - std::fabs(x2)) * (std::fabs(x1) - std::fabs(x2)));
    }
    const double cost = std::isfinite(sum) ? sum : -1.0;
    std::memcpy(costKey_, costKey, sizeof costKey);
    cost_ = cost;
    haveCost_ = true;
    return cost;
}

int32_t Optimization_2HSNP_Case::IsConverged() {
    double s = 0;
    for (int i = 0; i < count_; ++i) s += step_[i];
    if (iterations_ == 0) {
        initialStepSum_ = s;
        return 0;
    }
    return s <= 0.01 * initialStepSum_;
}

int32_t Stitch2Hemis::GatherStripPoints() {
    if (ReportProgress(0)) return kNotCompleted;
    SeamStripSampler sampler;
    sampler.SetImages(source1_, source2_);
    sampler.SetStripLength(1200);
    sampler.SetLensRecord(sampler_);
    int32_t built;
    {
        ProgressRange range(57);
        built = sampler.Build();
    }
    if (built != kOk) return built;
    if (ReportProgress(57)) return kNotCompleted;
    // The ten strip pairs are matched on several threads, each with strips and a projector of
    // its own (the projector keeps the last row's terms); the progress after each pair in order.
    std::atomic<bool> memory{true};
    const bool going = ForEachRow(
        10,
        [&](int32_t k) {
            StitchImage strip1, strip2;
            try {
                strip1.Create(256, 256);
                strip2.Create(256, 256);
            } catch (const std::bad_alloc&) {
                memory = false;
                return;
            }
            LensProjector projector;
            projector.SetCentre(800.0f, 600.0f);
            projector.SetLongitudeScale(3.14159265358979323846 * 2 / 3);
            // The strips are mapped without the offset, so their points are converted without it.
            LensBlock block{block_[0], block_[1], block_[2], 0.0, kTwoHemisphereExponent, 0.0};
            sampler.CopyStrip(0, k, strip1);
            sampler.CopyStrip(1, k, strip2);
            const double theta = sampler.GetAngle(k < 5 ? k : k - 5);
            double p1x, p1y, p2x, p2y;
            sampler.GetWindowPoint(0, k, p1x, p1y);
            sampler.GetWindowPoint(1, k, p2x, p2y);
            OptimizationShftRotPyr search;
            search.SetImages(&strip1, &strip2);
            search.SetRegions({128, 128}, {128, 128}, 66, 256, 66.0);
            double shift[3] = {0, 0, 0};
            if (search.Search(32.0, -0.15) == 1) search.GetVariables(shift);
            block.rotation = theta;
            projector.PanoramaToFisheyeScaled(block, p1x, p1y, pointsFirstX_[k], pointsFirstY_[k]);
            block.rotation = -theta;
            projector.PanoramaToFisheyeScaled(block, p2x + shift[0], p2y + shift[1], pointsSecondX_[k],
                                              pointsSecondY_[k]);
        },
        [&](int32_t k) { return memory && ReportProgress(57 + 43 * k / 10) == 0; });
    if (!memory) return kOutOfMemory;
    if (!going) return kNotCompleted;
    return ReportProgress(100) ? kNotCompleted : kOk;
}

double Stitch2Hemis::SeamScore(const double* variables, int useBrightness) {
    return SeamScoreIn(work_, variables, useBrightness);
}

double Stitch2Hemis::SeamScoreIn(SeamWork& work, const double* variables, int useBrightness) const {
    if (!source1_ || !source2_) return -1.0;
    // The score's columns are those of a 512 x 1024 render; renders of another size go.
    if (!PrepareSeams(work, 512, 1024, false)) return -1.0;
    const int H = work.seam1->Height();
    SeamMap& m = *work.map;
    m.gridSpacing = 8;
    m.adaptive = false;
    const double geometry[3] = {255.0, 255.5, 255.5};
    m.SetOutputGeometry(3, geometry);
    m.SetParameters(5, variables);
    const StitchRect rect{252, 0, 260, H};
    StitchRect whole1{0, 0, source1_->Width(), source1_->Height()};
    StitchRect whole2{0, 0, source2_->Width(), source2_->Height()};
    m.SetImages(source1_, work.seam1.get());
    m.SetRegions(&whole1, &rect);
    m.SetHemisphere(1);
    if (m.Run() != kOk) return -1.0;
    m.SetImages(source2_, work.seam2.get());
    m.SetRegions(&whole2, &rect);
    m.SetHemisphere(0);
    if (m.Run() != kOk) return -1.0;
    work.measure->SetImages(work.seam1.get(), work.seam2.get());
    const StitchRect bands[2] = {{252, H / 10, 260, H / 2 - 8}, {252, H * 6 / 10, 260, H - 8}};
    double sum = 0, bright = 0, count = 0;
    for (const StitchRect& band : bands) {
        int32_t s = 0, n = 0, b = 0;
        work.measure->SetRegions(band, band);
        work.measure->Difference(s, n, &b, useBrightness != 0, false);
        sum += s;
        count += n;
        bright += useBrightness ? b : 0;
    }
    return useBrightness ? sum / (bright + 1) : sum / (count + 1);
}

double Stitch2Hemis::FitStripPoints() {
    const double start[5] = {working_.radius, working_.centreX, working_.centreY, working_.rotation,
                             working_.offset};
    const double steps[5] = {1, 1, 1, 1, 1}, deltas[5] = {0.01, 0.01, 0.01, 0.01, 0.01};
    bestResidual_ = 100000.0;
    double bestScore = 100000.0;
    int bestTriple[3] = {-1, -1, -1};
    double v[5];
    // The triples (q, n, l): q one of the first five points, n any other, l one of the last five
    // other than n. They are fitted on several threads and compared in this order afterwards.
    struct Fit {
        int triple[3];
        double cost = -1.0, score = -1.0;
    };
    std::vector<Fit> fits;
    for (int q = 0; q <= 4; ++q)
        for (int n = 0; n <= 9; ++n) {
            if (n == q) continue;
            for (int l = 5; l <= 9; ++l)
                if (n != l) fits.push_back({{q, n, l}});
        }
    SeamWorkPool works;
    ForEachRow(int32_t(fits.size()), [&](int32_t k) {
        Fit& f = fits[size_t(k)];
        double fx[3], fy[3], sx[3], sy[3], w[5];
        for (int t = 0; t < 3; ++t) {
            fx[t] = pointsFirstX_[f.triple[t]];
            fy[t] = pointsFirstY_[f.triple[t]];
            sx[t] = pointsSecondX_[f.triple[t]];
            sy[t] = pointsSecondY_[f.triple[t]];
        }
        Optimization_2HSNP_Case fit;
        fit.SetVariables(5, start, steps, deltas);
        fit.SetControlPoints(3, fx, fy, sx, sy);
        fit.Minimize(100);
        fit.GetVariables(w);
        f.cost = fit.Cost(w);
        if (!(f.cost >= 0) || std::sqrt(f.cost / 3) * 0.8533333333333334 > 5) return;
        std::unique_ptr<SeamWork> work = works.Take();
        if (!work) return;
        f.score = SeamScoreIn(*work, w, 0);
        works.Give(std::move(work));
    });
    for (const Fit& f : fits) {
        if (!(f.cost >= 0)) continue;
        double residual = std::sqrt(f.cost / 3) * 0.8533333333333334;
        if (residual < bestResidual_) bestResidual_ = residual;
        if (residual <= 5 && f.score >= 0 && f.score < bestScore) {
            bestScore = f.score;
            std::copy(f.triple, f.triple + 3, bestTriple);
        }
    }
    // Without a triple that fits, the lens stays where it was.
    if (bestTriple[0] < 0) return SeamScore(start, 1);
    double fx[3], fy[3], sx[3], sy[3];
    for (int t = 0; t < 3; ++t) {
        fx[t] = pointsFirstX_[bestTriple[t]];
        fy[t] = pointsFirstY_[bestTriple[t]];
        sx[t] = pointsSecondX_[bestTriple[t]];
        sy[t] = pointsSecondY_[bestTriple[t]];
    }
    Optimization_2HSNP_Case fit;
    fit.SetVariables(5, start, steps, deltas);
    fit.SetControlPoints(3, fx, fy, sx, sy);
    fit.Minimize(100);
    fit.GetVariables(v);
    double result = SeamScore(v, 1);
    working_.radius = v[0];
    working_.centreX = v[1];
    working_.centreY = v[2];
    working_.rotation = v[3];
    working_.offset = v[4];
    return result;
}

int32_t Stitch2Hemis::FitPoints(int count, const SearchPointPair* pairs) {
    if (count < 0 || count > Optimization_2HSNP_Case::kMaxPairs || (count > 0 && !pairs)) return kInvalidArg;
    const double start[5] = {working_.radius, working_.centreX, working_.centreY, working_.rotation,
                             working_.offset};
    const double steps[5] = {1, 1, 1, 1, 1}, deltas[5] = {0.01, 0.01, 0.01, 0.01, 0.01};
    double fx[10], fy[10], sx[10], sy[10];
    for (int i = 0; i < count; ++i) {
        fx[i] = pairs[i].firstX;
        fy[i] = pairs[i].firstY;
        sx[i] = pairs[i].secondX;
        sy[i] = pairs[i].secondY;
    }
    auto fit = std::unique_ptr<Optimization_2HSNP_Case>(new (std::nothrow) Optimization_2HSNP_Case());
    if (!fit) return kOutOfMemory;
    fit->SetVariables(5, start, steps, deltas);
    fit->SetControlPoints(count, fx, fy, sx, sy);
    fit->Minimize(100);
    double v[5];
    fit->GetVariables(v);
    working_.radius = v[0];
    working_.centreX = v[1];
    working_.centreY = v[2];
    working_.rotation = v[3];
    working_.offset = v[4];
    return kOk;
}

int32_t Stitch2Hemis::Align(StitchResult record, StitchResult& out) {
    if (!source1_ || !source2_) return kInvalidArg;
    StitchImage copy1, copy2;
    StitchImage* given1 = source1_;
    StitchImage* given2 = source2_;
    try {
        CopyImage(*given1, copy1);
        CopyImage(*given2, copy2);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    struct Restore {
        Stitch2Hemis* self;
        StitchImage *a, *b;
        ~Restore() { self->SetImages(a, b); }
    } restore{this, given1, given2};
    auto fresh = [&]() -> bool {
        try {
            CopyImage(*given1, copy1);
            CopyImage(*given2, copy2);
        } catch (const std::bad_alloc&) {
            return false;
        }
        SetImages(&copy1, &copy2);
        return true;
    };
    Special2HemisAnalyzer analyser;
    analyser.SetImages(given1, given2);
    auto analyse = [&](const StitchResult& lens, double& sum) -> kvResult {
        double shifts[4] = {0, 0, 0, 0};
        analyser.SetLens(lens);
        kvResult r = analyser.Analyse(shifts);
        sum = std::fabs(shifts[0]) + std::fabs(shifts[1]) + std::fabs(shifts[2]) + std::fabs(shifts[3]);
        return r == kOutOfMemory ? r : kOk;
    };
    if (ReportProgress(0)) return kNotCompleted;
    SetImages(&copy1, &copy2);
    SetLens(record);
    kvResult r = ColourMatch();
    if (r != kOk) return r;
    if (ReportProgress(2)) return kNotCompleted;
    double score;
    {
        ProgressRange range(20);
        score = CoarseSearch(0, 5, 95, 1, 1, 0);
    }
    if (score < 0) return kNotCompleted;
    if (ReportProgress(22)) return kNotCompleted;
    StitchResult coarse;
    std::memset(&coarse, 0, sizeof coarse);
    GetResult(coarse);
    GetResult(out);
    out.score = int32_t(score);
    double a1 = 0, a2 = 0, a3 = 0;
    if ((r = analyse(coarse, a1)) != kOk) return r;
    lastShift_ = a1;
    if (ReportProgress(24)) return kNotCompleted;
    if (a1 > 0) {
        // Refinement from point pairs matched along both seams.
        if (!fresh()) return kOutOfMemory;
        SetLens(coarse);
        if ((r = ColourMatch()) != kOk) return r;
        if (ReportProgress(25)) return kNotCompleted;
        {
            ProgressRange range(13);
            r = GatherStripPoints();
        }
        if (r != kOk) return r;
        if (ReportProgress(38)) return kNotCompleted;
        score = FitStripPoints();
        if (ReportProgress(42)) return kNotCompleted;
        StitchResult strip = coarse;
        GetResult(strip);
        if ((r = analyse(strip, a2)) != kOk) return r;
        if (ReportProgress(45)) return kNotCompleted;
        if (std::isnan(a2)) {
            out = strip;
        } else {
            // The same from the start lens at three lens coverages.
            if (!fresh()) return kOutOfMemory;
            double scales[3] = {180.0 / coverage_, 180.0 / (coverage_ + 8), 180.0 / (coverage_ - 4)};
            if (record.radius < 500) std::swap(scales[0], scales[1]);
            StitchResult start = record;
            start.radius = record.radius * scales[0];
            SetLens(start);
            if ((r = ColourMatch()) != kOk) return r;
            if (ReportProgress(47)) return kNotCompleted;
            double best = 100000.0;
            StitchResult candidate = coarse;
            bool haveCandidate = false;
            for (int i = 0; i < 3; ++i) {
                start.radius = record.radius * scales[i];
                SetLens(start);
                {
                    ProgressRange range(12);
                    r = GatherStripPoints();
                }
                if (r != kOk) return r;
                double s = FitStripPoints();
                if (s >= 0 && s < best) {
                    best = s;
                    GetResult(candidate);
                    haveCandidate = true;
                }
                if (ReportProgress(64 + 17 * i)) return kNotCompleted;
            }
            a3 = 1e9;
            if (haveCandidate && (r = analyse(candidate, a3)) != kOk) return r;
            if (a3 < 1)
                out = candidate;
            else if (a1 <= 1) {
            } else if (a2 < a3) {
                if (a2 < a1 && a2 <= 2) out = strip;
            } else if (a3 < a1 && a3 <= 2) {
                out = candidate;
            }
        }
        out.score = int32_t(score);
    }
    return ReportProgress(100) ? kNotCompleted : kOk;
}

}  // namespace kuvo
