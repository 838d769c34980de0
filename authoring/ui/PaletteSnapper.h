#pragma once
// Snapping of the floating palette frames: a palette's frame that is moved within 15 pixels of
// an edge of the screen, of the main window or of another palette's frame is placed on that
// edge. The snapper takes over the frame's window messages as a Framework window.
#include <windows.h>

#include <vector>

#include "basic/graphic/Window.h"

namespace kuvo {

class PaletteSnapper : public Window {
public:
    // The distance below which an edge snaps.
    static constexpr int32_t kSnapDistance = 15;

    PaletteSnapper();
    ~PaletteSnapper() override;

    // The frame becomes the tracked window and the first of the palette frames; its messages
    // come here from then on. Null changes nothing.
    void Attach(HWND frame) override;
    HWND Detach() override;
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    // After the frame moved: snaps it against the screen, the main window and every other
    // palette frame, in this order, and moves it there keeping its size.
    void Snap();
    // One rectangle: `current` (the frame's present place, with the size of `previous`) is moved
    // onto an edge of `other` within the snap distance, horizontally and then vertically.
    static void SnapTo(const RECT& previous, const RECT& other, RECT& current);

    // The main window whose edges palettes snap to; the frame's owner when none is set.
    static void SetMainWindow(HWND window);
    // The frames of every palette, the one activated last first.
    static const std::vector<HWND>& Frames();

private:
    RECT last_ = {0, 0, 0, 0};
    bool busy_ = false;
};

}  // namespace kuvo
