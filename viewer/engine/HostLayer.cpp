/*
 * Puts the host between the engine's interaction classes and their base behaviour. An override
 * packs its arguments into a message or record, sends it through the view's Notify, and usually
 * goes on to the base class with what the host left in the record. The records are locals, so the
 * host may use them only until Notify returns. The notifications about the script, the method
 * change and label hiding ignore the host's answer; the others test or return it. The controller
 * creates the player and navigators, and both navigators share the label and acceptance code of
 * the picker.
 */
#include "engine/HostLayer.h"

#include <cstring>

namespace kuvo::viewer {

namespace {

void CopyText(char* out, size_t size, const std::string& text) {
    std::memset(out, 0, size);
    // At most size - 1 bytes go over the zeroed buffer, so the text always ends in a null: 300
    // characters into a 256-byte field leave 255. The size must be at least 1, since size - 1
    // would wrap around at 0.
    std::memcpy(out, text.data(), text.size() < size ? text.size() : size - 1);
}

VN_HOTSPOTDRAW DrawRecord(HDC dc, int x, int y, const CHotSpot* hot) {
    VN_HOTSPOTDRAW record{};
    record.hdc = dc;
    record.x = x;
    record.y = y;
    // Without a hot spot the record's hotSpot part stays all zero from the initialiser.
    if (hot) FillHotSpotInfo(*hot, record.hotSpot);
    return record;
}

// The hot spot drawn from what the host left in the record.
CHotSpot EditedCopy(const CHotSpot& hot, const VN_HOTSPOTDRAW& record) {
    // Editing a copy limits the host's changes to this one drawing; the content's own hot spot
    // keeps its values.
    CHotSpot copy(hot);
    copy.type = record.hotSpot.target.type;
    copy.flags = static_cast<uint32_t>(record.hotSpot.target.flags);
    // The length is bounded by the field, because the host may have filled it to the last byte
    // without a null.
    copy.name.assign(record.hotSpot.target.name,
                     strnlen(record.hotSpot.target.name, sizeof(record.hotSpot.target.name)));
    copy.recordVersion = record.hotSpot.value;
    copy.label.assign(record.hotSpot.label, strnlen(record.hotSpot.label, sizeof(record.hotSpot.label)));
    return copy;
}

}  // namespace

void ToMediaInfo(const CMediaItem& item, kvoMediaInfo& info) {
    CopyText(info.name, sizeof(info.name), item.name);
    info.type = item.type;
    info.flags = static_cast<int>(item.flags);
    // The braces follow the member order of kvoPTRZ, which has to be pan, tilt, rotate, zoom to
    // agree with FromMediaInfo, where the members are read by name.
    info.view = kvoPTRZ{item.view[0], item.view[1], item.view[2], item.view[3]};
    info.pos[0] = item.position[0];
    info.pos[1] = item.position[1];
}

void FromMediaInfo(const kvoMediaInfo& info, CMediaItem& item) {
    item.name.assign(info.name, strnlen(info.name, sizeof(info.name)));
    item.type = info.type;
    item.flags = static_cast<uint32_t>(info.flags);
    item.view[0] = info.view.pan;
    item.view[1] = info.view.tilt;
    item.view[2] = info.view.rotate;
    item.view[3] = info.view.zoom;
    item.position[0] = info.pos[0];
    item.position[1] = info.pos[1];
}

CMediaItem FromMediaInfo(const kvoMediaInfo& info) {
    CMediaItem item;
    FromMediaInfo(info, item);
    return item;
}

void FillHotSpotInfo(const CHotSpot& hot, kvoHotSpotInfo& info) {
    std::memset(&info, 0, sizeof(info));
    CopyText(info.target.name, sizeof(info.target.name), hot.name);
    info.target.type = hot.type;
    info.target.flags = static_cast<int>(hot.flags);
    info.value = hot.recordVersion;
    CopyText(info.label, sizeof(info.label), hot.label);
}

void FillScriptCmd(const CScriptLine& line, kvoScriptCmd& cmd) {
    // Execute passes an uninitialised record, and ToMediaInfo sets only the fields it knows, so
    // the clearing must come first or stack leftovers would reach the host.
    std::memset(&cmd, 0, sizeof(cmd));
    cmd.command = line.command;
    ToMediaInfo(line.media, cmd.media);
    cmd.time = line.time;
}

void TakeScriptCmd(const kvoScriptCmd& cmd, CScriptLine& line) {
    line.command = cmd.command;
    FromMediaInfo(cmd.media, line.media);
    line.time = cmd.time;
}

// ---------------------------------------------------------------- script player

void CScriptPlayer::SetState(int state) {
    // Read before the base call, which takes over the new state; both the message and the tests
    // below need the old one.
    const int old = state_;
    CBasicScriptPlayer::SetState(state);
    // Old state in the high word, new state in the low word: old 1 and new 4 give 0x00010004.
    const LPARAM lParam = static_cast<LPARAM>((uint32_t(old) << 16) | (uint32_t(state) & 0xFFFF));
    constexpr int running = kScriptPlaying | kScriptWaiting;
    constexpr int halted = kScriptPaused | kScriptStopped;
    // Only a crossing between the running and the halted group is reported; playing to waiting, or
    // paused to stopped, sends nothing.
    if ((old & running) && (state & halted))
        view_->Notify(VN_SCRIPTSTOPPED, lParam);
    else if (!(old & running) && (state & running))
        view_->Notify(VN_SCRIPTSTARTED, lParam);
}

// Runs the current line after the host has seen it and possibly changed it. The result is 1 while
// the script waits and after a hot spot timer line, 0 when no line was run here, and otherwise the
// base class's answer.
int CScriptPlayer::Execute() {
    CScript& script = Script();
    if (script.IsEmpty()) {
        Start();
        return 0;
    }
    if (state_ & kScriptWaiting) return 1;
    if (state_ & kScriptPaused) return 0;
    CScriptLine* line = CurrentLine();
    if (!line) return 0;
    kvoScriptCmd cmd;
    FillScriptCmd(*line, cmd);
    view_->Notify(VN_SCRIPTCOMMAND, reinterpret_cast<LPARAM>(&cmd));
    // The host may have stopped or replaced the script from inside the notification.
    if (CurrentLine() != line) return 0;
    // The edits go into the script's own line, so they also hold when the line is executed again.
    // The command is tested only afterwards, which lets the host turn a line into another command.
    TakeScriptCmd(cmd, *line);
    if (line->command != kCmdHotSpotTimer) return CBasicScriptPlayer::Execute();
    // Posted whether or not the host switched it on, and without the instance's handle.
    view_->Post(VN_HSTIMER, 0, static_cast<LPARAM>(static_cast<int>(line->time)));
    return 1;
}

void CScriptPlayer::StopAndDiscard() {
    // Sent before the base call, so the host is told while the script has not yet been discarded.
    view_->Notify(VN_SCRIPTENDED, 0);
    CBasicScriptPlayer::StopAndDiscard();
}

// ---------------------------------------------------------------- pickers

void CHotSpotPicker::NotifyingNoteMove(int x, int y) {
    // Recorded for each move, even when no label is showing.
    lastMove_ = pickView_->Now();
    if (!labelled_) return;
    // The label stays while the pointer is still over its hot spot. The point (0, 0) skips this
    // test and so hides the label in any case.
    if ((x != 0 || y != 0) && HotSpotOf(HitTest(x, y)) == labelled_) return;
    VN_HOTSPOTDRAW record = DrawRecord(nullptr, x, y, labelled_);
    pickView_->Notify(VN_HIDELABEL, reinterpret_cast<LPARAM>(&record));
    label_.Hide();
    labelled_ = nullptr;
}

void CHotSpotPicker::NotifyingShowLabel(int x, int y) {
    CInteractionView* view = pickView_;
    if (!view->HasContent()) return;
    const RECT out = view->OutputRect();
    // Right and bottom are exclusive: with a rectangle from 0 to 640, x = 639 is inside and 640 is
    // not.
    if (x < out.left || x >= out.right || y < out.top || y >= out.bottom) return;
    CHotSpot* hot = HotSpotOf(HitTest(x, y));
    // AcceptsType stands last because it sends VN_ACCEPTHOTSPOT; the cheaper tests spare the host
    // that question. A hot spot without label text never reaches VN_SHOWLABEL.
    if (!hot || hot == labelled_ || hot->label.empty() || !AcceptsType(*hot)) return;
    VN_HOTSPOTDRAW record = DrawRecord(nullptr, x, y, hot);
    if (view->Notify(VN_SHOWLABEL, reinterpret_cast<LPARAM>(&record)) != 0) return;
    // The text comes from the record and not from the hot spot, so a host that rewrote the label
    // sees its own words shown.
    const std::string text(record.hotSpot.label, strnlen(record.hotSpot.label, sizeof(record.hotSpot.label)));
    ShowLabelText(*hot, text, x, y);
}

// A negative answer rejects the hot spot, a positive one accepts it, and 0 leaves engineRule
// standing. Changes the host makes to info are dropped.
int CHotSpotPicker::NotifyingAccepts(const CHotSpot& hot, int engineRule) {
    kvoHotSpotInfo info;
    FillHotSpotInfo(hot, info);
    const LRESULT answer = pickView_->Notify(VN_ACCEPTHOTSPOT, reinterpret_cast<LPARAM>(&info));
    if (answer < 0) return 0;
    if (answer > 0) return 1;
    return engineRule;
}

// ---------------------------------------------------------------- navigators

LRESULT CMouseNavigator::SelectCursor(int kind, int index) {
    const LPARAM lParam = static_cast<LPARAM>((uint32_t(index) << 16) | (uint32_t(kind) & 0xFFFF));
    // A nonzero answer means the host took over: no cursor is set here and VN_POSTCURSOR is not
    // sent.
    if (const LRESULT answer = view_->Notify(VN_PRECURSOR, lParam)) return answer;
    // Incomplete content swaps the kind for the drawing only; VN_POSTCURSOR still carries the kind
    // that was asked for.
    CScriptMouseNavigator::SelectCursor(view_->ContentIncomplete() ? kCursorKindAlternate : kind, index);
    return view_->Notify(VN_POSTCURSOR, lParam);
}

LRESULT CMouseNavigator::DrawTypeIcon(const CHotSpot& hot, HDC dc, int x, int y) {
    VN_HOTSPOTDRAW record = DrawRecord(dc, x, y, &hot);
    if (const LRESULT answer = view_->Notify(VN_DRAWTYPEICON, reinterpret_cast<LPARAM>(&record)))
        return answer;
    // Position and hot spot data come from the record, but the drawing goes to the dc passed in,
    // even if the host changed record.hdc.
    return CScriptMouseNavigator::DrawTypeIcon(EditedCopy(hot, record), dc, record.x, record.y);
}

LRESULT CMouseNavigator::DrawTargetIcon(const CHotSpot& hot, HDC dc, int x, int y) {
    VN_HOTSPOTDRAW record = DrawRecord(dc, x, y, &hot);
    if (const LRESULT answer = view_->Notify(VN_DRAWTARGETICON, reinterpret_cast<LPARAM>(&record)))
        return answer;
    return CScriptMouseNavigator::DrawTargetIcon(EditedCopy(hot, record), dc, record.x, record.y);
}

void CMouseNavigator::NoteMove(int x, int y) { NotifyingNoteMove(x, y); }
int CMouseNavigator::AcceptsType(const CHotSpot& hot) {
    return NotifyingAccepts(hot, CScriptMouseNavigator::AcceptsType(hot));
}
void CMouseNavigator::ShowLabel(int x, int y) { NotifyingShowLabel(x, y); }

LRESULT CKeyNavigator::DrawMarkerIcon(HDC dc, POINT point, int mediaType) {
    VN_HOTSPOTDRAW record = DrawRecord(dc, point.x, point.y, nullptr);
    if (const LRESULT answer = view_->Notify(VN_DRAWSELECTICON, reinterpret_cast<LPARAM>(&record)))
        return answer;
    // No hot spot belongs to a marker, so the position is all that is taken back from the host.
    return CScriptKeyNavigator::DrawMarkerIcon(dc, POINT{record.x, record.y}, mediaType);
}

void CKeyNavigator::NoteMove(int x, int y) { NotifyingNoteMove(x, y); }
int CKeyNavigator::AcceptsType(const CHotSpot& hot) {
    return NotifyingAccepts(hot, CScriptKeyNavigator::AcceptsType(hot));
}
void CKeyNavigator::ShowLabel(int x, int y) { NotifyingShowLabel(x, y); }

// ---------------------------------------------------------------- controller

std::unique_ptr<CBasicMouseNavigator> CUIController::MakeMouse() {
    // Without hot spots the plain navigator of CNavController is enough, and none of the
    // notifications of CMouseNavigator are sent.
    if (!HotSpotCapable()) return CNavController::MakeMouse();
    return std::make_unique<CMouseNavigator>(view_, this);
}
std::unique_ptr<CBasicKeyNavigator> CUIController::MakeKeys() {
    if (!HotSpotCapable()) return CNavController::MakeKeys();
    return std::make_unique<CKeyNavigator>(view_, this);
}
std::unique_ptr<CBasicScriptPlayer> CUIController::MakePlayer() {
    return std::make_unique<CScriptPlayer>(view_);
}

void CUIController::SetMethod(int method) {
    // The host hears of the new method before it takes effect and cannot refuse it.
    view_->Notify(VN_UIMETHODCHANGE, method);
    CScriptController::SetMethod(method);
}

int CUIController::OnRButtonDown(UINT flags, POINT point) {
    // Activity is noted before the player's check, so a click counts even when a script without
    // interaction suppresses the menu.
    if (InOutput(point)) NoteActivity();
    if (player_ && !player_->GetInteract()) return 0;
    return ContextMenuAt(flags, point, true);
}

}  // namespace kuvo::viewer
