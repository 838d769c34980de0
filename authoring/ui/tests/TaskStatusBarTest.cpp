#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: commctrl.h needs its types.
#include <commctrl.h>

#include <thread>

#include "UiTestSupport.h"
#include "mfc/Frame.h"
#include "ui/TaskStatusBar.h"

namespace kuvo {
namespace {

// A frame window with the task status bar along its bottom edge, as the main frame has it (not
// shown: a shown top-level window takes seconds to go without a window manager).
class PaneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX init = {sizeof init, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&init);
        frame_ = new CFrameWnd;
        ASSERT_TRUE(frame_->Create(nullptr, "task frame", WS_OVERLAPPEDWINDOW, CRect(0, 0, 700, 200)));
        ASSERT_TRUE(bar_.Create(frame_));
        frame_->RecalcLayout();
        Pump();
    }
    // The frame deletes itself with its window.
    void TearDown() override { frame_->DestroyWindow(); }

    static void Pump() { testing::Pump(); }
    HWND Pane() { return bar_.Pane().GetSafeHwnd(); }
    std::string Text() {
        char text[256] = {};
        GetDlgItemTextA(Pane(), CTaskProgressPane::kTextId, text, sizeof text);
        return text;
    }
    int Percent() { return bar_.Pane().Bar().GetPos(); }
    bool PercentShown() { return bar_.Pane().Bar().GetShowText(); }
    void PressCancel() {
        SendMessageA(Pane(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(Pane(), IDCANCEL)));
    }
    // The pane's place in the status bar's client coordinates.
    RECT PanePlace() {
        RECT r;
        GetWindowRect(Pane(), &r);
        MapWindowPoints(nullptr, bar_.GetSafeHwnd(), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    CFrameWnd* frame_ = nullptr;
    CTaskStatusBar bar_;
};

TEST_F(PaneFixture, ReportsShowTextAndPercent) {
    EXPECT_EQ(Text(), "");
    EXPECT_FALSE(PercentShown());
    EXPECT_TRUE(bar_.SetProgress("Stitching Scene 1", 30));
    Pump();
    EXPECT_EQ(Text(), "Stitching Scene 1");
    EXPECT_EQ(Percent(), 30);
    EXPECT_TRUE(PercentShown());
    // The end of a scene clears the display.
    EXPECT_TRUE(bar_.SetProgress("", 0));
    Pump();
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(Percent(), 0);
    EXPECT_FALSE(PercentShown());
}

TEST_F(PaneFixture, CancelHoldsUntilTheTaskEnds) {
    EXPECT_TRUE(bar_.SetProgress("Stitching Scene 1", 100));
    Pump();
    // Cancel pressed after the scene's last report.
    PressCancel();
    EXPECT_TRUE(GetWindowLongA(Pane(), GWL_STYLE) & WS_VISIBLE);
    // The report between two scenes neither clears the request nor the display, and the next
    // scene's first report is told to stop.
    EXPECT_FALSE(bar_.SetProgress("", 0));
    EXPECT_FALSE(bar_.SetProgress("Stitching Scene 2", 5));
    Pump();
    EXPECT_EQ(Text(), "Stitching Scene 1");
    EXPECT_EQ(Percent(), 100);
    EXPECT_TRUE(PercentShown());

    // The task ended: the next one starts afresh.
    bar_.ResetCancel();
    Pump();
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(Percent(), 0);
    EXPECT_TRUE(bar_.SetProgress("Saving a.kvo", 40));
    Pump();
    EXPECT_EQ(Text(), "Saving a.kvo");
    EXPECT_EQ(Percent(), 40);
    EXPECT_TRUE(PercentShown());
}

TEST_F(PaneFixture, ReportStoredBeforeCancelIsNotShownAfterIt) {
    EXPECT_TRUE(bar_.SetProgress("Stitching Scene 1", 20));
    Pump();
    EXPECT_TRUE(bar_.SetProgress("Stitching Scene 1", 70));
    PressCancel();
    Pump();
    EXPECT_EQ(Percent(), 20);
}

// The task thread only stores and posts: it finishes its reports while the user-interface thread
// does not pump at all, and one update in the queue shows the last of them.
TEST_F(PaneFixture, TaskThreadNeverWaitsForTheWindow) {
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread task([&] {
        for (int i = 0; i <= 1000; ++i) bar_.SetProgress(i % 2 ? "Filtering a" : "Filtering b", i / 10);
        SetEvent(done);
    });
    EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    task.join();
    CloseHandle(done);
    int updates = 0;
    MSG msg;
    while (PeekMessageA(&msg, Pane(), CTaskProgressPane::kUpdateMessage, CTaskProgressPane::kUpdateMessage,
                        PM_REMOVE)) {
        ++updates;
        DispatchMessageA(&msg);
    }
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(Text(), "Filtering b");
    EXPECT_EQ(Percent(), 100);
}

// The same text only moves the bar: the label is not set again.
TEST_F(PaneFixture, SameTextOnlyMovesTheBar) {
    static int setTexts;
    setTexts = 0;
    HWND label = GetDlgItem(Pane(), CTaskProgressPane::kTextId);
    auto count = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) -> LRESULT {
        if (message == WM_SETTEXT) ++setTexts;
        return DefSubclassProc(window, message, wParam, lParam);
    };
    SetWindowSubclass(label, count, 1, 0);
    bar_.SetProgress("Converting Scene 1", 10);
    Pump();
    bar_.SetProgress("Converting Scene 1", 20);
    Pump();
    bar_.SetProgress("converting Scene 1", 30);
    Pump();
    EXPECT_EQ(setTexts, 2);
    EXPECT_EQ(Percent(), 30);
    RemoveWindowSubclass(label, count, 1);
}

TEST_F(PaneFixture, PaneStaysAtTheRightEnd) {
    for (int width : {700, 520, 460}) {
        // The frame's layout gives the bar its new width.
        frame_->SetWindowPos(nullptr, 0, 0, width, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        frame_->RecalcLayout();
        RECT client, place = PanePlace();
        GetClientRect(bar_.GetSafeHwnd(), &client);
        EXPECT_GT(client.right, width - 40) << width;
        EXPECT_EQ(place.right, client.right - CTaskStatusBar::kRightMargin) << width;
        EXPECT_EQ(place.top, client.top + 2) << width;
        EXPECT_EQ(place.bottom, client.bottom) << width;
        // Its controls take its whole height and keep their places across.
        RECT pane, cancel;
        GetClientRect(Pane(), &pane);
        GetWindowRect(GetDlgItem(Pane(), IDCANCEL), &cancel);
        EXPECT_EQ(cancel.bottom - cancel.top, pane.bottom) << width;
    }
}

}  // namespace
}  // namespace kuvo
