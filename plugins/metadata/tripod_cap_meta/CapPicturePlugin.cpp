// The tripod cap plug-in: paints a flat picture (the cap) into the scene's sphere image through
// the fisheye warp transform 'fshw', looking straight down from the scene's initial pan and
// aligned with its reference view.
#include <cstring>
#include <memory>

#include "MetaDataPluginBase.h"
#include "base/ManagerLinks.h"
#include "base/interfaces/ChangeCodes.h"
#include "basic/graphic/BufferPixmap.h"
#include "dialogs/CapPictureDialog.h"
#include "runtime/ImageObject.h"
#include "runtime/Managers.h"
#include "runtime/Transform.h"

namespace {

// {B4DF085A-F66D-47FA-B7B2-BEA14854100E}
constexpr GUID CLSID_CapPicturePlugin =
    KUVO_GUID(0xB4DF085A, 0xF66D, 0x47FA, 0xB7, 0xB2, 0xBE, 0xA1, 0x48, 0x54, 0x10, 0x0E);

constexpr uint32_t kCapPath = kuvo::FourCC("trcp");
constexpr uint32_t kPathSize = 2048;
constexpr float kHalfPi = 1.57079632679489661923f;

class CapPicturePlugin : public kuvo::MetaDataPluginBase, public kvITransformCallback {
public:
    CapPicturePlugin() {
        SetUp("Tripod Cap...", "Tripod Cap");
        RegisterInterface(kuvo::IID_kvITransformCallback, static_cast<kvITransformCallback*>(this));
        progressText_.Assign(std::string("Inserting Tripod Cap"));
    }
    ~CapPicturePlugin() override {
        picture_.Reset();
        progressText_.Clear();
    }
    KUVO_UNKNOWN_ENTRIES

    int32_t STDMETHODCALLTYPE Progress(int32_t percent, int32_t) override {
        return ReportProgress(progressText_, uint32_t(percent < 0 ? 0 : percent));
    }

    // The dialog with the path from the defaults; OK takes over the picture it read, keeps the
    // path in the defaults file (not in the object) and sets the scope. Cancel changes nothing.
    kvResult STDMETHODCALLTYPE Edit(kvISceneType*, HWND parent, int32_t* scope) override {
        return kuvo::Guarded([&]() -> kvResult {
            char path[kPathSize] = {};
            LoadDefaultSetting(kCapPath, path, kPathSize);
            path[kPathSize - 1] = 0;
            kuvo::CapPictureDialog dialog(parent, path);
            if (dialog.DoModal() != IDOK) return kuvo::kNotCompleted;
            std::unique_ptr<kuvo::BufferPixmap> picture = dialog.TakePicture();
            if (!picture) return kuvo::kNotCompleted;  // OK is enabled only with a picture
            picture_.Reset(new kuvo::ImageObject(picture.release(), true));
            char record[kPathSize] = {};
            std::strncpy(record, dialog.Path().c_str(), kPathSize - 1);
            SaveDefaultSetting(kCapPath, record, kPathSize, false);
            kuvo::SetScope(scope, dialog.applyAll);
            return kuvo::kOk;
        });
    }

    kvResult STDMETHODCALLTYPE Apply(kvISceneType* scene) override {
        return kuvo::Guarded([&]() -> kvResult { return ApplyTo(scene); });
    }

private:
    // The picture named by the kept path, read through the file manager on first use.
    kvIImage* Picture() {
        if (picture_) return picture_.Get();
        char path[kPathSize] = {};
        if (!KeptValue(kCapPath, path, kPathSize)) LoadDefaultSetting(kCapPath, path, kPathSize);
        path[kPathSize - 1] = 0;
        if (!path[0]) return nullptr;
        kuvo::FileManagerHold files;
        if (!files) return nullptr;
        // The importer goes before the manager: the manager's last release frees the component
        // library the importer's code lives in.
        kuvo::ComPtr<kvIImporter> importer;
        if (files->OpenImporter(path, 0, importer.Put()) >= 0 && importer) {
            kuvo::ComPtr<kvIImage> read;
            if (importer->GetImage(0, read.Put()) >= 0 && read) picture_.Reset(OwnCopy(read.Get()));
            read.Reset();
            importer->Close();
        }
        importer.Reset();
        return picture_.Get();
    }

    // The importer's image lives in code of the importer's library, which may be unloaded as soon
    // as the file manager is given back: the plug-in keeps its own copy of the pixels.
    static kvIImage* OwnCopy(kvIImage* read) {
        int32_t width = 0, height = 0, rowBytes = 0;
        uint32_t format = 0;
        uint8_t topDown = 0;
        uint8_t* bits = nullptr;
        if (read->GetWidth(&width) < 0 || read->GetHeight(&height) < 0 || read->GetFormat(&format) < 0 ||
            read->IsTopDown(&topDown) < 0 || read->GetRowBytes(&rowBytes) < 0 || read->GetBits(&bits) < 0 ||
            !bits || width <= 0 || height <= 0)
            return nullptr;
        auto pixmap = std::make_unique<kuvo::BufferPixmap>();
        if (!pixmap->Create(width, height, format, nullptr, topDown != 0)) return nullptr;
        const size_t used = pixmap->GetRowBytes();
        if (rowBytes < 0 || size_t(rowBytes) < used) return nullptr;
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(pixmap->GetBits() + size_t(y) * used, bits + size_t(y) * size_t(rowBytes), used);
        return new kuvo::ImageObject(pixmap.release(), true);
    }

    kvResult ApplyTo(kvISceneType* scene) {
        if (!scene) return kuvo::kNullPointer;
        uint32_t kind = 0;
        kvResult r = scene->GetCurrentKind(&kind);
        if (r < 0) return r;
        kuvo::ComPtr<kvIImage> image;
        r = scene->GetKindImage(kind, image.Put());
        if (r < 0) return r;
        if (!image || (kind != kuvo::FourCC("vsph") && kind != kuvo::FourCC("fhmi"))) return kuvo::kFail;
        kvIImage* picture = Picture();
        if (!picture) return kuvo::kFail;

        scene->BeginChange(kuvo::kChangeKindImage, kind);
        // Without the build manager or its fisheye warp nothing is painted: that is a failure,
        // and the change is not committed.
        r = kuvo::kFail;
        kvIBuildManager* builds = nullptr;
        if (kuvo::BuildManagerLink::Acquire(&builds) >= 0 && builds) {
            kuvo::ComPtr<kvITransform> warp;
            r = builds->CreateTransform(kuvo::FourCC("fshw"), warp.Put());
            if (r >= 0 && warp)
                r = Paint(scene, warp.Get(), image.Get(), picture);
            else if (r >= 0)
                r = kuvo::kFail;
            warp.Reset();
            kuvo::BuildManagerLink::Release(builds);
        }
        scene->EndChange(kuvo::kChangeKindImage, kind, (r >= 0 && r != kuvo::kNotCompleted) ? 1 : 0);
        return r;
    }

    kvResult Paint(kvISceneType* scene, kvITransform* warp, kvIImage* image, kvIImage* picture) {
        kuvo::ImageSlot inputs[2] = {{kuvo::FourCC("vsph"), image}, {kuvo::FourCC("flat"), picture}};
        int32_t width = 0;
        image->GetWidth(&width);
        kuvo::ViewRecord view = {0.0f, 0.0f, 0.0f, 0.75f, 0};
        kuvo::SceneViewMetaData(scene, kuvo::FourCC("invp"), &view);
        view.tilt = kHalfPi;
        view.rotation = 0.0f;
        view.zoom = width > 0 ? 512.0f / float(width) : view.zoom;
        warp->SetParameter(kuvo::FourCC("vwpt"), &view, sizeof view);
        uint8_t fov = 0;
        warp->SetParameter(kuvo::FourCC("ufov"), &fov, 1);
        kuvo::ViewRecord reference = {0.0f, 0.0f, 0.0f, 0.75f, 0};
        kuvo::SceneViewMetaData(scene, kuvo::FourCC("rfvp"), &reference);
        reference.tilt = 0.0f;
        reference.rotation = 0.0f;
        warp->SetParameter(kuvo::FourCC("rfvp"), &reference, sizeof reference);
        const uint8_t colour[4] = {0x00, 0xFF, 0x00, 0x00};
        kvResult r = warp->SetParameter(kuvo::FourCC("trcl"), colour, 4);
        if (r < 0) return r;
        return warp->Execute(inputs, 2, nullptr, 0, this, 0);
    }

    // Empty before the constructor assigns it: Assign frees what the record held.
    kuvo::SafeArrayString progressText_ = kuvo::EmptySafeArrayString();
    kuvo::ComPtr<kvIImage> picture_;
};

}  // namespace

KUVO_PLUGIN_LIBRARY(CapPicturePlugin, CLSID_CapPicturePlugin, kuvo::kPluginClassVersion)
