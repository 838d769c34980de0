// The brightness and contrast filter: 'brit' with the brightness, then 'cntr' with the contrast.
#include "filters/base/SliderFilterPlugin.h"

namespace kuvo {

// {5E1BD612-053B-4F77-ABBF-B75E0EB70FF7}
constexpr GUID CLSID_BrightnessContrastPlugin =
    KUVO_GUID(0x5E1BD612, 0x053B, 0x4F77, 0xAB, 0xBF, 0xB7, 0x5E, 0x0E, 0xB7, 0x0F, 0xF7);

class BrightnessContrastPlugin : public TwoSliderFilterPlugin {
public:
    BrightnessContrastPlugin() : TwoSliderFilterPlugin(FourCC("brit"), FourCC("cntr")) {
        SetInfo("Brightness/Contrast...", 1, 0, 0, 2, false);
        SetAboutInfo(103, Point(20, 50), "Brightness/Contrast Filter", Point(-1, 215));
        SetProgressText("Adjusting Brightness/Contrast");
    }
};

}  // namespace kuvo

KUVO_PLUGIN_LIBRARY(kuvo::BrightnessContrastPlugin, kuvo::CLSID_BrightnessContrastPlugin,
                    kuvo::kPluginClassVersion)
