#pragma once
// The image view's preview of the current scene: the kernel library draws the scene's image (or
// one of its source images) into the view's window and lets the user look around; the view the
// user moves to is copied back into the scene, and the image the kernel last drew is kept.
// Without the kernel library nothing is drawn and everything else works on. (Paint mode, which
// freezes the drawn image under the selection outline, is not part of this class yet.)
#include "base/interfaces/KernelInterface.h"
#include "base/interfaces/SceneTypeInterface.h"
#include "basic/graphic/Geometry.h"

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
    void Redraw();
    // 'hoev': the kernel has drawn; 'dtev' 'ptrz': the user moved the view.
    kvResult STDMETHODCALLTYPE HandleEvent(kvIEvent* event) override;

    kvIKernelRenderer* Renderer() const { return renderer_; }

private:
    void ForgetScene();
    void CopyMetaData();

    kvIImage* displayed_ = nullptr;
    HWND window_ = nullptr;
    kvISceneType* scene_ = nullptr;
    uint32_t shownKind_ = 0, shownIndex_ = 0;
    uint32_t requestedKind_ = 0, requestedIndex_ = 0;
    kvIKernelHost* host_ = nullptr;
    kvIKernelRenderer* renderer_ = nullptr;
    kvIImage* idle_ = nullptr;
};

}  // namespace kuvo
