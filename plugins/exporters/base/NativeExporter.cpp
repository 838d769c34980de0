/*
 * Writes one scene's image through the file manager's exporter, together with copies of the
 * scene's metadata and a few nodes about the image kind and the host. Configure stores the
 * settings; Export rereads them, picks and scales the source image, then hands over pixels,
 * quality byte and attributes before the closing ExportFile call. The proof_ flag affects both: a
 * proof exporter has no compress option and marks its file with 'prof'.
 */
#include "exporters/base/NativeExporter.h"

#include <memory>

#include "runtime/FCWPixmap.h"
#include "runtime/ImageObject.h"
#include "runtime/PropertyNode.h"

namespace kuvo {

namespace {
constexpr uint32_t kSize = FourCC("size"), kPcnt = FourCC("pcnt"), kCmpd = FourCC("cmpd"),
                   kComp = FourCC("comp");

// Hands a node the caller made over to the exporter; the caller's reference ends here.
void SetNode(kvIExporter* exporter, uint32_t key, kvIProperty* made) {
    ComPtr<kvIProperty> node(made);
    exporter->SetAttribute(key, node.Get());
}
}  // namespace

NativeExporter::NativeExporter(bool proof) : proof_(proof) {
    SetExtension("kvo");
    SetMaxScenes(1);
    SetOutputs({""});
    // These are the kinds Export looks for. One listed here but not there would let a scene be
    // accepted and then fail on export.
    SetAcceptedKinds({FourCC("vsph"), FourCC("fhmi"), FourCC("flat")});
}

kvResult NativeExporter::Configure(HWND parent) {
    int32_t s = LoadDefault<int32_t>(kSize, 100), c = LoadDefault<int32_t>(kComp, 10);
    uint8_t p = LoadDefault<uint8_t>(kPcnt, 1), d = LoadDefault<uint8_t>(kCmpd, 1);
    if (!InRange(s, kMaxPixelSize) || !InRange(c, kMaxCompression)) return kInvalidArg;
    // The height field follows the width: the same percentage, or twice the pixels.
    std::unique_ptr<ExporterSettingsDialog> dialog;
    // A second, non-owning pointer to the same dialog, needed to reach its compress field. It is
    // null for a proof exporter and valid only while dialog lives.
    CompressSettingsDialog* native = nullptr;
    if (proof_) {
        dialog = std::make_unique<ExporterSettingsDialog>(102, true, 2, parent, 1004, 1005);
    } else {
        native = new CompressSettingsDialog(102, true, 2, parent, 1004, 1005);
        native->compress = d;
        dialog.reset(native);
    }
    dialog->width = s;
    dialog->height = p ? s : s * 2;
    dialog->percentMode = p;
    dialog->compression = c;
    if (dialog->DoModal() != IDOK) return kNotCompleted;
    s = dialog->width, p = dialog->percentMode, c = dialog->compression;
    if (native) d = native->compress;
    // Only the width is kept as a setting, so it stands in for both sides; Export derives the
    // height from the image.
    if (CheckExportSize(p != 0, s, s) < 0 || CheckExportCompression(c) < 0) return kInvalidArg;
    SaveDefaultSetting(kSize, &s, 4, true);
    SaveDefaultSetting(kPcnt, &p, 1, true);
    // A proof exporter leaves the stored compress choice alone, as its dialog never showed it.
    if (!proof_) SaveDefaultSetting(kCmpd, &d, 1, true);
    SaveDefaultSetting(kComp, &c, 4, true);
    size_ = s, pcnt_ = p, cmpd_ = d, comp_ = c;
    return kOk;
}

kvResult NativeExporter::Export() {
    if (scenes_.size() != 1) return kFail;
    ReadSetting(kSize, &size_, 4);
    ReadSetting(kPcnt, &pcnt_, 1);
    if (!proof_) ReadSetting(kCmpd, &cmpd_, 1);
    ReadSetting(kComp, &comp_, 4);
    // Settings the host stored unchecked: a size or compression that no dialog accepts is
    // refused before anything is converted or reported.
    if (CheckExportSize(pcnt_ != 0, size_, size_) < 0 || CheckExportCompression(comp_) < 0)
        return kInvalidArg;
    const std::string path = outputNames_[0];
    SetProgressPath(path);
    Report(0);
    kvISceneType* scene = scenes_[0].Get();
    ComPtr<kvIImage> image;
    uint32_t kind = 0;
    // The sphere is preferred and the flat image comes last. The kind found also decides the width
    // rounding below and is written to the file as 'frmt'.
    kvResult r = FirstImage(scene, {FourCC("vsph"), FourCC("fhmi"), FourCC("flat")}, image.Put(), &kind);
    if (r < 0) return r;
    std::unique_ptr<BufferPixmap> pixmap;
    r = Guarded([&]() -> kvResult {
        ImagePixmap source(image.Get());
        const int32_t w = source.GetWidth(), h = source.GetHeight();
        int32_t width = pcnt_ ? int32_t(float(size_) * 0.01f * float(w) + 0.5f) : size_;
        // Tested before the rounding to four, so an image that keeps its size is copied as it is,
        // even with a width such as 4002.
        if (width == w) {
            pixmap = std::make_unique<BufferPixmap>(source);
            return kOk;
        }
        // Widths of all but flat images go up to a multiple of four, and the height follows the
        // rounded width. A 4002 x 2001 sphere at 50 percent gives 2001, then 2004, and a height of
        // 1002. A width of 0 stays 0 and is refused below.
        if (kind != FourCC("flat")) width = (width + 3) & ~3;
        const int32_t height = int32_t(double(width) * (double(h) / double(w)) + 0.5);
        if (width < 1 || height < 1) return kInvalidArg;
        pixmap.reset(Resample(source, width, height));
        return kOk;
    });
    image.Reset();
    if (r < 0) return r;
    ComPtr<ImageObject> object(new ImageObject(pixmap.release(), true));
    // Declared before the exporter, so that the exporter is released first on the early returns
    // too.
    FileManagerHold manager;
    if (!manager) return kFail;
    ComPtr<kvIExporter> exporter;
    r = manager->GetExporterForFile(path.c_str(), exporter.Put());
    if (r >= 0 && !exporter) r = kFail;
    if (r >= 0) r = exporter->WriteImage(object.Get());
    if (r >= 0) {
        // With compression off the byte is a plain 100. Otherwise it is 255 minus the quality, so
        // level 10 gives 255 - 83 = 172; levels 1 to 12 give 247 down to 156 and never meet 100.
        const uint8_t quality = (!proof_ && !cmpd_) ? uint8_t(100) : uint8_t(255 - QualityByte(comp_));
        r = exporter->SetProperty(FourCC("cmpl"), &quality, 1);
    }
    if (r >= 0) {
        r = Guarded([&]() -> kvResult {
            uint32_t count = 0;
            scene->GetMetaDataCount(&count);
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t key = 0;
                // Metadata that cannot be read or cloned is left out without failing the export.
                if (scene->GetMetaDataKey(i, &key) < 0) continue;
                if (key == FourCC("irad") || key == FourCC("bmdm")) continue;
                ComPtr<kvIProperty> node;
                if (scene->GetMetaData(key, node.Put()) < 0 || !node) continue;
                kvIProperty* copy = nullptr;
                if (node->Clone(&copy) >= 0 && copy) SetNode(exporter.Get(), key, copy);
            }
            HostInfo info{};
            info.size = sizeof(HostInfo);
            // Without host information the export still goes on, with the flag and all version
            // parts at zero.
            if (!workspace_ || workspace_->GetHostInfo(&info) < 0) {
                info.productName.Clear();
                info.reserved.Clear();
                info = HostInfo{};
            }
            const uint8_t* v = info.version;
            SetNode(exporter.Get(), FourCC("frmt"), PropertyNodeUInt32(FourCC("frmt"), kind));
            SetNode(exporter.Get(), FourCC("aptp"), PropertyNodeUInt8(FourCC("aptp"), info.flag));
            // Parts 1, 2, 3, 4 give 1234.5 x 0.001 = 1.2345. The added half keeps the value clear
            // of the step below, so 1000 times it still truncates to 1234 despite float rounding.
            const float version =
                (1000.0f * float(v[0]) + 100.0f * float(v[1]) + 10.0f * float(v[2]) + float(v[3]) + 0.5f) *
                0.001f;
            SetNode(exporter.Get(), FourCC("apvs"), PropertyNodeFloat32(FourCC("apvs"), version));
            info.productName.Clear();
            info.reserved.Clear();
            // For an ordinary export the key is still set, but with a null node.
            SetNode(exporter.Get(), FourCC("prof"), proof_ ? PropertyNodeUInt8(FourCC("prof"), 1) : nullptr);
            return exporter->ExportFile(path.c_str());
        });
    }
    exporter.Reset();
    Report(100);
    return r;
}

}  // namespace kuvo
