// The three-shot road of the stitch transform: three circular-fisheye shots about 120 degrees
// apart are aligned by the three-shot driver and, when an output slot is given, rendered into the
// sphere image ('vsph', the two discs stacked) or the equirectangular image ('equi', twice as
// wide as high). As for two shots, nothing of the parameters changes unless the run succeeds.
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "ImageRows.h"
#include "KuvoStitchTransform.h"
#include "Progress.h"
#include "SphereRender.h"
#include "Stitch.h"
#include "basic/graphic/BufferPixmap.h"
#include "runtime/ImageKinds.h"
#include "runtime/ImageObject.h"

namespace kuvo {
namespace {

constexpr int kMinimumSide = 32;

}  // namespace

kvResult KuvoStitchTransform::RunThreeShots(const ImageSlot* inputs, ImageSlot* outputs,
                                            int32_t outputCount) {
    ImageRows in[3];
    for (int i = 0; i < 3; ++i) {
        kvResult r = ReadRows(inputs[i].image, in[i]);
        if (r < 0) return r;
    }
    for (int i = 1; i < 3; ++i)
        if (in[i].width != in[0].width || in[i].height != in[0].height) return kInvalidArg;
    if (in[0].width < kMinimumSide || in[0].height < kMinimumSide) return kInvalidArg;
    const bool render = outputCount > 0;
    const uint32_t kind = render ? outputs[0].kind : 0;
    if (render && kind != kImageSphere && kind != kImageEquirect) return kInvalidArg;
    if (render && !AllZero(outputRect_)) {
        const int w = outputRect_.right - outputRect_.left, h = outputRect_.bottom - outputRect_.top;
        // 'vsph' is one disc wide and two high, 'equi' twice as wide as high.
        if (w <= 0 || h <= 0 || (kind == kImageSphere ? h != 2 * w : w != 2 * h)) return kInvalidArg;
    }
    if (!CircleFits(in[0].width, in[0].height)) return kInvalidArg;
    if (lensCoverage_ <= 4 || lensCoverage_ > 360) return kInvalidArg;
    const int alignShare = render ? 90 : 100;

    StitchImage shots[3];
    for (int i = 0; i < 3; ++i) CopyIn(in[i], shots[i]);
    const StitchImage* shotList[3] = {&shots[0], &shots[1], &shots[2]};

    StitchResult result = result_;
    CircleSetting circle = circle_;
    kvResult r;
    {
        ProgressRange range(alignShare);
        r = AlignThreeShots(shotList, result, circle);
    }
    if (r != kOk) return r;
    if (ReportProgress(alignShare)) return kNotCompleted;
    if (!render) {
        result_ = result;
        circle_ = circle;
        return kOk;
    }

    // W: the disc edge of 'vsph' (W x 2W) and the height of 'equi' (2W x W).
    int W;
    if (AllZero(outputRect_))
        W = (int(std::floor(2.0 * result.radius)) + 3) & ~3;
    else
        W = kind == kImageSphere ? outputRect_.right - outputRect_.left
                                 : outputRect_.bottom - outputRect_.top;
    if (W < 48 || W > 16384) return kInvalidArg;
    const int outW = kind == kImageSphere ? W : 2 * W, outH = kind == kImageSphere ? 2 * W : W;

    bool targetWasEmpty = false;
    r = CheckTarget(outputs[0].image, outW, outH, &targetWasEmpty);
    if (r != kOk) return r;
    StitchImage picture;
    picture.Create(outW, outH);
    {
        ProgressRange range(100 - alignShare);
        if (kind == kImageSphere) {
            r = RenderThreeHemispheres(shotList, result, bubbleSetting_, picture);
        } else {
            Stitch driver;
            driver.LoadResult(result);
            driver.SetImages(shotList);
            driver.SetOutput(&picture);
            driver.tileSize = W;
            r = driver.RenderTiles();
            if (r == kOk) driver.ComposeEquirect();
        }
    }
    if (r != kOk) return r;
    if (ReportProgress(100)) return kNotCompleted;

    return Deliver(outputs[0], targetWasEmpty, picture, result, circle);
}

kvResult KuvoStitchTransform::AlignThreeShots(const StitchImage* const shots[3], StitchResult& result,
                                              CircleSetting& circle) {
    if (ReportProgress(1)) return kNotCompleted;
    const int height = shots[0]->Height();
    // Methods 1 and 2 refine an earlier result: without one there is nothing to refine.
    const bool refine = method_ == kMethodRefine || method_ == kMethodRefineSecond;
    if (refine && !(result.radius > 0)) return kInvalidArg;
    auto driver = std::make_unique<Stitch>();
    driver->SetImages(shots);
    driver->SetLensCoverage(lensCoverage_);
    if (refine) driver->LoadResult(result);
    kvResult r;
    if (method_ == kMethodControlPoints) {
        // Set B in the first shot, set A in the second.
        const int count = controlPoints_.count;
        if (count < 1 || count > 3) return kInvalidArg;
        PointRecord first[3], second[3];
        for (int i = 0; i < count; ++i) {
            first[i] = PointRecord{int32_t(controlPoints_.b[i][0]), int32_t(controlPoints_.b[i][1])};
            second[i] = PointRecord{int32_t(controlPoints_.a[i][0]), int32_t(controlPoints_.a[i][1])};
        }
        r = driver->AlignWithPoints(count, first, second);
    } else {
        CircleRecord solverCircle{circle.x, height - circle.y, circle.r};
        r = driver->Align(solverCircle, method_);
        if (r == kOk) circle = CircleSetting{solverCircle.x, height - solverCircle.y, solverCircle.r};
    }
    if (r != kOk) return r;
    driver->GetResult(result);
    return ReportProgress(100) ? kNotCompleted : kOk;
}

}  // namespace kuvo
