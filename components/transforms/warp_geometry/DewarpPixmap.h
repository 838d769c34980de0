#pragma once
// The pixmap through which the warp transforms address an image object they were given: the
// image's own pixel memory, and the centre every mapping measures from. A view for the extent of
// one call, while the caller holds the image: it takes no reference of its own (adding and
// dropping one locks the object, and under some hosts each lock is a round trip to a server).
#include "PixelRows.h"
#include "basic/graphic/BufferPixmap.h"
#include "runtime/ImageInterface.h"

namespace kuvo {

class DewarpPixmap : public BufferPixmap {
public:
    DewarpPixmap() = default;
    explicit DewarpPixmap(kvIImage* image) { Attach(image); }
    DewarpPixmap(const DewarpPixmap&) = delete;
    DewarpPixmap& operator=(const DewarpPixmap&) = delete;
    ~DewarpPixmap() override { DropBits(); }

    // Views the image's pixels (a null image, or one without pixels, leaves the view empty;
    // kFail when one of its accessors fails or its layout is not a valid pixmap) and centres the
    // view on it; detaching forgets the pixels (not freed) and sets the centre to (0, 0).
    kvResult Attach(kvIImage* image);
    void Detach();
    virtual FloatPoint GetCentre() const { return centre_; }
    virtual void SetCentre(const FloatPoint& centre) { centre_ = centre; }
    void ToPixel(FloatPoint& p) const {
        p.x += centre_.x;
        p.y += centre_.y;
    }
    void ToPixel(FloatPoint3& p) const {
        p.x += centre_.x;
        p.y += centre_.y;
    }
    void ToCentred(FloatPoint& p) const {
        p.x -= centre_.x;
        p.y -= centre_.y;
    }
    void ToCentred(FloatPoint3& p) const {
        p.x -= centre_.x;
        p.y -= centre_.y;
    }

    // The rows of the image, top row first, with this view's centre; empty when nothing is
    // attached.
    PixelRows Rows() const;

private:
    kvResult View(kvIImage* image);
    FloatPoint centre_;
};

// Helpers of the transforms' Execute.
namespace warp {
// A new image object without pixels, holding its one reference for the caller; the pixels it is
// given later are a kept block (parallel/KeptBlocks.h) when they are large.
kvResult NewEmptyImage(kvIImage** out);
// Width and height of an image (0 x 0 for an image without pixels or a failing one).
void SizeOf(kvIImage* image, int32_t& width, int32_t& height);
int32_t BytesPerPixelOf(kvIImage* image);
// Gives an image 'BGRA' pixels of this size, top row first, unless it has them already.
kvResult MakePixels(kvIImage* image, int32_t width, int32_t height);
// A sub-image of an image (the square of a cube face), holding its one reference.
kvResult SubImage(kvIImage* image, int32_t left, int32_t top, int32_t right, int32_t bottom, kvIImage** out);
// Sane values of a view point: finite angles and a positive finite scale.
bool ValidView(const ViewPointRecord& view);
}  // namespace warp

}  // namespace kuvo
