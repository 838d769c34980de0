#pragma once
// The flat renderer: a window onto a flat image, shifted by pan and tilt and scaled by zoom, with
// the background colour around the image. The bubble renderer of the image I/O components and
// the viewer's view renderer both use it for flat content and for frames without a sphere.
#include <cstdint>

#include "dewarp/Warp.h"

namespace kuvo {

class CFlatDewarp : public virtual CBaseXForm, public virtual CBaseDewarp {
public:
    CFlatDewarp() = default;
    // Draws any image with an origin: drops the bubble source (resetting the lens and view);
    // callers set the view afterwards.
    virtual void SetFlatImage(const DewarpImage* image);
    virtual int DrawFlat();
    void SetSource(DewarpSource* source) override;
    int Render() override;
    // The pixel mappings of the composite renderers: with a sphere source as the base class
    // maps them; without one the flat image's origin stands in for the source's.
    double MapPixel(int x, int y, POINT* out) override;
    int MapPixel2(double hemisphere, int x, int y, POINT* out) override;

    const DewarpImage* FlatImage() const { return flatImage_; }
    void SetBackground(uint32_t colour) { background_ = colour; }
    // The pixel that stands for the background in the destination's format.
    uint32_t BackgroundPixel() const;

protected:
    const DewarpImage* flatImage_ = nullptr;
    uint32_t background_ = 0;
};

}  // namespace kuvo
