// The "w3d" exporter: the six cube faces as a 3D cube file, written by the file components'
// exporter for "w3d".
#include "exporters/base/CubeFaceExporter.h"

namespace {

// {CBF5DC2C-7753-40A7-A0F3-417A0272B835}
constexpr GUID CLSID_W3dExportPlugin =
    KUVO_GUID(0xCBF5DC2C, 0x7753, 0x40A7, 0xA0, 0xF3, 0x41, 0x7A, 0x02, 0x72, 0xB8, 0x35);

class W3dExportPlugin : public kuvo::CubeFaceExporter {
public:
    W3dExportPlugin() : CubeFaceExporter(false) {
        SetInfo("Shockwave w3d File", 1, 0, 0, 1, false);
        SetAboutInfo(103, kuvo::Point(20, 50), "Shockwave w3d File Exporter", kuvo::Point(-1, 215));
        SetExtension("w3d");
        SetAcceptedKinds({kuvo::FourCC("vsph")});
    }
};

}  // namespace

// The class version follows the library's own version, 1.0.0.1 (the others are at 1.0.0.2).
KUVO_PLUGIN_LIBRARY(W3dExportPlugin, CLSID_W3dExportPlugin, 1.001f)
