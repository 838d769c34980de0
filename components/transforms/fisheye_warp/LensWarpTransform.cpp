// The fisheye warp transform 'fshw': paints a flat image into a fisheye hemisphere or into a
// sphere image, as seen from a view point, through an optional mask or transparent colour.
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "basic/simple/Exception.h"
#include "parallel/KeptBlocks.h"
#include "parallel/ParallelRows.h"
#include "runtime/ImageKinds.h"
#include "runtime/ObjectFactory.h"
#include "runtime/TransformBase.h"
#include "warp_geometry/DewarpPixmap.h"
#include "warp_geometry/WarpEngines.h"
#include "warp_geometry/WarpMask.h"

namespace kuvo {

// {F9BA5683-58C2-43CB-81BF-8743A242B045}
constexpr GUID CLSID_LensWarpTransform =
    KUVO_GUID(0xF9BA5683, 0x58C2, 0x43CB, 0x81, 0xBF, 0x87, 0x43, 0xA2, 0x42, 0xB0, 0x45);

// Paints a flat image into a fisheye or sphere image, either in place or into an output image.
// Parameters are kept between runs, and Execute checks them together with the sizes, finds the
// target through PasteTarget and passes it to Run. Run plans the painted rectangles first, saves
// the pixels under them if a callback could stop the work, and only then paints. A stopped run
// therefore puts the target back as it was and returns kNotCompleted.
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
        AddConfiguration({{1, kImageFisheye, kFormatBGRA}, {1, kImageFlat, kFormatBGRA}}, {});
        AddConfiguration({{1, kImageFisheye, kFormatBGRA}, {1, kImageFlat, kFormatBGRA}},
                         {{1, kImageFisheye, kFormatBGRA}});
        AddConfiguration({{1, kImageSphere, kFormatBGRA}, {1, kImageFlat, kFormatBGRA}}, {});
        AddConfiguration({{1, kImageSphere, kFormatBGRA}, {1, kImageFlat, kFormatBGRA}},
                         {{1, kImageSphere, kFormatBGRA}});
    }
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE SetParameter(uint32_t tag, const void* buffer, int32_t size) override {
        // The base class writes the new bytes straight into the fields of mask_. The old mask
        // pointer has to be seen before that write, or the reference held on that image would be
        // lost; AfterSet then gets the result code, so it can tell a refused write from a
        // successful one.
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
            // Comes after the checks above, so that a call they refuse does not go on to prepare a
            // target. An output slot with no image receives a clone of input 0, which stays there
            // even if the run is stopped.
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

        // The engine reads the mask while painting, so its view and rows are declared here, where
        // they outlast PaintPlanned.
        DewarpPixmap maskView;
        PixelRows maskRows;
        const PixelRows* mask = nullptr;
        const kvResult masked = mask_.Prepare(s, &maskView, &maskRows, &mask);
        if (masked != kOk) return masked;

        LensWarp engine(t, s);
        engine.view = ViewPoint(view_);
        engine.reference = ViewPoint(reference_);
        engine.useFieldOfView = useFov_;
        if (radius_ != 0.0f) engine.radius = radius_;
        engine.mask = mask;
        if (Callback()) engine.progress = [this](int percent) { return Progress(percent); };
        // Has to follow the settings above and precede the copy below, which needs the rectangles
        // worked out here.
        engine.Plan();

        // What the run paints as it was, for a stopped run: the planned rectangles alone (nothing
        // outside them changes), copied on every core into a buffer left uninitialised. A run
        // without a progress callback cannot be stopped and keeps nothing.
        struct Area {
            int32_t left, top, width, height;  // target pixels
            size_t at;                         // first byte in `kept`
        };
        Area areas[2];
        int32_t areaCount = 0;
        size_t keptBytes = 0;
        for (const auto& [r, rowOffset] : {std::pair<IntRect, int32_t>{engine.backPainted, engine.backRows},
                                           std::pair<IntRect, int32_t>{engine.frontPainted, 0}}) {
            // The edges are inclusive, so right == left is still one column of pixels and right <
            // left marks an empty rectangle.
            if (!Callback() || r.right < r.left || r.bottom < r.top) continue;
            // Left 10 to right 19 over 5 rows is 10 x 5 x 4 = 200 bytes, so an area after it would
            // start 200 bytes later. The offset moves the back rectangle down from its own square
            // to its place in the whole image.
            const Area a{r.left, r.top + rowOffset, r.right - r.left + 1, r.bottom - r.top + 1, keptBytes};
            areas[areaCount++] = a;
            keptBytes += size_t(a.width) * a.height * 4;
        }
        // (A kept block: the copy of a sphere's hemisphere is many megabytes, new pages every run.)
        const KeptArray<uint8_t> kept(keptBytes);
        // Copies from the image to the buffer when save is true and the other way when it is
        // false. Each row has its own stretch of the buffer, so rows can be copied in any order on
        // several threads: at 10 pixels a row, row 2 starts 80 bytes into its area.
        const auto each = [&](bool save) {
            for (int32_t k = 0; k < areaCount; ++k) {
                const Area& a = areas[k];
                const size_t bytes = size_t(a.width) * 4;
                ForEachRow(
                    a.height,
                    [&](int32_t y) {
                        uint8_t* image = t.Row(a.top + y) + size_t(a.left) * 4;
                        uint8_t* copy = &kept[a.at + size_t(y) * bytes];
                        save ? std::memcpy(copy, image, bytes) : std::memcpy(image, copy, bytes);
                    },
                    nullptr, int64_t(a.width) * a.height);
            }
        };
        each(true);
        if (engine.PaintPlanned()) return kOk;
        // The target can be the caller's own input 0, so the saved pixels must be back before this
        // returns. A paint that completes skips this step.
        each(false);
        return kNotCompleted;
    }

    ViewPointRecord view_ = kDefaultViewPoint;
    ViewPointRecord reference_ = kDefaultViewPoint;
    float radius_ = 0.0f;
    // Keeps the transparent colour and the mask pointer from run to run, along with the reference
    // held on the mask image.
    warp::PasteMask mask_;
    uint8_t useFov_ = 1;
};

namespace {
const ComponentClass kClasses[] = {{CLSID_LensWarpTransform, 1.002f, &CreateComponent<LensWarpTransform>}};
}

}  // namespace kuvo

KUVO_COMPONENT_LIBRARY(kuvo::kClasses)
