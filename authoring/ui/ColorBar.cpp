/*
 * Keeps a local copy of two paint colours in step with the Workspace, the edit fields and the
 * swatches. A change made here starts with Read, alters or exchanges the copies, sends both back
 * through Push and invalidates the swatches it touched. Clicking a swatch decides which colour
 * Active returns, and the fields and the colour dialog edit that one. Two echoes are stopped:
 * pushing_ silences Refresh during a Push, and OnComponentChange ignores a field whose number is
 * already stored.
 */
#include "ui/ColorBar.h"

#include <commdlg.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/Workspace.h"
#include "ui/PixmapDrawing.h"

namespace kuvo {

namespace {

void FrameRectangle(HDC dc, const RECT& r) {
    HBRUSH black = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    ::FrameRect(dc, &r, black);
}

uint16_t Component(const ColorValue& c, int i) { return i == 0 ? c.red : i == 1 ? c.green : c.blue; }
void SetComponent(ColorValue& c, int i, uint16_t v) { (i == 0 ? c.red : i == 1 ? c.green : c.blue) = v; }

}  // namespace

BEGIN_MESSAGE_MAP(CColorBar, CPaletteDialogBar)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_BN_CLICKED(CColorBar::kSelectButton, OnSelect)
ON_EN_CHANGE(CColorBar::kRedEdit, OnRedChange)
ON_EN_CHANGE(CColorBar::kGreenEdit, OnGreenChange)
ON_EN_CHANGE(CColorBar::kBlueEdit, OnBlueChange)
END_MESSAGE_MAP()

CColorBar::CColorBar(Workspace* workspace) : workspace_(workspace) {}

CColorBar::~CColorBar() {
    if (swapBitmap_) ::DeleteObject(swapBitmap_);
}

BOOL CColorBar::Create(CWnd* parent, UINT style, UINT id) {
    if (!CDialogBar::Create(parent, kTemplate, style, id)) return FALSE;
    swapBitmap_ = LoadBitmapResource(kSwapBitmap);
    if (swapBitmap_) SendDlgItemMessage(kSwapPicture, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(swapBitmap_));
    Read();
    ShowEdits();
    return TRUE;
}

void CColorBar::Read() {
    // Without a Workspace the copies keep their last values, at first white over black.
    if (!workspace_) return;
    workspace_->GetForegroundColor(&foreground_);
    workspace_->GetBackgroundColor(&background_);
}

void CColorBar::Push() {
    if (!workspace_) return;
    // The two setters run one after the other. If the first one led to a Refresh that was not held
    // off, its Read would fetch the old background over the new one before that was sent, and a
    // Swap would lose a colour.
    pushing_ = true;
    workspace_->SetForegroundColor(&foreground_);
    workspace_->SetBackgroundColor(&background_);
    pushing_ = false;
}

void CColorBar::ShowEdits() {
    if (!m_hWnd) return;
    const ColorValue shown = Active();
    const int ids[3] = {kRedEdit, kGreenEdit, kBlueEdit};
    for (int i = 0; i < 3; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", int(Component(shown, i)));
        // Setting a field's text can raise EN_CHANGE at once; OnComponentChange then finds the
        // number it already holds and returns.
        SetDlgItemText(ids[i], text);
    }
}

RECT CColorBar::SwatchRect(int swatch) const {
    RECT r = {0, 0, 0, 0};
    HWND frame = ::GetDlgItem(m_hWnd, swatch == 0 ? kForegroundFrame : kBackgroundFrame);
    // A missing frame gives an empty rectangle, which no click can hit.
    if (!frame) return r;
    ::GetWindowRect(frame, &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void CColorBar::RepaintSwatch(int swatch) {
    if (!m_hWnd) return;
    RECT r = SwatchRect(swatch);
    ::InvalidateRect(m_hWnd, &r, TRUE);
}

void CColorBar::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    Read();
    // The background first: the foreground lies over it.
    for (int swatch = 1; swatch >= 0; --swatch) {
        const RECT full = SwatchRect(swatch);
        const ColorValue& c = swatch == 0 ? foreground_ : background_;
        if (swatch == active_) FrameRectangle(dc, full);
        // The black frame is one pixel wide, so the inset of two leaves a one-pixel gap between
        // the active frame and the colour's own.
        RECT inner = {full.left + 2, full.top + 2, full.right - 2, full.bottom - 2};
        HBRUSH fill = ::CreateSolidBrush(RGB(uint8_t(c.red), uint8_t(c.green), uint8_t(c.blue)));
        ::FillRect(dc, &inner, fill);
        ::DeleteObject(fill);
        FrameRectangle(dc, inner);
    }
    ::EndPaint(m_hWnd, &ps);
}

void CColorBar::OnLButtonDown(UINT flags, CPoint point) {
    const RECT fore = SwatchRect(0), back = SwatchRect(1);
    RECT swap = {0, 0, 0, 0};
    if (HWND picture = ::GetDlgItem(m_hWnd, kSwapPicture)) {
        ::GetWindowRect(picture, &swap);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&swap), 2);
    }
    int active = active_;
    // The foreground is tested first because it is drawn on top: a click where the swatches
    // overlap belongs to it.
    if (::PtInRect(&fore, point)) {
        active = 0;
    } else if (::PtInRect(&back, point)) {
        active = 1;
    } else if (::PtInRect(&swap, point)) {
        Swap();
        return;
    } else {
        Default();
        return;
    }
    if (active != active_) {
        active_ = active;
        RepaintSwatch(0);
        RepaintSwatch(1);
        ShowEdits();
    }
}

void CColorBar::OnLButtonDblClk(UINT flags, CPoint point) {
    const RECT fore = SwatchRect(0), back = SwatchRect(1);
    // The first click of the pair has already made this swatch active, so OnSelect changes the
    // colour that was clicked.
    if (::PtInRect(&fore, point) || ::PtInRect(&back, point)) OnSelect();
    Default();
}

bool CColorBar::PickColor(COLORREF& chosen) {
    // Static, so the user's custom colours last from one opening of the dialog to the next.
    static COLORREF custom[16] = {};
    CHOOSECOLORA choice = {};
    choice.lStructSize = sizeof choice;
    choice.hwndOwner = m_hWnd;
    // The dialog always starts on black.
    choice.rgbResult = 0;
    choice.lpCustColors = custom;
    choice.Flags = CC_RGBINIT;
    if (!::ChooseColorA(&choice)) return false;
    chosen = choice.rgbResult;
    return true;
}

void CColorBar::OnSelect() {
    COLORREF chosen = 0;
    if (!PickColor(chosen)) return;
    // Messages still run while the dialog is open, so the pair is read again; otherwise Push could
    // send back an outdated other colour.
    Read();
    Active() = ColorValue{GetRValue(chosen), GetGValue(chosen), GetBValue(chosen)};
    Push();
    RepaintSwatch(active_);
    ShowEdits();
}

void CColorBar::Swap() {
    Read();
    std::swap(foreground_, background_);
    RepaintSwatch(0);
    RepaintSwatch(1);
    Push();
    ShowEdits();
}

void CColorBar::OnComponentChange(int component) {
    const int ids[3] = {kRedEdit, kGreenEdit, kBlueEdit};
    CString text;
    GetDlgItemText(ids[component], text);
    // An empty field or one without a leading number counts as 0.
    const int value = std::atoi(text.GetString());
    if (value == int(Component(Active(), component))) return;
    if (value < 0) {
        SetDlgItemText(ids[component], "0");
    } else if (value < 256) {
        Read();
        SetComponent(Active(), component, uint16_t(value));
        Push();
    } else {
        // The corrected text comes back through EN_CHANGE, and that nested call stores it: typing
        // 300 puts 255 in the field, which then takes the branch above.
        SetDlgItemText(ids[component], "255");
    }
    RepaintSwatch(active_);
}

void CColorBar::SetForeground(const ColorValue& colour) {
    Read();
    foreground_ = colour;
    // Without a window the colour stays in the local copy and is not pushed.
    if (m_hWnd) {
        RepaintSwatch(0);
        Push();
        ShowEdits();
    }
}

void CColorBar::SetBackground(const ColorValue& colour) {
    Read();
    background_ = colour;
    if (m_hWnd) {
        RepaintSwatch(1);
        Push();
        ShowEdits();
    }
}

void CColorBar::Refresh() {
    if (pushing_) return;
    Read();
    ShowEdits();
    RepaintSwatch(0);
    RepaintSwatch(1);
}

}  // namespace kuvo
