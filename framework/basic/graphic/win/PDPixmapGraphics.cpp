/*
 * Draws into a pixmap by selecting its bitmap into the context's DC, and copies it to other
 * contexts with the DrawDib functions of Video for Windows. SelectPixmap keeps the DC's earlier
 * bitmap in previousBitmap_, and DeselectPixmap puts it back. BlitTo and BlitRectTo both lead to
 * StretchTo, which rebuilds a DIB header from the section and draws from the pixmap's memory
 * through one shared drawing handle.
 */
#include "basic/graphic/win/PDPixmapGraphics.h"

#include <vfw.h>

#include <cstring>
#include <memory>

#include "basic/simple/Exception.h"

namespace kuvo {

namespace {

// The process-wide DIB drawing handle: opened by the first pixmap context, closed at exit.
class DrawDibHandle {
public:
    HDRAWDIB Get() {
        if (!handle_) handle_ = DrawDibOpen();
        return handle_;
    }
    ~DrawDibHandle() {
        if (handle_) DrawDibClose(handle_);
    }

private:
    HDRAWDIB handle_ = nullptr;
};

DrawDibHandle& TheDrawDib() {
    static DrawDibHandle handle;
    return handle;
}

struct DibHeader {
    BITMAPINFOHEADER header;
    // Doubles as the place for the three colour masks of a 16-bit bitmap, which stand where the
    // colour table begins.
    RGBQUAD colours[256];
};

}  // namespace

PDPixmapGraphics::PDPixmapGraphics(PDNativePixmap* pixmap) {
    TheDrawDib().Get();
    if (pixmap) SelectPixmap(pixmap);
}

// The bitmap leaves the DC before the base class is torn down; GDI does not delete a bitmap that
// is still selected.
PDPixmapGraphics::~PDPixmapGraphics() { DeselectPixmap(); }

void PDPixmapGraphics::SelectPixmap(PDNativePixmap* pixmap) {
    DeselectPixmap();
    // Read before RestoreObjects hands back the DC, and set again after Attach.
    Font font = GetFont();
    Color fore = GetForeColor();
    Color back = GetBackColor();
    HDC dc = RestoreObjects();
    pixmap_ = pixmap;
    if (pixmap_) {
        HGDIOBJ previous = SelectObject(dc, pixmap_->GetHandle());
        if (!previous || previous == HGDI_ERROR) {
            pixmap_ = nullptr;
            // The DC goes back into the context before the throw; the context then has no pixmap.
            Attach(dc);
            KUVO_THROW(OSException, kNoDetail, int(GetLastError()));
        }
        // Recorded after the check, so DeselectPixmap has nothing to put back when the selection
        // failed.
        previousBitmap_ = previous;
    }
    Attach(dc);
    SetFont(font);
    SetForeColor(fore);
    SetBackColor(back);
}

PDNativePixmap* PDPixmapGraphics::DeselectPixmap() {
    if (previousBitmap_ && dc_) SelectObject(dc_, previousBitmap_);
    previousBitmap_ = nullptr;
    PDNativePixmap* pixmap = pixmap_;
    pixmap_ = nullptr;
    return pixmap;
}

void PDPixmapGraphics::StretchTo(PDGraphics& target, const Rect& sourceRect, const Rect& targetRect) {
    if (!pixmap_ || !pixmap_->GetHandle()) return;
    // Each rectangle is converted by its own context, since the two may map coordinates
    // differently.
    Rect to = target.ToDeviceClamped(targetRect);
    Rect from = ToDeviceClamped(sourceRect);
    DIBSECTION section;
    std::memset(&section, 0, sizeof section);
    GetObjectA(pixmap_->GetHandle(), sizeof section, &section);
    auto info = std::make_unique<DibHeader>();
    std::memset(info.get(), 0, sizeof(DibHeader));
    info->header = section.dsBmih;
    info->header.biSize = sizeof(BITMAPINFOHEADER);
    if (info->header.biBitCount <= 8) {
        // The colour table of the section itself.
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, pixmap_->GetHandle());
        UINT n = GetDIBColorTable(dc, 0, 256, info->colours);
        SelectObject(dc, old);
        DeleteDC(dc);
        info->header.biClrUsed = n;
    } else if (info->header.biBitCount == 16) {
        // The section's own masks, so a 5-6-5 pixmap is not shown as 5-5-5.
        info->header.biCompression = BI_BITFIELDS;
        std::memcpy(info->colours, section.dsBitfields, sizeof section.dsBitfields);
    }
    BITMAPINFOHEADER* header = &info->header;
    HDC targetDC = target.GetHDC();
    if (pixmap_->IsTopDown()) {
        // Drawn upright into a bitmap of the target's kind, then copied turned over.
        HDC temp = CreateCompatibleDC(targetDC);
        HBITMAP bitmap = CreateCompatibleBitmap(targetDC, to.GetWidth(), to.GetHeight());
        HGDIOBJ old = SelectObject(temp, bitmap);
        DrawDibDraw(TheDrawDib().Get(), temp, 0, 0, to.GetWidth(), to.GetHeight(), header, pixmap_->GetBits(),
                    from.left, from.top, from.GetWidth(), from.GetHeight(), DDF_HALFTONE);
        // Turned over by a negative source height: for a height of 100 the copy starts at source
        // row 99 and runs up to row 0.
        StretchBlt(targetDC, to.left, to.top, to.GetWidth(), to.GetHeight(), temp, 0, to.GetHeight() - 1,
                   to.GetWidth(), -to.GetHeight(), SRCCOPY);
        SelectObject(temp, old);
        DeleteObject(bitmap);
        DeleteDC(temp);
    } else {
        // A bottom-up pixmap already has the row order that a DIB header with a positive height
        // describes, so it needs no detour.
        DrawDibDraw(TheDrawDib().Get(), targetDC, to.left, to.top, to.GetWidth(), to.GetHeight(), header,
                    pixmap_->GetBits(), from.left, from.top, from.GetWidth(), from.GetHeight(), 0);
    }
}

void PDPixmapGraphics::BlitRectTo(PDGraphics& target, const Rect& rect) { StretchTo(target, rect, rect); }

void PDPixmapGraphics::BlitTo(PDGraphics& target) {
    if (!pixmap_) return;
    Rect r(0, 0, pixmap_->GetWidth(), pixmap_->GetHeight());
    StretchTo(target, r, r);
}

}  // namespace kuvo
