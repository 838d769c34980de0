#pragma once
// The script player: runs the document's script line by line on the view's timer and on the
// posted step message. Timed moves and waits are computed from the tick count at each tick, so
// a move keeps its duration however slowly the frames come.
#include <windows.h>

#include <cstdint>
#include <functional>

#include "engine/InteractionView.h"
#include "engine/Script.h"

namespace kuvo::viewer {

// Play states (also those of the exported script state).
enum ScriptState : int {
    kScriptPlaying = 2,
    kScriptWaiting = 4,
    kScriptPaused = 8,
    kScriptStopped = 16,
};

class CBasicScriptPlayer {
public:
    // A player without a view is refused with CUserException.
    explicit CBasicScriptPlayer(CInteractionView* view);
    virtual ~CBasicScriptPlayer() = default;
    CBasicScriptPlayer(const CBasicScriptPlayer&) = delete;
    CBasicScriptPlayer& operator=(const CBasicScriptPlayer&) = delete;

    // 1 while the current line goes on, 0 when it ended or nothing runs.
    virtual int Tick();
    virtual int Execute();
    virtual void StopAndDiscard();
    virtual void Halt();
    virtual void SetState(int state);
    // 0 failed (script stopped), 1 go on, 2 launched.
    virtual int LaunchMedia(CMediaItem item);
    virtual void ReportError(const char* text);
    virtual int Advance();

    int Start();
    int Pause(int on);
    void Rewind();
    int SkipToEnd();
    int ApplyLineViewAsDefault();
    int TestState(int mask) const { return state_ & mask; }
    int GetState() const { return state_; }
    int IsPaused() const { return (state_ & kScriptPaused) != 0 ? 1 : 0; }
    int GetInteract() const { return interact_; }
    // "Resume &Script" and "Re&wind Script" while paused; the separator flag, or 1 when added.
    int AddMenuItems(HMENU menu, int separator) const;

    // Arms the controller's idle timer (seconds) for a QTIMER line.
    std::function<void(int)> armIdleTimer;

protected:
    CScript& Script() const { return view_->Script(); }
    CScriptLine* CurrentLine() const;
    void StopViewMedia();

    CInteractionView* view_;
    double startView_[4] = {0, 0, 0, 1};
    double startPosition_[2] = {0, 0};
    DWORD startTime_ = 0;
    double savedView_[4] = {0, 0, 0, 1};
    DWORD elapsed_ = 0;
    int state_ = kScriptStopped;
    int interact_ = 1;
};

// The nearest whole number, halves away from zero.
long RoundHalfAway(double value);

}  // namespace kuvo::viewer
