#include "dialogs/StitchDialogs.h"

#include <commctrl.h>

#include "basic/event/Event.h"

namespace kuvo {
namespace {

constexpr const char* kDigits = "0123456789";

void SetUp(NumberField& field, HWND dialog, int id, int32_t low, int32_t high) {
    field.SetValidChars(kDigits);
    field.SetIntRange(low, high);
    field.AttachDlgItem(dialog, id);
}

// OK's range check of the fields, in the dialog's order: Enter inside a field presses OK before
// the field loses the focus, so its own check has not run. The first field out of range gets
// the closest value, the field's message and the focus; false then (the dialog stays open).
// With skipEmpty a field left empty (an unset value) is not checked.
bool FieldsInRange(std::initializer_list<NumberField*> fields, bool skipEmpty) {
    for (NumberField* field : fields) {
        if (skipEmpty && field->GetText().empty()) {
            continue;
        }
        if (!field->CheckRange()) {
            SetFocus(field->Edit());
            SendMessageA(field->Edit(), EM_SETSEL, 0, -1);
            return false;
        }
    }
    return true;
}

}  // namespace

void CircleFitDialog::FieldCircle::SetR(int32_t r) {
    CircleParams::SetR(r);
    dialog_->Show(dialog_->rField_, r_);
}

void CircleFitDialog::FieldCircle::SetX(int32_t x) {
    CircleParams::SetX(x);
    dialog_->Show(dialog_->xField_, x_);
}

void CircleFitDialog::FieldCircle::SetY(int32_t y) {
    CircleParams::SetY(y);
    dialog_->Show(dialog_->yField_, y_);
}

CircleFitDialog::CircleFitDialog(HWND parent, uint16_t templateId) : ModalDialog(templateId, parent) {
    view_.SetChanged([](void* dialog) { static_cast<CircleFitDialog*>(dialog)->RedrawFrame(); }, this);
}

CircleFitDialog::~CircleFitDialog() = default;

void CircleFitDialog::Show(NumberField& field, int32_t value) {
    if (open_) {
        field.SetInt(value);
    }
}

void CircleFitDialog::RedrawFrame() {
    if (HWND frame = Item(kFrame)) {
        InvalidateRect(frame, nullptr, FALSE);
    }
}

BOOL CircleFitDialog::OnInitDialog() {
    SetChecked(kCheck, check != 0);
    SetUp(coverageField_, Window(), kCoverage, 90, 360);
    SetUp(xField_, Window(), kX, 0, CircleParams::kMaxValue);
    SetUp(yField_, Window(), kY, 0, CircleParams::kMaxValue);
    SetUp(rField_, Window(), kR, 1, CircleParams::kMaxValue);
    coverageField_.SetInt(coverage);
    open_ = true;
    xField_.SetInt(circle_.X());
    yField_.SetInt(circle_.Y());
    rField_.SetInt(circle_.R());
    // The frame draws the photograph and the circle itself.
    if (HWND frame = Item(kFrame)) {
        SetPropA(frame, "KuvoCircleFit", this);
        framePrevious_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CircleFitDialog::FrameProc)));
    }
    // The nudge buttons show the library's arrows, with the button face for the light grey.
    for (int i = 0; i < 6; ++i) {
        bitmaps_[i] = static_cast<HBITMAP>(LoadImageA(ResourceModule(), MAKEINTRESOURCEA(arrowBitmaps[i]),
                                                      IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
        if (HWND button = Item(kUp + i); button && bitmaps_[i]) {
            SetWindowLongA(button, GWL_STYLE, GetWindowLongA(button, GWL_STYLE) | BS_BITMAP);
            SendMessageA(button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmaps_[i]));
        }
    }
    HCURSOR arrow = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    moveCursor_ = LoadCursorA(ResourceModule(), MAKEINTRESOURCEA(moveCursorId));
    resizeCursor_ = LoadCursorA(ResourceModule(), MAKEINTRESOURCEA(resizeCursorId));
    if (!moveCursor_) moveCursor_ = arrow;
    if (!resizeCursor_) resizeCursor_ = arrow;
    HWND tabs = Item(kTabs);
    const char* names[3] = {"Fisheye Image #1", "Fisheye Image #2", "Fisheye Image #3"};
    for (size_t i = 0; i < images.size() && i < 3; ++i) {
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<char*>(names[i]);
        SendMessageA(tabs, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
    }
    return TRUE;
}

void CircleFitDialog::OnDestroy() {
    open_ = false;
    for (HBITMAP& bitmap : bitmaps_) {
        if (bitmap) DeleteObject(bitmap);
        bitmap = nullptr;
    }
    if (HWND frame = Item(kFrame); frame && framePrevious_) {
        SetWindowLongPtrA(frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(framePrevious_));
        RemovePropA(frame, "KuvoCircleFit");
    }
}

BOOL CircleFitDialog::OnCommand(UINT notifyCode, UINT controlId) {
    const int id = static_cast<int>(controlId);
    if (notifyCode == BN_CLICKED && id >= kUp && id <= kShrink) {
        switch (id) {
            case kUp:
                circle_.SetY(circle_.Y() + 1);
                break;
            case kDown:
                circle_.SetY(circle_.Y() - 1);
                break;
            case kRight:
                circle_.SetX(circle_.X() + 1);
                break;
            case kLeft:
                circle_.SetX(circle_.X() - 1);
                break;
            case kGrow:
                circle_.SetR(circle_.R() + 1);
                break;
            default:
                circle_.SetR(circle_.R() - 1);
                break;
        }
        RedrawFrame();
        return TRUE;
    }
    if (notifyCode == EN_KILLFOCUS && GetFocus() == Item(kFrame)) {
        SetFocus(Item(id));
    }
    if (notifyCode == EN_CHANGE && open_ && (id == kX || id == kY || id == kR)) {
        const int32_t value = GetItemNumber(id);
        const int32_t current = id == kX ? circle_.X() : id == kY ? circle_.Y() : circle_.R();
        // Typed values go in directly (not through the setter, which would rewrite the field
        // under the caret); the field's range check keeps them in range when it loses the focus.
        if (value != current) {
            CircleParams& base = circle_;
            if (id == kX) base.CircleParams::SetX(value);
            if (id == kY) base.CircleParams::SetY(value);
            if (id == kR) base.CircleParams::SetR(value);
            RedrawFrame();
        }
    }
    return ModalDialog::OnCommand(notifyCode, controlId);
}

INT_PTR CircleFitDialog::OnNotify(NMHDR* header) {
    if (header && header->idFrom == static_cast<UINT_PTR>(kTabs) &&
        header->code == static_cast<UINT>(TCN_SELCHANGE)) {
        shown_ = static_cast<int>(SendMessageA(Item(kTabs), TCM_GETCURSEL, 0, 0));
        RedrawFrame();
        return 1;
    }
    return 0;
}

void CircleFitDialog::OnOK() {
    if (!FieldsInRange({&xField_, &yField_, &rField_, &coverageField_}, false)) {
        return;
    }
    check = IsChecked(kCheck) ? 1 : 0;
    coverage = coverageField_.GetInt();
    ModalDialog::OnOK();
}

INT_PTR CircleFitDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ModalDialog::WindowProc(message, wParam, lParam);
}

void CircleFitDialog::PaintFrame(HDC dc) {
    RECT frame;
    GetClientRect(Item(kFrame), &frame);
    const Pixmap* image =
        shown_ >= 0 && static_cast<size_t>(shown_) < images.size() ? images[shown_] : nullptr;
    const int w = image ? image->GetWidth() : 0;
    const int h = image ? image->GetHeight() : 0;
    const CircleFitLayout layout = LayOutCircleFit(w, h, frame.right, frame.bottom, circle_);
    HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
    FillRect(dc, &frame, grey);
    DeleteObject(grey);
    if (!layout.hasImage || image->GetBytesPerPixel() != 4) {
        return;  // no photograph: the grey frame alone
    }
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, image->IsTopDown() ? -h : h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    SetStretchBltMode(dc, HALFTONE);
    StretchDIBits(dc, layout.left, layout.top, layout.width, layout.height, 0, 0, w, h, image->GetBits(),
                  &info, DIB_RGB_COLORS, SRCCOPY);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, layout.circle.left, layout.circle.top, layout.circle.right, layout.circle.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

void CircleFitDialog::ToView(kvIEvent* event) {
    ComPtr<kvIEvent> made(event);  // the new event's one reference ends here
    view_.HandleEvent(made.Get());
}

void CircleFitDialog::ShowViewCursor() {
    if (frameInside_ && view_.HasCursor()) {
        SetCursor(view_.ResizeCursor() ? resizeCursor_ : moveCursor_);
    }
}

void CircleFitDialog::FrameMouse(uint32_t code, LPARAM lParam, WPARAM keys) {
    const uint32_t buttons = ((keys & MK_CONTROL) ? 0x1 : 0) | ((keys & MK_LBUTTON) ? 0x10 : 0);
    ToView(new MouseEvent(code, nullptr,
                          Point(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))),
                          buttons));
}

// The pointer's first move over the frame (or a press there before any move): 'msev' 1. The view
// takes the keyboard focus, as a Framework window does, so that Ctrl alone switches its cursor:
// from another control of the dialog, but not from an edit, which the dialog would hand it
// straight back to (running the field's range check), nor while another window has it.
void CircleFitDialog::FrameEnters(HWND frame, LPARAM lParam, WPARAM keys) {
    frameInside_ = true;
    FrameMouse(1, lParam, keys);
    HWND focus = GetFocus();
    char name[16] = {};
    if (focus && focus != frame && GetAncestor(focus, GA_ROOT) == Window() &&
        !(GetClassNameA(focus, name, sizeof(name)) && lstrcmpiA(name, "Edit") == 0)) {
        SetFocus(frame);
    }
}

// 'msev' 2: the view clears its cursor.
void CircleFitDialog::FrameLeft(HWND frame) {
    frameInside_ = false;
    frameTracking_ = false;
    POINT at{0, 0};
    GetCursorPos(&at);
    ScreenToClient(frame, &at);
    const WPARAM keys = (GetKeyState(VK_CONTROL) < 0 ? MK_CONTROL : 0);
    FrameMouse(2, MAKELPARAM(at.x, at.y), keys);
}

LRESULT CALLBACK CircleFitDialog::FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* dialog = static_cast<CircleFitDialog*>(GetPropA(window, "KuvoCircleFit"));
    if (!dialog) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    // The frame's mouse and key messages reach the view as the Framework window's events.
    switch (message) {
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN: {
            const bool entering = !dialog->frameInside_;
            if (!dialog->frameTracking_ && GetCapture() != window) {
                TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, 0};
                dialog->frameTracking_ = TrackMouseEvent(&track) != FALSE;
            }
            if (entering) {
                dialog->FrameEnters(window, lParam, wParam);
            }
            if (message == WM_LBUTTONDOWN) {
                SetCapture(window);
                SetFocus(window);
                dialog->FrameMouse(4, lParam, wParam);
            } else if (!entering) {
                dialog->FrameMouse((wParam & MK_LBUTTON) ? 0x20 : 0x10, lParam, wParam);
            }
            dialog->ShowViewCursor();
            return 0;
        }
        case WM_LBUTTONUP: {
            ReleaseCapture();
            // A leave while the button was held waits for its release.
            POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            RECT client;
            GetClientRect(window, &client);
            if (dialog->frameInside_ && !PtInRect(&client, at)) {
                dialog->FrameLeft(window);
            }
            return 0;
        }
        case WM_MOUSELEAVE:
            dialog->frameTracking_ = false;
            if (GetCapture() != window && dialog->frameInside_) {
                dialog->FrameLeft(window);
            }
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            const uint32_t code = (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) ? 0x2 : 0x1;
            const uint32_t modifiers = (GetKeyState(VK_SHIFT) < 0 ? 0x200 : 0) |
                                       (GetKeyState(VK_MENU) < 0 ? 0x800 : 0) |
                                       (GetKeyState(VK_CONTROL) < 0 ? 0x1000 : 0);
            dialog->ToView(new KeyEvent(code, nullptr, static_cast<uint32_t>(wParam), modifiers));
            dialog->ShowViewCursor();
            break;  // the frame's own handling goes on
        }
        case WM_SETCURSOR:
            if (dialog->view_.HasCursor()) {
                SetCursor(dialog->view_.ResizeCursor() ? dialog->resizeCursor_ : dialog->moveCursor_);
                return TRUE;
            }
            break;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            dialog->PaintFrame(dc);
            EndPaint(window, &paint);
            return 0;
        }
        default:
            break;
    }
    return CallWindowProcA(dialog->framePrevious_, window, message, wParam, lParam);
}

BOOL StitcherPrefsDialog::OnInitDialog() {
    SetChecked(kCheck, check != 0);
    SetUp(coverageField_, Window(), kCoverage, 90, 360);
    SetUp(xField_, Window(), kX, 0, CircleParams::kMaxValue);
    SetUp(yField_, Window(), kY, 0, CircleParams::kMaxValue);
    SetUp(rField_, Window(), kR, 1, CircleParams::kMaxValue);
    coverageField_.SetInt(coverage);
    // An unset circle shows empty fields.
    if (x != 0) xField_.SetInt(x);
    if (y != 0) yField_.SetInt(y);
    if (r != 0) rField_.SetInt(r);
    return TRUE;
}

void StitcherPrefsDialog::OnOK() {
    // An unset circle keeps its empty fields (read as 0).
    if (!FieldsInRange({&xField_, &yField_, &rField_, &coverageField_}, true)) {
        return;
    }
    check = IsChecked(kCheck) ? 1 : 0;
    coverage = coverageField_.GetInt();
    x = xField_.GetInt();
    y = yField_.GetInt();
    r = rField_.GetInt();
    ModalDialog::OnOK();
}

}  // namespace kuvo
