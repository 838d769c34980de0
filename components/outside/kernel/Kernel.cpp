/*
 * Draws an image, flat or as a sphere, into a window the caller supplies, and lets mouse and
 * keyboard turn the view. The host takes over the window's procedure; input goes to the renderer's
 * Navigate, then Redraw has the renderer draw into the host's frame, copies that to the window and
 * tells the listeners. The renderer holds the image and view, and publishes the view in a property
 * store that other objects can watch. Host, renderer and store each have a lock, taken in that
 * order when nested, and events are sent with none of them held.
 */
#include "Kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "basic/graphic/BufferPixmap.h"
#include "basic/simple/Exception.h"
#include "runtime/ImageObject.h"
#include "runtime/PropertyNode.h"

namespace kuvo {
namespace {

constexpr float kHalfPi = 1.57079632679f;
constexpr float kPi = 3.14159265359f;
// Radians the view turns per pixel dragged at zoom 1, and per arrow key press.
constexpr float kDragStep = 0.005f;
constexpr float kKeyStep = 0.05f;
constexpr uint32_t kBackground = 0xFF404040;  // BGRA grey behind and around the image

// An event of the kernel: 'hoev' after drawing, 'dtev' with the changed key.
class KernelEvent : public kvIKernelDataEvent, public virtual Event {
public:
    // The type decides which interface the event answers to. One pointer serves for both, so the
    // data event and host event interfaces must keep the same method layout.
    KernelEvent(uint32_t type, uint32_t code, uint32_t key) : Event(type, code, nullptr, 0), key_(key) {
        kvIKernelDataEvent* self = this;
        RegisterInterface(IID_kvIUnknown, self);
        RegisterInterface(IID_kvIEvent, self);
        RegisterInterface(type == kKernelDataEventType ? IID_kvIKernelDataEvent : IID_kvIKernelHostEvent,
                          self);
    }
    KUVO_EVENT_ENTRIES
    kvResult STDMETHODCALLTYPE GetKey(uint32_t* key) override {
        if (!key) return kInvalidArg;
        *key = key_;
        return 0;
    }

private:
    uint32_t key_;
};

// What the listener returns is ignored, so one that fails does not keep the next from being told.
void Send(kvIEventListener* listener, uint32_t type, uint32_t code, uint32_t key) {
    ComPtr<KernelEvent> event(new KernelEvent(type, code, key));
    listener->HandleEvent(event.Get());
}

// A caller's image as the renderers read it: rows bottom-up from the start of memory.
class SourceImage : public DewarpImage {
public:
    // Accepts images with four bytes a pixel and rows at least that wide; anything else returns
    // false. For bottom-up images Pixels() then points straight into the caller's memory, so the
    // image has to stay referenced, and its bits in place, as long as this object is read.
    bool Take(kvIImage* image) {
        uint8_t* bits = nullptr;
        int32_t w = 0, h = 0, bpp = 0, rowBytes = 0;
        uint8_t topDown = 0;
        if (!image || image->GetBits(&bits) < 0 || !bits || image->GetWidth(&w) < 0 ||
            image->GetHeight(&h) < 0 || image->GetBytesPerPixel(&bpp) < 0 ||
            image->GetRowBytes(&rowBytes) < 0 || image->IsTopDown(&topDown) < 0) {
            return false;
        }
        if (w <= 0 || h <= 0 || bpp != 4 || rowBytes < w * 4) {
            return false;
        }
        width_ = w;
        height_ = h;
        if (!topDown) {
            pixels_ = bits;
            stride_ = rowBytes;
            return true;
        }
        // Top-down rows are turned over into a copy of our own.
        copy_.resize(static_cast<size_t>(w) * 4 * h);
        // Row y of the copy comes from row h - 1 - y: with three rows, row 0 takes row 2, the
        // lowest. The copy has no padding, hence the stride of w * 4 below.
        for (int y = 0; y < h; ++y) {
            std::memcpy(copy_.data() + static_cast<size_t>(y) * w * 4,
                        bits + static_cast<size_t>(h - 1 - y) * rowBytes, static_cast<size_t>(w) * 4);
        }
        pixels_ = copy_.data();
        stride_ = w * 4;
        return true;
    }
    uint8_t* Pixels() const override { return pixels_; }
    int BytesPerPixel() const override { return 4; }
    int Stride() const override { return stride_; }
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // The middle between the first and last pixel centres: a width of 4 has centres 0 to 3 and
    // gives 1.5.
    WarpPoint GetOrigin() const override { return {width_ * 0.5 - 0.5, height_ * 0.5 - 0.5}; }

private:
    uint8_t* pixels_ = nullptr;
    std::vector<uint8_t> copy_;
    int width_ = 0, height_ = 0, stride_ = 0;
};

void Fill(MemoryImage& frame, uint32_t pixel) {
    for (int y = 0; y < frame.Height(); ++y) {
        for (int x = 0; x < frame.Width(); ++x) {
            std::memcpy(frame.PixelAt(x, y), &pixel, 4);
        }
    }
}

}  // namespace

// ---- property store ----

kvIProperty* NewKernelEntry(uint32_t key, uint32_t typeFlag, const std::vector<uint8_t>& data) {
    // The caller receives the reference made here. An entry of the list type is given no bytes,
    // and the node is made read-only after everything has been filled in.
    auto* node = new PropertyNode(IID_kvIKernelEntry);
    node->SetKey(key);
    node->SetType(typeFlag);
    if (typeFlag != kPropertyList) node->SetData(data.data(), data.size());
    node->SetReadOnly();
    return node;
}

KernelProperties::KernelProperties() {
    kvIKernelProperties* self = this;
    RegisterInterface(IID_kvIUnknown, self);
}

KernelProperties::~KernelProperties() = default;

// Replaces both type and bytes of an earlier value. The bytes are copied before the lock is taken,
// so the lock covers just the map. Watchers are not told here; that takes a separate call of
// Changed.
void KernelProperties::Store(uint32_t key, uint32_t typeFlag, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> copy(bytes, bytes + size);
    AutoLock lock(&mutex_);
    values_[key] = {typeFlag, std::move(copy)};
}

bool KernelProperties::Has(uint32_t key) const {
    AutoLock lock(&mutex_);
    return values_.count(key) != 0;
}

// A missing key gives an empty vector, the same as a key stored without bytes; Has tells the two
// apart.
std::vector<uint8_t> KernelProperties::Value(uint32_t key) const {
    AutoLock lock(&mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? std::vector<uint8_t>() : it->second.second;
}

// The type flag fixes how many bytes are taken from the value; just the binary type brings its own
// size. A binary value of size 0 may have a null pointer and is stored empty, while an unknown
// type is refused and leaves the old value as it was.
kvResult STDMETHODCALLTYPE KernelProperties::SetProperty(uint32_t key, const KernelValue* value,
                                                         int32_t /*index*/) {
    if (!value) {
        return kInvalidArg;
    }
    return Guarded([&]() -> kvResult {
        switch (value->typeFlag) {
            case kKernelSInt8:
            case kKernelUInt8:
                Store(key, value->typeFlag, value->value.bytes, 1);
                return 0;
            case kKernelSInt16:
            case kKernelUInt16:
                Store(key, value->typeFlag, value->value.bytes, 2);
                return 0;
            case kKernelSInt32:
            case kKernelUInt32:
            case kKernelFloat32:
                Store(key, value->typeFlag, value->value.bytes, 4);
                return 0;
            case kKernelSInt64:
            case kKernelUInt64:
            case kKernelFloat64:
                Store(key, value->typeFlag, value->value.bytes, 8);
                return 0;
            case kKernelBinary:
                if (value->size && !value->value.pointer) {
                    return kInvalidArg;
                }
                Store(key, value->typeFlag, value->value.pointer, value->size);
                return 0;
            case kKernelString:
                // The text stays the caller's; the store only notes that the key has one.
                Store(key, value->typeFlag, nullptr, 0);
                return 0;
            default:
                return kInvalidArg;
        }
    });
}

// An unknown key is no error: the call returns 0 and leaves the entry null, so callers must test
// the entry as well as the result. A found entry is a fresh node holding the value as of now, not
// a live view of the store.
kvResult STDMETHODCALLTYPE KernelProperties::GetProperty(uint32_t key, kvIUnknown** entry,
                                                         int32_t /*count*/) {
    if (!entry) {
        return kInvalidArg;
    }
    *entry = nullptr;
    return Guarded([&]() -> kvResult {
        AutoLock lock(&mutex_);
        auto it = values_.find(key);
        if (it != values_.end()) {
            *entry = NewKernelEntry(key, it->second.first, it->second.second);
        }
        return 0;
    });
}

// Registering the same listener again for the same key succeeds without a second entry, so it is
// told once per change. The same listener may watch several keys, with an entry for each.
kvResult STDMETHODCALLTYPE KernelProperties::Watch(kvIEventListener* listener, uint32_t key) {
    if (!listener) {
        return kInvalidArg;
    }
    return Guarded([&]() -> kvResult {
        AutoLock lock(&mutex_);
        for (auto& watcher : watchers_) {
            if (watcher.first.Get() == listener && watcher.second == key) {
                return 0;
            }
        }
        watchers_.emplace_back(ComPtr<kvIEventListener>::Share(listener), key);
        return 0;
    });
}

void KernelProperties::Changed(uint32_t key) {
    // The watchers are told without the lock (a watcher may call the store back, from any
    // thread); the copy keeps each referenced while it is told.
    std::vector<std::pair<ComPtr<kvIEventListener>, uint32_t>> watchers;
    {
        AutoLock lock(&mutex_);
        watchers = watchers_;
    }
    for (auto& watcher : watchers) {
        if (watcher.second == key) {
            Send(watcher.first.Get(), kKernelDataEventType, 1, key);
        }
    }
}

// ---- renderer ----

KernelRenderer::KernelRenderer() : properties_(new KernelProperties) {
    // The object has two interface bases, so each identifier is registered with the pointer of its
    // own base; kvIUnknown goes by the renderer interface.
    kvIKernelRenderer* self = this;
    RegisterInterface(IID_kvIUnknown, self);
    RegisterInterface(IID_kvIKernelRenderer, self);
    RegisterInterface(IID_kvIEventListener, static_cast<kvIEventListener*>(this));
}

KernelRenderer::~KernelRenderer() { Clear(); }

// Detach gives the added reference to the caller, who has to release it.
kvResult STDMETHODCALLTYPE KernelRenderer::GetProperties(kvIKernelProperties** properties) {
    if (!properties) {
        return kInvalidArg;
    }
    *properties = ComPtr<KernelProperties>::Share(properties_.Get()).Detach();
    return 0;
}

// Image and kind stay. Without the lens circle, Draw goes back to a radius worked out from the
// image's width.
kvResult STDMETHODCALLTYPE KernelRenderer::Reset() {
    AutoLock lock(&mutex_);
    view_ = startView_ = ViewRecord{0, 0, 0, 1, 0};
    referenceView_ = ViewRecord{0, 0, 0, 0, 0};
    hasCircle_ = false;
    return 0;
}

kvResult STDMETHODCALLTYPE KernelRenderer::Clear() {
    ComPtr<kvIImage> image;
    {
        AutoLock lock(&mutex_);
        std::swap(image, image_);
        // Draw accepts no image of kind 0, so after Clear both SetImage and SetImageKind are
        // needed before a picture appears again.
        kind_ = 0;
    }
    // Let go of outside the lock (when image goes): the last reference may take its owner's
    // code with it.
    return 0;
}

kvResult STDMETHODCALLTYPE KernelRenderer::GetView(ViewRecord* view) {
    if (!view) return kInvalidArg;
    AutoLock lock(&mutex_);
    *view = view_;
    return 0;
}

// Takes the view unchecked, unlike Navigate, which wraps and limits it; Draw therefore guards
// against a zoom that is not positive. The new view is stored, but the watchers are not told.
kvResult STDMETHODCALLTYPE KernelRenderer::SetView(const ViewRecord* view) {
    if (!view) return kInvalidArg;
    return Guarded([&]() -> kvResult {
        AutoLock lock(&mutex_);
        view_ = *view;
        properties_->Store(kKernelViewKey, kKernelBinary, &view_, sizeof(view_));
        return 0;
    });
}

kvResult STDMETHODCALLTYPE KernelRenderer::SetStartView(const ViewRecord* view) {
    if (!view) return kInvalidArg;
    AutoLock lock(&mutex_);
    startView_ = *view;
    return 0;
}

kvResult STDMETHODCALLTYPE KernelRenderer::SetReferenceView(const ViewRecord* view) {
    if (!view) return kInvalidArg;
    AutoLock lock(&mutex_);
    referenceView_ = *view;
    return 0;
}

kvResult STDMETHODCALLTYPE KernelRenderer::SetRenderFlag(uint32_t flag) {
    AutoLock lock(&mutex_);
    renderFlag_ = flag;
    return 0;
}

kvResult STDMETHODCALLTYPE KernelRenderer::EnableInput(uint32_t enable) {
    AutoLock lock(&mutex_);
    inputEnabled_ = enable != 0;
    return 0;
}

kvResult STDMETHODCALLTYPE KernelRenderer::SetImageKind(uint32_t kind) {
    AutoLock lock(&mutex_);
    kind_ = kind;
    return 0;
}

// There is one image slot, index 0. The image is kept by reference and its pixels are read again
// at each drawing.
kvResult STDMETHODCALLTYPE KernelRenderer::SetImage(uint32_t index, kvIImage* image) {
    if (index != 0) {
        return kInvalidArg;
    }
    ComPtr<kvIImage> held = ComPtr<kvIImage>::Share(image);
    {
        AutoLock lock(&mutex_);
        std::swap(held, image_);
    }
    return 0;  // the previous one goes with held, outside the lock
}

kvResult STDMETHODCALLTYPE KernelRenderer::SetLensCircle(uint32_t index, float radiusX, float radiusY,
                                                         const Vector2Record* centre, uint32_t /*flags*/) {
    // Written as !(x > 0) so that NaN is refused along with zero and negative radii.
    if (index != 0 || !centre || !(radiusX > 0) || !(radiusY > 0)) {
        return kInvalidArg;
    }
    AutoLock lock(&mutex_);
    // The sphere takes a single radius, so the smaller one is kept: 900 by 880 gives 880, which
    // stays inside the ellipse.
    radius_ = std::min(radiusX, radiusY);
    centre_ = *centre;
    hasCircle_ = true;
    return 0;
}

// Counts events of one type and publishes the count in the store. It answers 1 for a counted event
// and 0 for one it passes over; neither is a failure.
kvResult STDMETHODCALLTYPE KernelRenderer::HandleEvent(kvIEvent* event) {
    uint32_t type = 0;
    if (!event || event->GetType(&type) < 0) {
        return kInvalidArg;
    }
    if (type != kLdevEventType) {
        return 0;
    }
    return Guarded([&]() -> kvResult {
        AutoLock lock(&mutex_);
        ++ldevCount_;
        properties_->Store(kKernelLdevCountKey, kKernelUInt32, &ldevCount_, sizeof(ldevCount_));
        return 1;
    });
}

bool KernelRenderer::HasImage() const {
    AutoLock lock(&mutex_);
    return bool(image_);
}

bool KernelRenderer::InputEnabled() const {
    AutoLock lock(&mutex_);
    return inputEnabled_;
}

// Moves the view by a step and keeps it in range, then stores it and tells the watchers. They are
// told after the lock is released, because a watcher may call back into the renderer.
void KernelRenderer::Navigate(float dPan, float dTilt, float zoomFactor) {
    {
        AutoLock lock(&mutex_);
        view_.pan += dPan;
        // One turn is added or taken off, which suffices for steps of up to a full turn: pan 3.12
        // plus 0.05 is 3.17, which becomes about -3.113.
        if (view_.pan > kPi) view_.pan -= 2 * kPi;
        if (view_.pan < -kPi) view_.pan += 2 * kPi;
        view_.tilt = std::clamp(view_.tilt + dTilt, -kHalfPi, kHalfPi);
        // Limits are applied after multiplying: zoom 15 times 1.25 would be 18.75 and stops at 16.
        view_.zoom = std::clamp(view_.zoom * zoomFactor, 0.1f, 16.0f);
        properties_->Store(kKernelViewKey, kKernelBinary, &view_, sizeof(view_));
    }
    properties_->Changed(kKernelViewKey);
}

// Returns true when the image was drawn. On false the caller should treat the frame as without a
// picture; RenderFrame then puts the idle picture there. The lock is held throughout, so the image
// cannot be exchanged while its pixels are read.
bool KernelRenderer::Draw(MemoryImage& frame) {
    AutoLock lock(&mutex_);
    // The sphere renderers draw whole groups of four columns: a window of another width is drawn
    // a little wider and its middle columns shown, rather than nothing at all.
    if (frame.Width() % 4 != 0) {
        MemoryImage wide;
        // Rounds up to a multiple of four: a frame 1022 wide is drawn 1024 wide and shown from
        // column 1, losing one column on each side.
        if (!wide.Create((frame.Width() + 3) / 4 * 4, frame.Height(), 4)) {
            return false;
        }
        // Draw enters itself with the lock held, so the mutex must let the same thread in twice.
        // The rounded width divides by four, which ends the recursion after one step.
        const bool drawn = Draw(wide);
        const int left = (wide.Width() - frame.Width()) / 2;
        for (int y = 0; y < frame.Height(); ++y) {
            std::memcpy(frame.PixelAt(0, y), wide.PixelAt(left, y), static_cast<size_t>(frame.Width()) * 4);
        }
        return drawn;
    }
    Fill(frame, kBackground);
    SourceImage source;
    if (!image_ || !source.Take(image_.Get())) {
        return false;
    }
    // SetView may have stored a zoom of zero or less; such a view is drawn at zoom 1.
    const ViewAngles angles{view_.pan, view_.tilt, view_.rotation, view_.zoom > 0 ? view_.zoom : 1.0};
    CBubbleDewarp renderer;
    renderer.SetDestination(&frame);
    // Flat images go to the renderer directly, without the bubble and its circle.
    if (kind_ == FourCC("flat")) {
        renderer.SetFlatImage(&source);
        renderer.SetView(1, &angles);
        return renderer.Render() == 0;
    }
    if (kind_ != FourCC("vsph") && kind_ != FourCC("fhmi")) {
        return false;
    }
    // Source and bubble are handed on by address, so both must live until Render has returned.
    MemoryBubble bubble(&source);
    // Of the two sphere kinds just 'vsph' can be stacked, and the shape decides: 1000 by 2000
    // counts as stacked, 1000 by 1999 does not.
    bubble.SetStacked(kind_ == FourCC("vsph") && source.Height() >= 2 * source.Width());
    bubble.SetMirrored(kind_ == FourCC("fhmi"));
    const int w = source.Width();
    // Without a lens circle the radius is half the width less one pixel: 999 for an image 2000
    // wide. The centre is then left at the bubble's own default.
    bubble.SetRadius(hasCircle_ ? radius_ : w / 2 - 1);
    if (hasCircle_) {
        bubble.SetCentre({centre_.x, centre_.y});
    }
    renderer.SetSource(&bubble);
    renderer.SetView(1, &angles);
    return renderer.Render() == 0;
}

// ---- host ----

namespace {

// Name of the window property that leads from the window to its host. It holds a plain pointer
// without a reference, so it must be removed before the host goes; the destructor sees to that
// through Detach.
constexpr const char* kHostProperty = "KuvoKernelHost";

// Stands in for the window's own procedure while a host is attached. If the property is not there,
// or handling the message threw, the system's default procedure answers instead.
LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* host = static_cast<KernelHost*>(GetPropA(window, kHostProperty));
    if (!host) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    // Nothing thrown inside may pass through the system's message dispatch.
    LRESULT answer = 0;
    if (Guarded([&]() -> kvResult {
            answer = host->WindowMessage(window, message, wParam, lParam);
            return 0;
        }) < 0) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    return answer;
}

}  // namespace

KernelHost::KernelHost() : renderer_(new KernelRenderer) {
    kvIKernelHost* self = this;
    RegisterInterface(IID_kvIUnknown, self);
}

// Detaching comes first, so that no new message finds its way here through the window while the
// members are being released.
KernelHost::~KernelHost() {
    Detach();
    listeners_.clear();
    idle_.Reset();
    renderer_.Reset();
}

// A host serves one window at a time, so an earlier one is given back first.
kvResult STDMETHODCALLTYPE KernelHost::Attach(HWND window, uint32_t /*mode*/) {
    if (!IsWindow(window)) {
        return kInvalidArg;
    }
    AutoLock lock(&mutex_);
    DetachLocked();
    window_ = window;
    // The property has to be there before the procedure is exchanged, since HostWindowProc finds
    // the host through it. The lock is held across both steps: a message arriving on another
    // thread waits in WindowMessage until previous_ is set.
    SetPropA(window, kHostProperty, this);
    previous_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostWindowProc)));
    return 0;
}

kvResult STDMETHODCALLTYPE KernelHost::Detach() {
    AutoLock lock(&mutex_);
    DetachLocked();
    return 0;
}

// The caller holds the lock. Does nothing when no window is attached, so it may be called
// repeatedly.
void KernelHost::DetachLocked() {
    if (window_) {
        if (IsWindow(window_)) {
            // The procedure goes back before the property is removed; the other way round,
            // messages in between would find no host and get default handling instead of the
            // window's own.
            SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
            RemovePropA(window_, kHostProperty);
        }
        window_ = nullptr;
        previous_ = nullptr;
        dragging_ = false;
    }
}

kvResult STDMETHODCALLTYPE KernelHost::SetPixelFormat(uint32_t format) {
    AutoLock lock(&mutex_);
    pixelFormat_ = format;
    return 0;
}

// Fails until a first frame has been drawn. The caller gets a copy, which later drawings do not
// change.
kvResult STDMETHODCALLTYPE KernelHost::GetImage(kvIImage** image) {
    if (!image) {
        return kInvalidArg;
    }
    *image = nullptr;
    return Guarded([&]() -> kvResult {
        AutoLock lock(&mutex_);
        if (frame_.IsEmpty()) {
            return kFail;
        }
        // A copy of the last frame, in the frame's own row order (top row first).
        auto pixmap = std::make_unique<BufferPixmap>(frame_.Width(), frame_.Height(), FourCC("BGRA"), true);
        for (int y = 0; y < frame_.Height(); ++y) {
            std::memcpy(pixmap->GetPixelAddress(0, y), frame_.PixelAt(0, y),
                        static_cast<size_t>(frame_.Width()) * 4);
        }
        *image = new ImageObject(pixmap.get(), true);
        // The image object owns the pixmap from here on. Until it exists the unique_ptr does, so
        // the pixmap is freed if creating the object throws.
        pixmap.release();
        return 0;
    });
}

kvResult STDMETHODCALLTYPE KernelHost::SetIdleImage(kvIImage* image) {
    ComPtr<kvIImage> held = ComPtr<kvIImage>::Share(image);
    {
        AutoLock lock(&mutex_);
        std::swap(held, idle_);
    }
    return 0;  // the previous one goes with held, outside the lock
}

// Fills frame_ with the idle picture, or with plain background when there is none or it cannot be
// read. Called with the lock held, as it reads both frame_ and idle_.
void KernelHost::DrawIdle() {
    Fill(frame_, kBackground);
    SourceImage idle;
    if (!idle_ || !idle.Take(idle_.Get())) {
        return;
    }
    // The idle picture, whole and centred, scaled to fit (never enlarged).
    const double scale = std::min({1.0, static_cast<double>(frame_.Width()) / idle.Width(),
                                   static_cast<double>(frame_.Height()) / idle.Height()});
    // A picture of 800 by 600 in a frame of 400 by 400 gets scale 0.5 and becomes 400 by 300,
    // starting at row 50. The lower limit of 1 keeps a very thin picture visible: height 1 at
    // scale 0.4 would round to 0.
    const int w = std::max(1, static_cast<int>(idle.Width() * scale + 0.5));
    const int h = std::max(1, static_cast<int>(idle.Height() * scale + 0.5));
    // The frame's rows go from the top, the picture's (as the renderers read it) from the bottom.
    const int left = (frame_.Width() - w) / 2;
    const int top = frame_.Height() - h - (frame_.Height() - h) / 2;
    for (int y = 0; y < h; ++y) {
        // Takes the nearest lower source pixel and turns the rows over: at scale 0.5 and h = 300,
        // the top row y = 0 reads row 598 of the 600 bottom-up rows.
        const int sy = std::min(idle.Height() - 1, static_cast<int>((h - 1 - y) / scale));
        for (int x = 0; x < w; ++x) {
            const int sx = std::min(idle.Width() - 1, static_cast<int>(x / scale));
            std::memcpy(frame_.PixelAt(left + x, top + y),
                        idle.Pixels() + static_cast<size_t>(sy) * idle.Stride() + sx * 4, 4);
        }
    }
}

// Copies frame_ to the window pixel for pixel, without drawing anew. The system takes rows of
// 32-bit pixels to follow each other without gaps, so the frame has to be laid out that way. The
// caller holds the lock.
void KernelHost::Paint(HDC dc) {
    if (frame_.IsEmpty()) {
        return;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = frame_.Width();
    // The renderers draw the frame top row first, as the window shows it.
    info.bmiHeader.biHeight = -frame_.Height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, frame_.Width(), frame_.Height(), 0, 0, 0, frame_.Height(), frame_.Pixels(),
                      &info, DIB_RGB_COLORS);
}

// Returns 1 when the image was drawn, 0 when the idle picture or background stands in for it, and
// -1 when there is no client area, as in a minimised window, or no frame could be made. Both
// callers hold the lock and pass 0 or 1 on to TellDrawn.
int KernelHost::RenderFrame() {
    RECT client;
    GetClientRect(window_, &client);
    const int w = client.right - client.left;
    const int h = client.bottom - client.top;
    if (w <= 0 || h <= 0 || !frame_.Create(w, h, 4)) {
        return -1;
    }
    const bool drawn = renderer_->HasImage() && renderer_->Draw(frame_);
    if (!drawn) {
        DrawIdle();
    }
    // The size published is the window's own, not the wider one Draw may use inside.
    const uint32_t size[2] = {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
    renderer_->Properties()->Store(kKernelPixelsKey, kKernelBinary, size, sizeof(size));
    return drawn ? 1 : 0;
}

// Draws and shows a frame at once instead of waiting for a paint message. Returns 0 or a negative
// error, so whether the image or the idle picture appeared is learned from the event.
int32_t STDMETHODCALLTYPE KernelHost::Redraw() {
    int drawn = -1;
    const kvResult r = Guarded([&]() -> kvResult {
        AutoLock lock(&mutex_);
        if (!window_) {
            return kFail;
        }
        drawn = RenderFrame();
        if (drawn < 0) {
            return kFail;
        }
        HDC dc = GetDC(window_);
        Paint(dc);
        ReleaseDC(window_, dc);
        // The window is up to date now; without this a pending paint message would copy the same
        // frame again.
        ValidateRect(window_, nullptr);
        return 0;
    });
    if (r < 0) {
        return r;
    }
    // The listeners hear of it with no lock held: one may wait for another thread that paints.
    return Guarded([&]() -> kvResult {
        TellDrawn(drawn);
        return 0;
    });
}

// Works on a copy of the list, so a listener may add another while being told; the new one hears
// from the next drawing on.
void KernelHost::TellDrawn(int drawn) {
    std::vector<std::pair<ComPtr<kvIEventListener>, uint32_t>> listeners;
    {
        AutoLock lock(&mutex_);
        listeners = listeners_;
    }
    for (auto& listener : listeners) {
        // Bit 0 of the mask asks for the drawn event. Its code is 1 for the image and 0 for the
        // idle picture.
        if (listener.second & 1) {
            Send(listener.first.Get(), kKernelHostEventType, static_cast<uint32_t>(drawn), 0);
        }
    }
}

// Asks for a paint message without an erase. Unless an erase is already due, that paint just
// copies the last frame; showing a changed view or image takes Redraw.
kvResult STDMETHODCALLTYPE KernelHost::Invalidate(uint32_t /*flags*/, const RectRecord* rect) {
    HWND window = nullptr;
    {
        AutoLock lock(&mutex_);
        window = window_;
    }
    if (!window) {
        return kFail;
    }
    if (rect) {
        RECT r{rect->left, rect->top, rect->right, rect->bottom};
        InvalidateRect(window, &r, FALSE);
    } else {
        InvalidateRect(window, nullptr, FALSE);
    }
    return 0;
}

// Hands out the renderer with a reference the caller must release. The cast picks the renderer
// interface, since the object has more than one interface base.
kvResult STDMETHODCALLTYPE KernelHost::GetObject(uint32_t name, kvIUnknown** object) {
    if (!object) {
        return kInvalidArg;
    }
    *object = nullptr;
    if (name != kKernelRendererObject) {
        return kInvalidArg;
    }
    *object = static_cast<kvIKernelRenderer*>(ComPtr<KernelRenderer>::Share(renderer_.Get()).Detach());
    return 0;
}

// Unlike the store's Watch, this does not look for duplicates: a listener added twice is told
// twice.
kvResult STDMETHODCALLTYPE KernelHost::AddListener(uint32_t /*source*/, kvIEventListener* listener,
                                                   uint32_t type, uint32_t mask) {
    if (!listener || type != kKernelHostEventType) {
        return kInvalidArg;
    }
    return Guarded([&]() -> kvResult {
        AutoLock lock(&mutex_);
        listeners_.emplace_back(ComPtr<kvIEventListener>::Share(listener), mask);
        return 0;
    });
}

// Messages dealt with here return directly; those that break out of the switch go on to the
// window's own procedure. That procedure is copied under the lock at the start, because Detach may
// clear it while the message is handled.
LRESULT KernelHost::WindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC previous = nullptr;
    {
        AutoLock lock(&mutex_);
        if (window == window_) previous = previous_;
    }
    if (!previous) {
        // Let go of by another thread meanwhile: the window has its own procedure back.
        return CallWindowProcA(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC)), window,
                               message, wParam, lParam);
    }
    // Without an image, or with input disabled, presses, moves and keys are left to the window's
    // own procedure.
    const bool input = renderer_->InputEnabled() && renderer_->HasImage();
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            // Stays -1 when the old frame is merely copied or the drawing failed, so the listeners
            // are not told of a drawing that did not happen.
            int drawn = -1;
            {
                AutoLock lock(&mutex_);
                if (stale_ || paint.fErase) {
                    stale_ = false;
                    // A failed drawing leaves the last frame on the window; the paint goes on.
                    Guarded([&]() -> kvResult {
                        drawn = RenderFrame();
                        return 0;
                    });
                }
                Paint(dc);
            }
            EndPaint(window, &paint);
            if (drawn >= 0) TellDrawn(drawn);
            return 0;
        }
        case WM_ERASEBKGND: {
            AutoLock lock(&mutex_);
            // Answering 1 below suppresses the erase, which would flicker, but also makes
            // BeginPaint report fErase as false. This flag carries the request over to WM_PAINT,
            // where a new frame is drawn.
            stale_ = true;
            return 1;
        }
        case WM_SIZE:
            Redraw();
            break;
        case WM_LBUTTONDOWN:
            if (input) {
                {
                    AutoLock lock(&mutex_);
                    dragging_ = true;
                    // The coordinates are signed 16-bit values: with the mouse captured, a pointer
                    // 10 pixels left of the window arrives as 65526 and must be read as -10.
                    dragFrom_ = POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
                }
                // Capture keeps the moves and the release coming here when the pointer leaves the
                // window.
                SetCapture(window);
                return 0;
            }
            break;
        case WM_MOUSEMOVE: {
            if (!input || !(wParam & MK_LBUTTON)) {
                break;
            }
            const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            POINT from{0, 0};
            {
                AutoLock lock(&mutex_);
                // The button may be down from a press that did not start a drag here; such moves
                // are passed on.
                if (!dragging_) {
                    break;
                }
                from = dragFrom_;
                dragFrom_ = at;
            }
            ViewRecord view;
            renderer_->GetView(&view);
            // Dividing by the zoom turns the view less when magnified: 40 pixels to the right at
            // zoom 2 are 40 * 0.0025 = 0.1 radians off the pan.
            const float step = kDragStep / (view.zoom > 0 ? view.zoom : 1.0f);
            // Dragging moves the picture with the pointer: right turns the view left.
            renderer_->Navigate(-(at.x - from.x) * step, (at.y - from.y) * step, 1.0f);
            Redraw();
            return 0;
        }
        // Does not ask for input, unlike the press: a drag must end and release the mouse even if
        // input was disabled or the image removed meanwhile.
        case WM_LBUTTONUP: {
            bool wasDragging = false;
            {
                AutoLock lock(&mutex_);
                wasDragging = dragging_;
                dragging_ = false;
            }
            if (wasDragging) {
                ReleaseCapture();
                return 0;
            }
            break;
        }
        case WM_KEYDOWN:
            if (input) {
                float pan = 0, tilt = 0, zoom = 1;
                switch (wParam) {
                    case VK_LEFT:
                        pan = -kKeyStep;
                        break;
                    case VK_RIGHT:
                        pan = kKeyStep;
                        break;
                    case VK_UP:
                        tilt = kKeyStep;
                        break;
                    case VK_DOWN:
                        tilt = -kKeyStep;
                        break;
                    case VK_ADD:
                    case VK_OEM_PLUS:
                        // The steps 1.25 and 0.8 cancel out, so one key undoes the other except at
                        // the zoom limits.
                        zoom = 1.25f;
                        break;
                    case VK_SUBTRACT:
                    case VK_OEM_MINUS:
                        zoom = 0.8f;
                        break;
                    default:
                        return CallWindowProcA(previous, window, message, wParam, lParam);
                }
                renderer_->Navigate(pan, tilt, zoom);
                Redraw();
                return 0;
            }
            break;
        case WM_GETDLGCODE:
            // In a dialog the arrow keys would otherwise move the focus and not arrive as key
            // messages. The answer of the window's own procedure is kept and added to.
            return DLGC_WANTARROWS | CallWindowProcA(previous, window, message, wParam, lParam);
        case WM_DESTROY: {
            // Gives the window its procedure back before it is gone. This message still has to
            // reach that procedure, which works because previous is a local copy; Detach clears
            // the member.
            Detach();
            return CallWindowProcA(previous, window, message, wParam, lParam);
        }
        default:
            break;
    }
    return CallWindowProcA(previous, window, message, wParam, lParam);
}

}  // namespace kuvo

// Creates a host for the caller, who owns the reference. No exception may cross this C interface,
// so a failed creation becomes an error code and leaves the pointer null.
extern "C" kvResult kvoGetHost(kvIKernelHost** out) {
    if (!out) {
        return kuvo::kInvalidArg;
    }
    *out = nullptr;
    try {
        *out = new kuvo::KernelHost;
        return 0;
    } catch (...) {
        return kuvo::kCaughtException;
    }
}
