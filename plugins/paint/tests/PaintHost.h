#pragma once
// The host and the view window of the paint tool tests: a workspace double with a brush (a real
// one unless the test gives its own), a selection mask, colours, opacity and a displayed image,
// which records the change brackets and mask calls; and a plain window the tool attaches to,
// whose mouse and key events the test hands to the tool's listener as the window would.
#include <windows.h>

#include <cstring>
#include <vector>

#include "base/testing/FakeWorkspace.h"
#include "basic/event/Event.h"
#include "core/Brush.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageObject.h"

namespace kuvo::testing {

class PaintHost : public FakeWorkspace {
public:
    struct MaskCall {
        char what;  // 'R' MaskRectangle, 'C' ClearSelectionMask
        RectRecord rect;
        uint32_t mode;
    };

    PaintHost(int32_t width, int32_t height, PixelFormat format = kFormatBGRA) {
        auto* pixmap = new BufferPixmap(width, height, format);
        for (int32_t y = 0; y < height; ++y)
            std::memset(pixmap->GetPixelAddress(0, y), 0, size_t(pixmap->GetBytesPerPixel()) * width);
        displayed.Reset(new ImageObject(pixmap, true));
        window = CreateWindowExA(0, "STATIC", "view", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                 nullptr, nullptr);
        rect.right.value = width;
        rect.bottom.value = height;
    }
    ~PaintHost() override {
        if (window) DestroyWindow(window);
    }

    Pixmap& Pixels() {
        view_.Attach(displayed.Get());
        return view_;
    }
    void SetBrush(uint32_t diameter, uint32_t hardness) {
        const uint8_t grey[4] = {128, 128, 128, 255};
        brush.Reset(new Brush(grey, diameter, hardness, Size(0, 0)));
    }
    // A mask the displayed image's size, all 0 (select with Select).
    void MakeMask() {
        mask.Reset(
            new ImageObject(new BufferPixmap(Pixels().GetWidth(), Pixels().GetHeight(), kFormat8), true));
        FCWPixmap m(mask.Get());
        for (int32_t y = 0; y < m.GetHeight(); ++y)
            std::memset(m.GetPixelAddress(0, y), 0, size_t(m.GetWidth()));
    }
    void Select(const Rect& r) {
        FCWPixmap m(mask.Get());
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) *m.GetPixelAddress(x, y) = 1;
    }

    kvResult STDMETHODCALLTYPE BeginChange(kvIPlugin*, uint32_t code, uint32_t) override {
        changes.push_back({'B', code});
        return kOk;
    }
    kvResult STDMETHODCALLTYPE EndChange(kvIPlugin*, uint32_t code, uint32_t, uint32_t) override {
        changes.push_back({'E', code});
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetBrush(kvIBrush** out) override {
        if (!out) return kNullPointer;
        *out = brush.Get();
        if (*out) (*out)->AddRef();
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetForegroundColor(ColorValue* c) override { return *c = foreground, kOk; }
    kvResult STDMETHODCALLTYPE SetForegroundColor(const ColorValue* c) override {
        return foreground = *c, kOk;
    }
    kvResult STDMETHODCALLTYPE GetBackgroundColor(ColorValue* c) override { return *c = background, kOk; }
    kvResult STDMETHODCALLTYPE SetBackgroundColor(const ColorValue* c) override {
        return background = *c, kOk;
    }
    kvResult STDMETHODCALLTYPE GetOpacity(int32_t* o) override { return *o = opacity, kOk; }
    kvResult STDMETHODCALLTYPE GetSelectionMask(kvIImage** out) override {
        *out = mask.Get();
        if (*out) (*out)->AddRef();
        return kOk;
    }
    kvResult STDMETHODCALLTYPE ClearSelectionMask() override {
        maskCalls.push_back({'C', {}, 0});
        return kOk;
    }
    kvResult STDMETHODCALLTYPE MaskRectangle(const RectRecord* r, uint32_t mode) override {
        maskCalls.push_back({'R', *r, mode});
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetViewInfo(HWND* w, ViewRectRecord* r) override {
        *w = window;
        *r = rect;
        return kOk;
    }
    kvResult STDMETHODCALLTYPE GetDisplayedImage(kvIImage** out) override {
        *out = showNothing ? nullptr : displayed.Get();
        if (*out) (*out)->AddRef();
        return kOk;
    }

    struct Change {
        char what;
        uint32_t code;
    };
    ComPtr<kvIImage> displayed;
    ComPtr<kvIBrush> brush;
    ComPtr<kvIImage> mask;
    HWND window = nullptr;
    ViewRectRecord rect{};
    ColorValue foreground{255, 255, 255};
    ColorValue background{0, 0, 0};
    int32_t opacity = 100;
    bool showNothing = false;
    std::vector<Change> changes;
    std::vector<MaskCall> maskCalls;

private:
    FCWPixmap view_;
};

// Hands events to a tool's listener; each answers whether the tool consumed it.
class ViewEvents {
public:
    explicit ViewEvents(kvIUnknown* tool) { tool->QueryInterface(IID_kvIEventListener, listener_.PutVoid()); }
    bool Mouse(uint32_t code, int32_t x, int32_t y, uint32_t buttons = 0) {
        ComPtr<MouseEvent> e(new MouseEvent(code, nullptr, Point(x, y), buttons));
        last = listener_->HandleEvent(static_cast<kvIMouseEvent*>(e.Get()));
        return e->Consumed();
    }
    bool Key(uint32_t code, uint32_t key, uint32_t modifiers = 0) {
        ComPtr<KeyEvent> e(new KeyEvent(code, nullptr, key, modifiers));
        last = listener_->HandleEvent(static_cast<kvIKeyEvent*>(e.Get()));
        return e->Consumed();
    }
    // Button down at a, drags through the points, button up at the last.
    void Stroke(const std::vector<Point>& points, uint32_t modifiers = 0) {
        Mouse(kMouseDown, points[0].x, points[0].y, kButtonPrimary | modifiers);
        for (size_t i = 1; i < points.size(); ++i)
            Mouse(kMouseDrag, points[i].x, points[i].y, kButtonPrimary | modifiers);
        Mouse(kMouseUp, points.back().x, points.back().y, modifiers);
    }
    kvResult last = kOk;

private:
    ComPtr<kvIEventListener> listener_;
};

}  // namespace kuvo::testing
