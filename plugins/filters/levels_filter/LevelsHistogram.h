#pragma once
// The histogram picture of the levels dialog: the histogram of the preview image for the
// selected channel on a logarithmic scale, a grey ramp below it, and five triangular handles that
// show and edit the selected channel's levels record (input black, gamma and input white below
// the histogram; output black and white below the ramp). Only the pixels inside the fisheye
// circle (or the two stacked circles) of the preview are counted. The control is a Framework
// window over the dialog's static control; it listens to that window's own paint, mouse and key
// events.
#include <windows.h>

#include <cstdint>

#include "basic/graphic/Pixmap.h"
#include "basic/graphic/Window.h"
#include "dialogs/EventControl.h"

namespace kuvo {

// The dialog's record of its selected channel, as the histogram reads and changes it.
class LevelsValues {
public:
    virtual ~LevelsValues() = default;
    virtual int32_t GetInputBlack() = 0;
    virtual float GetGamma() = 0;
    virtual int32_t GetInputWhite() = 0;
    virtual int32_t GetOutputBlack() = 0;
    virtual int32_t GetOutputWhite() = 0;
    virtual void SetInputBlack(int32_t value) = 0;
    virtual void SetGamma(float value) = 0;
    virtual void SetInputWhite(int32_t value) = 0;
    virtual void SetOutputBlack(int32_t value) = 0;
    virtual void SetOutputWhite(int32_t value) = 0;
};

enum LevelHandle {
    kInputBlackHandle,
    kGammaHandle,
    kInputWhiteHandle,
    kOutputBlackHandle,
    kOutputWhiteHandle
};

// Per-component fractions of the counted pixels: bins[0] red, [1] green, [2] blue.
class ChannelHistogram {
public:
    // Stores the source (borrowed) and counts it.
    void SetSource(const Pixmap* source);
    // Counts the pixels inside the image circle: centre (W / 2 - 0.5) on both axes, radius
    // W / 2 - 1; an image that is not square is tested against the same circle in each half of
    // its height. A source that is not 'BGRA', or one with no pixel inside, leaves every bin 0.
    void Compute();
    float Bin(int component, int value) const { return bins_[component][value]; }
    uint32_t Count() const { return count_; }

private:
    const Pixmap* source_ = nullptr;
    float bins_[3][256] = {};
    uint32_t count_ = 0;
};

class LevelsHistogram : public EventControl {
public:
    static constexpr uint32_t kLeftButton = 0x10;

    LevelsHistogram() = default;
    ~LevelsHistogram() override;

    // Takes over the dialog's control: the Framework window over it, the arrow cursor, and this
    // control as the listener of every mouse code, paint (0x200) and every key code.
    kvResult Attach(HWND control);
    // Gives the control back (before its window goes).
    void Detach();
    // The Framework window over the control (its event source delivers the events).
    kuvo::Window& ControlWindow() { return window_; }
    // Asks the window to repaint all of it.
    void Invalidate();
    // Erase and draw handles 0, 1, 2 / 3, 4 on a fresh drawing context of the window.
    void RedrawInputHandles();
    void RedrawOutputHandles();

    // The source (borrowed): counts it and sets the ranges of all four channels.
    void SetImage(const Pixmap* source);
    void SetValues(LevelsValues* values) { values_ = values; }
    // 0 "RGB" (its histogram counted again from the source's current pixels), 1 red, 2 green,
    // 3 blue.
    void SetChannel(int channel);
    int Channel() const { return channel_; }
    void SetBackground(COLORREF colour) { background_ = colour; }

    float GetBinValue(int channel, int i) const;
    void UpdateRange(int channel);
    float RangeMax(int channel) const { return max_[channel]; }
    float RangeMin(int channel) const { return min_[channel]; }
    // The column's share of the inner height, 0..1, on the logarithmic scale of the channel's
    // range. A channel whose values are all equal shows full columns where pixels were counted
    // and none elsewhere.
    float ColumnFraction(int channel, int i) const;

    // The handle's position 0..255 on the scale.
    int32_t GetHandleValue(int handle) const;
    // Where the handle is drawn in a client rectangle.
    RECT GetHandleRect(int handle, const RECT& client) const;

    // The pointer, in client coordinates of the client rectangle.
    void OnMouseDown(int32_t x, int32_t y, uint32_t buttons, const RECT& client);
    void OnMouseUp(uint32_t buttons);
    // True when a value changed (the caller redraws the output handles for handles 3 and 4, the
    // input handles otherwise).
    bool OnMouseMove(int32_t x, int32_t y);
    void OnMouseLeave() { active_ = -1; }
    // Digit keys are consumed.
    static bool ConsumesKey(uint32_t keyCode) { return keyCode >= '0' && keyCode <= '9'; }
    int ActiveHandle() const { return active_; }

    // Draws the whole control into the client rectangle of the drawing context.
    void Paint(HDC dc, const RECT& client);
    void DrawHandle(HDC dc, int handle, const RECT& client);
    void EraseHandle(HDC dc, int handle);
    // Where the handle was last drawn (empty before).
    RECT LastHandleRect(int handle) const { return lastRect_[handle]; }

protected:
    // The Framework's events: paint, the left button's drag of a handle, leaving ends a drag,
    // digit keys are consumed.
    kvResult OnPaint(kvIWindowEvent* event) override;
    kvResult OnMouseDown(kvIMouseEvent* event) override;
    kvResult OnMouseUp(kvIMouseEvent* event) override;
    kvResult OnMouseMove(kvIMouseEvent* event) override;
    kvResult OnMouseLeave(kvIMouseEvent* event) override;
    kvResult OnKeyDown(kvIKeyEvent* event) override;
    kvResult OnKeyUp(kvIKeyEvent* event) override;

private:
    RECT Client() const;
    kvResult OnKey(kvIKeyEvent* event);
    void RedrawHandles(int first, int last);

    kuvo::Window window_;
    bool attached_ = false;
    ChannelHistogram channels_;
    ChannelHistogram composite_;
    const Pixmap* source_ = nullptr;
    LevelsValues* values_ = nullptr;
    int channel_ = 0;
    COLORREF background_ = RGB(255, 255, 255);
    int active_ = -1;
    int32_t dragX_ = 0, dragY_ = 0, dragStart_ = 0;
    RECT lastRect_[5] = {};
    float max_[4] = {-9999.0f, -9999.0f, -9999.0f, -9999.0f};
    float min_[4] = {9999.0f, 9999.0f, 9999.0f, 9999.0f};
};

}  // namespace kuvo
