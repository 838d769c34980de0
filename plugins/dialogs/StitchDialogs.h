#pragma once
// The stitchers' dialogs: "Stitch Parameters" (template 102), where the user fits the lens circle
// over the fisheye photographs, and the stitcher preferences (template 111). Both only edit the
// values the caller hands in; the caller reads them back after IDOK.
#include <vector>

#include "basic/graphic/Pixmap.h"
#include "dialogs/CircleFit.h"
#include "dialogs/ModalDialog.h"
#include "dialogs/NumberField.h"

namespace kuvo {

class CircleFitDialog : public ModalDialog {
public:
    enum {
        kTabs = 1001,
        kUp = 1003,
        kDown = 1004,
        kRight = 1005,
        kLeft = 1006,
        kGrow = 1007,
        kShrink = 1008,
        kCheck = 1009,
        kCoverage = 1010,
        kFrame = 1011,
        kX = 1012,
        kY = 1013,
        kR = 1014
    };
    explicit CircleFitDialog(HWND parent, uint16_t templateId = 102);
    ~CircleFitDialog() override;

    // The circle: its setters keep the number fields in step once the dialog is open.
    CircleParams& Circle() { return circle_; }
    int32_t coverage = 180;
    uint8_t check = 0;
    // The photographs, one tab each (borrowed; at most three).
    std::vector<const Pixmap*> images;
    // The library's arrow bitmaps for the buttons kUp..kShrink, and its move and resize cursors
    // (the three-shot library numbers them otherwise). A resource that cannot be loaded leaves
    // the button's text, or the system arrow for a cursor.
    uint16_t arrowBitmaps[6] = {106, 103, 105, 104, 108, 107};
    uint16_t moveCursorId = 109, resizeCursorId = 110;
    void UseThreeShotResources() {
        const uint16_t ids[6] = {109, 106, 108, 107, 104, 103};
        for (int i = 0; i < 6; ++i) arrowBitmaps[i] = ids[i];
        moveCursorId = 102;
        resizeCursorId = 105;
    }
    HBITMAP ArrowBitmap(int i) const { return bitmaps_[i]; }
    HCURSOR MoveCursor() const { return moveCursor_; }
    HCURSOR ResizeCursor() const { return resizeCursor_; }

    BOOL OnInitDialog() override;
    void OnDestroy() override;
    BOOL OnCommand(UINT notifyCode, UINT controlId) override;
    INT_PTR OnNotify(NMHDR* header) override;
    void OnOK() override;
    INT_PTR WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    int ShownImage() const { return shown_; }
    const CircleFitView& View() const { return view_; }

private:
    class FieldCircle : public CircleParams {
    public:
        explicit FieldCircle(CircleFitDialog* dialog) : dialog_(dialog) {}
        void SetR(int32_t r) override;
        void SetX(int32_t x) override;
        void SetY(int32_t y) override;

    private:
        CircleFitDialog* dialog_;
    };
    void Show(NumberField& field, int32_t value);
    void RedrawFrame();
    void PaintFrame(HDC dc);
    static LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The frame's input as the Framework window raises it, to the view.
    void ToView(kvIEvent* event);
    void FrameMouse(uint32_t code, LPARAM lParam, WPARAM keys);
    void FrameEnters(HWND frame, LPARAM lParam, WPARAM keys);
    void FrameLeft(HWND frame);
    void ShowViewCursor();

    FieldCircle circle_{this};
    CircleFitView view_{&circle_};
    NumberField coverageField_, xField_, yField_, rField_;
    int shown_ = 0;
    bool open_ = false;
    WNDPROC framePrevious_ = nullptr;
    bool frameInside_ = false;    // the pointer is over the frame (an enter was raised)
    bool frameTracking_ = false;  // the system tells the frame when the pointer leaves
    HBITMAP bitmaps_[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    HCURSOR moveCursor_ = nullptr, resizeCursor_ = nullptr;
};

class StitcherPrefsDialog : public ModalDialog {
public:
    enum { kCheck = 1009, kCoverage = 1010, kX = 1012, kY = 1013, kR = 1014 };
    explicit StitcherPrefsDialog(HWND parent, uint16_t templateId = 111) : ModalDialog(templateId, parent) {}
    int32_t x = 0, y = 0, r = 0, coverage = 180;
    uint8_t check = 0;
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    NumberField coverageField_, xField_, yField_, rField_;
};

}  // namespace kuvo
