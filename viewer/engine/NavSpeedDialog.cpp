/*
 * Builds a dialog template in memory and runs a modeless dialog with one slider on it. Create
 * stores the speed before it makes the window, because OnInitDialog puts that value into the
 * slider. Closing copies the slider's position back, so GetPos answers with or without a window.
 */
#include "engine/NavSpeedDialog.h"

#include <commctrl.h>

#include <cstring>

namespace kuvo::viewer {

namespace {

constexpr DWORD kDialogStyle = 0x90C800C0;  // popup, visible, caption, system menu, modal frame, set font

void Text(std::vector<WORD>& out, const char* text) {
    // Template text is 16-bit; widening byte by byte suits the plain ASCII texts used here.
    for (const char* p = text; *p; ++p) out.push_back(WORD(static_cast<unsigned char>(*p)));
    out.push_back(0);
}

void Align(std::vector<WORD>& out) {
    // Each item must begin on a DWORD boundary, so an odd number of words gets one more.
    if (out.size() % 2) out.push_back(0);
}

void Dword(std::vector<WORD>& out, DWORD value) {
    out.push_back(LOWORD(value));
    out.push_back(HIWORD(value));
}

void Item(std::vector<WORD>& out, DWORD style, short x, short y, short cx, short cy, WORD id, const char* cls,
          WORD atom, const char* text) {
    Align(out);
    Dword(out, style);
    Dword(out, 0);  // extended style
    out.push_back(WORD(x));
    out.push_back(WORD(y));
    out.push_back(WORD(cx));
    out.push_back(WORD(cy));
    out.push_back(id);
    // A class is given by name, or as 0xFFFF followed by a predefined class atom.
    if (cls) {
        Text(out, cls);
    } else {
        out.push_back(0xFFFF);
        out.push_back(atom);
    }
    Text(out, text);
    out.push_back(0);  // no creation data
}

}  // namespace

std::vector<WORD> CNavSpeedDialog::Template() {
    std::vector<WORD> t;
    Dword(t, kDialogStyle);
    Dword(t, 0);
    // Must equal the number of Item calls below.
    t.push_back(3);  // items
    t.push_back(0);
    t.push_back(0);
    t.push_back(187);
    t.push_back(43);
    t.push_back(0);  // no menu
    t.push_back(0);  // the dialog class
    Text(t, "Navigation Speed");
    // Point size and font name must be present because the dialog style includes the set-font bit.
    t.push_back(8);
    Text(t, "MS Sans Serif");
    Item(t, WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_BOTH | TBS_NOTICKS, 7, 23, 173, 13, kNavSpeedSliderId,
         TRACKBAR_CLASSA, 0, "Slider1");
    Item(t, WS_CHILD | WS_VISIBLE | SS_LEFT, 7, 7, 22, 8, 0xFFFF, nullptr, 0x0082, "Slower");
    Item(t, WS_CHILD | WS_VISIBLE | SS_LEFT, 160, 7, 20, 8, 0xFFFF, nullptr, 0x0082, "Faster");
    return t;
}

CNavSpeedDialog::~CNavSpeedDialog() {
    // The wrapper lets go of the control before the dialog window takes it down.
    if (slider_.m_hWnd) slider_.Detach();
    if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

BOOL CNavSpeedDialog::Create(CWnd* view, int speed) {
    // The slider's window class must be registered before a template naming it is used, or
    // creation fails.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&controls);
    view_ = view;
    speed_ = speed;
    // Kept in a member, so the data outlives the call that reads it.
    template_ = Template();
    return CreateIndirect(reinterpret_cast<const DLGTEMPLATE*>(template_.data()), view);
}

BOOL CNavSpeedDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    if (slider_.m_hWnd) slider_.Detach();
    slider_.Attach(::GetDlgItem(m_hWnd, kNavSpeedSliderId));
    slider_.SetRange(0, 100, FALSE);
    slider_.SetPos(speed_);
    return TRUE;
}

void CNavSpeedDialog::OnCancel() {
    if (slider_.m_hWnd) {
        speed_ = slider_.GetPos();  // closing keeps the last speed
        slider_.Detach();
    }
    CDialog::OnCancel();
    // A modeless dialog is ended by DestroyWindow; the test covers a window that is already gone.
    if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

int CNavSpeedDialog::GetPos() const { return slider_.m_hWnd ? slider_.GetPos() : speed_; }

void CNavSpeedDialog::SetPos(int value) {
    speed_ = value;
    if (slider_.m_hWnd) slider_.SetPos(value);
}

}  // namespace kuvo::viewer
