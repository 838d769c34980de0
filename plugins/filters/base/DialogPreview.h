#pragma once
// The preview of a filter's settings dialog: the dialog's own settings run on the scaled copy of
// the target image each time the preview is refreshed.
#include <functional>

#include "dialogs/FilterPreview.h"

namespace kuvo {

// What a filter dialog previews: the scene, which of its images, and the preview box (or a fixed
// scale, 0 for none).
struct FilterTarget {
    kvISceneType* scene = nullptr;
    uint32_t kind = 0;
    uint32_t index = 0;
    Size box = Size(256, 512);
    float scale = 0;
};

class DialogPreview : public FilterPreview {
public:
    // apply: the filter's current settings run in place on the preview image (no callback);
    // its result is kept for the dialog to read.
    using Apply = std::function<kvResult(kvIImage* image)>;
    DialogPreview(const FilterTarget& target, Apply apply)
        : FilterPreview(target.scene, target.kind, target.index, target.box), apply_(std::move(apply)) {
        SetScale(target.scale);
    }

    void ProcessPreview(Pixmap& pixmap) override;
    // Invalidating the control only shows the kernel's last frame again: the kernel is asked to
    // draw the changed pixels as well.
    void RedrawPreview(const RECT& rect) override;
    // The result of the last run; 0 before the first.
    kvResult LastResult() const { return lastResult_; }
    int Runs() const { return runs_; }

private:
    Apply apply_;
    kvResult lastResult_ = 0;
    int runs_ = 0;
};

}  // namespace kuvo
