/*
 * Lets pixmaps and palettes travel as reference-counted objects that answer with result codes
 * instead of exceptions or raw classes. A call first checks that something is held and that its
 * out-pointer is usable, then forwards to the pixmap or palette; work that allocates or may throw
 * runs inside Guarded. Clone and GetPalette hand out objects with copies of their own, while
 * CreateSubImage hands out one that shares pixels and therefore holds a reference to its source.
 * Each held pointer comes with an ownership flag, and the two must change together.
 */
#include "runtime/ImageObject.h"

#include <memory>

#include "basic/graphic/BufferPixmap.h"
#include "basic/simple/Exception.h"

namespace kuvo {

// Both identifiers are registered with the same kvIImage pointer, so asking for kvIUnknown or for
// kvIImage leads to one address.
ImageObject::ImageObject(Pixmap* pixmap, bool owns) : pixmap_(pixmap), ownsPixmap_(owns) {
    RegisterInterface(IID_kvIUnknown, static_cast<kvIImage*>(this));
    RegisterInterface(IID_kvIImage, static_cast<kvIImage*>(this));
}

// The bases are built afresh rather than copied, because the other object's registrations point
// into that object. The parent is not taken over either: the cloned pixmap does not depend on it.
// A source without a pixmap gives an object without one.
ImageObject::ImageObject(const ImageObject& other) : Object(), Unknown() {
    RegisterInterface(IID_kvIUnknown, static_cast<kvIImage*>(this));
    RegisterInterface(IID_kvIImage, static_cast<kvIImage*>(this));
    if (other.pixmap_) {
        pixmap_ = other.pixmap_->Clone();
        ownsPixmap_ = true;
    }
}

ImageObject::~ImageObject() {
    // The pixmap goes before the parent reference, since a sub-image's pixmap uses pixels that
    // belong to the parent.
    SetPixmap(nullptr, false);
    SetParent(nullptr);
}

void ImageObject::SetPixmap(Pixmap* pixmap, bool owns) {
    // Passing the pixmap already held deletes nothing and only changes the flag, so
    // SetPixmap(GetPixmap(), false) leaves the pixmap in place but hands its deletion to the
    // caller.
    if (ownsPixmap_ && pixmap_ != pixmap) delete pixmap_;
    pixmap_ = pixmap;
    ownsPixmap_ = owns;
}

void ImageObject::SetParent(kvIImage* parent) { parent_ = ComPtr<kvIImage>::Share(parent); }

kvResult ImageObject::Create(int32_t width, int32_t height, uint32_t format, kvIPalette* palette,
                             bool topDown) {
    // Create refills the held pixmap and never makes one, so an object built with null needs
    // SetPixmap first.
    if (!pixmap_) return kFail;
    return Guarded([&]() -> kvResult {
        std::unique_ptr<Palette> copy;
        if (palette) {
            uint32_t count = 0;
            if (Failed(palette->GetCount(&count))) KUVO_THROW(GeneralErrorException, kNoDetail, 0);
            // A palette with no entries counts as no palette, and the pixmap is then given null.
            if (count > 0) copy = std::make_unique<Palette>(palette);
        }
        // A refused size or format leaves the present pixels as they are.
        if (!BufferPixmap::ComputeLayout(width, height, format, nullptr, nullptr)) return kInvalidArg;
        // Size and format have already passed ComputeLayout, so a refusal at this point is
        // reported as lack of memory.
        return pixmap_->Create(width, height, format, copy.get(), topDown) ? kOk : kOutOfMemory;
    });
}

kvResult ImageObject::Free() {
    if (!pixmap_) return kFail;
    return Guarded([&]() -> kvResult {
        // The pixmap object itself stays held, so Create can be called again afterwards.
        pixmap_->Clear();
        return kOk;
    });
}

// The address comes without a reference, so the caller must keep the image alive while using it.
kvResult ImageObject::GetBits(uint8_t** bits) {
    if (!pixmap_) return kFail;
    if (!bits) return kNullPointer;
    *bits = pixmap_->GetBits();
    return kOk;
}

kvResult ImageObject::GetSize(SizeRecord* size) {
    if (!pixmap_) return kFail;
    if (!size) return kNullPointer;
    *size = pixmap_->GetSize().ToPair();
    return kOk;
}

kvResult ImageObject::GetWidth(int32_t* width) {
    if (!pixmap_) return kFail;
    if (!width) return kNullPointer;
    *width = pixmap_->GetWidth();
    return kOk;
}

kvResult ImageObject::GetHeight(int32_t* height) {
    if (!pixmap_) return kFail;
    if (!height) return kNullPointer;
    *height = pixmap_->GetHeight();
    return kOk;
}

kvResult ImageObject::GetBytesPerPixel(int32_t* bytesPerPixel) {
    if (!pixmap_) return kFail;
    if (!bytesPerPixel) return kNullPointer;
    *bytesPerPixel = pixmap_->GetBytesPerPixel();
    return kOk;
}

kvResult ImageObject::GetFormat(uint32_t* format) {
    if (!pixmap_) return kFail;
    if (!format) return kNullPointer;
    *format = pixmap_->GetFormat();
    return kOk;
}

kvResult ImageObject::GetRowBytes(int32_t* rowBytes) {
    if (!pixmap_) return kFail;
    if (!rowBytes) return kNullPointer;
    *rowBytes = int32_t(pixmap_->GetRowBytes());
    return kOk;
}

kvResult ImageObject::IsTopDown(uint8_t* topDown) {
    if (!pixmap_) return kFail;
    if (!topDown) return kNullPointer;
    *topDown = pixmap_->IsTopDown() ? 1 : 0;
    return kOk;
}

kvResult ImageObject::GetPalette(kvIPalette** palette) {
    if (!pixmap_) return kFail;
    if (!palette) return kNullPointer;
    *palette = nullptr;
    return Guarded([&]() -> kvResult {
        const Palette* own = pixmap_->GetPalette();
        // An image without a palette is a success with a null result, so callers must test the
        // pointer as well as the code.
        if (!own) return kOk;
        auto copy = std::make_unique<Palette>(*own);
        *palette = new PaletteObject(copy.release(), true);
        return kOk;
    });
}

kvResult ImageObject::Clone(kvIImage** image) {
    if (!pixmap_) return kFail;
    if (!image) return kNullPointer;
    *image = nullptr;
    return Guarded([&]() -> kvResult {
        std::unique_ptr<Pixmap> copy(pixmap_->Clone());
        if (!copy) return kOutOfMemory;
        *image = new ImageObject(copy.release(), true);
        return kOk;
    });
}

kvResult ImageObject::CreateSubImage(kvIImage** image, const RectRecord* rect) {
    if (!pixmap_) return kFail;
    if (!image || !rect) return kNullPointer;
    *image = nullptr;
    return Guarded([&]() -> kvResult {
        // The result is null when the rectangle, once clipped, has nothing left inside the image.
        std::unique_ptr<Pixmap> sub(pixmap_->CreateSubPixmap(Rect(*rect)));
        if (!sub) return kInvalidArg;
        auto* object = new ImageObject(sub.release(), true);
        // The parent is set before the object is handed out, as its pixels live in this image.
        // References chain: a sub-image of a sub-image holds the middle one, which holds the
        // first.
        object->SetParent(this);
        *image = object;
        return kOk;
    });
}

PaletteObject::PaletteObject(Palette* palette, bool owns) : palette_(palette), ownsPalette_(owns) {
    RegisterInterface(IID_kvIUnknown, static_cast<kvIPalette*>(this));
    RegisterInterface(IID_kvIPalette, static_cast<kvIPalette*>(this));
}

PaletteObject::~PaletteObject() { SetPalette(nullptr, false); }

void PaletteObject::SetPalette(Palette* palette, bool owns) {
    // The same rule as in ImageObject::SetPixmap: setting the palette already held changes only
    // who deletes it.
    if (ownsPalette_ && palette_ != palette) delete palette_;
    palette_ = palette;
    ownsPalette_ = owns;
}

kvResult PaletteObject::SetCount(uint32_t count) {
    if (!palette_) return kFail;
    return Guarded([&]() -> kvResult {
        palette_->SetEntryCount(count);
        return kOk;
    });
}

// Having no palette answers 0 here, where the other calls fail. ImageObject::Create therefore
// treats such an object as no palette.
kvResult PaletteObject::GetCount(uint32_t* count) {
    if (!count) return kNullPointer;
    *count = palette_ ? palette_->GetEntryCount() : 0;
    return kOk;
}

kvResult PaletteObject::GetEntry(uint32_t index, uint32_t* colour) {
    if (!colour) return kNullPointer;
    if (!palette_) return kFail;
    if (index >= palette_->GetEntryCount()) return kInvalidArg;
    return Guarded([&]() -> kvResult {
        *colour = palette_->GetEntry(index).ToColour();
        return kOk;
    });
}

kvResult PaletteObject::SetEntry(uint32_t index, const uint32_t& colour) {
    if (!palette_) return kFail;
    if (index >= palette_->GetEntryCount()) return kInvalidArg;
    return Guarded([&]() -> kvResult {
        // The colour is taken apart from the low byte up and its top byte is dropped: 0x00112233
        // gives 0x33, 0x22, 0x11 in that order.
        palette_->SetEntry(PaletteEntry(uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)), index);
        return kOk;
    });
}

}  // namespace kuvo
