/*
 * Plays a script against its view one line at a time. Execute starts the current line, and Tick,
 * called repeatedly, tests whether it is over and moves the view meanwhile; Advance then steps to
 * the next line and posts kMsgScriptStep. Both do nothing to the line while the state is waiting
 * or paused. A dwell or move is timed from startTime_, which Execute must set before Tick reads
 * it. Pausing saves the view and the time elapsed so that both can be restored.
 */
#include "engine/ScriptPlayer.h"

#include <cmath>

#include "mfc/Dialog.h"

namespace kuvo::viewer {

namespace {

bool IsSoundType(int type) {
    return type == kMediaWave || type == kMediaVox || type == kMediaQtSound || type == kMediaRealAudio;
}

// The way a pan (or rotation) turns from start by d degrees: both ways round, then the flags
// choose; a difference of a tenth of a degree or less does not turn at all.
double PanWay(double d, uint32_t flags, bool shorterOnly) {
    // From 350 to 10 degrees d is -340, so the ways are +20 and -340: the shorter flag picks +20,
    // the positive flag +20, and no flag -340. At exactly 180 the shorter choice turns the
    // positive way. d must lie within 360 either way.
    if (std::fabs(d) <= 0.1) return 0;
    const double positive = d < 0 ? d + 360.0 : d;
    const double negative = d > 0 ? d - 360.0 : d;
    if (shorterOnly || (flags & kFlagShorter) != 0)
        return std::fabs(negative) < std::fabs(positive) ? negative : positive;
    if ((flags & kFlagPositive) != 0) return positive;
    return negative;
}

}  // namespace

// The cast cuts toward zero, so the half is added away from it: 2.5 gives 3 and -2.5 gives -3.
long RoundHalfAway(double value) { return static_cast<long>(value < 0 ? value - 0.5 : value + 0.5); }

CBasicScriptPlayer::CBasicScriptPlayer(CInteractionView* view) : view_(view) {
    if (!view) throw CUserException();
}

CScriptLine* CBasicScriptPlayer::CurrentLine() const {
    ItemNode* node = Script().GetPosition();
    return node ? static_cast<CScriptLine*>(node->item) : nullptr;
}

void CBasicScriptPlayer::StopViewMedia() {
    view_->StopMedia(0);
    view_->StopMedia(kStopBackground);
}

// Replaces the whole value, so bits of the former state, such as waiting or paused, do not linger.
void CBasicScriptPlayer::SetState(int state) { state_ = state; }

// Leaves the state stopped; it becomes playing when Execute reaches a START line.
int CBasicScriptPlayer::Start() {
    SetState(kScriptStopped);
    interact_ = 1;
    StopViewMedia();
    return 1;
}

void CBasicScriptPlayer::Halt() {
    SetState(kScriptStopped);
    interact_ = 1;
    StopViewMedia();
}

// Deletes the lines, so a line pointer held by a caller is dead afterwards. Media are not stopped
// here, which is why SkipToEnd does that first.
void CBasicScriptPlayer::StopAndDiscard() {
    Script().Clear();
    SetState(kScriptStopped);
    interact_ = 1;
}

int CBasicScriptPlayer::Advance() {
    Script().Next();
    // Posted and not called, so the next line starts from the message loop and a long script does
    // not nest calls.
    view_->Post(kMsgScriptStep, 0, 0);
    return 0;
}

void CBasicScriptPlayer::ReportError(const char* text) {
    view_->ReportError(text);
    StopAndDiscard();
}

int CBasicScriptPlayer::Execute() {
    CScript& script = Script();
    if (script.IsEmpty()) {
        SetState(kScriptStopped);
        interact_ = 1;
        StopViewMedia();
        return 0;
    }
    if (state_ & kScriptWaiting) return 1;
    if (state_ & kScriptPaused) return 0;
    const CScriptLine* line = CurrentLine();
    // A position past the last line acts as an END line.
    const int command = line ? line->command : kCmdEnd;
    switch (command) {
        case kCmdEnd:
            SetState(kScriptStopped);
            interact_ = 1;
            return 0;
        case kCmdStart:
            SetState(kScriptPlaying);
            interact_ = 1;
            return 1;
        case kCmdLaunch:
            return LaunchMedia(script.GetMedia());
        case kCmdDwell:
            startTime_ = view_->Now();
            return 3;
        case kCmdMove: {
            startTime_ = view_->Now();
            view_->GetPTRZ(startView_, false);
            int width = 0, height = 0;
            view_->GetDestSize(width, height);
            double x = 0, y = 0;
            view_->GetPosition(x, y);
            // The position is stored as an offset from the centre at zoom 1, so it can be scaled
            // with the changing zoom. At width 641, x 420 and zoom 2 it is (420 - 320) / 2 = 50;
            // at zoom 4 Tick turns that back into 50 * 4 + 320 = 520. A zoom of 0 would divide by
            // zero and counts as 1.
            const double zoom = startView_[3] != 0 ? startView_[3] : 1.0;
            startPosition_[0] = (x - (width - 1) / 2.0) / zoom;
            startPosition_[1] = (y - (height - 1) / 2.0) / zoom;
            return 4;
        }
        case kCmdIdleTimer:
            view_->SetIdleItem(script.GetMedia());
            if (armIdleTimer) armIdleTimer(static_cast<int>(RoundHalfAway(line->time)));
            return 1;
        case kCmdInteract: {
            // Lowered here because a script with a higher VERSION keeps the case of its names. Any
            // name containing "on" switches interaction on, any other switches it off.
            std::string name = line->media.name;
            for (char& c : name)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            interact_ = name.find("on") != std::string::npos ? 1 : 0;
            return 1;
        }
        case kCmdStop: {
            CMediaItem item = script.GetMedia();
            item.flags |= kFlagLaunched;
            return view_->StopMediaItem(item);
        }
        default:
            return 1;
    }
}

int CBasicScriptPlayer::Tick() {
    CScript& script = Script();
    if (script.IsEmpty()) return 0;
    if (state_ & kScriptWaiting) return 1;
    if (state_ & kScriptPaused) return 0;
    const CScriptLine* line = CurrentLine();
    if (!line) return 0;
    const CMediaItem media = script.GetMedia();
    // Holds the line, whatever its command, until its media has finished; a launched sound marked
    // P thus delays the next line.
    if ((media.flags & kFlagPause) != 0 && view_->IsMediaPlaying(media)) return 1;
    const DWORD now = view_->Now();
    switch (line->command) {
        case kCmdDwell:
            // The unsigned subtraction stays right when the clock wraps: from 0xFFFFFF00 to 0x100
            // is 512. A time of 1.5 still waits at 1500 and is over at 1501.
            if (static_cast<long>(now - startTime_) <= RoundHalfAway(line->time * 1000.0)) return 1;
            return Advance();
        case kCmdMove: {
            double target[4];
            double targetPosition[2];
            for (int i = 0; i < 4; ++i)
                target[i] = IsUnchanged(media.view[i]) ? startView_[i] : media.view[i];
            target[2] = media.view[2];  // the line's rotation, as it stands
            for (int i = 0; i < 2; ++i)
                targetPosition[i] = IsUnchanged(media.position[i]) ? startPosition_[i] : media.position[i];
            int width = 0, height = 0;
            view_->GetDestSize(width, height);
            const double cx = (width - 1) / 2.0;
            const double cy = (height - 1) / 2.0;
            // A line without a time gives 1 and jumps to its target at the first tick.
            double f = line->time > 0 ? double(now - startTime_) / (line->time * 1000.0) : 1.0;
            // The time decides the end: an eased move whose tick comes after its time is over
            // (the cosine of a later fraction would turn it back and it would never end).
            if (f < 1.0 && (media.flags & kFlagEase) != 0) f = 0.5 - 0.5 * std::cos(f * kPi);
            if (f < 1.0) {
                double v[4];
                // The pan is not wrapped on the way: from 10 to 350 the default turn is -20, so at
                // f = 0.75 the view gets -5. The zoom v[3] has to be computed before the position,
                // which is scaled by it.
                v[0] = startView_[0] + f * PanWay(target[0] - startView_[0], media.flags, false);
                v[1] = startView_[1] + f * (target[1] - startView_[1]);
                v[3] = startView_[3] + f * (target[3] - startView_[3]);
                v[2] = startView_[2] + f * PanWay(target[2] - startView_[2], 0, true);
                const double px =
                    (startPosition_[0] + f * (targetPosition[0] - startPosition_[0])) * v[3] + cx;
                const double py =
                    (startPosition_[1] + f * (targetPosition[1] - startPosition_[1])) * v[3] + cy;
                view_->SetViewAndPosition(v, px, py);
                view_->Post(kMsgViewRedraw, 0, 0);
                return 1;
            }
            // Sets the target itself and not start plus turn, so the move ends exactly on the
            // line's values.
            view_->SetViewAndPosition(target, targetPosition[0] * target[3] + cx,
                                      targetPosition[1] * target[3] + cy);
            view_->Post(kMsgViewRedraw, 0, 0);
            return Advance();
        }
        case kCmdSoundWait:
            if (view_->IsMediaPlaying(media)) return 1;
            return Advance();
        default:
            return Advance();
    }
}

// Takes the item by value because ReportError deletes the script's lines. A failed panorama or
// script ends the play, and so does an image unless E or V is set on it or on the START line;
// RealAudio fails silently, and the rest is reported and passed over.
int CBasicScriptPlayer::LaunchMedia(CMediaItem item) {
    item.flags |= kFlagLaunched;
    if ((item.flags & kFlagFirstVisit) != 0 && view_->FirstVisit() == 0 && IsSoundType(item.type)) return 1;
    if ((item.flags & kFlagHideTargets) != 0) view_->SetTargetsShown(false);
    const kvResult result = view_->OpenMediaItem(item);
    if (result >= 0) return 2;
    switch (item.type) {
        case kMediaPanorama:
            ReportError(result == kIOError          ? "Error reading KUVO."
                        : result == kLayoutRefused  ? "This KUVO format no longer supported."
                        : result == kWinOutOfMemory ? "Out of memory."
                                                    : "Incompatible KUVO format.");
            return 0;
        case kMediaImage:
            if ((item.flags & (kFlagNotVital | kFlagNotVitalKeep)) == 0) {
                ReportError("Failure loading vital media.");
                return 0;
            }
            break;
        case kMediaScript:
            ReportError("Failure loading vital media.");
            return 0;
        case kMediaRealAudio:
            return 1;
        default:
            break;
    }
    view_->ReportError("Failure loading unvital media.");
    return 1;
}

int CBasicScriptPlayer::Pause(int on) {
    if (state_ & kScriptStopped) return 0;
    // Asking for the state already in force changes nothing; a second pause would otherwise
    // overwrite elapsed_.
    if ((on != 0) == (IsPaused() != 0)) return on;
    const CScriptLine* line = CurrentLine();
    if (line && line->command == kCmdSpin) {
        StopAndDiscard();
        return on;
    }
    if (on) {
        view_->GetPTRZ(savedView_, false);
        elapsed_ = view_->Now() - startTime_;
        SetState(kScriptPaused);
    } else {
        view_->SetPTRZ(savedView_, false);
        // The clock is shifted so the pause does not count: started at 1000 and paused at 4000,
        // elapsed_ is 3000; resumed at 10000, the start becomes 7000.
        startTime_ = view_->Now() - elapsed_;
        view_->Post(kMsgViewRedraw, 0, 0);
        SetState(kScriptPlaying);
    }
    return on;
}

void CBasicScriptPlayer::Rewind() {
    CScript& script = Script();
    if (script.IsEmpty()) return;
    SetState(kScriptPlaying);
    script.Rewind();
    view_->Post(kMsgScriptStep, 0, 0);
}

int CBasicScriptPlayer::SkipToEnd() {
    CScript& script = Script();
    if (script.IsEmpty()) return 0;
    CScript reduced;
    try {
        // Reduced into a local script first, so a failure caught here leaves the current one
        // loaded. The old lines are discarded only after that, and the copy is then started
        // afresh.
        if (!script.ReduceToEnd(reduced)) return 0;
    } catch (const CException&) {
        return 0;
    }
    StopViewMedia();
    StopAndDiscard();
    Script() = reduced;
    Script().Rewind();
    view_->RestartScript();
    return 1;
}

int CBasicScriptPlayer::ApplyLineViewAsDefault() {
    CScript& script = Script();
    if (script.IsEmpty()) return 0;
    const CMediaItem media = script.GetMedia();
    double def[4];
    view_->GetDefaultPTRZ(def);
    // Components marked X leave the default as it was.
    for (int i = 0; i < 4; ++i)
        if (!IsUnchanged(media.view[i])) def[i] = media.view[i];
    view_->SetDefaultPTRZ(def);
    return 1;
}

int CBasicScriptPlayer::AddMenuItems(HMENU menu, int separator) const {
    // Adds entries only while paused and otherwise hands the separator flag back unchanged. The 1
    // returned after adding tells the caller that a following group needs a separator.
    if (!IsPaused()) return separator;
    if (separator) ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuA(menu, MF_STRING, kCmdPlayScript, "Resume &Script");
    ::AppendMenuA(menu, MF_STRING, kCmdRewindScript, "Re&wind Script");
    return 1;
}

}  // namespace kuvo::viewer
