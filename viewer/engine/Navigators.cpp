/*
 * Steers the view by mouse and keyboard, picks and opens hot spots, and draws their icons and the
 * selection marker. A press or key records its start time; later calls of Tick or Step read the
 * view's pan, tilt and zoom, change them and write them back. The hot-spot classes test the point
 * first and fall back to plain navigation when nothing is hit. The media and script layers each
 * add their own types and pass the rest down to the layer below. Cursors and icons come from one
 * shared resource module, with substitutes when it lacks them.
 */
#include "engine/Navigators.h"

#include <cmath>

#include "engine/Controller.h"
#include "engine/Script.h"

namespace kuvo::viewer {

namespace {

// While null, icons are drawn by MakeIcon and cursors are the system's.
HINSTANCE g_resources = nullptr;

// Group cursor identifiers of the navigation sets, by slot (0-7, 16, 17).
constexpr int kNormalCursors[10] = {136, 139, 137, 138, 135, 133, 132, 134, 140, 141};
// Each cursor table follows CursorSlot: eight directions counter-clockwise from the right, then
// zoom in and zoom out.
constexpr int kAlternateCursors[10] = {255, 256, 257, 251, 250, 249, 248, 254, 253, 252};
// Cursor sets over hot spots, by type group.
constexpr int kPlaceCursors[10] = {232, 233, 234, 229, 228, 227, 226, 235, 231, 230};   // 1, 2, 9, 20
constexpr int kTextCursors[10] = {263, 266, 265, 264, 261, 258, 155, 259, 260, 262};    // 5, 24
constexpr int kSoundCursors[10] = {246, 247, 225, 242, 241, 240, 239, 245, 244, 243};   // 3, 4, 11, 12
constexpr int kVideoCursors[10] = {269, 271, 268, 277, 270, 274, 267, 273, 275, 276};   // 6, 13
constexpr int kScriptCursors[10] = {281, 278, 279, 280, 283, 287, 286, 285, 284, 282};  // 7
// Target icons by direction 0-6.
constexpr int kTargetIcons[7] = {260, 264, 267, 263, 265, 262, 261};
constexpr int kNoSelectionIcon = 275;

bool IsPlaceType(int t) { return t == 1 || t == 2 || t == 9 || t == 20; }
bool IsTextType(int t) { return t == 5 || t == 24; }
bool IsSoundHotType(int t) { return t == 3 || t == 4 || t == 11 || t == 12; }
bool IsVideoType(int t) { return t == 6 || t == 13; }

// An icon made here when the resource module has none: a disc in the group's colour with a
// stroke towards the direction (none for -1).
HICON MakeIcon(COLORREF colour, int direction) {
    const int size = 32;
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    // Made from the screen DC, since a bitmap compatible with a fresh memory DC would be
    // monochrome.
    HBITMAP colourBits = ::CreateCompatibleBitmap(screen, size, size);
    HBITMAP maskBits = ::CreateBitmap(size, size, 1, 1, nullptr);
    ::ReleaseDC(nullptr, screen);
    // The original bitmap is put back at the end, so that the two bitmaps are free for
    // CreateIconIndirect and deletion.
    HGDIOBJ old = ::SelectObject(dc, maskBits);
    ::PatBlt(dc, 0, 0, size, size, WHITENESS);
    ::SelectObject(dc, ::GetStockObject(BLACK_BRUSH));
    ::Ellipse(dc, 4, 4, 28, 28);
    ::SelectObject(dc, colourBits);
    ::PatBlt(dc, 0, 0, size, size, BLACKNESS);
    // Outside the disc the colour bitmap stays black and the mask white, which leaves the screen
    // showing through there.
    HBRUSH brush = ::CreateSolidBrush(colour);
    HPEN pen = ::CreatePen(PS_SOLID, 3, RGB(255, 255, 255));
    ::SelectObject(dc, brush);
    ::SelectObject(dc, pen);
    ::Ellipse(dc, 4, 4, 28, 28);
    if (direction >= 0) {
        // Steps of 45 degrees counter-clockwise from the right; y is subtracted because rows run
        // downwards. Direction 2 ends at (16, 6).
        const double a = direction * kPi / 4;
        ::MoveToEx(dc, 16, 16, nullptr);
        ::LineTo(dc, 16 + int(10 * std::cos(a)), 16 - int(10 * std::sin(a)));
    }
    ::SelectObject(dc, old);
    ::DeleteObject(pen);
    ::DeleteObject(brush);
    ::DeleteDC(dc);
    // CreateIconIndirect copies both bitmaps, so they are deleted afterwards.
    ICONINFO info{TRUE, 0, 0, maskBits, colourBits};
    HICON icon = ::CreateIconIndirect(&info);
    ::DeleteObject(colourBits);
    ::DeleteObject(maskBits);
    return icon;
}

HICON ResourceIcon(int id, COLORREF colour, int direction) {
    HICON icon = g_resources ? ::LoadIconA(g_resources, MAKEINTRESOURCEA(id)) : nullptr;
    return icon ? icon : MakeIcon(colour, direction);
}

// Icons live as long as the process: one of each made once.
struct IconCache {
    HICON targets[7] = {};
    HICON types[6] = {};  // 197, 230, 195, 231, 232, 275
};
IconCache& Icons() {
    static IconCache cache;
    return cache;
}

HICON TypeIconById(int id) {
    static const int ids[6] = {197, 230, 195, 231, 232, kNoSelectionIcon};
    static const COLORREF colours[6] = {RGB(40, 160, 40),  RGB(40, 80, 200), RGB(200, 140, 20),
                                        RGB(160, 40, 160), RGB(200, 40, 40), RGB(128, 128, 128)};
    for (int i = 0; i < 6; ++i)
        if (ids[i] == id) {
            // A reference into the cache, so the icon made below is stored for later calls; a
            // failed one stays null and is tried again.
            HICON& icon = Icons().types[i];
            if (!icon) icon = ResourceIcon(id, colours[i], -1);
            return icon;
        }
    return nullptr;
}

HCURSOR LoadGroupCursor(int id, LPCSTR fallback) {
    HCURSOR cursor = g_resources ? ::LoadCursorA(g_resources, MAKEINTRESOURCEA(id)) : nullptr;
    return cursor ? cursor : ::LoadCursorA(nullptr, fallback);
}

}  // namespace

// Speed 0 gives 0.1, 50 gives 1 and 100 gives 10, so equal slider steps multiply the speed
// equally.
double SpeedFactor(int speed) { return std::pow(10.0, (speed - 50) * 0.02); }
HINSTANCE InteractionResources() { return g_resources; }
// Affects later loads only: icons already cached and cursors already held by a navigator stay as
// they are.
void SetInteractionResources(HINSTANCE module) { g_resources = module; }

// ---------------------------------------------------------------- plain mouse navigation

CBasicMouseNavigator::CBasicMouseNavigator(CInteractionView* view, CNavController* owner)
    : view_(view), owner_(owner) {}

void CBasicMouseNavigator::LoadCursors() {
    arrow_ = ::LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    for (int i = 0; i < 10; ++i) {
        const LPCSTR fallback = MAKEINTRESOURCEA(i < 8 ? 32646 : 32515);  // IDC_SIZEALL, IDC_CROSS
        normal_[i] = LoadGroupCursor(kNormalCursors[i], fallback);
        alternate_[i] = LoadGroupCursor(kAlternateCursors[i], MAKEINTRESOURCEA(32650));  // IDC_APPSTARTING
    }
}

void CBasicMouseNavigator::SetViewSize(int width, int height) {
    halfWidth_ = width / 2;
    halfHeight_ = height / 2;
    // The zoom box reaches 18 percent of the half size to each side of the centre: a width of 800
    // gives about 328 to 472.
    zoomBox_.left = static_cast<LONG>((1 - 0.18) * halfWidth_);
    zoomBox_.top = static_cast<LONG>((1 - 0.18) * halfHeight_);
    zoomBox_.right = static_cast<LONG>((1 + 0.18) * halfWidth_);
    zoomBox_.bottom = static_cast<LONG>((1 + 0.18) * halfHeight_);
}

bool CBasicMouseNavigator::InZoomBox() const {
    // Compares positions relative to the output rectangle, so UpdatePosition must have run for the
    // point in question.
    return posX_ >= zoomBox_.left && posX_ <= zoomBox_.right && posY_ >= zoomBox_.top &&
           posY_ <= zoomBox_.bottom;
}

bool CBasicMouseNavigator::InsideOutput(int x, int y) const {
    const RECT out = view_->OutputRect();
    return x >= out.left && x < out.right && y >= out.top && y < out.bottom;
}

void CBasicMouseNavigator::UpdatePosition(int x, int y) {
    const RECT out = view_->OutputRect();
    posX_ = x - out.left;
    posY_ = y - out.top;
    const int dx = posX_ - halfWidth_;
    // Turned round so that angles grow counter-clockwise although window rows run downwards.
    const int dy = halfHeight_ - posY_;
    // Straight above or below is handled apart; the exact centre counts as up, direction 2.
    double angle = dx == 0 ? (dy < 0 ? -kPi / 2 : kPi / 2) : std::atan2(double(dy), double(dx));
    if (angle < 0) angle += 2 * kPi;
    // Rounds to the nearest eighth of a turn. An angle just under a full turn rounds to 8, which
    // the remainder brings back to 0.
    directionIndex_ = int(RoundHalfAway(angle / (kPi / 4)) % 8);
    directionAngle_ = directionIndex_ * (kPi / 4);
}

int CBasicMouseNavigator::ButtonDown(UINT, int x, int y) {
    if (!InsideOutput(x, y)) return 1;
    UpdatePosition(x, y);
    // The kind is fixed at the press, 1 for zoom and 2 for pan and tilt; leaving the zoom box
    // later does not change it.
    dragKind_ = InZoomBox() ? 1 : 2;
    // With the mouse captured, moves and the release still arrive when the pointer leaves the
    // window.
    view_->Capture(true);
    pressTime_ = view_->Now();
    return 1;
}

void CBasicMouseNavigator::ButtonUp() {
    view_->Capture(false);
    dragKind_ = 0;
}

void CBasicMouseNavigator::RightClick(UINT, int x, int y) {
    if (!InsideOutput(x, y) || dragKind_ != 0) return;
    view_->ResetPTRZ();
}

void CBasicMouseNavigator::MouseMove(UINT flags, int x, int y) {
    // Done even outside the output, so that a captured drag keeps following the pointer; only the
    // cursor is left alone there.
    UpdatePosition(x, y);
    if (!InsideOutput(x, y)) return;
    if (!view_->HasContent()) {
        ShowCursor(arrow_);
        return;
    }
    // Ends a drag whose button release never arrived.
    if (dragKind_ != 0 && (flags & MK_LBUTTON) == 0) ButtonUp();
    RefreshCursor();
}

void CBasicMouseNavigator::RefreshCursor() {
    if (dragKind_ == 1 || (dragKind_ == 0 && InZoomBox()))
        SelectCursor(0, posY_ <= halfHeight_ ? kCursorZoomIn : kCursorZoomOut);
    else
        SelectCursor(0, directionIndex_);
}

// Returns 0 when the view was changed and 1 when there was nothing to do.
int CBasicMouseNavigator::Tick() {
    if (!view_) return 1;
    if (dragKind_ == 0) return 1;
    RefreshCursor();
    double v[4];
    // The flag must match the one given to SetPTRZ below; the keyboard uses false for both.
    view_->GetPTRZ(v, true);
    const double factor = owner_ ? owner_->SpeedFactorNow() : 1.0;
    if (dragKind_ == 1) {
        const long t = static_cast<long>(view_->Now() - pressTime_);
        // Constant up to 500 on the view's clock, then growing with the square of the time in
        // whole steps: 1000 gives 4 and 1200 gives 5. The speed factor comes on top, and 20 is the
        // limit.
        double s = t < 500 ? 1.0 : double(t * t / 500 / 500);
        s *= factor;
        if (s > 20) s = 20;
        // Stepping the logarithm makes each step the same ratio: 100 steps of 0.01 double the
        // zoom. Zero or a negative zoom has no logarithm and counts as 1.
        double l = std::log2(v[3] > 0 ? v[3] : 1.0);
        l += posY_ > halfHeight_ ? -0.01 * s : 0.01 * s;
        v[3] = std::pow(2.0, l);
    } else {
        const double rx = halfWidth_ ? double(posX_ - halfWidth_) / halfWidth_ : 0;
        const double ry = halfHeight_ ? double(posY_ - halfHeight_) / halfHeight_ : 0;
        // The product with the absolute value squares the offset but keeps its sign: 0.5 gives
        // 0.04 and -0.5 gives -0.04, so movement is gentle near the centre.
        double panSpeed = 0.16 * rx * std::fabs(rx);
        double tiltSpeed = 0.16 * ry * std::fabs(ry);
        // When the cursor points straight up or down the pan is dropped, and when straight
        // sideways the tilt, so the view moves as the cursor shows. The tolerance is needed
        // because the cosine of a rounded right angle is not exactly 0.
        if (std::fabs(std::cos(directionAngle_)) < 0.001) panSpeed = 0;
        if (std::fabs(std::sin(directionAngle_)) < 0.001) tiltSpeed = 0;
        const double zoom = v[3] > 0 ? v[3] : 1.0;
        // Divided by the zoom, so that a view magnified 4 times turns a quarter as far.
        v[0] += panSpeed * factor / zoom;
        v[1] += tiltSpeed * factor / zoom;
    }
    view_->SetPTRZ(v, true);
    return 0;
}

int CBasicMouseNavigator::AddMenuItems(HMENU, POINT, int separator) { return separator; }

void CBasicMouseNavigator::ShowCursor(HCURSOR cursor) {
    // Comparing handles spares the view a call on each mouse move that changes nothing.
    if (cursor == current_) return;
    current_ = cursor;
    view_->SetCursor(cursor);
}

int CBasicMouseNavigator::CursorSlot(int index) const {
    if (index >= 0 && index < 8) return index;
    if (index == kCursorZoomIn) return 8;
    if (index == kCursorZoomOut) return 9;
    return -1;
}

HCURSOR CBasicMouseNavigator::NavigationCursor(int index, bool alternate) const {
    const int slot = CursorSlot(index);
    if (slot < 0) return nullptr;
    return alternate ? alternate_[slot] : normal_[slot];
}

LRESULT CBasicMouseNavigator::SelectCursor(int kind, int index) {
    // An index without a slot leaves the present cursor in place.
    if (CursorSlot(index) < 0) return 0;
    if (!view_ || !view_->HasContent()) {
        ShowCursor(arrow_);
        return 0;
    }
    // Content that is not complete shows the alternate set, whichever kind was asked for.
    const bool alternate = kind == kCursorKindAlternate || view_->ContentIncomplete();
    ShowCursor(NavigationCursor(index, alternate));
    return 0;
}

// ---------------------------------------------------------------- plain keyboard navigation

CBasicKeyNavigator::CBasicKeyNavigator(CInteractionView* view, CNavController* owner)
    : view_(view), owner_(owner) {}

int CBasicKeyNavigator::KeyDown(UINT key) {
    if (!view_) return 0;
    heldKey_ = key;
    downTime_ = view_->Now();
    // Space acts at once and returns 1; other keys are just remembered for Step.
    if (key == VK_SPACE) {
        view_->ResetPTRZ();
        return 1;
    }
    return 0;
}

int CBasicKeyNavigator::KeyUp(UINT key) {
    // Releasing some other key must not stop the movement of the held one.
    if (key != heldKey_) return 0;
    heldKey_ = 0;
    return 1;
}

int CBasicKeyNavigator::Step() {
    if (!view_) return 1;
    double v[4];
    view_->GetPTRZ(v, false);
    const long t = static_cast<long>(view_->Now() - downTime_);
    double s = t < 500 ? 1.0 : double(t * t / 500 / 500);
    s *= owner_ ? owner_->SpeedFactorNow() : 1.0;
    if (s > 20) s = 20;
    switch (heldKey_) {
        case VK_LEFT:
        case 'J':
        case VK_NUMPAD4:
            v[0] -= s;
            break;
        case VK_UP:
        case 'I':
        case VK_NUMPAD8:
            v[1] -= s;
            break;
        case VK_RIGHT:
        case 'K':
        case VK_NUMPAD6:
            v[0] += s;
            break;
        case VK_DOWN:
        case 'M':
        case VK_NUMPAD2:
            v[1] += s;
            break;
        case 'X':
        case VK_ADD:
        case VK_OEM_PLUS:
            // Works on the logarithm as the mouse zoom does, so plus and minus undo each other at
            // equal speed.
            v[3] = std::pow(2.0, std::log2(v[3]) + 0.01 * s);
            break;
        case 'Z':
        case VK_SUBTRACT:
        case VK_OEM_MINUS:
            v[3] = std::pow(2.0, std::log2(v[3]) - 0.01 * s);
            break;
        default:
            // A key without a movement is forgotten, and the 1 tells the caller that there is
            // nothing to repeat.
            heldKey_ = 0;
            return 1;
    }
    view_->SetPTRZ(v, false);
    view_->ShowPointer(false);
    return 0;
}

// ---------------------------------------------------------------- hot-spot picking

ItemNode* CHotSpotPicker::HitTest(int x, int y) {
    CInteractionView* view = pickView_;
    if (!view || !view->HasContent() || view->HotSpotsDisabled()) return nullptr;
    const RECT out = view->OutputRect();
    // An empty output rectangle has no point to map.
    if (out.right <= out.left || out.bottom <= out.top) return nullptr;
    CItemList* list = view->HotSpots();
    if (!list) return nullptr;
    POINT image{};
    bool back = false;
    if (!view->WindowToImage(POINT{x - out.left, y - out.top}, image, back)) return nullptr;
    // A point on the back side counts only when the content has two images.
    if (back && !view->TwoImages()) return nullptr;
    // Where regions overlap, the first hot spot in list order wins.
    for (ItemNode* node = list->GetHead(); node; node = node->next)
        if (node->item && static_cast<CHotSpot*>(node->item)->HitTest(image)) return node;
    return nullptr;
}

void CHotSpotPicker::NoteMove(int x, int y) {
    lastMove_ = pickView_->Now();
    if (!labelled_) return;
    // The label stays while the pointer is over the same hot spot. The point (0, 0) skips this
    // test, which is how HideLabel forces the label away.
    if ((x != 0 || y != 0) && HotSpotOf(HitTest(x, y)) == labelled_) return;
    label_.Hide();
    labelled_ = nullptr;
}

void CHotSpotPicker::HideLabel() { NoteMove(0, 0); }

void CHotSpotPicker::LabelTimer() {
    // The pointer must have rested for 100 on the view's clock before a label appears.
    if (pickView_->Now() - lastMove_ < 100) return;
    const POINT p = LabelPoint();
    ShowLabel(p.x, p.y);
}

int CHotSpotPicker::AcceptsType(const CHotSpot& hot) {
    const int t = hot.type;
    return (IsPlaceType(t) || IsTextType(t)) ? 1 : 0;
}

int CHotSpotPicker::Execute(ItemNode* node) {
    HideLabel();
    CItemList* list = pickView_->HotSpots();
    // The node may come from an earlier pick, so it must still be in the current list before its
    // item is read.
    if (!node || !list || list->IndexOf(node) < 0 || !node->item) return 0;
    const CHotSpot& hot = *static_cast<CHotSpot*>(node->item);
    // The needed fields are copied out first, so the hot spot is not read again once the open has
    // begun.
    CMediaItem item;
    item.name = hot.name;
    item.type = hot.type;
    item.flags = hot.flags;
    if (pickView_->OpenMediaItem(item) < 0) return 0;
    AfterExecute();
    return 1;
}

void CHotSpotPicker::ShowLabel(int x, int y) {
    CInteractionView* view = pickView_;
    if (!view->HasContent()) return;
    const RECT out = view->OutputRect();
    if (x < out.left || x >= out.right || y < out.top || y >= out.bottom) return;
    CHotSpot* hot = HotSpotOf(HitTest(x, y));
    // Skips a label that is already up, empty texts and types this layer does not accept.
    if (!hot || hot == labelled_ || hot->label.empty() || !AcceptsType(*hot)) return;
    ShowLabelText(*hot, hot->label, x, y);
}

int CHotSpotPicker::ShowLabelText(const CHotSpot& hot, const std::string& text, int x, int y) {
    const int shown = label_.Show(text, pickView_->Window(), POINT{x, y}, pickView_->OutputRect());
    // Remembered only when a label exists, since NoteMove takes a set pointer to mean that there
    // is one to hide.
    if (label_.Exists()) labelled_ = &hot;
    return shown;
}

// ---------------------------------------------------------------- hot-spot mouse navigation

CHotSpotMouseNavigator::CHotSpotMouseNavigator(CInteractionView* view, CNavController* owner)
    : CBasicMouseNavigator(view, owner), CHotSpotPicker(view) {}

void CHotSpotMouseNavigator::AfterExecute() {
    // The pointer has not moved, but what lies under it may have changed.
    if (owner_) owner_->UpdateCursor();
}

void CHotSpotMouseNavigator::LoadCursors() { CBasicMouseNavigator::LoadCursors(); }

POINT CHotSpotMouseNavigator::LabelPoint() const {
    return owner_ ? owner_->CursorPos() : POINT{posX_, posY_};
}

int CHotSpotMouseNavigator::AcceptsType(const CHotSpot& hot) { return CHotSpotPicker::AcceptsType(hot); }

const int* CHotSpotMouseNavigator::CursorSet(int type) const {
    if (IsPlaceType(type)) return kPlaceCursors;
    if (IsTextType(type)) return kTextCursors;
    return nullptr;
}

void CHotSpotMouseNavigator::MouseMove(UINT flags, int x, int y) {
    overHotSpot_ = false;
    const RECT out = view_->OutputRect();
    if (out.right <= out.left || out.bottom <= out.top) {
        CBasicMouseNavigator::MouseMove(flags, x, y);
        return;
    }
    // Runs before the inside test, so the label also disappears when the pointer leaves the
    // output.
    NoteMove(x, y);
    if (!InsideOutput(x, y)) return;
    CHotSpot* hot = HotSpotOf(HitTest(x, y));
    if (!hot) {
        CBasicMouseNavigator::MouseMove(flags, x, y);
        return;
    }
    UpdatePosition(x, y);
    overHotSpot_ = true;
    const bool zoom = dragKind_ == 1 || InZoomBox();
    // A type of 0 or less selects the plain navigation cursors.
    SelectCursor(hot->type > 0 ? hot->type : 0,
                 zoom ? (posY_ <= halfHeight_ ? kCursorZoomIn : kCursorZoomOut) : directionIndex_);
}

int CHotSpotMouseNavigator::ButtonDown(UINT flags, int x, int y) {
    if (InsideOutput(x, y) && HitTest(x, y)) {
        UpdatePosition(x, y);
        // A press on a hot spot is not yet a drag: Tick waits for the double-click time before it
        // starts one, and ExecuteAt or a right click cancels the wait.
        pressedOnHotSpot_ = true;
        hotPressTime_ = view_->Now();
        return 1;
    }
    return CBasicMouseNavigator::ButtonDown(flags, x, y);
}

int CHotSpotMouseNavigator::Tick() {
    if (pressedOnHotSpot_) {
        // The result 3 means still waiting, with the view unchanged.
        if (view_->Now() - hotPressTime_ < view_->DoubleClickTime()) return 3;
        RefreshCursor();
        const RECT out = view_->OutputRect();
        pressedOnHotSpot_ = false;
        // Adds the output's corner because ButtonDown expects window coordinates. The base version
        // is called by name; this class's own would find the hot spot again and restart the wait.
        CBasicMouseNavigator::ButtonDown(0, posX_ + out.left, posY_ + out.top);
        pressTime_ = hotPressTime_;  // the drag runs from the press
    }
    return CBasicMouseNavigator::Tick();
}

void CHotSpotMouseNavigator::ExecuteAt(UINT, int x, int y) {
    pressedOnHotSpot_ = false;
    const RECT out = view_->OutputRect();
    if (!InsideOutput(x, y) || !view_->HasContent() || out.right <= out.left) return;
    if (ItemNode* node = HitTest(x, y)) Execute(node);
}

void CHotSpotMouseNavigator::RightClick(UINT flags, int x, int y) {
    overHotSpot_ = false;
    pressedOnHotSpot_ = false;
    // A right click opens the hot spot under it; elsewhere it falls through to the plain reset of
    // the view.
    if (ItemNode* node = InsideOutput(x, y) ? HitTest(x, y) : nullptr) {
        Execute(node);
        return;
    }
    CBasicMouseNavigator::RightClick(flags, x, y);
}

int CHotSpotMouseNavigator::AddMenuItems(HMENU menu, POINT point, int separator) {
    const RECT out = view_->OutputRect();
    if (out.right <= out.left || out.bottom <= out.top) return separator;
    // A nonzero separator asks for a dividing line before these entries; the 1 returned at the end
    // asks the same for whatever follows.
    if (separator) ::AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    CItemList* list = view_->HotSpots();
    const bool none = !list || list->IsEmpty();
    // Without hot spots the entry appears ticked and greyed, and the entry for targets is left
    // out.
    const bool ticked = none || view_->HotSpotsDisabled();
    ::AppendMenuA(menu, MF_STRING | (ticked ? MF_CHECKED : 0) | (none ? MF_GRAYED : 0), kCmdToggleHotSpots,
                  "&Disable Hot Spots");
    if (!ticked)
        ::AppendMenuA(menu, MF_STRING | (view_->TargetsShown() ? MF_CHECKED : 0), kCmdToggleTargets,
                      "&Show Hot Spot Targets");
    if (HitTest(point.x, point.y)) ::AppendMenuA(menu, MF_STRING, kCmdExecuteHotSpot, "&Execute Hot Spot");
    return 1;
}

int CHotSpotMouseNavigator::TypeIconId(int type) {
    if (IsPlaceType(type)) return 197;
    if (IsTextType(type)) return 230;
    if (IsSoundHotType(type)) return 195;
    if (IsVideoType(type)) return 231;
    if (type == kMediaScript) return 232;
    return 0;
}

HICON CHotSpotMouseNavigator::TypeIcon(int type) {
    const int id = TypeIconId(type);
    return id ? TypeIconById(id) : nullptr;
}

HICON CHotSpotMouseNavigator::TargetIcon(int direction) {
    // Direction 7 stands for no icon, and the cache has no place for it.
    if (direction < 0 || direction > 6) return nullptr;
    HICON& icon = Icons().targets[direction];
    if (!icon) icon = ResourceIcon(kTargetIcons[direction], RGB(230, 200, 30), direction);
    return icon;
}

void CHotSpotMouseNavigator::DrawHotSpotTargets(HDC dc) {
    if (view_->HotSpotsDisabled() || !view_->TargetsShown() || !view_->HasContent()) return;
    const RECT out = view_->OutputRect();
    if (out.right <= out.left || out.bottom <= out.top) return;
    CItemList* list = view_->HotSpots();
    if (!list) return;
    for (ItemNode* node = list->GetHead(); node; node = node->next) {
        const CHotSpot* hot = HotSpotOf(node);
        if (!hot) continue;
        // With two images the second marker coordinate tells the hemisphere: for an image width of
        // 1000, 300 gives -1 and 1200 gives 1.
        const int hemisphere = view_->TwoImages() && hot->marker[1] < view_->ContentImageWidth() ? -1 : 1;
        POINT p{};
        if (!view_->ImageToWindow(POINT{hot->marker[0], hot->marker[1]}, hemisphere, p)) continue;
        if (p.x < out.left || p.x >= out.right || p.y < out.top || p.y >= out.bottom) continue;
        if (hot->GetIconDirection() == 7 || !AcceptsType(*hot)) continue;
        // Half of a 32-pixel icon is taken off, which centres it on the marker.
        DrawTargetIcon(*hot, dc, p.x - 16, p.y - 16);
    }
}

LRESULT CHotSpotMouseNavigator::DrawTypeIcon(const CHotSpot& hot, HDC dc, int x, int y) {
    if (HICON icon = TypeIcon(hot.type)) ::DrawIcon(dc, x, y, icon);
    return 0;
}

LRESULT CHotSpotMouseNavigator::DrawTargetIcon(const CHotSpot& hot, HDC dc, int x, int y) {
    if (HICON icon = TargetIcon(hot.GetIconDirection())) ::DrawIcon(dc, x, y, icon);
    return 0;
}

LRESULT CHotSpotMouseNavigator::SelectCursor(int kind, int index) {
    const int* set = kind > 0 ? CursorSet(kind) : nullptr;
    const int slot = CursorSlot(index);
    // Without a set for the type the plain cursors serve. The kind is passed down as 0, so that a
    // type number is not taken for a cursor kind.
    if (!set || slot < 0 || !view_->HasContent())
        return CBasicMouseNavigator::SelectCursor(kind > 0 ? 0 : kind, index);
    // LoadCursor returns the same shared handle for repeated loads, so nothing is freed and
    // ShowCursor can recognise an unchanged cursor.
    ShowCursor(LoadGroupCursor(set[slot], MAKEINTRESOURCEA(32649)));  // IDC_HAND
    return 0;
}

// ---------------------------------------------------------------- hot-spot keyboard navigation

CHotSpotKeyNavigator::CHotSpotKeyNavigator(CInteractionView* view, CNavController* owner)
    : CBasicKeyNavigator(view, owner), CHotSpotPicker(view) {}

int CHotSpotKeyNavigator::AcceptsType(const CHotSpot& hot) { return CHotSpotPicker::AcceptsType(hot); }

// Tests just the icon for no selection, which DrawMarkerIcon falls back on; the others are made
// when first needed.
void CHotSpotKeyNavigator::LoadIcons() { iconsLoaded_ = TypeIconById(kNoSelectionIcon) != nullptr; }

void CHotSpotKeyNavigator::SetViewSize(int width, int height) {
    const RECT out = view_->OutputRect();
    // The selection point is the centre of the view in window coordinates; moving the view brings
    // hot spots under it.
    selection_ = POINT{out.left + width / 2, out.top + height / 2};
}

int CHotSpotKeyNavigator::HotSpotKeyDown(UINT key, int keyboardMethod) {
    HideLabel();
    // Return opens the hot spot under the selection point only in keyboard use; otherwise it is
    // treated like any key without a movement.
    if (key == VK_RETURN && keyboardMethod) {
        Execute(HitTest(selection_.x, selection_.y));
        return 1;
    }
    switch (key) {
        case VK_SPACE:
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
        case 'I':
        case 'J':
        case 'K':
        case 'M':
        case 'X':
        case 'Z':
        case VK_NUMPAD2:
        case VK_NUMPAD4:
        case VK_NUMPAD6:
        case VK_NUMPAD8:
        case VK_ADD:
        case VK_SUBTRACT:
        case VK_OEM_PLUS:
        case VK_OEM_MINUS:
            view_->ShowPointer(false);
            // Gives 1 for space, which is finished at once, and 0 for a key that Step goes on
            // repeating.
            return KeyDown(key);
        default:
            KeyDown(key);  // held, so that the first step ends the keyboard navigation
            return -1;
    }
}

void CHotSpotKeyNavigator::EndKeyboardUse() {
    HideLabel();
    view_->InvalidateView(false);
}

void CHotSpotKeyNavigator::DrawSelectionMarker(HDC dc) {
    // The marker belongs to keyboard navigation and waits until LoadIcons has succeeded.
    if (!owner_ || owner_->GetMethod() != kMethodKeyboard || !iconsLoaded_) return;
    view_->ShowPointer(false);
    const CHotSpot* hot = HotSpotOf(HitTest(selection_.x, selection_.y));
    DrawMarkerIcon(dc, POINT{selection_.x - 15, selection_.y - 15}, hot ? hot->type : 0);
}

LRESULT CHotSpotKeyNavigator::DrawMarkerIcon(HDC dc, POINT point, int mediaType) {
    // Type 0, or a type without an icon, shows the icon for no selection.
    HICON icon = mediaType ? CHotSpotMouseNavigator::TypeIcon(mediaType) : nullptr;
    if (!icon) icon = TypeIconById(kNoSelectionIcon);
    if (icon) ::DrawIcon(dc, point.x, point.y, icon);
    return 0;
}

// ---------------------------------------------------------------- media and script layers

int CMediaMouseNavigator::AcceptsType(const CHotSpot& hot) {
    // Adds sound and video; places and texts are still accepted by the layer below.
    return IsSoundHotType(hot.type) || IsVideoType(hot.type) ? 1 : CHotSpotMouseNavigator::AcceptsType(hot);
}
const int* CMediaMouseNavigator::CursorSet(int type) const {
    if (IsSoundHotType(type)) return kSoundCursors;
    if (IsVideoType(type)) return kVideoCursors;
    return CHotSpotMouseNavigator::CursorSet(type);
}
int CMediaKeyNavigator::AcceptsType(const CHotSpot& hot) {
    return IsSoundHotType(hot.type) || IsVideoType(hot.type) ? 1 : CHotSpotKeyNavigator::AcceptsType(hot);
}
int CScriptMouseNavigator::AcceptsType(const CHotSpot& hot) {
    // Adds scripts on top of the media layer, which passes remaining types further down.
    return hot.type == kMediaScript ? 1 : CMediaMouseNavigator::AcceptsType(hot);
}
const int* CScriptMouseNavigator::CursorSet(int type) const {
    return type == kMediaScript ? kScriptCursors : CMediaMouseNavigator::CursorSet(type);
}
int CScriptKeyNavigator::AcceptsType(const CHotSpot& hot) {
    return hot.type == kMediaScript ? 1 : CMediaKeyNavigator::AcceptsType(hot);
}

}  // namespace kuvo::viewer
