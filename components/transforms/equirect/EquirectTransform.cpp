// The equirectangular transform 'equi': between an equirectangular image and a fisheye
// hemisphere or a sphere image.
#include "basic/simple/Exception.h"
#include "runtime/ImageKinds.h"
#include "runtime/ObjectFactory.h"
#include "runtime/TransformBase.h"
#include "warp_geometry/DewarpPixmap.h"
#include "warp_geometry/WarpEngines.h"

namespace kuvo {

// {B380FB24-0B15-4C13-94FA-7617CA2A689C}
constexpr GUID CLSID_EquirectTransform =
    KUVO_GUID(0xB380FB24, 0x0B15, 0x4C13, 0x94, 0xFA, 0x76, 0x17, 0xCA, 0x2A, 0x68, 0x9C);

// Converts between an equirectangular image and a fisheye hemisphere or a sphere image, which is
// two squares stacked one above the other. Execute has the base class check the call, supplies a
// missing output image and picks the direction from the input's kind. ToSphere or ToEquirect then
// works out the output size, lets PrepareOutput make or check the pixels and hands both pixel
// views to the warp engine. The reference view point takes part only in the direction towards the
// equirectangular image.
class EquirectTransform : public TransformBase {
public:
    EquirectTransform() {
        SetInfo("Kuvo Equirect Transform", FourCC("equi"), "1.0.0.0");
        RegisterParameter(FourCC("rfvp"), &reference_, sizeof(reference_));
        AddConfiguration({{1, kImageEquirect, kFormatBGRA}}, {{1, kImageSphere, kFormatBGRA}});
        AddConfiguration({{1, kImageSphere, kFormatBGRA}}, {{1, kImageEquirect, kFormatBGRA}});
        AddConfiguration({{1, kImageEquirect, kFormatBGRA}}, {{1, kImageFisheye, kFormatBGRA}});
        AddConfiguration({{1, kImageFisheye, kFormatBGRA}}, {{1, kImageEquirect, kFormatBGRA}});
    }
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE Execute(const ImageSlot* inputs, int32_t inputCount, ImageSlot* outputs,
                                       int32_t outputCount, kvITransformCallback* callback,
                                       int32_t cookie) override {
        return Guarded([&]() -> kvResult {
            const kvResult rc = BeginExecute(inputs, inputCount, outputs, outputCount, callback, cookie);
            if (rc != kOk) return rc;
            // Made ahead of the size checks, so a call refused further down still leaves the
            // caller an empty image object to release.
            if (!outputs[0].image) warp::NewEmptyImage(&outputs[0].image);
            int32_t w, h;
            warp::SizeOf(inputs[0].image, w, h);
            if (w <= 0 || h <= 0) return kInvalidArg;
            const uint32_t kind = inputs[0].kind;
            if (kind == kImageEquirect) {
                // The output is sized from the height alone, and a narrower image is accepted:
                // 1000 x 502 passes, 1002 x 500 does not.
                if (w > 2 * h) return kInvalidArg;
                return ToSphere(inputs[0].image, outputs[0].image, outputs[0].kind == kImageSphere, h);
            }
            // Whatever is not a fisheye counts as a sphere image from here on. A fisheye must be
            // square, a sphere image twice as high as wide, such as 512 x 1024.
            if (kind == kImageFisheye ? w != h : 2 * w != h) return kInvalidArg;
            if (!warp::ValidView(reference_)) return kInvalidArg;
            return ToEquirect(inputs[0].image, outputs[0].image, kind == kImageSphere, w, h);
        });
    }

private:
    // Makes the output's pixels when it has none, else insists on the size; clears them.
    // Every pixel of a sphere image, and of an equirectangular image made from one, is painted:
    // only the others need clearing first.
    static kvResult PrepareOutput(kvIImage* image, int32_t width, int32_t height, PixelRows& rows,
                                  DewarpPixmap& view, bool cleared) {
        int32_t ow, oh;
        warp::SizeOf(image, ow, oh);
        if (ow == 0 && oh == 0) {
            const kvResult rc = warp::MakePixels(image, width, height);
            if (Failed(rc)) return rc;
        } else if (ow != width || oh != height || warp::BytesPerPixelOf(image) != 4) {
            return kInvalidArg;
        }
        // Attached once the pixels exist. The view belongs to the caller, so it is still there,
        // with the rows taken from it, while the engine paints.
        view.Attach(image);
        rows = view.Rows();
        if (rows.Empty() || rows.bytesPerPixel != 4) return kInvalidArg;
        if (cleared) rows.Fill(0);
        return kOk;
    }

    // Only the answer 1 stops these conversions; other answers are ignored.
    WarpProgress StopOnOne() {
        if (!Callback()) return nullptr;
        // True means go on, so an error code such as kInvalidArg from the callback does not end
        // the run.
        return [this](int percent) { return Callback()->Progress(percent, Cookie()) != 1; };
    }

    kvResult ToSphere(kvIImage* in, kvIImage* out, bool sphere, int32_t h) {
        // Rounds the height up to a multiple of 4: 502 gives 505 & ~3 = 504 and a sphere image of
        // 504 x 1008, while 500 stays 500.
        const int32_t N = (h + 3) & ~3;
        DewarpPixmap source(in), view;
        PixelRows o;
        const kvResult rc = PrepareOutput(out, N, sphere ? 2 * N : N, o, view, false);
        if (rc != kOk) return rc;
        return EquirectToSphere(source.Rows(), o, sphere, StopOnOne()) ? kOk : kNotCompleted;
    }

    kvResult ToEquirect(kvIImage* in, kvIImage* out, bool sphere, int32_t w, int32_t h) {
        DewarpPixmap source(in), view;
        PixelRows o;
        // Width and height change places: a sphere image of 512 x 1024 becomes 1024 x 512. A
        // fisheye is square, so its output is square as well.
        const kvResult rc = PrepareOutput(out, h, w, o, view, !sphere);
        if (rc != kOk) return rc;
        return SphereToEquirect(source.Rows(), o, sphere, ViewPoint(reference_), StopOnOne()) ? kOk
                                                                                              : kNotCompleted;
    }

    ViewPointRecord reference_ = kDefaultViewPoint;
};

namespace {
const ComponentClass kClasses[] = {{CLSID_EquirectTransform, 1.002f, &CreateComponent<EquirectTransform>}};
}

}  // namespace kuvo

KUVO_COMPONENT_LIBRARY(kuvo::kClasses)
