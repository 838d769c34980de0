// The test frame on the screen, for the screenshot check (screenshots.py): the splitter with its
// two views and the bar between them, against the picture the frame's layout says it shows.
//   mfc_screenshots.exe <handshake folder>
#include <windows.h>

#include "ScreenshotHandshake.h"
#include "TestFrame.h"

using namespace kuvo;
using namespace kuvo::mfctest;
using namespace kuvo::screenshots;

namespace {

uint32_t Rgb(COLORREF c) {
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

// A window's client rectangle in the coordinates of the picture, whose origin is the screen point.
RECT ClientIn(HWND window, POINT origin) {
    RECT r;
    GetClientRect(window, &r);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
    OffsetRect(&r, -origin.x, -origin.y);
    return r;
}

RECT WindowIn(HWND window, POINT origin) {
    RECT r;
    GetWindowRect(window, &r);
    OffsetRect(&r, -origin.x, -origin.y);
    return r;
}

bool FrameShot() {
    TestFrame* frame = OpenTestFrame();
    if (!frame) return false;
    RECT screen;
    GetWindowRect(frame->splitter.m_hWnd, &screen);
    const POINT origin{screen.left, screen.top};
    Picture expected(screen.right - screen.left, screen.bottom - screen.top, Rgb(GetSysColor(COLOR_BTNFACE)));
    // The bar between the panes: raised edges on both sides.
    const CRect bar = frame->splitter.GetColumnBarRect(0);
    expected.Fill(bar.left, bar.top, bar.left + 1, bar.bottom, Rgb(GetSysColor(COLOR_3DHILIGHT)));
    expected.Fill(bar.right - 1, bar.top, bar.right, bar.bottom, Rgb(GetSysColor(COLOR_3DSHADOW)));
    // Each pane: its one-pixel border, then what its view draws.
    HWND left = frame->splitter.GetPane(0, 0)->m_hWnd, right = frame->splitter.GetPane(0, 1)->m_hWnd;
    const uint32_t border = Rgb(GetSysColor(COLOR_WINDOWFRAME));
    for (HWND pane : {left, right}) {
        const RECT w = WindowIn(pane, origin);
        expected.Fill(w.left, w.top, w.right, w.bottom, border);
    }
    const RECT l = ClientIn(left, origin), r = ClientIn(right, origin);
    expected.Fill(l.left, l.top, l.right, l.bottom, Rgb(kLeftColour));
    expected.Fill(r.left, r.top, r.right, r.bottom, Rgb(kRightColour));
    const int cx = r.left + (r.right - r.left) / 2, cy = r.top + (r.bottom - r.top) / 2;
    expected.Fill(cx - 10, cy - 10, cx + 10, cy + 10, 0xFFFFFF);
    const bool ok = Handshake("frame", frame->m_hWnd, screen, expected);
    CloseTestFrame();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    SetFolder(argv[1]);
    App();
    return FrameShot() ? 0 : 1;
}
