// The fisheye warp transform 'fshw': paints a flat image into a fisheye hemisphere or into a
// sphere image, as seen from a view point, through an optional mask or transparent colour.
#include <cstring>
#include <memory>
#include <vector>

#include "basic/simple/Exception.h"
#include "parallel/ParallelRows.h"
#include "runtime/ObjectFactory.h"
#include "runtime/TransformBase.h"
#include "warp_geometry/DewarpPixmap.h"
#include "warp_geometry/WarpEngines.h"
#include "warp_geometry/WarpMask.h"

namespace kuvo {

// {F9BA5683-58C2-43CB-81BF-8743A242B045}
constexpr GUID CLSID_LensWarpTransform =
    KUVO_GUID(0xF9BA5683, 0x58C2, 0x43CB, 0x81, 0xBF, 0x87, 0x43, 0xA2, 0x42, 0xB0, 0x45);

class LensWarpTransform : public TransformBase {
public:
    LensWarpTransform() {
        SetInfo("Fisheye Warp Transform", FourCC("fshw"), "1.0.0.0");
        RegisterParameter(FourCC("vwpt"), &view_, sizeof(view_));
        RegisterParameter(FourCC("rfvp"), &reference_, sizeof(reference_));
        RegisterParameter(FourCC("radi"), &radius_, sizeof(radius_));
        RegisterParameter(FourCC("trcl"), mask_.colour, sizeof(mask_.colour));
        RegisterParameter(FourCC("trmk"), &mask_.mask, sizeof(mask_.mask));  // pointer-sized
        RegisterParameter(FourCC("ufov"), &useFov_, sizeof(useFov_));
        const uint32_t bgra = FourCC("BGRA"), fhmi = FourCC("fhmi"), vsph = FourCC("vsph"),
                       flat = FourCC("flat");
        AddConfiguration({{1, fhmi, bgra}, {1, flat, bgra}}, {});
        AddConfiguration({{1, fhmi, bgra}, {1, flat, bgra}}, {{1, fhmi, bgra}});
        AddConfiguration({{1, vsph, bgra}, {1, flat, bgra}}, {});
        AddConfiguration({{1, vsph, bgra}, {1, flat, bgra}}, {{1, vsph, bgra}});
    }
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE SetParameter(uint32_t tag, const void* buffer, int32_t size) override {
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
            int32_t w, h, sw, sh;
            warp::SizeOf(inputs[0].image, w, h);
            warp::SizeOf(inputs[1].image, sw, sh);
            if (w <= 0 || h <= 0 || w % 4 || h % 4) return kInvalidArg;
            if (sw <= 0 || sh <= 0) return kInvalidArg;
            if (!warp::ValidView(view_) || !warp::ValidView(reference_)) return kInvalidArg;
            if (radius_ != 0.0f && !(radius_ > 1.0f && radius_ < 1.0e6f)) return kInvalidArg;

            kvIImage* target = nullptr;
            rc = warp::PasteTarget(inputs, outputs, outputCount, w, h, &target);
            if (rc != kOk) return rc;
            return Run(target, inputs[1].image);
        });
    }

private:
    kvResult Run(kvIImage* targetImage, kvIImage* sourceImage) {
        DewarpPixmap target(targetImage), source(sourceImage);
        const PixelRows t = target.Rows(), s = source.Rows();
        if (t.Empty() || s.Empty() || t.bytesPerPixel != 4 || s.bytesPerPixel != 4) return kInvalidArg;

        DewarpPixmap maskView;
        PixelRows maskRows;
        const PixelRows* mask = nullptr;
        const kvResult masked = mask_.Prepare(s, &maskView, &maskRows, &mask);
        if (masked != kOk) return masked;

        // The target as it was, for a stopped run; copied on every core into a buffer left
        // uninitialised (filling it with zeros first would be a second, single-threaded pass).
        std::unique_ptr<uint8_t[]> kept(new uint8_t[static_cast<size_t>(t.width) * t.height * 4]);
        const int64_t pixels = int64_t(t.width) * t.height;
        ForEachRow(
            t.height,
            [&](int32_t y) { std::memcpy(&kept[size_t(y) * t.width * 4], t.Row(y), size_t(t.width) * 4); },
            nullptr, pixels);

        LensWarp engine(t, s);
        engine.view = ViewPoint(view_);
        engine.reference = ViewPoint(reference_);
        engine.useFieldOfView = useFov_;
        if (radius_ != 0.0f) engine.radius = radius_;
        engine.mask = mask;
        if (Callback()) engine.progress = [this](int percent) { return Progress(percent); };
        if (engine.Render()) return kOk;
        ForEachRow(
            t.height,
            [&](int32_t y) { std::memcpy(t.Row(y), &kept[size_t(y) * t.width * 4], size_t(t.width) * 4); },
            nullptr, pixels);
        return kNotCompleted;
    }

    ViewPointRecord view_ = kDefaultViewPoint;
    ViewPointRecord reference_ = kDefaultViewPoint;
    float radius_ = 0.0f;
    warp::PasteMask mask_;
    uint8_t useFov_ = 1;
};

namespace {
const ComponentClass kClasses[] = {{CLSID_LensWarpTransform, 1.002f, &CreateComponent<LensWarpTransform>}};
}

}  // namespace kuvo

KUVO_COMPONENT_LIBRARY(kuvo::kClasses)
