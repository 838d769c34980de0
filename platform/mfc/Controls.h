/*
 * Turns typed C++ calls into window messages sent to the control behind a CWnd handle. The control
 * itself stores the text, selection, range and item data, so the wrappers keep no copy, and a
 * getter asks the control afresh. A window must therefore be created or bound before the
 * message-sending methods are of use, and results come back in the control's own conventions, such
 * as -1 for no item. The image list class stands apart: it is no window, holds a handle in a field
 * and releases it on destruction. List and tree views take such an object through SetImageList,
 * and text passes as char strings.
 */
#pragma once
// Control wrappers of the class library: buttons, edit fields, static texts and pictures, list
// and combo boxes, sliders, spin buttons, progress bars, tab controls, list and tree views, and
// image lists. Each is a thin layer over the control's messages; Create makes the control, or the
// object is bound to a dialog's control (DDX_Control, SubclassDlgItem).
#include <windows.h>
// The common controls' declarations need the types above.
#include <commctrl.h>

#include "mfc/Wnd.h"

namespace kuvo {

class CButton : public CWnd {
public:
    BOOL Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Reads 0 for unchecked, 1 for checked and 2 for the indeterminate state of a three-state box;
    // a plain push button reads 0.
    int GetCheck() const { return int(SendMessage(BM_GETCHECK)); }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, WPARAM(check)); }
    // The result is a set of bits, not only the check state: a checked box (1) that has the focus
    // (8) reads 9. Mask it before comparing.
    UINT GetState() const { return UINT(SendMessage(BM_GETSTATE)); }
    // Changes only the pressed look; it neither clicks the button nor notifies the parent.
    void SetState(BOOL highlight) { SendMessage(BM_SETSTATE, highlight); }
    // Keeps the low byte of the window style, which holds the button kind together with flags such
    // as BS_ICON (0x40) and BS_BITMAP (0x80). A child auto check box, 0x40000003, gives 3, but a
    // push button with BS_ICON gives 0x40, so mask with BS_TYPEMASK to compare kinds.
    UINT GetButtonStyle() const { return UINT(GetStyle() & 0xFF); }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
    // Returns the image set before, or null. The button does not destroy bitmaps, so the caller
    // stays responsible for the old and the new one.
    HBITMAP SetBitmap(HBITMAP bitmap) {
        return reinterpret_cast<HBITMAP>(
            SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    }
    HICON SetIcon(HICON icon) {
        return reinterpret_cast<HICON>(SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)));
    }
};

class CEdit : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Limits what the user can type, not what the program puts in with a set-text call. Text
    // already longer than the limit is not cut.
    void SetLimitText(UINT max) { SendMessage(EM_LIMITTEXT, max); }
    // The default of 0 does not block input; the control takes it as a request for its largest
    // limit.
    void LimitText(int max = 0) { SendMessage(EM_LIMITTEXT, WPARAM(max)); }
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    void GetSel(int& start, int& end) const;
    // With nothing selected the text goes in at the caret. Leaving canUndo at FALSE means the user
    // cannot undo the replacement.
    void ReplaceSel(const char* text, BOOL canUndo = FALSE) {
        SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text));
    }
    // Blocks typing only; the program can still change the text. The result tells success, not the
    // earlier state.
    BOOL SetReadOnly(BOOL readOnly = TRUE) { return BOOL(SendMessage(EM_SETREADONLY, readOnly)); }
    // An empty field still counts as one line, and in a multiline field that wraps, wrapped lines
    // count separately.
    int GetLineCount() const { return int(SendMessage(EM_GETLINECOUNT)); }
    // The control sets this flag when the user edits and clears it when the whole text is set, so
    // filling a field from code does not leave it marked as changed.
    BOOL GetModify() const { return BOOL(SendMessage(EM_GETMODIFY)); }
    void SetModify(BOOL modified = TRUE) { SendMessage(EM_SETMODIFY, modified); }
};

class CStatic : public CWnd {
public:
    // The default id is the 16-bit form of -1, the usual id for labels nobody looks up. Pass a
    // distinct id if the control must be found with GetDlgItem.
    BOOL Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
    // The control needs the SS_BITMAP style to show the picture. The return value is the bitmap
    // shown before, which the control does not free for the caller.
    HBITMAP SetBitmap(HBITMAP bitmap) {
        return reinterpret_cast<HBITMAP>(
            SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    }
    HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP)); }
    // STM_SETICON carries the icon in wParam, unlike STM_SETIMAGE, which takes the image type
    // there and the handle in lParam.
    HICON SetIcon(HICON icon) {
        return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon)));
    }
};

// Items are addressed by zero-based index, and a failed call returns LB_ERR (-1). An index stays
// good only until an item is added or removed before it, so keep a key in the item data rather
// than a stored index.
class CListBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetCount() const { return int(SendMessage(LB_GETCOUNT)); }
    // In a sorted box the new item lands at its sorted place, so use the returned index, not the
    // old count, to attach item data.
    int AddString(const char* text) {
        return int(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
    }
    // Does not sort, even in a box with LBS_SORT. An index of -1 appends at the end.
    int InsertString(int index, const char* text) {
        return int(SendMessage(LB_INSERTSTRING, WPARAM(index), reinterpret_cast<LPARAM>(text)));
    }
    // Returns the number of items left. Later items move down by one, so delete several from the
    // highest index to the lowest: removing 2 first would turn item 5 into item 4.
    int DeleteString(UINT index) { return int(SendMessage(LB_DELETESTRING, index)); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    int GetCurSel() const { return int(SendMessage(LB_GETCURSEL)); }
    // Passing -1 clears the selection and also returns LB_ERR, so that result is no failure there.
    // For single-selection boxes; multiple selection goes through SetSel.
    int SetCurSel(int index) { return int(SendMessage(LB_SETCURSEL, WPARAM(index))); }
    int GetSel(int index) const { return int(SendMessage(LB_GETSEL, WPARAM(index))); }
    // For multiple-selection boxes. An index of -1 applies the change to all items.
    int SetSel(int index, BOOL select = TRUE) { return int(SendMessage(LB_SETSEL, select, index)); }
    int GetSelCount() const { return int(SendMessage(LB_GETSELCOUNT)); }
    // Writes at most max indexes, so the array must have room for that many; GetSelCount gives the
    // number needed. Both return LB_ERR in a single-selection box.
    int GetSelItems(int max, LPINT items) const {
        return int(SendMessage(LB_GETSELITEMS, WPARAM(max), reinterpret_cast<LPARAM>(items)));
    }
    int GetText(int index, CString& text) const;
    // The length leaves out the terminating null, so a buffer for the text needs one more char.
    int GetTextLen(int index) const { return int(SendMessage(LB_GETTEXTLEN, WPARAM(index))); }
    // An invalid index gives LB_ERR, which reads as all bits set. Stored data of that same value
    // cannot be told from the error.
    DWORD_PTR GetItemData(int index) const { return DWORD_PTR(SendMessage(LB_GETITEMDATA, WPARAM(index))); }
    int SetItemData(int index, DWORD_PTR data) {
        return int(SendMessage(LB_SETITEMDATA, WPARAM(index), LPARAM(data)));
    }
    // Matches items that begin with the text, ignoring case. The search starts after item start
    // and wraps round to the top, so -1 searches the whole list from the first item.
    int FindString(int start, const char* text) const {
        return int(SendMessage(LB_FINDSTRING, WPARAM(start), reinterpret_cast<LPARAM>(text)));
    }
    // Same start rule and case rule as FindString, but the whole item must match: "Red" does not
    // find "Reddish".
    int FindStringExact(int start, const char* text) const {
        return int(SendMessage(LB_FINDSTRINGEXACT, WPARAM(start), reinterpret_cast<LPARAM>(text)));
    }
    int GetTopIndex() const { return int(SendMessage(LB_GETTOPINDEX)); }
    int SetTopIndex(int index) { return int(SendMessage(LB_SETTOPINDEX, WPARAM(index))); }
    int GetItemRect(int index, LPRECT rect) const {
        return int(SendMessage(LB_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(rect)));
    }
    int GetItemHeight(int index) const { return int(SendMessage(LB_GETITEMHEIGHT, WPARAM(index))); }
    UINT ItemFromPoint(CPoint p, BOOL& outside) const;
};

// Follows the list box conventions with CB_ messages: zero-based indexes, CB_ERR (-1) on failure,
// and prefix search that starts after the given item. Selecting from code does not send the parent
// a selection-change notification, so callers that depend on the handler must run it themselves.
class CComboBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetCount() const { return int(SendMessage(CB_GETCOUNT)); }
    int AddString(const char* text) {
        return int(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
    }
    // Like its list box counterpart, it ignores the sort style and appends for -1.
    int InsertString(int index, const char* text) {
        return int(SendMessage(CB_INSERTSTRING, WPARAM(index), reinterpret_cast<LPARAM>(text)));
    }
    int DeleteString(UINT index) { return int(SendMessage(CB_DELETESTRING, index)); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    int GetCurSel() const { return int(SendMessage(CB_GETCURSEL)); }
    // An index of -1 clears the selection and the edit field, and returns CB_ERR although nothing
    // failed.
    int SetCurSel(int index) { return int(SendMessage(CB_SETCURSEL, WPARAM(index))); }
    int GetLBText(int index, CString& text) const;
    int GetLBTextLen(int index) const { return int(SendMessage(CB_GETLBTEXTLEN, WPARAM(index))); }
    DWORD_PTR GetItemData(int index) const { return DWORD_PTR(SendMessage(CB_GETITEMDATA, WPARAM(index))); }
    int SetItemData(int index, DWORD_PTR data) {
        return int(SendMessage(CB_SETITEMDATA, WPARAM(index), LPARAM(data)));
    }
    int FindString(int start, const char* text) const {
        return int(SendMessage(CB_FINDSTRING, WPARAM(start), reinterpret_cast<LPARAM>(text)));
    }
    int FindStringExact(int start, const char* text) const {
        return int(SendMessage(CB_FINDSTRINGEXACT, WPARAM(start), reinterpret_cast<LPARAM>(text)));
    }
    // Finds by prefix and selects in one step. When nothing matches it returns CB_ERR and the
    // selection stays as it was.
    int SelectString(int start, const char* text) {
        return int(SendMessage(CB_SELECTSTRING, WPARAM(start), reinterpret_cast<LPARAM>(text)));
    }
    void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, show); }
    BOOL GetDroppedState() const { return BOOL(SendMessage(CB_GETDROPPEDSTATE)); }
    // Sets a minimum: the dropped list is never narrower than the combo box itself.
    int SetDroppedWidth(UINT width) { return int(SendMessage(CB_SETDROPPEDWIDTH, width)); }
    void LimitText(int max) { SendMessage(CB_LIMITTEXT, WPARAM(max)); }
};

class CSliderCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetPos() const { return int(SendMessage(TBM_GETPOS)); }
    // The TRUE asks for an immediate redraw. The control forces a position outside its range to
    // the nearest end, so set the range first.
    void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
    int GetRangeMin() const { return int(SendMessage(TBM_GETRANGEMIN)); }
    int GetRangeMax() const { return int(SendMessage(TBM_GETRANGEMAX)); }
    void GetRange(int& min, int& max) const {
        min = GetRangeMin();
        max = GetRangeMax();
    }
    // Two messages are used because the single TBM_SETRANGE packs both ends into 16-bit words,
    // where a maximum of 100000 would not fit. The first one does not redraw, so at most one
    // repaint follows, when both ends are in place.
    void SetRange(int min, int max, BOOL redraw = FALSE) {
        SendMessage(TBM_SETRANGEMIN, FALSE, min);
        SendMessage(TBM_SETRANGEMAX, redraw, max);
    }
    void SetRangeMin(int min, BOOL redraw = FALSE) { SendMessage(TBM_SETRANGEMIN, redraw, min); }
    void SetRangeMax(int max, BOOL redraw = FALSE) { SendMessage(TBM_SETRANGEMAX, redraw, max); }
    // Works only with the TBS_AUTOTICKS style. In a range of 0 to 100, a frequency of 10 puts a
    // tick at every tenth position.
    void SetTicFreq(int freq) { SendMessage(TBM_SETTICFREQ, WPARAM(freq)); }
    BOOL SetTic(int pos) { return BOOL(SendMessage(TBM_SETTIC, 0, pos)); }
    void ClearTics(BOOL redraw = FALSE) { SendMessage(TBM_CLEARTICS, redraw); }
    // The page size is the step for PageUp, PageDown and clicks in the channel; SetLineSize sets
    // the step for the arrow keys. Both return the previous value.
    int SetPageSize(int size) { return int(SendMessage(TBM_SETPAGESIZE, 0, size)); }
    int SetLineSize(int size) { return int(SendMessage(TBM_SETLINESIZE, 0, size)); }
    void GetChannelRect(LPRECT rect) const {
        SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(rect));
    }
    void GetThumbRect(LPRECT rect) const { SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(rect)); }
};

class CSpinButtonCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // No error pointer is passed in lParam, so a position that could not be read cannot be told
    // from a real one.
    int GetPos() const { return int(SendMessage(UDM_GETPOS32)); }
    int SetPos(int pos) { return int(SendMessage(UDM_SETPOS32, 0, pos)); }
    // Uses the 32-bit message, so values are not limited to 16 bits. The order has meaning: with
    // upper less than lower, the up arrow decreases the position.
    void SetRange(int lower, int upper) { SendMessage(UDM_SETRANGE32, WPARAM(lower), upper); }
    void SetRange32(int lower, int upper) { SetRange(lower, upper); }
    // The control writes straight through the two addresses, so both references must name real int
    // variables.
    void GetRange(int& lower, int& upper) const {
        SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
    }
    // The buddy must not be null, since its handle is read here. The result wraps the previous
    // buddy's handle.
    CWnd* SetBuddy(CWnd* buddy) {
        return CWnd::FromHandle(
            reinterpret_cast<HWND>(SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy->m_hWnd))));
    }
    CWnd* GetBuddy() const { return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY))); }
};

class CProgressCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Both ends are packed into 16-bit halves of one parameter; use SetRange32 for anything a
    // short cannot hold.
    void SetRange(short lower, short upper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lower, upper)); }
    void SetRange32(int lower, int upper) { SendMessage(PBM_SETRANGE32, WPARAM(lower), upper); }
    void GetRange(int& lower, int& upper) const;
    int GetPos() const { return int(SendMessage(PBM_GETPOS)); }
    // Returns the old position, not the new one; OffsetPos and SetStep likewise return the value
    // before the change.
    int SetPos(int pos) { return int(SendMessage(PBM_SETPOS, WPARAM(pos))); }
    int OffsetPos(int delta) { return int(SendMessage(PBM_DELTAPOS, WPARAM(delta))); }
    int SetStep(int step) { return int(SendMessage(PBM_SETSTEP, WPARAM(step))); }
    // Advances by the step from SetStep. On passing the maximum the bar starts again from the
    // minimum instead of stopping when full.
    int StepIt() { return int(SendMessage(PBM_STEPIT)); }
};

class CTabCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int InsertItem(int index, const char* text);
    int GetItemCount() const { return int(SendMessage(TCM_GETITEMCOUNT)); }
    int GetCurSel() const { return int(SendMessage(TCM_GETCURSEL)); }
    // Returns the tab selected before, or -1. The control sends no TCN_SELCHANGE for this, so the
    // caller must switch the visible page itself.
    int SetCurSel(int index) { return int(SendMessage(TCM_SETCURSEL, WPARAM(index))); }
    BOOL DeleteItem(int index) { return BOOL(SendMessage(TCM_DELETEITEM, WPARAM(index))); }
    BOOL DeleteAllItems() { return BOOL(SendMessage(TCM_DELETEALLITEMS)); }
    BOOL GetItemRect(int index, LPRECT rect) const {
        return BOOL(SendMessage(TCM_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(rect)));
    }
    // The display area for a window rectangle (larger = FALSE), or the reverse.
    void AdjustRect(BOOL larger, LPRECT rect) {
        SendMessage(TCM_ADJUSTRECT, larger, reinterpret_cast<LPARAM>(rect));
    }
};

// An image list; owned (destroyed with the object) when created or attached here.
class CImageList {
public:
    CImageList() = default;
    ~CImageList() { DeleteImageList(); }
    // Two objects holding one handle would both release it in their destructors, hence no copying.
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    // From a bitmap resource: images of width cx, colour mask the transparent colour.
    BOOL Create(UINT bitmapId, int cx, int grow, COLORREF mask);
    BOOL Attach(HIMAGELIST list);
    HIMAGELIST Detach();
    BOOL DeleteImageList();
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }
    // The converted handle is only lent: it is valid as long as this object still holds the list.
    operator HIMAGELIST() const { return m_hImageList; }

    // Without a list the count is 0, so loops over the images need no test of their own.
    int GetImageCount() const { return m_hImageList ? ImageList_GetImageCount(m_hImageList) : 0; }
    int Add(CBitmap* bitmap, CBitmap* mask);
    // The bitmap is cut into images by the list's width: one 64 pixels wide added to a list of
    // width 16 gives four. The result is the index of the first, or -1 on failure. The pixels are
    // copied, so the caller still frees the bitmaps.
    int Add(HBITMAP bitmap, HBITMAP mask) { return ImageList_Add(m_hImageList, bitmap, mask); }
    int Add(CBitmap* bitmap, COLORREF mask);
    // The list stores its own copy, so the caller may destroy the icon afterwards.
    int Add(HICON icon) { return ImageList_AddIcon(m_hImageList, icon); }
    BOOL Replace(int index, CBitmap* bitmap, CBitmap* mask);
    // Images after the removed one move down by one, which shifts the indexes held by controls. An
    // index of -1 removes all.
    BOOL Remove(int index) { return ImageList_Remove(m_hImageList, index); }
    // The device context must not be null, because its handle is read without a test.
    BOOL Draw(CDC* dc, int index, POINT p, UINT style) {
        return ImageList_Draw(m_hImageList, index, dc->m_hDC, p.x, p.y, style);
    }
    // With CLR_NONE as colour, images are drawn through their masks over whatever lies behind.
    // Returns the previous colour.
    COLORREF SetBkColor(COLORREF c) { return ImageList_SetBkColor(m_hImageList, c); }
    BOOL GetImageInfo(int index, IMAGEINFO* info) const {
        return ImageList_GetImageInfo(m_hImageList, index, info);
    }
    // Growing the list adds slots without pictures; fill them with Replace before drawing.
    BOOL SetImageCount(UINT count) { return ImageList_SetImageCount(m_hImageList, count); }

    HIMAGELIST m_hImageList = nullptr;
};

class CListCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int InsertColumn(int index, const char* heading, int format = LVCFMT_LEFT, int width = -1,
                     int subItem = -1);
    BOOL DeleteColumn(int index) { return BOOL(SendMessage(LVM_DELETECOLUMN, WPARAM(index))); }
    int GetColumnWidth(int index) const { return int(SendMessage(LVM_GETCOLUMNWIDTH, WPARAM(index))); }
    // The width goes through unchanged, so the special values LVSCW_AUTOSIZE (-1) and
    // LVSCW_AUTOSIZE_USEHEADER (-2) can be used.
    BOOL SetColumnWidth(int index, int width) {
        return BOOL(SendMessage(LVM_SETCOLUMNWIDTH, WPARAM(index), width));
    }
    int InsertItem(int index, const char* text, int image = -1);
    // The structure's mask says which fields count, and iSubItem must be 0; columns are filled
    // afterwards. In a sorting list the returned index can differ from the one asked for.
    int InsertItem(const LVITEMA* item) {
        return int(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItemText(int index, int subItem, const char* text);
    CString GetItemText(int index, int subItem) const;
    BOOL SetItem(const LVITEMA* item) {
        return BOOL(SendMessage(LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(item)));
    }
    // Set the mask, item and subitem first, and for text also a buffer and its size. Read the text
    // through pszText afterwards, since the control may point it elsewhere than the given buffer.
    BOOL GetItem(LVITEMA* item) const {
        return BOOL(SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItemData(int index, DWORD_PTR data);
    DWORD_PTR GetItemData(int index) const;
    BOOL SetItemState(int index, UINT state, UINT mask);
    UINT GetItemState(int index, UINT mask) const {
        return UINT(SendMessage(LVM_GETITEMSTATE, WPARAM(index), mask));
    }
    int GetItemCount() const { return int(SendMessage(LVM_GETITEMCOUNT)); }
    // The start item itself is left out, and -1 begins at the top. With items 1 and 4 selected,
    // LVNI_SELECTED gives 1 from -1, 4 from 1 and then -1, which ends the loop.
    int GetNextItem(int start, int flags) const {
        return int(SendMessage(LVM_GETNEXTITEM, WPARAM(start), flags));
    }
    UINT GetSelectedCount() const { return UINT(SendMessage(LVM_GETSELECTEDCOUNT)); }
    // Later items move down by one, so remove several from the highest index down.
    BOOL DeleteItem(int index) { return BOOL(SendMessage(LVM_DELETEITEM, WPARAM(index))); }
    BOOL DeleteAllItems() { return BOOL(SendMessage(LVM_DELETEALLITEMS)); }
    BOOL EnsureVisible(int index, BOOL partialOK) {
        return BOOL(SendMessage(LVM_ENSUREVISIBLE, WPARAM(index), partialOK));
    }
    int HitTest(CPoint p, UINT* flags = nullptr) const;
    BOOL GetItemRect(int index, LPRECT rect, UINT code) const;
    // A list view without LVS_SHAREIMAGELISTS destroys its image lists with itself. Give it that
    // style when the CImageList object keeps ownership.
    HIMAGELIST SetImageList(CImageList* list, int kind);
    // The zero mask makes this replace the whole set of extended styles. Setting full-row select
    // (0x20) alone drops grid lines (0x01); combine with GetExtendedStyle to add one. Returns the
    // previous set.
    DWORD SetExtendedStyle(DWORD style) {
        return DWORD(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LPARAM(style)));
    }
    DWORD GetExtendedStyle() const { return DWORD(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
};

class CTreeCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    HTREEITEM InsertItem(const char* text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
    HTREEITEM InsertItem(const char* text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                         HTREEITEM after = TVI_LAST);
    HTREEITEM InsertItem(TVINSERTSTRUCTA* insert) {
        return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(insert)));
    }
    // Removes the item with its whole subtree, so handles kept for its descendants become invalid
    // too.
    BOOL DeleteItem(HTREEITEM item) {
        return BOOL(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
    }
    // TVI_ROOT is a marker for the invisible root, not a real item; deleting it empties the tree.
    BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
    // The navigation helpers below go through here. A null result means no such item, which ends a
    // walk over siblings or parents.
    HTREEITEM GetNextItem(HTREEITEM item, UINT code) const {
        return reinterpret_cast<HTREEITEM>(
            SendMessage(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
    }
    // Gives the first top-level item; reach the other top-level items with GetNextSiblingItem.
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
    HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
    HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
    HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
    // Null clears the selection. Unlike a combo box or tab control, a tree notifies its parent
    // when code changes the selection, so a handler that calls this can be entered again.
    BOOL SelectItem(HTREEITEM item) {
        return BOOL(SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)));
    }
    BOOL Expand(HTREEITEM item, UINT code) {
        return BOOL(SendMessage(TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)));
    }
    // Expands parents and scrolls as needed. The result is nonzero only if it scrolled without
    // expanding anything, so zero does not mean failure.
    BOOL EnsureVisible(HTREEITEM item) {
        return BOOL(SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item)));
    }
    CString GetItemText(HTREEITEM item) const;
    BOOL SetItemText(HTREEITEM item, const char* text);
    DWORD_PTR GetItemData(HTREEITEM item) const;
    BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
    BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);
    BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
    UINT GetItemState(HTREEITEM item, UINT mask) const {
        return UINT(SendMessage(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), mask));
    }
    BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);
    // Looks for a real child item. A node that shows an expand button through its cChildren field
    // but has not been filled yet gives FALSE.
    BOOL ItemHasChildren(HTREEITEM item) const { return GetChildItem(item) != nullptr; }
    UINT GetCount() const { return UINT(SendMessage(TVM_GETCOUNT)); }
    BOOL GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const;
    HTREEITEM HitTest(CPoint p, UINT* flags = nullptr) const;
    HIMAGELIST SetImageList(CImageList* list, int kind);
    CEdit* EditLabel(HTREEITEM item);
};

}  // namespace kuvo
