// The equirectangular converter: a scene of one equirectangular image becomes a sphere image
// through the first transform that takes one image of the source's kind to one 'vsph' image.
#include "StitcherPluginBase.h"

namespace {

// {DAC66B73-9764-4011-85A9-F13C9C02DCC4}
constexpr GUID CLSID_EquirectConverter =
    KUVO_GUID(0xDAC66B73, 0x9764, 0x4011, 0x85, 0xA9, 0xF1, 0x3C, 0x9C, 0x02, 0xDC, 0xC4);

class AutoStitcher : public kuvo::StitcherPluginBase {
public:
    AutoStitcher() {
        SetInfo("Equirectangular Converter", 1, 0, 0, 2, false);
        SetAboutInfo(103, kuvo::Point(20, 50), "Equirectangular Converter", kuvo::Point(-1, 215));
        SetSourceTypes(1, kuvo::FourCC("equi"));
        SetResultType(kuvo::FourCC("vsph"));
    }
};

}  // namespace

KUVO_PLUGIN_LIBRARY(AutoStitcher, CLSID_EquirectConverter, kuvo::kPluginClassVersion)
