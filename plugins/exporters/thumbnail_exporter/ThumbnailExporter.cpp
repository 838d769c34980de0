// The thumbnail exporter: a 128 x 128 picture of a panorama scene, either the initial view
// rendered by the fisheye dewarp transform or the first hemisphere scaled down.
#include <cstring>

#include "exporters/base/ExporterPluginBase.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageObject.h"

namespace {

using namespace kuvo;

// {5F49F6AB-7114-449E-8B80-7CC2BB5691C0}
constexpr GUID CLSID_ThumbnailExportPlugin =
    KUVO_GUID(0x5F49F6AB, 0x7114, 0x449E, 0x8B, 0x80, 0x7C, 0xC2, 0xBB, 0x56, 0x91, 0xC0);
constexpr uint32_t kInvw = FourCC("invw"), kComp = FourCC("comp"), kFrmt = FourCC("frmt");
constexpr int32_t kThumbnailSize = 128;

// Configure and Export are two separate ways into the same three members. Configure fills them
// from the dialog, while Export lets the host's settings overwrite them first, then renders
// through RenderThumbnail and writes the file.
class ThumbnailExportPlugin : public ExporterPluginBase {
public:
    ThumbnailExportPlugin() {
        SetInfo("Thumbnail", 1, 0, 0, 2, false);
        SetAboutInfo(103, Point(20, 50), "Thumbnail Exporter", Point(-1, 215));
        SetExtension("jpg");
        SetMaxScenes(1);
        SetOutputs({""});
        // GetCurrentImage tests for the same two kinds again, so a kind added here must be added
        // there too.
        SetAcceptedKinds({FourCC("vsph"), FourCC("fhmi")});
    }
    std::string OutputExtension() override {
        // The extension follows the stored default, which Configure updates on OK, and not the
        // value held in frmt_.
        return ImageFormatExporter::FormatExtension(LoadDefault<uint32_t>(kFrmt, FourCC("jpg ")));
    }
    // Style, compression and format in the thumbnail dialog (101); after OK stored in the
    // object and the defaults file (0), Cancel 1. A stored compression out of range: kInvalidArg.
    kvResult STDMETHODCALLTYPE Configure(HWND parent) override {
        uint8_t s = LoadDefault<uint8_t>(kInvw, 1);
        int32_t c = LoadDefault<int32_t>(kComp, 10);
        uint32_t f = LoadDefault<uint32_t>(kFrmt, FourCC("jpg "));
        if (!InRange(c, kMaxCompression)) return kInvalidArg;
        ThumbnailDialog dialog(parent);
        dialog.style = s, dialog.compression = c, dialog.format = f;
        if (dialog.DoModal() != IDOK) return kNotCompleted;
        s = dialog.style, c = dialog.compression, f = dialog.format;
        // Checked before the first save, so a refused compression leaves both the stored defaults
        // and the members as they were.
        if (CheckExportCompression(c) < 0) return kInvalidArg;
        // The third argument is the value's size in bytes and has to match the variable's type: 1
        // for the uint8_t, 4 for the two 32-bit values.
        SaveDefaultSetting(kInvw, &s, 1, true);
        SaveDefaultSetting(kComp, &c, 4, true);
        SaveDefaultSetting(kFrmt, &f, 4, true);
        invw_ = s, comp_ = c, frmt_ = f;
        return kOk;
    }

    // On success the caller receives the image in *thumbnail. It is cleared first, so a failure to
    // get the scene's image leaves null there. A non-zero invw_ selects the rendered initial view,
    // zero the scaled hemisphere.
    virtual kvResult RenderThumbnail(kvISceneType* scene, kvIImage** thumbnail) {
        if (!thumbnail) return kNullPointer;
        *thumbnail = nullptr;
        uint32_t kind = 0;
        ComPtr<kvIImage> image;
        kvResult r = GetCurrentImage(scene, &kind, image.Put());
        if (r < 0) return r;
        if (invw_) {
            ViewAngles initial;
            // Set before the ReadView call, which takes this object as its third argument;
            // assigned afterwards, it would overwrite the angles ReadView returned.
            initial.values[3] = 0.75f;
            initial = ReadView(scene, FourCC("invp"), initial);
            r = RunTransform(FourCC("fshd"),
                             {{FourCC("rfvp"), ReadView(scene, FourCC("rfvp"))}, {FourCC("vwpt"), initial}},
                             kind, image.Get(), FourCC("flat"),
                             new BufferPixmap(kThumbnailSize, kThumbnailSize, FourCC("BGRA"), true), false,
                             thumbnail);
        } else {
            // Allocation can throw while this method answers with result codes, hence Guarded. The
            // resampled pixmap passes to the ImageObject with true, unlike the preview's false,
            // which only lends pixels.
            r = Guarded([&]() -> kvResult {
                ImagePixmap source(image.Get());
                const int32_t w = source.GetWidth();
                // The first hemisphere is the top w x w square. A 512 x 1024 image gives rows 0 to
                // 511, and a 512 x 512 one is used whole; 512 x 400 is refused because rows 400 to
                // 511 do not exist.
                if (w < 1 || source.GetHeight() < w) return kInvalidArg;
                BufferPixmap square(w, w, FourCC("BGRA"), true);
                // Each row's address is asked for separately, so the two pixmaps need not share a
                // row pitch. At w = 512 a row is 2048 bytes.
                for (int32_t y = 0; y < w; ++y)
                    std::memcpy(square.GetPixelAddress(0, y), source.GetPixelAddress(0, y), size_t(w) * 4);
                *thumbnail = new ImageObject(Resample(square, kThumbnailSize, kThumbnailSize), true);
                return kOk;
            });
        }
        return r;
    }

    kvResult STDMETHODCALLTYPE Export() override {
        if (scenes_.size() != 1) return kFail;
        ReadSetting(kInvw, &invw_, 1);
        ReadSetting(kComp, &comp_, 4);
        ReadSetting(kFrmt, &frmt_, 4);
        // A compression the host stored unchecked that the dialog does not accept is refused
        // before anything is rendered or reported.
        if (CheckExportCompression(comp_) < 0) return kInvalidArg;
        const std::string path = outputNames_[0];
        SetProgressPath(path);
        Report(0);
        ComPtr<kvIImage> thumbnail;
        kvResult r = RenderThumbnail(scenes_[0].Get(), thumbnail.Put());
        // kNotCompleted is not negative, so a cancelled render needs its own test; otherwise the
        // write below would go ahead without a finished picture.
        if (r < 0 || r == kNotCompleted) return r;
        Report(50);
        FileManagerHold manager;
        if (!manager) return kFail;
        r = WriteImageFile(manager.Get(), path, thumbnail.Get(), QualityByte(comp_));
        Report(100);
        return r;
    }

private:
    // Hands out the scene's current image together with its kind, which RenderThumbnail passes on
    // to the transform as the input's tag.
    kvResult GetCurrentImage(kvISceneType* scene, uint32_t* kind, kvIImage** image) {
        if (!scene) return kInvalidArg;
        kvResult r = scene->GetCurrentKind(kind);
        if (r < 0) return r;
        // Holds the reference until every check has passed: an early return releases it, and only
        // Detach gives it to the caller.
        ComPtr<kvIImage> held;
        r = scene->GetKindImage(*kind, held.Put());
        if (r < 0) return r;
        // A call that reports success may still deliver no image, so null is tested apart from the
        // result code.
        if (!held) return kFail;
        if (*kind != FourCC("vsph") && *kind != FourCC("fhmi")) return kFail;
        *image = held.Detach();
        return kOk;
    }

    // The settings' defaults until Configure or the host's settings say otherwise.
    uint8_t invw_ = 1;
    // These initial values repeat the fallbacks Configure gives to LoadDefault (1, 10 and "jpg ");
    // change them together.
    int32_t comp_ = 10;
    uint32_t frmt_ = FourCC("jpg ");
};

}  // namespace

KUVO_PLUGIN_LIBRARY(ThumbnailExportPlugin, CLSID_ThumbnailExportPlugin, kuvo::kPluginClassVersion)
