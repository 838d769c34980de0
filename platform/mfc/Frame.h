#pragma once
// Frames of the class library: the frame window (menu, accelerators, views, the routing of
// commands from the active view through its document to the frame and the application, the
// state of menu items as a menu opens, the layout of its bars and its client pane), the static
// splitter of views, and the control bars (toolbar, status bar, dialog bar) that dock on the
// frame's sides or float in small frames of their own.
#include <windows.h>
// The common controls' declarations need the types above.
#include <commctrl.h>

#include <vector>

#include "mfc/DocView.h"
#include "mfc/Wnd.h"

namespace kuvo {

class CControlBar;
class CDockBar;
class CStatusBar;

// What a bar takes out of its parent's client area (WM_SIZEPARENT's record).
struct AFX_SIZEPARENTPARAMS {
    HDWP hDWP;
    RECT rect;  // the area still free
    SIZE sizeTotal;
    BOOL bStretch;
};

class CFrameWnd : public CWnd {
    DECLARE_DYNCREATE(CFrameWnd)
public:
    CFrameWnd();
    ~CFrameWnd() override;

    static const RECT rectDefault;  // the system's default position and size

    // Title (the first field of string resource id), menu, accelerators and icon of the
    // resource id, then Create.
    virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                           CWnd* parent = nullptr, CCreateContext* context = nullptr);
    BOOL Create(const char* className, const char* title, DWORD style = WS_OVERLAPPEDWINDOW,
                const RECT& rect = rectDefault, CWnd* parent = nullptr, const char* menuName = nullptr,
                DWORD exStyle = 0, CCreateContext* context = nullptr);
    BOOL PreCreateWindow(CREATESTRUCTA& cs) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    bool IsFrameWnd() const override { return true; }
    void PostNcDestroy() override;

    // The client: a view of the context's class (pane AFX_IDW_PANE_FIRST) unless replaced.
    virtual BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context);
    CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);
    // Bars on the sides (WM_SIZEPARENT to each child in z-order), the pane in what is left.
    virtual void RecalcLayout(BOOL notify = TRUE);
    void RepositionBars(UINT first, UINT last, UINT paneId, CRect* leftOver = nullptr);
    virtual void ActivateFrame(int show = -1);
    virtual void InitialUpdateFrame(CDocument* doc, BOOL makeVisible);
    virtual void OnUpdateFrameTitle(BOOL addToTitle);

    CView* GetActiveView() const { return m_pViewActive; }
    void SetActiveView(CView* view, BOOL notify = TRUE);
    virtual CDocument* GetActiveDocument();

    // The active view (and through it its document), then the frame's own map, then the
    // application.
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

    // Docking.
    void EnableDocking(DWORD dockStyle);
    // Docks the bar on the dock bar of that id (0: the first side the bar allows).
    void DockControlBar(CControlBar* bar, UINT dockBarId = 0, const RECT* rect = nullptr);
    // Floats the bar in a small frame of its own whose top-left corner is the screen point.
    void FloatControlBar(CControlBar* bar, CPoint point, DWORD style = CBRS_ALIGN_TOP);
    void ShowControlBar(CControlBar* bar, BOOL show, BOOL delay);
    CControlBar* GetControlBar(UINT id) const;
    const std::vector<CControlBar*>& GetControlBars() const { return m_listControlBar; }
    void AddControlBar(CControlBar* bar);
    void RemoveControlBar(CControlBar* bar);
    // Sends every floating bar its idle update (they are not the frame's descendants).
    void UpdateFloatingBars();
    CDockBar* GetDockBar(UINT id) const;

    // The first pane of the status bar.
    void SetMessageText(const char* text);
    void SetMessageText(UINT id);
    CWnd* GetMessageBar() const;

    void SetTitle(const char* title) { m_strTitle = title ? title : ""; }
    const CString& GetTitle() const { return m_strTitle; }

    int OnCreate(LPCREATESTRUCT cs);
    void OnClose();
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);
    void OnSetFocus(CWnd* old);
    BOOL OnEraseBkgnd(CDC* dc);
    void OnInitMenuPopup(CMenu* menu, UINT index, BOOL system);
    LRESULT OnMenuSelect(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetMessageString(WPARAM wParam, LPARAM lParam);
    LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
    void OnActivate(UINT state, CWnd* other, BOOL minimized);

    HMENU m_hMenuDefault = nullptr;
    HACCEL m_hAccelTable = nullptr;
    CString m_strTitle;
    UINT m_nIDHelp = 0;
    BOOL m_bAutoMenuEnable = TRUE;  // items without any handler are greyed
    BOOL m_bAutoDelete = TRUE;      // the object is deleted with its window

protected:
    CView* m_pViewActive = nullptr;
    std::vector<CControlBar*> m_listControlBar;
    CDockBar* dockBars_[4] = {};
    CCreateContext* creatingContext_ = nullptr;
    CString shownTitle_;
    DWORD frameStyle_ = 0;  // the FWS_ styles, kept apart from the window's
    void AdjustCreateStruct(CREATESTRUCTA& cs) override;
    DECLARE_MESSAGE_MAP()
};

// The small frame a floating bar lives in (caption, close box, owned by the main frame). Its
// client is one dock bar that holds the bar, so the bar's parent's parent is this frame.
class CMiniDockFrameWnd : public CFrameWnd {
    DECLARE_DYNAMIC(CMiniDockFrameWnd)
public:
    CMiniDockFrameWnd();
    ~CMiniDockFrameWnd() override;
    BOOL Create(CFrameWnd* owner, DWORD style);
    void RecalcLayout(BOOL notify = TRUE) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    CDockBar* GetDockBar() const { return dockBar_; }
    // The bar it holds, or null.
    CControlBar* GetBar() const;

    void OnClose();
    void OnSize(UINT type, int cx, int cy);

protected:
    CDockBar* dockBar_;
    CFrameWnd* owner_ = nullptr;
    DECLARE_MESSAGE_MAP()
};

class CSplitterWnd : public CWnd {
    DECLARE_DYNAMIC(CSplitterWnd)
public:
    CSplitterWnd();
    ~CSplitterWnd() override;

    BOOL CreateStatic(CWnd* parent, int rows, int cols, DWORD style = WS_CHILD | WS_VISIBLE,
                      UINT id = AFX_IDW_PANE_FIRST);
    // The pane's view, of the class, with its ideal size (width for its column, height for its
    // row).
    virtual BOOL CreateView(int row, int col, const CRuntimeClass* viewClass, SIZE initialSize,
                            CCreateContext* context);
    CWnd* GetPane(int row, int col) const;
    int IdFromRowCol(int row, int col) const { return int(AFX_IDW_PANE_FIRST) + row * 16 + col; }
    int GetRowCount() const { return rows_; }
    int GetColumnCount() const { return cols_; }
    void SetColumnInfo(int col, int ideal, int min);
    void GetColumnInfo(int col, int& current, int& min) const;
    void SetRowInfo(int row, int ideal, int min);
    void GetRowInfo(int row, int& current, int& min) const;
    virtual void RecalcLayout();
    // The bar's rectangle between column col and col + 1.
    CRect GetColumnBarRect(int col) const;

    void OnPaint();
    void OnSize(UINT type, int cx, int cy);
    void OnLButtonDown(UINT flags, CPoint p);
    void OnMouseMove(UINT flags, CPoint p);
    void OnLButtonUp(UINT flags, CPoint p);
    BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);

    // Width of the bar between panes.
    int m_cxSplitter = 7;
    int m_cySplitter = 7;

protected:
    struct Info {
        int ideal = 0, min = 0, current = 0;
    };
    std::vector<Info> rowInfo_, colInfo_;
    int rows_ = 0, cols_ = 0;
    int dragging_ = -1;  // the column bar being dragged
    int dragOffset_ = 0;
    int HitColumnBar(CPoint p) const;
    DECLARE_MESSAGE_MAP()
};

// --- Control bars ------------------------------------------------------------------------------

class CControlBar : public CWnd {
    DECLARE_DYNAMIC(CControlBar)
public:
    CControlBar();
    ~CControlBar() override;

    // The bar's style word (CBRS_...), kept apart from its window style.
    DWORD GetBarStyle() const { return m_dwStyle; }
    void SetBarStyle(DWORD style) { m_dwStyle = style; }
    void EnableDocking(DWORD dockStyle);
    BOOL IsFloating() const { return (m_dwStyle & CBRS_FLOATING) != 0; }
    BOOL IsVisible() const { return m_hWnd && (GetStyle() & WS_VISIBLE) != 0; }
    CFrameWnd* GetDockingFrame() const { return m_pDockSite; }

    // The size of the bar when docked (stretch: the full length of its side).
    virtual CSize CalcFixedLayout(BOOL stretch, BOOL horz);
    // The size for a length and LM_ mode; with LM_COMMIT the layout is kept.
    virtual CSize CalcDynamicLayout(int length, DWORD mode);
    // Sets the state of the bar's items through the target's routing.
    virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) = 0;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

    DWORD m_dwStyle = 0;
    DWORD m_dwDockStyle = 0;
    CFrameWnd* m_pDockSite = nullptr;
    CDockBar* m_pDockBar = nullptr;
    BOOL m_bAutoDelete = FALSE;
    int m_cxLeftBorder = 6, m_cxRightBorder = 0, m_cyTopBorder = 2, m_cyBottomBorder = 2;

protected:
    // Binds the bar to the frame that owns it (the parent's frame, or the parent itself).
    void AttachToFrame(CWnd* parent);
    // The part of the parent's area the bar takes, by its alignment.
    void OnSizeParent(AFX_SIZEPARENTPARAMS* layout);
};

// The bar on one side of a frame (or inside a small floating frame) that docked bars live in, one
// row or column.
class CDockBar : public CControlBar {
    DECLARE_DYNAMIC(CDockBar)
public:
    explicit CDockBar(BOOL floating = FALSE);
    BOOL Create(CWnd* parent, DWORD style, UINT id);
    void AddBar(CControlBar* bar);
    void RemoveBar(CControlBar* bar);
    const std::vector<CControlBar*>& GetBars() const { return bars_; }
    CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
    void OnUpdateCmdUI(CFrameWnd*, BOOL) override {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void LayoutBars();
    BOOL m_bFloating;

private:
    std::vector<CControlBar*> bars_;
};

// The common control of a toolbar (messages by name).
class CToolBarCtrl : public CWnd {
public:
    BOOL EnableButton(int id, BOOL enable = TRUE) {
        return BOOL(SendMessage(TB_ENABLEBUTTON, id, MAKELONG(enable, 0)));
    }
    BOOL CheckButton(int id, BOOL check = TRUE) {
        return BOOL(SendMessage(TB_CHECKBUTTON, id, MAKELONG(check, 0)));
    }
    BOOL PressButton(int id, BOOL press = TRUE) {
        return BOOL(SendMessage(TB_PRESSBUTTON, id, MAKELONG(press, 0)));
    }
    BOOL HideButton(int id, BOOL hide = TRUE) {
        return BOOL(SendMessage(TB_HIDEBUTTON, id, MAKELONG(hide, 0)));
    }
    BOOL IsButtonEnabled(int id) const { return BOOL(SendMessage(TB_ISBUTTONENABLED, id)); }
    BOOL IsButtonChecked(int id) const { return BOOL(SendMessage(TB_ISBUTTONCHECKED, id)); }
    BOOL IsButtonHidden(int id) const { return BOOL(SendMessage(TB_ISBUTTONHIDDEN, id)); }
    int GetState(int id) const { return int(SendMessage(TB_GETSTATE, id)); }
    BOOL SetState(int id, UINT state) { return BOOL(SendMessage(TB_SETSTATE, id, MAKELONG(state, 0))); }
    // Adds count images of the bitmap; the index of the first.
    int AddBitmap(int count, HBITMAP bitmap);
    int AddBitmap(int count, UINT resourceId);
    BOOL AddButtons(int count, const TBBUTTON* buttons) {
        return BOOL(SendMessage(TB_ADDBUTTONSA, count, reinterpret_cast<LPARAM>(buttons)));
    }
    BOOL InsertButton(int index, const TBBUTTON* button) {
        return BOOL(SendMessage(TB_INSERTBUTTONA, index, reinterpret_cast<LPARAM>(button)));
    }
    BOOL DeleteButton(int index) { return BOOL(SendMessage(TB_DELETEBUTTON, index)); }
    BOOL GetButton(int index, TBBUTTON* button) const {
        return BOOL(SendMessage(TB_GETBUTTON, index, reinterpret_cast<LPARAM>(button)));
    }
    int GetButtonCount() const { return int(SendMessage(TB_BUTTONCOUNT)); }
    int CommandToIndex(UINT id) const { return int(SendMessage(TB_COMMANDTOINDEX, id)); }
    BOOL GetItemRect(int index, LPRECT rect) const {
        return BOOL(SendMessage(TB_GETITEMRECT, index, reinterpret_cast<LPARAM>(rect)));
    }
    BOOL SetButtonSize(CSize size) {
        return BOOL(SendMessage(TB_SETBUTTONSIZE, 0, MAKELONG(size.cx, size.cy)));
    }
    BOOL SetBitmapSize(CSize size) {
        return BOOL(SendMessage(TB_SETBITMAPSIZE, 0, MAKELONG(size.cx, size.cy)));
    }
    void SetImageList(HIMAGELIST list) { SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list)); }
    void AutoSize() { SendMessage(TB_AUTOSIZE); }
};

class CToolBar : public CControlBar {
    DECLARE_DYNAMIC(CToolBar)
public:
    CToolBar();
    ~CToolBar() override;

    BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT id = AFX_IDW_TOOLBAR);
    BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = TBSTYLE_FLAT,
                  DWORD style = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, CRect borders = CRect(0, 0, 0, 0),
                  UINT id = AFX_IDW_TOOLBAR);
    // The toolbar resource (button size and ids) and the bitmap of the same id.
    BOOL LoadToolBar(UINT resourceId);
    BOOL LoadBitmap(UINT resourceId);
    // Replaces the buttons' images with the bitmap (the bar owns it from here on).
    BOOL SetBitmap(HBITMAP bitmap);
    // Buttons for the ids, separators for ID_SEPARATOR; images in order.
    BOOL SetButtons(const UINT* ids, int count);
    void SetSizes(SIZE button, SIZE image);

    int GetCount() const;
    UINT GetItemID(int index) const;
    int CommandToIndex(UINT id) const;
    void GetItemRect(int index, LPRECT rect) const;
    UINT GetButtonStyle(int index) const;
    void SetButtonStyle(int index, UINT style);
    void GetButtonInfo(int index, UINT& id, UINT& style, int& image) const;
    void SetButtonInfo(int index, UINT id, UINT style, int image);
    CToolBarCtrl& GetToolBarCtrl() const;

    CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
    CSize CalcDynamicLayout(int length, DWORD mode) override;
    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    HBITMAP bitmap_ = nullptr;
    mutable CToolBarCtrl ctrl_;
    CSize buttonSize_{23, 22}, imageSize_{16, 15};
    int mruWidth_ = 32767;
    // The size of the buttons laid out in rows no wider than width (wraps set on the buttons).
    CSize WrapButtons(int width);
};

// Pane styles of a status bar.
#define SBPS_NORMAL 0x0000
#define SBPS_NOBORDERS SBT_NOBORDERS
#define SBPS_POPOUT SBT_POPOUT
#define SBPS_OWNERDRAW SBT_OWNERDRAW
#define SBPS_DISABLED 0x04000000
#define SBPS_STRETCH 0x08000000

class CStatusBar : public CControlBar {
    DECLARE_DYNAMIC(CStatusBar)
public:
    CStatusBar();
    BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                UINT id = AFX_IDW_STATUS_BAR);
    // Panes for the ids (the text of each is the string of its id; ID_SEPARATOR panes start
    // empty, the first of them stretches).
    BOOL SetIndicators(const UINT* ids, int count);
    void SetPaneInfo(int index, UINT id, UINT style, int width);
    void GetPaneInfo(int index, UINT& id, UINT& style, int& width) const;
    UINT GetPaneStyle(int index) const;
    void SetPaneStyle(int index, UINT style);
    BOOL SetPaneText(int index, const char* text, BOOL update = TRUE);
    CString GetPaneText(int index) const;
    void GetItemRect(int index, LPRECT rect) const;
    int CommandToIndex(UINT id) const;
    UINT GetItemID(int index) const;
    int GetCount() const { return int(panes_.size()); }

    CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Puts the panes' widths into the control.
    void UpdateParts();

protected:
    struct Pane {
        UINT id;
        UINT style;
        int width;
        CString text;
    };
    std::vector<Pane> panes_;
};

// A bar made from a dialog template (a modeless child dialog) whose controls' states are
// updated like toolbar buttons.
class CDialogBar : public CControlBar {
    DECLARE_DYNAMIC(CDialogBar)
public:
    CDialogBar();
    BOOL Create(CWnd* parent, UINT templateId, UINT style, UINT id);
    BOOL Create(CWnd* parent, const char* templateName, UINT style, UINT id);
    CSize CalcFixedLayout(BOOL stretch, BOOL horz) override;
    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

    CSize m_sizeDefault;
};

// Sets the state of every child control of the window that has an id (buttons without a handler
// are disabled when disableIfNoHandler is set).
void UpdateDialogControls(CWnd* window, CCmdTarget* target, BOOL disableIfNoHandler);

// A copy of a dialog template of the resource module whose style is changed (child dialogs from
// templates drawn as pop-ups); empty when the template is missing.
std::vector<BYTE> AfxLoadDialogTemplate(const char* name, DWORD removeStyle, DWORD addStyle);
// The dialog procedure of the library's dialogs that are not CDialog: nothing of its own but
// the answer TRUE to WM_INITDIALOG.
INT_PTR CALLBACK AfxPlainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace kuvo
