#include "ui/PaletteSnapper.h"

#include <algorithm>

namespace kuvo {

namespace {
// User-interface thread only, as the palettes are.
std::vector<HWND>& FrameList() {
    static std::vector<HWND> frames;
    return frames;
}
HWND mainWindow = nullptr;

void Forget(HWND frame) {
    auto& frames = FrameList();
    frames.erase(std::remove(frames.begin(), frames.end(), frame), frames.end());
}

bool Near(LONG a, LONG b) {
    return b - PaletteSnapper::kSnapDistance < a && a < b + PaletteSnapper::kSnapDistance;
}
}  // namespace

PaletteSnapper::PaletteSnapper() : Window(false) {}

PaletteSnapper::~PaletteSnapper() {
    // The frame belongs to the class library; it is let go, never destroyed, here.
    Detach();
}

void PaletteSnapper::SetMainWindow(HWND window) { mainWindow = window; }

const std::vector<HWND>& PaletteSnapper::Frames() { return FrameList(); }

void PaletteSnapper::Attach(HWND frame) {
    if (!frame) return;
    if (frame != GetHandle()) {
        Detach();
        Window::Attach(frame);
        last_ = RECT{0, 0, 0, 0};
    }
    // One entry a frame, however often its palette is activated.
    Forget(frame);
    FrameList().insert(FrameList().begin(), frame);
}

HWND PaletteSnapper::Detach() {
    HWND frame = Window::Detach();
    if (frame) Forget(frame);
    return frame;
}

LRESULT PaletteSnapper::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MOVE) Snap();
    LRESULT result = Window::HandleMessage(window, message, wParam, lParam);
    // The base lets the window go on WM_DESTROY; so does the list.
    if (message == WM_DESTROY) Detach();
    return result;
}

void PaletteSnapper::SnapTo(const RECT& previous, const RECT& other, RECT& current) {
    const LONG width = previous.right - previous.left, height = previous.bottom - previous.top;
    RECT& c = current;
    const RECT& o = other;
    if (c.top < o.bottom + kSnapDistance && c.bottom > o.top - kSnapDistance) {
        if (Near(c.left, o.left))
            c.left = o.left;
        else if (Near(c.right, o.left))
            c.left = o.left - width;
        else if (Near(c.right, o.right))
            c.left = o.right - width;
        else if (Near(c.left, o.right))
            c.left = o.right;
    }
    // With the new left and the old right, as the horizontal step left them.
    if (c.left < o.right + kSnapDistance && c.right > o.left - kSnapDistance) {
        if (Near(c.top, o.top))
            c.top = o.top;
        else if (Near(c.bottom, o.top))
            c.top = o.top - height;
        else if (Near(c.bottom, o.bottom))
            c.top = o.bottom - height;
        else if (Near(c.top, o.bottom))
            c.top = o.bottom;
    }
    c.right = c.left + width;
    c.bottom = c.top + height;
}

void PaletteSnapper::Snap() {
    HWND frame = GetHandle();
    if (busy_ || !frame) return;
    busy_ = true;
    RECT current;
    ::GetWindowRect(frame, &current);
    const LONG width = current.right - current.left, height = current.bottom - current.top;
    RECT previous = last_;
    if (previous.left == 0 && previous.top == 0 && previous.right == 0 && previous.bottom == 0) {
        previous = RECT{0, 0, width, height};
    } else {
        // A resize: the recorded place takes the present size, so the frame is not moved by it.
        if (previous.right - previous.left != width) previous.right = previous.left + width;
        if (previous.bottom - previous.top != height) previous.bottom = previous.top + height;
    }

    const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SnapTo(previous, screen, current);
    HWND main = mainWindow ? mainWindow : GetWindow(frame, GW_OWNER);
    RECT other;
    if (main && main != frame && ::GetWindowRect(main, &other)) SnapTo(previous, other, current);
    // A later rectangle wins: a palette beside another stays there even near the screen's edge.
    const std::vector<HWND> frames = FrameList();
    for (HWND palette : frames)
        if (palette != frame && IsWindow(palette) && ::GetWindowRect(palette, &other))
            SnapTo(previous, other, current);

    SetWindowPos(frame, nullptr, current.left, current.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    last_ = current;
    busy_ = false;
}

}  // namespace kuvo
