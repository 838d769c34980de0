#pragma once
// The settings dialog of the slider filters (template 102 of each library): one or two
// trackbars (1044, 1046), each paired with a number field (1045, 1049), the box for applying to
// all selected scenes (1002) and the preview area (1056). The trackbar and its field follow each
// other; OK keeps the values and the box's state.
#include <windows.h>

#include <cstdint>

namespace kuvo {

class SliderFilterPlugin;

class SliderFilterDialog {
public:
    static constexpr int kFirstTrackbar = 1044, kFirstField = 1045, kSecondTrackbar = 1046,
                         kSecondField = 1049, kApplyToAll = 1002, kPreview = 1056;

    struct Range {
        int32_t min, max;
    };
    // One value (sharpen/blur) or two; the preview is refreshed after every scroll in a
    // one-value dialog, after every text change in a two-value one.
    SliderFilterDialog(int valueCount, Range first, Range second, int32_t firstValue, int32_t secondValue);
    virtual ~SliderFilterDialog() = default;

    // The modal run over the parent (template 102 of module): IDOK or IDCANCEL; -1 when the
    // dialog could not be made. A 'simg' target names the source images in the box's text.
    INT_PTR RunModal(HMODULE module, HWND parent, uint32_t targetKind);
    // The same dialog without a modal loop, for a caller that drives it itself.
    HWND Create(HMODULE module, HWND parent, uint32_t targetKind);

    int32_t Value(int i) const { return values_[i]; }
    bool ApplyToAll() const { return applyToAll_; }
    int Refreshes() const { return refreshes_; }

protected:
    // The preview's refresh; the preview itself comes with the filter dialog base.
    virtual void RefreshPreview() { ++refreshes_; }

private:
    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnInitDialog();
    INT_PTR OnCommand(UINT code, UINT id);
    INT_PTR OnScroll();
    void OnOK();
    // The field's text as an integer within its range (the closest allowed value).
    int32_t FieldValue(int i) const;
    void ShowValue(int i, int32_t value);

    int valueCount_;
    Range ranges_[2];
    int32_t values_[2];
    bool applyToAll_ = false;
    uint32_t targetKind_ = 0;
    HWND window_ = nullptr;
    int refreshes_ = 0;
};

}  // namespace kuvo
