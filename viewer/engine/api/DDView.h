#pragma once
// The DirectDraw output layer: the frame goes to the screen by a blit from an off-screen
// surface instead of through GDI. DirectDraw comes from the system folder's ddraw.dll at run
// time; whenever it is missing, refuses a step, does not match the content's pixels or is
// switched off, every operation takes the GDI path of the layers below. The renderer draws
// into the back buffer as always (so the bitmap hosts read by its address holds the frame), and
// the rows are copied into the locked surface before the blit.
#include <ddraw.h>

#include "api/OurView.h"
#include "object/Unknown.h"

namespace kuvo::viewer {

class CDDView : public COurView {
    DECLARE_DYNAMIC(CDDView)
public:
    CDDView();
    ~CDDView() override;

    int ResizeOutput(int width, int height, int recreate) override;
    int Render() override;
    int RealizePalette(CDC* dc) override;
    int DrawOverlays(CDC* dc, const RECT& rect) override;
    void OnPaint() override;
    virtual void DrawOutputDD(CDC* dc, const RECT& rect);

    // The host's switch (kvoSetDDEnable): on again only where DirectDraw could be made.
    void SetDirectDrawEnabled(int enable) { ddEnabled_ = enable && ddAvailable_ ? 1 : 0; }
    int DirectDrawEnabled() const { return ddEnabled_; }
    int DirectDrawAvailable() const { return ddAvailable_; }
    bool HasPrimarySurface() const { return bool(primary_); }
    // The display's pixel format: its bits per pixel, or at 16 bits 15 (5-5-5), 16 (5-6-5) or 0.
    virtual int DisplayFormat();
    // The display's format as a test states it (null: the display's own).
    void SetDisplayProbe(std::function<int()> probe) { displayProbe_ = std::move(probe); }

protected:
    // Whether DirectDraw may draw the content: enabled, made, and the display's pixels are the
    // content's. A mismatch switches it off.
    bool Usable();
    // The primary surface, made or restored: 0 ready, 1 DirectDraw unusable (surfaces gone).
    HRESULT EnsurePrimary();
    void ReleaseSurfaces();
    // The back buffer's rows into the off-screen surface; false when it cannot be locked.
    bool CopyToSurface();

    struct Shared;
    static Shared& TheShared();

    ComPtr<IDirectDraw> directDraw_;
    ComPtr<IDirectDrawSurface> primary_;
    ComPtr<IDirectDrawSurface> offscreen_;
    // Off-screen surface as made: its size and bits per pixel.
    int surfaceWidth_ = 0, surfaceHeight_ = 0, surfaceBits_ = 0;
    std::function<int()> displayProbe_;
};

}  // namespace kuvo::viewer
