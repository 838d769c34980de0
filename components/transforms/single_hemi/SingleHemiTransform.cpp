// The single hemisphere transform 'shmi': finds the lens circle of one circular-fisheye
// photograph and re-samples the photograph into a clean fisheye hemisphere or a sphere image.
#include <algorithm>
#include <cmath>

#include "basic/simple/Exception.h"
#include "runtime/ImageKinds.h"
#include "runtime/ObjectFactory.h"
#include "runtime/TransformBase.h"
#include "stitch/circle/CircleFind.h"
#include "warp_geometry/DewarpPixmap.h"
#include "warp_geometry/WarpEngines.h"

namespace kuvo {

// {7A289F05-6E36-491D-B5F4-ADDF881193E1}
constexpr GUID CLSID_SingleHemiTransform =
    KUVO_GUID(0x7A289F05, 0x6E36, 0x491D, 0xB5, 0xF4, 0xAD, 0xDF, 0x88, 0x11, 0x93, 0xE1);

namespace {

// The single-image entry of the circle finder: the luminance map of one 'BGRA' image.
struct FinderProgress {
    TransformBase* transform;
    // Set when an extraction follows the search, so that the search fills only the first half of
    // the progress range.
    bool halve;
};

// Adapts the finder's callback to the client's: true continues, false stops. Without a client
// callback the search runs to its end.
bool PassOn(int value, void* data) {
    auto* p = static_cast<FinderProgress*>(data);
    kvITransformCallback* cb = p->transform->Callback();
    if (!cb) return true;
    // Only the low byte of the value is the percentage; halved, a finder report of 80 reaches the
    // client as 40.
    const int percent = p->halve ? (value & 0xFF) / 2 : (value & 0xFF);
    return cb->Progress(percent, p->transform->Cookie()) == 0;
}

// Returns 0 on success, 1 without an image, 4 when no luminance map can be made, and otherwise the
// finder's own code, of which Execute singles out 5 as a stopped search.
int FindCircle(kvIImage* image, CircleResult& result, CircleFind::Callback cb, void* data) {
    if (!image) return 1;
    DewarpPixmap view(image);
    const PixelRows rows = view.Rows();
    uint32_t format = 0;
    image->GetFormat(&format);
    CircleImage in;
    in.bits = rows.bits;
    in.width = rows.width;
    in.height = rows.height;
    in.rowBytes = rows.rowBytes;
    in.format = rows.bytesPerPixel == 4 ? format : 0;
    IntMap<int> map;
    if (CircleFind::LuminanceMap(in, map)) return 4;
    CircleFind finder;
    return finder.FindInMaps(&map, 1, result, cb, data);
}

}  // namespace

// Execute searches for the lens circle only while no ellipse is stored, keeps what it finds in
// ellipse_, and lets Extract paint from there. Later runs, and clients that set 'elps' themselves,
// therefore skip the search.
class SingleHemiTransform : public TransformBase {
public:
    SingleHemiTransform() {
        SetInfo("Kuvo Single Hemi Transform", FourCC("shmi"), "1.0.0.0");
        RegisterParameter(FourCC("elps"), ellipse_, sizeof(ellipse_));
        RegisterParameter(FourCC("larc"), &lensArc_, sizeof(lensArc_));
        // No output asks for the circle alone; one output asks for a fisheye square or a sphere
        // image.
        AddConfiguration({{1, kImageFisheye, kFormatBGRA}}, {});
        AddConfiguration({{1, kImageFisheye, kFormatBGRA}}, {{1, kImageFisheye, kFormatBGRA}});
        AddConfiguration({{1, kImageFisheye, kFormatBGRA}}, {{1, kImageSphere, kFormatBGRA}});
    }
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE Execute(const ImageSlot* inputs, int32_t inputCount, ImageSlot* outputs,
                                       int32_t outputCount, kvITransformCallback* callback,
                                       int32_t cookie) override {
        return Guarded([&]() -> kvResult {
            const kvResult rc = BeginExecute(inputs, inputCount, outputs, outputCount, callback, cookie);
            if (rc != kOk) return rc;
            if (!TransformBase::Progress(0)) return kNotCompleted;
            // The horizontal radius doubles as the flag for a known circle, so setting it back to
            // 0 makes the next run search again.
            const bool found = ellipse_[2] != 0.0f;
            if (found && outputCount != 1) return kOk;  // nothing to do
            mode_ = !found ? (outputCount == 0 ? FourCC("fcir") : FourCC("fall")) : FourCC("xhmi");
            single_ = outputCount > 0 && outputs[0].kind == kImageFisheye;
            kvResult result = kOk;
            if (!found) {
                FinderProgress progress{this, mode_ == FourCC("fall")};
                CircleResult circle{};
                int32_t w, h;
                warp::SizeOf(inputs[0].image, w, h);
                const int found = FindCircle(inputs[0].image, circle, &PassOn, &progress);
                // ellipse_ is still untouched here, so a stopped search is started afresh by the
                // next run.
                if (found == 5) return kNotCompleted;
                // A circle without a radius is no circle: kept, it would stop every later
                // search.
                if (found != 0 || circle.horizontalRadius <= 0 || circle.verticalRadius <= 0) return kFail;
                ellipse_[0] = static_cast<float>(circle.centreX);
                // The stored centre counts from the bottom: a centre 236 rows down a 480-row
                // photograph is kept as 244.
                ellipse_[1] = static_cast<float>(h - circle.centreY);
                ellipse_[2] = static_cast<float>(circle.horizontalRadius);
                ellipse_[3] = static_cast<float>(circle.verticalRadius);
            }
            if (mode_ != FourCC("fcir")) {
                // An image made here stays in the caller's slot even when Extract fails, and the
                // caller has to release it.
                if (!outputs[0].image) warp::NewEmptyImage(&outputs[0].image);
                result = Extract(inputs[0].image, outputs[0].image);
                if (result != kOk) return result;
            }
            if (!TransformBase::Progress(100)) return kNotCompleted;
            return result;
        });
    }

private:
    kvResult Extract(kvIImage* input, kvIImage* output) {
        if (!input || !output) return kInvalidArg;
        int32_t w, h;
        warp::SizeOf(input, w, h);
        if (w <= 0 || h <= 0) return kInvalidArg;
        const LensEllipse e{ellipse_[0], ellipse_[1], ellipse_[2], ellipse_[3]};
        // The lens's field of view must be an angle the lens can have; the ellipse a real one
        // of about the photograph's size, so that the output stays of a sensible size.
        if (lensArc_ <= 0 || lensArc_ > 360) return kInvalidArg;
        // For a 600 x 600 photograph no ellipse value may exceed 2400 in size; infinities and NaN
        // are refused as well.
        const float limit = 4.0f * std::max(w, h);
        for (float v : ellipse_)
            if (!std::isfinite(v) || std::fabs(v) > limit) return kInvalidArg;
        if (!(e.a > 0.0f) || !(e.b > 0.0f)) return kInvalidArg;
        const int32_t N = SingleHemiSize(e, lensArc_);
        if (N < 4 || N > 4 * std::max(w, h) + 8) return kInvalidArg;
        // A sphere image is two squares high: radii of 200 with an arc of 185 give N = 392, so 392
        // x 392 for a fisheye and 392 x 784 for a sphere.
        const int32_t height = single_ ? N : 2 * N;
        int32_t ow, oh;
        warp::SizeOf(output, ow, oh);
        // An output that already fits is reused with its old pixels, which is why the extraction
        // below is told to clear as it paints.
        if (ow != N || oh != height || warp::BytesPerPixelOf(output) != 4) {
            const kvResult rc = warp::MakePixels(output, N, height);
            if (Failed(rc)) return rc;
        }
        DewarpPixmap in(input), out(output);
        const PixelRows o = out.Rows();
        if (o.Empty() || o.bytesPerPixel != 4) return kFail;
        // After a search in the same run, painting reports from 50 onwards, where the halved
        // search reports ended.
        const bool fall = mode_ == FourCC("fall");
        WarpProgress progress;
        if (Callback()) progress = [this](int percent) { return TransformBase::Progress(percent); };
        // Cleared row by row as it is painted: one pass over the memory, not two.
        return ExtractHemisphere(in.Rows(), o, single_, e, lensArc_, fall ? 50 : 0, fall ? 50 : 100, progress,
                                 true) == 0
                   ? kOk
                   : kNotCompleted;
    }

    // Centre x, centre y from the bottom, horizontal radius, vertical radius, in photograph
    // pixels.
    float ellipse_[4] = {0, 0, 0, 0};
    int32_t lensArc_ = 185;
    // This and single_ are set afresh by Execute before Extract reads them.
    uint32_t mode_ = 0;
    bool single_ = false;
};

namespace {
const ComponentClass kClasses[] = {
    {CLSID_SingleHemiTransform, 1.203f, &CreateComponent<SingleHemiTransform>}};
}

}  // namespace kuvo

KUVO_COMPONENT_LIBRARY(kuvo::kClasses)
