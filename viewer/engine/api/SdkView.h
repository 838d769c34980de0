#pragma once
// The top view of an engine instance: the notifications of drawing and viewing sent to the host
// (it may veto a render, take over the paint, edit the view and the initial view, keep the
// background or the idle logo from being drawn), painting into a draw window of the host's, and
// an output rectangle the host chooses. The hot-spot, media and script view layers go between
// this view and the DirectDraw layer.
#include "api/DDView.h"

namespace kuvo::viewer {

// Where the top view sends its notifications: the instance, which keeps the host's table.
class HostNotifier {
public:
    virtual LRESULT Notify(UINT message, LPARAM lParam) const = 0;

protected:
    ~HostNotifier() = default;
};

class CHLSdkView : public CDDView {
    DECLARE_DYNAMIC(CHLSdkView)
public:
    explicit CHLSdkView(const HostNotifier& host) : host_(host) {}

    void SetPTRZ(int inRadians, kvoPTRZ* view) override;
    kvoPTRZ* GetInitialPTRZ(kvoPTRZ* out, int inRadians) override;
    int SetSrcImage(int flags) override;
    RECT* GetOutputRect(RECT* out) override;
    int Render() override;
    int RealizePalette(CDC* dc) override;
    void DrawIdleLogo(CDC* dc, int x, int y) override;
    int RefineIdle() override;
    std::string GetLogoBitmapPath() override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    void OnPaint() override;

    // The host's draw window (null: the attached window) and output rectangle (null: the
    // client rectangle); a new rectangle resizes the output.
    void SetDrawWindow(HWND window) { drawWindow_ = window; }
    HWND DrawWindow() const { return drawWindow_; }
    void SetWindowRect(const RECT* rect);
    // The content's palette mode (attach): with it, or with usePalette, painting stays in the
    // attached window.
    int paletteMode = 0;

private:
    // Draws the overlays alone (the host painted) or the whole output, between 29954 and 29955.
    void PaintInto(CDC& dc, const RECT& rect);

    const HostNotifier& host_;
    HWND drawWindow_ = nullptr;
    RECT outputRect_{};
    int outputRectSet_ = 0;
};

}  // namespace kuvo::viewer
