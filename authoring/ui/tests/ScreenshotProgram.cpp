// The gradient bar as the screen shows it after a run of small position changes, each of which
// repainted only its band and changed digits: the screenshot must equal one full paint of the
// final position (screenshots.py compares them). A cell or band left out of a repaint would
// leave an old digit or an old bar end on the screen.
#include <windows.h>
// windows.h first: commctrl.h needs its types.
#include <commctrl.h>

#include "ScreenshotHandshake.h"
#include "ui/GradientProgressCtrl.h"

namespace {

using namespace kuvo::screenshots;

void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message != WM_TIMER) DispatchMessageA(&msg);
}

// The control's own full paint of its client area.
Picture FullPaint(kuvo::CGradientProgressCtrl& bar, int width, int height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC dc = CreateCompatibleDC(nullptr);
    uint32_t* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    bar.Paint(dc);
    GdiFlush();
    Picture picture(width, height, 0);
    for (int i = 0; i < width * height; ++i) picture.pixels[size_t(i)] = bits[i] & 0x00FFFFFF;
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return picture;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    SetFolder(argv[1]);
    INITCOMMONCONTROLSEX init = {sizeof init, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&init);
    HWND host = CreateWindowExA(WS_EX_TOOLWINDOW, "Static", "progress screenshot", WS_POPUP | WS_VISIBLE, 100,
                                100, 240, 60, nullptr, nullptr, nullptr, nullptr);
    HWND control = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 20, 20, 200, 20, host,
                                   reinterpret_cast<HMENU>(1006), nullptr, nullptr);
    HFONT font = CreateFontA(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, "Tahoma");
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    kuvo::CGradientProgressCtrl bar;
    if (!bar.SubclassDlgItem(1006, kuvo::CWnd::FromHandle(host))) return 3;
    bar.SetStyle(kuvo::CGradientProgressCtrl::kHorizontalGradient);
    bar.SetShowText(true);
    UpdateWindow(host);
    Pump();
    // Steps as a running task reports them, each shown before the next.
    for (int position = 1; position <= 64; position += position < 30 ? 1 : 3) {
        bar.SetPos(position);
        UpdateWindow(control);
        Pump();
    }
    bar.SetPos(58);
    UpdateWindow(control);
    Pump();
    RECT screen;
    GetWindowRect(control, &screen);
    const bool ok = HandOver("progress", screen, FullPaint(bar, 200, 20), Pump);
    DestroyWindow(host);
    DeleteObject(font);
    return ok ? 0 : 1;
}
