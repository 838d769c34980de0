/*
 * Answers the warp's source queries from the main image and the header, and turns origin-relative
 * points into pixel addresses.
 */
#include "RenderContent.h"

#include "dewarp/Warp.h"

namespace kuvo::viewer {

WarpPoint RenderContent::Centre() const {
    const DewarpImage* image = MainImage();
    return image && !image->IsEmpty() ? image->GetOrigin() : WarpPoint{};
}

void RenderContent::Orientation(float* pan, float* tilt, float* rotation) const {
    const RenderHeader& h = Header();
    *pan = h.orientation[0];
    *tilt = h.orientation[1];
    *rotation = h.orientation[2];
}

uint8_t* RenderContent::GetPixelAddress(double x, double y, int back) const {
    const DewarpImage* image = MainImage();
    if (!image || image->IsEmpty()) return nullptr;
    const WarpPoint o = image->GetOrigin();
    int column = RoundHalfAway(x + o.x);
    int row = RoundHalfAway(y + o.y);
    // The lower square starts one image width down: at width 512, row 100 becomes 612.
    if (back && IsStacked()) row += image->Width();
    // Tested after the shift, so the limit is the whole image's height, not one square's.
    if (column < 0 || row < 0 || column >= image->Width() || row >= image->Height()) return nullptr;
    return image->Pixels() + static_cast<intptr_t>(row) * image->Stride() + column * image->BytesPerPixel();
}

}  // namespace kuvo::viewer
