// The slider filters' settings dialog.
#include "SliderFilterDialog.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "object/Result.h"

namespace kuvo {

namespace {
constexpr int kTrackbars[2] = {SliderFilterDialog::kFirstTrackbar, SliderFilterDialog::kSecondTrackbar};
constexpr int kFields[2] = {SliderFilterDialog::kFirstField, SliderFilterDialog::kSecondField};
constexpr uint32_t kSourceImage = FourCC("simg");
}  // namespace

SliderFilterDialog::SliderFilterDialog(int valueCount, Range first, Range second, int32_t firstValue,
                                       int32_t secondValue)
    : valueCount_(valueCount), ranges_{first, second}, values_{firstValue, secondValue} {}

namespace {
void RegisterTrackbars() {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
}
}  // namespace

INT_PTR SliderFilterDialog::RunModal(HMODULE module, HWND parent, uint32_t targetKind) {
    targetKind_ = targetKind;
    RegisterTrackbars();
    return DialogBoxParamA(module, MAKEINTRESOURCEA(102), parent, &Procedure, reinterpret_cast<LPARAM>(this));
}

HWND SliderFilterDialog::Create(HMODULE module, HWND parent, uint32_t targetKind) {
    targetKind_ = targetKind;
    RegisterTrackbars();
    return CreateDialogParamA(module, MAKEINTRESOURCEA(102), parent, &Procedure,
                              reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK SliderFilterDialog::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        auto* dialog = reinterpret_cast<SliderFilterDialog*>(lParam);
        dialog->window_ = window;
        return dialog->OnInitDialog();
    }
    auto* dialog = reinterpret_cast<SliderFilterDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    if (!dialog) return FALSE;
    switch (message) {
        case WM_COMMAND:
            return dialog->OnCommand(HIWORD(wParam), LOWORD(wParam));
        case WM_HSCROLL:
            return dialog->OnScroll();
        default:
            return FALSE;
    }
}

INT_PTR SliderFilterDialog::OnInitDialog() {
    if (targetKind_ == kSourceImage)
        SetDlgItemTextA(window_, kApplyToAll, "Apply to source images\nof all selected scenes");
    for (int i = 0; i < valueCount_; ++i) {
        HWND bar = GetDlgItem(window_, kTrackbars[i]);
        SendMessageA(bar, TBM_SETRANGEMIN, TRUE, ranges_[i].min);
        SendMessageA(bar, TBM_SETRANGEMAX, TRUE, ranges_[i].max);
        SendMessageA(bar, TBM_SETPOS, TRUE, values_[i]);
    }
    for (int i = 0; i < valueCount_; ++i) ShowValue(i, values_[i]);
    return TRUE;
}

void SliderFilterDialog::ShowValue(int i, int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(value));
    SetDlgItemTextA(window_, kFields[i], text);  // the text change moves the trackbar
}

int32_t SliderFilterDialog::FieldValue(int i) const {
    char text[32] = {};
    GetDlgItemTextA(window_, kFields[i], text, sizeof text);
    long v = std::strtol(text, nullptr, 10);
    if (v < ranges_[i].min) v = ranges_[i].min;
    if (v > ranges_[i].max) v = ranges_[i].max;
    return int32_t(v);
}

INT_PTR SliderFilterDialog::OnCommand(UINT code, UINT id) {
    if (code == EN_CHANGE) {
        for (int i = 0; i < valueCount_; ++i) {
            if (int(id) != kFields[i]) continue;
            values_[i] = FieldValue(i);
            SendMessageA(GetDlgItem(window_, kTrackbars[i]), TBM_SETPOS, TRUE, values_[i]);
            RefreshPreview();
            return TRUE;
        }
        return FALSE;
    }
    if (id == IDOK) {
        OnOK();
        return TRUE;
    }
    if (id == IDCANCEL) {
        EndDialog(window_, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

INT_PTR SliderFilterDialog::OnScroll() {
    for (int i = 0; i < valueCount_; ++i) {
        const int32_t position = int32_t(SendMessageA(GetDlgItem(window_, kTrackbars[i]), TBM_GETPOS, 0, 0));
        if (position != values_[i]) ShowValue(i, position);
    }
    if (valueCount_ == 1) RefreshPreview();
    return TRUE;
}

void SliderFilterDialog::OnOK() {
    applyToAll_ = IsDlgButtonChecked(window_, kApplyToAll) == BST_CHECKED;
    EndDialog(window_, IDOK);
}

}  // namespace kuvo
