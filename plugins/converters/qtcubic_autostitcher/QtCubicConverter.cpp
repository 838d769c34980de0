// The QuickTime cubic converter: the panorama loader delivers a cubic movie as one horizontal
// strip of six square faces; the strip is cut into its six faces, which the cube transform turns
// into a sphere image.
#include "StitcherPluginBase.h"
#include "runtime/ImageKinds.h"

namespace {

using kuvo::FourCC;
using kuvo::kImageCubeFace;
using kuvo::kImageSphere;

// {F9228763-ABB8-4731-8D43-253E4F5C41EA}
constexpr GUID CLSID_QtCubicConverter =
    KUVO_GUID(0xF9228763, 0xABB8, 0x4731, 0x8D, 0x43, 0x25, 0x3E, 0x4F, 0x5C, 0x41, 0xEA);

class AutoStitcher : public kuvo::StitcherPluginBase {
public:
    AutoStitcher() {
        SetInfo("QT Cubic Pano Converter", 1, 0, 0, 2, false);
        SetAboutInfo(103, kuvo::Point(20, 50), "QuickTime Cubic Pano Converter", kuvo::Point(-1, 215));
        SetSourceTypes(1, FourCC("qtcp"));
        SetResultType(kImageSphere);
    }

    kvResult STDMETHODCALLTYPE Stitch(kvISceneType* scene) override {
        if (!scene) return kuvo::kNullPointer;
        return kuvo::Guarded([&]() -> kvResult {
            uint32_t count = 0;
            if (scene->GetSourceImageCount(&count) != kuvo::kOk || count != 1) return kuvo::kInvalidArg;
            kuvo::BuildManagerHold manager;
            if (!manager) return kuvo::kFail;
            kuvo::ComPtr<kvITransform> transform;
            kvResult r = manager.Get()->CreateTransform(FourCC("cube"), transform.Put());
            if (r != kuvo::kOk || !transform) return r != kuvo::kOk ? r : kuvo::kFail;

            // Face i is the i-th square from the left; each keeps the strip alive.
            kuvo::ImageSlot faces[6];
            for (auto& face : faces) face = {kImageCubeFace, nullptr};
            kuvo::ComPtr<kvIImage> strip = kuvo::stitcher::FullSourceImage(scene, 0);
            int32_t h = 0;
            if (strip && strip->GetHeight(&h) == kuvo::kOk && h > 0) {
                for (int32_t i = 0; i < 6; ++i) {
                    const kuvo::RectRecord rect{i * h, 0, (i + 1) * h, h};
                    if (strip->CreateSubImage(&faces[i].image, &rect) != kuvo::kOk) faces[i].image = nullptr;
                }
            }
            strip.Reset();

            kuvo::ComPtr<kvIImage> output = kuvo::stitcher::NewEmptyImage();
            kuvo::ImageSlot out{kImageSphere, output.Get()};
            SetProgressText(scene, L"Converting ");
            r = transform->Execute(faces, 6, &out, 1, Callback(), 0);
            if (out.image && out.image != output.Get()) out.image->Release();
            kuvo::stitcher::ReleaseSlots(faces, 6);
            if (r < 0 || r == kuvo::kNotCompleted) return r;
            r = scene->SetKindImage(kImageSphere, output.Get());
            scene->SetCurrentKind(kImageSphere);
            return r;
        });
    }
};

}  // namespace

KUVO_PLUGIN_LIBRARY(AutoStitcher, CLSID_QtCubicConverter, kuvo::kPluginClassVersion)
