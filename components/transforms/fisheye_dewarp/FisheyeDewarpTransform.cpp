// The fisheye dewarp transform 'fshd': renders a flat perspective view out of a fisheye
// hemisphere or a sphere image.
#include "basic/simple/Exception.h"
#include "runtime/ImageKinds.h"
#include "runtime/ObjectFactory.h"
#include "runtime/TransformBase.h"
#include "warp_geometry/DewarpPixmap.h"
#include "warp_geometry/WarpEngines.h"

namespace kuvo {

// {540F2477-EE12-4A45-AA3F-03EAF3EEBA19}
constexpr GUID CLSID_FisheyeDewarpTransform =
    KUVO_GUID(0x540F2477, 0xEE12, 0x4A45, 0xAA, 0x3F, 0x03, 0xEA, 0xF3, 0xEE, 0xBA, 0x19);

// Renders a flat perspective view out of a fisheye or sphere image. The view points, the radius
// and the field-of-view switch are set beforehand as parameters, which the base class knows by the
// address and size of each field. Execute checks the image sizes and these values, then copies
// them into a FullDewarp engine that lasts for that one call. The output image has to arrive with
// its pixels, because its size decides the size of the view.
class FisheyeDewarpTransform : public TransformBase {
public:
    FisheyeDewarpTransform() {
        SetInfo("Fisheye Dewarp Transform", FourCC("fshd"), "1.0.0.0");
        RegisterParameter(FourCC("vwpt"), &view_, sizeof(view_));
        RegisterParameter(FourCC("rfvp"), &reference_, sizeof(reference_));
        RegisterParameter(FourCC("radi"), &radius_, sizeof(radius_));
        RegisterParameter(FourCC("ufov"), &useFov_, sizeof(useFov_));
        AddConfiguration({{1, kImageFisheye, kFormatBGRA}}, {{1, kImageFlat, kFormatBGRA}});
        AddConfiguration({{1, kImageSphere, kFormatBGRA}}, {{1, kImageFlat, kFormatBGRA}});
    }
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE Execute(const ImageSlot* inputs, int32_t inputCount, ImageSlot* outputs,
                                       int32_t outputCount, kvITransformCallback* callback,
                                       int32_t cookie) override {
        return Guarded([&]() -> kvResult {
            const kvResult rc = BeginExecute(inputs, inputCount, outputs, outputCount, callback, cookie);
            if (rc != kOk) return rc;
            int32_t w, h, ow, oh;
            warp::SizeOf(inputs[0].image, w, h);
            // Both sides must be multiples of 4: 126 x 128 is refused, since 126 leaves a
            // remainder of 2.
            if (w <= 0 || h <= 0 || w % 4 || h % 4) return kInvalidArg;
            // The output's size is the size of the view: it must hold pixels already.
            warp::SizeOf(outputs[0].image, ow, oh);
            if (ow <= 0 || oh <= 0) return kInvalidArg;
            if (!warp::ValidView(view_) || !warp::ValidView(reference_)) return kInvalidArg;
            // 0 stands for not set. The range test sits inside a negation so that NaN, for which
            // both comparisons are false, is refused along with values such as -20 or 1.
            if (radius_ != 0.0f && !(radius_ > 1.0f && radius_ < 1.0e6f)) return kInvalidArg;

            // Both must stay in scope until Render returns, since the engine works on rows taken
            // from them.
            DewarpPixmap source(inputs[0].image), output(outputs[0].image);
            const PixelRows s = source.Rows(), o = output.Rows();
            if (s.Empty() || o.Empty() || s.bytesPerPixel != 4 || o.bytesPerPixel != 4) return kInvalidArg;
            FullDewarp engine(s, o);
            engine.view = ViewPoint(view_);
            engine.reference = ViewPoint(reference_);
            engine.useFieldOfView = useFov_;
            // Skipped at 0, so that the engine keeps the radius it started with.
            if (radius_ != 0.0f) engine.radius = radius_;
            if (Callback()) engine.progress = [this](int percent) { return Progress(percent); };
            return engine.Render() ? kOk : kNotCompleted;
        });
    }

private:
    // These settings last from one Execute to the next until a caller sets them again.
    ViewPointRecord view_ = kDefaultViewPoint;
    ViewPointRecord reference_ = kDefaultViewPoint;
    float radius_ = 0.0f;
    uint8_t useFov_ = 1;
};

namespace {
const ComponentClass kClasses[] = {
    {CLSID_FisheyeDewarpTransform, 1.002f, &CreateComponent<FisheyeDewarpTransform>}};
}

}  // namespace kuvo

KUVO_COMPONENT_LIBRARY(kuvo::kClasses)
