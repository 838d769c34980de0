#pragma once
// What the warp renderers need of the images they draw and of the bubble they draw from. The
// renderers only borrow these objects; the bubble document's images and the document itself
// answer them (an adapter per class), and MemoryImage / MemoryBubble serve callers that hold
// plain pixels (the sharpening stage, thumbnails of pixels in memory, tests).
#include <windows.h>

#include <cstdint>
#include <vector>

namespace kuvo {

// A point in doubles: view coordinates, fisheye coordinates or pixel positions.
struct WarpPoint {
    double x = 0.0;
    double y = 0.0;
};

// An image the renderers read or write: rows addressed from the start of the pixel memory,
// pixel (x, y) at Pixels() + y * Stride() + x * BytesPerPixel(). The bytes per pixel are also
// the pixel format code that renderers compare. The origin is the pixel that centred (view)
// coordinates count from.
class DewarpImage {
public:
    virtual ~DewarpImage() = default;
    virtual uint8_t* Pixels() const = 0;
    virtual int BytesPerPixel() const = 0;
    virtual int Stride() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual bool IsEmpty() const { return Pixels() == nullptr; }
    // Adds the origin (0 when the image is empty, else 1).
    virtual int CentredToPixel(WarpPoint& p) const;
    // Subtracts the origin (0 when the image is empty, else 1).
    virtual int PixelToCentred(WarpPoint& p) const;
    virtual WarpPoint GetOrigin() const = 0;
    // Palette entries (blue, green, red, 0) of an 8-bit image; null/0 when it has none.
    virtual const RGBQUAD* PaletteEntries(int* count) const {
        *count = 0;
        return nullptr;
    }
};

// An image in memory: rows padded to 4 bytes like a DIB; origin at the centre of the pixel grid
// unless set otherwise.
class MemoryImage : public DewarpImage {
public:
    MemoryImage() = default;
    MemoryImage(int width, int height, int bytesPerPixel) { Create(width, height, bytesPerPixel); }

    // Allocates zeroed pixels (false for sizes outside 1..65535 or a pixel size outside 1..4).
    bool Create(int width, int height, int bytesPerPixel);
    void Clear();

    uint8_t* Pixels() const override {
        return pixels_.empty() ? nullptr : const_cast<uint8_t*>(pixels_.data());
    }
    int BytesPerPixel() const override { return bytesPerPixel_; }
    int Stride() const override { return stride_; }
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    WarpPoint GetOrigin() const override { return origin_; }
    void SetOrigin(const WarpPoint& p) { origin_ = p; }
    const RGBQUAD* PaletteEntries(int* count) const override;
    void SetPalette(const std::vector<RGBQUAD>& entries) { palette_ = entries; }
    uint8_t* PixelAt(int x, int y) {
        return pixels_.data() + static_cast<size_t>(y) * stride_ + x * bytesPerPixel_;
    }
    const uint8_t* PixelAt(int x, int y) const {
        return pixels_.data() + static_cast<size_t>(y) * stride_ + x * bytesPerPixel_;
    }

private:
    std::vector<uint8_t> pixels_;
    std::vector<RGBQUAD> palette_;
    int width_ = 0;
    int height_ = 0;
    int bytesPerPixel_ = 0;
    int stride_ = 0;
    WarpPoint origin_;
};

// What the renderers use of a bubble: its main image and the facts of its header.
class DewarpSource {
public:
    virtual ~DewarpSource() = default;
    virtual const DewarpImage* MainImage() const = 0;
    // The fisheye radius in pixels (the focal value of the projection).
    virtual double GetRadius() const = 0;
    // The image circle centre in pixels.
    virtual WarpPoint Centre() const = 0;
    // Pan, tilt and rotation of the lens, in degrees.
    virtual void Orientation(float* pan, float* tilt, float* rotation) const = 0;
    // Two hemispheres one above the other (the back one in the top square).
    virtual bool IsStacked() const = 0;
    // One hemisphere serves both sides.
    virtual bool IsMirrored() const = 0;
    // 1 flat, 5 surround, any other value a sphere.
    virtual int Projection() const = 0;
    // 1 while the image still has tiles to decode.
    virtual int HasTilesPending() const { return 0; }
    // Asks for the rectangles of source pixels (inclusive bounds, empty = all 0) to be decoded.
    virtual void DecodeTileRegion(const RECT& /*front*/, const RECT& /*back*/) {}

    // Fisheye point to image pixel: adds the centre; a stacked image with lower set also adds the
    // image width to y. 0 when the image holds no pixels.
    virtual int ToImagePoint(WarpPoint& p, int lower) const;
    // The inverse of ToImagePoint.
    virtual int FromImagePoint(WarpPoint& p) const;
    uint8_t* GetPixels() const { return MainImage() ? MainImage()->Pixels() : nullptr; }
};

// A bubble over an image held elsewhere (borrowed), with the header facts set by its owner.
class MemoryBubble : public DewarpSource {
public:
    explicit MemoryBubble(const DewarpImage* image = nullptr) { SetImage(image); }

    // Takes the image; the centre becomes the circle centre of the first square for a stacked
    // image, else the image's own origin, and the radius that of the sphere-image format's disc,
    // W/2 - 1 (runtime/SphereImage.h), unless set later.
    void SetImage(const DewarpImage* image);
    void SetStacked(bool stacked);
    void SetMirrored(bool mirrored) { mirrored_ = mirrored; }
    void SetProjection(int projection) { projection_ = projection; }
    void SetRadius(double radius) { radius_ = radius; }
    void SetCentre(const WarpPoint& centre) { centre_ = centre; }
    void SetOrientation(float pan, float tilt, float rotation) {
        pan_ = pan;
        tilt_ = tilt;
        rotation_ = rotation;
    }
    void SetTilesPending(int pending) { tilesPending_ = pending; }

    const DewarpImage* MainImage() const override { return image_; }
    double GetRadius() const override { return radius_; }
    WarpPoint Centre() const override { return centre_; }
    void Orientation(float* pan, float* tilt, float* rotation) const override {
        *pan = pan_;
        *tilt = tilt_;
        *rotation = rotation_;
    }
    bool IsStacked() const override { return stacked_; }
    bool IsMirrored() const override { return mirrored_; }
    int Projection() const override { return projection_; }
    int HasTilesPending() const override { return tilesPending_; }
    void DecodeTileRegion(const RECT& front, const RECT& back) override;

    // The rectangles of every DecodeTileRegion call, in order (front, back).
    std::vector<std::pair<RECT, RECT>> requests;

private:
    void ResetCentre();

    const DewarpImage* image_ = nullptr;
    double radius_ = 0.0;
    WarpPoint centre_;
    float pan_ = 0.0f, tilt_ = 0.0f, rotation_ = 0.0f;
    bool stacked_ = false;
    bool mirrored_ = false;
    int projection_ = 0;
    int tilesPending_ = 0;
};

}  // namespace kuvo
