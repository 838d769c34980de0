// The Open dialog on the screen with two shots added to the two-shot fisheye type and previews
// on: the slot strip's area of the screenshot must equal one paint of the strip by itself
// (screenshots.py compares them), so the previews, labels and selection frame reach the screen
// as the strip draws them, not covered or clipped by the system dialog around it.
#include <windows.h>
// windows.h first: the common dialogs need its types.
#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Bmp24.h"
#include "DialogDriver.h"
#include "ScreenshotHandshake.h"
#include "core/Workspace.h"
#include "data/Settings.h"
#include "ui/AboutPluginsDlg.h"
#include "ui/MixerDialogs.h"
#include "ui/OpenDlg.h"
#include "ui/PrefsDlg.h"

namespace {

using namespace kuvo;
using namespace kuvo::screenshots;

// Empties the thread's queue without waiting. Timer messages are taken out but not dispatched, so
// nothing driven by WM_TIMER can repaint a window between its forced redraw and the comparison.
void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message != WM_TIMER) DispatchMessageA(&msg);
}

// Draws the strip into a memory bitmap and copies the pixels out. Width and height come from the
// frame's right and bottom, so the frame has to start at 0,0.
Picture StripPaint(CSourceSlotStrip& strip) {
    RECT client = strip.GetFrameRect();
    // The frame's last row lies under the scroll bar's first.
    client.bottom -= 1;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = client.right;
    // A negative height makes the rows run from the top down, and 32-bit rows need no padding, so
    // bits[i] and picture.pixels[i] are the same pixel.
    info.bmiHeader.biHeight = -client.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC dc = CreateCompatibleDC(nullptr);
    uint32_t* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    strip.PaintTo(dc);
    // GDI may still hold drawing calls in a batch; they have to be carried out before the bits are
    // read directly.
    GdiFlush();
    Picture picture(client.right, client.bottom, 0);
    // The top byte of a 32-bit GDI pixel carries no colour, so it is masked off to keep it out of
    // the comparison.
    for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = bits[i] & 0x00FFFFFF;
    // A bitmap cannot be deleted while it is selected into a context, and deleting it frees the
    // bits, so the copy above comes first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return picture;
}

// The same off-screen capture as StripPaint, but over the full client area, whose left and top are
// zero by definition.
Picture BarPaint(CGradientProgressCtrl& bar) {
    RECT client;
    GetClientRect(bar.m_hWnd, &client);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = client.right;
    info.bmiHeader.biHeight = -client.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC dc = CreateCompatibleDC(nullptr);
    uint32_t* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessageA(bar.m_hWnd, WM_SETFONT, SendMessageA(bar.m_hWnd, WM_GETFONT, 0, 0), FALSE);
    bar.Paint(dc);
    GdiFlush();
    Picture picture(client.right, client.bottom, 0);
    for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = bits[i] & 0x00FFFFFF;
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return picture;
}

// For the eye only (run by hand with --look): the dialog's rectangle handed over with no
// expected picture worth comparing.
bool Look(const char* name, HWND dialog) {
    SetWindowPos(dialog, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    RECT r;
    GetWindowRect(dialog, &r);
    // RDW_UPDATENOW paints the dialog and its children before the call returns, so the handover
    // does not show a half-drawn window.
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump();
    return HandOver(name, r, Picture(1, 1, 0), Pump);
}

// A shot of a fisheye's look: a disc of a colour on black.
bool WriteShot(const std::string& path, uint8_t red, uint8_t green, uint8_t blue) {
    const int size = 256;
    std::vector<uint8_t> pixels(size_t(size) * size * 3, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int dx = x - size / 2, dy = y - size / 2;
            // The radius is 128 - 8 = 120: in the middle row x = 248 gives 120 * 120, which is not
            // greater, and is coloured; x = 249 stays black.
            if (dx * dx + dy * dy > (size / 2 - 8) * (size / 2 - 8)) continue;
            uint8_t* p = &pixels[(size_t(y) * size + x) * 3];
            // BMP pixels hold blue first. Blue grows downwards while red fades: for front.bmp at y
            // = 64 blue is 40 * 64 / 256 = 10 and red is 250 * 192 / 256 = 187.
            p[0] = uint8_t(blue * y / size);
            p[1] = green;
            p[2] = uint8_t(red * (size - y) / size);
        }
    return WriteBmp24(path, size, size, 3, [&](int32_t y) { return &pixels[size_t(y) * size * 3]; });
}

}  // namespace

// Exits with 0 when both comparisons hold, 1 when one fails, 2 without a folder argument and 3
// when a shot cannot be written. The pictures of --look do not change the result.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    SetFolder(argv[1]);
    const std::string folder = argv[1];
    if (!WriteShot(folder + "\\front.bmp", 250, 160, 40) || !WriteShot(folder + "\\back.bmp", 40, 120, 250))
        return 3;
    ComPtr<Workspace> workspace(new Workspace());
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    workspace->Initialize(Path(temp), "Kuvo Scenewright", 1, "1.1.0.0");
    Settings settings;
    settings.lastSceneType = FourCC("fish");
    settings.fileTypeBySceneType[FourCC("fish")] = FourCC("2hmi");
    settings.showPreviews = 1;
    bool ok = false;
    {
        testing::DialogDriver driver;
        COpenDlg dialog(workspace.Get(), &settings, folder, nullptr);
        // The steps are queued before DoModal, which does not return until one of them closes the
        // dialog.
        driver.Then([&](HWND system) {
            SetWindowPos(system, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
            // The file name box is either the edit control edt1 or the combo box cmb13, so
            // whichever one exists is used.
            HWND box = GetDlgItem(system, edt1) ? GetDlgItem(system, edt1) : GetDlgItem(system, cmb13);
            // Several names in one entry have to be quoted and separated by spaces.
            SetWindowTextA(box, "\"front.bmp\" \"back.bmp\"");
            HWND panel = GetParent(dialog.Strip().m_hWnd);
            SendMessageA(panel, WM_COMMAND, MAKEWPARAM(COpenDlg::kAddFilesId, BN_CLICKED),
                         LPARAM(GetDlgItem(panel, COpenDlg::kAddFilesId)));
            RedrawWindow(system, nullptr, nullptr,
                         RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            Pump();
            RECT screen = dialog.Strip().GetFrameRect();
            // Drops the same last row as StripPaint, so both pictures have the same height.
            screen.bottom -= 1;
            // A RECT is passed as two points, turning both corners from the strip's coordinates
            // into screen coordinates.
            MapWindowPoints(dialog.Strip().m_hWnd, nullptr, reinterpret_cast<POINT*>(&screen), 2);
            // The whole dialog too, for the eye (not compared).
            RECT whole;
            GetWindowRect(system, &whole);
            FILE* f = std::fopen((folder + "\\open_dialog.rect").c_str(), "w");
            if (f) {
                std::fprintf(f, "%ld %ld %ld %ld\n", whole.left, whole.top, whole.right - whole.left,
                             whole.bottom - whole.top);
                std::fclose(f);
            }
            // An unfilled slot fails the run before anything is handed over. The handover has to
            // happen while the dialog is still open.
            ok = dialog.Strip().AllSlotsFilled() &&
                 HandOver("open_strip", screen, StripPaint(dialog.Strip()), Pump);
            SendMessageA(system, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         LPARAM(GetDlgItem(system, IDCANCEL)));
        });
        dialog.DoModal();
    }
    const bool look = argc >= 3 && std::string(argv[2]) == "--look";
    // The Mixing dialog with a task's report: its bar on the screen against the bar's own paint.
    {
        std::vector<ComPtr<kvISceneType>> scenes;
        for (int i = 0; i < 2; ++i) {
            scenes.emplace_back(workspace->CreateScene(FourCC("flat"), "Exposure " + std::to_string(i)));
            if (scenes.back()) workspace->SelectScenes(scenes.back().Get(), 1);
        }
        testing::DialogDriver driver;
        CMixingDlg mixing(workspace.Get(), 0, 2, nullptr);
        CGradientProgressCtrl* bar = nullptr;
        driver.Then([&](HWND d) {
            SetWindowPos(d, HWND_TOP, 100, 100, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
            mixing.OnProgress("Mixing Exposure 0", 40);
            // OnProgress does not rely on the message loop here: the message is sent directly, so
            // the bar stands at its new value before the redraw.
            SendMessageA(d, CMixingDlg::kProgressMessage, 0, 0);
            bar = static_cast<CGradientProgressCtrl*>(
                CWnd::FromHandlePermanent(GetDlgItem(d, CMixingDlg::kProgressId)));
            RedrawWindow(d, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            Pump();
            RECT screen;
            GetWindowRect(GetDlgItem(d, CMixingDlg::kProgressId), &screen);
            // A failed strip comparison skips this one, and a missing bar object counts as a
            // failure.
            ok = ok && bar && HandOver("mixing_bar", screen, BarPaint(*bar), Pump);
            if (look) Look("mixing", d);
            // Reports the task's end by hand, which closes the dialog without waiting for the
            // queued mix.
            mixing.OnTaskFinished(kOk, nullptr);
        });
        mixing.DoModal();
        // The queued mix may still be using the scenes, so they are closed after the queue empties
        // or 200 * 25 ms = 5 seconds have passed.
        for (int i = 0; i < 200 && workspace->GetTaskCount(nullptr) > 0; ++i) Sleep(25);
        for (auto& scene : scenes)
            if (scene) workspace->CloseScenes(scene.Get());
    }
    if (look) {
        testing::DialogDriver driver;
        driver.Then([&](HWND d) {
            Look("select_mixer", d);
            PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
        });
        CSelectMixerDlg select(workspace.Get(), nullptr);
        select.DoModal();
        driver.Then([&](HWND d) {
            Look("about_plugins", d);
            PostMessageA(d, WM_COMMAND, IDOK, 0);
        });
        CAboutPluginsDlg about(workspace.Get(), nullptr);
        about.DoModal();
        for (int page = 0; page < 5; ++page) {
            driver.Then([&, page](HWND d) {
                HWND tab = GetDlgItem(d, CPrefsDlg::kTabId);
                // TCM_SETCURSEL moves the tab without sending TCN_SELCHANGE, so the notification
                // that makes the dialog change pages is sent by hand.
                SendMessageA(tab, TCM_SETCURSEL, WPARAM(page), 0);
                NMHDR change{tab, UINT_PTR(CPrefsDlg::kTabId), UINT(TCN_SELCHANGE)};
                SendMessageA(d, WM_NOTIFY, CPrefsDlg::kTabId, LPARAM(&change));
                Look(("prefs" + std::to_string(page)).c_str(), d);
                PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
            });
            CPrefsDlg prefs(workspace.Get(), &settings, nullptr);
            prefs.DoModal();
        }
    }
    // Comes after the dialogs and scenes that use the workspace are gone.
    workspace->Shutdown();
    return ok ? 0 : 1;
}
