// The slider filters' settings dialog.
#include "SliderFilterDialog.h"

#include <commctrl.h>

#include <cstdlib>

#include "filters/base/SliderFilterPlugin.h"

namespace kuvo {

namespace {
constexpr int kTrackbars[2] = {SliderFilterDialog::kFirstTrackbar, SliderFilterDialog::kSecondTrackbar};
constexpr int kFields[2] = {SliderFilterDialog::kFirstField, SliderFilterDialog::kSecondField};
constexpr uint32_t kSourceImage = FourCC("simg");
}  // namespace

SliderFilterDialog::SliderFilterDialog(int valueCount, Range first, Range second, int32_t firstValue,
                                       int32_t secondValue, const FilterTarget& target,
                                       SliderFilterPlugin* plugin, HWND parent)
    : FilterDialog(102, parent, previewPart_),
      previewPart_(target, [this](kvIImage* image) { return ApplyToPreview(image); }),
      valueCount_(valueCount),
      ranges_{first, second},
      values_{firstValue, secondValue},
      targetKind_(target.kind),
      plugin_(plugin) {}

kvResult SliderFilterDialog::ApplyToPreview(kvIImage* image) {
    if (!plugin_) return kOk;
    return plugin_->ApplyToPreview(image, values_[0], values_[1]);
}

BOOL SliderFilterDialog::OnInitDialog() {
    if (!FilterDialog::OnInitDialog()) return FALSE;
    for (int i = 0; i < valueCount_; ++i) {
        fields_[i].SetValidChars("-0123456789");
        fields_[i].SetIntRange(ranges_[i].min, ranges_[i].max);
        fields_[i].AttachDlgItem(Window(), kFields[i]);
        trackbars_[i] = Item(kTrackbars[i]);
    }
    applyToAllBox_ = Item(kApplyToAll);
    if (targetKind_ == kSourceImage)
        SetWindowTextA(applyToAllBox_, "Apply to source images\nof all selected scenes");
    for (int i = 0; i < valueCount_; ++i) {
        // The range first, then the position, drawn. A trackbar places its thumb only when the
        // position changes, and a new range does not move it: a value equal to the position the
        // control starts with (0) would leave the thumb where that position lay on the old range.
        SendMessageA(trackbars_[i], TBM_SETRANGEMIN, FALSE, ranges_[i].min);
        SendMessageA(trackbars_[i], TBM_SETRANGEMAX, FALSE, ranges_[i].max);
        const int32_t other = values_[i] == ranges_[i].min ? ranges_[i].max : ranges_[i].min;
        SendMessageA(trackbars_[i], TBM_SETPOS, FALSE, other);
        SendMessageA(trackbars_[i], TBM_SETPOS, TRUE, values_[i]);
    }
    for (int i = 0; i < valueCount_; ++i) ShowValue(i, values_[i]);
    return TRUE;
}

void SliderFilterDialog::ShowValue(int i, int32_t value) {
    fields_[i].SetInt(value);  // the text change moves the trackbar
}

int32_t SliderFilterDialog::FieldValue(int i) const {
    // The value goes to the trackbar and the transforms at once, so it is held to the range as
    // typed; the field corrects its text when it loses the focus.
    long v = fields_[i].GetInt();
    if (v < ranges_[i].min) v = ranges_[i].min;
    if (v > ranges_[i].max) v = ranges_[i].max;
    return int32_t(v);
}

void SliderFilterDialog::RefreshPreview() {
    ++refreshes_;
    previewPart_.Refresh();
}

BOOL SliderFilterDialog::OnCommand(UINT code, UINT id) {
    if (code == EN_CHANGE) {
        for (int i = 0; i < valueCount_; ++i) {
            if (int(id) != kFields[i]) continue;
            values_[i] = FieldValue(i);
            SendMessageA(trackbars_[i], TBM_SETPOS, TRUE, values_[i]);
            if (valueCount_ == 2 || i == 0) RefreshPreview();
            return TRUE;
        }
        return FALSE;
    }
    return FilterDialog::OnCommand(code, id);
}

INT_PTR SliderFilterDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_HSCROLL) return OnScroll();
    return FilterDialog::WindowProc(message, wParam, lParam);
}

BOOL SliderFilterDialog::OnScroll() {
    for (int i = 0; i < valueCount_; ++i) {
        const int32_t position = int32_t(SendMessageA(trackbars_[i], TBM_GETPOS, 0, 0));
        if (position != values_[i]) ShowValue(i, position);
    }
    if (valueCount_ == 1) RefreshPreview();
    return TRUE;
}

void SliderFilterDialog::OnOK() {
    applyToAll_ = SendMessageA(applyToAllBox_, BM_GETCHECK, 0, 0) == BST_CHECKED;
    FilterDialog::OnOK();
}

}  // namespace kuvo
