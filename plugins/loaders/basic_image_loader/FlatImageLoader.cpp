// The loader of flat photographs: JPEG, TIFF, BMP, PNG and GIF files, read through the image-format
// importers the file manager finds for their extensions.
#include "loaders/base/ImageLoader.h"

namespace {

// {B357D9D1-9BF3-4A10-A865-A76A4AE61E8B}
constexpr GUID CLSID_FlatImageLoader =
    KUVO_GUID(0xB357D9D1, 0x9BF3, 0x4A10, 0xA8, 0x65, 0xA7, 0x6A, 0x4A, 0xE6, 0x1E, 0x8B);

class FlatImageLoader : public kuvo::ImageLoader {
public:
    FlatImageLoader() {
        SetInfo("Basic Image Loader", 1, 0, 0, 2, false);
        SetAboutInfo(103, kuvo::Point(12, 50), "Basic Image Loader", kuvo::Point(-1, 215));
        SetOutputKind(kuvo::FourCC("flat"));
        SetSuffixes({kuvo::FourCC("jpg "), kuvo::FourCC("jpeg"), kuvo::FourCC("tif "), kuvo::FourCC("tiff"),
                     kuvo::FourCC("bmp "), kuvo::FourCC("png "), kuvo::FourCC("gif ")});
    }
};

}  // namespace

KUVO_PLUGIN_LIBRARY(FlatImageLoader, CLSID_FlatImageLoader, kuvo::kPluginClassVersion)
