/*
 * Draws views of a sphere by stepping 10-bit fixed-point source coordinates across output tiles.
 * SetSourceSize works from the lowest layer upward, each override adjusting the shifts, masks or
 * limits left by the one below, while Render starts at the top and moves down until a layer
 * accepts the view. That layer calls PrepareView, draws, and records itself in lastLayer_ only on
 * success. Drawing goes through WalkTiles, which takes one function for a tile and one for a
 * single pixel; both must sample by the same rule.
 */
#include "render/DewarpLayers.h"

#include <algorithm>

#include "dewarp/Sharpen.h"

namespace kuvo {

// ---- CMmxTileDewarp, CSseTileDewarp ----

CMmxTileDewarp::CMmxTileDewarp() { mmx_ = HasMMX() == 1 ? 1 : 0; }

CMmxTileDewarp::~CMmxTileDewarp() = default;

int CMmxTileDewarp::Render() {
    // The pair loop draws (x1 - x0) / 2 pairs a row and has no single-pixel tail, so an odd width
    // goes to the plain layer. Once a view is accepted, a failure returns 1 without trying a lower
    // layer.
    if (mmx_ && outputWidth_ % 2 == 0) {
        if (!PrepareView(true, 2)) return 1;
        if (DrawMmx() != 0) return 1;
        lastLayer_ = RenderLayer::kMmx;
        return 0;
    }
    return CTileDewarp::Render();
}

CSseTileDewarp::CSseTileDewarp() { sse_ = HasSSE(); }

int CSseTileDewarp::Render() {
    if (sse_ && outputWidth_ % 2 == 0) {
        if (!PrepareView(true, 2)) return 1;
        if (DrawSse() != 0) return 1;
        lastLayer_ = RenderLayer::kSse;
        return 0;
    }
    return CMmxTileDewarp::Render();
}

// ---- CSmoothTileDewarp ----

bool CSmoothTileDewarp::SmoothEnabled() {
    // The size setters below ask this too, so the flags and the destination must be in place
    // before the sizes are set.
    if (!(smoothFlags_ & kSmooth) || !mmx_ || !destination_) return false;
    int bpp = destination_->BytesPerPixel();
    return bpp == 3 || bpp == 4;
}

// A mismatch in size or format keeps smoothing on but drops the sharpening pass: GetDrawTarget
// then returns the destination itself.
bool CSmoothTileDewarp::SharpeningActive() {
    return SmoothEnabled() && (smoothFlags_ & kSharpen) && !intermediate_.IsEmpty() &&
           intermediate_.Width() == outputWidth_ && intermediate_.Height() == outputHeight_ &&
           intermediate_.BytesPerPixel() == destination_->BytesPerPixel();
}

int CSmoothTileDewarp::SetSourceSize(int width, int height) {
    if (!CTileDewarp::SetSourceSize(width, height)) return 0;
    // Smooth sampling reads the column as u >> 10 and the row as v >> 10, so v takes the same
    // shift as u instead of sitting above the column bits.
    if (SmoothEnabled()) {
        shiftU_ = shiftV_ = 10;
        maskU_ = static_cast<uint32_t>(width - 1);
        maskV_ = static_cast<uint32_t>(height - 1);
    }
    return 1;
}

int CSmoothTileDewarp::SetOutputSize(int width, int height) {
    int result = CTileDewarp::SetOutputSize(width, height);
    if (result && SmoothEnabled() && (smoothFlags_ & kSharpen)) {
        int bpp = destination_->BytesPerPixel();
        if (intermediate_.Width() != width || intermediate_.Height() != height ||
            intermediate_.BytesPerPixel() != bpp)
            intermediate_.Create(width, height, bpp);
        return 1;
    }
    // Dropping the image makes SharpeningActive false, so no later draw lands in a buffer of the
    // old size.
    intermediate_.Clear();
    return result;
}

DewarpImage* CSmoothTileDewarp::GetDrawTarget() {
    return SharpeningActive() ? static_cast<DewarpImage*>(&intermediate_) : destination_;
}

namespace {

// Six-point quadratic interpolation around pixel p (u, v fractions fx, fy of 1024).
template <int N>
void Interpolate(uint8_t* d, const uint8_t* p, int32_t stride, uint32_t fx, uint32_t fy) {
    // The weights add up to 1024, less at most 2 lost in the halvings. For fx = 512, fy = 0: X =
    // 256, so right is 256 + 128 = 384, left is 128 - 256 = -128 and centre is 768. Pixels 0, 100,
    // 200 in a row then give (76800 + 76800) >> 10 = 150.
    const uint32_t dd = (fx * fy) >> 10, X = (fx * fx) >> 10, Y = (fy * fy) >> 10;
    const uint32_t hx = fx >> 1, hy = fy >> 1, hX = X >> 1, hY = Y >> 1;
    // The unsigned difference may wrap; the cast brings the sign back. For fx = 512, fy = 1023 it
    // is 384 - 511 = -127.
    const int32_t wRight = static_cast<int32_t>(hx + hX - dd);
    const int32_t wLeft = static_cast<int32_t>(hX) - static_cast<int32_t>(hx);
    const int32_t wBelow = static_cast<int32_t>(hy + hY - dd);
    const int32_t wAbove = static_cast<int32_t>(hY) - static_cast<int32_t>(hy);
    const int32_t wDiag = static_cast<int32_t>(dd);
    const int32_t wCentre = static_cast<int32_t>(1024 + dd - X - Y);
    for (int k = 0; k < 3; ++k) {
        int32_t sum = wCentre * p[k] + wRight * p[k + N] + wLeft * p[k - N] + wBelow * p[k + stride] +
                      wAbove * p[k - stride] + wDiag * p[k + stride + N];
        // Negative weights can overshoot the byte range: left 255 at weight -128 with zeros
        // elsewhere gives -32, which becomes 0.
        d[k] = static_cast<uint8_t>(std::clamp(sum >> 10, 0, 255));
    }
}

}  // namespace

int CSmoothTileDewarp::DrawSmooth(int bpp) {
    const DewarpImage* image = source_->MainImage();
    const int32_t stride = image->Stride();
    const int side = image->Width();
    // The six points must lie inside the hemisphere square: samples are kept one pixel inside it.
    const int32_t lo = 1024, hi = (side - 2) * 1024 + 1023;
    auto sample = [=](uint8_t* d, const uint8_t* base, uint32_t u, uint32_t v, auto n) {
        constexpr int N = decltype(n)::value;
        int32_t su = std::clamp(static_cast<int32_t>(u), lo, hi);
        int32_t sv = std::clamp(static_cast<int32_t>(v), lo, hi);
        const uint8_t* p =
            base + static_cast<intptr_t>(sv >> 10) * stride + static_cast<intptr_t>(su >> 10) * N;
        Interpolate<N>(d, p, stride, static_cast<uint32_t>(su) & 1023, static_cast<uint32_t>(sv) & 1023);
    };
    // A side of 2 would give hi = 1023, below lo = 1024, and std::clamp requires lo <= hi. A side
    // of 3 leaves just column and row 1.
    if (side < 3) return 1;
    auto walk = [&](auto n) {
        constexpr int N = decltype(n)::value;
        WalkTiles(
            [&](const TileStep& step, TileTarget& t) {
                if (!t.sourceBase) {
                    t.Fill(source_->GetPixels());
                    return;
                }
                TileStep s = step;
                uint8_t* row = t.dest;
                for (int y = s.y0; y < s.y1; ++y, row += t.destStride) {
                    uint32_t u = s.u, v = s.v;
                    uint8_t* d = row;
                    for (int x = s.x0; x < s.x1; ++x, d += N) {
                        sample(d, t.sourceBase, u, v, n);
                        u += s.colU;
                        v += s.colV;
                    }
                    s.NextLine();
                }
            },
            [&](uint8_t* d, const uint8_t* base, uint32_t enable, uint32_t u, uint32_t v) {
                // 1024 is pixel (1, 1) with zero fractions: the clamps leave it alone and the
                // centre carries the full weight, so a disabled sample copies that pixel.
                if (!enable) u = v = 1024;
                sample(d, base, u, v, n);
            });
    };
    if (bpp == 3)
        walk(std::integral_constant<int, 3>());
    else
        walk(std::integral_constant<int, 4>());
    return 0;
}

void CSmoothTileDewarp::Sharpen(int bpp) {
    SharpenPixels(intermediate_.Pixels(), intermediate_.Stride(), destination_->Pixels(),
                  destination_->Stride(), outputWidth_, outputHeight_, bpp);
}

int CSmoothTileDewarp::Render() {
    if (!source_) return 1;
    if (!SmoothEnabled()) return CSseTileDewarp::Render();
    const DewarpImage* image = source_->MainImage();
    int sbpp = image ? image->BytesPerPixel() : 0;
    if (sbpp != 3 && sbpp != 4) return CSseTileDewarp::Render();
    if (!PrepareView(false)) return 1;
    int result = DrawSmooth(sbpp);
    // DrawSmooth has written to intermediate_ when sharpening is active, so this pass is what puts
    // the picture into the destination.
    if (result == 0 && SharpeningActive()) Sharpen(sbpp);
    if (result == 0) lastLayer_ = RenderLayer::kSmooth;
    return result;
}

// ---- CLargeTileDewarp ----

int CLargeTileDewarp::SetSourceSize(int width, int height) {
    if (!CSmoothTileDewarp::SetSourceSize(width, height)) return 0;
    int L = CeilLog2(width);
    // A packed address needs L column bits, L row bits and 10 fraction bits in 32. A width of 2048
    // (L = 11) needs exactly 32 and stays with the lower layers; 4096 (L = 12) needs 34 and is
    // large.
    large_ = (2 * L + 10 > 32) ? 1 : 0;
    if (large_) {
        shiftV_ = shiftU_;
        maskV_ = static_cast<uint32_t>(width - 1) << shiftU_;
        // The masked v holds row << shiftU_, so this shift completes it to row * 2^L. With L = 12
        // and shiftU_ = 10 it is 2: row 3 is 3072, and 3072 << 2 = 12288 = 3 * 4096.
        rowShift_ = L - shiftU_;
    }
    return 1;
}

int CLargeTileDewarp::DrawLarge() {
    const uint32_t colMask = maskU_ >> 10, mV = maskV_;
    const int rs = rowShift_;
    auto walk = [&](auto n) {
        constexpr int N = decltype(n)::value;
        WalkTiles(
            [&](const TileStep& step, TileTarget& t) {
                if (!t.sourceBase) {
                    t.Fill(source_->GetPixels());
                    return;
                }
                TileStep s = step;
                uint8_t* row = t.dest;
                for (int y = s.y0; y < s.y1; ++y, row += t.destStride) {
                    uint32_t u = s.u, v = s.v;
                    uint8_t* d = row;
                    for (int x = s.x0; x < s.x1; ++x, d += N) {
                        // The index counts pixels from the tile's base and takes no stride, so
                        // source rows must follow each other without padding.
                        uint32_t index = (colMask & (u >> 10)) | ((v & mV) << rs);
                        std::memcpy(d, t.sourceBase + static_cast<size_t>(index) * N, N);
                        u += s.colU;
                        v += s.colV;
                    }
                    s.NextLine();
                }
            },
            [&](uint8_t* d, const uint8_t* base, uint32_t enable, uint32_t u, uint32_t v) {
                // Here enable is a bit mask: zero forces index 0, the first pixel of base.
                uint32_t index = ((colMask & (u >> 10)) | ((v & mV) << rs)) & enable;
                std::memcpy(d, base + static_cast<size_t>(index) * N, N);
            });
    };
    return ForPixelBytes(GetDrawTarget()->BytesPerPixel(), walk);
}

int CLargeTileDewarp::Render() {
    if (!large_) return CSmoothTileDewarp::Render();
    if (!PrepareView(true)) return 1;
    if (DrawLarge() != 0) return 1;
    lastLayer_ = RenderLayer::kLarge;
    return 0;
}

// ---- CAnySizeTileDewarp ----

CAnySizeTileDewarp::CAnySizeTileDewarp() : background_(backgroundValue_) {}

int CAnySizeTileDewarp::SetSourceSize(int width, int height) {
    if (!CLargeTileDewarp::SetSourceSize(width, height)) return 0;
    powerOfTwo_ = IsPowerOfTwo(width) ? 1 : 0;
    // Masks can wrap a coordinate only at a power of two, so other widths go on to set limits. For
    // width 1000 and shift 10 the limit is 1023999, whose integer part is 999.
    if (powerOfTwo_) return 1;
    shiftV_ = shiftU_;
    maskU_ = maskV_ = static_cast<uint32_t>(width - 1) << shiftU_;
    // Inside while the integer part is a column of the square, its last column included.
    limitU_ = limitV_ = width > 0 ? (static_cast<uint32_t>(width) << shiftU_) - 1 : 0;
    return 1;
}

int CAnySizeTileDewarp::DrawAnySize() {
    const int32_t stride = source_->MainImage()->Stride();
    auto walk = [&](auto n) {
        constexpr int N = decltype(n)::value;
        WalkTiles(
            [&](const TileStep& step, TileTarget& t) {
                if (!t.sourceBase) {
                    t.Fill(background_);
                    return;
                }
                TileStep s = step;
                uint8_t* row = t.dest;
                for (int y = s.y0; y < s.y1; ++y, row += t.destStride) {
                    uint32_t u = s.u, v = s.v;
                    uint8_t* d = row;
                    for (int x = s.x0; x < s.x1; ++x, d += N) {
                        // The steps may leave the square. A negative coordinate is a huge unsigned
                        // value, so the single upper-limit test in Sample rejects it as well.
                        std::memcpy(d, Sample(t.sourceBase, stride, N, u, v), N);
                        u += s.colU;
                        v += s.colV;
                    }
                    s.NextLine();
                }
            },
            [&](uint8_t* d, const uint8_t* base, uint32_t enable, uint32_t u, uint32_t v) {
                std::memcpy(d, enable ? Sample(base, stride, N, u, v) : background_, N);
            });
    };
    return ForPixelBytes(GetDrawTarget()->BytesPerPixel(), walk);
}

int CAnySizeTileDewarp::Render() {
    if (powerOfTwo_) return CLargeTileDewarp::Render();
    // The layers that mask coordinates pass true here; those that clamp or test them, like this
    // one, pass false.
    if (!PrepareView(false)) return 1;
    if (DrawAnySize() != 0) return 1;
    lastLayer_ = RenderLayer::kAnySize;
    return 0;
}

// ---- CMmxAnySizeTileDewarp ----

int CMmxAnySizeTileDewarp::Render() {
    const DewarpImage* image = source_ ? source_->MainImage() : nullptr;
    // The packed address arithmetic holds columns and the row stride in signed 16-bit words.
    bool fits = image && image->Width() < 32768 && image->Stride() < 32768;
    // A missing source or image makes fits false, so neither is dereferenced here. Power-of-two
    // sizes also go down, since the layer below forwards them to the masking layers.
    if (powerOfTwo_ || outputWidth_ % 2 != 0 || !mmx_ || !fits) return CAnySizeTileDewarp::Render();
    if (!PrepareView(false)) return 1;
    if (DrawMmxAnySize() != 0) return 1;
    lastLayer_ = RenderLayer::kMmxAnySize;
    return 0;
}

}  // namespace kuvo
