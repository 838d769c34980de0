#pragma once
// A pixmap view of an image object: a library works directly on the pixel memory of an image it
// was given, through every pixmap operation, without copying.
#include "basic/graphic/BufferPixmap.h"
#include "runtime/ImageInterface.h"

namespace kuvo {

class FCWPixmap : public BufferPixmap {
public:
    FCWPixmap() = default;
    // Attaches the image (a null or failing image leaves the view empty).
    explicit FCWPixmap(kvIImage* image) { Attach(image); }
    FCWPixmap(const FCWPixmap&) = delete;
    ~FCWPixmap() override;

    // Writes the source's pixels into the viewed image (a new image when none is attached).
    Pixmap& CopyFrom(const Pixmap& source) override;
    // Re-creates the viewed image's pixels (making a new image when none is attached) and
    // follows them; false when the image refuses.
    bool Create(int32_t width, int32_t height, PixelFormat format, const Palette* palette = nullptr,
                bool topDown = false) override;
    // Frees the viewed image's pixels and lets the image go.
    void Clear() override;
    Pixmap& operator=(const Pixmap& source) override { return CopyFrom(source); }
    FCWPixmap& operator=(const FCWPixmap& source) {
        CopyFrom(source);
        return *this;
    }

    // Lets the present image go, then views this one and holds a reference to it. kFail
    // (view empty) when one of its accessors fails or its layout is not a valid pixmap.
    kvResult Attach(kvIImage* image);
    // Forgets the image's memory (not freed) and releases the image.
    void Detach();
    // The attached image, no reference added.
    kvIImage* GetImage() const { return image_.Get(); }

private:
    ComPtr<kvIImage> image_;
};

// The name under which the other libraries know the view.
using ImagePixmap = FCWPixmap;

// Makes `view` a view of the image's own pixel memory (no reference taken: the caller holds the
// image while the view is used). A null image or one that has freed its pixels leaves the view
// empty with kOk; kFail (view empty) when one of its accessors fails or its layout is not a valid
// pixmap.
kvResult ViewImagePixels(BufferPixmap& view, kvIImage* image);

}  // namespace kuvo
