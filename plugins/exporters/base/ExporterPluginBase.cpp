/*
 * Keeps the scenes, output slots and progress text that exporters share, runs build-manager
 * transforms for them, and implements the path from settings to file for the single-image formats.
 * The host adds a scene and sets the output path first; Export then refreshes its settings, lets
 * the subclass's Convert supply an image, resizes it and passes it to WriteImageFile. A running
 * transform calls back into Progress, which shows the text SetProgressPath prepared. Negative
 * results are failures, while kNotCompleted marks a cancel and is not negative, so the two are
 * tested separately.
 */
#include "ExporterPluginBase.h"

#include <cmath>
#include <cstring>

#include "plugin/NativeFormats.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageObject.h"

namespace kuvo {

ExporterPluginBase::ExporterPluginBase() {
    RegisterKind(IID_kvIExporterPlugin);
    // With two interface bases, the callback part of the object has its own address. The cast
    // registers that address, not the start of the object.
    RegisterInterface(IID_kvITransformCallback, static_cast<kvITransformCallback*>(this));
}

ExporterPluginBase::~ExporterPluginBase() {
    scenes_.clear();
    progressText_.Clear();
}

kvResult ExporterPluginBase::GetExporterInfo(ExporterInfo* info) {
    if (!info) return kNullPointer;
    // The caller states the size of its record. A smaller one is refused before anything is
    // written to it, a larger one is accepted.
    if (info->size < sizeof(ExporterInfo)) return kInvalidArg;
    return Guarded([&]() -> kvResult {
        FillTextRecord(name_, &info->name);
        info->flag = infoFlag_;
        return kOk;
    });
}

kvResult ExporterPluginBase::GetOutputCount(uint32_t* count) {
    if (!count) return kNullPointer;
    *count = uint32_t(outputNames_.size());
    return kOk;
}

kvResult ExporterPluginBase::GetOutputFileName(uint32_t index, SafeArrayString sceneName,
                                               SafeArrayString userSuffix, SafeArrayString* fileName) {
    // Both arguments are copied and cleared ahead of the checks, so the early returns below
    // release them too.
    const std::string scene = sceneName.Ansi(), user = userSuffix.Ansi();
    sceneName.Clear();  // passed by value: ours to destroy
    userSuffix.Clear();
    if (index >= outputNames_.size()) return kInvalidArg;
    if (!fileName) return kNullPointer;
    return Guarded([&]() -> kvResult {
        // Scene "pano", an empty output suffix, user suffix "_v2" and extension "jpg" give
        // "pano_v2.jpg". The index check on outputNames_ covers suffixes_ as well, because
        // SetOutputs gives both the same length.
        fileName->Assign(scene + suffixes_[index] + user + "." + OutputExtension());
        return kOk;
    });
}

kvResult ExporterPluginBase::AddScene(kvISceneType* scene) {
    if (!scene) return kInvalidArg;
    // maxScenes_ starts at 0, so a subclass that never calls SetMaxScenes takes no scene at all.
    if (scenes_.size() >= maxScenes_) return kFail;
    return Guarded([&]() -> kvResult {
        scenes_.push_back(ComPtr<kvISceneType>::Share(scene));
        return kOk;
    });
}

kvResult ExporterPluginBase::SetOutputName(uint32_t index, const char* path) {
    if (index >= outputNames_.size()) return kInvalidArg;
    if (!path) return kNullPointer;
    if (std::strlen(path) >= kOutputNameSize) return kInvalidArg;
    return Guarded([&]() -> kvResult {
        outputNames_[index] = path;
        return kOk;
    });
}

// One accepted kind is enough, whatever else the scene holds. A kind that cannot be read is
// skipped, and a scene without kinds is refused.
kvResult ExporterPluginBase::AcceptsScene(kvISceneType* scene) {
    if (!scene) return kFail;
    uint32_t count = 0;
    if (Failed(scene->GetKindCount(&count)) || count == 0) return kFail;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t kind = 0;
        if (Failed(scene->GetKind(i, &kind))) continue;
        for (uint32_t accepted : acceptedKinds_)
            if (kind == accepted) return kOk;
    }
    return kFail;
}

// Only the scenes are dropped; output paths, settings and progress text stay for the next run.
kvResult ExporterPluginBase::Reset() {
    scenes_.clear();
    return kOk;
}

int32_t ExporterPluginBase::Progress(int32_t percent, int32_t) {
    // The last tenth is left for the work after the transform, since Export itself reports 100 at
    // its end. A transform at 33 shows as 30 (29.7 + 0.5, truncated), and one at 100 shows as 90.
    return ReportProgress(progressText_, uint32_t(int32_t(float(percent) * 0.9f + 0.5f)));
}

void ExporterPluginBase::SetOutputs(std::vector<std::string> suffixes) {
    suffixes_ = std::move(suffixes);
    // Replaces all output paths with empty ones and keeps the slots parallel to the suffixes,
    // which GetOutputFileName relies on.
    outputNames_.assign(suffixes_.size(), std::string());
}

void ExporterPluginBase::SetProgressPath(const std::string& path) {
    size_t cut = path.rfind('\\');
    // A forward slash counts only when the path has no backslash. A path with neither is shown
    // whole.
    if (cut == std::string::npos) cut = path.rfind('/');
    const std::string last = cut == std::string::npos ? path : path.substr(cut + 1);
    progressText_.Clear();
    progressText_.Assign("Saving " + last);
}

ViewAngles ExporterPluginBase::ReadView(kvISceneType* scene, uint32_t key, const ViewAngles& fallback) {
    ViewAngles view = fallback;
    ComPtr<kvIProperty> node;
    if (scene->GetMetaData(key, node.Put()) >= 0 && node) {
        uint64_t size = 0;
        if (node->GetDataSize(&size) >= 0 && size == sizeof(ViewAngles)) {
            // Read into a separate record, so that a failed GetData cannot leave the fallback half
            // overwritten. A node of any other size than 20 bytes is ignored.
            ViewAngles read;
            if (node->GetData(read.values) >= 0) view = read;
        }
    }
    return view;
}

// The order of kinds is the order of preference. On success the caller owns the image reference;
// kind is written only then, and an empty list gives kFail.
kvResult ExporterPluginBase::FirstImage(kvISceneType* scene, std::initializer_list<uint32_t> kinds,
                                        kvIImage** image, uint32_t* kind) {
    kvResult r = kFail;
    *image = nullptr;
    for (uint32_t k : kinds) {
        r = scene->GetKindImage(k, image);
        if (r >= 0 && *image) {
            if (kind) *kind = k;
            return kOk;
        }
        *image = nullptr;
        // A success code without an image counts as a failure, so a caller that tests only the
        // sign of the result never goes on with a null image.
        if (r >= 0) r = kFail;
    }
    return r;
}

kvResult ExporterPluginBase::RunTransform(uint32_t type,
                                          const std::vector<std::pair<uint32_t, ViewAngles>>& parameters,
                                          uint32_t inputKind, kvIImage* input, uint32_t outputKind,
                                          BufferPixmap* outputPixmap, bool withCallback, kvIImage** output) {
    *output = nullptr;
    // Ownership of the given pixmap is taken at once, so it is freed when a step before the output
    // image is made fails.
    std::unique_ptr<BufferPixmap> pixmap(outputPixmap);
    // Declared before the transform, so the transform is released first on every return.
    BuildManagerHold manager;
    if (!manager) return kFail;
    ComPtr<kvITransform> transform;
    kvResult r = manager->CreateTransform(type, transform.Put());
    if (r < 0 || !transform) return kFail;
    r = kOk;
    for (const auto& p : parameters) {
        // A view record without a focal scale (an absent view reads as all zero) goes to the
        // transform with scale 1, the only scale the warps accept for a view without zoom.
        ViewAngles view = p.second;
        // The negated comparison also catches NaN, which a test for zero or less would let
        // through.
        if (!(view.values[3] > 0.0f)) view.values[3] = 1.0f;
        r = transform->SetParameter(p.first, view.values, sizeof(ViewAngles));
        if (r < 0) break;
    }
    if (r >= 0) {
        r = Guarded([&]() -> kvResult {
            ComPtr<kvIImage> image(new ImageObject(pixmap ? pixmap.release() : new BufferPixmap, true));
            ImageSlot in{inputKind, input};
            ImageSlot out{outputKind, image.Get()};
            kvResult e = transform->Execute(
                &in, 1, &out, 1, withCallback ? static_cast<kvITransformCallback*>(this) : nullptr, 0);
            // A cancel is not negative, so the sign test alone would hand out an unfinished image.
            // Without Detach the image is released when the lambda ends.
            if (e >= 0 && e != kNotCompleted) *output = image.Detach();
            return e;
        });
    }
    return r;
}

bool ExporterPluginBase::ReadSetting(uint32_t id, void* value, uint32_t size) {
    uint32_t stored = 0;
    // GetSetting is not told how large the buffer is, so the stored size must match exactly before
    // it may write. Export ignores a false result: the member then keeps its current value.
    if (GetSettingSize(id, &stored) != kOk || stored != size) return false;
    return GetSetting(id, value) == kOk;
}

// The product is formed at more than float precision (as the x87 unit forms it), so that
// 12 x 8.333333f gives 99.99999... and truncates to 99, not to the rounded float 100.
uint8_t ExporterPluginBase::QualityByte(int32_t level) {
    // Level 10 gives 83 and level 1 gives 8. Level 3 gives 24 rather than 25, because the constant
    // lies just below 25/3.
    return uint8_t(int32_t(double(8.333333f) * double(level)));
}

// The caller owns the returned pixmap and must have made sure that both sides are at least 1, as
// nothing is checked here.
BufferPixmap* ExporterPluginBase::Resample(const Pixmap& source, int32_t width, int32_t height) {
    auto* out = new BufferPixmap(width, height, FourCC("BGRA"), true);
    KuvoExporter::ResizePixmap(source, *out, Size(width, height));
    return out;
}

kvResult WriteImageFile(kvIFileManager* manager, const std::string& path, kvIImage* image, uint8_t quality) {
    // Being local, the exporter is released on return and so before the manager, which the caller
    // holds.
    ComPtr<kvIExporter> exporter;
    kvResult r = manager->GetExporterForFile(path.c_str(), exporter.Put());
    if (r < 0 || !exporter) return r < 0 ? r : kFail;
    r = exporter->WriteImage(image);
    if (r >= 0) r = exporter->SetProperty(FourCC("cmpl"), &quality, 1);
    if (r >= 0) r = exporter->ExportFile(path.c_str());
    return r;
}

// ---- image-format exporters ----

namespace {
constexpr uint32_t kWdth = FourCC("wdth"), kHght = FourCC("hght"), kPcnt = FourCC("pcnt"),
                   kComp = FourCC("comp"), kFrmt = FourCC("frmt");
}

ImageFormatExporter::ImageFormatExporter() {
    SetExtension("jpg");
    SetMaxScenes(1);
    // One empty suffix means one output file, named after the scene and the user's suffix alone.
    SetOutputs({""});
}

std::string ImageFormatExporter::FormatExtension(uint32_t format) {
    if (format == FourCC("bmp ")) return "bmp";
    if (format == FourCC("jpg ")) return "jpg";
    if (format == FourCC("tif ")) return "tif";
    return "";
}

std::string ImageFormatExporter::OutputExtension() {
    // The format is loaded from the settings, not from frmt_, so a name requested before Export
    // already follows the latest choice. WriteImageFile picks its exporter by the path's
    // extension, so the format takes effect through this name.
    return FormatExtension(LoadDefault<uint32_t>(kFrmt, FourCC("jpg ")));
}

kvResult ImageFormatExporter::Configure(HWND parent) {
    int32_t w = LoadDefault<int32_t>(kWdth, 100), h = LoadDefault<int32_t>(kHght, 100);
    uint8_t p = LoadDefault<uint8_t>(kPcnt, 1);
    int32_t c = LoadDefault<int32_t>(kComp, 10);
    uint32_t f = LoadDefault<uint32_t>(kFrmt, FourCC("jpg "));
    if (!InRange(w, kMaxPixelSize) || !InRange(h, kMaxPixelSize) || !InRange(c, kMaxCompression))
        return kInvalidArg;
    // The size fields are 1005 (width) and 1006 (height) in every image-format template.
    FormatSettingsDialog dialog(102, driving_ == 1, ratio_, parent, 1005, 1006);
    dialog.width = w, dialog.height = h, dialog.percentMode = p, dialog.compression = c, dialog.format = f;
    if (dialog.DoModal() != IDOK) return kNotCompleted;
    w = dialog.width, h = dialog.height, p = dialog.percentMode, c = dialog.compression, f = dialog.format;
    // The fields may have been edited, so the values are checked again. Nothing is saved until all
    // of them pass, which leaves members and defaults untouched after a cancel or a refusal.
    if (CheckExportSize(p != 0, w, h) < 0 || CheckExportCompression(c) < 0) return kInvalidArg;
    SaveDefaultSetting(kWdth, &w, 4, true);
    SaveDefaultSetting(kHght, &h, 4, true);
    SaveDefaultSetting(kPcnt, &p, 1, true);
    SaveDefaultSetting(kComp, &c, 4, true);
    SaveDefaultSetting(kFrmt, &f, 4, true);
    wdth_ = w, hght_ = h, pcnt_ = p, comp_ = c, frmt_ = f;
    return kOk;
}

BufferPixmap* ImageFormatExporter::Resize(kvIImage* image) {
    ImagePixmap source(image);
    const int32_t w = source.GetWidth(), h = source.GetHeight();
    if (KeepsSize(w, h)) return new BufferPixmap(source);
    int32_t nw = wdth_, nh = hght_;
    if (pcnt_) {
        // The width's percentage scales both sides, which keeps the proportions: 1001 x 501 at 50
        // percent becomes 501 x 251, halves rounding up.
        const float f = float(wdth_) * 0.01f;
        nw = int32_t(float(w) * f + 0.5f);
        nh = int32_t(float(h) * f + 0.5f);
    }
    // A small percentage can round a side to zero: 1 percent of 40 pixels is 0.4, and adding 0.5
    // still truncates to 0. The function returns a pointer, so the error leaves as an exception,
    // inside Export's Guarded call.
    if (nw < 1 || nh < 1) throw Exception(__FILE__, __LINE__, kInvalidArg, 0);
    return Resample(source, nw, nh);
}

kvResult ImageFormatExporter::Export() {
    if (scenes_.size() != 1) return kFail;
    ReadSetting(kWdth, &wdth_, 4);
    ReadSetting(kHght, &hght_, 4);
    ReadSetting(kPcnt, &pcnt_, 1);
    ReadSetting(kComp, &comp_, 4);
    ReadSetting(kFrmt, &frmt_, 4);
    // Settings the host stored unchecked: a size or compression that no dialog accepts is
    // refused before anything is converted or reported. In percent mode the height is not used
    // (the width's percentage applies to both).
    if (CheckExportSize(pcnt_ != 0, wdth_, pcnt_ ? wdth_ : hght_) < 0 || CheckExportCompression(comp_) < 0)
        return kInvalidArg;
    const std::string path = outputNames_[0];
    SetProgressPath(path);
    Report(0);
    ComPtr<kvIImage> converted;
    kvResult r = Convert(scenes_[0].Get(), converted.Put());
    // A cancel goes back to the host unchanged, and in neither case is a file begun.
    if (r < 0 || r == kNotCompleted) return r;
    if (!converted) return kFail;
    FileManagerHold manager;
    if (!manager) return kFail;
    r = Guarded([&]() -> kvResult {
        // The converted image goes as soon as it is resized: the two need not live together.
        std::unique_ptr<BufferPixmap> pixmap(Resize(converted.Get()));
        converted.Reset();
        ComPtr<ImageObject> object(new ImageObject(pixmap.release(), true));
        return WriteImageFile(manager.Get(), path, object.Get(), QualityByte(comp_));
    });
    // Reported after a failed write too; r still carries the outcome.
    Report(100);
    return r;
}

// A sphere image is enough for any view, since the result can be rendered from it. A stored result
// alone is enough only when the reference view is zero, matching what RenderedKind can deliver.
kvResult ImageFormatExporter::AcceptsRendered(kvISceneType* scene, uint32_t resultKind) {
    if (!scene) return kFail;
    uint32_t count = 0;
    if (Failed(scene->GetKindCount(&count)) || count == 0) return kFail;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t kind = 0;
        if (Failed(scene->GetKind(i, &kind))) continue;
        if (kind == FourCC("vsph") || kind == FourCC("fhmi")) return kOk;
        if (kind == resultKind) {
            if (ReadView(scene, FourCC("rfvp")).IsZero()) return kOk;
            // A result image for another view is rendered anew from the sphere when the scene
            // has one; look on for it.
        }
    }
    return kFail;
}

kvResult ImageFormatExporter::RenderedKind(kvISceneType* scene, uint32_t resultKind, uint32_t transform,
                                           kvIImage** image) {
    if (!image) return kNullPointer;
    *image = nullptr;
    const ViewAngles view = ReadView(scene, FourCC("rfvp"));
    // The stored result is used only for a zero view; every other view is rendered from the
    // sphere.
    if (view.IsZero() && scene->GetKindImage(resultKind, image) >= 0 && *image) return kOk;
    *image = nullptr;
    ComPtr<kvIImage> source;
    uint32_t kind = 0;
    kvResult r = FirstImage(scene, {FourCC("vsph"), FourCC("fhmi")}, source.Put(), &kind);
    if (r < 0) return r;
    kvIImage* result = nullptr;
    r = RunTransform(transform, {{FourCC("rfvp"), view}}, kind, source.Get(), resultKind, nullptr, true,
                     &result);
    // After a failure or a cancel this is null and the scene keeps what it had. Otherwise the
    // reference from RunTransform passes to the caller, and a failure to store the image in the
    // scene does not stop the export.
    if (result) {
        scene->SetKindImage(resultKind, result);
        *image = result;
    }
    return r;
}

}  // namespace kuvo
