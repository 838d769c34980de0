#pragma once
// The filters set by one or two sliders: each value is the signed level 'levl' of one filter
// transform. Brightness/contrast and hue/saturation run both of their transforms in turn;
// sharpen/blur runs one of two.
#include "filters/base/FilterPluginBase.h"
#include "filters/base/SliderFilterDialog.h"

namespace kuvo {

class SliderFilterPlugin : public FilterPluginBase {
public:
    // One run of a filter transform with the level on the image in place.
    kvResult RunFilterTransform(kvIImage* image, uint32_t type, int32_t level, kvITransformCallback* callback,
                                int32_t cookie);

    // The dialog preview's run of the dialog's values on the preview image: no callback, cookie 0.
    virtual kvResult ApplyToPreview(kvIImage* image, int32_t first, int32_t second) = 0;

    int32_t FirstValue() const { return first_; }
    int32_t SecondValue() const { return second_; }
    void SetValues(int32_t first, int32_t second) {
        first_ = first;
        second_ = second;
    }

protected:
    int32_t first_ = 0;
    int32_t second_ = 0;
};

// Brightness/contrast and hue/saturation: the first transform with the first value, then the
// second with the second; progress 0..50 and 50..100 when both values are set, else 0..100 for
// each.
class TwoSliderFilterPlugin : public SliderFilterPlugin {
public:
    using Range = SliderFilterDialog::Range;
    TwoSliderFilterPlugin(uint32_t firstType, uint32_t secondType, Range first = {-100, 100},
                          Range second = {-100, 100})
        : firstType_(firstType), secondType_(secondType), firstRange_(first), secondRange_(second) {}

    kvResult STDMETHODCALLTYPE Apply(kvISceneType* target, uint32_t targetKind, uint32_t index) override;
    // The dialog preview's run: both transforms, no callback; the second's result.
    kvResult ApplyToPreview(kvIImage* image, int32_t first, int32_t second) override;

protected:
    uint32_t MapProgress(int32_t percent, int32_t cookie) const override;
    // The dialog opens with the object's two values and hands them back on OK.
    kvResult RunDialog(kvISceneType* target, uint32_t kind, uint32_t index, HWND parent,
                       bool* applyToAll) override;

private:
    uint32_t firstType_, secondType_;
    Range firstRange_, secondRange_;
};

// Sharpen/blur: 'shrp' with the sharpen amount when it is above 0, else 'blur' with the blur
// amount; the dialog's one value v stands for sharpen v above 0 and blur -v otherwise.
class SharpenBlurFilterPlugin : public SliderFilterPlugin {
public:
    kvResult STDMETHODCALLTYPE Apply(kvISceneType* target, uint32_t targetKind, uint32_t index) override;
    kvResult ApplyToPreview(kvIImage* image, int32_t value);
    kvResult ApplyToPreview(kvIImage* image, int32_t value, int32_t) override {
        return ApplyToPreview(image, value);
    }
    // What OK in the dialog stores: v above 0 the sharpen amount, else -v the blur amount.
    void TakeDialogValue(int32_t value);
    int32_t SharpenAmount() const { return first_; }
    int32_t BlurAmount() const { return second_; }

protected:
    // The dialog always opens at 0.
    kvResult RunDialog(kvISceneType* target, uint32_t kind, uint32_t index, HWND parent,
                       bool* applyToAll) override;
};

}  // namespace kuvo
