// The proof exporter "Kuvo Proof Image": the native panorama file, always compressed, with the
// file component's proof watermark on every image.
#include "exporters/base/NativeExporter.h"

namespace {

// {4926BA5F-7EB1-4895-818C-7FF09ECB77FE}
constexpr GUID CLSID_ProofExportPlugin =
    KUVO_GUID(0x4926BA5F, 0x7EB1, 0x4895, 0x81, 0x8C, 0x7F, 0xF0, 0x9E, 0xCB, 0x77, 0xFE);

class ProofExportPlugin : public kuvo::NativeExporter {
public:
    ProofExportPlugin() : NativeExporter(true) {
        SetInfo("Kuvo Proof Image", 1, 0, 0, 2, false);
        SetAboutInfo(103, kuvo::Point(20, 50), "Kuvo Proof Image Exporter", kuvo::Point(-1, 215));
    }
};

}  // namespace

KUVO_PLUGIN_LIBRARY(ProofExportPlugin, CLSID_ProofExportPlugin, kuvo::kPluginClassVersion)
