#pragma once
// The view layers between the DirectDraw layer and the top view: hot spots (the interaction
// controller with its navigators, the hot-spot switches, targets and labels over the output),
// media (the sound channels, the content's own sounds) and scripts (the script player's steps,
// play, pause and rewind, the idle action). The controller sees the view through
// CInteractionView, answered here over the render output and the instance.
#include "api/DDView.h"
#include "engine/HostLayer.h"
#include "engine/MediaChannels.h"
#include "engine/NavSpeedDialog.h"
#include "engine/ScriptDocument.h"

namespace kuvo::viewer {

// What the view layers ask of their instance.
class ViewServices {
public:
    virtual LRESULT NotifyHost(UINT message, LPARAM lParam) const = 0;
    virtual kvResult OpenItem(CMediaItem& item) = 0;
    virtual void ReportText(const char* text) const = 0;
    virtual CItemList* ContentHotSpots() = 0;
    virtual CViewHistory& ViewHistory() = 0;
    virtual std::string ResolveItem(const CMediaItem& item) = 0;

protected:
    ~ViewServices() = default;
};

constexpr UINT WM_SCRIPTSTEP = 29769;
constexpr UINT WM_PLAYCONTENTFOREGROUND = 29776;
constexpr UINT WM_PLAYCONTENTBACKGROUND = 29778;

class CHotView : public CDDView, public CInteractionView {
    DECLARE_DYNAMIC(CHotView)
public:
    CHotView();
    ~CHotView() override;
    void SetServices(ViewServices* services) { services_ = services; }
    CUIController* Controller() const { return controller_.get(); }

    virtual void SetPopupLabelEnable(int enable) { popupLabelsEnabled_ = enable; }
    virtual int GetPopupLabelEnable() { return popupLabelsEnabled_; }
    virtual void ToggleHotSpots();
    virtual void ExecuteAtMenuPoint();
    virtual void ToggleTargets();

    int hotSpotsDisabled = 0;
    int targetsShown = 0;

    // --- the base view's slots
    void StopMedia() override;
    int DrawOverlays(CDC* dc, const RECT& rect) override;
    int ControllerTick(UINT_PTR id) override;
    int ControllerKey(UINT key) override;
    const CHotSpot* HotSpotAt(int x, int y) override;
    int OnCreate(LPCREATESTRUCT cs) override;
    void OnSize(UINT type, int cx, int cy) override;
    BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message) override;
    virtual void OnMouseMove(UINT flags, CPoint p);
    virtual void OnLButtonDown(UINT flags, CPoint p);
    virtual void OnLButtonUp(UINT flags, CPoint p);
    virtual void OnLButtonDblClk(UINT flags, CPoint p);
    virtual void OnRButtonDown(UINT flags, CPoint p);
    virtual void OnKeyUp(UINT key, UINT repeat, UINT flags);
    virtual void OnSpeedDialog();
    CNavSpeedDialog& SpeedDialog() { return speedDialog_; }

    // --- what the controller sees (beside the render output's own forms)
    using COutput::GetDefaultPTRZ;
    using COutput::GetPTRZ;
    using COutput::SetDefaultPTRZ;
    using COutput::SetPTRZ;
    void GetPTRZ(double out[4], bool radians) const override;
    void SetPTRZ(const double view[4], bool radians) override;
    void SetViewAndPosition(const double view[4], double x, double y) override;
    void GetPosition(double& x, double& y) const override;
    void GetDefaultPTRZ(double out[4]) const override;
    void SetDefaultPTRZ(const double view[4]) override;
    void ResetPTRZ() override { COutput::ResetPTRZ(); }
    void GetDestSize(int& width, int& height) const override;
    RECT OutputRect() const override;
    bool HasContent() const override;
    bool ContentIncomplete() const override;
    bool TwoImages() const override;
    int ContentImageWidth() const override;
    bool WindowToImage(POINT window, POINT& image, bool& back) const override;
    bool ImageToWindow(POINT image, int hemisphere, POINT& window) const override;
    CItemList* HotSpots() override { return services_ ? services_->ContentHotSpots() : nullptr; }
    bool HotSpotsDisabled() const override { return hotSpotsDisabled != 0; }
    bool TargetsShown() const override { return targetsShown != 0; }
    void SetTargetsShown(bool shown) override { targetsShown = shown ? 1 : 0; }
    bool PopupLabelsEnabled() const override { return popupLabelsEnabled_ != 0; }
    bool CanGoBack() const override { return services_ && services_->ViewHistory().CanGoBack(); }
    bool CanGoForward() const override { return services_ && services_->ViewHistory().CanGoForward(); }
    kvResult OpenMediaItem(CMediaItem& item) override {
        return services_ ? services_->OpenItem(item) : kWinFail;
    }
    void ReportError(const char* text) override {
        if (services_) services_->ReportText(text);
    }
    HWND Window() const override { return m_hWnd; }
    void Post(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (m_hWnd) ::PostMessageA(m_hWnd, message, wParam, lParam);
    }
    LRESULT Notify(UINT message, LPARAM lParam) override {
        return services_ ? services_->NotifyHost(message, lParam) : 0;
    }
    void ShowPointer(bool show) override;
    void Capture(bool on) override;
    int TrackContextMenu(HMENU menu, POINT client) override;
    void InvalidateView(bool erase) override {
        if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, erase ? TRUE : FALSE);
    }

protected:
    ViewServices* services_ = nullptr;
    std::unique_ptr<CUIController> controller_;
    int popupLabelsEnabled_ = 1;
    bool pointerHidden_ = false;
    CNavSpeedDialog speedDialog_;
    DECLARE_MESSAGE_MAP()
};

class CMediaView : public CHotView {
    DECLARE_DYNAMIC(CMediaView)
public:
    CMediaView();
    ~CMediaView() override;
    CMediaChannels& Channels() { return channels_; }

    int SetSrcImage(int flags) override;
    int ControllerTick(UINT_PTR id) override;
    virtual LRESULT OnMciNotify(WPARAM flags, LPARAM device);
    virtual LRESULT PlayContentForeground(WPARAM, LPARAM);
    virtual LRESULT PlayContentBackground(WPARAM, LPARAM);
    // The channels' stop with the host's veto (29976, or 29977 for the background).
    virtual void StopChannels(uint32_t flags);
    // The content's media slots that hold its own background and foreground sounds; null when
    // there is no content or the slot is empty.
    static constexpr int kContentBackground = 0;
    static constexpr int kContentForeground = 1;
    CMediaItem* ContentMedia(int slot);

    kvResult StopMediaItem(CMediaItem& item) override;
    void StopMedia(uint32_t flags) override { StopChannels(flags); }
    using CHotView::StopMedia;
    bool IsMediaPlaying(const CMediaItem& item) override { return channels_.ChannelState(item) == 1; }
    int FirstVisit() const override { return channels_.firstVisit; }

protected:
    CMediaChannels channels_;
    DECLARE_MESSAGE_MAP()
};

class CAutView : public CMediaView {
    DECLARE_DYNAMIC(CAutView)
public:
    CAutView() = default;
    CScriptDocument& ScriptDoc() { return scriptDoc_; }

    virtual void PlayScript();
    virtual void RewindScript();
    virtual void PauseScript();
    virtual LRESULT OnScriptStep(WPARAM wParam, LPARAM lParam);
    virtual int StartScript();
    virtual int GetScriptState();
    virtual int SetScriptState(int state);
    // Reads and starts a script file (the script document's open): 0 or kWinFail.
    kvResult OpenScript(const std::string& path);

    int OnCreate(LPCREATESTRUCT cs) override;
    int CanRefine() override;
    kvoPTRZ* GetInitialPTRZ(kvoPTRZ* out, int inRadians) override;
    int SetSrcImage(int flags) override;
    LRESULT PlayContentForeground(WPARAM, LPARAM) override;
    LRESULT PlayContentBackground(WPARAM, LPARAM) override;

    CScript& Script() override { return scriptDoc_.script; }
    void RestartScript() override { StartScript(); }
    void SetIdleItem(const CMediaItem& item) override { idleItem_ = item; }
    int RunIdleAction() override;
    // The host's idle action: the item, and the controller's idle timeout in seconds (-1 off).
    // Without a controller yet, the seconds wait for it (OnCreate arms them).
    int SetIdleAction(const CMediaItem& item, int seconds);
    int GetIdleAction(CMediaItem& item);

protected:
    CScriptDocument scriptDoc_;
    CMediaItem idleItem_;
    int idleSeconds_ = -1;
    DECLARE_MESSAGE_MAP()
};

}  // namespace kuvo::viewer
