#pragma once
// The renderers of bubbles that are not spheres: CFlatDewarp shows a window onto a flat image
// (shifted by pan and tilt, scaled by zoom), CSurroundDewarp draws a surround bubble as a
// full-turn cylindrical strip from its two stacked hemispheres.
#include <cstdint>

#include "render/Warp.h"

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

    const DewarpImage* FlatImage() const { return flatImage_; }
    void SetBackground(uint32_t colour) { background_ = colour; }
    // The pixel that stands for the background in the destination's format.
    uint32_t BackgroundPixel() const;

protected:
    const DewarpImage* flatImage_ = nullptr;
    uint32_t background_ = 0;
};

class CSurroundDewarp : public virtual CBaseXForm, public virtual CBaseDewarp {
public:
    CSurroundDewarp() = default;
    int Render() override;

protected:
    void DrawSurround();
};

}  // namespace kuvo
