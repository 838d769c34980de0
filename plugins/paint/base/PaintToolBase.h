#pragma once
// What every paint tool shares: its identity and tool information, and the active period in
// which it is attached to the host's image-view window, receives that window's mouse and key
// events, and works in place on the pixels of the image the host displays.
#include <windows.h>

#include <initializer_list>
#include <memory>
#include <type_traits>

#include "base/PluginBase.h"
#include "base/interfaces/PaintToolInterface.h"
#include "basic/graphic/Window.h"
#include "runtime/FCWPixmap.h"
#include "runtime/ImageObject.h"

namespace kuvo {

class PaintToolBase : public PluginObject<kvIPaintTool> {
public:
    // The button image is made from the library's bitmap 101.
    PaintToolBase();
    ~PaintToolBase() override;

    kvResult STDMETHODCALLTYPE GetToolInfo(ToolInfo* info) override;
    kvResult STDMETHODCALLTYPE EditOptions(HWND parent) override;
    kvResult STDMETHODCALLTYPE Activate() override;
    kvResult STDMETHODCALLTYPE Deactivate() override;

    // The tool's event handling, reached through the listener part.
    virtual kvResult HandleEvent(kvIEvent* event) = 0;

    // A bitmap resource of the tool library as a new 'BGRA' pixmap owned by the caller (null
    // when the library has none).
    BufferPixmap* LoadToolBitmap(uint32_t bitmapId) const;

    bool IsActive() const { return active_ != 0; }
    Window& ViewWindow() { return *window_; }
    FCWPixmap& Displayed() { return displayed_; }

protected:
    // Reads an event's type and code and hands a mouse event with one of mouseCodes to
    // onMouse(code, mouse) and a key down or up to onKey(code, key), each guarded (no onKey:
    // keys are not taken); any other event answers the result of reading it.
    template <class OnMouse, class OnKey = std::nullptr_t>
    static kvResult DispatchEvent(kvIEvent* event, std::initializer_list<uint32_t> mouseCodes,
                                  OnMouse onMouse, OnKey onKey = nullptr) {
        if (!event) return kNullPointer;
        uint32_t type = 0, code = 0;
        kvResult r = event->GetType(&type);
        if (r < 0) return r;
        r = event->GetCode(&code);
        if (r < 0) return r;
        if (type == kMouseEventType) {
            bool taken = false;
            for (uint32_t c : mouseCodes) taken = taken || c == code;
            if (!taken) return r;
            ComPtr<kvIMouseEvent> mouse;
            kvResult q = event->QueryInterface(IID_kvIMouseEvent, mouse.PutVoid());
            if (q < 0) return q;
            return Guarded([&]() -> kvResult { return onMouse(code, mouse.Get()); });
        }
        if constexpr (!std::is_same_v<OnKey, std::nullptr_t>) {
            if (type == kKeyEventType && (code == kKeyDown || code == kKeyUp)) {
                ComPtr<kvIKeyEvent> key;
                kvResult q = event->QueryInterface(IID_kvIKeyEvent, key.PutVoid());
                if (q < 0) return q;
                return Guarded([&]() -> kvResult { return onKey(code, key.Get()); });
            }
        }
        return r;
    }

    // The tool as a listener: forwards to the object.
    class Listener : public kvIEventListener {
    public:
        explicit Listener(PaintToolBase* owner) : owner_(owner) {}
        kvResult STDMETHODCALLTYPE QueryInterface(const GUID& iid, void** out) override {
            return owner_->Unknown::QueryInterface(iid, out);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner_->Unknown::AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner_->Unknown::Release(); }
        kvResult STDMETHODCALLTYPE HandleEvent(kvIEvent* event) override {
            return owner_->HandleEvent(event);
        }

    private:
        PaintToolBase* owner_;
    };

    Listener listener_{this};
    ComPtr<kvIImage> buttonImage_;
    uint8_t active_ = 0;
    uint8_t hasOptions_ = 0;
    std::unique_ptr<Window> window_;
    FCWPixmap displayed_;
};

// The bytes of a colour (red, green, blue, 0..255) in a pixel format, through a 1 x 1 'BGRA'
// pixel made opaque; false when the format cannot be converted to.
bool ColourInFormat(const ColorValue& colour, PixelFormat format, uint8_t out[4]);

}  // namespace kuvo
