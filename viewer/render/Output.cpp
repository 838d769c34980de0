/*
 * Keeps the back buffer a panorama is drawn into and the view (pan, tilt, rotation, zoom) it is
 * drawn with. OutputBitmap holds header, palette and pixels in one block laid out as a packed DIB;
 * COutput owns one, has a renderer fill it, and limits each requested view by the content's
 * header. A new picture passes through SetSrcImage, which sizes the buffer, binds the renderer and
 * then applies the default view; Render draws afterwards. Angles are radians inside and degrees in
 * the header, and the zoom callers see is relative to the window's diagonal unless the picture is
 * flat.
 */
#include "Output.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "object/Result.h"

namespace kuvo::viewer {

namespace {

// The program's ten-digit angle constants.
const double kPi = WARP_PI;
const double kHalfPi = WARP_HALF_PI;
const double kTwoPi = WARP_TWO_PI;
const double kDegree = WARP_DEG_TO_RAD;
const double kRadian = WARP_RAD_TO_DEG;

// With lo above hi the answer is hi, a case std::clamp leaves undefined.
double Clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

// ---- OutputBitmap ----

bool OutputBitmap::Create(int width, int height, int bpp, const RGBQUAD* palette, int count) {
    // The old block goes first, so a refused or failed Create leaves the bitmap empty instead of
    // keeping the previous picture.
    Free();
    if (width < 1 || height < 1 || width > 65535 || height > 65535 || bpp < 1 || bpp > 4) return false;
    // DIB rows end on a 4-byte boundary: 5 pixels of 3 bytes make 15, padded to a stride of 16.
    const int stride = (width * bpp + 3) & ~3;
    const int colours = palette ? std::clamp(count, 0, 256) : 0;
    const size_t offset = sizeof(BITMAPINFOHEADER) + sizeof(RGBQUAD) * colours;
    try {
        block_.assign(offset + static_cast<size_t>(stride) * height, 0);
    } catch (const std::bad_alloc&) {
        Free();
        return false;
    }
    auto* info = reinterpret_cast<BITMAPINFOHEADER*>(block_.data());
    info->biSize = sizeof(BITMAPINFOHEADER);
    info->biWidth = width;
    // A negative height marks the rows as top-down, so row 0 of the block is the top of the
    // picture.
    info->biHeight = -height;
    info->biPlanes = 1;
    info->biBitCount = static_cast<WORD>(bpp * 8);
    info->biCompression = BI_RGB;
    info->biSizeImage = static_cast<DWORD>(stride) * height;
    info->biClrUsed = static_cast<DWORD>(colours);
    if (colours > 0) std::copy(palette, palette + colours, reinterpret_cast<RGBQUAD*>(info + 1));
    pixelOffset_ = offset;
    paletteCount_ = colours;
    width_ = width;
    height_ = height;
    bytesPerPixel_ = bpp;
    stride_ = stride;
    // The origin is measured between pixel centres: a width of 4 gives 1.5, midway between pixels
    // 1 and 2.
    origin_ = {(width - 1) / 2.0, (height - 1) / 2.0};
    return true;
}

// Makes a blank buffer of the new size with the same format and palette; the pixels are not
// carried over. A size of zero or less is refused with the old buffer intact, while a failure in
// Create leaves it empty.
bool OutputBitmap::Resize(int width, int height) {
    if (IsEmpty() || width <= 0 || height <= 0) return false;
    const WarpPoint o = origin_;
    const int w = width_, h = height_;
    int count = 0;
    const RGBQUAD* entries = PaletteEntries(&count);
    // The entries point into the block that Create releases, so they are copied out first.
    std::vector<RGBQUAD> palette(entries, entries + count);
    if (!Create(width, height, bytesPerPixel_, palette.data(), count)) return false;
    // Scales the origin in proportion, with the half pixel turning pixel centres into distances
    // from the edge. From width 4 to 8, 1.5 becomes 2.0 * 8 / 4 - 0.5 = 3.5, again the centre.
    origin_ = {(o.x + 0.5) * width / w - 0.5, (o.y + 0.5) * height / h - 0.5};
    return true;
}

void OutputBitmap::Free() {
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(block_);
    pixelOffset_ = 0;
    paletteCount_ = 0;
    width_ = height_ = bytesPerPixel_ = stride_ = 0;
    origin_ = {};
}

const RGBQUAD* OutputBitmap::PaletteEntries(int* count) const {
    *count = paletteCount_;
    return paletteCount_ == 0 ? nullptr
                              : reinterpret_cast<const RGBQUAD*>(block_.data() + sizeof(BITMAPINFOHEADER));
}

void OutputBitmap::SetPaletteEntries(const RGBQUAD* entries, int count) {
    if (paletteCount_ == 0 || !entries) return;
    // The pixels follow the palette directly, so it cannot grow here; entries beyond its size are
    // dropped.
    std::copy(entries, entries + std::min(count, paletteCount_),
              reinterpret_cast<RGBQUAD*>(block_.data() + sizeof(BITMAPINFOHEADER)));
}

// ---- COutput ----

COutput::COutput() : renderer_(new CViewRenderer) {
    kvoPTRZ zero{0.0, 0.0, 0.0, 1.0};
    renderer_->SetView(1, &zero);
}

COutput::~COutput() = default;

bool COutput::ContentEmpty() {
    RenderContent* c = GetContent();
    return !c || c->IsImageEmpty();
}

// The 1.0 without content keeps the divisions by the focal length defined.
double COutput::GetSourceFocal() { return ContentEmpty() ? 1.0 : GetContent()->GetRadius(); }

// Shifts by pi, removes whole turns and shifts back. For 3pi/2, v is 5pi/2 and one turn comes off,
// giving -pi/2; for -3pi/2, v is -pi/2 and one turn is added, giving pi/2.
double COutput::Wrap(double a) const {
    const double v = a + kPi;
    const double n = std::trunc(v / kTwoPi);
    // Below zero the turns are counted by their magnitude, so any angle lands in [-pi, pi].
    if (v >= 0.0) return v - n * kTwoPi - kPi;
    return v + (std::fabs(n) + 1.0) * kTwoPi - kPi;
}

// Limits the view, hands it to the renderer and writes the result back into the caller's structure
// in the caller's unit. Without content the structure stays untouched.
void COutput::SetPTRZ(int inRadians, kvoPTRZ* view) {
    if (ContentEmpty()) return;
    RenderContent* content = GetContent();
    const RenderHeader& h = content->Header();
    if (!inRadians) {
        view->pan *= kDegree;
        view->tilt *= kDegree;
        view->rotation *= kDegree;
    }
    if (h.flatFlag == 1) {
        if (panLimit_ && tiltLimit_ && zoomLimit_ && !destination_.IsEmpty()) {
            const DewarpImage* image = content->MainImage();
            const double wd = destination_.Width(), hd = destination_.Height();
            const double wc = image->Width(), hc = image->Height();
            // The smallest zoom at which the picture spans the buffer both ways: 800 x 600 over
            // 1601 x 1001 gives max(0.5, 0.6) = 0.6. The upper limit of 3 gives way when this is
            // larger, so the range is never inverted.
            const double minZoom = std::max(wd / (wc - 1), hd / (hc - 1));
            const double maxZoom = minZoom < 3.0 ? 3.0 : minZoom;
            view->zoom = Clamp(view->zoom, minZoom, maxZoom);
            WarpPoint r{0, 0}, u{wc - 1, hc - 1}, q{0, 0}, p{wd - 1, hd - 1};
            image->PixelToCentred(r);
            image->PixelToCentred(u);
            destination_.PixelToCentred(q);
            destination_.PixelToCentred(p);
            const double z = view->zoom;
            // A flat picture's width counts as 2pi of pan and its height as pi of tilt. The bounds
            // put a corner of the buffer, scaled back by the zoom, on the matching corner of the
            // picture, so they depend on the zoom just limited.
            view->pan = Clamp(view->pan, (kTwoPi / wc) * (r.x - q.x / z), (kTwoPi / wc) * (u.x - p.x / z));
            view->tilt = Clamp(view->tilt, (kPi / hc) * (r.y - q.y / z), (kPi / hc) * (u.y - p.y / z));
        } else {
            view->zoom = Clamp(view->zoom, 0.3, 3.0);
            view->pan = Clamp(view->pan, -kPi, kPi);
            view->tilt = Clamp(view->tilt, -kHalfPi, kHalfPi);
        }
        view->rotation = 0.0;
    } else {
        const bool panLimited = panLimit_ &&
                                ((h.backHemisphere == 0 && h.mirrorFlag == 0) || h.backHemisphere == 2) &&
                                h.orientation[0] == 0.0f && h.orientation[1] == 0.0f;
        view->pan = panLimited ? Clamp(view->pan, -kHalfPi, kHalfPi - 0.001) : Wrap(view->pan);
        view->tilt = tiltLimit_ ? Clamp(view->tilt, -kHalfPi, kHalfPi - 0.001) : Wrap(view->tilt);
        view->rotation = Wrap(view->rotation);

        RECT rect;
        GetOutputRect(&rect);
        const int w = rect.right - rect.left, hgt = rect.bottom - rect.top;
        const double focal = GetSourceFocal();
        const int a = h.fieldAngle;
        // The field angle is in degrees, and 0 or 180 and above sets no limit. This step uses the
        // zoom before the window factor is applied. With 90 degrees, height 600 and focal length
        // 300 the zoom is at least 1; at zoom 2, phi is about 26.6 degrees and the tilt stays
        // within about 18.4.
        if (a > 0 && a < 180) {
            const double half = a * kDegree * 0.5;
            view->zoom = std::max(view->zoom, hgt / (2.0 * focal * std::tan(half)));
            const double phi = std::atan2(hgt / 2.0, focal * view->zoom);
            if (std::fabs(view->tilt) + phi > half)
                view->tilt = view->tilt >= 0.0 ? half - phi : -(half - phi);
        }
        // Zero in the header means no limit. The maximum comes last and wins over a larger
        // minimum.
        if (h.minZoom != 0.0f) view->zoom = std::max(view->zoom, static_cast<double>(h.minZoom));
        if (h.maxZoom != 0.0f) view->zoom = std::min(view->zoom, static_cast<double>(h.maxZoom));

        // Turns the caller's zoom into the renderer's: a 300 x 400 window has diagonal 500, and
        // with focal length 320 the factor is 1. The diagonal is kept because GetPTRZ divides by
        // the same factor.
        diagonal_ = std::sqrt(static_cast<double>(w * w + hgt * hgt));
        const double k = diagonal_ * 0.64 / focal;
        view->zoom *= k;
        if (zoomLimit_ == 1) {
            // At zoom l the half diagonal spans one radian. Diagonal 500 and focal length 320 give
            // about 0.5. From 2.8 up no range is left, and the default zoom is used instead.
            const double l = diagonal_ / (2.0 * focal * std::tan(1.0));
            if (l >= 2.8)
                view->zoom = h.defaultView[3] * k;
            else
                view->zoom = Clamp(view->zoom, l, 2.8);
        }
    }
    renderer_->SetView(1, view);
    GetPTRZ(view, inRadians);
}

kvoPTRZ* COutput::GetPTRZ(kvoPTRZ* out, int inRadians) {
    if (!out) return nullptr;
    renderer_->GetView(out, inRadians);
    RenderContent* content = GetContent();
    // Uses the diagonal of the last SetPTRZ, not the current window's, so the zoom reads back on
    // the scale it was set with. Flat pictures were never scaled.
    if (!(content && content->Header().flatFlag == 1)) out->zoom /= diagonal_ * 0.64 / GetSourceFocal();
    return out;
}

// Stores the view in the content's header, where angles are degrees; it takes effect when the
// default is next applied.
void COutput::SetDefaultPTRZ(int inRadians, const kvoPTRZ* view) {
    if (!GetContent()) return;
    RenderHeader& h = GetContent()->Header();
    const double k = inRadians ? kRadian : 1.0;
    h.defaultView[0] = static_cast<float>(view->pan * k);
    h.defaultView[1] = static_cast<float>(view->tilt * k);
    h.defaultView[2] = static_cast<float>(view->rotation * k);
    h.defaultView[3] = static_cast<float>(view->zoom);
}

kvoPTRZ* COutput::GetDefaultPTRZ(kvoPTRZ* out, int inRadians) {
    if (!out) return nullptr;
    if (ContentEmpty()) {
        *out = {0.0, 0.0, 0.0, 1.0};
        return out;
    }
    const RenderHeader& h = GetContent()->Header();
    const double k = inRadians ? kDegree : 1.0;
    *out = {h.defaultView[0] * k, h.defaultView[1] * k, h.defaultView[2] * k, h.defaultView[3]};
    return out;
}

kvoPTRZ* COutput::GetInitialPTRZ(kvoPTRZ* out, int inRadians) { return GetDefaultPTRZ(out, inRadians); }

void COutput::ResetPTRZ() {
    kvoPTRZ view;
    GetDefaultPTRZ(&view, 1);
    SetPTRZ(1, &view);
    if (!destination_.IsEmpty())
        SetOutputOrigin({(destination_.Width() - 1) / 2.0, (destination_.Height() - 1) / 2.0});
}

void COutput::SetOutputOrigin(const WarpPoint& origin) { destination_.SetOrigin(origin); }

WarpPoint* COutput::GetOutputOrigin(WarpPoint* out) const {
    *out = destination_.GetOrigin();
    return out;
}

RECT* COutput::GetOutputRect(RECT* out) {
    *out = rect_;
    return out;
}

// Rounds both sides up to multiples of 4, so 801 becomes 804 and the buffer can be larger than the
// output rectangle. An existing buffer keeps its format and scaled origin; otherwise, or with
// recreate set, it is built in the picture's format.
int COutput::ResizeOutput(int width, int height, int recreate) {
    const int w4 = width > 0 ? (width + 3) & ~3 : 0;
    const int h4 = height > 0 ? (height + 3) & ~3 : 0;
    if (!recreate && !destination_.IsEmpty()) {
        if (destination_.Height() != h4 || destination_.Width() != w4) {
            // Resize refuses a zero size without releasing anything, so the buffer is freed here
            // to reach the empty case below.
            if (!destination_.Resize(w4, h4)) destination_.Free();
        }
    } else {
        const DewarpImage* image = ContentEmpty() ? nullptr : GetContent()->MainImage();
        int count = 0;
        const RGBQUAD* palette = image ? image->PaletteEntries(&count) : nullptr;
        // Without content the buffer takes the display's usual 24 bits.
        destination_.Create(w4, h4, image ? image->BytesPerPixel() : 3, palette, count);
        BindRenderer();
    }
    if (destination_.IsEmpty()) {
        // A window without area also ends here, but without a message.
        if (w4 > 0 && h4 > 0) ReportError("Not enough memory.  Make window smaller.");
        outputReady_ = 0;
        return kWinOutOfMemory;
    }
    outputReady_ = 1;
    return 0;
}

void COutput::BindRenderer() {
    if (!renderer_) return;
    renderer_->SetSource(GetContent());
    renderer_->SetDestination(&destination_);
}

int COutput::SetSrcImage(int flags) {
    // Both settings of 0x40 lead to a newly created buffer: without it the buffer is already
    // empty, with it recreate is set. They differ when there is no content, where 0x40 lets the
    // old buffer stay.
    if (!(flags & 0x40)) destination_.Free();
    if (ContentEmpty()) {
        outputReady_ = 0;
        return kNoContent;
    }
    RepaintNow();
    renderer_->SetFocal(GetSourceFocal());
    RECT rect;
    GetOutputRect(&rect);
    const int result = ResizeOutput(rect.right - rect.left, rect.bottom - rect.top, flags & 0x40);
    if (result < 0) return result;
    kvoPTRZ view;
    GetInitialPTRZ(&view, 1);
    // Comes after the resize because the limits for flat pictures measure the buffer.
    SetPTRZ(1, &view);
    RequestRedraw();
    return 0;
}

int COutput::Render() {
    if (ContentEmpty()) return 1;
    if (!renderer_) return 0;
    if (destination_.IsEmpty()) return 1;
    const int result = renderer_->Render();
    if (result != 0) {
        // A frame that cannot be drawn frees the back buffer; the next resize tries again.
        destination_.Free();
        outputReady_ = 0;
        return result;
    }
    return 0;
}

// Switches the projection in the content's own header; view limits follow the new value from the
// next SetPTRZ.
void COutput::SetSurroundDewarp(int enable, int a, int b, int c) {
    RenderContent* content = GetContent();
    if (!content) return;
    RenderHeader& h = content->Header();
    if (enable) {
        // Enabling twice must not save 5 as the projection to return to: starting from 1, the
        // saved value stays 1 until disabling restores it.
        if (h.flatFlag != 5) savedProjection_ = h.flatFlag;
        h.flatFlag = 5;
        renderer_->SetSurroundParams(a, b, c);
    } else if (h.flatFlag == 5 && savedProjection_ >= 0) {
        h.flatFlag = static_cast<uint8_t>(savedProjection_);
        savedProjection_ = -1;
    }
}

}  // namespace kuvo::viewer
