#pragma once
// The document's images and the document itself as the warp renderers see them.
#include "bubble/Dib.h"
#include "bubble/Document.h"
#include "dewarp/DewarpImage.h"

namespace kuvo {

class DibDewarpImage : public DewarpImage {
public:
    explicit DibDewarpImage(const CDib& dib) : dib_(dib) {}
    uint8_t* Pixels() const override { return dib_.Pixels(); }
    int BytesPerPixel() const override { return dib_.BytesPerPixel(); }
    int Stride() const override { return dib_.Stride(); }
    int Width() const override { return dib_.Width(); }
    int Height() const override { return dib_.Height(); }
    bool IsEmpty() const override { return dib_.IsEmpty() || dib_.Pixels() == nullptr; }
    WarpPoint GetOrigin() const override { return {dib_.GetOrigin().x, dib_.GetOrigin().y}; }
    const RGBQUAD* PaletteEntries(int* count) const override {
        *count = dib_.ColourCount() > 0 ? dib_.ColourCount() : 0;
        return *count ? dib_.ColourTable() : nullptr;
    }

private:
    const CDib& dib_;
};

// The bubble document's header facts, read as they stand at each call (the thumbnail routine
// changes projection, stacking and centre for a flat rendering).
class BubbleDewarpSource : public DewarpSource {
public:
    explicit BubbleDewarpSource(const CBubble& bubble) : bubble_(bubble), image_(bubble.MainImage()) {}
    const DewarpImage* MainImage() const override { return &image_; }
    double GetRadius() const override { return bubble_.GetRadius(); }
    WarpPoint Centre() const override { return {bubble_.Centre().x, bubble_.Centre().y}; }
    void Orientation(float* pan, float* tilt, float* rotation) const override {
        *pan = bubble_.Header().orientation[0];
        *tilt = bubble_.Header().orientation[1];
        *rotation = bubble_.Header().orientation[2];
    }
    bool IsStacked() const override { return bubble_.Header().stacked != 0; }
    bool IsMirrored() const override { return bubble_.Header().mirrored != 0; }
    int Projection() const override { return bubble_.Header().projection; }

private:
    const CBubble& bubble_;
    DibDewarpImage image_;
};

}  // namespace kuvo
