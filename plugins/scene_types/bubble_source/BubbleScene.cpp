// The scene type of one photograph that already holds fisheye content: one hemisphere in a
// square picture ('fhmi') or two hemispheres one above the other in a picture twice as high as
// wide ('vsph'). The kind is decided when the picture is first read, since only then are its
// dimensions known, and is kept in the source itself.
#include "base/PluginBase.h"
#include "runtime/ImageKinds.h"
#include "scene_types/base/SourceKindScene.h"

namespace kuvo {
namespace {

// {F8527F99-FE50-43B8-9B2A-AB39C8754E3E}
constexpr GUID CLSID_BubbleScene =
    KUVO_GUID(0xF8527F99, 0xFE50, 0x43B8, 0x9B, 0x2A, 0xAB, 0x39, 0xC8, 0x75, 0x4E, 0x3E);

// The kind a picture's shape gives, compared exactly: a picture one pixel off is neither.
uint32_t KindOfShape(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    if (height == width) return kImageFisheye;
    if (int64_t(height) == 2 * int64_t(width)) return kImageSphere;
    return 0;
}

void Classify(kvIImageSource* source) {
    if (!source) return;
    uint32_t kind = 0;
    source->GetImageKind(&kind);
    if (kind == kImageFisheye || kind == kImageSphere) return;
    ComPtr<kvIImage> image;
    if (source->GetImage(image.Put()) < 0 || !image) return;  // a picture that cannot be read keeps its kind
    SizeRecord size{};
    kvResult r = image->GetSize(&size);
    image.Reset();
    if (r < 0) return;
    source->SetImageKind(KindOfShape(size.width, size.height));
}

class BubbleScene : public SourceKindScene {
public:
    BubbleScene() {
        SetInfo("Bubble", 1, 0, 0, 2, false);
        SetAboutInfo(103, Point(20, 50), "Bubble Scene", Point(-1, 215));
        SetCategory(FourCC("bubl"), "Bubble", 1);
        AddTypeEntry(FourCC("bubl"), "Bubble", 101, 1, 0, {{102, ""}});
        SetAcceptedImageKinds({kImageFlat});
        SetAcceptedFileTypes({});
    }

    kvResult STDMETHODCALLTYPE GetSourceImage(uint32_t index, kvIImageSource** source) override {
        kvResult r = SourceKindScene::GetSourceImage(index, source);
        if (r < 0) return r;
        Classify(*source);
        return kOk;
    }

    kvResult STDMETHODCALLTYPE GetCurrentKind(uint32_t* kind) override {
        ComPtr<kvIImageSource> source;
        kvResult r = Self()->GetSourceImage(0, source.Put());
        if (r < 0) return r;
        return SourceKindScene::GetCurrentKind(kind);
    }
};

}  // namespace
}  // namespace kuvo

KUVO_PLUGIN_LIBRARY(kuvo::BubbleScene, kuvo::CLSID_BubbleScene, kuvo::kPluginClassVersion)
