// The native panorama exporter "Kuvo Image": the scene's best image with its metadata as a
// native panorama file, never watermarked.
#include "exporters/base/NativeExporter.h"

namespace {

// {6559FF31-B232-479E-A2E5-11183BB91C1E}
constexpr GUID CLSID_PanoramaExportPlugin =
    KUVO_GUID(0x6559FF31, 0xB232, 0x479E, 0xA2, 0xE5, 0x11, 0x18, 0x3B, 0xB9, 0x1C, 0x1E);

class PanoramaExportPlugin : public kuvo::NativeExporter {
public:
    PanoramaExportPlugin() : NativeExporter(false) {
        SetInfo("Kuvo Image", 1, 0, 0, 2, false);
        SetAboutInfo(103, kuvo::Point(20, 50), "Kuvo Image Exporter", kuvo::Point(-1, 215));
    }
};

}  // namespace

KUVO_PLUGIN_LIBRARY(PanoramaExportPlugin, CLSID_PanoramaExportPlugin, kuvo::kPluginClassVersion)
