#include "KuvoStitchTransform.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "ImageRows.h"
#include "Progress.h"
#include "SphereRender.h"
#include "Stitch2Hemis.h"
#include "basic/graphic/BufferPixmap.h"
#include "basic/simple/Exception.h"
#include "runtime/ImageKinds.h"
#include "runtime/ImageObject.h"

namespace kuvo {
namespace {

// The smallest side of a shot, and twice the smallest circle radius, that the stitch accepts.
constexpr int kMinimumSide = 32;
// Shares of the whole run: the rendering's of a run with an output, the circle's of the
// two-shot alignment.
constexpr int kRenderShare = 4;
constexpr int kCircleShare = 27;
// A refinement starts from the earlier result's radius taken from 90 degrees out to the
// circle's rim (a coverage of about 191.8 degrees).
constexpr double kRefinementRadiusFactor = 1.065625;

// The progress state is the library's: one execution at a time. A callback that starts another
// stitch in this library on the same thread is refused rather than left to wait for itself.
std::mutex& LibraryLock() {
    static std::mutex lock;
    return lock;
}
std::atomic<DWORD> g_executingThread{0};

int RoundHalfAway(double v) { return int(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

}  // namespace

KuvoStitchTransform::KuvoStitchTransform() {
    std::memset(&result_, 0, sizeof result_);
    std::memset(&controlPoints_, 0, sizeof controlPoints_);
    SetInfo("Kuvo Stitch Transform", FourCC("stch"), "1.2.0.0");
    RegisterParameter(FourCC("frct"), &outputRect_, sizeof outputRect_);
    RegisterParameter(FourCC("smth"), &method_, sizeof method_);
    RegisterParameter(FourCC("stnf"), &result_, sizeof result_);
    RegisterParameter(FourCC("circ"), &circle_, sizeof circle_);
    RegisterParameter(FourCC("lnsc"), &lensCoverage_, sizeof lensCoverage_);
    RegisterParameter(FourCC("blns"), &colourMatch_, sizeof colourMatch_);
    AddConfiguration({{2, kImageFisheye, kFormatBGRA}}, {});
    AddConfiguration({{2, kImageFisheye, kFormatBGRA}}, {{1, kImageSphere, kFormatBGRA}});
    AddConfiguration({{3, kImageFisheye, kFormatBGRA}}, {});
    AddConfiguration({{3, kImageFisheye, kFormatBGRA}}, {{1, kImageSphere, kFormatBGRA}});
    AddConfiguration({{3, kImageFisheye, kFormatBGRA}}, {{1, FourCC("equi"), kFormatBGRA}});
}

KuvoStitchTransform::~KuvoStitchTransform() = default;

kvResult KuvoStitchTransform::Execute(const ImageSlot* inputs, int32_t inputCount, ImageSlot* outputs,
                                      int32_t outputCount, kvITransformCallback* callback, int32_t cookie) {
    return Guarded([&]() -> kvResult {
        kvResult r = BeginExecute(inputs, inputCount, outputs, outputCount, callback, cookie);
        if (r < 0) return r;
        if (g_executingThread.load() == GetCurrentThreadId()) return kNoInterface;
        std::lock_guard<std::mutex> hold(LibraryLock());
        g_executingThread = GetCurrentThreadId();
        BeginProgress([this](int percent) { return Progress(percent) ? 0 : 1; });
        try {
            r = Run(inputs, inputCount, outputs, outputCount);
        } catch (...) {
            EndProgress();
            g_executingThread = 0;
            throw;
        }
        EndProgress();
        g_executingThread = 0;
        return r;
    });
}

kvResult KuvoStitchTransform::Run(const ImageSlot* inputs, int32_t inputCount, ImageSlot* outputs,
                                  int32_t outputCount) {
    if (ReportProgress(0)) return kNotCompleted;
    if (inputCount == 3) return RunThreeShots(inputs, outputs, outputCount);
    ImageRows in[2];
    for (int i = 0; i < 2; ++i) {
        kvResult r = ReadRows(inputs[i].image, in[i]);
        if (r < 0) return r;
    }
    if (in[0].width != in[1].width || in[0].height != in[1].height) return kInvalidArg;
    // Too small a picture holds no circle that could be aligned.
    if (in[0].width < kMinimumSide || in[0].height < kMinimumSide) return kInvalidArg;
    const bool render = outputCount > 0;
    if (render) {
        if (outputs[0].kind != kImageSphere) return kInvalidArg;
        if (!AllZero(outputRect_)) {
            int w = outputRect_.right - outputRect_.left, h = outputRect_.bottom - outputRect_.top;
            if (w <= 0 || h != 2 * w) return kInvalidArg;
        }
    }
    if (!CircleFits(in[0].width, in[0].height)) return kInvalidArg;
    const int alignShare = render ? 100 - kRenderShare : 100;

    StitchImage first, second;
    CopyIn(in[0], first);
    CopyIn(in[1], second);

    // Work on copies of the parameters: a cancel or a failure leaves the caller's values alone.
    StitchResult result = result_;
    CircleSetting circle = circle_;
    kvResult r;
    {
        ProgressRange range(alignShare);
        r = Align(first, second, result, circle);
    }
    if (r != kOk) return r;
    if (ReportProgress(alignShare)) return kNotCompleted;
    if (!render) {
        result_ = result;
        circle_ = circle;
        return kOk;
    }

    int W;
    if (AllZero(outputRect_))
        W = (int(std::floor(2.0 * result.radius)) + 3) & ~3;
    else
        W = outputRect_.right - outputRect_.left;
    if (W <= 0 || W > 16384) return kInvalidArg;

    // The output slot: an image we create, one the caller gave without pixels, or one the caller
    // gave at the right size.
    bool targetWasEmpty = false;
    r = CheckTarget(outputs[0].image, W, 2 * W, &targetWasEmpty);
    if (r != kOk) return r;
    StitchImage sphere;
    sphere.Create(W, 2 * W);
    {
        ProgressRange range(kRenderShare);
        r = RenderSphere(first, second, result, sphere);
    }
    if (r != kOk) return r;
    if (ReportProgress(100)) return kNotCompleted;

    return Deliver(outputs[0], targetWasEmpty, sphere, result, circle);
}

bool KuvoStitchTransform::CircleFits(int32_t width, int32_t height) const {
    if (circle_.r < 0) return false;
    if (circle_.r == 0) return true;  // none given: it is searched
    return circle_.r >= kMinimumSide / 2 && circle_.x >= 0 && circle_.x < width && circle_.y > 0 &&
           circle_.y <= height && circle_.r <= 2 * (width > height ? width : height);
}

kvResult KuvoStitchTransform::CheckTarget(kvIImage* target, int32_t width, int32_t height, bool* empty) {
    *empty = false;
    if (!target) return kOk;
    uint8_t* bits = nullptr;
    target->GetBits(&bits);
    if (!bits) {
        *empty = true;
        return kOk;
    }
    int32_t w = 0, h = 0;
    target->GetWidth(&w);
    target->GetHeight(&h);
    return w == width && h == height ? kOk : kInvalidArg;
}

kvResult KuvoStitchTransform::Deliver(ImageSlot& output, bool targetWasEmpty, const StitchImage& picture,
                                      const StitchResult& result, const CircleSetting& circle) {
    const int32_t width = picture.Width(), height = picture.Height();
    ComPtr<kvIImage> created;
    kvIImage* target = output.image;
    if (!target) {
        auto pixmap = std::make_unique<BufferPixmap>(width, height, kFormatBGRA, false);
        if (pixmap->GetWidth() != width || pixmap->GetHeight() != height || !pixmap->GetBits())
            return kOutOfMemory;
        created.Reset(new ImageObject(pixmap.release(), true));
        target = created.Get();
    } else if (targetWasEmpty) {
        kvResult r = target->Create(width, height, kFormatBGRA, nullptr, false);
        if (r < 0) return r;
    }
    ImageRows out;
    kvResult r = ReadRows(target, out);
    if (r < 0) return r;
    if (out.width != width || out.height != height) return kInvalidArg;
    CopyOut(picture, out);
    if (created) output.image = created.Detach();
    result_ = result;
    circle_ = circle;
    return kOk;
}

kvResult KuvoStitchTransform::Align(StitchImage& first, StitchImage& second, StitchResult& result,
                                    CircleSetting& circle) {
    if (ReportProgress(1)) return kNotCompleted;
    if (lensCoverage_ <= 0 || lensCoverage_ > 360) return kInvalidArg;
    const int height = first.Height();
    CircleRecord solverCircle{circle.x, height - circle.y, circle.r};

    // Methods other than 0 and 8 start from an earlier result; without one (radius 0) there is
    // nothing to start from. Control points have no parameter, so method 4 has none to fit.
    const bool searchCircle = method_ == kMethodFull || method_ == kMethodCircleOnly;
    if (method_ == kMethodControlPoints) return kInvalidArg;
    if (!searchCircle && !(result.radius > 0)) return kInvalidArg;

    auto solver = std::make_unique<Stitch2Hemis>();
    // The solver changes the images it is given: it works on copies.
    StitchImage copy1 = first, copy2 = second;
    solver->SetImages(&copy1, &copy2);

    StitchResult working;
    std::memset(&working, 0, sizeof working);
    if (searchCircle) {
        kvResult r;
        {
            ProgressRange range(kCircleShare);
            if (circle.r != 0) {
                r = solver->SetCircles(solverCircle, &working);
            } else {
                r = solver->FindCircles(&working);
                if (r == kOk) {
                    circle.x = RoundHalfAway(working.centreX);
                    circle.y = height - RoundHalfAway(working.centreY);
                    circle.r = RoundHalfAway(working.radius);
                }
            }
        }
        if (r != kOk) return r;
        if (method_ == kMethodCircleOnly) {
            working.radius *= 180.0 / lensCoverage_;
            result.radius = working.radius;
            result.centreX = working.centreX;
            result.centreY = working.centreY;
            result.exponent = kTwoHemisphereExponent;
            result.rotation = working.rotation;
            result.offset = working.offset;
            return ReportProgress(100) ? kNotCompleted : kOk;
        }
    } else {
        working = result;
        working.radius *= kRefinementRadiusFactor;
        working.rotation = 0;
        working.offset = 0;
    }
    if (ReportProgress(kCircleShare)) return kNotCompleted;
    solver->SetLensCoverage(lensCoverage_);
    StitchResult out = result;
    kvResult r;
    {
        ProgressRange range(100 - kCircleShare);
        r = solver->Align(working, out);
        // The solver's searches end where their fixed steps and 256-pixel seam renders leave them,
        // several pixels off on large shots: the lens is finished on the seam at the shots' scale.
        if (r == kOk) r = solver->RefineOnSeam(out);
    }
    if (r != kOk) return r;
    result = out;
    return ReportProgress(100) ? kNotCompleted : kOk;
}

kvResult KuvoStitchTransform::RenderSphere(const StitchImage& firstIn, const StitchImage& secondIn,
                                           const StitchResult& result, StitchImage& output) {
    if (ReportProgress(1)) return kNotCompleted;
    const StitchImage* first = &firstIn;
    const StitchImage* second = &secondIn;
    StitchImage adjusted1, adjusted2;
    // Without matched colours the shots are rendered as they are.
    if (colourMatch_ && MatchHemisphereColours(firstIn, secondIn, result, adjusted1, adjusted2) == kOk) {
        first = &adjusted1;
        second = &adjusted2;
    }
    if (ReportProgress(30)) return kNotCompleted;
    ProgressRange range(70);
    return RenderTwoHemispheres(*first, *second, result, output);
}

}  // namespace kuvo
