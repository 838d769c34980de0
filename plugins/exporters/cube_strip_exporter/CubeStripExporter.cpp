// The cube strip exporter: the six cube faces side by side as one BMP, JPEG or TIFF image,
// rendered from the sphere by the 'cube' transform (or the strip stored for a zero view).
#include <cstring>

#include "exporters/base/ExporterPluginBase.h"
#include "runtime/FCWPixmap.h"

namespace {

// {B320F2C7-4058-4B25-B84F-609D9A4227B8}
constexpr GUID CLSID_CubeStripExportPlugin =
    KUVO_GUID(0xB320F2C7, 0x4058, 0x4B25, 0xB8, 0x4F, 0x60, 0x9D, 0x9A, 0x42, 0x27, 0xB8);

class CubeStripExportPlugin : public kuvo::ImageFormatExporter {
public:
    CubeStripExportPlugin() {
        SetInfo("Cube Strip", 1, 0, 0, 2, false);
        SetAboutInfo(103, kuvo::Point(20, 50), "Cube Strip Exporter", kuvo::Point(-1, 215));
        SetAcceptedKinds({kuvo::FourCC("cbst"), kuvo::FourCC("vsph"), kuvo::FourCC("fhmi")});
        driving_ = 0;
        ratio_ = 6;
    }
    kvResult STDMETHODCALLTYPE AcceptsScene(kvISceneType* scene) override {
        return AcceptsRendered(scene, kuvo::FourCC("cbst"));
    }
    kvResult Convert(kvISceneType* scene, kvIImage** image) override {
        return RenderedKind(scene, kuvo::FourCC("cbst"), kuvo::FourCC("cube"), image);
    }
    // Each face resampled on its own, so that no face bleeds into its neighbour. In pixel mode
    // the strip is wdth wide with hght x hght faces; a strip narrower than six faces keeps the
    // faces that fit whole and leaves the rest black, a wider one is black on the right.
    kuvo::BufferPixmap* Resize(kvIImage* image) override {
        using namespace kuvo;
        ImagePixmap source(image);
        const int32_t w = source.GetWidth(), h = source.GetHeight();
        if (KeepsSize(w, h)) return new BufferPixmap(source);
        int32_t face = hght_, width = wdth_;
        if (pcnt_) {
            face = int32_t(float(wdth_) * 0.01f * float(h) + 0.5f);
            width = 6 * face;
        }
        if (face < 1 || width < 1 || h < 1) throw Exception(__FILE__, __LINE__, kInvalidArg, 0);
        auto out = std::make_unique<BufferPixmap>(width, face, FourCC("BGRA"), true);
        for (int32_t y = 0; y < face; ++y) std::memset(out->GetPixelAddress(0, y), 0, size_t(width) * 4);
        for (int32_t i = 0; i < 6 && (i + 1) * h <= w; ++i) {
            BufferPixmap square(h, h, FourCC("BGRA"), true);
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(square.GetPixelAddress(0, y), source.GetPixelAddress(i * h, y), size_t(h) * 4);
            std::unique_ptr<BufferPixmap> scaled(Resample(square, face, face));
            const int32_t x0 = i * face;
            if (x0 >= width) break;
            const int32_t n = std::min(face, width - x0);
            for (int32_t y = 0; y < face; ++y)
                std::memcpy(out->GetPixelAddress(x0, y), scaled->GetPixelAddress(0, y), size_t(n) * 4);
        }
        return out.release();
    }
};

}  // namespace

KUVO_PLUGIN_LIBRARY(CubeStripExportPlugin, CLSID_CubeStripExportPlugin, kuvo::kPluginClassVersion)
