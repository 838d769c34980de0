#pragma once
// The test frame of the class library's window tests: a single-document frame with a splitter of
// two views, a toolbar docked at the top, a status bar and a floating dialog bar. Every command
// target writes its name into one log when it sees the routing command.
#include <string>
#include <vector>

#include "TestIds.h"
#include "mfc/Mfc.h"

namespace kuvo::mfctest {

std::vector<std::string>& Log();

constexpr COLORREF kLeftColour = RGB(200, 40, 40);
constexpr COLORREF kRightColour = RGB(40, 40, 200);
constexpr int kLeftWidth = 200;

class TestApp : public CWinApp {
public:
    TestApp() : CWinApp("Kuvo Test Frame") {}
    BOOL OnRoute(UINT id);
    void OnOpen();
    DECLARE_MESSAGE_MAP()
};
TestApp& App();

class TestDoc : public CDocument {
    DECLARE_DYNCREATE(TestDoc)
public:
    BOOL OnRoute(UINT id);
    DECLARE_MESSAGE_MAP()
};

class LeftView : public CView {
    DECLARE_DYNCREATE(LeftView)
public:
    void OnDraw(CDC* dc) override;
    BOOL OnRoute(UINT id);
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()
};

class RightView : public CView {
    DECLARE_DYNCREATE(RightView)
public:
    void OnDraw(CDC* dc) override;
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()
};

class TestFrame : public CFrameWnd {
    DECLARE_DYNCREATE(TestFrame)
public:
    CSplitterWnd splitter;
    CToolBar toolbar;
    CStatusBar status;
    CDialogBar bar;
    int barHandled = 0;

    BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
    int OnCreate(LPCREATESTRUCT cs);
    BOOL OnRoute(UINT id);
    void OnText() {}
    void OnBarHandled() { ++barHandled; }
    void OnUpdateGrey(CCmdUI* ui) { ui->Enable(FALSE); }
    void OnUpdateText(CCmdUI* ui) { ui->SetText("New text"); }
    DECLARE_MESSAGE_MAP()
};

// Makes the frame through the application's template (a new document); null when it fails.
TestFrame* OpenTestFrame();
// Closes the document and with it the frame, without ending the thread's message loop.
void CloseTestFrame();
// Dispatches what the queue holds, through the application's translation.
void Pump();

}  // namespace kuvo::mfctest
