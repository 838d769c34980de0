/*
 * Builds the frame that the window tests work on and lets them see which objects a command
 * reaches. App sets up the library and registers one document template; OpenTestFrame then makes
 * document, frame and views through it, and CloseTestFrame takes them down while the application
 * object lives on. The command handlers append to the shared log, so its order is the order of
 * routing.
 */
#include "TestFrame.h"

namespace kuvo::mfctest {

std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

BEGIN_MESSAGE_MAP(TestApp, CWinApp)
ON_COMMAND_EX(ID_TEST_ROUTE, OnRoute)
ON_COMMAND(ID_FILE_OPEN, OnOpen)
END_MESSAGE_MAP()

BOOL TestApp::OnRoute(UINT) {
    // TRUE marks the command as handled and ends the routing. The handlers of the view, document
    // and frame return FALSE after logging, which lets the command travel on to this one.
    Log().push_back("app");
    return TRUE;
}

void TestApp::OnOpen() { Log().push_back("open"); }

TestApp& App() {
    // The lambda runs once, on the first call. The application object has to exist before
    // AfxWinInit, and it stays allocated until the process ends.
    static TestApp* app = [] {
        auto* a = new TestApp;
        AfxWinInit(GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOW);
        a->AddDocTemplate(new CSingleDocTemplate(IDR_TEST_FRAME, RUNTIME_CLASS(TestDoc),
                                                 RUNTIME_CLASS(TestFrame), RUNTIME_CLASS(LeftView)));
        return a;
    }();
    return *app;
}

IMPLEMENT_DYNCREATE(TestDoc, CDocument)

BEGIN_MESSAGE_MAP(TestDoc, CDocument)
ON_COMMAND_EX(ID_TEST_ROUTE, OnRoute)
END_MESSAGE_MAP()

BOOL TestDoc::OnRoute(UINT) {
    Log().push_back("doc");
    return FALSE;
}

IMPLEMENT_DYNCREATE(LeftView, CView)

BEGIN_MESSAGE_MAP(LeftView, CView)
ON_COMMAND_EX(ID_TEST_ROUTE, OnRoute)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void LeftView::OnDraw(CDC* dc) {
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(r, kLeftColour);
}

BOOL LeftView::OnRoute(UINT) {
    Log().push_back("view");
    return FALSE;
}

IMPLEMENT_DYNCREATE(RightView, CView)

BEGIN_MESSAGE_MAP(RightView, CView)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void RightView::OnDraw(CDC* dc) {
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(r, kRightColour);
    // A white square in the middle, so that a shifted pane shows.
    const CPoint c = r.CenterPoint();
    // The screenshot check paints the same square from the pane's centre, 10 pixels to each side,
    // so size and position must change in both places.
    dc->FillSolidRect(c.x - 10, c.y - 10, 20, 20, RGB(255, 255, 255));
}

IMPLEMENT_DYNCREATE(TestFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(TestFrame, CFrameWnd)
ON_WM_CREATE()
ON_COMMAND_EX(ID_TEST_ROUTE, OnRoute)
ON_COMMAND(ID_TEST_TEXT, OnText)
ON_COMMAND(ID_TEST_BAR_HANDLED, OnBarHandled)
ON_UPDATE_COMMAND_UI(ID_TEST_GREY, OnUpdateGrey)
ON_UPDATE_COMMAND_UI(ID_TEST_TEXT, OnUpdateText)
END_MESSAGE_MAP()

BOOL TestFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
    if (!splitter.CreateStatic(this, 1, 2)) return FALSE;
    if (!splitter.CreateView(0, 0, RUNTIME_CLASS(LeftView), CSize(kLeftWidth, 0), context)) return FALSE;
    return splitter.CreateView(0, 1, RUNTIME_CLASS(RightView), CSize(0, 0), context);
}

int TestFrame::OnCreate(LPCREATESTRUCT cs) {
    // The base class comes first because it creates the client area, and with it the splitter,
    // through OnCreateClient.
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    if (!toolbar.CreateEx(this, TBSTYLE_FLAT,
                          WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS | CBRS_FLYBY |
                              CBRS_SIZE_DYNAMIC) ||
        !toolbar.LoadToolBar(IDR_TEST_FRAME))
        return -1;
    static const UINT indicators[] = {ID_SEPARATOR};
    if (!status.Create(this) || !status.SetIndicators(indicators, 1)) return -1;
    // The frame must allow docking before a bar can be docked to it.
    EnableDocking(CBRS_ALIGN_ANY);
    toolbar.EnableDocking(CBRS_ALIGN_TOP);
    DockControlBar(&toolbar);
    if (!bar.Create(this, IDD_TEST_BAR, CBRS_TOP, IDD_TEST_BAR)) return -1;
    bar.SetWindowText("Test Bar");
    // No side is allowed, so the bar cannot be docked, but the call still prepares it for
    // FloatControlBar.
    bar.EnableDocking(0);
    FloatControlBar(&bar, CPoint(700, 500));
    ShowControlBar(&bar, TRUE, FALSE);
    return 0;
}

BOOL TestFrame::OnRoute(UINT) {
    Log().push_back("frame");
    return FALSE;
}

TestFrame* OpenTestFrame() {
    TestApp& app = App();
    // Cleared first, so that a failed creation yields null and not the frame of an earlier call.
    app.m_pMainWnd = nullptr;
    app.OnFileNew();
    auto* frame = dynamic_cast<TestFrame*>(app.m_pMainWnd);
    if (frame) frame->SetWindowPos(nullptr, 20, 20, 600, 400, SWP_NOZORDER);
    Pump();
    return frame;
}

void CloseTestFrame() {
    TestApp& app = App();
    // A frame that is still the main window would post a quit message when it is destroyed.
    app.m_pMainWnd = nullptr;
    app.CloseAllDocuments(FALSE);
    Pump();
}

void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Timer messages are taken off the queue and dropped, so no timer handler runs from here.
        if (msg.message == WM_TIMER) continue;
        if (!App().PreTranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

}  // namespace kuvo::mfctest
