/*
 * Turns window input, timer ticks and menu commands into calls on one controller, in three stacked
 * view classes: hot spots and navigation, then sound channels, then scripts and the idle action.
 * The controller is made during OnCreate, so methods that can run earlier test it for null. In the
 * other direction the controller reads and sets the view, the pointer and the image coordinates
 * through the small adapters here. A panorama's own sounds and a script's first step are posted as
 * messages, so they start after the call that asked for them has returned. Where the host is
 * consulted, a non-zero answer means no, or that it has dealt with the matter itself.
 */
#include "api/InteractionViews.h"

#include <cmath>

namespace kuvo::viewer {

IMPLEMENT_DYNAMIC(CHotView, CDDView)
IMPLEMENT_DYNAMIC(CMediaView, CHotView)
IMPLEMENT_DYNAMIC(CAutView, CMediaView)

BEGIN_MESSAGE_MAP(CHotView, CDDView)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_KEYUP()
ON_COMMAND(kCmdToggleTargets, ToggleTargets)
ON_COMMAND(kCmdToggleHotSpots, ToggleHotSpots)
ON_COMMAND(kCmdExecuteHotSpot, ExecuteAtMenuPoint)
ON_COMMAND(kCmdNavigationSpeed, OnSpeedDialog)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CMediaView, CHotView)
ON_MESSAGE(WM_PLAYCONTENTBACKGROUND, PlayContentBackground)
ON_MESSAGE(WM_PLAYCONTENTFOREGROUND, PlayContentForeground)
ON_MESSAGE(MM_MCINOTIFY, OnMciNotify)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CAutView, CMediaView)
ON_MESSAGE(WM_SCRIPTSTEP, OnScriptStep)
ON_COMMAND(kCmdPlayScript, PlayScript)
ON_COMMAND(kCmdRewindScript, RewindScript)
END_MESSAGE_MAP()

namespace {

// Inverted rectangles count as empty too, not only those of zero width or height.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

// ---------------------------------------------------------------- hot spots

CHotView::CHotView() = default;

CHotView::~CHotView() {
    // ShowCursor keeps a counter, so a hide still outstanding must be matched or the pointer would
    // stay hidden after the view is gone.
    if (pointerHidden_) ::ShowCursor(TRUE);
}

int CHotView::OnCreate(LPCREATESTRUCT cs) {
    const int result = CDDView::OnCreate(cs);
    if (result != 0) return result;
    // Made once and kept: a second OnCreate reuses the controller. The script view's OnCreate
    // relies on it being there after a result of 0.
    if (!controller_) {
        controller_ = std::make_unique<CUIController>(this);
        controller_->Init(kCapMouse | kCapKeyboard | kCapHotSpots | kCapScript);
    }
    controller_->OnCreate();
    RECT client{};
    if (m_hWnd) ::GetClientRect(m_hWnd, &client);
    // A client rectangle starts at 0,0, so right and bottom are its width and height; without a
    // window both are 0.
    controller_->OnSize(client.right, client.bottom);
    return 0;
}

void CHotView::OnSize(UINT type, int cx, int cy) {
    CDDView::OnSize(type, cx, cy);
    if (!controller_) return;
    // The controller works in the output rectangle, which need not fill the window, so cx and cy
    // are not passed on. The base has handled the new size before it is read.
    const RECT out = OutputRect();
    controller_->OnSize(out.right - out.left, out.bottom - out.top);
}

void CHotView::StopMedia() {
    CDDView::StopMedia();
    if (controller_) controller_->ClearNavigators();
}

int CHotView::DrawOverlays(CDC* dc, const RECT& rect) {
    const int drawn = CDDView::DrawOverlays(dc, rect);
    if (!OutputReady() || !controller_) return drawn;
    CItemList* list = HotSpots();
    // Only the targets depend on targetsShown and on there being hot spots; the selection marker
    // is drawn regardless.
    if (list && !list->IsEmpty() && targetsShown) controller_->DrawHotSpotTargets(dc->GetSafeHdc());
    controller_->DrawSelectionMarker(dc->GetSafeHdc(), SIZE{rect.right - rect.left, rect.bottom - rect.top});
    return drawn;
}

int CHotView::ControllerTick(UINT_PTR id) {
    if (speedDialog_.IsOpen() && controller_) {
        const int speed = speedDialog_.GetPos();
        // The dialog is polled on each tick rather than reporting back. If the host refuses the
        // new speed, the two values still differ and it is asked again on the next tick.
        if (speed != controller_->GetNavigationSpeed() && Notify(VN_NAVSPEEDCHANGE, speed) == 0)
            controller_->SetNavigationSpeed(speed);
    }
    return controller_ ? controller_->OnTimer(UINT(id)) : 0;
}

int CHotView::ControllerKey(UINT key) {
    if (!controller_) return 0;
    const int handled = controller_->OnKeyDown(key);
    if (handled) Post(kMsgViewRedraw, 0, 0);
    return 1;  // every key is activity
}

const CHotSpot* CHotView::HotSpotAt(int x, int y) {
    CHotSpotMouseNavigator* mouse = controller_ ? controller_->HotMouse() : nullptr;
    // Picking goes through the hot spot mouse navigator, so without one there is no hit, whatever
    // the content holds.
    return mouse ? CHotSpotPicker::HotSpotOf(mouse->HitTest(x, y)) : nullptr;
}

BOOL CHotView::OnSetCursor(CWnd* window, UINT hitTest, UINT message) {
    if (hitTest == HTCLIENT && controller_ && OutputReady()) {
        controller_->UpdateCursor();
        // TRUE ends the message here; passing it on would let default handling replace the cursor
        // just set.
        return TRUE;
    }
    return CDDView::OnSetCursor(window, hitTest, message);
}

// The controller takes the input first; the host's procedure still sees every message after it.
void CHotView::OnMouseMove(UINT flags, CPoint p) {
    if (controller_) controller_->OnMouseMove(flags, POINT{p.x, p.y});
    Default();
}
void CHotView::OnLButtonDown(UINT flags, CPoint p) {
    // Focus is taken before the controller acts, so that key messages come to this window from the
    // click on.
    if (m_hWnd) ::SetFocus(m_hWnd);
    if (controller_) controller_->OnLButtonDown(flags, POINT{p.x, p.y});
    Default();
}
void CHotView::OnLButtonUp(UINT flags, CPoint p) {
    if (controller_) controller_->OnLButtonUp(flags, POINT{p.x, p.y});
    Default();
}
void CHotView::OnLButtonDblClk(UINT flags, CPoint p) {
    if (controller_) controller_->OnLButtonDblClk(flags, POINT{p.x, p.y});
    Default();
}
void CHotView::OnRButtonDown(UINT flags, CPoint p) {
    if (controller_ && controller_->OnRButtonDown(flags, POINT{p.x, p.y})) Post(kMsgViewRedraw, 0, 0);
    Default();
}
void CHotView::OnKeyUp(UINT key, UINT, UINT) {
    if (controller_) controller_->OnKeyUp(key);
    Default();
}

void CHotView::ToggleHotSpots() {
    hotSpotsDisabled = !hotSpotsDisabled;
    InvalidateView(true);
}

void CHotView::ToggleTargets() {
    targetsShown = !targetsShown;
    InvalidateView(false);
}

void CHotView::ExecuteAtMenuPoint() {
    if (controller_) controller_->ExecuteAtMenuPoint();
}

void CHotView::OnSpeedDialog() {
    if (speedDialog_.IsOpen() || !controller_) return;
    // A non-zero answer means the host shows a dialog of its own, and the built-in one stays
    // closed.
    if (Notify(VN_NAVSPEEDDIALOG, 0) != 0) return;
    speedDialog_.Create(this, controller_->GetNavigationSpeed());
}

void CHotView::GetPTRZ(double out[4], bool radians) const {
    kvoPTRZ p{};
    // The qualified name calls COutput's own getter and skips overrides, whereas SetPTRZ goes
    // through the virtual call. The cast is needed because the getter is not const.
    const_cast<CHotView*>(this)->COutput::GetPTRZ(&p, radians ? 1 : 0);
    // This order, pan, tilt, rotation, zoom, is the one every four-element view array here uses.
    out[0] = p.pan, out[1] = p.tilt, out[2] = p.rotation, out[3] = p.zoom;
}

void CHotView::SetPTRZ(const double v[4], bool radians) {
    kvoPTRZ p{v[0], v[1], v[2], v[3]};
    static_cast<COutput*>(this)->SetPTRZ(radians ? 1 : 0, &p);  // through the top view's notifications
}

void CHotView::SetViewAndPosition(const double v[4], double x, double y) {
    SetPTRZ(v, false);
    SetOutputOrigin(WarpPoint{x, y});
}

void CHotView::GetPosition(double& x, double& y) const {
    WarpPoint p{};
    GetOutputOrigin(&p);
    x = p.x, y = p.y;
}

void CHotView::GetDefaultPTRZ(double out[4]) const {
    kvoPTRZ p{};
    const_cast<CHotView*>(this)->COutput::GetDefaultPTRZ(&p, 0);
    out[0] = p.pan, out[1] = p.tilt, out[2] = p.rotation, out[3] = p.zoom;
}

void CHotView::SetDefaultPTRZ(const double v[4]) {
    const kvoPTRZ p{v[0], v[1], v[2], v[3]};
    static_cast<COutput*>(this)->SetDefaultPTRZ(0, &p);
}

void CHotView::GetDestSize(int& width, int& height) const {
    CHotView* self = const_cast<CHotView*>(this);
    width = self->Destination().Width();
    height = self->Destination().Height();
}

RECT CHotView::OutputRect() const {
    RECT r{};
    const_cast<CHotView*>(this)->GetOutputRect(&r);
    return r;
}

bool CHotView::HasContent() const {
    RenderContent* c = const_cast<CHotView*>(this)->GetContent();
    return c && !c->IsImageEmpty();
}

// No content counts as complete, so a caller cannot wait for tiles on this answer alone;
// HasContent tells the two cases apart.
bool CHotView::ContentIncomplete() const {
    RenderContent* c = const_cast<CHotView*>(this)->GetContent();
    return c && c->HasTilesPending() != 0;
}

bool CHotView::TwoImages() const {
    RenderContent* c = const_cast<CHotView*>(this)->GetContent();
    return c && c->IsStacked();
}

int CHotView::ContentImageWidth() const {
    RenderContent* c = const_cast<CHotView*>(this)->GetContent();
    return c && c->MainImage() ? c->MainImage()->Width() : 0;
}

// MapPoint gives an offset from the image origin, and the sign of its result tells the hemisphere.
// On failure neither output is touched.
bool CHotView::WindowToImage(POINT window, POINT& image, bool& back) const {
    RenderContent* c = const_cast<CHotView*>(this)->GetContent();
    CViewRenderer* r = const_cast<CHotView*>(this)->GetRenderer();
    if (!c || !r || !c->MainImage()) return false;
    double u = 0, v = 0;
    const double depth = r->MapPoint(window.x, window.y, &u, &v);
    back = depth < 0;
    const WarpPoint origin = c->MainImage()->GetOrigin();
    image.x = LONG(std::floor(origin.x + u));
    // A stacked image holds the back half below the front one, a full image width further down.
    // With origin y 100, v 10 and width 200, a front point gives row 110 and a back point 310.
    // Floor, unlike a cast, also rounds negative values downwards.
    image.y = LONG(std::floor(origin.y + v)) + (back && c->IsStacked() ? c->MainImage()->Width() : 0);
    return true;
}

bool CHotView::ImageToWindow(POINT image, int hemisphere, POINT& window) const {
    RenderContent* c = const_cast<CHotView*>(this)->GetContent();
    CViewRenderer* r = const_cast<CHotView*>(this)->GetRenderer();
    if (!c || !r || !c->MainImage()) return false;
    const WarpPoint origin = c->MainImage()->GetOrigin();
    const int width = c->MainImage()->Width();
    // Undoes the stacking shift of WindowToImage: with width 200, row 310 on the back hemisphere
    // becomes 110 before the origin is taken off.
    const double y = hemisphere < 0 && c->IsStacked() ? image.y - width : image.y;
    double x = 0, wy = 0;
    if (!r->MapPoint2(hemisphere, image.x - origin.x, y - origin.y, &x, &wy)) return false;
    const RECT out = OutputRect();
    window = POINT{LONG(std::lround(x)) + out.left, LONG(std::lround(wy)) + out.top};
    return true;
}

void CHotView::ShowPointer(bool show) {
    // Repeated requests must not reach ShowCursor: two hides followed by one show would leave its
    // counter one too low and the pointer invisible.
    if (show == !pointerHidden_) return;
    pointerHidden_ = !show;
    ::ShowCursor(show ? TRUE : FALSE);
}

void CHotView::Capture(bool on) {
    if (!m_hWnd) return;
    if (!on) {
        ::ClipCursor(nullptr);
        // Another window may have taken the capture meanwhile, and releasing it then would break
        // that window's drag.
        if (::GetCapture() == m_hWnd) ::ReleaseCapture();
        return;
    }
    ::SetCapture(m_hWnd);
    RECT out = OutputRect();
    // Clipping to an empty rectangle would pin the pointer, so the mouse is captured but left free
    // to move.
    if (Empty(out)) return;
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(&out), 2);
    RECT desktop{};
    ::GetWindowRect(::GetDesktopWindow(), &desktop);
    RECT clip{};
    // ClipCursor needs screen coordinates, hence the mapping above. If the output lies wholly off
    // the desktop, no clip is set.
    if (::IntersectRect(&clip, &out, &desktop)) ::ClipCursor(&clip);
}

// The call returns once the menu has closed. The chosen entry arrives as WM_COMMAND through the
// message maps, so the 1 says only that a menu was tried, not that something was picked.
int CHotView::TrackContextMenu(HMENU menu, POINT client) {
    if (!m_hWnd) return 0;
    POINT screen = client;
    ::ClientToScreen(m_hWnd, &screen);
    HCURSOR previous = ::SetCursor(::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));
    ::TrackPopupMenu(menu, TPM_RIGHTBUTTON, screen.x, screen.y, 0, m_hWnd, nullptr);
    ::SetCursor(previous);
    return 1;
}

// ---------------------------------------------------------------- media

CMediaView::CMediaView() {
    // Every stop of the channels, the documents' before they play an item too, asks the host.
    channels_.stopRefused = [this](uint32_t flags) {
        // The background flag selects which notification is sent; a non-zero answer keeps the
        // sound playing.
        return Notify((flags & kStopBackground) ? VN_PRESTOPBKGND : VN_PRESTOPMEDIA, LPARAM(flags)) != 0;
    };
}

CMediaView::~CMediaView() {
    channels_.stopRefused = nullptr;  // the view goes: its sounds end whatever the host says
    // Two calls, since a stop with kStopBackground concerns the background and one without it the
    // other media.
    channels_.StopChannels(kStopBackground | kStopKeepers);
    channels_.StopChannels(kStopKeepers);
}

int CMediaView::SetSrcImage(int flags) {
    const int result = CHotView::SetSrcImage(flags);
    if (result < 0) return result;
    // Set again with each image, because the view may have had no window when the channels were
    // built.
    channels_.notifyWindow = m_hWnd;
    if (!channels_.resolve && services_)
        channels_.resolve = [this](const CMediaItem& item) { return services_->ResolveItem(item); };
    // The panorama's own sounds start once it is on the screen.
    if (ContentMedia(kContentBackground)) Post(WM_PLAYCONTENTBACKGROUND, 0, 0);
    if (ContentMedia(kContentForeground)) Post(WM_PLAYCONTENTFOREGROUND, 0, 0);
    return 0;
}

CMediaItem* CMediaView::ContentMedia(int slot) {
    COurDoc* doc = Document();
    CContentReader* reader = doc ? doc->GetContent() : nullptr;
    return reader ? reader->GetMedia(slot) : nullptr;
}

int CMediaView::ControllerTick(UINT_PTR id) {
    channels_.OnTimer();
    return CHotView::ControllerTick(id);
}

LRESULT CMediaView::OnMciNotify(WPARAM flags, LPARAM device) { return channels_.OnMciNotify(flags, device); }

// The content's own sounds are its first two media items (background, then foreground), opened
// through the document like every other item.
LRESULT CMediaView::PlayContentForeground(WPARAM, LPARAM) {
    // The item is looked up when the message arrives, not when it was posted, as the content may
    // have changed in between; it can be null.
    return channels_.PlayContentForeground(ContentMedia(kContentForeground),
                                           [this](CMediaItem& item) { return OpenMediaItem(item); });
}

LRESULT CMediaView::PlayContentBackground(WPARAM, LPARAM) {
    return channels_.PlayContentBackground(ContentMedia(kContentBackground),
                                           [this](CMediaItem& item) { return OpenMediaItem(item); });
}

void CMediaView::StopChannels(uint32_t flags) { channels_.StopChannels(flags); }

kvResult CMediaView::StopMediaItem(CMediaItem& item) {
    bool handled = false;
    const int r = channels_.StopMediaItem(item, handled);
    // 1 means that no channel recognised the item, which keeps that case apart from the channels'
    // own result.
    return handled ? r : 1;
}

// ---------------------------------------------------------------- scripts

void CAutView::PlayScript() {
    if (controller_) controller_->PauseScript(0);
}

void CAutView::RewindScript() {
    if (!controller_) return;
    // Pausing first keeps the script at its beginning after the rewind until PlayScript releases
    // it with 0.
    controller_->PauseScript(1);
    controller_->RewindScript();
    COutput::ResetPTRZ();
}

void CAutView::PauseScript() {
    if (controller_) controller_->PauseScript(1);
}

LRESULT CAutView::OnScriptStep(WPARAM wParam, LPARAM lParam) {
    return controller_ ? controller_->ExecuteScriptCommand(wParam, lParam) : 0;
}

int CAutView::StartScript() {
    // Having nothing to start is no failure and answers 1; 0 is left for a controller that
    // declines or a message that cannot be posted.
    if (scriptDoc_.script.IsEmpty() || !controller_) return 1;
    scriptDoc_.script.Rewind();
    if (!controller_->StartScript()) return 0;
    return m_hWnd && ::PostMessageA(m_hWnd, WM_SCRIPTSTEP, 0, 0) ? 1 : 0;
}

int CAutView::GetScriptState() { return controller_ ? controller_->GetScriptState() : kScriptStopped; }

int CAutView::SetScriptState(int state) {
    if (!controller_) return 0;
    const int now = GetScriptState();
    // Only the changes between playing and paused go through PauseScript; every other request,
    // such as stopping, is the controller's to decide.
    if (state == kScriptPlaying && now == kScriptPaused) {
        controller_->PauseScript(0);
        return 1;
    }
    if (state == kScriptPaused && now == kScriptPlaying) {
        controller_->PauseScript(1);
        return 1;
    }
    return controller_->SetScriptState(state);
}

kvResult CAutView::OpenScript(const std::string& path) {
    const kvResult r = scriptDoc_.OpenScript(path, channels_.firstVisit);
    if (r < 0) return r;
    // The result is dropped: the return value tells whether the script was opened, not whether it
    // runs.
    StartScript();
    return 0;
}

int CAutView::RunIdleAction() {
    // Disarmed before the item opens, so the idle action does not fire again until a timeout is
    // set anew.
    if (controller_) controller_->SetIdleTimeout(-1);
    CMediaItem item = idleItem_;  // opening resolves the name in place; the host reads back its own
    return OpenMediaItem(item) >= 0 ? 1 : 0;
}

int CAutView::OnCreate(LPCREATESTRUCT cs) {
    const int result = CMediaView::OnCreate(cs);
    // Applies a timeout chosen before the controller existed: SetIdleAction with 30 seconds only
    // stores the value then, and it takes effect here.
    if (result == 0 && controller_ && idleSeconds_ > 0) controller_->SetIdleTimeout(idleSeconds_);
    return result;
}

int CAutView::SetIdleAction(const CMediaItem& item, int seconds) {
    idleItem_ = item;
    // Zero and negative times are stored as -1, meaning off, so OnCreate arms nothing for them.
    idleSeconds_ = seconds <= 0 ? -1 : seconds;
    return controller_ ? controller_->SetIdleTimeout(seconds) : 1;
}

int CAutView::GetIdleAction(CMediaItem& item) {
    item = idleItem_;
    return controller_ ? controller_->GetIdleTimeout() : idleSeconds_;
}

int CAutView::CanRefine() {
    // Refining is refused only if all three conditions hold. With the script paused, on a dwell
    // command, or after a tick answer other than 2, the base class decides.
    if (lastTickAnswer_ == 2 && GetScriptState() == kScriptPlaying &&
        scriptDoc_.script.GetCommand() != kCmdDwell)
        return 0;
    return CMediaView::CanRefine();
}

// Starts from the panorama's own initial view and lets the current script line replace parts of
// it. A line with pan 90, tilt unchanged and zoom 2 sets pan and zoom and keeps the panorama's
// tilt; rotation is never taken from the line.
kvoPTRZ* CAutView::GetInitialPTRZ(kvoPTRZ* out, int inRadians) {
    CMediaView::GetInitialPTRZ(out, inRadians);
    if (scriptDoc_.script.IsEmpty()) return out;
    const CMediaItem item = scriptDoc_.script.GetMedia();
    // A line that keeps the view answers with the current view instead of any start view.
    if (item.flags & kFlagKeepView) return COutput::GetPTRZ(out, inRadians);
    // Script lines hold degrees, so pan and tilt are scaled when radians are wanted; zoom is
    // passed through unscaled.
    const double factor = inRadians ? kDegree : 1.0;
    if (!IsUnchanged(item.view[0])) out->pan = item.view[0] * factor;
    if (!IsUnchanged(item.view[1])) out->tilt = item.view[1] * factor;
    if (!IsUnchanged(item.view[3])) out->zoom = item.view[3];
    return out;
}

int CAutView::SetSrcImage(int flags) {
    // The script line's view becomes the new panorama's default: the header is the new one's
    // (unchanged components keep that panorama's own start view, not the last one's).
    RefreshHeader();
    if (controller_) controller_->ApplyScriptView();
    // Skipping the media layer also skips its refresh of the notification window and of the name
    // resolver, which then stay as they were.
    if (flags & 4) return CHotView::SetSrcImage(flags);  // the content's own sounds stay quiet
    return CMediaView::SetSrcImage(flags);
}

LRESULT CAutView::PlayContentForeground(WPARAM w, LPARAM l) {
    // A loaded script, even one that is paused or stopped, silences the panorama's own sounds. The
    // test is made when the message arrives, so a script loaded after posting counts too.
    return scriptDoc_.script.IsEmpty() ? CMediaView::PlayContentForeground(w, l) : 0;
}

LRESULT CAutView::PlayContentBackground(WPARAM w, LPARAM l) {
    return scriptDoc_.script.IsEmpty() ? CMediaView::PlayContentBackground(w, l) : 0;
}

}  // namespace kuvo::viewer
