// The filter dialogs' preview.
#include "DialogPreview.h"

#include "runtime/ImageObject.h"

namespace kuvo {

void DialogPreview::ProcessPreview(Pixmap& pixmap) {
    if (!apply_) return;
    ++runs_;
    // The image object only lends the preview's pixels to the transforms.
    ComPtr<kvIImage> image(new ImageObject(&pixmap, false));
    lastResult_ = apply_(image.Get());
}

void DialogPreview::RedrawPreview(const RECT& rect) {
    FilterPreview::RedrawPreview(rect);
    if (Host()) Host()->Redraw();
}

}  // namespace kuvo
