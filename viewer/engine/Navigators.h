#pragma once
// The mouse and keyboard navigators of a view: look around by dragging, zoom by pressing near the
// centre, step with keys; each in layers (plain, hot spots, media, scripts) that add the hot-spot
// types they lead to, their cursors and icons.
#include <windows.h>

#include "engine/InteractionView.h"
#include "engine/PopupLabel.h"

namespace kuvo::viewer {

class CNavController;

// Cursor indexes besides the eight directions.
constexpr int kCursorZoomIn = 16;
constexpr int kCursorZoomOut = 17;
// Cursor kind of the alternate set (content still loading).
constexpr int kCursorKindAlternate = -3;

// 10 to the power (speed - 50) x 0.02: 0.1 at 0, 1 at 50, 10 at 100.
double SpeedFactor(int speed);
// Resource module of the cursors and icons (the engine library's own).
HINSTANCE InteractionResources();
void SetInteractionResources(HINSTANCE module);

class CBasicMouseNavigator {
public:
    CBasicMouseNavigator(CInteractionView* view, CNavController* owner);
    virtual ~CBasicMouseNavigator() = default;

    virtual void LoadCursors();
    virtual void SetViewSize(int width, int height);
    virtual void MouseMove(UINT flags, int x, int y);
    virtual int ButtonDown(UINT flags, int x, int y);
    virtual void ButtonUp();
    virtual void RightClick(UINT flags, int x, int y);
    // 0 the view changed, 1 the drag ended, 3 waiting.
    virtual int Tick();
    virtual void UpdatePosition(int x, int y);
    virtual void RefreshCursor();
    virtual int AddMenuItems(HMENU menu, POINT point, int separator);
    virtual void ShowCursor(HCURSOR cursor);
    virtual LRESULT SelectCursor(int kind, int index);

    int DragKind() const { return dragKind_; }
    int DirectionIndex() const { return directionIndex_; }
    POINT Position() const { return {posX_, posY_}; }
    const RECT& ZoomBox() const { return zoomBox_; }
    bool InZoomBox() const;
    bool InsideOutput(int x, int y) const;

protected:
    // A cursor of the navigation sets (index 0-7, 16, 17), null when the index has none.
    HCURSOR NavigationCursor(int index, bool alternate) const;
    int CursorSlot(int index) const;

    CInteractionView* view_;
    CNavController* owner_;
    RECT zoomBox_{};
    int halfWidth_ = 0;
    int halfHeight_ = 0;
    int dragKind_ = 0;
    int posX_ = 0;
    int posY_ = 0;
    double directionAngle_ = 0;
    int directionIndex_ = 0;
    DWORD pressTime_ = 0;
    HCURSOR arrow_ = nullptr;
    HCURSOR normal_[10] = {};
    HCURSOR alternate_[10] = {};
    HCURSOR current_ = nullptr;
};

class CBasicKeyNavigator {
public:
    CBasicKeyNavigator(CInteractionView* view, CNavController* owner);
    virtual ~CBasicKeyNavigator() = default;

    virtual int KeyDown(UINT key);
    virtual int KeyUp(UINT key);
    // 0 the view changed, 1 keyboard navigation ends.
    virtual int Step();

    UINT HeldKey() const { return heldKey_; }

protected:
    CInteractionView* view_;
    CNavController* owner_;
    UINT heldKey_ = 0;
    DWORD downTime_ = 0;
};

// Finding, labelling and executing the hot spot under a window point.
class CHotSpotPicker {
public:
    explicit CHotSpotPicker(CInteractionView* view) : pickView_(view) {}
    virtual ~CHotSpotPicker() = default;

    // The node of the first hot spot (in list order) under the window point, or null.
    virtual ItemNode* HitTest(int x, int y);
    virtual void HideLabel();
    virtual void LabelTimer();
    virtual void NoteMove(int x, int y);
    virtual int AcceptsType(const CHotSpot& hot);
    virtual int Execute(ItemNode* node);
    virtual void ShowLabel(int x, int y);

    const CHotSpot* Labelled() const { return labelled_; }
    CPopupLabel& Label() { return label_; }
    static CHotSpot* HotSpotOf(ItemNode* node) { return node ? static_cast<CHotSpot*>(node->item) : nullptr; }

protected:
    // Where a label shows when the pointer has rested: the pointer or the selection point.
    virtual POINT LabelPoint() const = 0;
    // After a hot spot was opened (the mouse navigator refreshes the cursor).
    virtual void AfterExecute() {}
    // Shows the label text for the hot spot at the point (the host layer edits the text first).
    int ShowLabelText(const CHotSpot& hot, const std::string& text, int x, int y);
    // The host layer's forms: 29982 before a shown label goes, 29981 before one shows (the host
    // may refuse it or edit its text), 29966 before the engine's type rule decides.
    void NotifyingNoteMove(int x, int y);
    void NotifyingShowLabel(int x, int y);
    int NotifyingAccepts(const CHotSpot& hot, int engineRule);

    CInteractionView* pickView_;
    DWORD lastMove_ = 0;
    const CHotSpot* labelled_ = nullptr;
    CPopupLabel label_;
};

class CHotSpotMouseNavigator : public CBasicMouseNavigator, public CHotSpotPicker {
public:
    CHotSpotMouseNavigator(CInteractionView* view, CNavController* owner);

    void LoadCursors() override;
    void MouseMove(UINT flags, int x, int y) override;
    int ButtonDown(UINT flags, int x, int y) override;
    void RightClick(UINT flags, int x, int y) override;
    int Tick() override;
    int AddMenuItems(HMENU menu, POINT point, int separator) override;
    int AcceptsType(const CHotSpot& hot) override;
    // Over a hot spot (kind = its type) the cursor of the type's set.
    LRESULT SelectCursor(int kind, int index) override;

    virtual void ExecuteAt(UINT flags, int x, int y);
    virtual void DrawHotSpotTargets(HDC dc);
    virtual LRESULT DrawTypeIcon(const CHotSpot& hot, HDC dc, int x, int y);
    virtual LRESULT DrawTargetIcon(const CHotSpot& hot, HDC dc, int x, int y);

    bool OverHotSpot() const { return overHotSpot_; }
    bool PressedOnHotSpot() const { return pressedOnHotSpot_; }
    // Type icon resource of a hot-spot type, 0 for none.
    static int TypeIconId(int type);
    static HICON TargetIcon(int direction);
    static HICON TypeIcon(int type);

protected:
    POINT LabelPoint() const override;
    void AfterExecute() override;
    // The cursor set of a hot-spot type (10 resource ids), null for the plain cursors.
    virtual const int* CursorSet(int type) const;

    bool overHotSpot_ = false;
    bool pressedOnHotSpot_ = false;
    DWORD hotPressTime_ = 0;
};

class CHotSpotKeyNavigator : public CBasicKeyNavigator, public CHotSpotPicker {
public:
    CHotSpotKeyNavigator(CInteractionView* view, CNavController* owner);

    int AcceptsType(const CHotSpot& hot) override;
    virtual void LoadIcons();
    // 1 when handled here (Enter on the selection point), 0 for the plain keyboard navigation
    // (the keys that navigate), -1 when the key is not one of ours.
    virtual int HotSpotKeyDown(UINT key, int keyboardMethod);
    virtual void SetViewSize(int width, int height);
    virtual void EndKeyboardUse();
    virtual void DrawSelectionMarker(HDC dc);
    virtual LRESULT DrawMarkerIcon(HDC dc, POINT point, int mediaType);

    POINT SelectionPoint() const { return selection_; }

protected:
    POINT LabelPoint() const override { return selection_; }

    POINT selection_{0, 0};
    bool iconsLoaded_ = false;
};

// Media hot-spot types (sounds, videos).
class CMediaMouseNavigator : public CHotSpotMouseNavigator {
public:
    using CHotSpotMouseNavigator::CHotSpotMouseNavigator;
    int AcceptsType(const CHotSpot& hot) override;

protected:
    const int* CursorSet(int type) const override;
};
class CMediaKeyNavigator : public CHotSpotKeyNavigator {
public:
    using CHotSpotKeyNavigator::CHotSpotKeyNavigator;
    int AcceptsType(const CHotSpot& hot) override;
};
// Script hot spots.
class CScriptMouseNavigator : public CMediaMouseNavigator {
public:
    using CMediaMouseNavigator::CMediaMouseNavigator;
    int AcceptsType(const CHotSpot& hot) override;

protected:
    const int* CursorSet(int type) const override;
};
class CScriptKeyNavigator : public CMediaKeyNavigator {
public:
    using CMediaKeyNavigator::CMediaKeyNavigator;
    int AcceptsType(const CHotSpot& hot) override;
};

}  // namespace kuvo::viewer
