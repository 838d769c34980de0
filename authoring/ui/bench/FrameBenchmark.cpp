// How fast the main window is with a stitched panorama, a measurement and not a test:
// - a drop: two shots dropped on the frame as a 2-Shot Fisheye scene, from the drop to the
//   stitched scene drawn in the image view, against the headless road's stitch of the same shots
//   (kvo_road.exe beside this program; the aim: within that stitch time plus 1 s);
// - repaint: the kernel drawing the stitched scene into a 1000 x 700 image view (aim: under 16 ms);
// - drag: the view dragged with the mouse, each move drawn before the next (aim: 30 moves a second
//   or more).
// It runs the program's own application object (the main window tests' support) in the program
// folder beside the plug-ins, on a screen that holds a frame around a 1000 x 700 view (1280 x 1024;
// frame_bench.sh beside it makes the shots and the display and runs it):
//   scripts/wine-run.sh build/x86_64/stage/Scenewright/frame_benchmark.exe <front> <back> <scratch>
// with the shots and the scratch folder as Windows paths (Z:\...).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "MainWindowSupport.h"
#include "basic/graphic/BufferPixmap.h"
#include "core/ScenePreview.h"
#include "core/Workspace.h"
#include "runtime/ImageObject.h"
#include "ui/ImageView.h"

using namespace kuvo;
using namespace kuvo::testing;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The drop menu's item whose text is the 2-Shot Fisheye type, in any submenu.
UINT FindItem(HMENU menu, const char* text) {
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        if (HMENU sub = GetSubMenu(menu, i)) {
            if (UINT id = FindItem(sub, text)) return id;
            continue;
        }
        char item[256] = {};
        GetMenuStringA(menu, UINT(i), item, int(sizeof item), MF_BYPOSITION);
        if (std::strstr(item, text)) return GetMenuItemID(menu, i);
    }
    return 0;
}

// The road's own stitch time of the shots ("stitch 2.05 s" among its stages), or -1.
double RoadStitchSeconds(const std::string& front, const std::string& back, const std::string& out) {
    CreateDirectoryA(out.c_str(), nullptr);
    const std::string output = out + "\\road.txt";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE file =
        CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    STARTUPINFOA start = {sizeof start};
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = file;
    start.hStdError = file;
    PROCESS_INFORMATION info = {};
    std::string command =
        "\"" + ProgramDir() + "\\kvo_road.exe\" \"" + front + "\" \"" + back + "\" \"" + out + "\"";
    const BOOL made =
        CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &info);
    CloseHandle(file);
    if (!made) return -1;
    WaitForSingleObject(info.hProcess, 300000);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    FILE* f = std::fopen(output.c_str(), "r");
    if (!f) return -1;
    char line[512];
    double seconds = -1;
    while (std::fgets(line, sizeof line, f))
        if (const char* at = std::strstr(line, "stitch ")) std::sscanf(at, "stitch %lf", &seconds);
    std::fclose(f);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: frame_benchmark <front shot> <back shot> <scratch folder>\n");
        return 2;
    }
    const std::string front = argv[1], back = argv[2], scratch = argv[3];
    CMainFrame* frame = Frame();
    if (!frame) return 3;
    Workspace* ws = App().GetWorkspace();
    if (App().Splash().m_hWnd) App().Splash().DestroyWindow();
    // The image view 1000 x 700: the frame grows by what the view lacks.
    HWND view = frame->GetImageView()->m_hWnd;
    RECT client, outer;
    GetClientRect(view, &client);
    frame->GetWindowRect(&outer);
    frame->SetWindowPos(nullptr, 0, 0, (outer.right - outer.left) + 1000 - client.right,
                        (outer.bottom - outer.top) + 700 - client.bottom, SWP_NOZORDER);
    PumpAll();
    GetClientRect(view, &client);

    // The drop, stitched as a drop of the settings' auto-stitch choice is.
    ProgramSettings().autoStitchOnLoad = 1;
    TestMainFrame::Chooser() = [](HMENU menu) { return FindItem(menu, "2-Shot"); };
    const auto dropped = Clock::now();
    frame->SendMessage(WM_DROPFILES, WPARAM(MakeDrop({front, back})), 0);
    ComPtr<kvISceneType> scene(ws->GetSceneCount() ? ws->GetScene(ws->GetSceneCount() - 1) : nullptr);
    if (!scene) {
        std::fprintf(stderr, "the drop made no scene\n");
        return 4;
    }
    // Shown: stitched, and the kernel has drawn since (each drawing is a new displayed frame).
    ComPtr<kvIImage> sphere, before;
    Clock::time_point stitchedAt{}, shownAt{};
    const bool shown = PumpUntil(
        [&] {
            ComPtr<kvIImage> displayed;
            ws->GetDisplayedImage(displayed.Put());
            if (ws->GetTaskCount(nullptr) != 0 || !sphere) {
                if (ws->GetTaskCount(nullptr) == 0) scene->GetKindImage(FourCC("vsph"), sphere.Put());
                if (!sphere) {
                    before = displayed;
                    return false;
                }
                stitchedAt = Clock::now();
            }
            // A drawing since the last look counts; none within a second means it came before
            // the stitch's end was seen, which is then the time.
            if (displayed.Get() != before.Get()) {
                shownAt = Clock::now();
                return true;
            }
            if (Seconds(stitchedAt, Clock::now()) < 1) return false;
            shownAt = stitchedAt;
            return true;
        },
        300000);
    const double dropSeconds = Seconds(dropped, shownAt);
    if (!shown) {
        std::fprintf(stderr, "the dropped scene was not shown stitched within five minutes\n");
        return 5;
    }
    int32_t w = 0, h = 0;
    sphere->GetWidth(&w);
    sphere->GetHeight(&h);
    const double road = RoadStitchSeconds(front, back, scratch);
    std::printf(
        "drop: two shots shown stitched (%d x %d 'vsph') after %.2f s; the road's stitch %.2f s "
        "(aim: within %.2f s)\n",
        w, h, dropSeconds, road, road + 1);

    // Repaints of the stitched scene, then of a panorama of 4096 x 2048 pixels: a 'vsph' of two
    // 2048-pixel discs (a pattern), as the scene's image.
    ScenePreview* preview = ws->GetPreview();
    auto repaints = [&](const char* what) {
        std::vector<double> paints;
        for (int i = 0; i < 40; ++i) {
            const auto t0 = Clock::now();
            preview->Redraw();
            GdiFlush();
            paints.push_back(Seconds(t0, Clock::now()) * 1000);
        }
        std::sort(paints.begin(), paints.end());
        std::printf("repaint of %s: %ld x %ld view, median %.1f ms, slowest %.1f ms (aim: under 16 ms)\n",
                    what, client.right, client.bottom, paints[paints.size() / 2], paints.back());
    };
    repaints("the stitched scene");
    auto* large = new BufferPixmap(2048, 4096, kFormatBGRA);
    for (int32_t y = 0; y < 4096; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(large->GetPixelAddress(0, y));
        for (int32_t x = 0; x < 2048; ++x)
            row[x] = 0xFF000000u | uint32_t((x / 64 + y / 64) % 2 ? 0x8090A0 : 0x304050);
    }
    ComPtr<kvIImage> panorama(new ImageObject(large, true));
    scene->SetKindImage(FourCC("vsph"), panorama.Get());
    ws->SetCurrentScene(nullptr, FourCC("proj"), 0);
    ws->SetCurrentScene(scene.Get(), FourCC("proj"), 0);
    PumpAll();
    repaints("a 4096 x 2048 panorama");

    // A drag across the view, each move drawn before the next one.
    const int moves = 60;
    const int cx = client.right / 2, cy = client.bottom / 2;
    SendMessageA(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(cx, cy));
    const auto t0 = Clock::now();
    for (int i = 1; i <= moves; ++i) {
        SendMessageA(view, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(cx + 4 * i, cy + (i % 2)));
        UpdateWindow(view);
        GdiFlush();
    }
    const double dragSeconds = Seconds(t0, Clock::now());
    SendMessageA(view, WM_LBUTTONUP, 0, MAKELPARAM(cx + 4 * moves, cy));
    std::printf("drag: %d moves in %.2f s, %.0f frames a second (aim: 30 or more)\n", moves, dragSeconds,
                moves / dragSeconds);

    scene->SetModified(0);
    scene.Reset();
    sphere.Reset();
    frame->SendMessage(WM_CLOSE);
    PumpAll();
    return 0;
}
