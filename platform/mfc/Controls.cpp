/*
 * Turns typed calls on control classes into Windows messages and image list functions. The window
 * wrappers hold no copy of the control's state in this code: each call packs its arguments into a
 * message or item structure, sends it, and unpacks the answer, so the control itself is the one
 * source of truth. A control therefore has to be created, or otherwise have a window, before its
 * other methods are of use. Image lists differ: they own a handle that is freed before a new one
 * replaces it, and list and tree views borrow that handle through SetImageList. Text is char
 * based, hence the A forms of messages and structures.
 */
#include "mfc/Controls.h"

#include "mfc/App.h"

namespace kuvo {

BOOL CButton::Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("BUTTON", text, style, rect, parent, id);
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("EDIT", nullptr, style, rect, parent, id);
}

// Positions count characters from 0 and end is exclusive. By the edit control's rules 0 and -1
// select everything, while a start of -1 removes the selection.
void CEdit::SetSel(int start, int end, BOOL noScroll) {
    SendMessage(EM_SETSEL, WPARAM(start), end);
    // EM_SETSEL alone does not scroll, so the caret could stay out of view without this message.
    if (!noScroll) SendMessage(EM_SCROLLCARET);
}

void CEdit::GetSel(int& start, int& end) const {
    // The positions come back through 32-bit variables because the message's return value packs
    // both into 16-bit halves, too small for long texts. With the third to fifth characters
    // selected, start is 2 and end is 5.
    DWORD s = 0, e = 0;
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = int(s);
    end = int(e);
}

BOOL CStatic::Create(const char* text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("STATIC", text, style, rect, parent, id);
}

BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("LISTBOX", nullptr, style, rect, parent, id);
}

// Asks for the length first, so the buffer fits the item. A bad index empties text and returns
// LB_ERR, which callers can tell from the 0 of an empty item.
int CListBox::GetText(int index, CString& text) const {
    const int length = GetTextLen(index);
    if (length == LB_ERR) {
        text.Empty();
        return LB_ERR;
    }
    // The extra character is for the terminator the list box writes. For "abc" the length is 3 and
    // the buffer 4; ReleaseBuffer then cuts the string back to the terminator, so 3 is returned.
    char* buffer = text.GetBufferSetLength(length + 1);
    SendMessage(LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(buffer));
    text.ReleaseBuffer();
    return text.GetLength();
}

// The point is in client coordinates, each cut to 16 bits by MAKELPARAM. The answer holds the
// nearest item's index in the low word and an outside flag in the high word: 0x00010007 means item
// 7, with the point outside the client area.
UINT CListBox::ItemFromPoint(CPoint p, BOOL& outside) const {
    const DWORD r = DWORD(SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(p.x, p.y)));
    outside = HIWORD(r) != 0;
    return LOWORD(r);
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("COMBOBOX", nullptr, style, rect, parent, id);
}

// Works as CListBox::GetText does, for the list part of the combo box; a bad index empties text
// and returns CB_ERR.
int CComboBox::GetLBText(int index, CString& text) const {
    const int length = GetLBTextLen(index);
    if (length == CB_ERR) {
        text.Empty();
        return CB_ERR;
    }
    // One more than the length, for the terminator; ReleaseBuffer sets the true length again.
    char* buffer = text.GetBufferSetLength(length + 1);
    SendMessage(CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(buffer));
    text.ReleaseBuffer();
    return text.GetLength();
}

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // This class name, like those of the spin button, progress bar, tab, list view and tree view
    // below, belongs to the common controls library. The library must have registered it before
    // the call, or no window is created.
    return CWnd::Create(TRACKBAR_CLASSA, nullptr, style, rect, parent, id);
}

BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(UPDOWN_CLASSA, nullptr, style, rect, parent, id);
}

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(PROGRESS_CLASSA, nullptr, style, rect, parent, id);
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
    PBRANGE range{};
    // The return value carries just one limit, chosen by the FALSE; the structure receives both.
    SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    lower = range.iLow;
    upper = range.iHigh;
}

BOOL CTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_TABCONTROLA, nullptr, style, rect, parent, id);
}

// Returns the new tab's index, or -1 on failure. Null text gives an empty label.
int CTabCtrl::InsertItem(int index, const char* text) {
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    // The structure also serves for reading, so its text pointer is not const; the cast is needed
    // although insertion only reads the text.
    item.pszText = const_cast<char*>(text ? text : "");
    return int(SendMessage(TCM_INSERTITEMA, WPARAM(index), reinterpret_cast<LPARAM>(&item)));
}

// --- Image lists -------------------------------------------------------------------------------

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
    // Frees the list held so far, whose handle would otherwise be lost. If creation then fails,
    // the object is left empty and not with its old list.
    DeleteImageList();
    m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
    return m_hImageList != nullptr;
}

// Loads a strip of images from the module AfxGetResourceHandle names. The number of images follows
// from the bitmap's width: 64 pixels with a cx of 16 give four.
BOOL CImageList::Create(UINT bitmapId, int cx, int grow, COLORREF mask) {
    DeleteImageList();
    m_hImageList = ImageList_LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(bitmapId), cx, grow, mask,
                                        IMAGE_BITMAP, LR_CREATEDIBSECTION);
    return m_hImageList != nullptr;
}

// Takes over ownership of the handle. It must not be the one already held, since that is destroyed
// first. Null just empties the object and returns FALSE.
BOOL CImageList::Attach(HIMAGELIST list) {
    DeleteImageList();
    m_hImageList = list;
    return list != nullptr;
}

// Hands ownership to the caller; with the member cleared, a later DeleteImageList does nothing.
HIMAGELIST CImageList::Detach() {
    HIMAGELIST list = m_hImageList;
    m_hImageList = nullptr;
    return list;
}

BOOL CImageList::DeleteImageList() {
    if (!m_hImageList) return FALSE;
    const BOOL ok = ImageList_Destroy(m_hImageList);
    // Cleared even if the destruction failed, so the handle is not destroyed twice.
    m_hImageList = nullptr;
    return ok;
}

// The image list copies the pixels, so the caller keeps its bitmaps. Returns the index of the
// first new image, or -1.
int CImageList::Add(CBitmap* bitmap, CBitmap* mask) {
    return ImageList_Add(m_hImageList, bitmap ? static_cast<HBITMAP>(*bitmap) : nullptr,
                         mask ? static_cast<HBITMAP>(*mask) : nullptr);
}

// Builds the mask from a colour: pixels equal to it become transparent.
int CImageList::Add(CBitmap* bitmap, COLORREF mask) {
    return ImageList_AddMasked(m_hImageList, bitmap ? static_cast<HBITMAP>(*bitmap) : nullptr, mask);
}

BOOL CImageList::Replace(int index, CBitmap* bitmap, CBitmap* mask) {
    return ImageList_Replace(m_hImageList, index, bitmap ? static_cast<HBITMAP>(*bitmap) : nullptr,
                             mask ? static_cast<HBITMAP>(*mask) : nullptr);
}

// --- List views --------------------------------------------------------------------------------

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_LISTVIEWA, nullptr, style, rect, parent, id);
}

// A negative width or subItem means "not given": its mask bit stays clear and the control ignores
// the field.
int CListCtrl::InsertColumn(int index, const char* heading, int format, int width, int subItem) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_FMT;
    column.fmt = format;
    column.pszText = const_cast<char*>(heading ? heading : "");
    if (width >= 0) {
        column.mask |= LVCF_WIDTH;
        column.cx = width;
    }
    if (subItem >= 0) {
        column.mask |= LVCF_SUBITEM;
        column.iSubItem = subItem;
    }
    return int(SendMessage(LVM_INSERTCOLUMNA, WPARAM(index), reinterpret_cast<LPARAM>(&column)));
}

int CListCtrl::InsertItem(int index, const char* text, int image) {
    LVITEMA item{};
    // A negative image leaves LVIF_IMAGE out, so the iImage stored below has no effect.
    item.mask = LVIF_TEXT | (image >= 0 ? LVIF_IMAGE : 0);
    item.iItem = index;
    item.pszText = const_cast<char*>(text ? text : "");
    item.iImage = image;
    return InsertItem(&item);
}

// The row travels in the message's WPARAM, so just the column and the text are filled in; subItem
// 0 is the item's own label.
BOOL CListCtrl::SetItemText(int index, int subItem, const char* text) {
    LVITEMA item{};
    item.iSubItem = subItem;
    item.pszText = const_cast<char*>(text ? text : "");
    return BOOL(SendMessage(LVM_SETITEMTEXTA, WPARAM(index), reinterpret_cast<LPARAM>(&item)));
}

CString CListCtrl::GetItemText(int index, int subItem) const {
    // Zeroed, so a failed request yields an empty string. Text beyond 1023 characters is cut, as
    // the last place is for the terminator.
    char buffer[1024] = {};
    LVITEMA item{};
    item.iSubItem = subItem;
    item.pszText = buffer;
    item.cchTextMax = sizeof buffer;
    SendMessage(LVM_GETITEMTEXTA, WPARAM(index), reinterpret_cast<LPARAM>(&item));
    return CString(buffer);
}

BOOL CListCtrl::SetItemData(int index, DWORD_PTR data) {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    item.lParam = LPARAM(data);
    return SetItem(&item);
}

DWORD_PTR CListCtrl::GetItemData(int index) const {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    // 0 stands for failure as well as for a stored 0, so callers cannot tell the two apart.
    return GetItem(&item) ? DWORD_PTR(item.lParam) : 0;
}

// Bits outside mask keep their value: state 0 with mask LVIS_SELECTED deselects and leaves the
// focus alone. An index of -1 applies the change to all items.
BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask) {
    LVITEMA item{};
    item.state = state;
    item.stateMask = mask;
    return BOOL(SendMessage(LVM_SETITEMSTATE, WPARAM(index), reinterpret_cast<LPARAM>(&item)));
}

// Takes client coordinates and returns -1 when no item is hit; flags, which may be null, tells
// where the point lies.
int CListCtrl::HitTest(CPoint p, UINT* flags) const {
    LVHITTESTINFO info{};
    info.pt = p;
    const int index = int(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    if (flags) *flags = info.flags;
    return index;
}

BOOL CListCtrl::GetItemRect(int index, LPRECT rect, UINT code) const {
    // The message reads the wanted part (whole item, icon or label) from left before it overwrites
    // the rectangle, so this must come before the send.
    rect->left = LONG(code);
    return BOOL(SendMessage(LVM_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(rect)));
}

// Returns the previous list's handle; a null list removes the current one. The CImageList keeps
// its handle too, while a list view without LVS_SHAREIMAGELISTS destroys its image lists along
// with itself, so ownership must be settled to avoid a double free.
HIMAGELIST CListCtrl::SetImageList(CImageList* list, int kind) {
    return reinterpret_cast<HIMAGELIST>(SendMessage(
        LVM_SETIMAGELIST, WPARAM(kind), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr)));
}

// --- Tree views --------------------------------------------------------------------------------

BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_TREEVIEWA, nullptr, style, rect, parent, id);
}

HTREEITEM CTreeCtrl::InsertItem(const char* text, HTREEITEM parent, HTREEITEM after) {
    TVINSERTSTRUCTA insert{};
    insert.hParent = parent;
    insert.hInsertAfter = after;
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = const_cast<char*>(text ? text : "");
    return InsertItem(&insert);
}

HTREEITEM CTreeCtrl::InsertItem(const char* text, int image, int selectedImage, HTREEITEM parent,
                                HTREEITEM after) {
    TVINSERTSTRUCTA insert{};
    insert.hParent = parent;
    insert.hInsertAfter = after;
    // Without the two image bits the control would ignore the indexes set below.
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = const_cast<char*>(text ? text : "");
    insert.item.iImage = image;
    insert.item.iSelectedImage = selectedImage;
    return InsertItem(&insert);
}

CString CTreeCtrl::GetItemText(HTREEITEM item) const {
    // Same limit as in the list view: up to 1023 characters, and empty when the request fails.
    char buffer[1024] = {};
    TVITEMA info{};
    info.mask = TVIF_TEXT;
    info.hItem = item;
    info.pszText = buffer;
    info.cchTextMax = sizeof buffer;
    SendMessage(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&info));
    return CString(buffer);
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, const char* text) {
    TVITEMA info{};
    info.mask = TVIF_TEXT;
    info.hItem = item;
    info.pszText = const_cast<char*>(text ? text : "");
    return BOOL(SendMessage(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&info)));
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
    TVITEMA info{};
    info.mask = TVIF_PARAM;
    info.hItem = item;
    // As in the list view, 0 means either failure or a stored 0.
    return SendMessage(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&info)) ? DWORD_PTR(info.lParam) : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
    TVITEMA info{};
    info.mask = TVIF_PARAM;
    info.hItem = item;
    info.lParam = LPARAM(data);
    return BOOL(SendMessage(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&info)));
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
    TVITEMA info{};
    info.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    info.hItem = item;
    info.iImage = image;
    info.iSelectedImage = selectedImage;
    return BOOL(SendMessage(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&info)));
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
    TVITEMA info{};
    info.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    info.hItem = item;
    const BOOL ok = BOOL(SendMessage(TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&info)));
    // Both outputs are written even on failure, so the result has to be checked before they are
    // used.
    image = info.iImage;
    selectedImage = info.iSelectedImage;
    return ok;
}

// Changes just the bits in mask: state 0 with mask TVIS_BOLD turns bold off and leaves expansion
// and selection as they are.
BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask) {
    TVITEMA info{};
    info.mask = TVIF_STATE;
    info.hItem = item;
    info.state = state;
    info.stateMask = mask;
    return BOOL(SendMessage(TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&info)));
}

// The message expects the item's handle in the rectangle's first bytes and then overwrites them
// with the result. It returns FALSE for an item that is not visible, for instance below a
// collapsed parent.
BOOL CTreeCtrl::GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const {
    *reinterpret_cast<HTREEITEM*>(rect) = item;
    return BOOL(SendMessage(TVM_GETITEMRECT, textOnly, reinterpret_cast<LPARAM>(rect)));
}

HTREEITEM CTreeCtrl::HitTest(CPoint p, UINT* flags) const {
    TVHITTESTINFO info{};
    info.pt = p;
    HTREEITEM item =
        reinterpret_cast<HTREEITEM>(SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    if (flags) *flags = info.flags;
    return item;
}

// Returns the previous list's handle. Unlike a list view, a tree view does not destroy the list,
// so it stays with the CImageList and must outlive its use here.
HIMAGELIST CTreeCtrl::SetImageList(CImageList* list, int kind) {
    return reinterpret_cast<HIMAGELIST>(SendMessage(
        TVM_SETIMAGELIST, WPARAM(kind), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr)));
}

// The tree view must have the focus first. The edit window belongs to the control, which destroys
// it when editing ends, so the pointer must not be kept beyond that.
CEdit* CTreeCtrl::EditLabel(HTREEITEM item) {
    HWND edit = reinterpret_cast<HWND>(SendMessage(TVM_EDITLABELA, 0, reinterpret_cast<LPARAM>(item)));
    return static_cast<CEdit*>(CWnd::FromHandle(edit));
}

}  // namespace kuvo
