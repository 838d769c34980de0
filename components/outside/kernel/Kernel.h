#pragma once
// This system's kernel library: a host that draws a panorama's image into a window through the
// image renderers of the image I/O component, lets the user look around by dragging the mouse
// and with the keys, and tells its listeners when it has drawn ('hoev') and when the user moved
// the view ('dtev' for the watched key 'ptrz').
//
// Threads: the scene preview renders (configures the renderer and redraws) on the task thread
// while the window paints on the user-interface thread. The host, the renderer and the property
// store each guard their state with a lock of their own, taken in that order (the host's before
// the renderer's before the store's) and never held while a listener or the window's previous
// procedure is called. Every interface operation catches what is thrown inside it.
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "basic/event/Event.h"
#include "basic/simple/Mutex.h"
#include "dewarp/DewarpImage.h"
#include "render/BubbleDewarp.h"
#include "runtime/IOPlugin.h"
#include "runtime/KernelInterface.h"

namespace kuvo {

// Keys of the property store beyond the ones the host's users set.
constexpr uint32_t kKernelLdevCountKey = FourCC("ldvc");  // uint32: 'ldev' events taken

// A stored value, handed out by GetProperty as a read-only property node with a reference (it
// also answers IID_kvIKernelEntry): the key, the type flag of KernelValue as its type, the bytes.
kvIProperty* NewKernelEntry(uint32_t key, uint32_t typeFlag, const std::vector<uint8_t>& data);

class KernelProperties : public kvIKernelProperties, public virtual Unknown {
public:
    KernelProperties();
    ~KernelProperties() override;
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE SetProperty(uint32_t key, const KernelValue* value, int32_t index) override;
    kvResult STDMETHODCALLTYPE GetProperty(uint32_t key, kvIUnknown** entry, int32_t count) override;
    kvResult STDMETHODCALLTYPE Watch(kvIEventListener* listener, uint32_t key) override;

    void Store(uint32_t key, uint32_t typeFlag, const void* data, size_t size);
    bool Has(uint32_t key) const;
    std::vector<uint8_t> Value(uint32_t key) const;
    // Tells the key's watchers that its value changed ('dtev', code 1).
    void Changed(uint32_t key);

private:
    mutable Mutex mutex_;
    std::map<uint32_t, std::pair<uint32_t, std::vector<uint8_t>>> values_;
    std::vector<std::pair<ComPtr<kvIEventListener>, uint32_t>> watchers_;
};

class KernelRenderer : public kvIKernelRenderer, public kvIEventListener, public virtual Unknown {
public:
    KernelRenderer();
    ~KernelRenderer() override;
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE GetProperties(kvIKernelProperties** properties) override;
    kvResult STDMETHODCALLTYPE Reset() override;
    kvResult STDMETHODCALLTYPE Clear() override;
    kvResult STDMETHODCALLTYPE GetView(ViewRecord* view) override;
    kvResult STDMETHODCALLTYPE SetView(const ViewRecord* view) override;
    kvResult STDMETHODCALLTYPE SetStartView(const ViewRecord* view) override;
    kvResult STDMETHODCALLTYPE SetReferenceView(const ViewRecord* view) override;
    kvResult STDMETHODCALLTYPE SetRenderFlag(uint32_t flag) override;
    kvResult STDMETHODCALLTYPE EnableInput(uint32_t enable) override;
    kvResult STDMETHODCALLTYPE SetImageKind(uint32_t kind) override;
    kvResult STDMETHODCALLTYPE SetImage(uint32_t index, kvIImage* image) override;
    kvResult STDMETHODCALLTYPE SetLensCircle(uint32_t index, float radiusX, float radiusY,
                                             const Vector2Record* centre, uint32_t flags) override;
    // 'ldev': a new image was handed over (counted in 'ldvc'); the view stays as set.
    kvResult STDMETHODCALLTYPE HandleEvent(kvIEvent* event) override;

    // Draws the view into a 4-byte frame (rows bottom-up, as a DIB); false without an image of
    // a kind it draws ('flat', 'fhmi', 'vsph'). The renderer's lock is held meanwhile.
    bool Draw(MemoryImage& frame);
    bool HasImage() const;
    bool InputEnabled() const;
    // The user's navigation: the view changes and the watchers of 'ptrz' hear of it.
    void Navigate(float dPan, float dTilt, float zoomFactor);
    KernelProperties* Properties() { return properties_.Get(); }

private:
    mutable Mutex mutex_;
    ComPtr<KernelProperties> properties_;
    ComPtr<kvIImage> image_;
    uint32_t kind_ = 0;
    ViewRecord view_{0, 0, 0, 1, 0};
    ViewRecord startView_{0, 0, 0, 1, 0};
    ViewRecord referenceView_{0, 0, 0, 0, 0};
    float radius_ = 0;
    Vector2Record centre_{0, 0};
    bool hasCircle_ = false;
    uint32_t renderFlag_ = 0;
    bool inputEnabled_ = true;
    uint32_t ldevCount_ = 0;
};

class KernelHost : public kvIKernelHost, public virtual Unknown {
public:
    KernelHost();
    ~KernelHost() override;
    KUVO_UNKNOWN_ENTRIES
    kvResult STDMETHODCALLTYPE Attach(HWND window, uint32_t mode) override;
    kvResult STDMETHODCALLTYPE Detach() override;
    kvResult STDMETHODCALLTYPE SetPixelFormat(uint32_t format) override;
    kvResult STDMETHODCALLTYPE GetImage(kvIImage** image) override;
    kvResult STDMETHODCALLTYPE SetIdleImage(kvIImage* image) override;
    int32_t STDMETHODCALLTYPE Redraw() override;
    kvResult STDMETHODCALLTYPE Invalidate(uint32_t flags, const RectRecord* rect) override;
    kvResult STDMETHODCALLTYPE GetObject(uint32_t name, kvIUnknown** object) override;
    kvResult STDMETHODCALLTYPE AddListener(uint32_t source, kvIEventListener* listener, uint32_t type,
                                           uint32_t mask) override;

    // The attached window's messages go here first.
    LRESULT WindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    void DrawIdle();
    // Draws the view (or the idle picture) into the frame: 1 the image, 0 the idle picture,
    // -1 no frame (no window area). With the host's lock held.
    int RenderFrame();
    void Paint(HDC dc);
    void DetachLocked();

    Mutex mutex_;
    HWND window_ = nullptr;
    WNDPROC previous_ = nullptr;
    uint32_t pixelFormat_ = FourCC("BGRA");
    ComPtr<KernelRenderer> renderer_;
    ComPtr<kvIImage> idle_;
    MemoryImage frame_;  // the last drawing, top row first as the renderers draw it
    std::vector<std::pair<ComPtr<kvIEventListener>, uint32_t>>
        listeners_;  // 'hoev' listeners and their masks
    bool dragging_ = false;
    // A paint that erases (an invalidation asking for it, or the window's first showing) draws
    // the image anew: its pixels may have changed under the kernel, as a filter's preview does.
    bool stale_ = false;
    void TellDrawn(int drawn);
    POINT dragFrom_{0, 0};
};

}  // namespace kuvo
