#pragma once
// The settings dialog of the slider filters (template 102 of each library): one or two
// trackbars (1044, 1046), each paired with a number field (1045, 1049), the box for applying to
// all selected scenes (1002) and the preview (1056), which shows the dialog's values run on a
// scaled copy of the target image. The trackbar and its field follow each other; OK keeps the
// values and the box's state.
#include <windows.h>

#include <cstdint>

#include "dialogs/NumberField.h"
#include "filters/base/DialogPreview.h"

namespace kuvo {

class SliderFilterPlugin;

class SliderFilterDialog : public FilterDialog {
public:
    static constexpr int kFirstTrackbar = 1044, kFirstField = 1045, kSecondTrackbar = 1046,
                         kSecondField = 1049, kApplyToAll = 1002;

    struct Range {
        int32_t min, max;
    };
    // One value (sharpen/blur) or two; the preview is refreshed after every scroll in a
    // one-value dialog, after every text change in a two-value one. The plug-in (may be null:
    // no preview run) runs the values on the preview.
    SliderFilterDialog(int valueCount, Range first, Range second, int32_t firstValue, int32_t secondValue,
                       const FilterTarget& target = FilterTarget(), SliderFilterPlugin* plugin = nullptr,
                       HWND parent = nullptr);

    int32_t Value(int i) const { return values_[i]; }
    bool ApplyToAll() const { return applyToAll_; }
    int Refreshes() const { return refreshes_; }
    DialogPreview& Preview() { return previewPart_; }
    // The preview's run: the plug-in's transforms with the dialog's values on the image.
    kvResult ApplyToPreview(kvIImage* image);

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(UINT code, UINT id) override;
    INT_PTR WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    virtual void RefreshPreview();

private:
    BOOL OnScroll();
    // The field's text as an integer within its range (the closest allowed value).
    int32_t FieldValue(int i) const;
    void ShowValue(int i, int32_t value);

    DialogPreview previewPart_;
    int valueCount_;
    Range ranges_[2];
    int32_t values_[2];
    bool applyToAll_ = false;
    uint32_t targetKind_;
    SliderFilterPlugin* plugin_;
    NumberField fields_[2];
    HWND trackbars_[2] = {nullptr, nullptr};
    HWND applyToAllBox_ = nullptr;
    int refreshes_ = 0;
};

}  // namespace kuvo
