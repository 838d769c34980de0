#pragma once
// The interaction controller of a view: takes the view's mouse, key and timer messages and hands
// them to the mouse navigator, the keyboard navigator, the hot-spot machinery or the script
// player; keeps the interaction mode and method, the navigation speed, the idle timer and the
// context menu. Built in layers: plain navigation, hot spots, media, scripts.
#include <windows.h>

#include <memory>

#include "engine/InteractionView.h"
#include "engine/Navigators.h"
#include "engine/ScriptPlayer.h"

namespace kuvo::viewer {

// Capabilities the view gives its controller.
constexpr int kCapMouse = 1;
constexpr int kCapKeyboard = 2;
constexpr int kCapHotSpots = 4;
constexpr int kCapScript = 8;

enum InteractionMode : int { kModeIdle = 0, kModeMouse = 1, kModeKeyboard = 2, kModeScript = 3 };
enum InteractionMethod : int { kMethodNone = 0, kMethodMouse = 1, kMethodKeyboard = 2 };

// Processor features that choose the number of view timers and the renderer's kernels.
int ProcessorLevel();
bool HasMMX();
bool HasSSE();

class CNavController {
public:
    explicit CNavController(CInteractionView* view) : view_(view) {}
    virtual ~CNavController();
    CNavController(const CNavController&) = delete;
    CNavController& operator=(const CNavController&) = delete;

    virtual void Init(int flags);
    virtual void Release(int flags);
    virtual void OnCreate();
    virtual void OnSize(int width, int height);
    // 1 when the view changed (the view redraws), 0 otherwise, 2 after a script tick.
    virtual int OnTimer(UINT id);
    virtual void UpdateCursor();
    virtual void OnMouseMove(UINT flags, POINT point);
    virtual void OnLButtonDown(UINT flags, POINT point);
    virtual void OnLButtonDblClk(UINT flags, POINT point);
    virtual void OnLButtonUp(UINT flags, POINT point);
    virtual int OnRButtonDown(UINT flags, POINT point);
    virtual int OnKeyDown(UINT key);
    virtual int OnKeyUp(UINT key);
    virtual void EnableContextMenu(int on) { contextMenu_ = on; }
    virtual int AddMenuItems(HMENU menu, POINT point, int separator);
    virtual int GetMode() const { return mode_; }
    virtual void SetMode(int mode);
    virtual void SetMethod(int method);
    virtual int GetMethod() const { return method_; }
    virtual void UpdateCursorPos(POINT point) { cursor_ = point; }

    int GetFlags() const { return flags_; }
    int ContextMenuEnabled() const { return contextMenu_; }
    POINT CursorPos() const { return cursor_; }
    POINT MenuPoint() const { return menuPoint_; }
    // Values above 100 become 100 (and below 0 become 0).
    void SetNavigationSpeed(int speed);
    int GetNavigationSpeed() const { return speed_; }
    double SpeedFactorNow() const { return SpeedFactor(speed_); }
    CBasicMouseNavigator* Mouse() const { return mouse_.get(); }
    CBasicKeyNavigator* Keys() const { return keys_.get(); }
    CInteractionView* View() const { return view_; }

protected:
    // The navigators and player of this layer's kinds (the layers above give their own).
    virtual std::unique_ptr<CBasicMouseNavigator> MakeMouse();
    virtual std::unique_ptr<CBasicKeyNavigator> MakeKeys();

    CInteractionView* view_;
    std::unique_ptr<CBasicMouseNavigator> mouse_;
    std::unique_ptr<CBasicKeyNavigator> keys_;
    int flags_ = 0;
    int mode_ = kModeIdle;
    int method_ = kMethodNone;
    POINT cursor_{0, 0};
    int speed_ = 50;
    int contextMenu_ = 1;
    POINT menuPoint_{0, 0};
};

class CHotSpotController : public CNavController {
public:
    using CNavController::CNavController;

    int OnTimer(UINT id) override;
    void OnLButtonDblClk(UINT flags, POINT point) override;
    int OnKeyDown(UINT key) override;
    void OnMouseMove(UINT flags, POINT point) override;
    void OnSize(int width, int height) override;
    void OnCreate() override;

    virtual void DrawSelectionMarker(HDC dc, SIZE size);
    virtual int HasHotSpots();
    virtual void DrawHotSpotTargets(HDC dc);
    // Hides both navigators' popup labels.
    void ClearNavigators();
    void SetPopupLabelFont(HFONT font);
    // Command 55100: a double click at the point of the last context menu.
    void ExecuteAtMenuPoint() { OnLButtonDblClk(MK_RBUTTON, menuPoint_); }

    CHotSpotMouseNavigator* HotMouse() const;
    CHotSpotKeyNavigator* HotKeys() const;

protected:
    bool HotSpotCapable() const { return (flags_ & kCapHotSpots) != 0; }
    std::unique_ptr<CBasicMouseNavigator> MakeMouse() override;
    std::unique_ptr<CBasicKeyNavigator> MakeKeys() override;
};

class CMediaController : public CHotSpotController {
public:
    using CHotSpotController::CHotSpotController;
    int OnKeyDown(UINT key) override;
    int escapeStopsMedia = 1;

protected:
    std::unique_ptr<CBasicMouseNavigator> MakeMouse() override;
    std::unique_ptr<CBasicKeyNavigator> MakeKeys() override;
};

class CScriptController : public CMediaController {
public:
    using CMediaController::CMediaController;
    ~CScriptController() override;

    void Init(int flags) override;
    void Release(int flags) override;
    int OnTimer(UINT id) override;
    void UpdateCursor() override;
    void OnMouseMove(UINT flags, POINT point) override;
    void OnLButtonDown(UINT flags, POINT point) override;
    void OnLButtonDblClk(UINT flags, POINT point) override;
    void OnLButtonUp(UINT flags, POINT point) override;
    int OnRButtonDown(UINT flags, POINT point) override;
    int OnKeyDown(UINT key) override;
    int OnKeyUp(UINT key) override;
    int AddMenuItems(HMENU menu, POINT point, int separator) override;

    virtual int ApplyScriptView();
    virtual int ExecuteScriptCommand(WPARAM wParam, LPARAM lParam);
    virtual int IsScriptPaused();
    virtual int GetInteract();
    virtual int PauseScript(int on);
    virtual int IsScriptMode();
    virtual void StopScript();
    virtual int StartScript();
    virtual void HaltScript();
    virtual int GetScriptState();
    virtual int SetScriptState(int state);
    virtual void RewindScript();
    virtual int SetIdleTimeout(int seconds);
    virtual int GetIdleTimeout();
    virtual void NoteActivity();
    virtual int IdleTimeoutExpired();

    CBasicScriptPlayer* Player() const { return player_.get(); }

protected:
    std::unique_ptr<CBasicMouseNavigator> MakeMouse() override;
    std::unique_ptr<CBasicKeyNavigator> MakeKeys() override;
    virtual std::unique_ptr<CBasicScriptPlayer> MakePlayer();
    // A script plays and the user may not navigate.
    bool Locked() const;
    bool InOutput(POINT point) const;
    // The right button's menu, or the navigator's right click when the menu is off: 1 when done.
    int ContextMenuAt(UINT flags, POINT point, bool notifyHost);

    std::unique_ptr<CBasicScriptPlayer> player_;
    DWORD lastActivity_ = 0;
    long idleTimeout_ = -1;
};

}  // namespace kuvo::viewer
