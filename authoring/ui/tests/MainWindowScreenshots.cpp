// The main window on the screen (screenshots.py): the real application object with the real
// plug-ins starts its frame, the main command's two sample shots are opened and stitched, and
// the three paint palettes float beside the frame. Each picture is compared with one made here,
// not read back from the window:
// - stitched: the image view, against the frame the kernel last drew for the stitched scene;
// - brushes: the Brushes palette's grid, against the brushes' own previews put into their cells
//   on the button face, the selected one framed in black;
// - foreground, background: each swatch of the Color palette, inside its frame lines, against
//   the colour the workspace holds (set as a colour picker plug-in sets it).
//   main_window_screenshots <work folder> <folder of front.jpg and back.jpg>
#include <windows.h>

#include <cstring>

#include "MainWindowSupport.h"
#include "ScreenshotHandshake.h"
#include "core/ScenePreview.h"
#include "core/Workspace.h"
#include "ui/BrushesBar.h"
#include "ui/ImageView.h"
#include "ui/StartupShots.h"

namespace {

using namespace kuvo;
using namespace kuvo::screenshots;

void Pump() { kuvo::testing::PumpAll(); }

// The screen rectangle of the client rectangle r of window, shrunk by inset on every side.
RECT OnScreen(HWND window, RECT r, int inset) {
    ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return RECT{r.left + inset, r.top + inset, r.right - inset, r.bottom - inset};
}

RECT ClientOnScreen(HWND window) {
    RECT r;
    ::GetClientRect(window, &r);
    return OnScreen(window, r, 0);
}

uint32_t Rgb(const ColorValue& c) { return uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue; }

// A 32-bit pixel (bytes blue, green, red, alpha) as 0x00RRGGBB.
uint32_t PixelAt(const Pixmap& pixmap, int x, int y) {
    uint32_t v;
    std::memcpy(&v, pixmap.GetPixelAddress(x, y), 4);
    return v & 0xFFFFFF;
}

void FloatAt(CControlBar& bar, int x, int y) {
    if (CWnd* floating = bar.GetParentFrame())
        floating->SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The kernel's last frame of the image view, top row first.
bool KernelFrame(Workspace* ws, Picture& picture) {
    ScenePreview* preview = ws->GetPreview();
    if (!preview || !preview->Host()) return false;
    ComPtr<kvIImage> frame;
    if (preview->Host()->GetImage(frame.Put()) < 0 || !frame) return false;
    int32_t w = 0, h = 0, rowBytes = 0;
    uint8_t* bits = nullptr;
    frame->GetWidth(&w);
    frame->GetHeight(&h);
    frame->GetRowBytes(&rowBytes);
    frame->GetBits(&bits);
    if (!bits || w != picture.width || h != picture.height) return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t v;
            std::memcpy(&v, bits + size_t(y) * size_t(rowBytes) + size_t(x) * 4, 4);
            picture.pixels[size_t(y) * size_t(w) + size_t(x)] = v & 0xFFFFFF;
        }
    return true;
}

// The grid as its rules draw it: the background, each brush's preview at its cell's corner, the
// selected cell's 2-pixel frame in black, seen from the top row.
Picture ExpectedGrid(const CBrushesBar& grid, int width, int height) {
    const Size cell = grid.GetCellSize();
    const int columns = cell.width > 0 ? width / cell.width : 1;
    Picture picture(width, height, grid.GetBackgroundColor() & 0xFFFFFF);
    const int top = cell.height * grid.GetTopRow();
    for (int i = 0; i < grid.GetItemCount(); ++i) {
        const BufferPixmap& preview = grid.GetItem(i)->GetPreview();
        const int x0 = (i % columns) * cell.width, y0 = (i / columns) * cell.height - top;
        for (int y = 0; y < preview.GetHeight(); ++y)
            for (int x = 0; x < preview.GetWidth(); ++x)
                picture.Fill(x0 + x, y0 + y, x0 + x + 1, y0 + y + 1, PixelAt(preview, x, y));
    }
    const int s = grid.GetSelected();
    if (s >= 0 && s < grid.GetItemCount()) {
        const int x0 = (s % columns) * cell.width, y0 = (s / columns) * cell.height - top;
        const int w = cell.width, h = cell.height;
        picture.Fill(x0, y0, x0 + 2, y0 + h, 0);
        picture.Fill(x0 + w - 2, y0, x0 + w, y0 + h, 0);
        picture.Fill(x0 + 2, y0, x0 + w - 2, y0 + 2, 0);
        picture.Fill(x0 + 2, y0 + h - 2, x0 + w - 2, y0 + h, 0);
    }
    return picture;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    SetFolder(argv[1]);
    String shots = argv[2];
    for (char& c : shots)
        if (c == '/') c = '\\';
    CMainFrame* frame = kuvo::testing::Frame();
    if (!frame) return 3;
    CAuthoringApp& app = kuvo::testing::App();
    Workspace* ws = app.GetWorkspace();
    frame->SetWindowPos(nullptr, 0, 0, 800, 600, SWP_NOZORDER);
    // The start-up picture goes at a click (this program's pump lets no timer tick through).
    if (app.Splash().m_hWnd) app.Splash().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);
    if (app.Splash().m_hWnd) return 8;
    // Four brushes, the third chosen; all three palettes float to the right of the frame.
    CBrushesBar& brushes = frame->BrushesBar();
    const uint8_t face[4] = {uint8_t(brushes.GetBackgroundColor()),
                             uint8_t(brushes.GetBackgroundColor() >> 8),
                             uint8_t(brushes.GetBackgroundColor() >> 16), 0};
    const uint32_t sizes[4][2] = {{3, 100}, {9, 60}, {17, 100}, {30, 20}};
    for (const auto& size : sizes) {
        ComPtr<Brush> brush(new Brush(face, size[0], size[1], Size(0, 0)));
        brushes.AddItem(brush.Get());
    }
    brushes.Select(2);
    for (UINT command : {kCmdShowPaintTools, kCmdShowBrushes, kCmdShowColor}) {
        CControlBar& bar = command == kCmdShowPaintTools ? static_cast<CControlBar&>(frame->PaintToolsBar())
                           : command == kCmdShowBrushes  ? static_cast<CControlBar&>(brushes)
                                                         : static_cast<CControlBar&>(frame->ColorBar());
        if (!::IsWindowVisible(bar.m_hWnd)) frame->SendMessage(WM_COMMAND, command, 0);
    }
    FloatAt(frame->ColorBar(), 820, 40);
    FloatAt(brushes, 820, 200);
    FloatAt(frame->PaintToolsBar(), 820, 440);
    // As a colour picker plug-in sets them, through the host interface.
    const ColorValue fore{200, 40, 60}, back{20, 120, 220};
    static_cast<kvIWorkspace*>(ws)->SetForegroundColor(&fore);
    static_cast<kvIWorkspace*>(ws)->SetBackgroundColor(&back);
    // The main command's scene: the two shots as a 2-Shot Fisheye scene, stitched at once.
    StartupShots options;
    options.sceneType = FourCC("2hmi");
    options.shots = {shots + "\\front.jpg", shots + "\\back.jpg"};
    if (!OpenStartupShots(app, options)) return 5;
    ComPtr<kvISceneType> scene(ws->GetScene(0));
    const bool stitched = kuvo::testing::PumpUntil(
        [&] {
            ComPtr<kvIImage> sphere;
            return ws->GetTaskCount(nullptr) == 0 && scene &&
                   scene->GetKindImage(FourCC("vsph"), sphere.Put()) >= 0 && sphere;
        },
        60000);
    if (!stitched) return 6;
    ::RedrawWindow(frame->m_hWnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    for (CControlBar* bar :
         {static_cast<CControlBar*>(&brushes), static_cast<CControlBar*>(&frame->ColorBar()),
          static_cast<CControlBar*>(&frame->PaintToolsBar())})
        ::RedrawWindow(bar->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    kuvo::testing::PumpUntil([] { return false; }, 500);
    bool ok = true;

    // The image view: the kernel's own frame of the stitched scene.
    HWND view = frame->GetImageView()->m_hWnd;
    const RECT viewRect = ClientOnScreen(view);
    Picture drawn(viewRect.right - viewRect.left, viewRect.bottom - viewRect.top, 0);
    if (!KernelFrame(ws, drawn)) return 7;
    ok = HandOver("stitched", viewRect, drawn, Pump) && ok;

    // The brush grid.
    HWND grid = ::GetDlgItem(brushes.m_hWnd, CBrushesBar::kGridId);
    const RECT gridRect = ClientOnScreen(grid);
    ok = HandOver("brushes", gridRect,
                  ExpectedGrid(brushes, gridRect.right - gridRect.left, gridRect.bottom - gridRect.top),
                  Pump) &&
         ok;

    // The swatches, inside the inner frame line of each (2 pixels in, then its 1-pixel line).
    CColorBar& bar = frame->ColorBar();
    ColorValue shownFore{}, shownBack{};
    ws->GetForegroundColor(&shownFore);
    ws->GetBackgroundColor(&shownBack);
    const RECT foreSwatch = bar.SwatchRect(0), backSwatch = bar.SwatchRect(1);
    const RECT foreInside = OnScreen(bar.m_hWnd, foreSwatch, 3);
    // The background swatch lies under the foreground one: its strip below the foreground's.
    RECT backStrip = OnScreen(bar.m_hWnd, backSwatch, 3);
    RECT foreFull = OnScreen(bar.m_hWnd, foreSwatch, 0);
    if (foreFull.bottom > backStrip.top) backStrip.top = foreFull.bottom;
    if (backStrip.bottom - backStrip.top < 2) return 4;
    for (const auto& [name, rect, colour] : {std::make_tuple("foreground", foreInside, Rgb(shownFore)),
                                             std::make_tuple("background", backStrip, Rgb(shownBack))}) {
        const Picture expected(rect.right - rect.left, rect.bottom - rect.top, colour);
        ok = HandOver(name, rect, expected, Pump) && ok;
    }
    // Nothing is kept: the scene is not asked about when the window closes.
    scene->SetModified(0);
    scene.Reset();
    frame->SendMessage(WM_CLOSE);
    Pump();
    return ok ? 0 : 1;
}
