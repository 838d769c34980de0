/*
 * Draws a flat image, scaled and shifted, into the destination, taking one source pixel per output
 * pixel without blending, and maps single pixels between the two. Render checks the images,
 * settles angles and sizes, asks a source with pending tiles for the region about to be shown,
 * then lets DrawFlat copy the pixels. The image comes from a bubble source or is given directly,
 * and the last setter called decides which. While drawing, centred y runs against the source rows,
 * so it is subtracted from the source origin.
 */
#include "dewarp/FlatDewarp.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace kuvo {

namespace {

int32_t Truncate(double value) {
    // The negated test also catches NaN; casting NaN or an out-of-range double to an integer is
    // undefined.
    if (!(value > INT32_MIN)) return INT32_MIN;
    if (value >= INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(value);
}

}  // namespace

// ---- CFlatDewarp ----

void CFlatDewarp::SetSource(DewarpSource* source) {
    CBaseDewarp::SetSource(source);
    // The image pointer is taken once here, so a source that later changes its main image must be
    // set again.
    flatImage_ = source ? source->MainImage() : nullptr;
}

void CFlatDewarp::SetFlatImage(const DewarpImage* image) {
    CBaseDewarp::SetSource(nullptr);
    flatImage_ = image;
    bool has = image && !image->IsEmpty();
    SetSourceSize(has ? image->Width() : 0, has ? image->Height() : 0);
}

uint32_t CFlatDewarp::BackgroundPixel() const {
    // Above one byte per pixel the colour itself is the pixel value; an 8-bit destination needs
    // the index of the nearest palette entry, the lowest one on a tie.
    if (!destination_ || destination_->BytesPerPixel() != 1) return background_;
    int count = 0;
    const RGBQUAD* entries = destination_->PaletteEntries(&count);
    if (!entries || count <= 0) return 0;
    const int b = background_ & 0xFF, g = (background_ >> 8) & 0xFF, r = (background_ >> 16) & 0xFF;
    int best = 0;
    long bestDistance = LONG_MAX;
    for (int i = 0; i < count; ++i) {
        long db = entries[i].rgbBlue - b, dg = entries[i].rgbGreen - g, dr = entries[i].rgbRed - r;
        long distance = db * db + dg * dg + dr * dr;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return static_cast<uint32_t>(best);
}

int CFlatDewarp::Render() {
    if (!destination_ || !flatImage_ || destination_->IsEmpty() || flatImage_->IsEmpty()) return 1;
    if (destination_->Width() < 2 || destination_->Height() < 2) return 1;
    // DrawFlat copies pixel bytes without converting them, so the formats must match.
    if (destination_->BytesPerPixel() != flatImage_->BytesPerPixel()) return 1;
    pan_ = std::clamp(pan_, -WARP_PI, WARP_PI - 0.001);
    tilt_ = std::clamp(tilt_, -WARP_HALF_PI, WARP_HALF_PI - 0.001);
    if (!SetOutputSize(destination_->Width(), destination_->Height())) destination_ = nullptr;
    if (!SetSourceSize(flatImage_->Width(), flatImage_->Height())) source_ = nullptr;
    if (!destination_ || !flatImage_) return 1;
    SetMode(1);

    if (source_ && source_->HasTilesPending() == 1) {
        const WarpPoint ad = destination_->GetOrigin(), as = flatImage_->GetOrigin();
        const WarpPoint d0{-ad.x, -ad.y};
        const WarpPoint d1{outputWidth_ - ad.x, outputHeight_ - ad.y};
        RECT r;
        r.left = RoundHalfAway(ToSourceX(d0.x) + as.x);
        r.top = RoundHalfAway(as.y - ToSourceY(d0.y));
        r.right = RoundHalfAway(ToSourceX(d1.x) + as.x);
        r.bottom = RoundHalfAway(as.y - ToSourceY(d1.y));
        // The corners can come out reversed, as y is subtracted above, so they are put in order
        // before the request.
        if (r.left > r.right) std::swap(r.left, r.right);
        if (r.top > r.bottom) std::swap(r.top, r.bottom);
        RECT none;
        SetRectEmpty(&none);
        source_->DecodeTileRegion(none, r);
    }
    if (DrawFlat() == 1) return 1;
    lastLayer_ = RenderLayer::kFlat;
    return 0;
}

int CFlatDewarp::DrawFlat() {
    const WarpPoint ad = destination_->GetOrigin(), as = flatImage_->GetOrigin();
    const int W = outputWidth_, H = outputHeight_;
    // Rounding the near edges up and the far edges down leaves output pixels only partly over the
    // source as background.
    int x0 = ToSourceX(-ad.x) < -as.x ? static_cast<int>(std::ceil(FromSourceX(-as.x) + ad.x)) : 0;
    int y0 = ToSourceY(-ad.y) < -as.y ? static_cast<int>(std::ceil(FromSourceY(-as.y) + ad.y)) : 0;
    // If the source reaches past the output edge, the limit is twice the origin: 639 for a width
    // of 640 with its origin at 319.5.
    int x1 = ToSourceX(ad.x) > as.x ? static_cast<int>(std::floor(FromSourceX(as.x) + ad.x))
                                    : static_cast<int>(2 * ad.x);
    int y1 = ToSourceY(ad.y) > as.y ? static_cast<int>(std::floor(FromSourceY(as.y) + ad.y))
                                    : static_cast<int>(2 * ad.y);
    x1 = std::min(x1, W - 1);
    y1 = std::min(y1, H - 1);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);

    // Source positions are fixed point with 10 fraction bits. At zoom 2 the step is 512, so a
    // source pixel serves two output pixels.
    const int32_t u0 = Truncate((ToSourceX(x0 - ad.x) + as.x) * 1024.0);
    const int32_t du = Truncate(1024.0 / zoom_);
    int32_t v = Truncate((as.y - ToSourceY(y0 - ad.y)) * 1024.0);
    const int32_t dv = Truncate(-1024.0 / zoom_);

    const int bpp = destination_->BytesPerPixel();
    const uint32_t bgValue = BackgroundPixel();
    uint8_t bg[4];
    // The low byte comes first in memory: blue, green, red for a colour, or the palette index for
    // 8-bit pixels.
    std::memcpy(bg, &bgValue, 4);
    const uint8_t* src = flatImage_->Pixels();
    const int sw = flatImage_->Width(), sh = flatImage_->Height(), sstride = flatImage_->Stride();
    for (int y = 0; y < H; ++y) {
        uint8_t* d = destination_->Pixels() + static_cast<intptr_t>(y) * destination_->Stride();
        if (y < y0 || y > y1) {
            for (int x = 0; x < W; ++x) std::memcpy(d + x * bpp, bg, bpp);
            // Skips the step of v, which was computed for row y0 and may only move on once that
            // row is drawn; u likewise waits for column x0.
            continue;
        }
        int32_t u = u0;
        for (int x = 0; x < W; ++x) {
            const uint8_t* p = bg;
            if (x >= x0 && x <= x1) {
                // The covered range keeps samples inside; the test also holds for any origin.
                int32_t sx = u >> 10, sy = v >> 10;
                if (sx >= 0 && sx < sw && sy >= 0 && sy < sh)
                    p = src + static_cast<intptr_t>(sy) * sstride + static_cast<intptr_t>(sx) * bpp;
                u += du;
            }
            std::memcpy(d + x * bpp, p, bpp);
        }
        v += dv;
    }
    return 0;
}

double CFlatDewarp::MapPixel(int x, int y, POINT* out) {
    WarpPoint p{static_cast<double>(x), static_cast<double>(y)};
    if (destination_) destination_->PixelToCentred(p);
    WarpPoint f;
    // A depth of 0 or more selects the lower square when the source is stacked.
    double depth = MapPoint(p.x, p.y, &f.x, &f.y);
    if (source_)
        source_->ToImagePoint(f, depth >= 0.0 ? 1 : 0);
    else if (flatImage_)
        flatImage_->CentredToPixel(f);
    out->x = RoundHalfAway(f.x);
    out->y = RoundHalfAway(f.y);
    return depth;
}

int CFlatDewarp::MapPixel2(double hemisphere, int x, int y, POINT* out) {
    WarpPoint p{static_cast<double>(x), static_cast<double>(y)};
    if (source_)
        source_->FromImagePoint(p);
    else if (flatImage_)
        flatImage_->PixelToCentred(p);
    WarpPoint v;
    // FromImagePoint has folded a stacked image's squares together, so the hemisphere has to come
    // from the caller.
    int result = MapPoint2(hemisphere, p.x, p.y, &v.x, &v.y);
    if (destination_) destination_->CentredToPixel(v);
    out->x = RoundHalfAway(v.x);
    out->y = RoundHalfAway(v.y);
    return result;
}

}  // namespace kuvo
