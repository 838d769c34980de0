#pragma once
// The paint mask of the fisheye and flat warps ('trmk', or made from the transparent colour
// 'trcl'): one byte a pixel, the paste image's size; 0 = do not paint.
#include "DewarpPixmap.h"
#include "runtime/ImageInterface.h"

namespace kuvo {
namespace warp {

// A new mask image of the source's size: 0 where bytes 0 to 2 of the source pixel equal those
// of the colour, 1 elsewhere.
kvResult MakeColourMask(const PixelRows& source, const uint8_t colour[4], kvIImage** out);
// A held mask must have one byte a pixel and exactly the source's size.
bool MaskFits(kvIImage* mask, int32_t sourceWidth, int32_t sourceHeight);

// The image a pasting transform paints into: the target input itself, or the output slot's
// image filled with the target first (a clone of the target when the slot came without one).
// The output must have the target's size (w x h) and four bytes a pixel.
kvResult PasteTarget(const ImageSlot* inputs, ImageSlot* outputs, int32_t outputCount, int32_t w, int32_t h,
                     kvIImage** target);

// The mask parameters of a pasting transform: 'trcl' and 'trmk' are registered on colour and
// mask, and every change of either goes through BeforeSet/AfterSet.
struct PasteMask {
    uint8_t colour[4] = {0, 0, 0, 0};
    kvIImage* mask = nullptr;  // held with a reference
    bool colourSet = false;
    bool fromColour = false;

    PasteMask() = default;
    PasteMask(const PasteMask&) = delete;
    PasteMask& operator=(const PasteMask&) = delete;
    ~PasteMask() { Drop(); }

    static bool Covers(uint32_t tag);
    void BeforeSet(uint32_t tag) {
        if (Covers(tag)) Drop();
    }
    void AfterSet(uint32_t tag, kvResult rc);
    void Drop();
    // The mask for this paste image: the one given, or one made once from the transparent colour
    // (made again for a paste image of another size). *rows is null when nothing is masked.
    kvResult Prepare(const PixelRows& source, DewarpPixmap* view, PixelRows* rows, const PixelRows** use);
};

}  // namespace warp
}  // namespace kuvo
