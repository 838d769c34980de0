// The bubble exporter: the stored sphere image ('vsph', else 'fhmi') as a BMP, JPEG or TIFF file.
#include "exporters/base/ExporterPluginBase.h"
#include "runtime/FCWPixmap.h"

namespace {

// {8463CE61-4CB9-4662-B584-70619E1F98AA}
constexpr GUID CLSID_BubbleExportPlugin =
    KUVO_GUID(0x8463CE61, 0x4CB9, 0x4662, 0xB5, 0x84, 0x70, 0x61, 0x9E, 0x1F, 0x98, 0xAA);

class BubbleExportPlugin : public kuvo::ImageFormatExporter {
public:
    BubbleExportPlugin() {
        SetInfo("Bubble", 1, 0, 0, 2, false);
        SetAboutInfo(103, kuvo::Point(20, 50), "Bubble Exporter", kuvo::Point(-1, 215));
        SetAcceptedKinds({kuvo::FourCC("vsph"), kuvo::FourCC("fhmi")});
        driving_ = 1;
        ratio_ = 2;
    }
    kvResult Convert(kvISceneType* scene, kvIImage** image) override {
        if (!image) return kuvo::kNullPointer;
        return FirstImage(scene, {kuvo::FourCC("vsph"), kuvo::FourCC("fhmi")}, image, nullptr);
    }
    // The width from the settings raised to a multiple of 4, the height (h / w) times it.
    kuvo::BufferPixmap* Resize(kvIImage* image) override {
        using namespace kuvo;
        ImagePixmap source(image);
        const int32_t w = source.GetWidth(), h = source.GetHeight();
        if (KeepsSize(w, h)) return new BufferPixmap(source);
        int32_t width = pcnt_ ? int32_t(float(wdth_) * 0.01f * float(w) + 0.5f) : wdth_;
        width = (width + 3) & ~3;
        const int32_t height = w > 0 ? (h / w) * width : 0;
        if (width < 1 || height < 1) throw Exception(__FILE__, __LINE__, kInvalidArg, 0);
        return Resample(source, width, height);
    }
};

}  // namespace

KUVO_PLUGIN_LIBRARY(BubbleExportPlugin, CLSID_BubbleExportPlugin, kuvo::kPluginClassVersion)
