// The scene preview's paint-mode repaint of a dab-sized part of a 1600 x 1200 canvas with a
// selection outlined: what a paint tool's stroke costs on screen after its dabs. A measurement,
// not a test.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "basic/graphic/BufferPixmap.h"
#include "core/ScenePreview.h"
#include "runtime/ImageObject.h"

using namespace kuvo;
using Clock = std::chrono::steady_clock;

static double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

int main() {
    HWND view = CreateWindowExA(0, "STATIC", "view", WS_POPUP | WS_VISIBLE, 0, 0, 1600, 1200, nullptr,
                                nullptr, nullptr, nullptr);
    auto* canvas = new BufferPixmap(1600, 1200, kFormatBGRA);
    BufferPixmap mask(1600, 1200, kFormat8);
    for (int32_t y = 0; y < 1200; ++y) {
        std::memset(canvas->GetPixelAddress(0, y), 90, 1600 * 4);
        std::memset(mask.GetPixelAddress(0, y), y >= 300 && y < 900 ? 1 : 0, 1600);
    }
    ComPtr<kvIImage> image(new ImageObject(canvas, true));
    ComPtr<ScenePreview> preview(new ScenePreview);
    preview->SetWindow(view);
    preview->SetMaskPixmap(&mask);
    preview->ShowImage(image.Get());
    preview->SetPaintMode(1);
    UpdateWindow(view);
    auto t0 = Clock::now();
    for (int i = 0; i < 50; ++i) {
        const RECT part{1000 + i, 800, 1005 + i, 805};
        InvalidateRect(view, &part, FALSE);
        UpdateWindow(view);
    }
    std::printf("paint-mode repaint of a 5 x 5 part: %.2f ms (mean of 50)\n", Ms(t0, Clock::now()) / 50);
    preview->SetPaintMode(0);
    preview.Reset();
    DestroyWindow(view);
    return 0;
}
