// The levels transform library: 'lvls' maps red, green and blue through tone curves given by
// input black and white points, a gamma and output black and white points.
#include "Levels.h"
#include "basic/simple/Exception.h"
#include "runtime/FilterTransform.h"
#include "runtime/ImageKinds.h"
#include "runtime/ObjectFactory.h"

namespace kuvo {

// {64ECB51F-1D33-4163-91D9-F3588612953B}
inline constexpr GUID CLSID_LevelsTransform =
    KUVO_GUID(0x64ECB51F, 0x1D33, 0x4163, 0x91, 0xD9, 0xF3, 0x58, 0x86, 0x12, 0x95, 0x3B);

class LevelsTransform : public TransformBase {
public:
    LevelsTransform() {
        SetInfo("Kuvo Levels Transform", FourCC("lvls"), "1.0.0.0");
        AddConfiguration({{1, kImageFlat, kFormatBGRA}}, {});
        AddConfiguration({{1, kImageFlat, kFormatBGRA}}, {{1, kImageFlat, kFormatBGRA}});
        RegisterParameter(FourCC("rlev"), &red_, sizeof(red_));
        RegisterParameter(FourCC("glev"), &green_, sizeof(green_));
        RegisterParameter(FourCC("blev"), &blue_, sizeof(blue_));
    }

    kvResult STDMETHODCALLTYPE Execute(const ImageSlot* inputs, int32_t inputCount, ImageSlot* outputs,
                                       int32_t outputCount, kvITransformCallback* callback,
                                       int32_t cookie) override {
        kvResult r = BeginExecute(inputs, inputCount, outputs, outputCount, callback, cookie);
        if (Failed(r)) return r;
        return Guarded([&]() -> kvResult {
            return RunOnWorkingPixmap(*this, inputs, outputs, outputCount,
                                      [this](Pixmap& pixmap) { return ApplyLevels(pixmap); });
        });
    }

private:
    kvResult ApplyLevels(Pixmap& pixmap) {
        const LevelsRecord red = red_, green = green_, blue = blue_;
        // Records that do not describe a curve leave the image as it is; that is not an error.
        if (!IsValidLevels(red) || !IsValidLevels(green) || !IsValidLevels(blue)) return kOk;
        uint8_t r[256], g[256], b[256];
        BuildLevelsTable(red, r);
        BuildLevelsTable(green, g);
        BuildLevelsTable(blue, b);
        return ApplyLevelsTables(RowsOf(pixmap), r, g, b, ProgressOf(*this)) ? kOk : kNotCompleted;
    }

    // Until a caller sets them, the curves are the identity.
    LevelsRecord red_ = kIdentityLevels;
    LevelsRecord green_ = kIdentityLevels;
    LevelsRecord blue_ = kIdentityLevels;
};

}  // namespace kuvo

namespace {
const kuvo::ComponentClass kClasses[] = {
    {kuvo::CLSID_LevelsTransform, 1.002f, &kuvo::CreateComponent<kuvo::LevelsTransform>},
};
}  // namespace

KUVO_COMPONENT_LIBRARY(kClasses)
