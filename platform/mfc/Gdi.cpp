/*
 * Wraps GDI handles in C++ objects. Each pen, brush, font, bitmap, region or palette object holds
 * one handle in m_hObject; the create and load methods first delete the handle held before, then
 * store the new one and report whether there is one. Device contexts keep m_hDC together with
 * owned_, which is set only by CreateCompatibleDC and decides whether the destructor deletes the
 * context. Paint and client contexts attach a handle on construction and give it back to the
 * window in their destructors. FromHandle hands out per-thread wrappers that last until
 * DeleteTempMap.
 */
#include "mfc/Gdi.h"

#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "mfc/App.h"

namespace kuvo {

// The member is cleared before the system call, so the object is empty afterwards whatever the
// system answers, and a second call, such as the destructor's, just returns false.
bool CGdiObject::DeleteObject() {
    if (!m_hObject) return false;
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return ::DeleteObject(h) != FALSE;
}

bool CPalette::CreatePalette(const LOGPALETTE* logical) {
    DeleteObject();
    // The old palette is already gone here, so a null argument leaves the object empty.
    if (!logical) return false;
    m_hObject = ::CreatePalette(logical);
    return m_hObject != nullptr;
}

UINT CPalette::SetPaletteEntries(UINT start, UINT count, const PALETTEENTRY* entries) {
    if (!m_hObject || !entries) return 0;
    return ::SetPaletteEntries(*this, start, count, entries);
}

UINT CPalette::GetPaletteEntries(UINT start, UINT count, PALETTEENTRY* entries) const {
    if (!m_hObject || !entries) return 0;
    return ::GetPaletteEntries(*this, start, count, entries);
}

int CPalette::GetEntryCount() const {
    if (!m_hObject) return 0;
    // For a palette, GetObject writes only a WORD with the number of entries.
    WORD count = 0;
    return ::GetObjectA(m_hObject, sizeof(count), &count) ? count : 0;
}

UINT CPalette::GetNearestPaletteIndex(COLORREF colour) const {
    // CLR_INVALID marks the failure because 0 is a valid index.
    if (!m_hObject) return CLR_INVALID;
    return ::GetNearestPaletteIndex(*this, colour);
}

}  // namespace kuvo

namespace kuvo {

bool CPen::CreatePen(int style, int width, COLORREF colour) {
    DeleteObject();
    m_hObject = ::CreatePen(style, width, colour);
    return m_hObject != nullptr;
}

bool CBrush::CreateSolidBrush(COLORREF colour) {
    DeleteObject();
    m_hObject = ::CreateSolidBrush(colour);
    return m_hObject != nullptr;
}

// The colour is read once, so a later change of the system colours does not reach the brush.
bool CBrush::CreateSysColorBrush(int index) { return CreateSolidBrush(::GetSysColor(index)); }

bool CFont::CreateFontIndirect(const LOGFONTA* font) {
    DeleteObject();
    m_hObject = ::CreateFontIndirectA(font);
    return m_hObject != nullptr;
}

// Works out the height in the device's logical units and lets CreateFontIndirect do the rest. At
// 96 pixels per inch, 120 tenths (12 points) give 96 * 120 / 720 = 16 pixels, so lfHeight is -16
// in MM_TEXT.
bool CFont::CreatePointFont(int tenthsOfPoint, const char* face, HDC dc) {
    LOGFONTA font{};
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(font.lfFaceName, face ? face : "", LF_FACESIZE);
    HDC screen = dc ? dc : ::GetDC(nullptr);
    // Tenths of a point to logical units of the device: points are 1/72 inch.
    POINT p{0, MulDiv(::GetDeviceCaps(screen, LOGPIXELSY), tenthsOfPoint, 720)};
    ::DPtoLP(screen, &p, 1);
    // Converting the origin too and subtracting it cancels any shift of the window or viewport
    // origin, leaving a pure distance.
    POINT origin{0, 0};
    ::DPtoLP(screen, &origin, 1);
    // A negative height asks for the character height instead of the cell height; abs is needed
    // because the y axis points up in some mapping modes.
    font.lfHeight = -std::abs(int(p.y - origin.y));
    // Only the screen context borrowed above is released; one passed in stays with the caller.
    if (!dc) ::ReleaseDC(nullptr, screen);
    return CreateFontIndirect(&font);
}

bool CBitmap::LoadBitmap(UINT id) { return LoadBitmap(MAKEINTRESOURCEA(id)); }

bool CBitmap::LoadBitmap(const char* name) {
    DeleteObject();
    m_hObject = ::LoadBitmapA(AfxGetResourceHandle(), name);
    return m_hObject != nullptr;
}

// The colour format comes from dc. A new memory context holds a monochrome bitmap, so pass a
// screen or window context to get a colour one.
bool CBitmap::CreateCompatibleBitmap(HDC dc, int width, int height) {
    DeleteObject();
    m_hObject = ::CreateCompatibleBitmap(dc, width, height);
    return m_hObject != nullptr;
}

// Takes ownership: the bitmap held before is deleted, and this one will be deleted with the
// object.
bool CBitmap::Attach(HBITMAP bitmap) {
    DeleteObject();
    m_hObject = bitmap;
    return bitmap != nullptr;
}

// Ownership passes to the caller, who must delete the bitmap.
HBITMAP CBitmap::Detach() {
    HBITMAP b = static_cast<HBITMAP>(m_hObject);
    m_hObject = nullptr;
    return b;
}

bool CRgn::CreateRectRgn(int l, int t, int r, int b) {
    DeleteObject();
    m_hObject = ::CreateRectRgn(l, t, r, b);
    return m_hObject != nullptr;
}

CDC::~CDC() {
    if (owned_) DeleteDC();
}

// An attached handle is never owned, so the destructor leaves it alone.
bool CDC::Attach(HDC dc) {
    m_hDC = dc;
    owned_ = false;
    return dc != nullptr;
}

HDC CDC::Detach() {
    HDC dc = m_hDC;
    m_hDC = nullptr;
    owned_ = false;
    return dc;
}

// A null dc gives a memory context compatible with the screen.
bool CDC::CreateCompatibleDC(CDC* dc) {
    if (owned_) DeleteDC();
    m_hDC = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
    owned_ = m_hDC != nullptr;
    return owned_;
}

// Deletes whatever handle is held without looking at owned_; the callers here test the flag first.
bool CDC::DeleteDC() {
    if (!m_hDC) return false;
    const bool ok = ::DeleteDC(m_hDC) != FALSE;
    m_hDC = nullptr;
    owned_ = false;
    return ok;
}

HPALETTE CDC::SelectPalette(CPalette* palette, bool forceBackground) {
    return ::SelectPalette(m_hDC, palette ? static_cast<HPALETTE>(*palette) : nullptr, forceBackground);
}

bool CDC::TextOut(int x, int y, const char* text, int length) {
    if (!text) return false;
    // TextOutA needs a real count, so a negative length is measured here; DrawTextA below accepts
    // -1 itself.
    return ::TextOutA(m_hDC, x, y, text, length < 0 ? lstrlenA(text) : length) != FALSE;
}

int CDC::DrawText(const char* text, RECT* rect, UINT format, int length) {
    return ::DrawTextA(m_hDC, text ? text : "", length, rect, format);
}

CSize CDC::GetTextExtent(const char* text, int length) const {
    SIZE s{0, 0};
    if (text) ::GetTextExtentPoint32A(m_hDC, text, length < 0 ? lstrlenA(text) : length, &s);
    return CSize(s);
}

// An opaque ExtTextOut without text fills the rectangle with the background colour, so no brush
// has to be created; the previous colour is put back afterwards.
void CDC::FillSolidRect(const RECT& rect, COLORREF colour) {
    const COLORREF old = ::SetBkColor(m_hDC, colour);
    ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, old);
}

void CDC::FillSolidRect(int x, int y, int w, int h, COLORREF colour) {
    FillSolidRect(CRect(x, y, x + w, y + h), colour);
}

// The bottomRight edges own the two shared corners. For a 10 by 5 rectangle at 0,0 the top line
// covers x 0 to 8 and the left line y 0 to 3, while the right and bottom lines run their full
// length.
void CDC::Draw3dRect(const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    FillSolidRect(r.left, r.top, w - 1, 1, topLeft);
    FillSolidRect(r.left, r.top, 1, h - 1, topLeft);
    FillSolidRect(r.left + w - 1, r.top, 1, h, bottomRight);
    FillSolidRect(r.left, r.top + h - 1, w, 1, bottomRight);
}

CPoint CDC::MoveTo(int x, int y) {
    POINT old{0, 0};
    ::MoveToEx(m_hDC, x, y, &old);
    return CPoint(old);
}

bool CDC::BitBlt(int x, int y, int w, int h, CDC* source, int sx, int sy, DWORD rop) {
    // A null source suits raster operations that read no source, such as PATCOPY.
    return ::BitBlt(m_hDC, x, y, w, h, source ? source->m_hDC : nullptr, sx, sy, rop) != FALSE;
}

bool CDC::StretchBlt(int x, int y, int w, int h, CDC* source, int sx, int sy, int sw, int sh, DWORD rop) {
    return ::StretchBlt(m_hDC, x, y, w, h, source ? source->m_hDC : nullptr, sx, sy, sw, sh, rop) != FALSE;
}

namespace {
thread_local std::unordered_map<HDC, std::unique_ptr<CDC>> tempDCs;
}

// Within a thread the same handle yields the same wrapper until DeleteTempMap, after which the
// pointer is dangling and must not be kept.
CDC* CDC::FromHandle(HDC dc) {
    if (!dc) return nullptr;
    auto& slot = tempDCs[dc];
    if (!slot) {
        slot = std::make_unique<CDC>();
        slot->Attach(dc);
    }
    return slot.get();
}

void CDC::DeleteTempMap() {
    // Detach clears handle and ownership, so destroying the wrappers deletes no context.
    for (auto& [dc, wrapper] : tempDCs) wrapper->Detach();
    tempDCs.clear();
}

// BeginPaint also validates the update region, so this belongs in the handling of WM_PAINT.
CPaintDC::CPaintDC(HWND window) : window_(window) { Attach(::BeginPaint(window, &m_ps)); }

CPaintDC::~CPaintDC() {
    ::EndPaint(window_, &m_ps);
    Detach();
}

CClientDC::CClientDC(HWND window) : window_(window) { Attach(::GetDC(window)); }

// ReleaseDC serves both kinds of context, so one destructor is enough.
CClientDC::CClientDC(HWND window, bool wholeWindow) : window_(window) {
    Attach(wholeWindow ? ::GetWindowDC(window) : ::GetDC(window));
}

CClientDC::~CClientDC() {
    ::ReleaseDC(window_, m_hDC);
    // Must follow ReleaseDC, which still needs m_hDC.
    Detach();
}

}  // namespace kuvo
