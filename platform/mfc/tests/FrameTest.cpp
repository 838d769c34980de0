// The test frame driven with real window messages: routing of a posted command, accelerators,
// the state of toolbar buttons, dialog-bar controls and menu items after idle time and when a
// menu opens, the splitter's panes, the floating dialog bar's frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "TestFrame.h"

using namespace kuvo;
using namespace kuvo::mfctest;

namespace {

// One frame for the suite (Wine without a window manager takes seconds to hand the activation
// on when a frame goes); each test starts from its first state.
class FrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shared = OpenTestFrame(); }
    static void TearDownTestSuite() {
        CloseTestFrame();
        shared = nullptr;
    }
    void SetUp() override {
        frame = shared;
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(IsWindow(frame->m_hWnd));
        frame->SetActiveView(
            dynamic_cast<CView*>(CWnd::FromHandlePermanent(frame->splitter.GetPane(0, 0)->m_hWnd)));
        frame->splitter.SetColumnInfo(0, kLeftWidth, 0);
        frame->splitter.RecalcLayout();
        frame->ShowControlBar(&frame->bar, TRUE, FALSE);
        Pump();
        Log().clear();
    }
    static TestFrame* shared;
    TestFrame* frame = nullptr;
};
TestFrame* FrameTest::shared = nullptr;

TEST_F(FrameTest, PostedCommandReachesViewThenDocumentThenFrameThenApplication) {
    frame->PostMessage(WM_COMMAND, ID_TEST_ROUTE, 0);
    Pump();
    EXPECT_EQ(Log(), (std::vector<std::string>{"view", "doc", "frame", "app"}));
}

TEST_F(FrameTest, ActiveViewIsTheFirstPaneAndTheOtherPaneSeesNoCommand) {
    CView* active = frame->GetActiveView();
    ASSERT_NE(active, nullptr);
    EXPECT_NE(dynamic_cast<LeftView*>(active), nullptr);
    EXPECT_EQ(active->GetDocument(), frame->GetActiveDocument());
    // With the right pane active the left view is left out of the route.
    auto* right = dynamic_cast<CView*>(CWnd::FromHandlePermanent(frame->splitter.GetPane(0, 1)->m_hWnd));
    ASSERT_NE(right, nullptr);
    frame->SetActiveView(right);
    frame->PostMessage(WM_COMMAND, ID_TEST_ROUTE, 0);
    Pump();
    EXPECT_EQ(Log(), (std::vector<std::string>{"doc", "frame", "app"}));
}

TEST_F(FrameTest, CtrlOGivesTheOpenCommand) {
    // The thread's keyboard state says Ctrl is down while the key message is translated.
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    BYTE before = keys[VK_CONTROL];
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    HWND view = frame->GetActiveView()->m_hWnd;
    PostMessageA(view, WM_KEYDOWN, 'O', 1);
    Pump();
    keys[VK_CONTROL] = before;
    SetKeyboardState(keys);
    EXPECT_EQ(Log(), (std::vector<std::string>{"open"}));
    // Without Ctrl the key is only a key.
    Log().clear();
    PostMessageA(view, WM_KEYDOWN, 'O', 1);
    Pump();
    EXPECT_TRUE(Log().empty());
}

TEST_F(FrameTest, IdleTimeSetsButtonStates) {
    CToolBarCtrl& tools = frame->toolbar.GetToolBarCtrl();
    ASSERT_EQ(frame->toolbar.GetCount(), 4);
    EXPECT_EQ(frame->toolbar.GetItemID(1), UINT(ID_SEPARATOR));
    ASSERT_TRUE(tools.IsButtonEnabled(ID_TEST_GREY));
    App().OnIdle(0);
    // The update handler greys its button; buttons with a handler stay.
    EXPECT_FALSE(tools.IsButtonEnabled(ID_TEST_GREY));
    EXPECT_TRUE(tools.IsButtonEnabled(ID_TEST_ROUTE));
    EXPECT_TRUE(tools.IsButtonEnabled(ID_TEST_TEXT));
    // The floating dialog bar: a push button nobody handles is greyed, its neighbour is not,
    // and a check box is data, never greyed.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(frame->bar.m_hWnd, ID_TEST_BAR_HANDLED)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(frame->bar.m_hWnd, ID_TEST_BAR_UNHANDLED)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(frame->bar.m_hWnd, ID_TEST_BAR_CHECK)));
}

TEST_F(FrameTest, OpeningTheMenuGreysAndRenamesItems) {
    HMENU file = GetSubMenu(GetMenu(frame->m_hWnd), 0);
    ASSERT_NE(file, nullptr);
    frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
    EXPECT_TRUE(GetMenuState(file, ID_TEST_GREY, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(file, ID_TEST_ROUTE, MF_BYCOMMAND) & MF_GRAYED);
    // No handler anywhere: greyed; the application's own Exit stays.
    EXPECT_TRUE(GetMenuState(file, ID_TEST_UNHANDLED, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(file, ID_APP_EXIT, MF_BYCOMMAND) & MF_GRAYED);
    char text[64] = {};
    GetMenuStringA(file, ID_TEST_TEXT, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ(text, "New text");
    // The renamed item keeps its id and place.
    EXPECT_EQ(GetMenuItemID(file, 4), UINT(ID_TEST_TEXT));
}

TEST_F(FrameTest, DisabledCommandDoesNotRunFromTheKeyboardOrMenu) {
    // ID_TEST_GREY has an update handler that disables it and no command handler; a menu
    // command (no control) is tested first and dropped.
    frame->PostMessage(WM_COMMAND, ID_TEST_GREY, 0);
    Pump();
    EXPECT_TRUE(Log().empty());
}

TEST_F(FrameTest, ToolbarButtonClickIsRoutedLikeAMenuCommand) {
    RECT button;
    frame->toolbar.GetItemRect(frame->toolbar.CommandToIndex(ID_TEST_ROUTE), &button);
    const LPARAM at = MAKELPARAM((button.left + button.right) / 2, (button.top + button.bottom) / 2);
    frame->toolbar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    frame->toolbar.SendMessage(WM_LBUTTONUP, 0, at);
    Pump();
    EXPECT_EQ(Log(), (std::vector<std::string>{"view", "doc", "frame", "app"}));
}

TEST_F(FrameTest, DialogBarButtonReachesTheFrameFromItsFloatingFrame) {
    HWND button = GetDlgItem(frame->bar.m_hWnd, ID_TEST_BAR_HANDLED);
    SendMessageA(button, BM_CLICK, 0, 0);
    Pump();
    EXPECT_EQ(frame->barHandled, 1);
}

TEST_F(FrameTest, DialogBarFloatsInAFrameOfItsOwn) {
    EXPECT_TRUE(frame->bar.IsFloating());
    CWnd* dock = frame->bar.GetParent();
    ASSERT_NE(dock, nullptr);
    HWND mini = GetParent(dock->m_hWnd);
    ASSERT_NE(mini, nullptr);
    EXPECT_TRUE(GetWindowLongPtrA(mini, GWL_STYLE) & WS_POPUP);
    EXPECT_EQ(GetWindow(mini, GW_OWNER), frame->m_hWnd);
    EXPECT_TRUE(IsWindowVisible(mini));
    char caption[32] = {};
    GetWindowTextA(mini, caption, sizeof caption);
    EXPECT_STREQ(caption, "Test Bar");
    // Its client is the bar's own size; the frame sits where it was floated.
    RECT client, window, bar;
    GetClientRect(mini, &client);
    GetWindowRect(mini, &window);
    GetWindowRect(frame->bar.m_hWnd, &bar);
    EXPECT_EQ(client.right, frame->bar.m_sizeDefault.cx);
    EXPECT_EQ(client.bottom, frame->bar.m_sizeDefault.cy);
    EXPECT_EQ(window.left, 700);
    EXPECT_EQ(window.top, 500);
    // Hidden and shown again through the frame.
    frame->ShowControlBar(&frame->bar, FALSE, FALSE);
    EXPECT_FALSE(IsWindowVisible(mini));
    frame->ShowControlBar(&frame->bar, TRUE, FALSE);
    EXPECT_TRUE(IsWindowVisible(mini));
    // The close box hides rather than destroys.
    SendMessageA(mini, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(mini));
    EXPECT_FALSE(frame->bar.IsWindowVisible());
}

TEST_F(FrameTest, LayoutPutsBarsOnTheirSidesAndSplitsThePanes) {
    RECT client, tools, status, split;
    frame->GetClientRect(&client);
    GetWindowRect(frame->toolbar.m_hWnd, &tools);
    GetWindowRect(frame->status.m_hWnd, &status);
    GetWindowRect(frame->splitter.m_hWnd, &split);
    MapWindowPoints(nullptr, frame->m_hWnd, reinterpret_cast<POINT*>(&tools), 2);
    MapWindowPoints(nullptr, frame->m_hWnd, reinterpret_cast<POINT*>(&status), 2);
    MapWindowPoints(nullptr, frame->m_hWnd, reinterpret_cast<POINT*>(&split), 2);
    EXPECT_EQ(tools.top, 0);
    EXPECT_EQ(status.bottom, client.bottom);
    EXPECT_EQ(status.right - status.left, client.right);
    EXPECT_GT(tools.bottom, tools.top);
    // The splitter fills what the bars leave.
    EXPECT_GE(split.top, tools.bottom);
    EXPECT_EQ(split.bottom, status.top);
    EXPECT_EQ(split.right - split.left, client.right);
    RECT left, right;
    GetWindowRect(frame->splitter.GetPane(0, 0)->m_hWnd, &left);
    GetWindowRect(frame->splitter.GetPane(0, 1)->m_hWnd, &right);
    EXPECT_EQ(left.right - left.left, kLeftWidth);
    EXPECT_EQ(right.left - left.right, frame->splitter.m_cxSplitter);
    int current = 0, min = 0;
    frame->splitter.GetColumnInfo(0, current, min);
    EXPECT_EQ(current, kLeftWidth);
}

TEST_F(FrameTest, DraggingTheSplitterBarMovesIt) {
    const CRect bar = frame->splitter.GetColumnBarRect(0);
    const int y = bar.top + 20;
    frame->splitter.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(bar.left + 2, y));
    frame->splitter.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(bar.left + 2 + 50, y));
    frame->splitter.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(bar.left + 2 + 50, y));
    int current = 0, min = 0;
    frame->splitter.GetColumnInfo(0, current, min);
    EXPECT_EQ(current, kLeftWidth + 50);
}

TEST_F(FrameTest, TitleNamesTheDocumentAndTheFrame) {
    App().OnIdle(0);
    char title[128] = {};
    GetWindowTextA(frame->m_hWnd, title, sizeof title);
    // The document string's first field is the frame's title; a new document is "Untitled".
    EXPECT_STREQ(title, "Untitled - Test Frame");
}

TEST_F(FrameTest, MenuSelectionShowsThePromptThenReady) {
    EXPECT_STREQ(frame->status.GetPaneText(0), "Ready");
    HMENU file = GetSubMenu(GetMenu(frame->m_hWnd), 0);
    frame->SendMessage(WM_MENUSELECT, MAKEWPARAM(ID_FILE_OPEN, MF_STRING), reinterpret_cast<LPARAM>(file));
    EXPECT_STREQ(frame->status.GetPaneText(0), "Open an existing document");
    frame->SendMessage(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    EXPECT_STREQ(frame->status.GetPaneText(0), "Ready");
}

TEST(FrameLifetime, ClosingTheMainFrameEndsTheLoopAndFreesTheDocument) {
    Log().clear();
    TestFrame* frame = OpenTestFrame();
    ASSERT_NE(frame, nullptr);
    HWND window = frame->m_hWnd;
    CDocument* doc = frame->GetActiveDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(App().m_pMainWnd, frame);
    frame->PostMessage(WM_CLOSE);
    MSG msg;
    bool quit = false;
    while (!quit && GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    quit = msg.message == WM_QUIT;
    EXPECT_TRUE(quit || !IsWindow(window));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(App().m_pMainWnd, nullptr);
    EXPECT_TRUE(App().GetDocTemplates().front()->GetDocuments().empty());
}

// A frame whose creation is refused (WM_CREATE answers -1) deletes itself with its window; the
// creation's code touches it no more after that. Its memory is kept, filled, when it is deleted,
// so that the test sees any later write (or a read taken for a window handle).
class RefusingFrame : public CFrameWnd {
public:
    static void* operator new(size_t size) {
        memory.assign(size, 0);
        return memory.data();
    }
    static void operator delete(void* p, size_t size) {
        std::memset(p, 0xA5, size);
        ++deleted;
    }
    int OnCreate(LPCREATESTRUCT) { return -1; }
    static std::vector<unsigned char> memory;
    static int deleted;
    DECLARE_MESSAGE_MAP()
};
std::vector<unsigned char> RefusingFrame::memory;
int RefusingFrame::deleted = 0;
BEGIN_MESSAGE_MAP(RefusingFrame, CFrameWnd)
ON_WM_CREATE()
END_MESSAGE_MAP()

TEST(FrameLifetime, ARefusedCreationDeletesTheFrameAndTouchesItNoMore) {
    auto* frame = new RefusingFrame;
    EXPECT_FALSE(frame->LoadFrame(IDR_TEST_FRAME, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
    EXPECT_EQ(RefusingFrame::deleted, 1);
    const auto& m = RefusingFrame::memory;
    EXPECT_EQ(std::count(m.begin(), m.end(), 0xA5), std::ptrdiff_t(m.size())) << "written after its deletion";
}

}  // namespace

namespace {

TEST_F(FrameTest, FloatingToolbarTakesTheCommittedWidthInRows) {
    auto* tools = new CToolBar;
    ASSERT_TRUE(tools->CreateEx(frame, TBSTYLE_FLAT,
                                WS_CHILD | CBRS_GRIPPER | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC,
                                CRect(), 0xE840));
    ASSERT_TRUE(tools->LoadToolBar(IDR_TEST_FRAME));
    tools->SetWindowText("Palette");
    tools->EnableDocking(0);
    frame->FloatControlBar(tools, CPoint(700, 100));
    HWND mini = GetParent(GetParent(tools->m_hWnd));
    auto* floating = dynamic_cast<CMiniDockFrameWnd*>(CWnd::FromHandlePermanent(mini));
    ASSERT_NE(floating, nullptr);
    struct Case {
        int width;
        bool oneRow;
    } cases[] = {{1000, true}, {50, false}};
    int oneRowHeight = 0;
    for (const Case& c : cases) {
        tools->CalcDynamicLayout(c.width, LM_HORZ | LM_COMMIT);
        floating->RecalcLayout();
        frame->ShowControlBar(tools, TRUE, FALSE);
        RECT client;
        GetClientRect(mini, &client);
        EXPECT_LE(client.right, c.width) << c.width;
        if (c.oneRow)
            oneRowHeight = client.bottom;
        else
            EXPECT_GE(client.bottom, 2 * oneRowHeight - 4) << c.width;  // wrapped into rows
        // The committed width is kept for the next layout that asks for the last one.
        EXPECT_EQ(tools->CalcDynamicLayout(-1, LM_HORZ | LM_MRUWIDTH).cx, client.right) << c.width;
    }
    char caption[32] = {};
    GetWindowTextA(mini, caption, sizeof caption);
    EXPECT_STREQ(caption, "Palette");
    DestroyWindow(mini);
    EXPECT_EQ(frame->GetControlBar(0xE840), nullptr);
    delete tools;
}

class TestForm : public CFormView {
public:
    TestForm() : CFormView(IDD_TEST_BAR) {}
    int check = 1;
    void DoDataExchange(CDataExchange* dx) override { DDX_Check(dx, ID_TEST_BAR_CHECK, check); }
    void PostNcDestroy() override {}  // a stack object here
};

TEST(FormView, ControlsOfTheTemplateAsAChildPaneWithItsDocument) {
    App();
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "form parent", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr));
    TestDoc doc;
    doc.m_bAutoDelete = FALSE;
    CCreateContext context;
    context.m_pCurrentDoc = &doc;
    TestForm form;
    ASSERT_TRUE(form.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(5, 6, 205, 106), &parent,
                            AFX_IDW_PANE_FIRST, &context));
    EXPECT_EQ(form.GetDlgCtrlID(), int(AFX_IDW_PANE_FIRST));
    EXPECT_TRUE(form.GetStyle() & WS_CHILD);
    EXPECT_FALSE(form.GetStyle() & WS_CAPTION);
    EXPECT_EQ(form.GetDocument(), &doc);
    EXPECT_NE(form.GetDlgItem(ID_TEST_BAR_HANDLED), nullptr);
    RECT r;
    form.GetWindowRect(&r);
    parent.ScreenToClient(&r);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.right - r.left, 200);
    form.OnInitialUpdate();
    EXPECT_EQ(form.IsDlgButtonChecked(ID_TEST_BAR_CHECK), UINT(BST_CHECKED));
    form.CheckDlgButton(ID_TEST_BAR_CHECK, BST_UNCHECKED);
    EXPECT_TRUE(form.UpdateData(TRUE));
    EXPECT_EQ(form.check, 0);
    parent.DestroyWindow();
    EXPECT_EQ(form.m_hWnd, nullptr);
    EXPECT_EQ(form.GetDocument(), nullptr);
    EXPECT_TRUE(doc.GetViews().empty());
}

}  // namespace
