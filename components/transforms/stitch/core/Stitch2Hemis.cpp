#include "Stitch2Hemis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Progress.h"
#include "Special2HemisAnalyzer.h"
#include "object/Result.h"
#ifdef KUVO_HAVE_CIRCLE_FIND
#include "stitch/circle/CircleFind.h"
#endif

namespace kuvo {
namespace {

constexpr double kNoCost = 100000.0;

void CopyImage(const StitchImage& from, StitchImage& to) {
    if (!to.SameSize(from)) to.Create(from.Width(), from.Height());
    std::memcpy(to.Bits(), from.Bits(), from.RowBytes() * from.Height());
}

#ifdef KUVO_HAVE_CIRCLE_FIND
bool CircleProgress(int phase, void*) { return ReportProgress(phase) == 0; }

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
            if (d < inner) { insideSum += value; ++inside; }
            else if (d > outer) { outsideSum += value; ++outside; }
        }
    }
    const long long total = (long long)((image.Width() + 1) / 2) * ((image.Height() + 1) / 2);
    if (inside == 0) return false;
    if (outside * 50 < total) return true;
    const double insideMean = insideSum / inside, outsideMean = outsideSum / outside;
    return outsideMean < 0.5 * insideMean && outsideMean < 3 * 48;
}
#endif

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
    const double lens[6] = {record.radius, record.centreX, record.centreY, kTwoHemisphereExponent,
                            record.rotation, record.offset};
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
    const double lens[6] = {double(circle.r), double(circle.x), double(circle.y), kTwoHemisphereExponent, 0, 0};
    StoreLens(lens);
    if (record) GetResult(*record);
    return kOk;
}

int32_t Stitch2Hemis::FindCircles(StitchResult* record) {
    if (!source1_ || !source2_) return kInvalidArg;
    if (!source1_->SameSize(*source2_)) return kInvalidArg;
#ifdef KUVO_HAVE_CIRCLE_FIND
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
    int r = finder.FindCircles(&images[0], &images[1], found, &CircleProgress, nullptr);
    switch (r) {
        case CircleFind::kFound: break;
        case CircleFind::kNoImage:
        case CircleFind::kSizeMismatch: return kInvalidArg;
        case CircleFind::kNoList:
        case CircleFind::kNoMap: return kOutOfMemory;
        case CircleFind::kStopped: return kNotCompleted;
        default: return kFail;
    }
    // A circle without extent is no circle, and a fisheye shot is a bright disc on a dark
    // surround: a picture that is as bright outside the circle as inside is no fisheye shot.
    if (found.horizontalRadius <= 0) return kInvalidArg;
    if (!LooksLikeFisheye(*source1_, found) || !LooksLikeFisheye(*source2_, found)) return kInvalidArg;
    const double lens[6] = {double(found.horizontalRadius), double(found.centreX), double(found.centreY),
                            kTwoHemisphereExponent, 0, 0};
    StoreLens(lens);
    if (record) GetResult(*record);
    return kOk;
#else
    (void)record;
    return kNotAvailable;
#endif
}

double Stitch2Hemis::SeamCost(const double* candidate, int a, int useBrightness, int top, int bottom) {
    if (!source1_ || !source2_) return -1.0;
    try {
        if (seam1_ && seam1_->Width() != a) seam1_.reset();
        if (seam2_ && seam2_->Width() != a) seam2_.reset();
        if (!seam1_) seam1_ = std::make_unique<StitchImage>(a, 2 * a);
        if (!seam2_) seam2_ = std::make_unique<StitchImage>(a, 2 * a);
        if (!remapper_) remapper_ = std::make_unique<ImageTrf_2HCFin>();
        if (!measure_) measure_ = std::make_unique<RegionDifference>();
    } catch (const std::bad_alloc&) {
        return -1.0;
    }
    ImageTrf_2HCFin& m = *remapper_;
    m.gridSpacing = 8;
    m.adaptive = false;
    const double geometry[3] = {a / 2 - 1.0, a / 2 - 0.5, a / 2 - 0.5};
    m.SetOutputGeometry(3, geometry);
    m.SetBlendWidth(8);
    m.SetParameters(5, candidate);
    const StitchRect rect{a / 2 - 4, 0, a / 2 + 4, 2 * a};
    StitchRect source1{0, 0, source1_->Width(), source1_->Height()};
    StitchRect source2{0, 0, source2_->Width(), source2_->Height()};
    m.SetImages(source1_, seam1_.get());
    m.SetRegions(&source1, &rect);
    m.SetHemisphere(1);
    if (m.Run() != kOk) return -1.0;
    m.SetImages(source2_, seam2_.get());
    m.SetRegions(&source2, &rect);
    m.SetHemisphere(0);
    if (m.Run() != kOk) return -1.0;

    // Even out the local colour of the two renders: half the mean difference over a running
    // window of rows is taken off one and given to the other.
    const int half = a / 16, window = 2 * half, divisor = 2 * (a / 8);
    const int first = 32, last = 2 * a - 33;
    for (int x = rect.left; x < rect.right && window > 0; ++x) {
        std::vector<int> ring(size_t(window) * 6, 0);
        int sums[6] = {0, 0, 0, 0, 0, 0};
        int position = 0;
        for (int y = first; y <= last; ++y) {
            if (y == first) {
                for (int k = 0; k < window; ++k) {
                    int row = std::clamp(y - half + k, 0, 2 * a - 1);
                    const uint8_t* p1 = seam1_->Pixel(x, row);
                    const uint8_t* p2 = seam2_->Pixel(x, row);
                    for (int c = 0; c < 3; ++c) {
                        ring[k * 6 + c] = p1[c];
                        ring[k * 6 + 3 + c] = p2[c];
                        sums[c] += p1[c];
                        sums[3 + c] += p2[c];
                    }
                }
            } else {
                int row = std::clamp(y + half - 1, 0, 2 * a - 1);
                const uint8_t* p1 = seam1_->Pixel(x, row);
                const uint8_t* p2 = seam2_->Pixel(x, row);
                for (int c = 0; c < 3; ++c) {
                    sums[c] += p1[c] - ring[position * 6 + c];
                    sums[3 + c] += p2[c] - ring[position * 6 + 3 + c];
                    ring[position * 6 + c] = p1[c];
                    ring[position * 6 + 3 + c] = p2[c];
                }
                position = (position + 1) % window;
            }
            uint8_t* q1 = seam1_->Pixel(x, y);
            uint8_t* q2 = seam2_->Pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                int h = (sums[c] - sums[3 + c]) / divisor;
                q1[c] = uint8_t(std::clamp(q1[c] - h, 0, 255));
                q2[c] = uint8_t(std::clamp(q2[c] + h, 0, 255));
            }
        }
    }

    measure_->SetImages(seam1_.get(), seam2_.get());
    int32_t sumU = 0, countU = 0, brightU = 0, sumL = 0, countL = 0, brightL = 0;
    if (top) {
        StitchRect band{rect.left, 32, rect.right, a - 32};
        measure_->SetRegions(band, band);
        measure_->Difference(sumU, countU, &brightU, useBrightness != 0, true);
    }
    if (bottom) {
        StitchRect band{rect.left, a + 32, rect.right, 2 * a - 32};
        measure_->SetRegions(band, band);
        measure_->Difference(sumL, countL, &brightL, useBrightness != 0, true);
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
    double radiusStep = working_.radius * 0.006060606060606061;
    double centreXStep = 3.2, centreYStep = 3.2, offsetStep = 4.0, rotationStep = 10.0;
    int rangeX = 3, rangeY = 3, rangeOffset = 3, rangeRotation = 3, rangeRadius = 5;
    int blurSize = 11;
    double best = kNoCost;
    bool firstPass = true;
    while (radiusStep > 0.4) {
        if (blurSize > 3) {
            blur.SetSource(&pristine1);
            blur.SetTarget(source1_);
            if (blur.BlurBox(blurSize) != kOk) return -1.0;
            blur.SetSource(&pristine2);
            blur.SetTarget(source2_);
            if (blur.BlurBox(blurSize) != kOk) return -1.0;
        } else {
            CopyImage(pristine1, *source1_);
            CopyImage(pristine2, *source2_);
        }
        best = kNoCost;
        // The pass's grid is centred on the lens accepted by the previous pass.
        const StitchResult centre = working_;
        const int xValues = rangeX + 1, yValues = rangeY + 1;
        int done = 0;
        for (int i = -rangeX; i <= rangeX; i += 2) {
            for (int j = -rangeY; j <= rangeY; j += 2) {
                for (int o = -rangeOffset; o <= rangeOffset; o += 2) {
                    for (int t = -rangeRotation; t <= rangeRotation; t += 2) {
                        for (int m = -rangeRadius; m <= rangeRadius; m += 2) {
                            const double candidate[6] = {
                                centre.radius + m * radiusStep, centre.centreX + i * centreXStep,
                                centre.centreY + j * centreYStep, centre.rotation + t * rotationStep,
                                centre.offset + o * offsetStep, kTwoHemisphereExponent};
                            double c = SeamCost(candidate, 256, weighting, top, bottom);
                            if (c < 0) {
                                CopyImage(pristine1, *source1_);
                                CopyImage(pristine2, *source2_);
                                return -1.0;
                            }
                            if (c < best) {
                                best = c;
                                working_.radius = candidate[0];
                                working_.centreX = candidate[1];
                                working_.centreY = candidate[2];
                                working_.rotation = candidate[3];
                                working_.offset = candidate[4];
                            }
                        }
                    }
                }
                if (firstPass) {
                    ++done;
                    if (ReportProgress(done * 100 / (xValues / 2 * yValues / 2))) return -1.0;
                }
            }
        }
        const double shrink = 0.5714285714285714;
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
    CopyImage(pristine1, *source1_);
    CopyImage(pristine2, *source2_);
    return best;
}

int32_t Stitch2Hemis::ColourMatch() {
    if (!source1_ || !source2_) return kInvalidArg;
    try {
        if (!seam1_) seam1_ = std::make_unique<StitchImage>(512, 1024);
        if (!seam2_) seam2_ = std::make_unique<StitchImage>(512, 1024);
        if (!tone1_) tone1_ = std::make_unique<ToneMatcher>();
        if (!tone2_) tone2_ = std::make_unique<ToneMatcher>();
        if (!remapper_) remapper_ = std::make_unique<ImageTrf_2HCFin>();
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    const int W = seam1_->Width(), H = seam1_->Height();
    ImageTrf_2HCFin& m = *remapper_;
    const double geometry[3] = {W / 2.0, W / 2.0, W / 2.0};
    m.SetOutputGeometry(3, geometry);
    m.SetBlendWidth(30);
    const double lens[5] = {block_[0], block_[1], block_[2], block_[3], block_[5]};
    m.SetParameters(5, lens);
    m.adaptive = true;
    const int d = (H * 9 / 10) / 2;
    const StitchRect rect{W / 2 - 30, H / 2 - d, W / 2 + 30, H / 2 + d};
    m.gridSpacing = rect.Width();
    StitchRect whole1{0, 0, source1_->Width(), source1_->Height()};
    StitchRect whole2{0, 0, source2_->Width(), source2_->Height()};
    m.SetImages(source1_, seam1_.get());
    m.SetRegions(&whole1, &rect);
    m.SetHemisphere(1);
    if (m.Run() != kOk) return kOutOfMemory;
    m.SetImages(source2_, seam2_.get());
    m.SetRegions(&whole2, &rect);
    m.SetHemisphere(0);
    if (m.Run() != kOk) return kOutOfMemory;

    const StitchRect inclusive{rect.left, rect.top, rect.right - 1, rect.bottom - 1};
    tone1_->SetRegion(&inclusive);
    tone2_->SetRegion(&inclusive);
    tone1_->BuildHistogram(*seam1_);
    tone2_->BuildHistogram(*seam2_);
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
    remapper_.reset();
    seam1_.reset();
    seam2_.reset();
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
    auto restore = [&]() { SetImages(given1, given2); };
    Special2HemisAnalyzer analyser;
    if (ReportProgress(0)) return kNotCompleted;
    SetImages(&copy1, &copy2);
    SetLens(record);
    kvResult matched = ColourMatch();
    if (matched != kOk) { restore(); return matched; }
    if (ReportProgress(2)) { restore(); return kNotCompleted; }
    PushProgressRange(20);
    double score = CoarseSearch(0, 5, 95, 1, 1, 0);
    PopProgressRange();
    restore();
    if (score < 0) return kNotCompleted;
    if (ReportProgress(22)) return kNotCompleted;
    StitchResult coarse;
    std::memset(&coarse, 0, sizeof coarse);
    GetResult(coarse);
    GetResult(out);
    // The seam check looks at the shots as they were given, not at the colour-matched copies.
    analyser.SetImages(given1, given2);
    analyser.SetLens(coarse);
    double shifts[4] = {0, 0, 0, 0};
    kvResult analysed = analyser.Analyse(shifts);
    if (analysed == kOutOfMemory) return analysed;
    lastShift_ = std::fabs(shifts[0]) + std::fabs(shifts[1]) + std::fabs(shifts[2]) + std::fabs(shifts[3]);
    if (ReportProgress(24)) return kNotCompleted;
    out.score = int32_t(score);
    return ReportProgress(100) ? kNotCompleted : kOk;
}

}  // namespace kuvo
