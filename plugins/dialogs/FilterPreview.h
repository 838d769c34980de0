#pragma once
// The live preview of a filter's settings dialog: a small copy of the target image drawn through
// the kernel library into a placeholder control of the dialog, refreshed whenever the filter has
// changed the preview pixels.
#include "base/interfaces/ImageSourceInterface.h"
#include "base/interfaces/SceneTypeInterface.h"
#include "basic/graphic/BufferPixmap.h"
#include "dialogs/ModalDialog.h"
#include "runtime/KernelInterface.h"

namespace kuvo {

// Nearest-pixel copy of a 32-bit pixmap into a destination of the given size (created in the
// source's format); sources of another pixel size leave the destination as it is.
void ScaleImageNearest(const Pixmap& source, BufferPixmap& destination, const Size& size);

// The size of the preview of an image: 'flat' images keep their proportions (the scale that
// fills the box on its longer side, unless preset), other kinds fill the box exactly.
Size PreviewSizeFor(uint32_t kind, const Size& image, const Size& box, float* scale);

class FilterPreview {
public:
    // kind: 'proj' (the scene's image) or 'simg' (source slot index).
    FilterPreview(kvISceneType* target, uint32_t kind, uint32_t index, const Size& box);
    virtual ~FilterPreview();
    FilterPreview(const FilterPreview&) = delete;
    FilterPreview& operator=(const FilterPreview&) = delete;

    // The filter applies its current settings to the pixmap in place.
    virtual void ProcessPreview(Pixmap& pixmap) = 0;
    // Invalidates the whole preview control with erasing, so that the kernel draws it again.
    virtual void RedrawPreview(const RECT& rect);

    // Builds the preview from the target and draws it into the window.
    kvResult Render(HWND window, const RECT* rect);
    // Draws an image already taken from the scene (Render's second half).
    kvResult RenderImage(HWND window, kvIImage* image, uint32_t imageKind, const ViewRecord& current,
                         const ViewRecord& initial, const ViewRecord& reference);
    // Re-applies the filter to the unfiltered copy and redraws.
    void Refresh();

    void SetScale(float scale) { scale_ = scale; }
    float Scale() const { return scale_; }
    Size PreviewSize() const { return size_; }
    const BufferPixmap& PreviewPixmap() const { return preview_; }
    kvIKernelRenderer* Renderer() const { return renderer_.Get(); }
    kvIKernelHost* Host() const { return host_; }
    RECT& PreviewRect() { return rect_; }

private:
    kvISceneType* target_;
    uint32_t kind_;
    uint32_t index_;
    Size size_;
    float scale_ = 0;
    BufferPixmap preview_;
    BufferPixmap unfiltered_;
    RECT rect_{0, 0, 0, 0};
    kvIKernelHost* host_ = nullptr;
    ComPtr<kvIKernelRenderer> renderer_;
    ComPtr<kvIImage> image_;
    HWND window_ = nullptr;
    bool sentLdev_ = false;
};

// The modal dialog base of the filters: its template has the placeholder control 1056 where
// the preview is drawn.
class FilterDialog : public ModalDialog {
public:
    static constexpr int kPreviewControl = 1056;
    FilterDialog(uint16_t templateId, HWND parent, FilterPreview& preview)
        : ModalDialog(templateId, parent), preview_(preview) {}
    BOOL OnInitDialog() override;

protected:
    FilterPreview& preview_;
};

}  // namespace kuvo
