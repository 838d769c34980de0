// The hue and saturation filter: 'hue ' with the hue, then 'satn' with the saturation.
#include "filters/base/SliderFilterPlugin.h"

namespace kuvo {

// {670BD45A-BDDD-4425-97D3-4A6FD9B8A3AC}
constexpr GUID CLSID_HueSaturationPlugin =
    KUVO_GUID(0x670BD45A, 0xBDDD, 0x4425, 0x97, 0xD3, 0x4A, 0x6F, 0xD9, 0xB8, 0xA3, 0xAC);

class HueSaturationPlugin : public TwoSliderFilterPlugin {
public:
    HueSaturationPlugin() : TwoSliderFilterPlugin(FourCC("hue "), FourCC("satn"), {-180, 180}, {-100, 100}) {
        SetInfo("Hue/Saturation...", 1, 0, 0, 2, false);
        SetAboutInfo(103, Point(20, 50), "Hue/Saturation Filter", Point(-1, 215));
        SetProgressText("Adjusting Hue/Saturation");
    }
};

}  // namespace kuvo

KUVO_PLUGIN_LIBRARY(kuvo::HueSaturationPlugin, kuvo::CLSID_HueSaturationPlugin, kuvo::kPluginClassVersion)
