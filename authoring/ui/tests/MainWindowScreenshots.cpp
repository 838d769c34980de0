// The main window on the screen (screenshots.py): the real application object with the real
// plug-ins starts its frame, the Color palette floats with colours a plug-in set, and each swatch
// on the screen must be the colour the workspace holds, inside the swatch's frame lines: the
// expected pictures are filled from the workspace's colours, not read back from the window.
#include <windows.h>

#include "MainWindowSupport.h"
#include "ScreenshotHandshake.h"
#include "core/Workspace.h"

namespace {

using namespace kuvo;
using namespace kuvo::screenshots;

void Pump() { kuvo::testing::PumpAll(); }

// The screen rectangle of the client rectangle r of window, shrunk by inset on every side.
RECT OnScreen(HWND window, RECT r, int inset) {
    ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return RECT{r.left + inset, r.top + inset, r.right - inset, r.bottom - inset};
}

uint32_t Rgb(const ColorValue& c) { return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    SetFolder(argv[1]);
    CMainFrame* frame = kuvo::testing::Frame();
    if (!frame) return 3;
    Workspace* ws = kuvo::testing::App().GetWorkspace();
    frame->SetWindowPos(nullptr, 0, 0, 800, 600, SWP_NOZORDER);
    CColorBar& bar = frame->ColorBar();
    if (!::IsWindowVisible(bar.m_hWnd)) frame->SendMessage(WM_COMMAND, kCmdShowColor, 0);
    // As a colour picker plug-in sets them, through the host interface.
    const ColorValue fore{200, 40, 60}, back{20, 120, 220};
    static_cast<kvIWorkspace*>(ws)->SetForegroundColor(&fore);
    static_cast<kvIWorkspace*>(ws)->SetBackgroundColor(&back);
    Pump();
    if (CWnd* floating = bar.GetParentFrame())
        floating->SetWindowPos(nullptr, 820, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ::RedrawWindow(frame->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ::RedrawWindow(bar.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Pump();
    ColorValue shownFore{}, shownBack{};
    ws->GetForegroundColor(&shownFore);
    ws->GetBackgroundColor(&shownBack);
    // Inside the inner frame line of each swatch (2 pixels in, then its 1-pixel line).
    const RECT foreSwatch = bar.SwatchRect(0), backSwatch = bar.SwatchRect(1);
    const RECT foreInside = OnScreen(bar.m_hWnd, foreSwatch, 3);
    // The background swatch lies under the foreground one: its strip below the foreground's.
    RECT backStrip = OnScreen(bar.m_hWnd, backSwatch, 3);
    RECT foreFull = OnScreen(bar.m_hWnd, foreSwatch, 0);
    if (foreFull.bottom > backStrip.top) backStrip.top = foreFull.bottom;
    if (backStrip.bottom - backStrip.top < 2) return 4;
    bool ok = true;
    for (const auto& [name, rect, colour] : {std::make_tuple("foreground", foreInside, Rgb(shownFore)),
                                             std::make_tuple("background", backStrip, Rgb(shownBack))}) {
        const Picture expected(rect.right - rect.left, rect.bottom - rect.top, colour);
        ok = HandOver(name, rect, expected, Pump) && ok;
    }
    frame->SendMessage(WM_CLOSE);
    Pump();
    return ok ? 0 : 1;
}
