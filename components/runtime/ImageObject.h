#pragma once
// The image and palette objects: kvIImage over a Framework pixmap, kvIPalette over a palette.
#include "basic/graphic/Palette.h"
#include "basic/graphic/Pixmap.h"
#include "runtime/ImageInterface.h"

namespace kuvo {

class ImageObject : public kvIImage, public virtual Unknown {
public:
    // Takes the pixmap (null allowed); an owned pixmap is deleted with the object.
    explicit ImageObject(Pixmap* pixmap = nullptr, bool owns = true);
    // Takes a deep copy of the other object's pixmap.
    explicit ImageObject(const ImageObject& other);
    ~ImageObject() override;
    ImageObject& operator=(const ImageObject&) = delete;
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE Create(int32_t width, int32_t height, uint32_t format, kvIPalette* palette,
                                      bool topDown) override;
    kvResult STDMETHODCALLTYPE Free() override;
    kvResult STDMETHODCALLTYPE GetBits(uint8_t** bits) override;
    kvResult STDMETHODCALLTYPE GetSize(SizeRecord* size) override;
    kvResult STDMETHODCALLTYPE GetWidth(int32_t* width) override;
    kvResult STDMETHODCALLTYPE GetHeight(int32_t* height) override;
    kvResult STDMETHODCALLTYPE GetBytesPerPixel(int32_t* bytesPerPixel) override;
    kvResult STDMETHODCALLTYPE GetFormat(uint32_t* format) override;
    kvResult STDMETHODCALLTYPE GetRowBytes(int32_t* rowBytes) override;
    kvResult STDMETHODCALLTYPE IsTopDown(uint8_t* topDown) override;
    kvResult STDMETHODCALLTYPE GetPalette(kvIPalette** palette) override;
    kvResult STDMETHODCALLTYPE Clone(kvIImage** image) override;
    kvResult STDMETHODCALLTYPE CreateSubImage(kvIImage** image, const RectRecord* rect) override;

    // Deletes the present pixmap if owned, then keeps the new one.
    void SetPixmap(Pixmap* pixmap, bool owns);
    Pixmap* GetPixmap() const { return pixmap_; }
    // Holds a reference to the image this one was cut from (releasing the previous one).
    void SetParent(kvIImage* parent);

private:
    ComPtr<kvIImage> parent_;
    Pixmap* pixmap_ = nullptr;
    bool ownsPixmap_ = false;
};

class PaletteObject : public kvIPalette, public virtual Unknown {
public:
    explicit PaletteObject(Palette* palette = nullptr, bool owns = true);
    ~PaletteObject() override;
    PaletteObject(const PaletteObject&) = delete;
    PaletteObject& operator=(const PaletteObject&) = delete;
    KUVO_UNKNOWN_ENTRIES

    kvResult STDMETHODCALLTYPE SetCount(uint32_t count) override;
    kvResult STDMETHODCALLTYPE GetCount(uint32_t* count) override;
    kvResult STDMETHODCALLTYPE GetEntry(uint32_t index, uint32_t* colour) override;
    kvResult STDMETHODCALLTYPE SetEntry(uint32_t index, const uint32_t& colour) override;

    void SetPalette(Palette* palette, bool owns);
    Palette* GetPalette() const { return palette_; }

private:
    Palette* palette_ = nullptr;
    bool ownsPalette_ = false;
};

}  // namespace kuvo
