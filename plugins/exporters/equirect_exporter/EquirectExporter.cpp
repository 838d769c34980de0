// The equirectangular exporter: the sphere as an equirectangular BMP, JPEG or TIFF image,
// rendered by the 'equi' transform (or the image stored for a zero view).
#include "exporters/base/ExporterPluginBase.h"
#include "runtime/FCWPixmap.h"

namespace {

// {C8693C14-20C7-411D-B1E8-6060D4B5A54A}
constexpr GUID CLSID_EquirectExportPlugin =
    KUVO_GUID(0xC8693C14, 0x20C7, 0x411D, 0xB1, 0xE8, 0x60, 0x60, 0xD4, 0xB5, 0xA5, 0x4A);

class EquirectExportPlugin : public kuvo::ImageFormatExporter {
public:
    EquirectExportPlugin() {
        SetInfo("Equirectangular Projection", 1, 0, 0, 2, false);
        SetAboutInfo(103, kuvo::Point(20, 50), "Equirectangular Exporter", kuvo::Point(-1, 215));
        SetAcceptedKinds({kuvo::FourCC("equi"), kuvo::FourCC("vsph"), kuvo::FourCC("fhmi")});
        driving_ = 0;
        ratio_ = 2;
    }
    kvResult STDMETHODCALLTYPE AcceptsScene(kvISceneType* scene) override {
        return AcceptsRendered(scene, kuvo::FourCC("equi"));
    }
    kvResult Convert(kvISceneType* scene, kvIImage** image) override {
        return RenderedKind(scene, kuvo::FourCC("equi"), kuvo::FourCC("equi"), image);
    }
    // The height from the settings, the width (w / h) times it.
    kuvo::BufferPixmap* Resize(kvIImage* image) override {
        using namespace kuvo;
        ImagePixmap source(image);
        const int32_t w = source.GetWidth(), h = source.GetHeight();
        if (KeepsSize(w, h)) return new BufferPixmap(source);
        const int32_t height = pcnt_ ? int32_t(float(wdth_) * 0.01f * float(h) + 0.5f) : hght_;
        const int32_t width = h > 0 ? (w / h) * height : 0;
        if (width < 1 || height < 1) throw Exception(__FILE__, __LINE__, kInvalidArg, 0);
        return Resample(source, width, height);
    }
};

}  // namespace

KUVO_PLUGIN_LIBRARY(EquirectExportPlugin, CLSID_EquirectExportPlugin, kuvo::kPluginClassVersion)
