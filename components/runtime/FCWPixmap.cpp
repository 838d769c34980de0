#include "runtime/FCWPixmap.h"

#include <cstring>
#include <memory>

#include "runtime/ImageObject.h"

namespace kuvo {

FCWPixmap::~FCWPixmap() { Detach(); }

void FCWPixmap::Detach() {
    DropBits();
    image_.Reset();
}

kvResult ViewImagePixels(BufferPixmap& view, kvIImage* image) {
    view.DropBits();
    if (!image) return kOk;
    uint8_t* bits = nullptr;
    SizeRecord size{};
    int32_t bytesPerPixel = 0, rowBytes = 0;
    uint32_t format = 0;
    uint8_t topDown = 0;
    ComPtr<kvIPalette> palette;
    if (Failed(image->GetBits(&bits)) || Failed(image->GetSize(&size)) ||
        Failed(image->GetBytesPerPixel(&bytesPerPixel)) || Failed(image->GetFormat(&format)) ||
        Failed(image->GetRowBytes(&rowBytes)) || Failed(image->IsTopDown(&topDown)) ||
        Failed(image->GetPalette(palette.Put())))
        return kFail;
    if (!bits) return kOk;  // an image that has freed its pixels is viewed as an empty pixmap
    try {
        std::unique_ptr<Palette> copy;
        if (palette) copy = std::make_unique<Palette>(palette.Get());
        if (rowBytes <= 0 || !view.Attach(size.width, size.height, format, topDown != 0, bits,
                                          uint32_t(rowBytes), copy.get(), false))
            return kFail;
    } catch (...) {
        view.DropBits();
        return kFail;
    }
    return kOk;
}

kvResult FCWPixmap::Attach(kvIImage* image) {
    Detach();
    if (!image) return kOk;
    const kvResult rc = ViewImagePixels(*this, image);
    if (rc != kOk) return rc;
    image_ = ComPtr<kvIImage>::Share(image);
    return kOk;
}

bool FCWPixmap::Create(int32_t width, int32_t height, PixelFormat format, const Palette* palette,
                       bool topDown) {
    // Hold the image while the view lets go of it and takes it up again.
    ComPtr<kvIImage> image = image_;
    if (!image) {
        auto* pixmap = new (std::nothrow) BufferPixmap();
        if (!pixmap) return false;
        auto* object = new (std::nothrow) ImageObject(pixmap, true);
        if (!object) {
            delete pixmap;
            return false;
        }
        image.Reset(object);
    }
    kvResult r;
    {
        // The caller's palette is lent to the image for the call, not given.
        ComPtr<PaletteObject> lent(
            palette ? new (std::nothrow) PaletteObject(const_cast<Palette*>(palette), false) : nullptr);
        if (palette && !lent) return false;
        r = image->Create(width, height, format, lent.Get(), topDown);
    }
    if (Failed(r)) return false;
    return Succeeded(Attach(image.Get()));
}

void FCWPixmap::Clear() {
    DropBits();
    if (image_) {
        image_->Free();
        image_.Reset();
    }
}

Pixmap& FCWPixmap::CopyFrom(const Pixmap& source) {
    if (&source == this) return *this;
    // A source inside the viewed pixels would lose them when the image makes new ones.
    const uint8_t* from = source.GetBits();
    if (bits_ && from >= bits_ && from < bits_ + uint64_t(rowBytes_) * uint32_t(fullSize_.height)) {
        BufferPixmap copy(source);
        return CopyFrom(copy);
    }
    if (!Create(source.GetWidth(), source.GetHeight(), source.GetFormat(), source.GetPalette(),
                source.IsTopDown()))
        return *this;
    // Rows by their logical index, so the picture stays upright whatever the row orders.
    const size_t n = size_t(RowDataBytes(GetWidth(), GetBitsPerPixel()));
    for (int32_t y = 0; y < GetHeight(); ++y) {
        const uint8_t* from = source.GetPixelAddress(0, y);
        uint8_t* to = GetPixelAddress(0, y);
        if (from && to) std::memcpy(to, from, n);
    }
    return *this;
}

}  // namespace kuvo
