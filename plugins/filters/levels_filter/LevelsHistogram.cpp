// The levels histogram: counting, scaling, handle positions and drags, drawing.
#include "LevelsHistogram.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "basic/graphic/PixelFormat.h"
#include "basic/simple/Exception.h"
#include "object/Result.h"

namespace kuvo {

namespace {
// Turns the preview's pixels into 256 brightness fractions per colour, draws them as columns on a
// logarithmic scale, and lets the user drag five handles that edit a levels record. SetImage
// counts the pixels and UpdateRange finds each channel's lowest and highest logarithm, which
// ColumnFraction then uses to scale the columns. The handles hold no values of their own: their
// positions are worked out from values_ at each drawing, and a drag writes back through its
// setters. Window events are unpacked by the listener methods and passed to plain overloads that
// take coordinates. The 0.001 added here keeps an empty bin finite, at about -6.91.
float LogBin(float value) { return std::log(value + 0.001f); }
}  // namespace

void ChannelHistogram::SetSource(const Pixmap* source) {
    source_ = source;
    Compute();
}

void ChannelHistogram::Compute() {
    std::memset(bins_, 0, sizeof bins_);
    count_ = 0;
    if (!source_ || source_->GetFormat() != kFormatBGRA) return;
    const int32_t w = source_->GetWidth(), h = source_->GetHeight();
    // For a width of 100 the centre is 49.5, midway between the two middle pixels, and the squared
    // radius is 49 * 49 = 2401.
    const float centre = float(w / 2) - 0.5f;
    const float r2 = float((w / 2 - 1) * (w / 2 - 1));
    for (int32_t y = 0; y < h; ++y) {
        // Folds the lower half onto the upper one so that both stacked circles share one test: in
        // a 100 by 200 image, row 150 is tested as row 50.
        const int32_t row = (w != h && y >= h / 2) ? y - h / 2 : y;
        const uint8_t* p = source_->GetPixelAddress(0, y);
        if (!p) continue;
        const float dy = float(row) - centre;
        for (int32_t x = 0; x < w; ++x, p += 4) {
            const float dx = float(x) - centre;
            if (dx * dx + dy * dy > r2) continue;
            // The pixel bytes lie in the order blue, green, red, alpha, while the bins start with
            // red.
            bins_[0][p[2]] += 1.0f;
            bins_[1][p[1]] += 1.0f;
            bins_[2][p[0]] += 1.0f;
            ++count_;
        }
    }
    // Without a counted pixel every bin stays 0 rather than becoming 0 / 0.
    if (count_ == 0) return;
    // Division by the count makes the bins of each colour add up to about 1, whatever the size of
    // the preview.
    for (auto& row : bins_)
        for (float& bin : row) bin /= float(count_);
}

LevelsHistogram::~LevelsHistogram() { Detach(); }

kvResult LevelsHistogram::Attach(HWND control) {
    if (!control) return kInvalidArg;
    return Guarded([&]() -> kvResult {
        // Lets go of an earlier control first, so a second Attach does not leave this object
        // listening to the old window.
        Detach();
        window_.Attach(control);
        attached_ = true;
        window_.SetCursor(nullptr);
        return Subscribe(&window_);
    });
}

// May be called repeatedly: the flag makes later calls do nothing, so the dialog's OnDestroy and
// the destructor can both call it. The listener is removed while the window is still attached.
void LevelsHistogram::Detach() {
    if (!attached_) return;
    attached_ = false;
    window_.RemoveListener(this);
    // The dialog destroys its own control.
    window_.Detach();
}

RECT LevelsHistogram::Client() const {
    RECT client = {0, 0, 0, 0};
    if (attached_) ::GetClientRect(window_.GetHandle(), &client);
    return client;
}

void LevelsHistogram::Invalidate() {
    if (attached_) window_.InvalidateAll();
}

void LevelsHistogram::RedrawHandles(int first, int last) {
    if (!attached_) return;
    HWND handle = window_.GetHandle();
    HDC dc = GetDC(handle);
    if (!dc) return;
    const RECT client = Client();
    // Every handle is erased before the first is drawn. Neighbouring handles can overlap, and
    // erasing one after drawing the next would cut a piece out of it.
    for (int h = first; h <= last; ++h) EraseHandle(dc, h);
    for (int h = first; h <= last; ++h) DrawHandle(dc, h, client);
    ReleaseDC(handle, dc);
}

void LevelsHistogram::RedrawInputHandles() { RedrawHandles(kInputBlackHandle, kInputWhiteHandle); }

void LevelsHistogram::RedrawOutputHandles() { RedrawHandles(kOutputBlackHandle, kOutputWhiteHandle); }

kvResult LevelsHistogram::OnPaint(kvIWindowEvent* event) {
    if (!attached_) return 0;
    HWND handle = window_.GetHandle();
    HDC dc = GetDC(handle);
    if (dc) {
        Paint(dc, Client());
        ReleaseDC(handle, dc);
    }
    return event->SetConsumed(1);
}

namespace {
// The event's pointer and button state; a failing accessor's code.
kvResult ReadMouse(kvIMouseEvent* event, PointRecord* point, uint32_t* buttons) {
    kvResult r = event->GetPoint(point);
    if (r < 0) return r;
    return event->GetButtons(buttons);
}
}  // namespace

kvResult LevelsHistogram::OnMouseDown(kvIMouseEvent* event) {
    PointRecord p{0, 0};
    uint32_t buttons = 0;
    const kvResult r = ReadMouse(event, &p, &buttons);
    if (r < 0) return r;
    OnMouseDown(p.x, p.y, buttons, Client());
    return 0;
}

kvResult LevelsHistogram::OnMouseUp(kvIMouseEvent* event) {
    uint32_t buttons = 0;
    const kvResult r = event->GetButtons(&buttons);
    if (r < 0) return r;
    OnMouseUp(buttons);
    return 0;
}

kvResult LevelsHistogram::OnMouseMove(kvIMouseEvent* event) {
    // Without a drag in progress the event is not even read.
    if (active_ < 0) return 0;
    PointRecord p{0, 0};
    const kvResult r = event->GetPoint(&p);
    if (r < 0) return r;
    const int handle = active_;
    // The setters show the value in the dialog's field, which stores it and refreshes the preview.
    if (OnMouseMove(p.x, p.y)) {
        if (handle >= kOutputBlackHandle)
            RedrawOutputHandles();
        else
            RedrawInputHandles();
    }
    return 0;
}

kvResult LevelsHistogram::OnMouseLeave(kvIMouseEvent*) {
    OnMouseLeave();
    return 0;
}

kvResult LevelsHistogram::OnKey(kvIKeyEvent* event) {
    uint32_t key = 0;
    const kvResult r = event->GetKey(&key);
    if (r < 0) return r;
    if (ConsumesKey(key)) return event->SetConsumed(1);
    return 0;
}

kvResult LevelsHistogram::OnKeyDown(kvIKeyEvent* event) { return OnKey(event); }

kvResult LevelsHistogram::OnKeyUp(kvIKeyEvent* event) { return OnKey(event); }

// Keeps two counts of the same image: channels_ stays as counted here and serves the single
// colours, while composite_ is counted anew each time "RGB" is selected.
void LevelsHistogram::SetImage(const Pixmap* source) {
    source_ = source;
    channels_.SetSource(source);
    composite_.SetSource(source);
    for (int c = 0; c < 4; ++c) UpdateRange(c);
}

void LevelsHistogram::SetChannel(int channel) {
    channel_ = channel;
    if (channel == 0) {
        composite_.SetSource(source_);
        UpdateRange(0);
    }
}

float LevelsHistogram::GetBinValue(int channel, int i) const {
    // The composite is the mean of the three colours' fractions, not a count of luminance.
    if (channel == 0)
        return (composite_.Bin(0, i) + (composite_.Bin(1, i) + composite_.Bin(2, i))) * 0.33333334f;
    return channels_.Bin(channel - 1, i);
}

void LevelsHistogram::UpdateRange(int channel) {
    if (!source_) return;
    // The start values lie outside the possible range: fractions from 0 to 1 give logarithms from
    // about -6.91 to just above 0, so the first bin replaces both.
    float hi = -9999.0f, lo = 9999.0f;
    for (int i = 0; i < 256; ++i) {
        const float v = LogBin(GetBinValue(channel, i));
        if (v > hi) hi = v;
        if (!(v >= lo)) lo = v;
    }
    max_[channel] = hi;
    min_[channel] = lo;
}

float LevelsHistogram::ColumnFraction(int channel, int i) const {
    const float value = GetBinValue(channel, i);
    const float span = max_[channel] - min_[channel];
    // All values equal (an empty histogram, or one flat across all 256 levels): the scale has
    // no height of its own.
    if (!(span > 0.0f) || !std::isfinite(span)) return value > 0.0f ? 1.0f : 0.0f;
    // With an empty bin as the lowest and 0.05 as the highest, a bin of 0.01 gives (-4.51 + 6.91)
    // / (-2.98 + 6.91), about 0.61 of the height; a linear scale would give 0.2.
    const float f = (LogBin(value) - min_[channel]) / span;
    return std::min(1.0f, std::max(0.0f, f));
}

int32_t LevelsHistogram::GetHandleValue(int handle) const {
    if (!values_) return 0;
    int32_t v = 0;
    switch (handle) {
        case kInputBlackHandle:
            v = values_->GetInputBlack();
            break;
        case kInputWhiteHandle:
            v = values_->GetInputWhite();
            break;
        case kOutputBlackHandle:
            v = values_->GetOutputBlack();
            break;
        case kOutputWhiteHandle:
            v = values_->GetOutputWhite();
            break;
        case kGammaHandle: {
            const float g = values_->GetGamma();
            const float b = float(values_->GetInputBlack()), w = float(values_->GetInputWhite());
            // The gamma handle sits at black + (white - black) * (128 / 255)^gamma. From 0 to 255,
            // gamma 1 puts it at 128 and gamma 2 at 64. OnMouseMove uses the inverse, so the two
            // formulas must change together.
            const float at = b + (w - b) * std::pow(128.0f, g) / std::pow(255.0f, g);
            // Limited before the cast, because converting a float beyond the range of int32_t is
            // undefined.
            v = std::isfinite(at) ? int32_t(std::max(-1.0f, std::min(256.0f, at))) : 0;
            break;
        }
        default:
            return 0;
    }
    if (v < 1) return 0;
    if (v >= 255) return 255;
    return v;
}

RECT LevelsHistogram::GetHandleRect(int handle, const RECT& client) const {
    const int32_t w = client.right - client.left, h = client.bottom - client.top;
    RECT r;
    // Input handles hang below the histogram and output handles below the ramp: at a height of 200
    // their tops are 151 and 191. Paint places its frames by the same fractions.
    r.top = (handle <= kInputWhiteHandle ? h * 3 / 4 : h * 19 / 20) + 1;
    r.bottom = r.top + 5;
    // Value 0 lies 5 pixels from the client's left edge and value 255 lies 7 pixels from its right
    // edge.
    const int32_t x =
        int32_t(float(w - 12) * float(GetHandleValue(handle)) * (1.0f / 255.0f) + float(client.left + 5));
    r.left = x - 5;
    r.right = x + 5;
    return r;
}

void LevelsHistogram::OnMouseDown(int32_t x, int32_t y, uint32_t buttons, const RECT& client) {
    if (!(buttons & kLeftButton) || !values_) return;
    // Searched against the drawing order, so that where handles overlap the one drawn last, and
    // thus on top, is picked.
    for (int handle = kOutputWhiteHandle; handle >= kInputBlackHandle; --handle) {
        RECT r = GetHandleRect(handle, client);
        InflateRect(&r, 1, 1);
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            active_ = handle;
            dragX_ = x;
            dragY_ = y;
            // The drag is measured from the value and pointer position at the press, so a handle
            // grabbed off its centre does not jump.
            dragStart_ = GetHandleValue(handle);
            return;
        }
    }
}

void LevelsHistogram::OnMouseUp(uint32_t buttons) {
    if (buttons & kLeftButton) active_ = -1;
}

bool LevelsHistogram::OnMouseMove(int32_t x, int32_t) {
    if (active_ < 0 || !values_) return false;
    // One pixel of pointer travel counts as one level.
    const int32_t p = dragStart_ + (x - dragX_);
    const int32_t black = values_->GetInputBlack(), white = values_->GetInputWhite();
    const int32_t outBlack = values_->GetOutputBlack(), outWhite = values_->GetOutputWhite();
    switch (active_) {
        case kInputBlackHandle:
            // Black stops one level below white: with white at 200, a drag to 230 stores 199. The
            // other end points keep the same gap.
            values_->SetInputBlack(std::min(std::max(p, 0), white - 1));
            break;
        case kGammaHandle: {
            // A record whose white point is not above its black point has no gamma scale.
            if (white <= black) return false;
            const int32_t q = std::min(std::max(p, black), white);
            // The limits below also catch the ends of the scale. At the black point the logarithm
            // is minus infinity, the quotient plus infinity, and gamma becomes 9.99; at the white
            // point the quotient is 0 and gamma becomes 0.1.
            float g = float(std::log(double(q - black) / double(white - black)) / std::log(128.0 / 255.0));
            if (!(g > 0.1f)) g = 0.1f;
            if (g >= 9.99f) g = 9.99f;
            values_->SetGamma(g);
            break;
        }
        case kInputWhiteHandle:
            values_->SetInputWhite(std::min(std::max(p, black + 1), 255));
            break;
        case kOutputBlackHandle:
            values_->SetOutputBlack(std::min(std::max(p, 0), outWhite - 1));
            break;
        case kOutputWhiteHandle:
            values_->SetOutputWhite(std::min(std::max(p, outBlack + 1), 255));
            break;
        default:
            return false;
    }
    return true;
}

void LevelsHistogram::DrawHandle(HDC dc, int handle, const RECT& client) {
    if (!values_) return;
    const RECT r = GetHandleRect(handle, client);
    // Remembered for EraseHandle, which has to clear the old place after the value has already
    // moved on.
    lastRect_[handle] = r;
    POINT triangle[3] = {{r.left + (r.right - r.left) / 2, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
    const bool hollow = handle == kInputWhiteHandle || handle == kOutputWhiteHandle;
    const COLORREF fill = handle == kGammaHandle ? RGB(128, 128, 128) : RGB(0, 0, 0);
    HBRUSH brush = hollow ? static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)) : CreateSolidBrush(fill);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Polygon(dc, triangle, 3);
    // The old objects go back into the context first, since a brush must not be deleted while
    // selected. Only the solid brush was created here; the hollow one is a stock object.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    if (!hollow) DeleteObject(brush);
}

void LevelsHistogram::EraseHandle(HDC dc, int handle) {
    HBRUSH brush = CreateSolidBrush(background_);
    FillRect(dc, &lastRect_[handle], brush);
    DeleteObject(brush);
}

void LevelsHistogram::Paint(HDC dc, const RECT& client) {
    const int32_t w = client.right - client.left, h = client.bottom - client.top;
    HBRUSH background = CreateSolidBrush(background_);
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    const RECT frame = {5, 0, w - 6, h * 3 / 4};
    FillRect(dc, &frame, background);
    FrameRect(dc, &frame, black);
    const RECT inner = {frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1};
    const int32_t innerHeight = inner.bottom - inner.top;
    // Whole pixels per level: a client width of 269 leaves 256 inside the frame, hence 1. Anything
    // narrower gives 0, and both loops draw nothing.
    const int32_t e = (inner.right - inner.left) / 256;
    for (int i = 0; i < 256 && e > 0; ++i) {
        const float f = ColumnFraction(channel_, i);
        // A fraction of 0 still leaves a column one pixel high, because the top is measured from 0
        // and the bottom from the inner rectangle, which starts at 1.
        const RECT column = {inner.left + i * e, int32_t(float(innerHeight) - float(innerHeight) * f),
                             inner.left + (i + 1) * e, inner.bottom};
        FillRect(dc, &column, black);
    }
    const RECT ramp = {5, h * 17 / 20, w - 6, h * 19 / 20};
    FrameRect(dc, &ramp, black);
    for (int i = 0; i < 256 && e > 0; ++i) {
        HBRUSH grey = CreateSolidBrush(RGB(i, i, i));
        const RECT step = {ramp.left + 1 + i * e, ramp.top + 1, ramp.left + 1 + (i + 1) * e, ramp.bottom - 1};
        FillRect(dc, &step, grey);
        DeleteObject(grey);
    }
    for (int handle = kInputBlackHandle; handle <= kOutputWhiteHandle; ++handle) EraseHandle(dc, handle);
    for (int handle = kInputBlackHandle; handle <= kOutputWhiteHandle; ++handle)
        DrawHandle(dc, handle, client);
    DeleteObject(background);
}

}  // namespace kuvo
