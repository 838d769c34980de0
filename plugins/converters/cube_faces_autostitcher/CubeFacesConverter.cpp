// The cube faces converter: a scene of six cube faces, one a slot, becomes a sphere image through
// the first transform that takes six 'cfac' images to one 'vsph' image.
#include "StitcherPluginBase.h"

namespace {

// {DCB06304-5D49-4463-915A-B2AB232F5524}
constexpr GUID CLSID_CubeFacesConverter =
    KUVO_GUID(0xDCB06304, 0x5D49, 0x4463, 0x91, 0x5A, 0xB2, 0xAB, 0x23, 0x2F, 0x55, 0x24);

class AutoStitcher : public kuvo::StitcherPluginBase {
public:
    AutoStitcher() {
        SetInfo("Cube Faces Converter", 1, 0, 0, 2, false);
        SetAboutInfo(103, kuvo::Point(20, 50), "Cube Faces Converter", kuvo::Point(-1, 215));
        SetSourceTypes(1, kuvo::FourCC("cube"));
        SetResultType(kuvo::FourCC("vsph"));
    }
    kvResult STDMETHODCALLTYPE Stitch(kvISceneType* scene) override {
        return ConvertScene(scene, kuvo::FourCC("cfac"));
    }
};

}  // namespace

KUVO_PLUGIN_LIBRARY(AutoStitcher, CLSID_CubeFacesConverter, kuvo::kPluginClassVersion)
