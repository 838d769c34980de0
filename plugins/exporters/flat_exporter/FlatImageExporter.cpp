// The flat image exporter: a flat scene's image, scaled by a percentage, as a BMP, JPEG or TIFF
// file.
#include "exporters/base/ExporterPluginBase.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageObject.h"

namespace {

using namespace kuvo;

// {A5409B1A-2C5A-4334-97C8-4B278F4370DA}
constexpr GUID CLSID_FlatImageExportPlugin =
    KUVO_GUID(0xA5409B1A, 0x2C5A, 0x4334, 0x97, 0xC8, 0x4B, 0x27, 0x8F, 0x43, 0x70, 0xDA);
constexpr uint32_t kSize = FourCC("size"), kComp = FourCC("comp"), kFrmt = FourCC("frmt");

class FlatImageExportPlugin : public ExporterPluginBase {
public:
    FlatImageExportPlugin() {
        SetInfo("Flat Image", 1, 0, 0, 2, false);
        SetAboutInfo(103, Point(20, 50), "Flat Image Exporter", Point(-1, 215));
        SetExtension("jpg");
        SetMaxScenes(1);
        SetOutputs({""});
        SetAcceptedKinds({FourCC("flat")});
    }
    std::string OutputExtension() override {
        return ImageFormatExporter::FormatExtension(LoadDefault<uint32_t>(kFrmt, FourCC("jpg ")));
    }
    // Loads size (1 to 100 percent), compression and format, shows them in the flat image dialog
    // (102) and after OK stores them (0); Cancel 1. Stored values out of range: kInvalidArg.
    kvResult STDMETHODCALLTYPE Configure(HWND parent) override {
        int32_t s = LoadDefault<int32_t>(kSize, 100), c = LoadDefault<int32_t>(kComp, 10);
        uint32_t f = LoadDefault<uint32_t>(kFrmt, FourCC("jpg "));
        if (!InRange(s, 100) || !InRange(c, kMaxCompression)) return kInvalidArg;
        FlatImageDialog dialog(parent);
        dialog.size = s, dialog.compression = c, dialog.format = f;
        if (dialog.DoModal() != IDOK) return kNotCompleted;
        s = dialog.size, c = dialog.compression, f = dialog.format;
        if (!InRange(s, 100) || CheckExportCompression(c) < 0) return kInvalidArg;
        SaveDefaultSetting(kSize, &s, 4, true);
        SaveDefaultSetting(kComp, &c, 4, true);
        SaveDefaultSetting(kFrmt, &f, 4, true);
        size_ = s, comp_ = c, frmt_ = f;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE Export() override {
        if (scenes_.size() != 1) return kFail;
        ReadSetting(kSize, &size_, 4);
        ReadSetting(kComp, &comp_, 4);
        ReadSetting(kFrmt, &frmt_, 4);
        // Settings the host stored unchecked: a size or compression that the dialog does not
        // accept is refused before anything is read or reported.
        if (!InRange(size_, 100) || CheckExportCompression(comp_) < 0) return kInvalidArg;
        const std::string path = outputNames_[0];
        SetProgressPath(path);
        Report(0);
        ComPtr<kvIImage> image;
        kvResult r = scenes_[0]->GetKindImage(FourCC("flat"), image.Put());
        if (r < 0 || !image) return r < 0 ? r : kFail;
        FileManagerHold manager;
        if (!manager) return kFail;
        r = Guarded([&]() -> kvResult {
            ImagePixmap source(image.Get());
            image.Reset();
            const int32_t w = source.GetWidth(), h = source.GetHeight();
            std::unique_ptr<BufferPixmap> pixmap;
            if (size_ == 100) {
                pixmap = std::make_unique<BufferPixmap>(source);
            } else {
                const float f = float(size_) * 0.01f;
                const int32_t nw = int32_t(f * float(w) + 0.5f), nh = int32_t(f * float(h) + 0.5f);
                if (nw < 1 || nh < 1) return kInvalidArg;
                pixmap.reset(Resample(source, nw, nh));
            }
            ComPtr<ImageObject> object(new ImageObject(pixmap.release(), true));
            return WriteImageFile(manager.Get(), path, object.Get(), QualityByte(comp_));
        });
        Report(100);
        return r;
    }

private:
    // The settings' defaults until Configure or the host's settings say otherwise.
    int32_t size_ = 100;
    int32_t comp_ = 10;
    uint32_t frmt_ = FourCC("jpg ");
};

}  // namespace

KUVO_PLUGIN_LIBRARY(FlatImageExportPlugin, CLSID_FlatImageExportPlugin, kuvo::kPluginClassVersion)
