// The slider filters' shared Apply and progress mapping.
#include "SliderFilterPlugin.h"

namespace kuvo {

namespace {
constexpr uint32_t kSharpen = FourCC("shrp");
constexpr uint32_t kBlur = FourCC("blur");
}  // namespace

// The parameter list holds the address of the local level. That is sound because RunTransform sets
// the parameters and executes before it returns.
kvResult SliderFilterPlugin::RunFilterTransform(kvIImage* image, uint32_t type, int32_t level,
                                                kvITransformCallback* callback, int32_t cookie) {
    return RunTransform(image, type, {{FourCC("levl"), &level, int32_t(sizeof level)}}, callback, cookie);
}

// Both passes run even when a value is 0; the zero test only picks the cookies. With two non-zero
// values they are 1 and 3, so each pass fills half the progress range; otherwise they are 0 and 2
// and each pass reports the whole range. The values are copied into the lambdas.
kvResult TwoSliderFilterPlugin::Apply(kvISceneType* target, uint32_t targetKind, uint32_t index) {
    const bool two = first_ != 0 && second_ != 0;
    const int32_t v1 = first_, v2 = second_;
    return ApplyPasses(
        target, targetKind, index,
        {[=](kvIImage* image) { return RunFilterTransform(image, firstType_, v1, this, two ? 1 : 0); },
         [=](kvIImage* image) { return RunFilterTransform(image, secondType_, v2, this, two ? 3 : 2); }});
}

// Runs the transforms in Apply's order on the same image, the second working on the first one's
// output. The null callback keeps preview runs from reporting progress to the host.
kvResult TwoSliderFilterPlugin::ApplyToPreview(kvIImage* image, int32_t first, int32_t second) {
    RunFilterTransform(image, firstType_, first, nullptr, 0);
    return RunFilterTransform(image, secondType_, second, nullptr, 0);
}

uint32_t TwoSliderFilterPlugin::MapProgress(int32_t percent, int32_t cookie) const {
    // Cookies 0 and 2: the whole range; 1: the first half; 3: the second half.
    const uint32_t p = uint32_t(percent), c = uint32_t(cookie);
    // Bit 0 of the cookie halves the percent, and bits 0 and 1 together add 50. At 80 percent,
    // cookie 1 gives 40, cookie 3 gives 40 + 50 = 90, and cookies 0 and 2 give 80.
    return (p >> (c & 1)) + ((c >> 1) & c & 1) * 50;
}

kvResult SharpenBlurFilterPlugin::Apply(kvISceneType* target, uint32_t targetKind, uint32_t index) {
    // A positive first_ selects sharpening whatever second_ holds: 3 and 2 sharpen at level 3.
    // With first_ at 0 the blur runs at level second_, even if that is 0.
    const bool sharpen = first_ > 0;
    const uint32_t type = sharpen ? kSharpen : kBlur;
    const int32_t level = sharpen ? first_ : second_;
    // The text is set in the before step, so the report of 0 percent already carries it.
    return ApplyPasses(target, targetKind, index,
                       {[=](kvIImage* image) { return RunFilterTransform(image, type, level, this, 0); }},
                       [=] { SetProgressText(sharpen ? "Sharpening" : "Blurring"); });
}

// One signed value covers both directions: 3 sharpens at level 3, -4 blurs at level 4, and 0 goes
// to the blur at level 0.
kvResult SharpenBlurFilterPlugin::ApplyToPreview(kvIImage* image, int32_t value) {
    return value > 0 ? RunFilterTransform(image, kSharpen, value, nullptr, 0)
                     : RunFilterTransform(image, kBlur, -value, nullptr, 0);
}

kvResult TwoSliderFilterPlugin::RunDialog(kvISceneType* target, uint32_t kind, uint32_t index, HWND parent,
                                          bool* applyToAll) {
    const PreviewSize box = PreviewSizeFor(target, kind);
    // The dialog gets copies of the values and previews through this plug-in's ApplyToPreview, so
    // first_ and second_ stay unchanged until OK.
    SliderFilterDialog dialog(2, firstRange_, secondRange_, first_, second_,
                              FilterTarget{target, kind, index, Size(box.width, box.height), 0}, this,
                              parent);
    const INT_PTR answer = dialog.DoModal();
    // DoModal answers -1 when the dialog could not be shown, which is a failure and not a cancel.
    if (answer == -1) return kFail;
    if (answer != IDOK) return kNotCompleted;
    first_ = dialog.Value(0);
    second_ = dialog.Value(1);
    *applyToAll = dialog.ApplyToAll();
    return kOk;
}

kvResult SharpenBlurFilterPlugin::RunDialog(kvISceneType* target, uint32_t kind, uint32_t index, HWND parent,
                                            bool* applyToAll) {
    // The preview is the image at half size, whatever its kind.
    const PreviewSize box = PreviewSizeFor(target, kind);
    // With a value count of 1 the second range and value are never read. The slider opens at 0,
    // not at the stored levels.
    SliderFilterDialog dialog(1, {-5, 5}, {0, 0}, 0, 0,
                              FilterTarget{target, kind, index, Size(box.width, box.height), 0.5f}, this,
                              parent);
    const INT_PTR answer = dialog.DoModal();
    if (answer == -1) return kFail;
    if (answer != IDOK) return kNotCompleted;
    TakeDialogValue(dialog.Value(0));
    *applyToAll = dialog.ApplyToAll();
    return kOk;
}

void SharpenBlurFilterPlugin::TakeDialogValue(int32_t value) {
    if (value > 0)
        first_ = value;
    else
        second_ = -value;
}

}  // namespace kuvo
