/*
 * Shifts points between centred coordinates and image pixels, and backs the in-memory image and
 * bubble that callers can hand to the warp renderers. The bubble borrows its image, so that image
 * must outlive it. Setting the image or the stacked flag recomputes the centre, so a centre chosen
 * by the caller has to be set after both, and a radius after the image.
 */
#include "dewarp/DewarpImage.h"

#include <climits>

#include "runtime/SphereImage.h"

namespace kuvo {

int DewarpImage::CentredToPixel(WarpPoint& p) const {
    if (IsEmpty()) return 0;
    WarpPoint o = GetOrigin();
    p.x += o.x;
    p.y += o.y;
    return 1;
}

int DewarpImage::PixelToCentred(WarpPoint& p) const {
    if (IsEmpty()) return 0;
    WarpPoint o = GetOrigin();
    p.x -= o.x;
    p.y -= o.y;
    return 1;
}

bool MemoryImage::Create(int width, int height, int bytesPerPixel) {
    // Clearing first means a refused size leaves an empty image, not the old pixels; the palette
    // is kept.
    Clear();
    if (width < 1 || height < 1 || width > 65535 || height > 65535 || bytesPerPixel < 1 || bytesPerPixel > 4)
        return false;
    int stride = (width * bytesPerPixel + 3) & ~3;
    pixels_.assign(static_cast<size_t>(stride) * height, 0);
    width_ = width;
    height_ = height;
    bytesPerPixel_ = bytesPerPixel;
    stride_ = stride;
    origin_ = {width * 0.5 - 0.5, height * 0.5 - 0.5};
    return true;
}

void MemoryImage::Clear() {
    pixels_.clear();
    pixels_.shrink_to_fit();
    width_ = height_ = bytesPerPixel_ = stride_ = 0;
    origin_ = {};
}

const RGBQUAD* MemoryImage::PaletteEntries(int* count) const {
    *count = static_cast<int>(palette_.size());
    return palette_.empty() ? nullptr : palette_.data();
}

int DewarpSource::ToImagePoint(WarpPoint& p, int lower) const {
    const DewarpImage* image = MainImage();
    if (!image || image->IsEmpty()) return 0;
    WarpPoint c = Centre();
    p.x += c.x;
    p.y += c.y;
    // With a stacked image 100 wide and centre 49.5, fisheye (0, 0) with lower set lands at y
    // 149.5.
    if (IsStacked() && lower) p.y += image->Width();
    return 1;
}

int DewarpSource::FromImagePoint(WarpPoint& p) const {
    const DewarpImage* image = MainImage();
    if (!image || image->IsEmpty()) return 0;
    // Folds the second square onto the first (149.5 becomes 49.5 at width 100), so the result no
    // longer tells which hemisphere it came from.
    if (IsStacked() && p.y >= image->Width()) p.y -= image->Width();
    WarpPoint c = Centre();
    p.x -= c.x;
    p.y -= c.y;
    return 1;
}

void MemoryBubble::SetImage(const DewarpImage* image) {
    image_ = image;
    // The 90-degree circle of the sphere-image format, as its writers draw it.
    radius_ = image && !image->IsEmpty() ? sphere::DiscRadius(image->Width()) : 0.0;
    ResetCentre();
}

void MemoryBubble::SetStacked(bool stacked) {
    stacked_ = stacked;
    ResetCentre();
}

void MemoryBubble::ResetCentre() {
    if (!image_ || image_->IsEmpty()) {
        centre_ = {};
    } else if (stacked_) {
        double c = image_->Width() * 0.5 - 0.5;
        centre_ = {c, c};
    } else {
        centre_ = image_->GetOrigin();
    }
}

void MemoryBubble::DecodeTileRegion(const RECT& front, const RECT& back) {
    // Only records the request; the pending flag stays as set, so repeated renders keep asking.
    requests.emplace_back(front, back);
}

}  // namespace kuvo
