#pragma once
// What the drawing tests share: a shown 640 x 480 host window, its messages pumped (timers left
// to the test), the back buffer's and the window's pixels, the renderer's own frame of a content
// file, the road's panorama spec.
#include <windows.h>

#include <vector>

#include "EngineHost.h"
#include "api/ContentSource.h"
#include "render/Output.h"

namespace kuvo::viewer::enginetest {

inline constexpr int kWidth = 640, kHeight = 480;

// Every message but the timers (the test gives those).
inline void Pump() {
    MSG msg;
    for (int round = 0; round < 3; ++round) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message != WM_TIMER) DispatchMessageA(&msg);
        Sleep(5);
    }
}

inline HWND ShownWindow() {
    HWND window = NewHostWindow(WS_POPUP | WS_VISIBLE, kWidth, kHeight);
    UpdateWindow(window);
    return window;
}

// The back buffer's pixels as 0xRRGGBB, top row first (32 or 24 bits).
inline std::vector<uint32_t> Pixels(const BITMAPINFO* dib, int* width = nullptr, int* height = nullptr) {
    const BITMAPINFOHEADER& h = dib->bmiHeader;
    const int w = h.biWidth, rows = h.biHeight < 0 ? -h.biHeight : h.biHeight, bytes = h.biBitCount / 8;
    if (width) *width = w;
    if (height) *height = rows;
    const int stride = (w * bytes + 3) & ~3;
    const uint8_t* bits = reinterpret_cast<const uint8_t*>(dib) + h.biSize + 4 * h.biClrUsed;
    std::vector<uint32_t> out(size_t(w) * rows);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* row = bits + size_t(h.biHeight < 0 ? y : rows - 1 - y) * stride;
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = row + x * bytes;
            out[size_t(y) * w + x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
    return out;
}

// What the window shows, read back through GDI, as 0xRRGGBB.
inline std::vector<uint32_t> Screen(HWND window, int width = kWidth, int height = kHeight) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP section = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, section);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    GdiFlush();
    std::vector<uint32_t> out(static_cast<uint32_t*>(bits),
                              static_cast<uint32_t*>(bits) + size_t(width) * height);
    for (uint32_t& p : out) p &= 0xFFFFFF;
    SelectObject(memory, old);
    DeleteObject(section);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    return out;
}

// The frame the renderer draws of the content in a 640 x 480 output, independently of the
// engine's windows: the content read again from the file, the render output over it.
class ReferenceOutput : public COutput {
public:
    RECT* GetOutputRect(RECT* out) override {
        *out = RECT{0, 0, kWidth, kHeight};
        return out;
    }
};

inline std::vector<uint32_t> ReferenceFrame(const std::string& path) {
    CContentReader reader(0, 0);
    EXPECT_EQ(reader.LoadFile(path.c_str(), 32, 0), kOk);
    CContentSource source(reader);
    source.Refresh();
    ReferenceOutput output;
    output.SetContent(&source);
    EXPECT_EQ(output.SetSrcImage(0), 0);
    EXPECT_EQ(output.Render(), 0);
    const OutputBitmap& d = output.Destination();
    std::vector<uint32_t> out(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = d.Pixels() + size_t(y) * d.Stride() + x * d.BytesPerPixel();
            out[size_t(y) * kWidth + x] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    return out;
}

inline size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return a.size() + b.size();
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

// The pixels that differ between what the window shows and the picture. A DirectDraw blit reaches
// the screen through the system's own queue, after the paint has returned: the window is read
// again for a while (two seconds at most) until it shows the picture.
inline size_t ScreenDiffers(HWND window, const std::vector<uint32_t>& picture) {
    size_t n = 0;
    for (int i = 0; i < 40; ++i) {
        n = Differing(Screen(window), picture);
        if (n == 0) break;
        Pump();
        Sleep(50);
    }
    return n;
}

inline kit::ContentSpec RoadSpec() {
    kit::ContentSpec spec;
    spec.name = "Road";
    // Two hemispheres, the back one below the front one.
    spec.width = 256;
    spec.height = 512;
    return spec;
}

inline const BITMAPINFO* DestDib(KVOHANDLE h) {
    intptr_t address = 0;
    if (TheEngine().kvoGetDestDibAddr(h, &address) != 0) return nullptr;
    return reinterpret_cast<const BITMAPINFO*>(address);
}

inline bool TickUntil(HWND window, UINT message) {
    for (int i = 0; i < 500; ++i) {
        SendMessageA(window, WM_TIMER, 200, 0);
        Pump();
        for (const Sent& s : g_sent)
            if (s.message == message) return true;
        Sleep(10);
    }
    return false;
}

}  // namespace kuvo::viewer::enginetest
