// The cube strip converter: a scene of one strip of cube faces becomes a sphere image through the
// first transform that takes one image of the source's kind to one 'vsph' image.
#include "StitcherPluginBase.h"

namespace {

// {713F5487-DE85-4910-954B-5784D086345A}
constexpr GUID CLSID_CubeStripConverter =
    KUVO_GUID(0x713F5487, 0xDE85, 0x4910, 0x95, 0x4B, 0x57, 0x84, 0xD0, 0x86, 0x34, 0x5A);

class AutoStitcher : public kuvo::StitcherPluginBase {
public:
    AutoStitcher() {
        SetInfo("Cube Strip Converter", 1, 0, 0, 2, false);
        SetAboutInfo(103, kuvo::Point(20, 50), "Cube Strip Converter", kuvo::Point(-1, 215));
        SetSourceTypes(1, kuvo::FourCC("cbst"));
        SetResultType(kuvo::FourCC("vsph"));
    }
};

}  // namespace

KUVO_PLUGIN_LIBRARY(AutoStitcher, CLSID_CubeStripConverter, kuvo::kPluginClassVersion)
