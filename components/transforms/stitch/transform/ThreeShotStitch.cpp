// The three-shot road of the stitch transform: three circular-fisheye shots about 120 degrees
// apart are aligned by the three-shot driver and, when an output slot is given, rendered into the
// sphere image ('vsph', the two discs stacked) or the equirectangular image ('equi', twice as
// wide as high). As for two shots, nothing of the parameters changes unless the run succeeds.
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "KuvoStitchTransform.h"
#include "Progress.h"
#include "SphereRender.h"
#include "Stitch.h"
#include "basic/graphic/BufferPixmap.h"
#include "runtime/ImageObject.h"

namespace kuvo {
namespace {

const uint32_t kBGRA = FourCC("BGRA");
const uint32_t kSphere = FourCC("vsph");
const uint32_t kEquirect = FourCC("equi");
constexpr int kMinimumSide = 32;

struct ShotRows {
    uint8_t* bits = nullptr;
    int32_t width = 0, height = 0, rowBytes = 0;
    bool topDown = true;
    uint8_t* Row(int y) const { return bits + ptrdiff_t(topDown ? y : height - 1 - y) * rowBytes; }
};

kvResult ReadShotRows(kvIImage* image, ShotRows& rows) {
    if (!image) return kNullPointer;
    uint32_t format = 0;
    uint8_t topDown = 1;
    if (image->GetBits(&rows.bits) < 0 || !rows.bits) return kFail;
    if (image->GetWidth(&rows.width) < 0 || image->GetHeight(&rows.height) < 0 ||
        image->GetRowBytes(&rows.rowBytes) < 0 || image->GetFormat(&format) < 0 ||
        image->IsTopDown(&topDown) < 0)
        return kFail;
    if (format != kBGRA || rows.width <= 0 || rows.height <= 0 || rows.rowBytes < rows.width * 4)
        return kInvalidArg;
    rows.topDown = topDown != 0;
    return kOk;
}

bool AllZeroRect(const RectRecord& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

}  // namespace

kvResult KuvoStitchTransform::RunThreeShots(const ImageSlot* inputs, ImageSlot* outputs,
                                            int32_t outputCount) {
    ShotRows in[3];
    for (int i = 0; i < 3; ++i) {
        kvResult r = ReadShotRows(inputs[i].image, in[i]);
        if (r < 0) return r;
    }
    for (int i = 1; i < 3; ++i)
        if (in[i].width != in[0].width || in[i].height != in[0].height) return kInvalidArg;
    if (in[0].width < kMinimumSide || in[0].height < kMinimumSide) return kInvalidArg;
    const bool render = outputCount > 0;
    const uint32_t kind = render ? outputs[0].kind : 0;
    if (render && kind != kSphere && kind != kEquirect) return kInvalidArg;
    if (render && !AllZeroRect(outputRect_)) {
        const int w = outputRect_.right - outputRect_.left, h = outputRect_.bottom - outputRect_.top;
        // 'vsph' is one disc wide and two high, 'equi' twice as wide as high.
        if (w <= 0 || h <= 0 || (kind == kSphere ? h != 2 * w : w != 2 * h)) return kInvalidArg;
    }
    if (circle_.r < 0) return kInvalidArg;
    if (circle_.r > 0 &&
        (circle_.r < kMinimumSide / 2 || circle_.x < 0 || circle_.x >= in[0].width || circle_.y <= 0 ||
         circle_.y > in[0].height || circle_.r > 2 * std::max(in[0].width, in[0].height)))
        return kInvalidArg;
    if (lensCoverage_ <= 4 || lensCoverage_ > 360) return kInvalidArg;
    const int alignShare = render ? 90 : 100;

    StitchImage shots[3];
    for (int i = 0; i < 3; ++i) {
        shots[i].Create(in[i].width, in[i].height);
        for (int y = 0; y < in[i].height; ++y)
            std::memcpy(shots[i].Row(y), in[i].Row(y), shots[i].RowBytes());
    }
    const StitchImage* shotList[3] = {&shots[0], &shots[1], &shots[2]};

    StitchResult result = result_;
    CircleSetting circle = circle_;
    PushProgressRange(alignShare);
    kvResult r = AlignThreeShots(shotList, result, circle);
    PopProgressRange();
    if (r != kOk) return r;
    if (ReportProgress(alignShare)) return kNotCompleted;
    if (!render) {
        result_ = result;
        circle_ = circle;
        return kOk;
    }

    // W: the disc edge of 'vsph' (W x 2W) and the height of 'equi' (2W x W).
    int W;
    if (AllZeroRect(outputRect_))
        W = (int(std::floor(2.0 * result.radius)) + 3) & ~3;
    else
        W = kind == kSphere ? outputRect_.right - outputRect_.left : outputRect_.bottom - outputRect_.top;
    if (W < 48 || W > 16384) return kInvalidArg;
    const int outW = kind == kSphere ? W : 2 * W, outH = kind == kSphere ? 2 * W : W;

    ComPtr<kvIImage> created;
    kvIImage* target = outputs[0].image;
    bool targetWasEmpty = false;
    if (target) {
        uint8_t* bits = nullptr;
        target->GetBits(&bits);
        if (!bits) {
            targetWasEmpty = true;
        } else {
            int32_t w = 0, h = 0;
            target->GetWidth(&w);
            target->GetHeight(&h);
            if (w != outW || h != outH) return kInvalidArg;
        }
    }
    StitchImage picture;
    picture.Create(outW, outH);
    PushProgressRange(100 - alignShare);
    if (kind == kSphere) {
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
    PopProgressRange();
    if (r != kOk) return r;
    if (ReportProgress(100)) return kNotCompleted;

    // Nothing of the result is stored before this point.
    if (!target) {
        auto pixmap = std::make_unique<BufferPixmap>(outW, outH, kFormatBGRA, false);
        if (pixmap->GetWidth() != outW || pixmap->GetHeight() != outH || !pixmap->GetBits())
            return kOutOfMemory;
        created.Reset(new ImageObject(pixmap.release(), true));
        target = created.Get();
    } else if (targetWasEmpty) {
        r = target->Create(outW, outH, kBGRA, nullptr, false);
        if (r < 0) return r;
    }
    ShotRows out;
    r = ReadShotRows(target, out);
    if (r < 0) return r;
    if (out.width != outW || out.height != outH) return kInvalidArg;
    for (int y = 0; y < outH; ++y) std::memcpy(out.Row(y), picture.Row(y), picture.RowBytes());
    if (created) outputs[0].image = created.Detach();
    outputSize_ = W;
    result_ = result;
    circle_ = circle;
    return kOk;
}

kvResult KuvoStitchTransform::AlignThreeShots(const StitchImage* const shots[3], StitchResult& result,
                                              CircleSetting& circle) {
    if (ReportProgress(1)) return kNotCompleted;
    const int height = shots[0]->Height();
    // Methods 1 and 2 refine an earlier result: without one there is nothing to refine.
    if ((method_ == 1 || method_ == 2) && !(result.radius > 0)) return kInvalidArg;
    auto driver = std::make_unique<Stitch>();
    driver->SetImages(shots);
    driver->SetLensCoverage(lensCoverage_);
    if (method_ == 1 || method_ == 2) driver->LoadResult(result);
    kvResult r;
    if (method_ == 4) {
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
