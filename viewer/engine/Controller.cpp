/*
 * Decides who drives the view at any moment: the user's mouse, the user's keys, a script or
 * nobody, recorded in the shared mode_. Input handlers start a mode, and the timer then advances
 * the matching navigator or script player until it reports its end and the mode falls back to
 * idle. A derived handler does its own checks and calls its base for the rest, so script locking
 * and idle timing come before hot-spot handling and plain movement. Init has to run before input
 * is useful, because it stores the flags and creates the navigators; a helper that could not be
 * created stays null and its work is skipped.
 */
#include "engine/Controller.h"

#include <cpuid.h>

#include <new>

#include "engine/api/KvoView.h"
#include "mfc/File.h"

namespace kuvo::viewer {

namespace {

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Turns an allocation failure or a CException during creation into a null pointer, so Init can go
// on without that helper. Other exceptions pass through to the caller.
template <typename T, typename Make>
std::unique_ptr<T> TryMake(Make make) {
    try {
        return make();
    } catch (const std::bad_alloc&) {
    } catch (const CException&) {
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- processor features

int ProcessorLevel() {
    // The failure results are negative (-1 architecture, -2 version query, -3 platform), so a test
    // such as level >= 5 rejects them without a separate check.
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    // The 64-bit build runs on the same processor family: its architecture counts as Intel's.
    if (info.wProcessorArchitecture != PROCESSOR_ARCHITECTURE_INTEL &&
        info.wProcessorArchitecture != PROCESSOR_ARCHITECTURE_AMD64)
        return -1;
    OSVERSIONINFOA version{};
    // GetVersionExA fails unless the structure's size is filled in before the call.
    version.dwOSVersionInfoSize = sizeof(version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!::GetVersionExA(&version)) return -2;
#pragma GCC diagnostic pop
    // NT reports the processor family directly in wProcessorLevel. On the Windows 9x platform the
    // level is derived from the processor type instead, and whatever is neither a 386 nor a 486
    // counts as 5.
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) return info.wProcessorLevel;
    if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS)
        return info.dwProcessorType == PROCESSOR_INTEL_386   ? 3
               : info.dwProcessorType == PROCESSOR_INTEL_486 ? 4
                                                             : 5;
    return -3;
}

static unsigned FeatureBits() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Leaf 1 returns the standard feature flags in EDX, here d. If the processor does not offer
    // the leaf, 0 makes every feature test fail.
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
    return d;
}

bool HasMMX() { return ProcessorLevel() >= 5 && (FeatureBits() & (1u << 23)) != 0; }
bool HasSSE() {
    // Bit 25 is SSE itself and bit 24 is FXSAVE/FXRSTOR, which saves and restores the SSE
    // registers. Comparing with the whole mask demands both; a plain non-zero test would accept
    // either one.
    const unsigned both = (1u << 24) | (1u << 25);
    return ProcessorLevel() >= 5 && (FeatureBits() & both) == both;
}

// ---------------------------------------------------------------- plain navigation

CNavController::~CNavController() = default;

std::unique_ptr<CBasicMouseNavigator> CNavController::MakeMouse() {
    return std::make_unique<CBasicMouseNavigator>(view_, this);
}
std::unique_ptr<CBasicKeyNavigator> CNavController::MakeKeys() {
    return std::make_unique<CBasicKeyNavigator>(view_, this);
}

void CNavController::Init(int flags) {
    // Stored before the navigators are made, because the MakeMouse and MakeKeys overrides read
    // kCapHotSpots from flags_ to choose the class.
    flags_ = flags;
    if (flags & kCapMouse) {
        mouse_ = TryMake<CBasicMouseNavigator>([this] { return MakeMouse(); });
        // A capability whose navigator could not be made is withdrawn: flags 3 (mouse and
        // keyboard) become 2 when only the mouse navigator fails.
        if (!mouse_) flags_ &= ~kCapMouse;
    }
    if (flags & kCapKeyboard) {
        keys_ = TryMake<CBasicKeyNavigator>([this] { return MakeKeys(); });
        if (!keys_) flags_ &= ~kCapKeyboard;
    }
}

void CNavController::Release(int) {
    flags_ = 0;
    mouse_.reset();
    keys_.reset();
}

void CNavController::OnCreate() {
    if (mouse_) mouse_->LoadCursors();
}

void CNavController::OnSize(int width, int height) {
    if (mouse_) mouse_->SetViewSize(width, height);
}

void CNavController::SetMode(int mode) {
    mode_ = mode;
    // The mouse and keyboard modes have the same values as the matching methods (1 and 2), so the
    // mode can be passed on as the method. Idle and script leave the method as it was, so the view
    // remembers what the user last used.
    if (mode == kModeMouse || mode == kModeKeyboard) SetMethod(mode);
}

void CNavController::SetMethod(int method) {
    const int old = method_;
    method_ = method;
    if (old != method) view_->ShowPointer(method != kMethodKeyboard);
}

void CNavController::SetNavigationSpeed(int speed) { speed_ = speed > 100 ? 100 : speed < 0 ? 0 : speed; }

int CNavController::OnTimer(UINT) {
    if (mode_ == kModeMouse && mouse_) {
        // Tick's 0 means the view moved and needs a redraw. 3 means nothing to redraw but the
        // mouse mode goes on; other results end the mode.
        const int r = mouse_->Tick();
        if (r == 0) return 1;
        if (r == 3) return 0;
        SetMode(kModeIdle);
        return 0;
    }
    if (mode_ == kModeKeyboard && keys_) {
        if (keys_->Step() == 0) return 1;
        mode_ = kModeIdle;
        return 0;
    }
    return 0;
}

void CNavController::UpdateCursor() {
    if (method_ == kMethodKeyboard) {
        view_->ShowPointer(false);
        return;
    }
    if (mouse_) mouse_->RefreshCursor();
}

void CNavController::OnMouseMove(UINT flags, POINT point) {
    // The old position is kept for comparison because a mouse-move message can arrive without real
    // movement. Such a message must not end keyboard use and bring the pointer back.
    const POINT old = cursor_;
    UpdateCursorPos(point);
    // While a key is moving the view, only the position is recorded; the mouse navigator does not
    // see the move.
    if (mode_ == kModeKeyboard) return;
    if (method_ == kMethodKeyboard && (old.x != point.x || old.y != point.y)) SetMethod(kMethodNone);
    if (mouse_) mouse_->MouseMove(flags, point.x, point.y);
}

void CNavController::OnLButtonDown(UINT flags, POINT point) {
    if (mouse_ && mouse_->ButtonDown(flags, point.x, point.y)) SetMode(kModeMouse);
}

void CNavController::OnLButtonDblClk(UINT, POINT) { SetMode(kModeIdle); }

void CNavController::OnLButtonUp(UINT, POINT) {
    if (mouse_) mouse_->ButtonUp();
    // Releasing the button ends a drag but must not take a running script out of its mode.
    if (mode_ != kModeScript) mode_ = kModeIdle;
}

int CNavController::OnRButtonDown(UINT flags, POINT point) {
    if (mouse_ && (flags & MK_LBUTTON) == 0) {
        mouse_->RightClick(flags, point.x, point.y);
        return 1;
    }
    return 0;
}

int CNavController::OnKeyDown(UINT key) {
    // Auto-repeat sends further key-down messages while a key is held. They stop here once the
    // keyboard mode is on, since the timer already does the stepping.
    if (mode_ == kModeMouse || mode_ == kModeKeyboard || !keys_) return 0;
    // A non-zero result means the key was dealt with at once. Otherwise the keyboard mode starts,
    // and OnTimer calls Step until it returns non-zero or the key is released.
    if (keys_->KeyDown(key)) {
        SetMethod(kMethodKeyboard);
        return 1;
    }
    SetMode(kModeKeyboard);
    return 0;
}

int CNavController::OnKeyUp(UINT key) {
    if (keys_ && keys_->KeyUp(key)) {
        if (mode_ == kModeKeyboard) mode_ = kModeIdle;
        return 1;
    }
    return 0;
}

// separator tells whether the next group of items needs a dividing line before it. The updated
// value is returned for the following group, and stays unchanged when the output rectangle is
// empty and nothing is added.
int CNavController::AddMenuItems(HMENU menu, POINT point, int separator) {
    if (Empty(view_->OutputRect())) return separator;
    if (separator) ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuA(menu, MF_STRING, kCmdDefaultView, "&Reset Viewpoint");
    ::AppendMenuA(menu, MF_STRING, kCmdNavigationSpeed, "&Navigation Speed");
    ::AppendMenuA(menu, MF_STRING | (view_->CanGoBack() ? 0 : MF_GRAYED), kCmdHistoryBack, "&Back");
    ::AppendMenuA(menu, MF_STRING | (view_->CanGoForward() ? 0 : MF_GRAYED), kCmdHistoryForward, "&Forward");
    separator = 1;
    if (mouse_) separator = mouse_->AddMenuItems(menu, point, separator);
    return separator;
}

// ---------------------------------------------------------------- hot spots

std::unique_ptr<CBasicMouseNavigator> CHotSpotController::MakeMouse() {
    if (!HotSpotCapable()) return CNavController::MakeMouse();
    return std::make_unique<CHotSpotMouseNavigator>(view_, this);
}
std::unique_ptr<CBasicKeyNavigator> CHotSpotController::MakeKeys() {
    if (!HotSpotCapable()) return CNavController::MakeKeys();
    return std::make_unique<CHotSpotKeyNavigator>(view_, this);
}

// Gives null both when there is no mouse navigator and when Init made the plain one for lack of
// kCapHotSpots. Callers therefore need only this one test before hot-spot work.
CHotSpotMouseNavigator* CHotSpotController::HotMouse() const {
    return dynamic_cast<CHotSpotMouseNavigator*>(mouse_.get());
}
CHotSpotKeyNavigator* CHotSpotController::HotKeys() const {
    return dynamic_cast<CHotSpotKeyNavigator*>(keys_.get());
}

void CHotSpotController::OnCreate() {
    CNavController::OnCreate();
    if (CHotSpotKeyNavigator* keys = HotKeys()) keys->LoadIcons();
}

void CHotSpotController::OnSize(int width, int height) {
    CNavController::OnSize(width, height);
    if (CHotSpotKeyNavigator* keys = HotKeys()) keys->SetViewSize(width, height);
}

int CHotSpotController::OnTimer(UINT id) {
    const int r = CNavController::OnTimer(id);
    // Labels are served only on ticks that did not change the view, and only by the navigator of
    // the method in use, so the two do not both work on labels in one tick.
    if (r == 0 && view_->PopupLabelsEnabled() && HotSpotCapable()) {
        if (method_ == kMethodKeyboard) {
            if (CHotSpotKeyNavigator* keys = HotKeys()) keys->LabelTimer();
        } else if (CHotSpotMouseNavigator* mouse = HotMouse()) {
            mouse->LabelTimer();
        }
    }
    return r;
}

void CHotSpotController::OnMouseMove(UINT flags, POINT point) {
    // Has to be worked out before the base call, which overwrites cursor_ and may reset method_;
    // afterwards the comparison would find no movement.
    const bool leavesKeyboard = method_ == kMethodKeyboard && mode_ != kModeKeyboard &&
                                (cursor_.x != point.x || cursor_.y != point.y);
    CNavController::OnMouseMove(flags, point);
    if (leavesKeyboard)
        if (CHotSpotKeyNavigator* keys = HotKeys()) keys->EndKeyboardUse();
}

void CHotSpotController::OnLButtonDblClk(UINT flags, POINT point) {
    if (CHotSpotMouseNavigator* mouse = HotMouse()) mouse->ExecuteAt(flags, point.x, point.y);
    CNavController::OnLButtonDblClk(flags, point);
}

int CHotSpotController::OnKeyDown(UINT key) {
    CHotSpotKeyNavigator* keys = HotKeys();
    if (!keys) return CNavController::OnKeyDown(key);
    if (mode_ == kModeMouse || mode_ == kModeKeyboard) return 0;
    // The navigator is also told whether the keyboard is already the method in use. Only the
    // result 1 means the key was consumed; anything else starts keyboard movement.
    if (keys->HotSpotKeyDown(key, method_ == kMethodKeyboard) == 1) {
        SetMethod(kMethodKeyboard);
        return 1;
    }
    SetMode(kModeKeyboard);
    return 0;
}

void CHotSpotController::DrawSelectionMarker(HDC dc, SIZE) {
    if (CHotSpotKeyNavigator* keys = HotKeys()) keys->DrawSelectionMarker(dc);
}

int CHotSpotController::HasHotSpots() {
    CItemList* list = view_->HotSpots();
    return list && !list->IsEmpty() ? 1 : 0;
}

void CHotSpotController::DrawHotSpotTargets(HDC dc) {
    if (CHotSpotMouseNavigator* mouse = HotMouse()) mouse->DrawHotSpotTargets(dc);
}

void CHotSpotController::ClearNavigators() {
    if (!HotSpotCapable()) return;
    if (CHotSpotMouseNavigator* mouse = HotMouse()) mouse->HideLabel();
    if (CHotSpotKeyNavigator* keys = HotKeys()) keys->HideLabel();
}

void CHotSpotController::SetPopupLabelFont(HFONT font) {
    if (CHotSpotMouseNavigator* mouse = HotMouse()) mouse->Label().SetFont(font);
    if (CHotSpotKeyNavigator* keys = HotKeys()) keys->Label().SetFont(font);
}

// ---------------------------------------------------------------- media

std::unique_ptr<CBasicMouseNavigator> CMediaController::MakeMouse() {
    // Goes straight to the plain navigator: without kCapHotSpots the hot-spot layer would make the
    // same choice.
    if (!HotSpotCapable()) return CNavController::MakeMouse();
    return std::make_unique<CMediaMouseNavigator>(view_, this);
}
std::unique_ptr<CBasicKeyNavigator> CMediaController::MakeKeys() {
    if (!HotSpotCapable()) return CNavController::MakeKeys();
    return std::make_unique<CMediaKeyNavigator>(view_, this);
}

int CMediaController::OnKeyDown(UINT key) {
    // The key ends here, so Escape neither reaches the hot-spot navigator nor starts the keyboard
    // mode.
    if (key == VK_ESCAPE && escapeStopsMedia) {
        view_->StopMedia(kStopKeepers);
        return 0;
    }
    return CHotSpotController::OnKeyDown(key);
}

// ---------------------------------------------------------------- scripts

CScriptController::~CScriptController() = default;

std::unique_ptr<CBasicMouseNavigator> CScriptController::MakeMouse() {
    if (!HotSpotCapable()) return CNavController::MakeMouse();
    return std::make_unique<CScriptMouseNavigator>(view_, this);
}
std::unique_ptr<CBasicKeyNavigator> CScriptController::MakeKeys() {
    if (!HotSpotCapable()) return CNavController::MakeKeys();
    return std::make_unique<CScriptKeyNavigator>(view_, this);
}
std::unique_ptr<CBasicScriptPlayer> CScriptController::MakePlayer() {
    return std::make_unique<CBasicScriptPlayer>(view_);
}

void CScriptController::Init(int flags) {
    if (flags & kCapScript) {
        player_ = TryMake<CBasicScriptPlayer>([this] { return MakePlayer(); });
        // The callback captures this. The player is owned by this controller, and Release drops
        // it. Whether scripts are available is judged by player_, not by kCapScript.
        if (player_) player_->armIdleTimer = [this](int seconds) { SetIdleTimeout(seconds); };
    }
    CMediaController::Init(flags);
}

void CScriptController::Release(int flags) {
    CMediaController::Release(flags);
    player_.reset();
}

bool CScriptController::Locked() const {
    // Pausing through PauseScript sets the mode to idle, so a paused script does not lock the user
    // out. A script that allows interaction does not either.
    return player_ && mode_ == kModeScript && player_->TestState(kScriptPlaying | kScriptWaiting) &&
           !player_->GetInteract();
}

bool CScriptController::InOutput(POINT p) const {
    const RECT out = view_->OutputRect();
    // The right and bottom edges are outside: with a rectangle from 0 to 640, x = 639 is in and x
    // = 640 is not.
    return p.x >= out.left && p.x < out.right && p.y >= out.top && p.y < out.bottom;
}

void CScriptController::NoteActivity() { lastActivity_ = view_->Now(); }

int CScriptController::SetIdleTimeout(int seconds) {
    // Kept in milliseconds, with -1 for off: 30 seconds become 30000, while 0 and negative values
    // switch the timeout off. The clock restarts below, so the new period counts from now.
    idleTimeout_ = seconds <= 0 ? -1 : long(seconds) * 1000;
    NoteActivity();
    return 1;
}

int CScriptController::GetIdleTimeout() { return idleTimeout_ < 0 ? -1 : int(idleTimeout_ / 1000); }

int CScriptController::IdleTimeoutExpired() {
    if (!view_->HasContent()) return 0;
    // While content is still arriving, or the timeout is off, the clock is restarted on each
    // check. Loading time thus does not count as idle time.
    if (view_->ContentIncomplete() || idleTimeout_ < 0) {
        NoteActivity();
        return 0;
    }
    // The subtraction stays right when the 32-bit tick count wraps: from 0xFFFFFF00 to 0x00000100
    // gives 0x200, or 512 ms.
    return long(view_->Now() - lastActivity_) >= idleTimeout_ ? 1 : 0;
}

int CScriptController::OnTimer(UINT id) {
    if (player_ && mode_ == kModeScript) {
        if (!player_->IsPaused()) {
            // A non-zero result means the script goes on, which counts as activity. When it ends,
            // the timeout is checked at once, since the player may have armed it through
            // armIdleTimer.
            if (player_->Tick()) {
                NoteActivity();
            } else {
                mode_ = kModeIdle;
                if (IdleTimeoutExpired()) {
                    // Switched off before the action runs, so one expiry triggers one action, and
                    // a timeout that the action itself sets is not wiped out.
                    SetIdleTimeout(-1);
                    view_->RunIdleAction();
                }
            }
            UpdateCursor();
            return 2;
        }
        // A paused script found in script mode gives the view back to the user, and ordinary
        // navigation is served in this same tick.
        mode_ = kModeIdle;
    }
    const int r = CMediaController::OnTimer(id);
    if (r) {
        NoteActivity();
    } else if (IdleTimeoutExpired()) {
        SetIdleTimeout(-1);
        view_->RunIdleAction();
    }
    return r;
}

void CScriptController::UpdateCursor() {
    // During a locked script the mouse navigator is not asked for a cursor, so the pointer does
    // not offer navigation that would be refused.
    if (Locked()) {
        if (method_ == kMethodKeyboard)
            view_->ShowPointer(false);
        else
            view_->SetCursor(::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));
        return;
    }
    CMediaController::UpdateCursor();
}

void CScriptController::OnMouseMove(UINT flags, POINT point) {
    // Moves outside the output rectangle do not count as activity and leave the idle clock
    // running.
    if (InOutput(point)) NoteActivity();
    if (Locked()) {
        if (mouse_) mouse_->ShowCursor(::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));
        return;
    }
    CMediaController::OnMouseMove(flags, point);
}

void CScriptController::OnLButtonDown(UINT flags, POINT point) {
    NoteActivity();
    // The navigator is given the press before the lock is tested; under the lock only the change
    // to mouse mode is withheld.
    if (!mouse_ || !mouse_->ButtonDown(flags, point.x, point.y)) return;
    if (Locked()) return;
    // PauseScript sets the mode to idle, so it must come before SetMode, or the drag would lose
    // its mode at once.
    if (player_ && mode_ == kModeScript) PauseScript(1);
    SetMode(kModeMouse);
}

void CScriptController::OnLButtonUp(UINT flags, POINT point) {
    NoteActivity();
    CMediaController::OnLButtonUp(flags, point);
}

void CScriptController::OnLButtonDblClk(UINT flags, POINT point) {
    NoteActivity();
    if (Locked()) return;
    CMediaController::OnLButtonDblClk(flags, point);
}

int CScriptController::ContextMenuAt(UINT flags, POINT point, bool notifyHost) {
    // A right click on a running script always pauses it. With the menu switched off the click is
    // used up by that, and the navigator does not get it.
    if (mode_ == kModeScript && player_) {
        PauseScript(1);
        if (!contextMenu_) return 0;
    }
    if ((flags & MK_LBUTTON) != 0 || !InOutput(point)) return 0;
    if (!contextMenu_) {
        if (mouse_) mouse_->RightClick(flags, point.x, point.y);
        return 1;
    }
    HMENU menu = ::CreatePopupMenu();
    if (!menu) return 0;
    AddMenuItems(menu, point, 0);
    POINT at = point;
    bool show = true;
    if (notifyHost) {
        VN_CONTEXTMENUINFO info{point.x, point.y, menu};
        // The host may add to the menu, move it by changing x and y, or suppress it by returning
        // non-zero.
        show = view_->Notify(VN_CONTEXTMENU, reinterpret_cast<LPARAM>(&info)) == 0;
        at = POINT{info.x, info.y};
    }
    if (show && ::GetMenuItemCount(menu) > 0) {
        // Stored before the menu is shown, because a command chosen from it may call
        // ExecuteAtMenuPoint, which reads this point.
        menuPoint_ = at;
        view_->TrackContextMenu(menu, at);
    }
    ::DestroyMenu(menu);
    return 1;
}

int CScriptController::OnRButtonDown(UINT flags, POINT point) {
    NoteActivity();
    if (Locked()) return 0;
    return ContextMenuAt(flags, point, false);
}

int CScriptController::AddMenuItems(HMENU menu, POINT point, int separator) {
    separator = CMediaController::AddMenuItems(menu, point, separator);
    if (player_) separator = player_->AddMenuItems(menu, separator);
    return separator;
}

int CScriptController::OnKeyDown(UINT key) {
    NoteActivity();
    // A locked script swallows every key; only Escape has an effect, and skips to the end.
    if (Locked()) {
        if (key == VK_ESCAPE) player_->SkipToEnd();
        return 1;
    }
    if (mode_ == kModeMouse || mode_ == kModeKeyboard) return 0;
    // A key during an interactive script pauses it first and then goes on as ordinary navigation,
    // so player and user do not both move the view.
    if (mode_ == kModeScript && player_) PauseScript(1);
    return CMediaController::OnKeyDown(key);
}

int CScriptController::OnKeyUp(UINT key) {
    NoteActivity();
    // The release of a key is not passed on while a script is playing or waiting, even one that
    // allows interaction.
    if (player_ && mode_ == kModeScript && player_->TestState(kScriptPlaying | kScriptWaiting)) return 0;
    return CMediaController::OnKeyUp(key);
}

int CScriptController::StartScript() {
    if (!player_) return 0;
    // Switched off before Start, so an old timeout cannot fire during the script, while one the
    // player arms during Start is kept.
    SetIdleTimeout(-1);
    mode_ = player_->Start() ? kModeScript : kModeIdle;
    return mode_ != kModeIdle ? 1 : 0;
}

// Returns -1 only when the player's Execute gives 0. The result 0 covers both success and having
// no player, so it does not prove that a script is running.
int CScriptController::ExecuteScriptCommand(WPARAM, LPARAM) {
    if (!player_) return 0;
    mode_ = kModeIdle;
    if (player_->Execute() == 0) return -1;
    mode_ = kModeScript;
    return 0;
}

int CScriptController::ApplyScriptView() {
    if (!player_) return 0;
    NoteActivity();
    const int r = player_->ApplyLineViewAsDefault();
    mode_ = r ? kModeScript : kModeIdle;
    return r;
}

int CScriptController::IsScriptPaused() { return player_ ? player_->IsPaused() : 0; }
// Without a player the answer is 1, since no script restricts the user.
int CScriptController::GetInteract() { return player_ ? player_->GetInteract() : 1; }
int CScriptController::IsScriptMode() { return mode_ == kModeScript ? 1 : 0; }

int CScriptController::PauseScript(int on) {
    if (!player_) return 0;
    const int r = player_->Pause(on);
    // The mode follows the request, not Pause's result. If the player is still paused after a
    // resume, the next OnTimer puts the mode back to idle.
    mode_ = on ? kModeIdle : kModeScript;
    return r;
}

void CScriptController::StopScript() {
    if (!player_) return;
    player_->StopAndDiscard();
    // Only script mode is ended here, so a mouse drag or key movement under way goes on.
    // HaltScript and RewindScript keep the same rule.
    if (mode_ == kModeScript) mode_ = kModeIdle;
}

void CScriptController::HaltScript() {
    if (!player_) return;
    player_->Halt();
    if (mode_ == kModeScript) mode_ = kModeIdle;
}

void CScriptController::RewindScript() {
    if (!player_) return;
    player_->Rewind();
    if (mode_ == kModeScript) mode_ = kModeIdle;
}

int CScriptController::GetScriptState() { return player_ ? player_->GetState() : kScriptStopped; }

int CScriptController::SetScriptState(int state) {
    if (!player_) return 0;
    player_->SetState(state);
    // Playing takes over only from idle; a drag or key movement in progress keeps its mode.
    if (state == kScriptPlaying && mode_ == kModeIdle) mode_ = kModeScript;
    return 1;
}

}  // namespace kuvo::viewer
