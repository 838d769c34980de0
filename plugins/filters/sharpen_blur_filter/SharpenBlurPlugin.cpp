// The sharpen or blur filter: 'shrp' with the sharpen amount, or 'blur' with the blur amount.
#include "filters/base/SliderFilterPlugin.h"

namespace kuvo {

// {763A02B5-16B9-40F7-94E4-7A974A1F9AD0}
constexpr GUID CLSID_SharpenBlurPlugin =
    KUVO_GUID(0x763A02B5, 0x16B9, 0x40F7, 0x94, 0xE4, 0x7A, 0x97, 0x4A, 0x1F, 0x9A, 0xD0);

class SharpenBlurPlugin : public SharpenBlurFilterPlugin {
public:
    SharpenBlurPlugin() {
        SetInfo("Sharpen/Blur...", 1, 0, 0, 2, false);
        SetAboutInfo(103, Point(20, 50), "Sharpen/Blur Filter", Point(-1, 215));
    }
};

}  // namespace kuvo

KUVO_PLUGIN_LIBRARY(kuvo::SharpenBlurPlugin, kuvo::CLSID_SharpenBlurPlugin, kuvo::kPluginClassVersion)
