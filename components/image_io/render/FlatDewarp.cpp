/*
 * Draws flat images and surround bubbles, copying one source pixel to an output pixel without
 * blending. CFlatDewarp::Render clamps the view, updates the sizes, asks a tiled source for the
 * visible rectangle and hands over to DrawFlat, which steps through the image in fixed point and
 * paints background elsewhere. CSurroundDewarp::Render checks its inputs, then DrawSurround
 * projects cylinder rays into two stacked hemispheres. The destination and source pointers live in
 * the shared bases, and both Render methods return 0 on success and 1 when they refuse to draw.
 */
#include "render/FlatDewarp.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "render/TileDewarp.h"

namespace kuvo {

namespace {

// Converts toward zero with saturation, because casting a double outside the int32_t range is
// undefined. The negated comparison also sends NaN to INT32_MIN: 1e12 gives INT32_MAX, -2.7 gives
// -2.
int32_t Truncate(double value) {
    if (!(value > INT32_MIN)) return INT32_MIN;
    if (value >= INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(value);
}

}  // namespace

// ---- CFlatDewarp ----

void CFlatDewarp::SetSource(DewarpSource* source) {
    CBaseDewarp::SetSource(source);
    flatImage_ = source ? source->MainImage() : nullptr;
}

void CFlatDewarp::SetFlatImage(const DewarpImage* image) {
    CBaseDewarp::SetSource(nullptr);
    // Just the pointer is kept, so the image must stay alive for as long as it may be drawn.
    flatImage_ = image;
    bool has = image && !image->IsEmpty();
    SetSourceSize(has ? image->Width() : 0, has ? image->Height() : 0);
}

// For one-byte destinations the result is the index of the palette entry with the smallest squared
// distance in blue, green and red; otherwise it is the colour value itself. The comparison is
// strict, so the lowest index wins a tie, and a missing palette gives 0.
uint32_t CFlatDewarp::BackgroundPixel() const {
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
    if (destination_->BytesPerPixel() != flatImage_->BytesPerPixel()) return 1;
    pan_ = std::clamp(pan_, -WARP_PI, WARP_PI - 0.001);
    tilt_ = std::clamp(tilt_, -WARP_HALF_PI, WARP_HALF_PI - 0.001);
    // A refused size clears the pointer, so later calls also return 1 until a destination is set
    // again.
    if (!SetOutputSize(destination_->Width(), destination_->Height())) destination_ = nullptr;
    if (!SetSourceSize(flatImage_->Width(), flatImage_->Height())) source_ = nullptr;
    if (!destination_ || !flatImage_) return 1;
    SetMode(1);

    // Pending source tiles must be requested before DrawFlat reads them. Two opposite output
    // corners, measured from the destination origin, are mapped to source pixels; the vertical
    // axis is flipped, so the edges may arrive in reverse order and are swapped. The first
    // rectangle stays empty because a flat image has no separate front half.
    if (source_ && source_->HasTilesPending() == 1) {
        const WarpPoint ad = destination_->GetOrigin(), as = flatImage_->GetOrigin();
        const WarpPoint d0{-ad.x, -ad.y};
        const WarpPoint d1{outputWidth_ - ad.x, outputHeight_ - ad.y};
        RECT r;
        r.left = RoundHalfAway(ToSourceX(d0.x) + as.x);
        r.top = RoundHalfAway(as.y - ToSourceY(d0.y));
        r.right = RoundHalfAway(ToSourceX(d1.x) + as.x);
        r.bottom = RoundHalfAway(as.y - ToSourceY(d1.y));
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
    // If the output's left edge maps beyond the image's left edge at -as.x, coverage starts where
    // that edge lands, rounded inwards by ceil; otherwise it starts at 0. The far edges use floor
    // in the same way.
    int x0 = ToSourceX(-ad.x) < -as.x ? static_cast<int>(std::ceil(FromSourceX(-as.x) + ad.x)) : 0;
    int y0 = ToSourceY(-ad.y) < -as.y ? static_cast<int>(std::ceil(FromSourceY(-as.y) + ad.y)) : 0;
    int x1 = ToSourceX(ad.x) > as.x ? static_cast<int>(std::floor(FromSourceX(as.x) + ad.x))
                                    : static_cast<int>(2 * ad.x);
    int y1 = ToSourceY(ad.y) > as.y ? static_cast<int>(std::floor(FromSourceY(as.y) + ad.y))
                                    : static_cast<int>(2 * ad.y);
    x1 = std::min(x1, W - 1);
    y1 = std::min(y1, H - 1);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);

    // Source positions carry 10 fraction bits. At zoom 2 the step du is 512, half a source pixel,
    // so two neighbouring output pixels share a sample; at zoom 0.5 it is 2048 and every second
    // source pixel is skipped.
    const int32_t u0 = Truncate((ToSourceX(x0 - ad.x) + as.x) * 1024.0);
    const int32_t du = Truncate(1024.0 / zoom_);
    int32_t v = Truncate((as.y - ToSourceY(y0 - ad.y)) * 1024.0);
    const int32_t dv = Truncate(-1024.0 / zoom_);

    const int bpp = destination_->BytesPerPixel();
    const uint32_t bgValue = BackgroundPixel();
    uint8_t bg[4];
    // The copies below take the first bpp bytes, which in little-endian order are the palette
    // index for one byte, or blue, green and red for three.
    std::memcpy(bg, &bgValue, 4);
    const uint8_t* src = flatImage_->Pixels();
    const int sw = flatImage_->Width(), sh = flatImage_->Height(), sstride = flatImage_->Stride();
    for (int y = 0; y < H; ++y) {
        uint8_t* d = destination_->Pixels() + static_cast<intptr_t>(y) * destination_->Stride();
        // Rows outside the coverage leave v alone, because it already holds the position of row
        // y0.
        if (y < y0 || y > y1) {
            for (int x = 0; x < W; ++x) std::memcpy(d + x * bpp, bg, bpp);
            continue;
        }
        // Likewise u starts at the position of column x0 and moves only inside the covered
        // columns.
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

// ---- CSurroundDewarp ----

int CSurroundDewarp::Render() {
    // The caller's angle is replaced in the member by the strip's rotation: 0 becomes -90 and 90
    // becomes -180. This comes before the checks, so it also happens when 1 is returned.
    surround_[1] = -(surround_[1] + 90);
    if (!destination_ || !source_ || destination_->IsEmpty()) return 1;
    const DewarpImage* image = source_->MainImage();
    if (!image || image->IsEmpty()) return 1;
    if (destination_->Width() < 2 || destination_->Height() < 2) return 1;
    if (image->BytesPerPixel() != destination_->BytesPerPixel()) return 1;
    // A field of view outside (0, 180) degrees has no cylinder radius.
    if (surround_[0] <= 0 || surround_[0] >= 180) return 1;
    if (!SetOutputSize(destination_->Width(), destination_->Height())) destination_ = nullptr;
    if (!SetSourceSize(image->Width(), image->Height())) source_ = nullptr;
    if (!destination_ || !source_) return 1;
    DrawSurround();
    lastLayer_ = RenderLayer::kSurround;
    return 0;
}

void CSurroundDewarp::DrawSurround() {
    DewarpImage* dst = destination_;
    const DewarpImage* src = source_->MainImage();
    const int Wd = dst->Width(), Hd = dst->Height(), b = dst->BytesPerPixel();
    const int Ws = src->Width(), Hs = src->Height();
    for (int y = 0; y < Hd; ++y)
        std::memset(dst->Pixels() + static_cast<intptr_t>(y) * dst->Stride(), 0, Wd * b);
    // K is the cylinder radius in pixels at which the strip's height spans the field of view: at
    // 90 degrees the tangent is 1, so a height of 400 gives 200.
    const double K = Hd / (2.0 * std::tan(surround_[0] * WARP_DEG_TO_RAD * 0.5));
    const int R = Ws / 2;
    const int half = Wd / 2;
    // The remainder keeps shift smaller than the strip width, so wrap needs at most one addition
    // or subtraction. With Wd = 720 and -450 degrees, the remainder is -90, shift is -180 and
    // column 0 goes to 540.
    surround_[1] = surround_[1] % 360;
    const int shift = (Wd * surround_[1]) / 360;
    auto wrap = [Wd](int dx) { return dx > Wd ? dx - Wd : (dx < 0 ? dx + Wd : dx); };
    auto copy = [&](int sx, int sy, int dx, int dy) {
        std::memcpy(dst->Pixels() + static_cast<intptr_t>(dy) * dst->Stride() + dx * b,
                    src->Pixels() + static_cast<intptr_t>(sy) * src->Stride() + sx * b, b);
    };
    for (int x = 0; x < half; ++x) {
        double phi = (WARP_PI * x + WARP_PI * x) / Wd - WARP_PI * 0.5;
        if (phi < 0.0)
            phi += 2.0 * WARP_PI;
        else if (phi > 2.0 * WARP_PI)
            phi -= 2.0 * WARP_PI;
        const double A = K * std::sin(phi), B = K * std::cos(phi);
        for (int j = 1 - half; j < half - 1; ++j) {
            double alpha = std::atan2(static_cast<double>(j), A);
            // (A, j, B) is the ray through the pixel, of length sqrt(j * j + K * K). The clamp
            // keeps rounding from pushing the cosine past 1, where acos would return NaN.
            double c = std::clamp(B / std::sqrt(static_cast<double>(j) * j + K * K), -1.0, 1.0);
            double r = std::acos(c) * R * 2.0 / WARP_PI;
            int sx = static_cast<int>(R - r * std::cos(alpha));
            int sy = static_cast<int>(R + r * std::sin(alpha));
            int dx = wrap(x + shift);
            int dy = Hd / 2 + j;
            if (!(sx >= 0 && sx < Ws && sy >= 0 && sy < Hs && dx >= 0 && dx < Wd && dy >= 0 && dy < Hd))
                continue;
            copy(sx, sy, dx, dy);
            int bx = wrap((Wd - 1) + (shift - x));
            if (sy + Ws < Hs && bx >= 0 && bx < Wd) copy(sx, sy + Ws, bx, dy);
        }
    }
}

}  // namespace kuvo
