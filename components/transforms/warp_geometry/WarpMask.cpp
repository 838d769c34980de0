/*
 * Picks the image a paste is painted into and supplies the byte mask that says which pixels are
 * painted. The mask is either given as a parameter or built on demand from the transparent colour,
 * and fromColour records which. Setting either parameter first drops the held mask, so Prepare
 * works from the latest setting.
 */
#include "WarpMask.h"

#include "basic/graphic/PixelFormat.h"

namespace kuvo {
namespace warp {

kvResult MakeColourMask(const PixelRows& source, const uint8_t colour[4], kvIImage** out) {
    *out = nullptr;
    ComPtr<kvIImage> mask;
    NewEmptyImage(mask.Put());
    kvResult rc = mask->Create(source.width, source.height, kFormat8, nullptr, true);
    if (Failed(rc)) return rc;
    DewarpPixmap view(mask.Get());
    const PixelRows rows = view.Rows();
    if (rows.Empty() || rows.bytesPerPixel != 1) return kFail;
    for (int32_t y = 0; y < source.height; ++y) {
        const uint8_t* s = source.Row(y);
        uint8_t* m = rows.Row(y);
        // Steps four bytes a pixel and ignores the fourth: colour {0, 0, 255, 0} also masks out
        // pixel {0, 0, 255, 128}.
        for (int32_t x = 0; x < source.width; ++x, s += 4)
            m[x] = (s[0] == colour[0] && s[1] == colour[1] && s[2] == colour[2]) ? 0 : 1;
    }
    *out = mask.Detach();
    return kOk;
}

bool MaskFits(kvIImage* mask, int32_t sourceWidth, int32_t sourceHeight) {
    int32_t w, h;
    SizeOf(mask, w, h);
    return w == sourceWidth && h == sourceHeight && BytesPerPixelOf(mask) == 1;
}

kvResult PasteTarget(const ImageSlot* inputs, ImageSlot* outputs, int32_t outputCount, int32_t w, int32_t h,
                     kvIImage** target) {
    *target = inputs[0].image;
    if (outputCount <= 0) return kOk;
    if (!outputs[0].image) {
        kvIImage* clone = nullptr;
        const kvResult rc = inputs[0].image->Clone(&clone);
        if (Failed(rc)) return rc;
        // The slot takes over the clone; *target gets no reference of its own.
        outputs[0].image = clone;
    } else {
        int32_t ow, oh;
        SizeOf(outputs[0].image, ow, oh);
        if (ow != w || oh != h || BytesPerPixelOf(outputs[0].image) != 4) return kInvalidArg;
        // When the slot already holds the target itself, there is nothing to copy.
        if (outputs[0].image != inputs[0].image) {
            DewarpPixmap from(inputs[0].image), to(outputs[0].image);
            to.Rows().CopyFrom(from.Rows());
        }
    }
    *target = outputs[0].image;
    return kOk;
}

bool PasteMask::Covers(uint32_t tag) { return tag == FourCC("trcl") || tag == FourCC("trmk"); }

void PasteMask::AfterSet(uint32_t tag, kvResult rc) {
    if (rc != kOk) return;
    // This reference is the one Drop later releases.
    if (tag == FourCC("trmk") && mask) mask->AddRef();
    if (tag == FourCC("trcl")) colourSet = true;
}

void PasteMask::Drop() {
    if (mask) mask->Release();
    mask = nullptr;
    fromColour = false;
}

kvResult PasteMask::Prepare(const PixelRows& s, DewarpPixmap* view, PixelRows* rows, const PixelRows** use) {
    *use = nullptr;
    // A colour-made mask of the wrong size can be rebuilt, so it is dropped here; a given one is
    // kept and ends in kInvalidArg below.
    if (mask && fromColour && !MaskFits(mask, s.width, s.height)) Drop();
    if (colourSet && !mask) {
        const kvResult rc = MakeColourMask(s, colour, &mask);
        if (Failed(rc)) return rc;
        fromColour = true;
    }
    if (!mask) return kOk;
    if (!MaskFits(mask, s.width, s.height)) return kInvalidArg;
    view->Attach(mask);
    *rows = view->Rows();
    if (rows->Empty()) return kInvalidArg;
    *use = rows;
    // *use points at the caller's rows object, which must outlive it.
    return kOk;
}

}  // namespace warp
}  // namespace kuvo
