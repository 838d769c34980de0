#pragma once
// The shared base of the colour and sharpness filters (brightness, contrast, hue, saturation,
// sharpen, blur): one parameter, the level ('levl', 4 bytes), and two configurations, one 'flat'
// 'BGRA' input changed in place, or one input and one output. Each filter adds its identity and
// its kernel.
#include <functional>

#include "basic/graphic/Pixmap.h"
#include "runtime/FilterKernels.h"
#include "runtime/TransformBase.h"

namespace kuvo {

// The rows of a 'BGRA' pixmap, top row first (a bottom-up pixmap gives a negative step).
BgraRows RowsOf(Pixmap& pixmap);

// The execution every filter-like transform shares, after BeginExecute succeeded:
// - the input must have pixels (else kInvalidArg);
// - the working pixmap is the output image when the slot holds one (of the input's size, else
//   kInvalidArg; it first receives the input's pixels), otherwise a copy of the input; without an
//   output slot and without a callback (nothing can cancel) the input itself is worked on;
// - `apply` returns 0, 1 (cancelled: the input is left as it was) or a failure;
// - on success an in-place input receives the work, and an output slot without an image
//   receives a new image holding it (one reference for the caller).
kvResult RunOnWorkingPixmap(const TransformBase& transform, const ImageSlot* inputs, ImageSlot* outputs,
                            int32_t outputCount, const std::function<kvResult(Pixmap&)>& apply);

// The kernels' progress function over the transform's callback: false (stop) on any non-zero
// answer. None when the transform was given no callback.
KernelProgress ProgressOf(const TransformBase& transform);

class FilterTransform : public TransformBase {
public:
    FilterTransform();
    kvResult STDMETHODCALLTYPE Execute(const ImageSlot* inputs, int32_t inputCount, ImageSlot* outputs,
                                       int32_t outputCount, kvITransformCallback* callback,
                                       int32_t cookie) override;

protected:
    // Applies the kernel with the current level to the pixmap in place: 0, or 1 when cancelled.
    virtual kvResult ApplyFilter(Pixmap& pixmap) = 0;
    int32_t Level() const { return level_; }

private:
    int32_t level_ = 0;
};

}  // namespace kuvo
