/*
 * Runs both transfers through one pixel loop, each supplying a function that turns a target pixel
 * into a source point and a back flag.
 */
#include "PictureTransfer.h"

#include <cstring>

namespace kuvo::viewer {

template <class Position>
int CPictureTransfer::Transfer(Position position) {
    if (!source_ || source_->IsImageEmpty() || !target_ || target_->IsEmpty()) return -1;
    if (!mask_ || mask_->Width() != target_->Width() || mask_->Height() != target_->Height()) return -2;
    const int n = target_->BytesPerPixel();
    // Pixels are copied as raw bytes, so both images need the same pixel size.
    if (n != source_->MainImage()->BytesPerPixel()) return -1;
    for (int y = 0; y < target_->Height(); ++y)
        for (int x = 0; x < target_->Width(); ++x) {
            if (mask_->IsSet(x, y)) continue;
            uint8_t* to = target_->Pixels() + static_cast<intptr_t>(y) * target_->Stride() + x * n;
            WarpPoint p;
            const int back = position(x, y, &p);
            const uint8_t* from = source_->GetPixelAddress(p.x, p.y, back);
            // A point outside the source leaves the target pixel as it was.
            if (from) std::memcpy(to, from, n);
        }
    return 0;
}

int CPictureTransfer::MappedTransfer() {
    if (!transform_) return -1;
    return Transfer([this](int x, int y, WarpPoint* p) {
        const int visible = transform_->CFlatXForm::MapPoint2(x, y, &p->x, &p->y);
        p->x += offset_.x;
        p->y += offset_.y;
        return visible >= 0 ? 1 : 0;
    });
}

int CPictureTransfer::OffsetTransfer() {
    return Transfer([this](int x, int y, WarpPoint* p) {
        // The origin is added before scaling: origin 10, x 5 and scale 2 read source x 30.
        p->x = (origin_.x + x) * scale_;
        p->y = (origin_.y + y) * scale_;
        return 1;
    });
}

}  // namespace kuvo::viewer
