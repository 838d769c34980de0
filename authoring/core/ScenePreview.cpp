/*
 * Shows one scene's image in a window through the rendering kernel, and can freeze that image into
 * a copy for the paint tools. Render obtains the host and renderer on first use, reads image and
 * views from the scene and passes them on. Events return through the forwarder to HandleEvent:
 * host events refresh the displayed image, view changes are written back to the scene, and window
 * paints draw the frozen copy by way of a back buffer. A non-null snapshot_ marks paint mode,
 * during which the host is detached and the window is drawn here.
 */
#include "core/ScenePreview.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/interfaces/ImageSourceInterface.h"
#include "basic/event/Event.h"
#include "core/KernelHost.h"
#include "runtime/FCWPixmap.h"
#include "runtime/IOPlugin.h"
#include "runtime/ImageKinds.h"
#include "runtime/ImageObject.h"

namespace kuvo {
namespace {

constexpr uint32_t kProj = FourCC("proj");
constexpr uint32_t kSourceImage = FourCC("simg");

// Takes the record only when the node holds exactly the size of a ViewRecord, so GetData cannot
// write past it. A missing or wrongly sized node leaves the caller's defaults in place, which
// Render relies on when it ignores the result.
bool ReadView(kvISceneType* scene, uint32_t key, ViewRecord* view) {
    ComPtr<kvIProperty> node;
    if (scene->GetMetaData(key, node.Put()) < 0 || !node) {
        return false;
    }
    uint64_t size = 0;
    return node->GetDataSize(&size) >= 0 && size == sizeof(ViewRecord) && node->GetData(view) >= 0;
}

// The kernel's value flag of a property node type; 0 for types it does not take.
uint32_t FlagOf(uint32_t type) {
    switch (type) {
        case FourCC("si08"):
            return kKernelSInt8;
        case FourCC("ui08"):
            return kKernelUInt8;
        case FourCC("si16"):
            return kKernelSInt16;
        case FourCC("ui16"):
            return kKernelUInt16;
        case FourCC("si32"):
            return kKernelSInt32;
        case FourCC("ui32"):
            return kKernelUInt32;
        case FourCC("si64"):
            return kKernelSInt64;
        case FourCC("ui64"):
            return kKernelUInt64;
        case FourCC("fl32"):
            return kKernelFloat32;
        case FourCC("fl64"):
            return kKernelFloat64;
        case FourCC("str "):
            return kKernelString;
        case FourCC("bin "):
            return kKernelBinary;
        default:
            // CopyMetaData takes 0 as the sign to skip the value.
            return 0;
    }
}

}  // namespace

// Stands between the event sources and the preview, with a reference count of its own: a source
// that holds on to it does not keep the preview alive. The back pointer is plain, and once the
// preview's destructor has cleared it, late events are answered with 0.
class ScenePreview::Forwarder : public kvIEventListener, public virtual Unknown {
public:
    explicit Forwarder(ScenePreview* preview) : preview_(preview) {
        kvIEventListener* self = this;
        RegisterInterface(IID_kvIUnknown, self);
        RegisterInterface(IID_kvIEventListener, self);
    }
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE HandleEvent(kvIEvent* event) override {
        return preview_ ? preview_->HandleEvent(event) : 0;
    }
    ScenePreview* preview_;
};

ScenePreview::ScenePreview() : listener_(new Forwarder(this)) {
    kvIEventListener* self = this;
    RegisterInterface(IID_kvIUnknown, self);
    RegisterInterface(IID_kvIEventListener, self);
}

ScenePreview::~ScenePreview() {
    // Events from here on find nobody.
    listener_->preview_ = nullptr;
    // Comes while the host and renderer still exist, since leaving paint mode detaches the paint
    // window and gives the view's window back to the host.
    SetPaintMode(0);
    displayed_.Reset();
    scene_.Reset();
    idle_.Reset();
    // The renderer and the host go before the kernel library is freed with the last host.
    if (renderer_) {
        renderer_->Clear();
        renderer_.Reset();
    }
    if (host_) {
        host_->Detach();
        ReleaseKernelHost(host_);
    }
}

int32_t ScenePreview::SetIdleImage(kvIImage* image) {
    // Kept as well as passed on, because the host may not exist yet; Render gives it the kept
    // image when it obtains the host.
    idle_ = ComPtr<kvIImage>::Share(image);
    return host_ ? host_->SetIdleImage(image) : 0;
}

void ScenePreview::GetDisplayedImage(kvIImage** out) const {
    if (!out) return;
    *out = ComPtr<kvIImage>(displayed_).Detach();
}

void ScenePreview::Redraw() {
    // In paint mode the host is detached, so the repaint goes by the window's own paint event,
    // which HandleEvent turns into PaintWindow.
    if (snapshot_) {
        if (window_) InvalidateRect(window_, nullptr, FALSE);
        return;
    }
    if (host_) host_->Redraw();
}

void ScenePreview::ShowImage(kvIImage* image) {
    const bool painting = snapshot_ != nullptr;
    // Thaw must come before the new image is stored: it puts the image from before painting back
    // into displayed_ and would otherwise overwrite the new one.
    if (painting) Thaw();
    displayed_ = ComPtr<kvIImage>::Share(image);
    if (painting) {
        Freeze();
        // Nothing left to paint on: paint mode ends here, and the window goes back to the kernel.
        if (!snapshot_) HandBackWindow();
    }
}

// Replaces the shown image with a private copy of its pixels. With no image, an empty one or a
// snapshot already there it changes nothing, so callers look at snapshot_ afterwards to learn
// whether it worked.
void ScenePreview::Freeze() {
    if (!displayed_ || snapshot_) return;
    FCWPixmap shown(displayed_.Get());
    if (shown.GetWidth() <= 0 || shown.GetHeight() <= 0) return;
    auto* copy = new BufferPixmap(shown);
    // The image object owns the snapshot from here on; the paint tools draw into it. What was
    // shown comes back when painting ends, until the kernel draws again.
    unfrozen_ = std::move(displayed_);
    displayed_.Reset(new ImageObject(copy, true));
    // Borrowed from the image object just made, so it is valid only as long as that object lives;
    // displayed_ must not be replaced while it is set, except by way of Thaw.
    snapshot_ = copy;
    // Same size and format as the snapshot, so that ComposeBackBuffer can copy rows byte for byte.
    backBuffer_.Create(copy->GetWidth(), copy->GetHeight(), copy->GetFormat());
    graphics_.SelectPixmap(&backBuffer_);
}

// Undoes Freeze in reverse: the back buffer is deselected before its memory goes, and snapshot_ is
// cleared before displayed_ lets go of the image object that owns those pixels. What was painted
// lives on only if someone else holds a reference to that image.
void ScenePreview::Thaw() {
    if (!snapshot_) return;
    graphics_.DeselectPixmap();
    backBuffer_.Free();
    snapshot_ = nullptr;
    if (unfrozen_) displayed_ = std::move(unfrozen_);
}

void ScenePreview::SetPaintMode(uint8_t on) {
    const RectRecord all{0, 0, 10000, 10000};
    if (on) {
        // Nothing drawn, nothing to freeze: paint mode needs an image.
        if (snapshot_ || !displayed_) return;
        if (renderer_) {
            renderer_->SetRenderFlag(0);
            if (host_) host_->Invalidate(0, &all);
            renderer_->EnableInput(0);
            if (host_) host_->Invalidate(0, &all);
        }
        Freeze();
        if (!snapshot_) return;
        // The host lets go of the window before the paint window attaches to it, so the two do not
        // both serve it.
        if (host_) host_->Detach();
        if (window_ && IsWindow(window_)) {
            paintWindow_.reset(new Window);
            paintWindow_->Attach(window_);
            paintWindow_->AddListener(listener_.Get(), kWindowEventType, 0x200);
            InvalidateRect(window_, nullptr, FALSE);
        }
        return;
    }
    if (!snapshot_) return;
    Thaw();
    HandBackWindow();
}

// Gives the window from the paint window back to the host, then turns input on and has the whole
// view drawn anew. Both callers come here after Thaw, with snapshot_ already null, so host events
// may set displayed_ again.
void ScenePreview::HandBackWindow() {
    const RectRecord all{0, 0, 10000, 10000};
    if (paintWindow_) {
        // Detached before the object goes, which would otherwise destroy the view's window.
        paintWindow_->RemoveListener(listener_.Get());
        if (paintWindow_->GetHandle()) paintWindow_->Detach();
        paintWindow_.reset();
    }
    if (host_ && window_) host_->Attach(window_, 1);
    if (renderer_) renderer_->EnableInput(1);
    if (host_) host_->Invalidate(0, &all);
}

void ScenePreview::ComposeBackBuffer(const Rect& area) {
    const int32_t w = snapshot_->GetWidth(), h = snapshot_->GetHeight();
    if (backBuffer_.GetWidth() != w || backBuffer_.GetHeight() != h || !backBuffer_.GetBits()) return;
    // Only the part the window asks for: a dab's repaint would otherwise copy and outline the
    // whole canvas.
    const int32_t left = std::clamp(area.left, 0, w), right = std::clamp(area.right, left, w);
    const int32_t top = std::clamp(area.top, 0, h), bottom = std::clamp(area.bottom, top, h);
    if (left == right || top == bottom) return;
    const int32_t bpp = snapshot_->GetBytesPerPixel();
    // Byte offset and length within a row: left 10 and right 30 at 4 bytes per pixel give from =
    // 40 and bytes = 80.
    const size_t from = size_t(left) * bpp, bytes = size_t(right - left) * bpp;
    // The fresh copy also wipes the outline of the last repaint. The outline inverts pixels in
    // place, so inverting them a second time without this would make it vanish.
    for (int32_t y = top; y < bottom; ++y)
        std::memcpy(backBuffer_.GetPixelAddress(0, y) + from, snapshot_->GetPixelAddress(0, y) + from, bytes);
    // A mask of another size (or none) outlines nothing.
    const bool outlined = mask_ && mask_->GetBits() && mask_->GetWidth() == w && mask_->GetHeight() == h &&
                          mask_->GetBytesPerPixel() == 1 && w >= 2 && h >= 2;
    if (!outlined) return;
    // The outline runs along each row from its first pixel and down each column from the first
    // row, keeping an inside-flag for each; the last column and row are never outlined. Where the
    // part begins, the flags are found by running the same rules over the mask alone.
    const int32_t endX = std::min(right, w - 1), endY = std::min(bottom, h - 1);
    std::vector<uint8_t> insideColumn(size_t(w), 0);
    // Replays the rows above the part to learn which columns are already inside. With mask rows 3
    // to 8 set and top = 5, row 3 sets the flag here, so row 5 is not taken for an edge, and the
    // outline closes at row 8, where the row below is 0. These tests must stay the same as those
    // of the drawing loop, or partial repaints would differ from full ones.
    for (int32_t y = 0; y < std::min(top, h - 1); ++y) {
        const uint8_t* m = mask_->GetPixelAddress(0, y);
        const uint8_t* below = mask_->GetPixelAddress(0, y + 1);
        for (int32_t x = left; x < endX; ++x) {
            if (m[x] == 1 && !insideColumn[x]) {
                insideColumn[x] = 1;
            } else if (below[x] == 0 && insideColumn[x]) {
                insideColumn[x] = 0;
            }
        }
    }
    // Pixels of three or four bytes have their colour bytes inverted, the fourth kept; smaller
    // pixels have every byte inverted.
    const int32_t inverted = bpp >= 3 ? 3 : bpp;
    for (int32_t y = top; y < endY; ++y) {
        const uint8_t* m = mask_->GetPixelAddress(0, y);
        const uint8_t* below = mask_->GetPixelAddress(0, y + 1);
        uint8_t* to = backBuffer_.GetPixelAddress(0, y);
        uint8_t inside = 0;
        // The same replay along the row, for the pixels left of the part; the bound keeps m[x + 1]
        // within the row.
        for (int32_t x = 0; x < std::min(left, w - 1); ++x) {
            if (m[x] == 1 && !inside) {
                inside = 1;
            } else if (m[x + 1] == 0 && inside) {
                inside = 0;
            }
        }
        for (int32_t x = left; x < endX; ++x) {
            bool edge = false;
            // A run opens on its first 1 and closes on the last pixel before a 0: the mask row 0 1
            // 1 1 0 0 gives edges at x = 1 and x = 3. Mask values other than 0 and 1 neither open
            // nor close a run.
            if (m[x] == 1 && !inside) {
                inside = 1;
                edge = true;
            } else if (m[x + 1] == 0 && inside) {
                inside = 0;
                edge = true;
            }
            if (m[x] == 1 && !insideColumn[x]) {
                insideColumn[x] = 1;
                edge = true;
            } else if (below[x] == 0 && insideColumn[x]) {
                insideColumn[x] = 0;
                edge = true;
            }
            // Row and column tests share one flag, so a corner that is an edge for both is
            // inverted once; twice would restore its colour.
            if (edge)
                for (int32_t b = 0; b < inverted; ++b)
                    to[size_t(x) * bpp + b] = uint8_t(255 - to[size_t(x) * bpp + b]);
        }
    }
}

void ScenePreview::PaintWindow(const Rect& update) {
    ComposeBackBuffer(update);
    if (!paintWindow_ || !paintWindow_->GetHandle()) return;
    Graphics* target = paintWindow_->CreateGraphics();
    // Window and back buffer may map or clip the same area differently; only when both rectangles
    // agree can the part be copied one to one.
    const Rect to = target->ToDeviceClamped(update), from = graphics_.ToDeviceClamped(update);
    if (to == from) {
        // The part alone, straight from the back buffer's section: the pixmap drawing hands the
        // whole buffer to the system's DIB drawing, which copies all of it on every repaint.
        BitBlt(target->GetHDC(), to.left, to.top, to.GetWidth(), to.GetHeight(), graphics_.GetHDC(),
               from.left, from.top, SRCCOPY);
    } else {
        graphics_.BlitRectTo(*target, update);
    }
    paintWindow_->ReleaseGraphics(target);
}

// With scene_ null, view changes are no longer written back, and the next Render of the same scene
// counts as a change and sets the renderer up from the start.
void ScenePreview::ForgetScene() {
    if (renderer_) renderer_->Clear();
    scene_.Reset();
}

// Hands the scene's properties to the renderer's store, one by one; an entry that cannot be read
// is passed over and the rest still go. Needs both renderer_ and scene_. The "invp" record is left
// out here, and Render gives it to the renderer as the start view.
void ScenePreview::CopyMetaData() {
    ComPtr<kvIKernelProperties> store;
    if (renderer_->GetProperties(store.Put()) < 0 || !store) return;
    uint32_t count = 0;
    scene_->GetMetaDataCount(&count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t key = 0;
        ComPtr<kvIProperty> node;
        if (scene_->GetMetaDataKey(i, &key) < 0 || key == FourCC("invp") ||
            scene_->GetMetaData(key, node.Put()) < 0 || !node) {
            continue;
        }
        uint32_t type = 0;
        uint64_t size = 0;
        node->GetType(&type);
        node->GetDataSize(&size);
        const uint32_t flag = FlagOf(type);
        // Values the store cannot take, or larger than it is sensible to hand over, are skipped.
        if (flag && size <= 0x10000000) {
            // The extra zero byte ends a text that comes without a terminator, and gives an empty
            // value a valid address. The buffer lasts for this pass only.
            std::vector<uint8_t> data(static_cast<size_t>(size) + 1, 0);
            if (size == 0 || node->GetData(data.data()) >= 0) {
                KernelValue value{};
                value.typeFlag = flag;
                if (flag == kKernelBinary) {
                    // The size limit of 256 MiB above keeps this cast from cutting anything off.
                    value.size = static_cast<uint32_t>(size);
                    value.value.pointer = data.data();
                    store->SetProperty(key, &value, -1);
                } else if (flag == kKernelString) {
                    // The store notes the text; this system's kernel keeps no texts.
                    value.value.pointer = data.data();
                    store->SetProperty(key, &value, -1);
                } else if (size <= 8) {
                    // Numbers travel inside the value itself. It was zeroed before, so a node with
                    // fewer bytes leaves the rest at 0, and one with more than 8 is skipped.
                    std::memcpy(value.value.bytes, data.data(), static_cast<size_t>(size));
                    store->SetProperty(key, &value, -1);
                }
            }
        }
    }
}

int32_t ScenePreview::Render(kvISceneType* scene, uint32_t kind, uint32_t index) {
    if (!window_) return 0;
    // Noted before anything can fail, since HandleEvent uses them to decide which view of the
    // scene a change belongs to.
    requestedKind_ = kind;
    requestedIndex_ = index;
    if (snapshot_) InvalidateRect(window_, nullptr, FALSE);
    if (!host_) {
        AcquireKernelHost(&host_);
        if (!host_) return 0;
        if (idle_) host_->SetIdleImage(idle_.Get());
        host_->Attach(window_, 1);
        host_->SetPixelFormat(FourCC("BGRA"));
        host_->AddListener(0, listener_.Get(), kKernelHostEventType, 1);
    }
    // Tried again on each call until it succeeds; the host obtained above is kept meanwhile.
    if (!renderer_) {
        ComPtr<kvIUnknown> object;
        host_->GetObject(kKernelRendererObject, object.Put());
        if (!object) return 0;
        object->QueryInterface(IID_kvIKernelRenderer, renderer_.PutVoid());
        if (!renderer_) return 0;
    }
    // Drawing the same scene and view again only renews image, properties and views; clearing,
    // resetting and watching the store are kept for a real change.
    const bool sceneChanged = scene != scene_.Get();
    if (sceneChanged) scene_ = ComPtr<kvISceneType>::Share(scene);
    const bool viewChanged = kind != shownKind_ || index != shownIndex_;
    shownKind_ = kind;
    shownIndex_ = index;
    if (sceneChanged || viewChanged) renderer_->Clear();

    bool drawn = false;
    if (scene_) {
        ViewRecord view{0, 0, 0, 0.75f, 0};
        ViewRecord reference{0, 0, 0, 0, 0};
        ViewRecord initial{0, 0, 0, 0.75f, 0};
        uint32_t imageKind = kImageFlat;
        ComPtr<kvIImage> image;
        // Starts as a failure, so a kind that neither branch knows draws nothing.
        kvResult r = -1;
        if (kind == kProj) {
            r = scene_->GetView(&view);
            if (r >= 0) {
                ReadView(scene_.Get(), FourCC("rfvp"), &reference);
                ReadView(scene_.Get(), FourCC("invp"), &initial);
                r = scene_->GetCurrentKind(&imageKind);
            }
            // Another image kind leaves image null, which ends in ForgetScene below even though r
            // reports success.
            if (r >= 0 &&
                (imageKind == kImageFlat || imageKind == kImageFisheye || imageKind == kImageSphere)) {
                r = scene_->GetKindImage(imageKind, image.Put());
            }
        } else if (kind == kSourceImage) {
            initial.zoom = 0.5f;
            r = scene_->GetSourceView(index, &view);
            ComPtr<kvIImageSource> source;
            if (r >= 0) r = scene_->GetSourceImage(index, source.Put());
            if (r >= 0 && source) r = source->GetImage(image.Put());
        }
        if (r >= 0 && image) {
            if (sceneChanged || viewChanged) {
                uint32_t format = FourCC("BGRA");
                image->GetFormat(&format);
                host_->SetPixelFormat(format);
                renderer_->Reset();
                ComPtr<kvIKernelProperties> store;
                if (renderer_->GetProperties(store.Put()) >= 0 && store)
                    store->Watch(listener_.Get(), kKernelViewKey);
            }
            renderer_->SetStartView(&view);
            renderer_->SetReferenceView(&reference);
            renderer_->SetImageKind(imageKind);
            if (imageKind != kImageFlat) {
                int32_t w = 0;
                image->GetWidth(&w);
                // For a width of 1000, half is 500: the centre lies at 499.5, midway between
                // columns 0 and 999, and the extent is 499. The height is not read, so the circle
                // is placed by the width alone.
                const float half = static_cast<float>(w / 2);
                const Vector2Record centre{half - 0.5f, half - 0.5f};
                renderer_->SetLensCircle(0, half - 1, half - 1, &centre, 0);
            }
            renderer_->SetImage(0, image.Get());
            image.Reset();
            if (kind == kProj) CopyMetaData();
            if (sceneChanged || viewChanged) {
                ComPtr<kvIEventListener> listener;
                if (renderer_->QueryInterface(IID_kvIEventListener, listener.PutVoid()) >= 0 && listener) {
                    ComPtr<LdevEvent> event(new LdevEvent(2, nullptr, 0));
                    listener->HandleEvent(event.Get());
                }
            }
            renderer_->SetView(&view);
            renderer_->SetStartView(&initial);
            drawn = true;
        }
    }
    // A null scene, an unknown kind and a failed read all end here, so the redraw below does not
    // show the former scene.
    if (!drawn) ForgetScene();
    return host_->Redraw();
}

kvResult STDMETHODCALLTYPE ScenePreview::HandleEvent(kvIEvent* event) {
    if (!event) return kInvalidArg;
    uint32_t type = 0, code = 0;
    kvResult r = event->GetType(&type);
    if (r < 0) return r;
    r = event->GetCode(&code);
    if (r < 0) return r;
    if (type == kWindowEventType && (code == 0 || code == 0x200)) {
        ComPtr<kvIWindowEvent> windowEvent;
        kvResult q = event->QueryInterface(IID_kvIWindowEvent, windowEvent.PutVoid());
        if (q < 0 || !windowEvent) return q;
        RectRecord update{};
        windowEvent->GetRect(&update);
        // Consumed only when the snapshot was really drawn; otherwise the event is left to others.
        if (snapshot_) {
            PaintWindow(Rect(update.left, update.top, update.right, update.bottom));
            event->SetConsumed(1);
        }
        return 0;
    }
    if (code > 1) return r;
    if (type == kKernelHostEventType) {
        ComPtr<kvIUnknown> hostEvent;
        kvResult q = event->QueryInterface(IID_kvIKernelHostEvent, hostEvent.PutVoid());
        if (q < 0 || !hostEvent) return q;
        // While painting, the frozen copy stays what is shown: the tools draw into it.
        ComPtr<kvIImage> image;
        // When the host gives no image, the one displayed before stays.
        if (!snapshot_ && host_ && host_->GetImage(image.Put()) >= 0 && image) displayed_ = std::move(image);
        return 0;
    }
    if (type == kKernelDataEventType) {
        ComPtr<kvIKernelDataEvent> data;
        kvResult q = event->QueryInterface(IID_kvIKernelDataEvent, data.PutVoid());
        if (q < 0 || !data) return q;
        uint32_t key = 0;
        data->GetKey(&key);
        // The event only says that the view changed; the values are read from the renderer and
        // stored in the scene's main view or in that of the requested source. After ForgetScene
        // there is no scene to write to.
        if (scene_ && renderer_ && key == kKernelViewKey) {
            ViewRecord view{};
            if (renderer_->GetView(&view) >= 0) {
                if (requestedKind_ == kProj) {
                    scene_->SetView(view);
                } else if (requestedKind_ == kSourceImage) {
                    scene_->SetSourceView(requestedIndex_, view);
                }
            }
        }
        return 0;
    }
    return r;
}

}  // namespace kuvo
