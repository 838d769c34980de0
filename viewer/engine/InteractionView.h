#pragma once
// What the interaction controller, its navigators and the script player ask of the view they
// serve. The engine's view answers it over its window, document and renderer; the tests answer
// it with a fake clock and a recorded view, so that every curve and state change can be driven
// tick by tick without a window.
#include <windows.h>

#include <cstdint>

#include "engine/ItemList.h"
#include "engine/MediaItems.h"
#include "object/Result.h"

namespace kuvo::viewer {

class CScript;

// Messages the interaction classes post to the view window.
constexpr UINT kMsgViewRedraw = 0x7400;  // render and repaint
constexpr UINT kMsgScriptStep = 0x7449;  // execute the next script line
// View commands (WM_COMMAND) of the context menu.
constexpr UINT kCmdDefaultView = 55000;
constexpr UINT kCmdToggleHotSpots = 55001;
constexpr UINT kCmdPlayScript = 55002;
constexpr UINT kCmdToggleTargets = 55003;
constexpr UINT kCmdRewindScript = 55004;
constexpr UINT kCmdExecuteHotSpot = 55100;
constexpr UINT kCmdHistoryForward = 55101;
constexpr UINT kCmdHistoryBack = 55102;
constexpr UINT kCmdNavigationSpeed = 55103;

// Stop flags of the view's media channels.
constexpr uint32_t kStopKeepers = 0x10;        // items marked C stop too
constexpr uint32_t kStopBackground = 0x20000;  // the background channel

class CInteractionView {
public:
    virtual ~CInteractionView() = default;

    // The system tick count (ms) and the double-click time; the tests turn the clock by hand.
    virtual DWORD Now() const { return ::GetTickCount(); }
    virtual UINT DoubleClickTime() const { return ::GetDoubleClickTime(); }

    // The view direction: pan, tilt, rotate and zoom, angles in degrees or radians.
    virtual void GetPTRZ(double out[4], bool radians) const = 0;
    virtual void SetPTRZ(const double view[4], bool radians) = 0;
    // View (degrees) and the output origin together, as a timed script move sets them.
    virtual void SetViewAndPosition(const double view[4], double x, double y) = 0;
    virtual void GetPosition(double& x, double& y) const = 0;
    virtual void GetDefaultPTRZ(double out[4]) const = 0;  // degrees
    virtual void SetDefaultPTRZ(const double view[4]) = 0;
    virtual void ResetPTRZ() = 0;  // back to the default view
    // Size of the destination image.
    virtual void GetDestSize(int& width, int& height) const = 0;

    // The output rectangle in client coordinates (empty when there is no output).
    virtual RECT OutputRect() const = 0;
    virtual bool HasContent() const = 0;
    virtual bool ContentIncomplete() const { return false; }
    // The content holds a front and a back hemisphere image.
    virtual bool TwoImages() const { return false; }
    virtual int ContentImageWidth() const { return 0; }
    // Window point (client) to a point of the stored image, with the hemisphere it fell on; and
    // an image point of a hemisphere (+1 front, -1 back) to a window point. False when the
    // renderer cannot map it.
    virtual bool WindowToImage(POINT window, POINT& image, bool& back) const = 0;
    virtual bool ImageToWindow(POINT image, int hemisphere, POINT& window) const = 0;

    // Hot spots of the content (owned CHotSpot) and the view's switches.
    virtual CItemList* HotSpots() = 0;
    virtual bool HotSpotsDisabled() const = 0;
    virtual bool TargetsShown() const = 0;
    virtual void SetTargetsShown(bool shown) = 0;
    virtual bool PopupLabelsEnabled() const = 0;
    virtual bool CanGoBack() const { return false; }
    virtual bool CanGoForward() const { return false; }

    // The document's media operations and error report.
    virtual kvResult OpenMediaItem(CMediaItem& item) = 0;
    virtual kvResult StopMediaItem(CMediaItem& item) = 0;
    virtual void StopMedia(uint32_t flags) = 0;
    virtual bool IsMediaPlaying(const CMediaItem& item) = 0;
    virtual void ReportError(const char* text) = 0;
    virtual int FirstVisit() const = 0;

    // The document's script; ReplaceScript hands over a new one (the old goes) and the view
    // restarts it from its first line.
    virtual CScript& Script() = 0;
    virtual void RestartScript() = 0;
    // The idle action: the item a QTIMER line leaves, and running it when the user was idle.
    virtual void SetIdleItem(const CMediaItem& item) = 0;
    virtual int RunIdleAction() = 0;

    // The view window, messages to it and the host's notifications (the sending rule).
    virtual HWND Window() const = 0;
    virtual void Post(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual LRESULT Notify(UINT message, LPARAM lParam) = 0;

    // Cursor and capture; the view may clip the pointer to its output.
    virtual void SetCursor(HCURSOR cursor) { ::SetCursor(cursor); }
    virtual void ShowPointer(bool show) { (void)show; }
    virtual void Capture(bool on) { (void)on; }
    // Builds and tracks the context menu (the controller fills it); 1 when a menu was shown.
    virtual int TrackContextMenu(HMENU menu, POINT client) {
        (void)menu, (void)client;
        return 0;
    }
    virtual void Redraw() { Post(kMsgViewRedraw, 0, 0); }
    virtual void InvalidateView(bool erase) { (void)erase; }
};

// The angle constants of the engine's sources.
constexpr double kPi = 3.141592654;
constexpr double kDegree = (0.5 * kPi) * (1.0 / 90.0);

}  // namespace kuvo::viewer
