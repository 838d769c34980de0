#include "DewarpPixmap.h"

#include <cmath>

#include "basic/graphic/BufferPixmap.h"
#include "basic/graphic/PixelFormat.h"
#include "parallel/KeptBlocks.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageObject.h"

namespace kuvo {

kvResult DewarpPixmap::Attach(kvIImage* image) {
    const kvResult rc = View(image);
    centre_ = {GetWidth() * 0.5f - 0.5f, GetHeight() * 0.5f - 0.5f};
    return rc;
}

kvResult DewarpPixmap::View(kvIImage* image) { return ViewImagePixels(*this, image); }

void DewarpPixmap::Detach() {
    DropBits();
    centre_ = {0.0f, 0.0f};
}

PixelRows DewarpPixmap::Rows() const {
    const int32_t w = GetWidth(), h = GetHeight();
    if (w <= 0 || h <= 0 || !GetBits()) return PixelRows();
    uint8_t* top = GetPixelAddress(0, 0);
    const ptrdiff_t step = h > 1 ? GetPixelAddress(0, 1) - top : static_cast<ptrdiff_t>(GetRowBytes());
    PixelRows rows(top, w, h, step, GetBytesPerPixel());
    rows.centre = centre_;
    return rows;
}

namespace {
// The pixels of the images the warps make for their callers, in kept blocks: an output let go
// of leaves its pages to the next output of its size (a fresh sphere image is 32 MB of new pages,
// faulted on the first touch of every row: a good part of a conversion's time on many cores).
class KeptPixmap : public BufferPixmap {
public:
    ~KeptPixmap() override { FreeBits(); }

protected:
    uint8_t* NewBits(size_t bytes) override { return static_cast<uint8_t*>(kept::Take(bytes)); }
    void DeleteBits(uint8_t* bits, size_t bytes) override { kept::Give(bits, bytes); }
};
}  // namespace

namespace warp {

kvResult NewEmptyImage(kvIImage** out) {
    *out = new ImageObject(new KeptPixmap(), true);  // created with the caller's reference
    return kOk;
}

void SizeOf(kvIImage* image, int32_t& width, int32_t& height) {
    width = height = 0;
    SizeRecord size{0, 0};
    if (image && image->GetSize(&size) == kOk && size.width > 0 && size.height > 0) {
        width = size.width;
        height = size.height;
    }
}

int32_t BytesPerPixelOf(kvIImage* image) {
    int32_t bytes = 0;
    if (!image || image->GetBytesPerPixel(&bytes) != kOk) return 0;
    return bytes;
}

kvResult MakePixels(kvIImage* image, int32_t width, int32_t height) {
    if (!image || width <= 0 || height <= 0) return kInvalidArg;
    const kvResult rc = image->Create(width, height, kFormatBGRA, nullptr, true);
    if (Failed(rc)) return rc;
    int32_t w, h;
    SizeOf(image, w, h);
    return (w == width && h == height && BytesPerPixelOf(image) == 4) ? kOk : kFail;
}

kvResult SubImage(kvIImage* image, int32_t left, int32_t top, int32_t right, int32_t bottom, kvIImage** out) {
    *out = nullptr;
    const RectRecord rect{left, top, right, bottom};
    return image->CreateSubImage(out, &rect);
}

bool ValidView(const ViewPointRecord& view) {
    const float limit = 1000.0f;  // radians: far beyond any turn a caller means
    return std::isfinite(view.pan) && std::isfinite(view.tilt) && std::isfinite(view.rotation) &&
           std::fabs(view.pan) < limit && std::fabs(view.tilt) < limit && std::fabs(view.rotation) < limit &&
           std::isfinite(view.scale) && view.scale > 0.0f && view.scale < 1.0e6f;
}

}  // namespace warp

}  // namespace kuvo
