// The loader of QuickTime VR cubic panorama movies: the file manager's QuickTime panorama importer
// gives the six cube faces, which this loader joins side by side into one horizontal strip, in the
// order the cubic scene type expects. Preview and properties come from the importer unchanged.
#include <cstdint>
#include <memory>

#include "basic/graphic/BufferPixmap.h"
#include "loaders/base/ImageLoader.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageObject.h"

namespace {

// {C3ADE699-5A8D-44F0-BD52-826584041F12}
constexpr GUID CLSID_QuickTimeFaceLoader =
    KUVO_GUID(0xC3ADE699, 0x5A8D, 0x44F0, 0xBD, 0x52, 0x82, 0x65, 0x84, 0x04, 0x1F, 0x12);

// Position i of the strip holds the importer's face kFaceOrder[i].
constexpr int kFaceOrder[6] = {0, 2, 3, 1, 4, 5};
constexpr int32_t kFaceCount = 6;
// The widest strip made: six faces of 8192 pixels.
constexpr int64_t kMaxStripWidth = 6 * 8192;

class QuickTimeFaceLoader : public kuvo::ImageLoader {
public:
    QuickTimeFaceLoader() {
        SetInfo("QT Pano Loader", 1, 0, 0, 2, false);
        SetAboutInfo(103, kuvo::Point(20, 50), "QuickTime Panorama Loader", kuvo::Point(-1, 215));
        SetOutputKind(kuvo::FourCC("qtim"));
        SetSuffixes({kuvo::FourCC("mov ")});
    }

protected:
    kvResult LoadImage() override {
        using namespace kuvo;
        if (!OpenImporter()) return Unopened();
        int32_t count = 0;
        kvResult r = importer_->HasImage(&count);
        if (r < 0) return r;
        // A cube has six faces; any other count cannot be put in the strip's order.
        if (count != kFaceCount) return kFail;
        ComPtr<kvIImage> first;
        r = importer_->GetImage(0, first.Put());
        if (r < 0) return r;
        int32_t width = 0, height = 0;
        PixelFormat format{};
        {
            FCWPixmap face(first.Get());
            width = face.GetWidth();
            height = face.GetHeight();
            format = face.GetFormat();
        }
        first.Reset();
        if (width <= 0 || height <= 0 || int64_t(width) * count > kMaxStripWidth) return kFail;
        auto strip = std::make_unique<BufferPixmap>(width * count, height, format, true);
        if (strip->GetWidth() != width * count) return kOutOfMemory;
        int x = 0;
        for (int i = 0; i < count; ++i, x += width) {
            ComPtr<kvIImage> image;
            r = importer_->GetImage(kFaceOrder[i], image.Put());
            if (r < 0 || !image) continue;  // the column stays as made; the others keep their places
            FCWPixmap face(image.Get());
            strip->CopyPixels(face, Point(x, 0));
        }
        image_.Reset(new ImageObject(strip.release(), true));
        return r;
    }
};

}  // namespace

KUVO_PLUGIN_LIBRARY(QuickTimeFaceLoader, CLSID_QuickTimeFaceLoader, kuvo::kPluginClassVersion)
