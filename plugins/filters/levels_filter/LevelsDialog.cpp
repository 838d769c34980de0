// The levels dialog.
#include "LevelsDialog.h"

#include <cstdio>
#include <cstdlib>

namespace kuvo {

namespace {
constexpr uint32_t kSourceImage = FourCC("simg");
const char* const kChannelNames[] = {"RGB", "Red", "Green", "Blue"};
const char* const kDialogProperty = "kuvo.LevelsDialog";

bool IsOutputField(int id) { return id == LevelsDialog::kOutputBlack || id == LevelsDialog::kOutputWhite; }
}  // namespace

INT_PTR LevelsDialog::RunModal(HMODULE module, HWND parent, uint32_t targetKind) {
    targetKind_ = targetKind;
    return DialogBoxParamA(module, MAKEINTRESOURCEA(102), parent, &Procedure, reinterpret_cast<LPARAM>(this));
}

HWND LevelsDialog::Create(HMODULE module, HWND parent, uint32_t targetKind) {
    targetKind_ = targetKind;
    return CreateDialogParamA(module, MAKEINTRESOURCEA(102), parent, &Procedure,
                              reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK LevelsDialog::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        auto* dialog = reinterpret_cast<LevelsDialog*>(lParam);
        dialog->window_ = window;
        return dialog->OnInitDialog();
    }
    auto* dialog = reinterpret_cast<LevelsDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    if (!dialog) return FALSE;
    if (message == WM_COMMAND) return dialog->OnCommand(HIWORD(wParam), LOWORD(wParam));
    if (message == WM_DESTROY) {
        HWND histogram = GetDlgItem(window, kHistogram);
        if (histogram && dialog->staticProcedure_) {
            SetWindowLongPtrA(histogram, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(dialog->staticProcedure_));
            RemovePropA(histogram, kDialogProperty);
        }
    }
    return FALSE;
}

INT_PTR LevelsDialog::OnInitDialog() {
    if (targetKind_ == kSourceImage)
        SetDlgItemTextA(window_, kApplyToAll, "Apply to source images\nof all selected scenes");
    HWND histogram = GetDlgItem(window_, kHistogram);
    if (histogram) {
        SetPropA(histogram, kDialogProperty, this);
        staticProcedure_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(histogram, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HistogramProcedure)));
    }
    histogram_.SetImage(source_);
    histogram_.SetValues(this);
    histogram_.SetChannel(channel_);
    const DWORD face = GetSysColor(COLOR_BTNFACE);
    histogram_.SetBackground(RGB(GetRValue(face), GetGValue(face), GetBValue(face)));
    HWND combo = GetDlgItem(window_, kChannel);
    for (const char* name : kChannelNames)
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    SendMessageA(combo, CB_SETCURSEL, WPARAM(channel_), 0);
    UpdateFields();
    return TRUE;
}

void LevelsDialog::UpdateFields() {
    const LevelsRecord r = records_[channel_];
    SetField(kInputBlack, r.inputBlack);
    SetGamma(r.gamma);
    SetField(kInputWhite, r.inputWhite);
    SetField(kOutputBlack, r.outputBlack);
    SetField(kOutputWhite, r.outputWhite);
}

void LevelsDialog::SetField(int id, int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(value));
    SetDlgItemTextA(window_, id, text);  // the text change stores the value
}

void LevelsDialog::SetGamma(float value) {
    char text[16];
    std::snprintf(text, sizeof text, "%4.2f", double(value));
    SetDlgItemTextA(window_, kGamma, text);
}

void LevelsDialog::StoreField(int id) {
    char text[32] = {};
    GetDlgItemTextA(window_, id, text, sizeof text);
    LevelsRecord& r = records_[channel_];
    const int32_t n = int32_t(std::strtol(text, nullptr, 10));
    switch (id) {
        case kInputBlack:
            r.inputBlack = n;
            break;
        case kGamma:
            r.gamma = float(std::strtod(text, nullptr));
            break;
        case kInputWhite:
            r.inputWhite = n;
            break;
        case kOutputBlack:
            r.outputBlack = n;
            break;
        case kOutputWhite:
            r.outputWhite = n;
            break;
        default:
            break;
    }
}

void LevelsDialog::CorrectField(int id) {
    LevelsRecord& r = records_[channel_];
    auto clamp = [](int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    switch (id) {
        case kInputBlack:
            if (clamp(r.inputBlack) != r.inputBlack) SetField(id, clamp(r.inputBlack));
            break;
        case kInputWhite:
            if (clamp(r.inputWhite) != r.inputWhite) SetField(id, clamp(r.inputWhite));
            break;
        case kOutputBlack:
            if (clamp(r.outputBlack) != r.outputBlack) SetField(id, clamp(r.outputBlack));
            break;
        case kOutputWhite:
            if (clamp(r.outputWhite) != r.outputWhite) SetField(id, clamp(r.outputWhite));
            break;
        case kGamma:
            if (!(r.gamma >= 0.1f))
                SetGamma(0.1f);
            else if (r.gamma > 9.99f)
                SetGamma(9.99f);
            break;
        default:
            break;
    }
}

void LevelsDialog::RedrawHandles(bool) {
    // The whole control is drawn again: handles, histogram and ramp share its one paint.
    InvalidateRect(GetDlgItem(window_, kHistogram), nullptr, FALSE);
}

INT_PTR LevelsDialog::OnCommand(UINT code, UINT id) {
    if (id == kChannel && code == CBN_SELCHANGE) {
        const LRESULT selected = SendDlgItemMessageA(window_, kChannel, CB_GETCURSEL, 0, 0);
        if (selected >= 0 && selected < kLevelsChannelCount) channel_ = int(selected);
        histogram_.SetChannel(channel_);
        InvalidateRect(GetDlgItem(window_, kHistogram), nullptr, FALSE);
        UpdateFields();
        return TRUE;
    }
    if (code == EN_CHANGE) {
        StoreField(int(id));
        RedrawHandles(IsOutputField(int(id)));
        return TRUE;
    }
    if (code == EN_KILLFOCUS) {
        CorrectField(int(id));
        return TRUE;
    }
    if (id == IDOK) {
        applyToAll_ = IsDlgButtonChecked(window_, kApplyToAll) == BST_CHECKED;
        EndDialog(window_, IDOK);
        return TRUE;
    }
    if (id == IDCANCEL) {
        EndDialog(window_, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

LRESULT CALLBACK LevelsDialog::HistogramProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* dialog = static_cast<LevelsDialog*>(GetPropA(window, kDialogProperty));
    if (!dialog) return DefWindowProcA(window, message, wParam, lParam);
    return dialog->OnHistogramMessage(window, message, wParam, lParam);
}

LRESULT LevelsDialog::OnHistogramMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    RECT client;
    GetClientRect(window, &client);
    const int32_t x = int16_t(LOWORD(lParam)), y = int16_t(HIWORD(lParam));
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            histogram_.Paint(dc, client);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_LBUTTONDOWN:
            histogram_.OnMouseDown(x, y, LevelsHistogram::kLeftButton, client);
            if (!tracking_) {
                TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, window, 0};
                tracking_ = TrackMouseEvent(&track) != FALSE;
            }
            return 0;
        case WM_LBUTTONUP:
            histogram_.OnMouseUp(LevelsHistogram::kLeftButton);
            return 0;
        case WM_MOUSEMOVE:
            histogram_.OnMouseMove(x, y);  // the setters show the value, which stores and redraws
            return 0;
        case WM_MOUSELEAVE:
            tracking_ = false;
            histogram_.OnMouseLeave();
            return 0;
        case WM_KEYDOWN:
        case WM_KEYUP:
            if (LevelsHistogram::ConsumesKey(uint32_t(wParam))) return 0;
            break;
        case WM_NCHITTEST:
            return HTCLIENT;
        default:
            break;
    }
    return CallWindowProcA(staticProcedure_, window, message, wParam, lParam);
}

}  // namespace kuvo
