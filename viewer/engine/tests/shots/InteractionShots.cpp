// Hot-spot targets and a popup label on the screen, for the screenshot check (screenshots.py): a
// view window whose painting draws the targets through the controller, the pointer resting on a
// hot spot until its label shows; against a picture of the background with each target icon drawn
// where its marker lies and the label's own rendering at the place the layout gives it.
//   viewer_interaction_shots.exe <handshake folder>
#include <windows.h>

#include "../FakeView.h"
#include "ScreenshotHandshake.h"
#include "engine/HostLayer.h"

using namespace kuvo;
using namespace kuvo::viewer;
using namespace kuvo::screenshots;

namespace {

constexpr COLORREF kBackground = RGB(40, 70, 110);
constexpr int kWidth = 400, kHeight = 300;

fake::FakeView* g_view = nullptr;
CUIController* g_controller = nullptr;

LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(window, &ps);
        HBRUSH brush = ::CreateSolidBrush(kBackground);
        RECT all{0, 0, kWidth, kHeight};
        ::FillRect(dc, &all, brush);
        ::DeleteObject(brush);
        if (g_controller) g_controller->DrawHotSpotTargets(dc);
        ::EndPaint(window, &ps);
        return 0;
    }
    if (message == WM_ERASEBKGND) return 1;
    return ::DefWindowProcA(window, message, wParam, lParam);
}

// What a window of this size shows when drawn by paint into a memory bitmap.
template <typename Paint>
Picture Render(int width, int height, Paint paint) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = ::CreateCompatibleDC(nullptr);
    HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    paint(dc);
    ::GdiFlush();
    Picture picture(width, height, 0);
    const auto* p = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = p[i] & 0xFFFFFF;
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    return picture;
}

bool TargetsAndLabel() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ViewProc;
    wc.lpszClassName = "KuvoShotView";
    wc.hCursor = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    ::RegisterClassA(&wc);
    HWND window = ::CreateWindowExA(WS_EX_TOPMOST, wc.lpszClassName, "", WS_POPUP | WS_CLIPCHILDREN, 100, 100,
                                    kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
    fake::FakeView view;
    view.output = RECT{0, 0, kWidth, kHeight};
    view.window = window;
    view.targetsShown = true;
    view.AddHotSpot(RECT{40, 40, 100, 100}, kMediaPanorama, "", 0);
    view.AddHotSpot(RECT{160, 40, 220, 100}, kMediaImage, "", 2);
    view.AddHotSpot(RECT{280, 40, 340, 100}, kMediaWave, "", 5);
    view.AddHotSpot(RECT{40, 180, 100, 240}, kMediaScript, "", 7);  // direction 7: no target
    view.AddHotSpot(RECT{250, 180, 390, 290}, kMediaPanorama,
                    "The great hall of the Supercalifragilisticexpialidocious castle", 4);
    CUIController controller(&view);
    controller.Init(15);
    controller.OnCreate();
    controller.OnSize(kWidth, kHeight);
    g_view = &view;
    g_controller = &controller;
    ::ShowWindow(window, SW_SHOW);
    // The pointer rests on the last hot spot for more than 100 ms: the label shows.
    const POINT rest{330, 200};
    controller.OnMouseMove(0, rest);
    view.now += 150;
    controller.OnTimer(101);
    HWND label = controller.HotMouse()->Label().Window();
    if (!label) return false;
    RECT labelRect;
    ::GetWindowRect(label, &labelRect);
    ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&labelRect), 2);

    Picture expected = Render(kWidth, kHeight, [&](HDC dc) {
        HBRUSH brush = ::CreateSolidBrush(kBackground);
        RECT all{0, 0, kWidth, kHeight};
        ::FillRect(dc, &all, brush);
        ::DeleteObject(brush);
        const int directions[] = {0, 2, 5, -1, 4};
        int i = 0;
        for (ItemNode* n = view.hotSpots.GetHead(); n; n = n->next, ++i) {
            const CHotSpot* hot = static_cast<CHotSpot*>(n->item);
            if (directions[i] < 0) continue;
            ::DrawIcon(dc, hot->marker[0] - 16, hot->marker[1] - 16,
                       CHotSpotMouseNavigator::TargetIcon(directions[i]));
        }
    });
    // The label: a one-pixel frame round its text as the static control draws it, at its place.
    const int lw = labelRect.right - labelRect.left, lh = labelRect.bottom - labelRect.top;
    const Picture labelPicture = Render(lw, lh, [&](HDC dc) {
        RECT frame{0, 0, lw, lh};
        ::FrameRect(dc, &frame, ::GetSysColorBrush(COLOR_WINDOWFRAME));
        ::SetViewportOrgEx(dc, 1, 1, nullptr);
        ::SendMessageA(label, WM_PRINTCLIENT, WPARAM(dc), PRF_CLIENT | PRF_ERASEBKGND);
    });
    for (int y = 0; y < lh; ++y)
        for (int x = 0; x < lw; ++x)
            expected.Fill(labelRect.left + x, labelRect.top + y, labelRect.left + x + 1,
                          labelRect.top + y + 1, labelPicture.pixels[size_t(y) * lw + x]);
    RECT screen;
    ::GetWindowRect(window, &screen);
    const bool ok = Handshake("targets", window, screen, expected);
    g_controller = nullptr;
    ::DestroyWindow(window);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    SetFolder(argv[1]);
    return TargetsAndLabel() ? 0 : 1;
}
