#pragma once
// Copies panorama pixels into a placed picture's image wherever a hot-spot mask is clear: through
// the flat transform (mapped transfer) or through the origin and a scale (offset transfer).
#include "RenderContent.h"
#include "TileGrid.h"

namespace kuvo::viewer {

// The per-pixel bit mask of a hot spot, as the transfers read it (0 outside the mask).
class PictureMask {
public:
    virtual ~PictureMask() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual bool IsSet(int x, int y) const = 0;
};

class CPictureTransfer {
public:
    CPictureTransfer(RenderContent* source, DewarpImage* target, const PictureMask* mask,
                     CFlatXForm* transform)
        : source_(source), target_(target), mask_(mask), transform_(transform) {}
    void SetOrigin(const CPointD& origin) { origin_ = origin; }
    void SetOffset(const CPointD& offset) { offset_ = offset; }
    void SetScale(double scale) { scale_ = scale; }
    // 0 done, -1 no source or target (or one is empty), -2 target and mask differ in size.
    int MappedTransfer();
    int OffsetTransfer();

private:
    template <class Position>
    int Transfer(Position position);

    RenderContent* source_;
    DewarpImage* target_;
    const PictureMask* mask_;
    CFlatXForm* transform_;
    CPointD origin_, offset_;
    double scale_ = 1.0;
};

}  // namespace kuvo::viewer
