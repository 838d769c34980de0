#include "SphereRenderer.h"

#include <algorithm>
#include <cmath>

#include "TileKernels.h"
#include "dewarp/PixelBytes.h"
#include "dewarp/ProcessorFeatures.h"

namespace kuvo::viewer {

namespace {

int CeilLog2(int width) {
    if (width <= 0) return 0;
    return static_cast<int>(std::ceil(std::log2(static_cast<double>(width))));
}

}  // namespace

// ---- CMmxTileDewarp, CSseTileDewarp ----

CMmxTileDewarp::CMmxTileDewarp() { mmx_ = HasMMX() == 1 ? 1 : 0; }

int CMmxTileDewarp::Render() {
    // A single hemisphere's missing side is drawn in the outside value of OutsideValue(); the
    // source image itself is never written (it may be the loader's, still being decoded).
    if (!mmx_ || outputWidth_ % 2 != 0) return CTileGrid::Render();
    return DrawNearestFrame(2, Family::kMmx);
}

CSseTileDewarp::CSseTileDewarp() { sse_ = HasSSE() == 1 ? 1 : 0; }

int CSseTileDewarp::Render() {
    if (!sse_ || outputWidth_ % 2 != 0) return CMmxTileDewarp::Render();
    const int bpp = BeginWrappedFrame(2);
    if (bpp == 0) return 1;
    const uint32_t outside = OutsideValue();
    const uint8_t* o = reinterpret_cast<const uint8_t*>(&outside);
    const uint8_t* bases[2] = {ImageBase(0), ImageBase(1)};
    // Bytes from each base to the end of the image (packed rows: no padding, a positive stride).
    const DewarpImage* image = source_->MainImage();
    const size_t total = static_cast<size_t>(image->Stride()) * image->Height();
    const size_t readable[2] = {bases[0] ? total - static_cast<size_t>(bases[0] - image->Pixels()) : 0,
                                bases[1] ? total - static_cast<size_t>(bases[1] - image->Pixels()) : 0};
    DrawPackedJobs(bpp, rects_, spans_, spanMarks_, destination_->Pixels(), destination_->Stride(), bases,
                   readable, maskU_, maskV_, o, wide_, true);
    family_ = Family::kSse;
    return 0;
}

// ---- CSmoothTileDewarp ----

CSmoothTileDewarp::CSmoothTileDewarp() { kernel_ = BestSixPointKernel(); }

bool CSmoothTileDewarp::SmoothEnabled() const {
    if (!(filter_ & kSmooth) || !mmx_ || !destination_ || destination_->IsEmpty()) return false;
    const int bpp = destination_->BytesPerPixel();
    return bpp == 3 || bpp == 4;
}

int CSmoothTileDewarp::SetSourceSize(int width, int height) {
    if (!CTileGrid::SetSourceSize(width, height)) return 0;
    if (SmoothEnabled()) {
        // Source x and y times 1024, no row stride; the sample takes the exact position.
        shiftU_ = shiftV_ = 10;
        maskU_ = static_cast<uint32_t>(width - 1);
        maskV_ = static_cast<uint32_t>(height - 1);
        fixedOffset_ = 0.0;
    }
    return 1;
}

int CSmoothTileDewarp::SetOutputSize(int width, int height) {
    const int result = BuildTileGrid(width, height);
    const DewarpImage* content = source_ ? source_->MainImage() : nullptr;
    if (result && SmoothEnabled() && (filter_ & kSharpen) && content && !content->IsEmpty()) {
        if (intermediate_.Width() != width || intermediate_.Height() != height ||
            intermediate_.BytesPerPixel() != content->BytesPerPixel())
            intermediate_.Create(width, height, content->BytesPerPixel());
    } else {
        intermediate_.Clear();
    }
    return result;
}

namespace {

// Sharpens the intermediate into the destination a band at a time, as soon as the rows a band's
// rows read are final: the band just drawn is still in the cache.
class SharpenSink : public BandSink {
public:
    SharpenSink(const DewarpImage& from, DewarpImage& to, int width, int height)
        : from_(from), to_(to), width_(width), height_(height) {}
    void Finished(int rows) override {
        // Row y reads row y + 1: the last row drawn waits for the next band, unless it is the last.
        const int end = rows >= height_ ? height_ : rows - 1;
        if (end <= done_) return;
        SharpenBand(from_.Pixels(), from_.Stride(), to_.Pixels(), to_.Stride(), width_, height_, 3, done_,
                    end);
        done_ = end;
    }

private:
    const DewarpImage& from_;
    DewarpImage& to_;
    int width_, height_, done_ = 0;
};

}  // namespace

int CSmoothTileDewarp::DrawSmooth(DewarpImage* target, BandSink* sink) {
    const DewarpImage* image = source_->MainImage();
    // One base for both images: the back square is reached through v.
    const uint32_t backOffset = source_->IsStacked() ? static_cast<uint32_t>(image->Height() / 2) << 10 : 0;
    const bool hasBack = source_->IsStacked() || source_->IsMirrored();
    DrawSixPoint(rects_, spans_, target->Pixels(), target->Stride(), image->Pixels(), image->Stride(),
                 image->Width(), image->Height(), backOffset, hasBack, kernel_, &spanMarks_, sink);
    return 0;
}

int CSmoothTileDewarp::Render() {
    if (!source_) return 1;
    const DewarpImage* image = source_->MainImage();
    if (!SmoothEnabled() || !image || image->BytesPerPixel() != 3) return CSseTileDewarp::Render();
    if (CSourceWarp::Render() != 0) return 1;
    if (!IsPowerOfTwo(image->Width())) return 1;
    if (!PrepareFrame(kAlign, false)) return 1;
    const bool sharpen = (filter_ & kSharpen) && !intermediate_.IsEmpty() &&
                         intermediate_.Width() == outputWidth_ && intermediate_.Height() == outputHeight_;
    if (sharpen) {
        SharpenSink sink(intermediate_, *destination_, outputWidth_, outputHeight_);
        DrawSmooth(&intermediate_, &sink);
        // Rows no job reached (none in a frame of the grid) are sharpened as they are.
        sink.Finished(outputHeight_);
    } else {
        DrawSmooth(destination_);
    }
    family_ = Family::kSmooth;
    return 0;
}

// ---- CSphereLargeStage ----

int CSphereLargeStage::SetSourceSize(int width, int height) {
    if (!CSmoothTileDewarp::SetSourceSize(width, height)) return 0;
    const int n = CeilLog2(width);
    tooBig_ = 2 * n + 10 > 32 ? 1 : 0;
    if (tooBig_) {
        shiftU_ = shiftV_ = 10;
        maskU_ = maskV_ = static_cast<uint32_t>(width - 1) << 10;
        rowShift_ = n - 10;
        fixedOffset_ = 0.5;
    }
    return 1;
}

int CSphereLargeStage::Render() {
    if (!tooBig_) return CSmoothTileDewarp::Render();
    if (CSourceWarp::Render() != 0) return 1;
    const DewarpImage* image = source_->MainImage();
    if (!IsPowerOfTwo(image->Width())) return 1;
    if (!PrepareFrame(kAlign, true)) return 1;
    const uint8_t* bases[2] = {ImageBase(0), ImageBase(1)};
    const int result = ForPixelBytes(destination_->BytesPerPixel(), [&](auto n) {
        constexpr int N = decltype(n)::value;
        // A missing back image shows the image's first pixel (read, never written).
        LargePut<N> put{maskU_ >> 10, maskV_, rowShift_, image->Pixels()};
        DrawJobs<N>(rects_, spans_, spanMarks_, destination_->Pixels(), destination_->Stride(), bases, put,
                    [](auto&&... a) { RectLoop<N>(a...); });
    });
    if (result != 0) return 1;
    family_ = Family::kLarge;
    return 0;
}

// ---- CSpherePackedMmxStage ----

bool CSpherePackedMmxStage::SecondMatches() const {
    if (!second_ || second_->IsImageEmpty()) return false;
    const DewarpImage *a = source_->MainImage(), *b = second_->MainImage();
    const WarpPoint oa = a->GetOrigin(), ob = b->GetOrigin();
    return a->BytesPerPixel() == b->BytesPerPixel() && a->Width() == b->Width() &&
           a->Height() == b->Height() && a->Stride() == b->Stride() && oa.x == ob.x && oa.y == ob.y &&
           source_->GetRadius() == Focal() && second_->IsStacked() == source_->IsStacked() &&
           second_->IsMirrored() == source_->IsMirrored();
}

int CSpherePackedMmxStage::Render() {
    if (CSourceWarp::Render() != 0) return 1;
    // Sources the large stage takes are not in the packed layout; they are handed on too, and so
    // are frames of 3 and 4 bytes a pixel, which the packed rows do not draw: a second content
    // never leaves the view without a frame.
    const int bpp = destination_->BytesPerPixel();
    if (!SecondMatches() || !mmx_ || outputWidth_ % 2 != 0 || tooBig_ || SmoothEnabled() ||
        (bpp != 1 && bpp != 2))
        return CSphereLargeStage::Render();
    if (!IsPowerOfTwo(source_->MainImage()->Width())) return 1;
    if (!PrepareFrame(kAlign, true)) return 1;
    if (second_->HasTilesPending() == 1) {
        // The second content decodes the tiles this view needs as well.
        DewarpSource* first = source_;
        source_ = second_;
        RequestSourceRects();
        source_ = first;
    }
    const uint8_t* bases[2] = {ImageBase(0), ImageBase(1)};
    const DewarpImage* img2 = second_->MainImage();
    const uint8_t* bases2[2] = {img2->Pixels(), nullptr};
    if (bases[1]) bases2[1] = img2->Pixels() + (bases[1] - bases[0]);
    const uint8_t* first = source_->MainImage()->Pixels();
    ForPixelBytes(bpp, [&](auto n) {
        constexpr int N = decltype(n)::value;
        WrapPut<N> put{maskU_, maskV_, first};
        uint8_t* bits = destination_->Pixels();
        const int32_t stride = destination_->Stride();
        // Even rows from the content, odd rows from the second content: each rectangle row by row,
        // each span pixel by pixel along its rows.
        for (const RectJob& j : rects_)
            for (int y = j.top; y < j.bottom; ++y) {
                RectJob row = j;
                row.top = y;
                row.bottom = y + 1;
                const uint8_t* base = (y & 1) ? bases2[j.image] : bases[j.image];
                RectLoop2<N>(row, bits, stride, base, put);
            }
        for (const SpanJob& s : spans_) {
            SpanJob one = s;
            one.count = 1;
            for (int k = 0; k < s.count; ++k) {
                const int y = s.down ? s.y + k : s.y;
                SpanLoop<N>(one, bits, stride, (y & 1) ? bases2[s.image] : bases[s.image], put);
                if (s.down)
                    ++one.y;
                else
                    ++one.x;
                one.u += s.du;
                one.v += s.dv;
            }
        }
    });
    family_ = Family::kPacked;
    return 0;
}

// ---- CSphereDirectStage ----

int CSphereDirectStage::SetSourceSize(int width, int height) {
    if (!CSphereLargeStage::SetSourceSize(width, height)) return 0;
    const int n = CeilLog2(width);
    powerOfTwo_ =
        width > 0 && (1 << std::min(n, 30)) == width && (width == height || 2 * width == height) ? 1 : 0;
    if (!powerOfTwo_) {
        shiftU_ = shiftV_ = 10;
        maskU_ = maskV_ = static_cast<uint32_t>(std::max(width, 1) - 1) << 10;
        // Inside while the integer part is a column of the square, its last column included.
        limitU_ = limitV_ = width > 0 ? (static_cast<uint32_t>(width) << 10) - 1 : 0;
        fixedOffset_ = 0.5;
    }
    return 1;
}

int CSphereDirectStage::DrawDirect(bool pairs) {
    const DewarpImage* image = source_->MainImage();
    if (!PrepareFrame(kAlign, false)) return 1;
    const uint8_t* bases[2] = {ImageBase(0), ImageBase(1)};
    const int bpp = destination_->BytesPerPixel();
    if (bpp < 1 || bpp > 3) return 1;
    ForPixelBytes(bpp, [&](auto n) {
        constexpr int N = decltype(n)::value;
        DirectPut<N> put{limitU_, limitV_, image->Stride(), background_};
        if (pairs)
            DrawJobs<N>(rects_, spans_, spanMarks_, destination_->Pixels(), destination_->Stride(), bases,
                        put, [](auto&&... a) { RectLoop2<N>(a...); });
        else
            DrawJobs<N>(rects_, spans_, spanMarks_, destination_->Pixels(), destination_->Stride(), bases,
                        put, [](auto&&... a) { RectLoop<N>(a...); });
    });
    family_ = pairs ? Family::kDirectMmx : Family::kDirect;
    return 0;
}

int CSphereDirectStage::Render() {
    // The size set-up first: the choice is made for this frame's content, as in the chain's head.
    if (CSourceWarp::Render() != 0) return 1;
    if (powerOfTwo_) return CSpherePackedMmxStage::Render();
    return DrawDirect(false);
}

// ---- CSphereRenderer ----

int CSphereRenderer::Render() {
    // The size set-up runs first, so that the stage is chosen for this frame's content (not the
    // flags the previous content left).
    if (CSourceWarp::Render() != 0) return 1;
    if (powerOfTwo_ || outputWidth_ % 2 != 0 || !mmx_) return CSphereDirectStage::Render();
    return DrawDirect(true);
}

}  // namespace kuvo::viewer
