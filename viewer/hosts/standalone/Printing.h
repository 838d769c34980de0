#pragma once
// Printing the current view: the printer sits behind PrintTarget, so that the commands run the
// same way onto the user's printer (the print dialog and its device context) and onto a capture
// target of a test. The hidden print window carries a second engine instance that renders the
// view once more at 32 bits per pixel and never opens media of its own.
#include <windows.h>

#include "mfc/Wnd.h"

namespace kuvo::standalone {

class PrintTarget {
public:
    virtual ~PrintTarget() = default;
    // The printer's device context (pages 1 to 1 of 1 to 65535, one copy), or null when the user
    // cancelled.
    virtual HDC Choose(HWND owner) = 0;
    virtual void Release(HDC dc) = 0;
    virtual int Caps(HDC dc, int index) { return GetDeviceCaps(dc, index); }
    virtual int StartDocument(HDC dc, const DOCINFOA* info) { return StartDocA(dc, info); }
    virtual int StartPage(HDC dc) { return ::StartPage(dc); }
    virtual int EndPage(HDC dc) { return ::EndPage(dc); }
    virtual int EndDocument(HDC dc) { return EndDoc(dc); }
    virtual void AbortDocument(HDC dc) { AbortDoc(dc); }
};

// The user's printer through the common print dialog.
class PrinterTarget : public PrintTarget {
public:
    HDC Choose(HWND owner) override;
    void Release(HDC dc) override;
};

// The hidden window of the print instance: it takes over every media item (answering 1), so the
// print instance shows only the panorama it is given.
class CPrintWindow : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override {}
};

}  // namespace kuvo::standalone
