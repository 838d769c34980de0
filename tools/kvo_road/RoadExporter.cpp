/*
 * Writes a scene's sphere image to one file, either as it is or rendered as an equirectangular
 * picture first. AddScene and SetOutputName may come in either order, but Export fails until both
 * have been given. Scene and path then stay until they are replaced or Reset clears them. Each
 * manager is held only during a write, and what was obtained from it is let go before the manager
 * itself.
 */
#include "RoadExporter.h"

#include "base/ManagerLinks.h"
#include "runtime/IOPlugin.h"
#include "runtime/ImageObject.h"
#include "runtime/Managers.h"
#include "runtime/Transform.h"

namespace kuvo {

RoadExporter::RoadExporter(Form form) : form_(form) {
    RegisterInterface(IID_kvIExporterPlugin, static_cast<kvIExporterPlugin*>(this));
    SetInfo(form == kNative ? "Road Kuvo Image" : "Road Equirectangular", 1, 0, 0, 2, false);
}

RoadExporter::~RoadExporter() { Reset(); }

kvResult RoadExporter::GetExporterInfo(ExporterInfo* info) {
    if (!info) return kNullPointer;
    // The caller fills in size beforehand; a smaller record would be written past its end.
    if (info->size < sizeof(ExporterInfo)) return kInvalidArg;
    FillTextRecord(name_, &info->name);
    info->flag = 0;
    return kOk;
}

kvResult RoadExporter::GetOutputCount(uint32_t* count) {
    if (!count) return kNullPointer;
    *count = 1;
    return kOk;
}

kvResult RoadExporter::AddScene(kvISceneType* scene) {
    if (!scene) return kNullPointer;
    scene_ = ComPtr<kvISceneType>::Share(scene);
    return kOk;
}

kvResult RoadExporter::SetOutputName(uint32_t index, const char* path) {
    // GetOutputCount reports one output, so 0 is the only valid index.
    if (index != 0) return kInvalidArg;
    if (!path) return kNullPointer;
    path_ = path;
    return kOk;
}

kvResult RoadExporter::AcceptsScene(kvISceneType* scene) {
    if (!scene) return kNullPointer;
    ComPtr<kvIImage> sphere;
    return scene->GetKindImage(FourCC("vsph"), sphere.Put()) >= 0 && sphere ? kOk : kFail;
}

kvResult RoadExporter::Export() {
    return Guarded([&]() -> kvResult { return Write(); });
}

kvResult RoadExporter::Reset() {
    scene_.Reset();
    path_.clear();
    return kOk;
}

kvResult RoadExporter::Write() {
    if (!scene_ || path_.empty()) return kFail;
    ComPtr<kvIImage> sphere;
    kvResult r = scene_->GetKindImage(FourCC("vsph"), sphere.Put());
    // Keeps the scene's own error code; success without an image becomes kFail.
    if (r < 0 || !sphere) return r < 0 ? r : kFail;
    // The native form saves the sphere itself; only the JPEG form puts a new image here.
    ComPtr<kvIImage> image = sphere;
    if (form_ == kEquirectJpeg) {
        kvIBuildManager* builds = nullptr;
        if (BuildManagerLink::Acquire(&builds) < 0 || !builds) return kFail;
        ComPtr<kvITransform> equi;
        r = builds->CreateTransform(FourCC("equi"), equi.Put());
        if (r >= 0) {
            // An empty output: the transform gives it the equirectangular size.
            image.Reset(new ImageObject(new BufferPixmap(), true));
            ImageSlot in{FourCC("vsph"), sphere.Get()}, out{FourCC("equi"), image.Get()};
            r = equi->Execute(&in, 1, &out, 1, nullptr, 0);
        }
        // The transform goes before its manager, and the error return waits until both are
        // released.
        equi.Reset();
        BuildManagerLink::Release(builds);
        if (r < 0) return r;
    }
    kvIFileManager* files = nullptr;
    if (FileManagerLink::Acquire(&files) < 0 || !files) return kFail;
    ComPtr<kvIExporter> exporter;
    r = files->GetExporter(form_ == kNative ? FourCC("kvoe") : FourCC("jpge"), exporter.Put());
    if (r >= 0) {
        uint8_t quality = 90;
        exporter->SetProperty(FourCC("cmpl"), &quality, 1);
        if (form_ == kNative) {
            uint32_t count = 0;
            scene_->GetMetaDataCount(&count);
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t key = 0;
                ComPtr<kvIProperty> node;
                // An entry that cannot be read is skipped, so one bad key does not cost the file
                // its other metadata.
                if (scene_->GetMetaDataKey(i, &key) < 0 || scene_->GetMetaData(key, node.Put()) < 0 || !node)
                    continue;
                exporter->SetAttribute(key, node.Get());
            }
        }
        // Quality and attributes are set by now, ahead of the image and the save.
        r = exporter->WriteImage(image.Get());
        if (r >= 0) r = exporter->ExportFile(path_.c_str());
    }
    // Reached on failure too, so the file manager is released on every path once acquired.
    exporter.Reset();
    FileManagerLink::Release(files);
    return r;
}

}  // namespace kuvo
