// The QuickTime cubic panorama exporter: the six cube faces as a QuickTime VR cubic movie,
// written by the movie exporter of the file components.
#include "exporters/base/CubeFaceExporter.h"

namespace {

// {9E2A9722-E700-41EE-94B5-B965F3AA75F3}
constexpr GUID CLSID_CubicMovieExportPlugin =
    KUVO_GUID(0x9E2A9722, 0xE700, 0x41EE, 0x94, 0xB5, 0xB9, 0x65, 0xF3, 0xAA, 0x75, 0xF3);

class CubicMovieExportPlugin : public kuvo::CubeFaceExporter {
public:
    CubicMovieExportPlugin() : CubeFaceExporter(true) {
        SetInfo("QuickTime Cubic Panorama", 1, 0, 0, 2, false);
        SetAboutInfo(103, kuvo::Point(20, 50), "QuickTime Cubic Panorama Exporter", kuvo::Point(-1, 215));
        SetExtension("mov");
        SetAcceptedKinds({kuvo::FourCC("cfcs"), kuvo::FourCC("vsph"), kuvo::FourCC("fhmi")});
    }
};

}  // namespace

KUVO_PLUGIN_LIBRARY(CubicMovieExportPlugin, CLSID_CubicMovieExportPlugin, kuvo::kPluginClassVersion)
