#pragma once
// The image view's preview of the current scene: the kernel library draws the scene's image (or
// one of its source images) into the view's window and lets the user look around; the view the
// user moves to is copied back into the scene, and the image the kernel last drew is kept.
// Without the kernel library nothing is drawn and everything else works on.
//
// Paint mode freezes the drawn image: the preview lets go of the kernel, keeps a memory copy of
// the image (the displayed image from then on, which the paint tools draw into) and paints that
// copy into the window itself, with the outline of the selection mask inverted on top.
#include <memory>

#include "base/interfaces/SceneTypeInterface.h"
#include "basic/graphic/Geometry.h"
#include "basic/graphic/Graphics.h"
#include "basic/graphic/NativePixmap.h"
#include "basic/graphic/Window.h"
#include "runtime/KernelInterface.h"

namespace kuvo {

class ScenePreview : public kvIEventListener, public virtual Unknown {
public:
    ScenePreview();
    ~ScenePreview() override;
    KUVO_UNKNOWN_ENTRIES

    // Draws the scene's view kind ('proj' its image, 'simg' source image index); the host's
    // Redraw result, 0 without a window or a kernel.
    int32_t Render(kvISceneType* scene, uint32_t kind, uint32_t index);
    int32_t SetIdleImage(kvIImage* image);
    void SetWindow(HWND window) { window_ = window; }
    HWND GetWindow() const { return window_; }
    void GetImageRect(Rect& out) const { out = Rect(); }
    void GetDisplayedImage(kvIImage** out) const;
    // Paint mode: asks the window to repaint; otherwise the kernel draws again.
    void Redraw();
    // The workspace's 8-bit selection mask (1 selected), not owned; outlined in paint mode.
    void SetMaskPixmap(Pixmap* mask) { mask_ = mask; }
    void SetPaintMode(uint8_t on);
    bool IsPaintMode() const { return snapshot_ != nullptr; }
    // For a host without the kernel library: the image to treat as drawn (a reference is
    // taken). In paint mode the frozen copy is made again from it.
    void ShowImage(kvIImage* image);
    // 'hoev': the kernel has drawn; 'dtev' 'ptrz': the user moved the view; 'wnev' 0x200 in
    // paint mode: the window needs painting.
    kvResult STDMETHODCALLTYPE HandleEvent(kvIEvent* event) override;

    kvIKernelRenderer* Renderer() const { return renderer_.Get(); }
    kvIKernelHost* Host() const { return host_; }
    // What paint mode last painted into the window, where the window asked for it (empty
    // outside paint mode).
    const Pixmap& BackBuffer() const { return backBuffer_; }

private:
    class Forwarder;

    void ForgetScene();
    void CopyMetaData();
    // The frozen copy of the displayed image and the back buffer of its size.
    void Freeze();
    void Thaw();
    // Leaving paint mode: the window back from the paint-mode window object to the kernel.
    void HandBackWindow();
    // The snapshot with the mask's outline inverted, into the area of the back buffer.
    void ComposeBackBuffer(const Rect& area);
    void PaintWindow(const Rect& update);

    // What the kernel host, its property store and the paint-mode window hold as their listener:
    // each keeps a reference to it, and the preview keeps them, so the preview itself would
    // never go. It passes events on until the preview goes.
    ComPtr<Forwarder> listener_;
    ComPtr<kvIImage> displayed_;
    HWND window_ = nullptr;
    ComPtr<kvISceneType> scene_;
    uint32_t shownKind_ = 0, shownIndex_ = 0;
    uint32_t requestedKind_ = 0, requestedIndex_ = 0;
    // Given back through ReleaseKernelHost, which frees the kernel library with the last host.
    kvIKernelHost* host_ = nullptr;
    ComPtr<kvIKernelRenderer> renderer_;
    ComPtr<kvIImage> idle_;
    // Paint mode: the snapshot is owned by the displayed image object; non-null exactly while
    // paint mode is on.
    Pixmap* snapshot_ = nullptr;
    ComPtr<kvIImage> unfrozen_;  // the displayed image before paint mode
    NativePixmap backBuffer_;
    PixmapGraphics graphics_;
    std::unique_ptr<Window> paintWindow_;
    Pixmap* mask_ = nullptr;
};

}  // namespace kuvo
