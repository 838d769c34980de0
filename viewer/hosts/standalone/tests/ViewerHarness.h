#pragma once
// What the viewer's tests share: the program's windows started in the test's own process with a
// command line and a profile of their own, panoramas with hot spots written by the file I/O
// components' document, and a print target that captures the page in a bitmap.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "MainFrame.h"
#include "Printing.h"
#include "RunnerView.h"
#include "ViewerApp.h"

namespace kuvo::standalone::test {

// The program as kvoviewer.exe runs it: InitInstance with the command line, its profile in the
// given file. Messages are dispatched only while a test pumps.
class ViewerProgram {
public:
    // keepProfile: the profile file as the test left it (else it starts empty).
    ViewerProgram(const std::string& commandLine, const std::string& profile, bool keepProfile = false);
    ~ViewerProgram();
    ViewerProgram(const ViewerProgram&) = delete;
    ViewerProgram& operator=(const ViewerProgram&) = delete;

    bool Started() const { return started_; }
    CMainFrame* Frame() const;
    CRunnerView* View() const;
    HWND FrameWindow() const;
    std::string Title() const;
    // Every message waiting for this thread but the timers' (which tests give themselves).
    static void Pump();
    // WM_CLOSE to the main window, as the user closes it; the program's exit.
    void Close();
    // The state a menu item of the frame's menu shows once its pop-up opened (MF_GRAYED,
    // MF_CHECKED, ...), or -1 when the menu has no such item.
    int MenuState(UINT id);
    // The text of the recent-file list's entries.
    std::vector<std::string> RecentFiles() const;

    CViewerApp app;

private:
    std::string commandLine_;
    bool started_ = false;
    bool closed_ = false;
};

// Wine lets a window manager look after captioned and activated top-level windows, and each time
// it hides or destroys one it waits up to two seconds for the manager's answer. Under Xvfb none
// runs, so every such window costs those seconds. The X11 driver's per-program setting "Managed"
// = "N", read as the program starts, turns that off for one program: this sets it before a start
// of the named program ("kvoviewer.exe") and removes it again at the end.
class NoWindowManager {
public:
    explicit NoWindowManager(const std::string& program);
    ~NoWindowManager();
    NoWindowManager(const NoWindowManager&) = delete;
    NoWindowManager& operator=(const NoWindowManager&) = delete;

private:
    std::string key_;
    bool hadValue_ = false;
    std::string before_;
};

// A point of the view where a hot spot lies (kvoHitTest over the view in steps of 8 pixels), or
// (-1, -1).
POINT HotSpotPoint(CRunnerView* view);
// A double click of the left button at the point, posted as the system posts it to the window
// under the mouse.
void DoubleClick(HWND window, POINT at);

struct HotSpotSpec {
    int kind;
    std::string target;
    RECT region{};  // in the picture's pixels; empty: 12 x 12, each hot spot beside the one before
};
// A panorama of width x height (two hemispheres stacked, a spherical panorama, when the height is
// twice the width), with the hot spots given, written as the file I/O components write it.
struct PanoramaSpec {
    std::string name = "Tour";
    int width = 128;
    int height = 256;
    int seed = 0;
    std::vector<HotSpotSpec> hotSpots;
    std::string keywords;
    bool thumbnail = true;
};
bool WritePanorama(const std::string& path, const PanoramaSpec& spec);

// A page of a printer as a bitmap: a memory device context over a DIB section of the page's
// size that answers the printer's size, dots per inch and raster capabilities; any step can be
// made to fail.
class CapturePrinter : public PrintTarget {
public:
    CapturePrinter(int pageWidth, int pageHeight, int dpi, bool stretchDib = true);
    ~CapturePrinter() override;
    HDC Choose(HWND owner) override;
    void Release(HDC dc) override;
    int Caps(HDC dc, int index) override;
    int StartDocument(HDC dc, const DOCINFOA* info) override;
    int StartPage(HDC dc) override;
    int EndPage(HDC dc) override;
    int EndDocument(HDC dc) override;
    void AbortDocument(HDC) override { ++aborted; }

    // The page's pixel (0x00RRGGBB).
    uint32_t Pixel(int x, int y) const;
    // The smallest rectangle holding every pixel that is not white.
    RECT Painted() const;

    // Called as the document starts (the print instance still attached).
    std::function<void()> onStartDocument;
    bool cancel = false;
    std::string failStep;  // "startdoc", "startpage", "endpage" or "enddoc"
    std::string documentName;
    int chosen = 0, released = 0, pages = 0, documents = 0, aborted = 0;

private:
    int width_, height_, dpi_;
    bool stretchDib_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    uint32_t* bits_ = nullptr;
};

}  // namespace kuvo::standalone::test
