// The loader of the system's own panorama files: native archive, distributable and editable
// files, bubble files and GBU files. The file manager picks the importer by the extension.
#include "loaders/base/ImageLoader.h"

namespace {

// {0890A3EE-2536-48B5-BF02-04A895424EEB}
constexpr GUID CLSID_PanoramaFileLoader =
    KUVO_GUID(0x0890A3EE, 0x2536, 0x48B5, 0xBF, 0x02, 0x04, 0xA8, 0x95, 0x42, 0x4E, 0xEB);

class PanoramaFileLoader : public kuvo::ImageLoader {
public:
    PanoramaFileLoader() {
        SetInfo("Kuvo Image Loader", 1, 0, 0, 2, false);
        SetAboutInfo(103, kuvo::Point(20, 50), "Kuvo Image Loader", kuvo::Point(-1, 215));
        SetOutputKind(kuvo::FourCC("kuvo"));
        SetSuffixes({kuvo::FourCC("bub "), kuvo::FourCC("kvo "), kuvo::FourCC("kva "), kuvo::FourCC("gbu "),
                     kuvo::FourCC("kvp ")});
    }
};

}  // namespace

KUVO_PLUGIN_LIBRARY(PanoramaFileLoader, CLSID_PanoramaFileLoader, kuvo::kPluginClassVersion)
