#include "exporters/base/CubeFaceExporter.h"

#include <cmath>

#include "runtime/FCWPixmap.h"
#include "runtime/ImageKinds.h"
#include "runtime/ImageObject.h"

namespace kuvo {

namespace {
constexpr uint32_t kSize = FourCC("size"), kPcnt = FourCC("pcnt"), kComp = FourCC("comp");
}

CubeFaceExporter::CubeFaceExporter(bool probeMovie) : probeMovie_(probeMovie) {
    SetMaxScenes(1);
    SetOutputs({""});
}

kvResult CubeFaceExporter::Configure(HWND parent) {
    if (probeMovie_) {
        bool found = false;
        {
            FileManagerHold manager;
            if (!manager) return kFail;
            // The exporter goes before the manager: the manager's last release frees the
            // component library the exporter's code lives in.
            ComPtr<kvIExporter> exporter;
            manager->GetExporterForFile("foo.mov", exporter.Put());
            found = bool(exporter);
        }
        // Without a movie exporter the settings cannot lead to a file: the user is told so.
        if (!found) {
            ModalDialog notInstalled(102, parent);
            notInstalled.DoModal();
            return kFail;
        }
    }
    int32_t s = LoadDefault<int32_t>(kSize, 100), c = LoadDefault<int32_t>(kComp, 10);
    uint8_t p = LoadDefault<uint8_t>(kPcnt, 1);
    if (!InRange(s, kMaxPixelSize) || !InRange(c, kMaxCompression)) return kInvalidArg;
    // Dialog 103: the face height drives, the width is six faces (the movie's strip) or one.
    const int32_t ratio = probeMovie_ ? 6 : 1;
    ExporterSettingsDialog dialog(103, false, ratio, parent, 1004, 1005);
    dialog.height = s;
    dialog.width = p ? s : s * ratio;
    dialog.percentMode = p;
    dialog.compression = c;
    if (dialog.DoModal() != IDOK) return kNotCompleted;
    s = dialog.height, p = dialog.percentMode, c = dialog.compression;
    if (CheckExportSize(p != 0, s, s) < 0 || CheckExportCompression(c) < 0) return kInvalidArg;
    SaveDefaultSetting(kSize, &s, 4, true);
    SaveDefaultSetting(kPcnt, &p, 1, true);
    SaveDefaultSetting(kComp, &c, 4, true);
    size_ = s, pcnt_ = p, comp_ = c;
    return kOk;
}

int32_t CubeFaceExporter::FaceSize(int32_t sphereWidth) {
    const float pi = 2.0f * std::acos(0.0f);
    return int32_t(std::lround((2.0 * sphereWidth - 2.0) / double(pi) + 1.0));
}

kvResult CubeFaceExporter::PrepareFaces(kvISceneType* scene) {
    if (!scene) return kFail;
    const ViewAngles view = ReadView(scene, FourCC("rfvp"));
    ComPtr<kvIImage> stored;
    if (view.IsZero() && scene->GetKindImage(kImageCubeFaces, stored.Put()) >= 0 && stored) return kOk;
    ComPtr<kvIImage> source;
    uint32_t kind = 0;
    kvResult r = FirstImage(scene, {FourCC("vsph"), FourCC("fhmi")}, source.Put(), &kind);
    if (r < 0) return r;
    // The transform makes the 6F x F image itself, F = FaceSize(the source's width).
    ComPtr<kvIImage> result;
    r = Guarded([&]() -> kvResult {
        return RunTransform(FourCC("cube"), {{FourCC("rfvp"), view}}, kind, source.Get(), kImageCubeFaces,
                            nullptr, true, result.Put());
    });
    source.Reset();
    if (result) scene->SetKindImage(kImageCubeFaces, result.Get());
    return r;
}

kvResult CubeFaceExporter::Export() {
    if (scenes_.size() != 1) return kFail;
    ReadSetting(kSize, &size_, 4);
    ReadSetting(kPcnt, &pcnt_, 1);
    ReadSetting(kComp, &comp_, 4);
    // Settings the host stored unchecked: a size or compression that no dialog accepts is
    // refused before anything is converted or reported.
    if (CheckExportSize(pcnt_ != 0, size_, size_) < 0 || CheckExportCompression(comp_) < 0)
        return kInvalidArg;
    const std::string path = outputNames_[0];
    SetProgressPath(path);
    Report(0);
    kvISceneType* scene = scenes_[0].Get();
    kvResult r = PrepareFaces(scene);
    if (r < 0 || r == kNotCompleted) return r;
    ComPtr<kvIImage> image;
    r = scene->GetKindImage(kImageCubeFaces, image.Put());
    if (r < 0 || !image) return r < 0 ? r : kFail;
    ComPtr<ImageObject> whole;
    r = Guarded([&]() -> kvResult {
        ImagePixmap source(image.Get());
        image.Reset();
        const int32_t w = source.GetWidth(), h = source.GetHeight();
        std::unique_ptr<BufferPixmap> pixmap;
        if ((pcnt_ && size_ == 100) || (!pcnt_ && 6 * size_ == w && size_ == h)) {
            pixmap = std::make_unique<BufferPixmap>(source);
        } else {
            const int32_t face = pcnt_ ? int32_t(float(size_) * 0.01f * float(h) + 0.5f) : size_;
            if (face < 1) return kInvalidArg;
            pixmap.reset(Resample(source, 6 * face, face));
        }
        whole = ComPtr<ImageObject>(new ImageObject(pixmap.release(), true));
        return kOk;
    });
    image.Reset();
    if (r < 0) return r;
    int32_t L = 0;
    whole->GetHeight(&L);
    ComPtr<kvIImage> faces[6];
    for (int32_t i = 0; i < 6 && r >= 0; ++i) {
        RectRecord rect{i * L, 0, i * L + L, L};
        r = whole->CreateSubImage(faces[i].Put(), &rect);
    }
    std::unique_ptr<FileManagerHold> manager;
    if (r >= 0) {
        manager = std::make_unique<FileManagerHold>();
        if (!*manager) r = kFail;
    }
    // Declared after the manager, so it goes first: the manager's last release frees the
    // component library the exporter's code lives in.
    ComPtr<kvIExporter> exporter;
    if (r >= 0) {
        r = (*manager)->GetExporterForFile(path.c_str(), exporter.Put());
        if (r >= 0 && !exporter) r = kFail;
    }
    if (r >= 0) {
        // A refused face ends the export with the writer's own answer: the faces after it would
        // only be refused as well, or hide that answer behind a bare failure of the write.
        for (int i : {0, 3, 1, 2, 4, 5}) {
            r = exporter->WriteImage(faces[i].Get());
            if (r < 0) break;
        }
        if (r >= 0) {
            const uint8_t quality = QualityByte(comp_);
            r = exporter->SetProperty(FourCC("cmpl"), &quality, 1);
        }
        if (r >= 0) {
            uint32_t count = 0;
            scene->GetMetaDataCount(&count);
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t key = 0;
                if (scene->GetMetaDataKey(i, &key) < 0) continue;
                ComPtr<kvIProperty> node;
                if (scene->GetMetaData(key, node.Put()) < 0 || !node) continue;
                ComPtr<kvIProperty> copy;
                if (node->Clone(copy.Put()) >= 0 && copy) exporter->SetAttribute(key, copy.Get());
            }
            r = exporter->ExportFile(path.c_str());
        }
    }
    exporter.Reset();
    manager.reset();
    Report(100);
    return r;
}

}  // namespace kuvo
