#pragma once
// The base view of the engine: the render output (back buffer and renderer) as a class-library
// view on the host window the engine subclassed. It paints the back buffer through GDI, renders
// on request (WM_VIEWREDRAW), resizes the output with the window, shows the logo bitmap on white
// while there is no output and the small idle logo once the user has been idle, and walks the
// view history. Input goes to the interaction controller of the layers above (ControllerTick
// and the key and button operations answer "nothing happened" here).
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "api/ContentSource.h"
#include "api/Documents.h"
#include "engine/Dib.h"
#include "mfc/DocView.h"
#include "render/Output.h"

namespace kuvo::viewer {

// Messages of the engine's own view window.
constexpr UINT WM_VIEWREDRAW = 29696;     // render, then repaint
constexpr UINT WM_VIEWREDRAWNOW = 29697;  // render and paint at once
constexpr UINT WM_CLOSETOPWINDOW = 29698;
// View commands.
constexpr UINT ID_VIEW_RESET = 55000;
constexpr UINT ID_HISTORY_FORWARD = 55101;
constexpr UINT ID_HISTORY_BACK = 55102;
constexpr UINT ID_SPEED_DIALOG = 55103;
constexpr UINT ID_TOGGLE_LIMITS = 61426;
// The view's timers: navigation and idle work.
constexpr UINT_PTR kFirstViewTimer = 101;
constexpr UINT_PTR kLastViewTimer = 104;
constexpr UINT kViewTimerPeriod = 54;
// Seconds without activity before the idle logo shows, when the content names none.
constexpr uint32_t kDefaultIdleLogoDelay = 15;

class COurView : public CView, public COutput {
    DECLARE_DYNAMIC(COurView)
public:
    COurView();
    ~COurView() override;

    COurDoc* Document() const { return static_cast<COurDoc*>(GetDocument()); }

    // --- the render output's slots
    RenderContent* GetContent() override;
    int SetSrcImage(int flags) override;
    RECT* GetOutputRect(RECT* out) override;
    int Render() override;
    void SetDefaultPTRZ(int inRadians, const kvoPTRZ* view) override;

    // --- the base view's operations
    virtual int CanRefine() { return lastTickAnswer_ != 1 ? 1 : 0; }
    virtual int RealizePalette(CDC* dc);
    virtual void SetIdleLogoSuppressed(int value) { idleLogoSuppressed_ = value; }
    virtual void StopMedia() { contentShown_ = 0; }
    virtual void EraseBackground(CDC* dc);
    virtual void DrawLogoBitmap(CDC* dc);
    virtual void DrawIdleLogo(CDC* dc, int x, int y);
    virtual void DrawOutput(CDC* dc, const RECT& rect);
    virtual int DrawOverlays(CDC* dc, const RECT& rect);
    virtual void ResizeView(int width, int height);
    virtual int StartTimers();
    virtual int RefineIdle();
    // The replacement logo named by the settings file, or empty.
    virtual std::string GetLogoBitmapPath();
    virtual int NeedsPaint(const PAINTSTRUCT& paint);
    // The interaction controller's answer to a timer tick (1: the view moved) and to a key
    // (non-zero: activity); the controller layers override them.
    virtual int ControllerTick(UINT_PTR id) { return 0; }
    virtual int ControllerKey(UINT key) { return 0; }
    // The hot spot under a window point, through the controller's mouse navigator; null for none.
    virtual const CHotSpot* HotSpotAt(int x, int y) { return nullptr; }
    // Writes what the view changed in the content's header (default view, projection) back.
    void StoreHeader() {
        if (GetContent()) source_->Store();
    }
    // Takes the header fields of the content the reader holds now (a new panorama in the same
    // reader) before anything reads or writes the default view of it.
    void RefreshHeader() {
        if (GetContent()) source_->Refresh();
    }

    // --- message handlers (each reached through the table of virtual functions)
    virtual int OnCreate(LPCREATESTRUCT cs);
    virtual void OnDestroy();
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnPaint();
    virtual BOOL OnEraseBkgnd(CDC* dc);
    virtual BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
    virtual void OnTimer(UINT_PTR id);
    virtual void OnKeyDown(UINT key, UINT repeat, UINT flags);
    virtual void OnResetView();
    virtual void OnHistoryForward();
    virtual void OnHistoryBack();
    virtual LRESULT OnToggleNavigationLimits();
    virtual LRESULT OnViewRedraw(WPARAM, LPARAM);
    virtual LRESULT OnViewRedrawNow(WPARAM, LPARAM);
    virtual LRESULT OnCloseTopWindow(WPARAM, LPARAM);
    void OnDraw(CDC*) override {}

    // Kills the view's timers (the instance lets go of the window).
    void KillTimers();
    int IdleLogoShown() const { return idleLogoShown_; }
    int ContentShown() const { return contentShown_; }
    CDib& LogoBitmap() { return logo_; }
    // The clock of the idle logo: seconds since 1970 (tests give their own).
    void SetClock(std::function<uint32_t()> clock);
    // The content's own palette switch and the destination's palette use (set at attach).
    int usePalette = 0;
    int backgroundPalette = 0;

protected:
    void RepaintNow() override;
    void RequestRedraw() override;
    void ReportError(const std::string& text) override;
    // Activity of the user: the idle logo goes, a redraw is asked for.
    void Activity();
    void LoadLogoBitmap();
    uint32_t Now() const { return clock_(); }
    // Draws a packed bitmap at a point with SetDIBitsToDevice (its colour-table colours).
    static void DrawDib(HDC dc, const BITMAPINFO* info, const void* bits, int x, int y, int width,
                        int height);
    // Draws the back buffer's 24-bit frame on a 32-bit display: its rows widened into a 32-bit
    // section and one BitBlt, so that no conversion runs on the way to the screen. False where
    // it does not apply (another format or device, no section), and nothing is drawn.
    bool DrawWidened(HDC dc, int x, int y);
    void FreePresentSection();

    // The last frame's answer (0 drawn, 1 not drawn), kNotRendered while none was asked for
    // since the content was taken.
    static constexpr int kNotRendered = -1;
    int lastRender_ = kNotRendered;
    int ddEnabled_ = 0;
    int ddAvailable_ = 0;
    int lastTickAnswer_ = 0;
    HICON icons_[4] = {};
    int idleLogoShown_ = 0;
    int idleLogoSuppressed_ = 0;
    uint32_t lastActivity_ = 0;
    CDib logo_;
    int contentShown_ = 0;

    DECLARE_MESSAGE_MAP()

private:
    std::function<uint32_t()> clock_;
    std::unique_ptr<CContentSource> source_;
    // The 32-bit section DrawWidened draws from, selected into its memory device context.
    HDC presentDC_ = nullptr;
    HBITMAP presentBitmap_ = nullptr;
    HGDIOBJ presentOld_ = nullptr;
    uint8_t* presentBits_ = nullptr;
    int presentWidth_ = 0, presentHeight_ = 0;
};

}  // namespace kuvo::viewer
