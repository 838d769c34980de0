// kvoviewer's windows on a display of their own (screenshots.py): a panorama in full screen,
// taken from the screen and compared with the picture the engine rendered (its destination
// bitmap) in the middle of a black desktop; then the same panorama in a window, its view's
// rectangle against the same bitmap.
#include <windows.h>

#include <cstdio>
#include <string>

#include "ScreenshotHandshake.h"
#include "ViewerHarness.h"

using namespace kuvo::standalone;
using namespace kuvo::standalone::test;
namespace shots = kuvo::screenshots;

namespace {

// The engine's destination bitmap drawn into the picture at (left, top).
bool DrawDestination(KVOHANDLE engine, shots::Picture& picture, int left, int top) {
    intptr_t address = 0;
    if (kvoGetDestDibAddr(engine, &address) != KVO_OK || !address) return false;
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(address);
    const int bits = h->biBitCount, width = h->biWidth, height = std::abs(h->biHeight);
    if (bits != 24 && bits != 32) return false;
    const size_t stride = ((size_t(width) * size_t(bits) + 31) / 32) * 4;
    const uint8_t* rows = reinterpret_cast<const uint8_t*>(h) + h->biSize + 4 * h->biClrUsed;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rows + stride * size_t(h->biHeight < 0 ? y : height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = row + size_t(x) * size_t(bits / 8);
            picture.Fill(left + x, top + y, left + x + 1, top + y + 1,
                         uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
        }
    }
    return true;
}

void Settle(CRunnerView* view) {
    for (int i = 0; i < 5; ++i) {
        ViewerProgram::Pump();
        RedrawWindow(view->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
    GdiFlush();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    shots::SetFolder(argv[1]);
    const std::string path = std::string(argv[1]) + "\\screen shot.kvo";
    PanoramaSpec spec;
    spec.width = 512;
    spec.height = 1024;
    if (!WritePanorama(path, spec)) return 3;
    {
        ViewerProgram p("-f \"" + path + "\"", std::string(argv[1]) + "\\shots.ini");
        if (!p.Started() || !p.View()) return 4;
        Settle(p.View());
        const SIZE desktop = CMainFrame::DesktopSize();
        shots::Picture expected(desktop.cx, desktop.cy, 0x000000);
        const RECT view = CMainFrame::FullScreenViewRect();
        if (!DrawDestination(p.View()->engine, expected, view.left, view.top)) return 5;
        if (!shots::HandOver("fullscreen", {0, 0, desktop.cx, desktop.cy}, expected, &ViewerProgram::Pump))
            return 6;
        // Back to a window: the view fills the frame's client area.
        SendMessageA(p.View()->m_hWnd, WM_COMMAND, 55005, 0);
        SetWindowPos(p.FrameWindow(), HWND_TOP, 40, 40, 500, 400, SWP_SHOWWINDOW);
        Settle(p.View());
        RECT r;
        GetWindowRect(p.View()->m_hWnd, &r);
        shots::Picture window(r.right - r.left, r.bottom - r.top, 0x000000);
        if (!DrawDestination(p.View()->engine, window, 0, 0)) return 7;
        if (!shots::HandOver("window", r, window, &ViewerProgram::Pump)) return 8;
        p.Close();
    }
    return 0;
}
