/*
 * Prints the current view by rendering it a second time in a hidden window and stretching that
 * picture onto a printer page. Both print commands build a PrintJob, choose a device context
 * through the current PrintTarget, attach and load a print engine, turn it to the view's
 * direction, copy its picture and send it as one page. They differ in the target rectangle and in
 * some checks. The print engine's handle lives in the view's printEngine member, and PrintJob's
 * destructor cleans up on whichever return is taken.
 */
#include "Printing.h"

#include <commdlg.h>

#include <memory>
#include <vector>

#include "MainFrame.h"
#include "RunnerView.h"
#include "ViewerIds.h"
#include "ViewerRules.h"
#include "api/KvoView.h"
#include "mfc/App.h"

namespace kuvo::standalone {

namespace {

constexpr UINT kViewRedraw = 29696;
constexpr int kScriptPaused = 8;
constexpr int kColorDepth32 = 3;
constexpr int kPrintFilter = 3;
constexpr UINT kPrint3x4WindowId = 1138;

PrinterTarget printer;
// Shared by all views and not owned. It must not change while a PrintJob lives, since the job
// would then hand one target's device context to another for release.
PrintTarget* target = &printer;

// What every print needs undone on its way out: the print instance, its window, the printer's
// device context and the view's script state.
class PrintJob {
public:
    // Pauses the view's script, so that it does not run on while the dialogs are open. The earlier
    // state is put back later only if it could be read here.
    explicit PrintJob(CRunnerView& view) : view_(view) {
        haveState_ = kvoGetScriptState(view.engine, &state_) == KVO_OK;
        kvoSetScriptState(view.engine, kScriptPaused);
    }
    // The engine is detached while its window still exists, and the script state goes back last,
    // once the print resources are gone. Each step is guarded, so a job that stopped halfway is
    // undone just as far as it got.
    ~PrintJob() {
        if (view_.printEngine) kvoDetachKUVO(view_.printEngine);
        view_.printEngine = nullptr;
        if (window_.m_hWnd) window_.DestroyWindow();
        if (dc_) target->Release(dc_);
        if (haveState_) kvoSetScriptState(view_.engine, state_);
    }
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    bool Choose() {
        CWnd* main = AfxGetMainWnd();
        dc_ = target->Choose(main ? main->m_hWnd : nullptr);
        return dc_ != nullptr;
    }
    // The window copies the view's style without WS_VISIBLE and takes the size of its client area,
    // so the print instance renders at the view's proportions without appearing on the screen.
    bool MakeWindow(UINT id) {
        CFrameWnd* frame = view_.GetParentFrame();
        RECT client;
        view_.GetClientRect(&client);
        const DWORD style = view_.GetStyle() & ~DWORD(WS_VISIBLE);
        return window_.CreateEx(0, AfxRegisterWndClass(0), "Print Window", style, client, frame, id) != FALSE;
    }
    bool Attach() { return kvoAttachKUVO(window_.m_hWnd, 1, 1, 0, &view_.printEngine) == KVO_OK; }
    int Load() {
        const std::string file = PrintFileFor(view_.files.Loaded(), view_.files.Current());
        return kvoLoad(view_.printEngine, file.c_str(), 1);
    }
    // The print instance drawn at the view's direction: 0, or 1142 / 1143 for the failing step.
    int DrawAtViewDirection() {
        // Sent and not posted: each message has been handled when the call returns, so Picture
        // finds the finished drawing. WM_PAINT is sent by hand because Windows generates none for
        // a hidden window.
        window_.SendMessage(kViewRedraw);
        kvoPTRZ v{};
        if (kvoGetPTRZ(view_.engine, &v) != KVO_OK) return 1142;
        if (kvoSetPTRZ(view_.printEngine, v.pan, v.tilt, v.rotate, v.zoom) != KVO_OK) return 1143;
        window_.Invalidate(TRUE);
        window_.SendMessage(kViewRedraw);
        window_.SendMessage(WM_PAINT);
        return 0;
    }
    // The print instance's picture turned bottom-up; empty when there is none.
    std::vector<uint8_t> Picture() {
        intptr_t address = 0;
        // The address is that of a DIB header in memory. The caller gets a vector of its own, and
        // an empty one stands for a failed query as well as for a null address.
        if (kvoGetDestDibAddr(view_.printEngine, &address) != KVO_OK || !address) return {};
        return BottomUpCopy(reinterpret_cast<const BITMAPINFOHEADER*>(address));
    }
    int Caps(int index) { return target->Caps(dc_, index); }
    // Sends the picture at the rectangle; false after the failing step's message.
    bool Send(const std::vector<uint8_t>& picture, const RECT& r) {
        // Keeps the second instance from playing the background sound on top of the view's own.
        kvoMuteBackGndSnd(view_.printEngine, 1);
        DOCINFOA doc{};
        doc.cbSize = sizeof doc;
        doc.lpszDocName = "KUVO Bitmap Printing";
        if (target->StartDocument(dc_, &doc) <= 0) {
            AfxMessageBox("Printer error.  Could not start document.  Printing aborted.");
            return false;
        }
        if (target->StartPage(dc_) <= 0) {
            // Once a document has been started, a failing page must abort it; a failed
            // StartDocument has nothing to abort.
            target->AbortDocument(dc_);
            AfxMessageBox("Printer error.  Could not start page.  Printing aborted.");
            return false;
        }
        const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(picture.data());
        size_t colours = h->biClrUsed;
        // A zero biClrUsed at 8 bits or fewer means a full colour table. With a 40-byte header, 8
        // bits give 256 entries and pixels at 40 + 1024 = 1064; 32 bits with no table give pixels
        // at 40.
        if (colours == 0 && h->biBitCount <= 8) colours = size_t(1) << h->biBitCount;
        const uint8_t* bits = picture.data() + h->biSize + 4 * colours;
        // Lines dropped, never blended, on a page smaller than the picture: its pixels unchanged.
        SetStretchBltMode(dc_, COLORONCOLOR);
        StretchDIBits(dc_, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, h->biWidth, h->biHeight,
                      bits, reinterpret_cast<const BITMAPINFO*>(h), DIB_RGB_COLORS, SRCCOPY);
        if (target->EndPage(dc_) <= 0) {
            target->AbortDocument(dc_);
            AfxMessageBox("Printer error.  Page was not ended correctly..");
            return false;
        }
        if (target->EndDocument(dc_) <= 0) {
            AfxMessageBox("Printer error.  Document was not ended correctly..");
            return false;
        }
        return true;
    }

private:
    CRunnerView& view_;
    CPrintWindow window_;
    HDC dc_ = nullptr;
    int state_ = 0;
    bool haveState_ = false;
};

bool Fail(const char* message) {
    AfxMessageBox(message);
    return false;
}

// The pointer looks into the vector, so it holds only while the vector lives unchanged; callers
// rule out an empty picture first.
const BITMAPINFOHEADER* HeaderOf(const std::vector<uint8_t>& picture) {
    return reinterpret_cast<const BITMAPINFOHEADER*>(picture.data());
}

}  // namespace

HDC PrinterTarget::Choose(HWND owner) {
    PRINTDLGA d{};
    d.lStructSize = sizeof d;
    d.hwndOwner = owner;
    d.Flags = PD_RETURNDC | PD_NOSELECTION;
    d.nFromPage = 1;
    d.nToPage = 1;
    d.nMinPage = 1;
    d.nMaxPage = 65535;
    d.nCopies = 1;
    // A zero result covers a cancelled dialog and a failed one alike, and both commands then end
    // without a message.
    if (!PrintDlgA(&d)) return nullptr;
    // The dialog allocates these two blocks and leaves them to the caller. The device context is
    // passed on and goes back through Release.
    if (d.hDevMode) GlobalFree(d.hDevMode);
    if (d.hDevNames) GlobalFree(d.hDevNames);
    return d.hDC;
}

void PrinterTarget::Release(HDC dc) { DeleteDC(dc); }

// Everything else goes straight to DefWindowProc, past the message map, so handlers mapped in this
// class or a derived one would not be called.
LRESULT CPrintWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == VN_PREOPENMEDIA) return 1;
    return DefWindowProc(message, wParam, lParam);
}

// Null brings back the user's printer. The target is borrowed and must outlive its use here.
void CRunnerView::SetPrintTarget(PrintTarget* t) { target = t ? t : &printer; }

void CRunnerView::OnPrintFullSize() {
    if (files.Loaded().empty()) return;
    PrintJob job(*this);
    if (AfxMessageBox(
            "Full size printing may make images look pixellated at large sizes.  Do you wish to continue?",
            MB_YESNO) != IDYES)
        return;
    if (!job.Choose()) return;
    job.MakeWindow(0);  // a window that failed shows as a failed attach
    if (!job.Attach()) return void(Fail("Error 1138.  Printing aborted."));
    if (kvoSetDDEnable(printEngine, 0) != KVO_OK) return void(Fail("Error 1139.  Printing aborted."));
    if (kvoSetColorDepth(printEngine, kColorDepth32) != KVO_OK)
        return void(Fail("Error 1140.  Printing aborted."));
    if (kvoSetFilter(printEngine, kPrintFilter) != KVO_OK) return void(Fail("Error.  Printing aborted."));
    if (job.Load() != KVO_OK) return void(Fail("Could not print current KUVO Image."));
    if (const int step = job.DrawAtViewDirection())
        return void(Fail(step == 1142 ? "Error 1142.  Printing aborted." : "Error 1143.  Printing aborted."));
    const std::vector<uint8_t> picture = job.Picture();
    if (picture.empty()) return void(Fail("Error 1141.  Printing aborted."));
    if (!(job.Caps(RASTERCAPS) & RC_STRETCHDIB)) return void(Fail("Printer does not support KUVO printing."));
    const BITMAPINFOHEADER* h = HeaderOf(picture);
    // Send shows its own message for the step that failed, so its result is not needed.
    job.Send(picture, RectFullSize(job.Caps(HORZRES), job.Caps(VERTRES), h->biWidth, h->biHeight));
}

void CRunnerView::OnPrint3x4() {
    if (files.Loaded().empty()) return void(Fail("No KUVO loaded.  How did you get here?"));
    PrintJob job(*this);
    if (!job.Choose()) return;
    if (!job.MakeWindow(kPrint3x4WindowId)) return void(Fail("Could not create print window."));
    if (!job.Attach()) return void(Fail("Could not attach print SDK."));
    if (kvoSetColorDepth(printEngine, kColorDepth32) != KVO_OK)
        return void(Fail("Could not set print color depth."));
    if (kvoSetFilter(printEngine, kPrintFilter) != KVO_OK) return void(Fail("Could not set print filter."));
    // Gives up only on a negative result, whereas OnPrintFullSize stops at anything other than
    // KVO_OK.
    if (job.Load() < 0) return void(Fail("Could not print current KUVO Image."));
    if (kvoSetDDEnable(printEngine, 0) != KVO_OK)
        return void(Fail("Could not disable direct draw for printing."));
    if (const int step = job.DrawAtViewDirection())
        return void(Fail(step == 1142 ? "Error 1142.  Printing aborted." : "Error 1143.  Printing aborted."));
    const std::vector<uint8_t> picture = job.Picture();
    if (picture.empty()) return void(Fail("Could not print current KUVO Image1."));
    if (!(job.Caps(RASTERCAPS) & RC_STRETCHDIB)) return void(Fail("Printer does not support KUVO printing."));
    const int pageWidth = job.Caps(HORZRES), pageHeight = job.Caps(VERTRES);
    PrintSize size = Target3x4(job.Caps(LOGPIXELSX), job.Caps(LOGPIXELSY), pageWidth, pageHeight);
    // A page too small for the wanted size is not an error yet: the user may accept the best fit,
    // and declining ends the job without printing.
    if (!size.fits) {
        if (AfxMessageBox("The printing device does not support this size.  Try a best fit?.", MB_YESNO) !=
            IDYES)
            return;
        size = BestFit3x4(pageWidth, pageHeight);
    }
    const BITMAPINFOHEADER* h = HeaderOf(picture);
    job.Send(picture, Rect3x4(size.width, size.height, pageWidth, pageHeight, h->biWidth, h->biHeight));
}

}  // namespace kuvo::standalone
