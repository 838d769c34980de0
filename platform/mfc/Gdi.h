#pragma once
// GDI objects of the class library: the object base that owns one GDI handle, pens, brushes,
// fonts, bitmaps, regions and the logical palette, and the device contexts (plain, paint,
// client-area and whole-window) that draw with them.
#include <windows.h>

#include "mfc/Types.h"

namespace kuvo {

class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject() { DeleteObject(); }
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    // Deletes the handle held; false when there was none.
    bool DeleteObject();

    HGDIOBJ m_hObject = nullptr;
};

class CPalette : public CGdiObject {
public:
    // Replaces a palette held before; false when the system refuses the palette.
    bool CreatePalette(const LOGPALETTE* logical);
    // Entries set or read from start on; the number done (0 without a palette).
    UINT SetPaletteEntries(UINT start, UINT count, const PALETTEENTRY* entries);
    UINT GetPaletteEntries(UINT start, UINT count, PALETTEENTRY* entries) const;
    int GetEntryCount() const;
    UINT GetNearestPaletteIndex(COLORREF colour) const;
    operator HPALETTE() const { return static_cast<HPALETTE>(m_hObject); }
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
    bool CreatePen(int style, int width, COLORREF colour);
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
    bool CreateSolidBrush(COLORREF colour);
    bool CreateSysColorBrush(int index);
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
};

class CFont : public CGdiObject {
public:
    bool CreateFontIndirect(const LOGFONTA* font);
    // A font of the face at tenths of a point, for the screen or for the given device context.
    bool CreatePointFont(int tenthsOfPoint, const char* face, HDC dc = nullptr);
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
};

class CBitmap : public CGdiObject {
public:
    // From the resource module.
    bool LoadBitmap(UINT id);
    bool LoadBitmap(const char* name);
    bool CreateCompatibleBitmap(HDC dc, int width, int height);
    bool Attach(HBITMAP bitmap);
    HBITMAP Detach();
    int GetBitmap(BITMAP* info) const { return ::GetObjectA(m_hObject, sizeof(BITMAP), info); }
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
};

class CRgn : public CGdiObject {
public:
    bool CreateRectRgn(int l, int t, int r, int b);
    bool CreateRectRgnIndirect(const RECT& r) { return CreateRectRgn(r.left, r.top, r.right, r.bottom); }
    int GetRgnBox(RECT* box) const { return ::GetRgnBox(static_cast<HRGN>(m_hObject), box); }
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
};

// A device context that the object may own (created or attached) or only wrap.
class CDC {
public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    bool Attach(HDC dc);
    HDC Detach();
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    bool CreateCompatibleDC(CDC* dc);
    bool DeleteDC();

    HGDIOBJ SelectObject(CGdiObject* object) { return object ? SelectObject(object->m_hObject) : nullptr; }
    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    HGDIOBJ SelectStockObject(int index) { return ::SelectObject(m_hDC, ::GetStockObject(index)); }
    HPALETTE SelectPalette(CPalette* palette, bool forceBackground);
    UINT RealizePalette() { return ::RealizePalette(m_hDC); }
    int SaveDC() { return ::SaveDC(m_hDC); }
    bool RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved) != FALSE; }

    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    int SetMapMode(int mode) { return ::SetMapMode(m_hDC, mode); }
    int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
    UINT SetTextAlign(UINT flags) { return ::SetTextAlign(m_hDC, flags); }

    bool TextOut(int x, int y, const char* text, int length = -1);
    int DrawText(const char* text, RECT* rect, UINT format, int length = -1);
    CSize GetTextExtent(const char* text, int length = -1) const;
    bool GetTextMetrics(TEXTMETRICA* metrics) const { return ::GetTextMetricsA(m_hDC, metrics) != FALSE; }
    void FillSolidRect(const RECT& rect, COLORREF colour);
    void FillSolidRect(int x, int y, int w, int h, COLORREF colour);
    void FillRect(const RECT& rect, CBrush* brush) { ::FillRect(m_hDC, &rect, *brush); }
    void FrameRect(const RECT& rect, CBrush* brush) { ::FrameRect(m_hDC, &rect, *brush); }
    void Draw3dRect(const RECT& rect, COLORREF topLeft, COLORREF bottomRight);
    bool Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b) != FALSE; }
    bool Rectangle(const RECT& r) { return Rectangle(r.left, r.top, r.right, r.bottom); }
    bool Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b) != FALSE; }
    CPoint MoveTo(int x, int y);
    bool LineTo(int x, int y) { return ::LineTo(m_hDC, x, y) != FALSE; }
    COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    bool BitBlt(int x, int y, int w, int h, CDC* source, int sx, int sy, DWORD rop);
    bool StretchBlt(int x, int y, int w, int h, CDC* source, int sx, int sy, int sw, int sh, DWORD rop);
    bool PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop) != FALSE; }
    int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
    int ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }
    int GetClipBox(RECT* r) const { return ::GetClipBox(m_hDC, r); }
    bool DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon) != FALSE; }

    // A wrapper that owns nothing, for a handle the caller keeps; it lives until the next idle
    // time of the thread (or the thread's end).
    static CDC* FromHandle(HDC dc);
    static void DeleteTempMap();

    HDC m_hDC = nullptr;

protected:
    bool owned_ = false;  // created here: DeleteDC at the end
};

// BeginPaint and EndPaint of a window.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(HWND window);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps{};

private:
    HWND window_;
};

// GetDC (or GetWindowDC) and ReleaseDC of a window.
class CClientDC : public CDC {
public:
    explicit CClientDC(HWND window);
    ~CClientDC() override;

protected:
    HWND window_;
    CClientDC(HWND window, bool wholeWindow);
};

class CWindowDC : public CClientDC {
public:
    explicit CWindowDC(HWND window) : CClientDC(window, true) {}
};

}  // namespace kuvo
