/*
 * Shows the source slots of a file type as a scrolling row of cells and holds an image loader for
 * each filled slot. SetLayout takes the type's record and rebuilds the slots; SetSlotFile then has
 * the workspace make a loader for a path and moves the selection on. slots_ and toolTexts_ run in
 * parallel by slot index, while position_ is the slot shown in the first cell, and every slot
 * rectangle is derived from it through GetCellRect. The tooltip's tools stay at fixed places in
 * the window, so a scroll or a new text has to be passed on with SetToolText.
 */
#include "ui/SourceSlotStrip.h"

#include <commctrl.h>

#include <algorithm>

#include "basic/simple/Path.h"
#include "core/Workspace.h"
#include "runtime/FCWPixmap.h"
#include "ui/PathFunctions.h"
#include "ui/PixmapDrawing.h"

namespace kuvo {

namespace {

// The longest local path the loaders are given (the system's MAX_PATH less its terminator).
constexpr size_t kLongestPath = 259;

Rect ToRect(const RECT& r) { return Rect(r.left, r.top, r.right, r.bottom); }

// Right and bottom edges are outside, as usual for a RECT: with left 10 and right 20, x 19 is
// inside and 20 is not.
bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Measures with the font selected in dc, so the caller must select the strip's font first. A
// failed measurement counts as width 0.
int TextWidth(HDC dc, const String& text) {
    SIZE size{};
    ::GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &size);
    return size.cx;
}

}  // namespace

CSourceSlotStrip::CSourceSlotStrip(Workspace* workspace)
    : CDialog(kTemplate, nullptr), workspace_(workspace) {}

// The window goes first, while this is still a CSourceSlotStrip: WM_DESTROY then reaches the
// WindowProc below, which removes the tooltip. The font and pen are deleted once no painting can
// use them.
CSourceSlotStrip::~CSourceSlotStrip() {
    if (m_hWnd) DestroyWindow();
    slots_.clear();
    if (font_) ::DeleteObject(font_);
    if (pen_) ::DeleteObject(pen_);
}

BOOL CSourceSlotStrip::Create(const RECT& rect, CWnd* parent) {
    // OnInitDialog runs inside this call, so the font, text height and tooltip are ready when it
    // returns.
    if (!CDialog::Create(kTemplate, parent)) return FALSE;
    ::SetWindowPos(m_hWnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::ShowWindow(m_hWnd, SW_SHOW);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    HWND bar = ::GetDlgItem(m_hWnd, kScrollBarId);
    // The system's height stands in when the template has no scroll bar.
    int barHeight = ::GetSystemMetrics(SM_CYHSCROLL);
    if (bar) {
        RECT r;
        ::GetWindowRect(bar, &r);
        barHeight = r.bottom - r.top;
        ::SetWindowPos(bar, nullptr, 0, client.bottom - barHeight, client.right, barHeight, SWP_NOZORDER);
    }
    frame_ = client;
    // Rectangle leaves out the bottom row, so the extra 1 puts the border's lower line on the
    // bar's first row: with a client height of 200 and a bar of 17, bottom is 184, the line is
    // drawn at 183, and the bar starts at 183.
    frame_.bottom = client.bottom - barHeight + 1;
    return TRUE;
}

BOOL CSourceSlotStrip::OnInitDialog() {
    CDialog::OnInitDialog();
    font_ = ::CreateFontA(10, 5, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
    // A COLORREF is laid out 0x00BBGGRR, so this is a blue pen.
    pen_ = ::CreatePen(PS_SOLID, 1, 0x00C00000);
    // The text height must be known before the tools are added below, because GetHitRect reaches
    // down over the label.
    if (HDC dc = ::GetDC(m_hWnd)) {
        HGDIOBJ old = ::SelectObject(dc, font_);
        SIZE size{};
        if (::GetTextExtentPoint32A(dc, "Dummy", 5, &size)) textHeight_ = size.cy;
        ::SelectObject(dc, old);
        ::ReleaseDC(m_hWnd, dc);
    }
    tooltip_ = ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                                 WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr, nullptr, nullptr);
    if (tooltip_) {
        ::SendMessageA(tooltip_, TTM_SETDELAYTIME, TTDT_AUTOMATIC, 250);
        // The tools lie over the first six cells at scroll position 0; their texts follow the
        // slot shown there (SetToolText after a scroll).
        for (int i = 0; i < kVisibleCells; ++i) {
            TOOLINFOA tool{};
            tool.cbSize = sizeof tool;
            tool.hwnd = m_hWnd;
            // Tool ids are the cell number plus one; SetToolText finds a tool by the same rule.
            tool.uId = UINT_PTR(i + 1);
            // GetHitRect subtracts position_, so it is set to 0 for the moment to get the
            // rectangle of window cell i, and then put back.
            const int saved = position_;
            position_ = 0;
            tool.rect = GetHitRect(i);
            position_ = saved;
            tool.lpszText = const_cast<char*>("");
            ::SendMessageA(tooltip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
        }
    }
    return TRUE;
}

// Switches the strip to another file type. With keepFiles the files already chosen stay in the
// slots of the same index. The view goes back to the first slot in either case.
void CSourceSlotStrip::SetLayout(const FileTypeInfo& record, bool keepFiles) {
    record_ = record;
    // The name is copied; the record's own arrays stay the caller's.
    record_.name = EmptySafeArrayString();
    typeCode_ = record.type;
    // Read from the caller's record, since the copy's name has just been emptied.
    typeName_ = record.name.Ansi();
    ResetSlots(keepFiles);
    // ResetSlots has given tool i the text of slot i, which is right for position 0.
    position_ = 0;
    HWND bar = m_hWnd ? ::GetDlgItem(m_hWnd, kScrollBarId) : nullptr;
    if (bar) {
        // The range ends at the last position that still fills all cells: 10 slots with 6 cells
        // scroll from 0 to 4. With 6 slots or fewer the bar is disabled.
        const int n = GetSlotCount();
        if (n > kVisibleCells) {
            ::SetScrollRange(bar, SB_CTL, 0, n - kVisibleCells, FALSE);
            ::SetScrollPos(bar, SB_CTL, 0, TRUE);
            ::EnableWindow(bar, TRUE);
        } else {
            ::SetScrollRange(bar, SB_CTL, 0, 0, FALSE);
            ::EnableWindow(bar, FALSE);
        }
    }
}

// Builds the new slots aside and swaps them in, so kept loaders can be copied from the old ones
// first. Placeholders and labels come from the new record in any case.
void CSourceSlotStrip::ResetSlots(bool keepFiles) {
    const int n = int(record_.slotCount);
    // A negative count is taken as no slots.
    std::vector<Slot> fresh(size_t(std::max(n, 0)));
    std::vector<String> texts(fresh.size());
    if (keepFiles) {
        // Files are kept by index as far as both layouts reach: going from 4 slots to 6 keeps
        // slots 0 to 3 and leaves 4 and 5 empty; going from 6 to 4 drops the last two.
        const size_t kept = std::min(fresh.size(), slots_.size());
        for (size_t i = 0; i < kept; ++i) {
            fresh[i].displayName = slots_[i].displayName;
            fresh[i].loader = slots_[i].loader;
            if (i < toolTexts_.size()) texts[i] = toolTexts_[i];
        }
    }
    for (size_t i = 0; i < fresh.size(); ++i) {
        fresh[i].placeholder =
            std::make_unique<FCWPixmap>(record_.slotImages ? record_.slotImages[i] : nullptr);
        if (record_.slotLabels) fresh[i].label = record_.slotLabels[i].Ansi();
    }
    // The old loaders go with the old slots (the kept ones hold a second reference above).
    slots_.swap(fresh);
    fresh.clear();
    toolTexts_.swap(texts);
    // Cells beyond the last slot get an empty text, so no tip of the previous layout remains
    // there.
    for (int i = 0; i < kVisibleCells; ++i)
        SetToolText(i, i < int(toolTexts_.size()) ? toolTexts_[i] : String());
    selected_ = 0;
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Cuts from the middle, so the start of the name and its extension last longest. One character
// goes per round, in turn from the end of the first half and the start of the second: "abcdefgh"
// becomes "abc...efgh", then "abc...fgh", then "ab...fgh", until it fits.
String CSourceSlotStrip::ShortenToFit(HDC dc, const String& name, int width) {
    if (TextWidth(dc, name) <= width) return name;
    String first = name.substr(0, name.size() / 2);
    String second = name.substr(name.size() / 2);
    bool fromFirst = true;
    while (!first.empty() || !second.empty()) {
        // When the half whose turn it is has run out, the other gives the character, so each round
        // shortens the name and the loop ends.
        if (fromFirst && !first.empty())
            first.pop_back();
        else if (!second.empty())
            second.erase(0, 1);
        else
            first.pop_back();
        fromFirst = !fromFirst;
        const String joined = first + "..." + second;
        if (TextWidth(dc, joined) <= width) return joined;
    }
    // Reached when even the bare dots are too wide; they are returned all the same.
    return "...";
}

// Puts a file into a slot, a negative number meaning the selected one. As the selection moves on
// afterwards, repeated calls with -1 fill the slots in turn. The result is negative when the slot
// ends up without a loader.
kvResult CSourceSlotStrip::SetSlotFile(const String& path, int slot) {
    if (slot < 0) slot = selected_;
    if (slot < 0 || slot >= GetSlotCount()) return kInvalidArg;
    HCURSOR cursor = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
    Slot& s = slots_[size_t(slot)];
    const String fileName = PathFileName(path);
    s.displayName = fileName;
    String tip;
    // Fitting needs a device context; without a window the full name is kept for display.
    if (m_hWnd) {
        HDC dc = ::GetDC(m_hWnd);
        HGDIOBJ old = ::SelectObject(dc, font_);
        const RECT label = GetLabelRect(slot);
        s.displayName = ShortenToFit(dc, fileName, label.right - label.left);
        ::SelectObject(dc, old);
        ::ReleaseDC(m_hWnd, dc);
    }
    // A tip is given just for a shortened name, to show it in full; otherwise it clears the slot's
    // former tip.
    if (s.displayName != fileName) tip = fileName;
    if (size_t(slot) < toolTexts_.size()) toolTexts_[size_t(slot)] = tip;
    // May fall outside the cells shown, which SetToolText ignores: at position 3, slot 7 is tool
    // 4, while slot 2 gives -1.
    SetToolText(slot - position_, tip);
    // Released before the new file is tried, so a failed load leaves the slot empty instead of
    // showing the former picture under a new name.
    s.loader.Reset();

    // Through the URL value: "file:" addresses become local paths; a path that a local path
    // cannot hold is refused whole, never cut.
    URL local;
    FileURLToPath(URL(path), local);
    const String text = local.GetText();
    // Stays the result when the path is empty or too long, or when there is no workspace.
    kvResult result = kInvalidArg;
    if (!text.empty() && text.size() <= kLongestPath && workspace_) {
        ComPtr<kvIImageLoader> loader;
        result = workspace_->CreateImageLoader(text.c_str(), loader.Put());
        if (result >= 0 && loader)
            s.loader = loader;
        else if (result >= 0)
            result = kFail;
    }
    // With previews off the image area shows the placeholder whether or not a loader is set, so it
    // needs no repaint.
    if (m_hWnd && showPreviews_) Invalidate(GetImageRect(slot));
    if (m_hWnd && !s.loader) Invalidate(GetLabelRect(slot));
    if (m_hWnd && s.loader) Invalidate(GetLabelRect(slot));
    // The former selection need not be the slot just filled, so both its frame and the new one are
    // repainted. The step wraps: after slot 3 of 4 comes (3 + 1) % 4 = 0.
    const int old = selected_;
    selected_ = GetSlotCount() > 0 ? (slot + 1) % GetSlotCount() : 0;
    if (m_hWnd) {
        Invalidate(GetSelectionRect(old));
        Invalidate(GetSelectionRect(selected_));
    }
    ::SetCursor(cursor);
    return result;
}

String CSourceSlotStrip::GetSlotFileName(int index) const {
    if (index < 0 || index >= GetSlotCount() || !slots_[size_t(index)].loader) return String();
    char name[1024] = {};
    if (slots_[size_t(index)].loader->GetName(name) < 0) return String();
    // Ends the text inside the buffer even if GetName filled it to the last byte.
    name[sizeof name - 1] = 0;
    return String(name);
}

// Adds a reference for the caller, who must release it. An empty slot or an index out of range
// gives null.
kvIImageLoader* CSourceSlotStrip::GetSlotLoader(int index) const {
    if (index < 0 || index >= GetSlotCount()) return nullptr;
    kvIImageLoader* loader = slots_[size_t(index)].loader.Get();
    if (loader) loader->AddRef();
    return loader;
}

// A layout without slots counts as filled.
bool CSourceSlotStrip::AllSlotsFilled() const {
    for (const Slot& s : slots_)
        if (!s.loader) return false;
    return true;
}

// Asks for a loader first, because after a failed load the slot still holds the name of the file
// that was refused.
String CSourceSlotStrip::GetDisplayName(int index) const {
    if (index < 0 || index >= GetSlotCount() || !slots_[size_t(index)].loader) return String();
    return slots_[size_t(index)].displayName;
}

// An index past the end gives an empty text; OnScroll relies on this when there are fewer slots
// than cells.
String CSourceSlotStrip::GetToolTipText(int index) const {
    return index >= 0 && index < int(toolTexts_.size()) ? toolTexts_[size_t(index)] : String();
}

void CSourceSlotStrip::SetShowPreviews(bool show) {
    showPreviews_ = show;
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// tool is a cell of the window, not a slot index. Numbers outside the visible cells are ignored,
// so callers may pass a slot that is scrolled away.
void CSourceSlotStrip::SetToolText(int tool, const String& text) {
    if (!tooltip_ || tool < 0 || tool >= kVisibleCells) return;
    TOOLINFOA info{};
    info.cbSize = sizeof info;
    info.hwnd = m_hWnd;
    info.uId = UINT_PTR(tool + 1);
    info.lpszText = const_cast<char*>(text.c_str());
    ::SendMessageA(tooltip_, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&info));
}

RECT CSourceSlotStrip::GetCellRect(int index) const {
    RECT r;
    // Each cell takes its width plus a gap on both sides. The slot at position_ starts at kGap,
    // the next one a full step further; slots before position_ get a negative left edge.
    r.left = kGap + (index - position_) * (kCellWidth + 2 * kGap);
    r.top = kTopMargin;
    r.right = r.left + kCellWidth;
    r.bottom = kTopMargin + kCellHeight;
    return r;
}

RECT CSourceSlotStrip::GetLabelRect(int index) const {
    const RECT cell = GetCellRect(index);
    // The label is 30 wider than the cell, 15 on each side, and starts 8 below it. SetSlotFile
    // shortens names to this width.
    RECT r{cell.left - 15, cell.bottom + 8, cell.right + 15, cell.bottom + 8 + textHeight_};
    return r;
}

RECT CSourceSlotStrip::GetSelectionRect(int index) const {
    const RECT label = GetLabelRect(index);
    // Without a text height the label is empty, and a frame grown around it would be a stray box.
    if (::IsRectEmpty(&label)) return RECT{0, 0, 0, 0};
    return RECT{label.left - 1, label.top - 3, label.right + 1, label.bottom + 4};
}

RECT CSourceSlotStrip::GetImageRect(int index) const {
    const RECT cell = GetCellRect(index);
    const RECT label = GetLabelRect(index);
    return RECT{label.left, cell.top, label.right, cell.bottom};
}

RECT CSourceSlotStrip::GetHitRect(int index) const {
    // The union is the bounding rectangle, so a click in the space between the cell and its label
    // counts as well.
    RECT cell = GetCellRect(index), selection = GetSelectionRect(index), both;
    ::UnionRect(&both, &cell, &selection);
    return both;
}

// Asks for erasing too: Paint draws text transparently, so old text would show through the new.
void CSourceSlotStrip::Invalidate(const RECT& rect) { ::InvalidateRect(m_hWnd, &rect, TRUE); }

// Erasing draws the same rectangle in white, which works because the field behind it is white. The
// hollow brush leaves the label inside untouched.
void CSourceSlotStrip::DrawSelection(HDC dc, int index, bool erase) {
    if (index < 0 || index >= GetSlotCount()) return;
    const RECT r = GetSelectionRect(index);
    HGDIOBJ oldPen = ::SelectObject(dc, erase ? ::GetStockObject(WHITE_PEN) : HGDIOBJ(pen_));
    HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(HOLLOW_BRUSH));
    ::Rectangle(dc, r.left, r.top, r.right, r.bottom);
    ::SelectObject(dc, oldBrush);
    ::SelectObject(dc, oldPen);
}

// Draws the selection, pictures and labels, but no background; that must be in place already, from
// WM_ERASEBKGND or from EraseBackground in PaintTo.
void CSourceSlotStrip::Paint(HDC dc) {
    DrawSelection(dc, selected_, false);
    HGDIOBJ oldFont = ::SelectObject(dc, font_);
    ::SetBkMode(dc, TRANSPARENT);
    // Ends at the last slot or the last cell, whichever comes first: 3 slots at position 0 give 3,
    // and 10 slots at position 4 give 10.
    const int last = std::min(position_ + kVisibleCells, GetSlotCount());
    for (int i = position_; i < last; ++i) {
        Slot& s = slots_[size_t(i)];
        const Rect image = ToRect(GetImageRect(i));
        bool drawn = false;
        if (showPreviews_ && s.loader) {
            ComPtr<kvIImage> picture;
            if (s.loader->GetImage(picture.Put()) >= 0 && picture) {
                FCWPixmap view(picture.Get());
                if (view.GetWidth() > 0) {
                    Rect where;
                    DrawPixmapFitted(where, dc, view, image);
                    drawn = true;
                }
            }
        }
        // Also the fallback for a filled slot whose loader yields no image, or one without width.
        if (!drawn && s.placeholder && s.placeholder->GetWidth() > 0) {
            Rect where;
            DrawPixmapCentred(where, dc, *s.placeholder, image);
        }
        // DT_NOPREFIX keeps an ampersand in a file name as it is instead of underlining the next
        // letter.
        RECT label = GetLabelRect(i);
        const String& text = s.loader ? s.displayName : s.label;
        ::DrawTextA(dc, text.c_str(), int(text.size()), &label, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    ::SelectObject(dc, oldFont);
}

void CSourceSlotStrip::EraseBackground(HDC dc) {
    // A white field with a black border: the default pen.
    HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(WHITE_BRUSH));
    HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
    ::Rectangle(dc, frame_.left, frame_.top, frame_.right, frame_.bottom);
    ::SelectObject(dc, oldPen);
    ::SelectObject(dc, oldBrush);
}

void CSourceSlotStrip::PaintTo(HDC dc) {
    EraseBackground(dc);
    Paint(dc);
}

// Selects the slot under the point; a click elsewhere leaves the selection alone. The search
// starts at the first slot shown, and where the areas of two neighbours overlap the lower index
// wins. The frames are redrawn directly, without a repaint.
void CSourceSlotStrip::OnLeftButtonDown(POINT point) {
    for (int i = position_; i < GetSlotCount(); ++i) {
        if (!Inside(GetHitRect(i), point)) continue;
        HDC dc = ::GetDC(m_hWnd);
        DrawSelection(dc, selected_, true);
        selected_ = i;
        DrawSelection(dc, selected_, false);
        ::ReleaseDC(m_hWnd, dc);
        break;
    }
}

void CSourceSlotStrip::OnScroll(int code, int thumb) {
    // The highest position, 0 when all slots fit.
    const int top = std::max(0, GetSlotCount() - kVisibleCells);
    int pos = position_;
    switch (code) {
        case SB_LINELEFT:
            pos -= 1;
            break;
        case SB_LINERIGHT:
            pos += 1;
            break;
        case SB_PAGELEFT:
            pos -= kVisibleCells;
            break;
        case SB_PAGERIGHT:
            pos += kVisibleCells;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            pos = thumb;
            break;
        case SB_LEFT:
            pos = 0;
            break;
        case SB_RIGHT:
            pos = top;
            break;
        default:
            break;
    }
    // Steps may overshoot and are limited here: with 10 slots and 6 cells top is 4, so a page
    // right from 1 gives 7 and ends at 4, and a page left from 4 gives -2 and ends at 0.
    position_ = std::max(0, std::min(pos, top));
    if (HWND bar = ::GetDlgItem(m_hWnd, kScrollBarId)) ::SetScrollPos(bar, SB_CTL, position_, TRUE);
    // The six tools stay where they are; their texts follow the slots shown under them.
    for (int i = 0; i < kVisibleCells; ++i) SetToolText(i, GetToolTipText(position_ + i));
    ::InvalidateRect(m_hWnd, &frame_, TRUE);
}

LRESULT CSourceSlotStrip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The tools were added without subclassing, so the tooltip learns of mouse movement and clicks
    // through this relay alone.
    if (tooltip_ && message >= WM_MOUSEMOVE && message <= WM_MBUTTONUP && message != WM_LBUTTONDBLCLK &&
        message != WM_RBUTTONDBLCLK) {
        MSG msg{m_hWnd, message, wParam, lParam, DWORD(::GetMessageTime()), {}};
        ::SendMessageA(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
    }
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(m_hWnd, &ps);
            Paint(dc);
            ::EndPaint(m_hWnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(WHITE_BRUSH));
            HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
            ::Rectangle(dc, frame_.left, frame_.top, frame_.right, frame_.bottom);
            ::SelectObject(dc, oldPen);
            ::SelectObject(dc, oldBrush);
            // Nonzero tells the system that the background is done.
            return 1;
        }
        case WM_LBUTTONDOWN: {
            // The coordinates are signed 16-bit values: 0xFFFF is -1, not 65535.
            POINT p{short(LOWORD(lParam)), short(HIWORD(lParam))};
            OnLeftButtonDown(p);
            break;
        }
        case WM_HSCROLL:
            OnScroll(LOWORD(wParam), short(HIWORD(wParam)));
            return 0;
        case WM_DESTROY:
            if (tooltip_) ::DestroyWindow(tooltip_);
            // With the handle cleared, the relay above and SetToolText do nothing from here on.
            tooltip_ = nullptr;
            break;
        default:
            break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

}  // namespace kuvo
