// The flat warp transform 'fltw': pastes a flat image into another flat image, scaled and
// shifted by a view point, through an optional mask or transparent colour.
#include <cmath>

#include "basic/simple/Exception.h"
#include "runtime/ImageKinds.h"
#include "runtime/ObjectFactory.h"
#include "runtime/TransformBase.h"
#include "warp_geometry/DewarpPixmap.h"
#include "warp_geometry/WarpEngines.h"
#include "warp_geometry/WarpMask.h"

namespace kuvo {

// {B16C2407-FBD8-4BF2-9322-09D781505BBF}
constexpr GUID CLSID_PlanarWarpTransform =
    KUVO_GUID(0xB16C2407, 0xFBD8, 0x4BF2, 0x93, 0x22, 0x09, 0xD7, 0x81, 0x50, 0x5B, 0xBF);

// Execute checks the sizes, the view and the target, then leaves the painting to Run. Input 0
// gives the size of the result and input 1 is the image pasted into it.
class PlanarWarpTransform : public TransformBase {
public:
    PlanarWarpTransform() {
        SetInfo("Flat Warp Transform", FourCC("fltw"), "1.0.0.0");
        // The base gets the addresses of these members, so a later SetParameter changes what the
        // next Execute reads.
        RegisterParameter(FourCC("vwpt"), &view_, sizeof(view_));
        RegisterParameter(FourCC("trcl"), mask_.colour, sizeof(mask_.colour));
        RegisterParameter(FourCC("trmk"), &mask_.mask, sizeof(mask_.mask));  // pointer-sized
        // Without an output, input 0 itself is painted; the second form takes a separate output.
        AddConfiguration({{2, kImageFlat, kFormatBGRA}}, {});
        AddConfiguration({{2, kImageFlat, kFormatBGRA}}, {{1, kImageFlat, kFormatBGRA}});
    }
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE SetParameter(uint32_t tag, const void* buffer, int32_t size) override {
        // mask_ is told the tag on both sides of the base call: before the stored value can
        // change, and afterwards with the result code, failures included.
        mask_.BeforeSet(tag);
        const kvResult rc = TransformBase::SetParameter(tag, buffer, size);
        mask_.AfterSet(tag, rc);
        return rc;
    }

    kvResult STDMETHODCALLTYPE Execute(const ImageSlot* inputs, int32_t inputCount, ImageSlot* outputs,
                                       int32_t outputCount, kvITransformCallback* callback,
                                       int32_t cookie) override {
        return Guarded([&]() -> kvResult {
            kvResult rc = BeginExecute(inputs, inputCount, outputs, outputCount, callback, cookie);
            if (rc != kOk) return rc;
            // A non-zero answer ends the run here, before the target is chosen or painted, and
            // becomes the result of Execute.
            if (Callback()) {
                const int32_t answer = Callback()->Progress(0, Cookie());
                if (answer != 0) return answer;
            }
            int32_t w, h, sw, sh;
            warp::SizeOf(inputs[0].image, w, h);
            warp::SizeOf(inputs[1].image, sw, sh);
            if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return kInvalidArg;
            if (!warp::ValidView(view_)) return kInvalidArg;

            kvIImage* target = nullptr;
            rc = warp::PasteTarget(inputs, outputs, outputCount, w, h, &target);
            if (rc != kOk) return rc;
            rc = Run(target, inputs[1].image);
            if (rc != kOk) return rc;
            // This answer is the result too, although the pixels are already painted.
            return Callback() ? Callback()->Progress(100, Cookie()) : kOk;
        });
    }

private:
    kvResult Run(kvIImage* targetImage, kvIImage* sourceImage) {
        DewarpPixmap target(targetImage), source(sourceImage);
        const PixelRows t = target.Rows(), s = source.Rows();
        if (t.Empty() || s.Empty() || t.bytesPerPixel != 4 || s.bytesPerPixel != 4) return kInvalidArg;
        // mask starts as null, and the view and rows handed to Prepare stay in scope until Render
        // has returned.
        DewarpPixmap maskView;
        PixelRows maskRows;
        const PixelRows* mask = nullptr;
        const kvResult masked = mask_.Prepare(s, &maskView, &maskRows, &mask);
        if (masked != kOk) return masked;
        PlanarWarp engine(t, s);
        // AdjustedScale takes no arguments, so the view has to be in the engine before the scale
        // is asked for.
        engine.view = ViewPoint(view_);
        engine.mask = mask;
        // A scale that is not positive would divide the pasted image by zero or turn it over.
        const float scale = engine.AdjustedScale();
        // The finite test is needed beside the limit: a NaN compares false with 1.0e-3 and would
        // get past the second test alone.
        if (!std::isfinite(scale) || scale <= 1.0e-3f) return kInvalidArg;
        engine.Render();
        return kOk;
    }

    ViewPointRecord view_ = kDefaultViewPoint;
    warp::PasteMask mask_;
};

namespace {
const ComponentClass kClasses[] = {
    {CLSID_PlanarWarpTransform, 1.002f, &CreateComponent<PlanarWarpTransform>}};
}

}  // namespace kuvo

KUVO_COMPONENT_LIBRARY(kuvo::kClasses)
