// The modal dialog base and the numeric field, driven through real controls.
#include <gtest/gtest.h>

#include <algorithm>

#include "DialogTesting.h"
#include "TestSupport.h"
#include "dialogs/NumberField.h"

using namespace kuvo;
using namespace kuvo::testing;

namespace {

HWND MakeEdit() {
    return CreateWindowExA(0, "EDIT", "", WS_POPUP | ES_AUTOHSCROLL, 0, 0, 100, 20, nullptr, nullptr, nullptr,
                           nullptr);
}

struct FieldCase {
    const char* typed;
    const char* shown;
    const char* message;  // null: no message
};

}  // namespace

TEST(NumberFieldTest, IntegerRangeClampsOnFocusLossAndSaysSo) {
    const FieldCase cases[] = {
        {"15", "10", "An integer between 0 and 10 is required.\nClosest value inserted."},
        {"-3", "0", "An integer between 0 and 10 is required.\nClosest value inserted."},
        {"10", "10", nullptr},
        {"0", "0", nullptr},
    };
    for (const FieldCase& c : cases) {
        HWND edit = MakeEdit();
        NumberField field(edit);
        field.SetIntRange(10, 0);  // the bounds in either order
        EXPECT_EQ(field.IntMin(), 0);
        EXPECT_EQ(field.IntMax(), 10);
        field.SetText(c.typed);
        MessageBoxCatcher boxes;
        SendMessageA(edit, WM_KILLFOCUS, 0, 0);
        EXPECT_EQ(field.GetText(), c.shown) << c.typed;
        if (c.message) {
            ASSERT_EQ(boxes.shown.size(), 1u) << c.typed;
            EXPECT_EQ(boxes.shown[0].text, c.message);
            EXPECT_EQ(boxes.shown[0].caption, "Out of Range Error");
        } else {
            EXPECT_TRUE(boxes.shown.empty()) << c.typed;
        }
        DestroyWindow(edit);
        EXPECT_EQ(field.Edit(), nullptr) << "the field lets go of a destroyed control";
    }
}

TEST(NumberFieldTest, FloatRangeUsesTheFieldsFormatInTextAndMessage) {
    HWND edit = MakeEdit();
    NumberField field(edit);
    field.SetFloatRange(2.0f, 0.5f);
    field.SetFloat(1.0f, "%.1f");
    EXPECT_EQ(field.GetText(), "1.0");
    field.SetText("3");
    MessageBoxCatcher boxes;
    SendMessageA(edit, WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(field.GetText(), "2.0");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "A number between 0.5 and 2.0 is required.\nClosest value inserted.");
    DestroyWindow(edit);
}

TEST(NumberFieldTest, TypedCharactersOutsideTheSetAreDroppedAndTheCaretStays) {
    HWND edit = MakeEdit();
    NumberField field;
    field.SetValidChars("0123456789");
    field.SetTextLimit(4);
    field.SetText("12");  // put into the control when it is attached
    field.Attach(edit);
    EXPECT_EQ(field.GetText(), "12");
    SendMessageA(edit, EM_SETSEL, 1, 1);
    SendMessageA(edit, WM_CHAR, 'a', 0);
    EXPECT_EQ(field.GetText(), "12");
    DWORD start = 0;
    DWORD end = 0;
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 1u);
    SendMessageA(edit, WM_CHAR, '7', 0);
    EXPECT_EQ(field.GetText(), "172");
    EXPECT_EQ(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0), 4);
    // Without a range nothing is checked.
    MessageBoxCatcher boxes;
    SendMessageA(edit, WM_KILLFOCUS, 0, 0);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(field.Detach(), edit);
    SendMessageA(edit, WM_CHAR, 'b', 0);
    char text[16] = {};
    GetWindowTextA(edit, text, sizeof(text));
    EXPECT_STREQ(text, "17b2") << "a detached control is the plain edit control again";
    DestroyWindow(edit);
}

namespace {

// A base dialog whose commands are recorded; the initial view template serves as its window.
class Plain : public ModalDialog {
public:
    Plain() : ModalDialog(102, nullptr) {}
    std::vector<UINT> commands;
    BOOL OnCommand(UINT notifyCode, UINT controlId) override {
        if (notifyCode == BN_CLICKED) {  // not the template's edit notices
            commands.push_back(controlId);
        }
        return ModalDialog::OnCommand(notifyCode, controlId);
    }
};

}  // namespace

TEST(ModalDialogTest, OkAndCancelEndTheDialogOtherCommandsDoNothing) {
    UseTemplates("initial_view");
    for (int button : {IDOK, IDCANCEL}) {
        Scripted<Plain> dialog;
        dialog.script = [&](Scripted<Plain>& d) {
            EXPECT_EQ(SendMessageA(d.Window(), WM_COMMAND, MAKEWPARAM(1000, BN_CLICKED), 0), 0);
            EXPECT_TRUE(IsWindow(d.Window()));
            d.Press(button);
        };
        EXPECT_EQ(dialog.DoModal(), button);
        EXPECT_EQ(dialog.commands, (std::vector<UINT>{1000, static_cast<UINT>(button)}));
    }
    Plain missing;
    ModalDialog::SetResourceModule(GetModuleHandleA(nullptr));  // no templates in the program
    EXPECT_EQ(missing.DoModal(), -1);
}

// A dialog that could not be created leaves no entry behind for the next dialog to bind to.
TEST(ModalDialogTest, AFailedDialogLeavesTheNextOneItsMessages) {
    Plain missing;
    ModalDialog::SetResourceModule(GetModuleHandleA(nullptr));  // no templates in the program
    ASSERT_EQ(missing.DoModal(), -1);
    UseTemplates("initial_view");
    Plain next;
    HWND window = next.Create();
    ASSERT_NE(window, nullptr);
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(1000, BN_CLICKED), 0);
    EXPECT_EQ(next.commands, std::vector<UINT>{1000});
    EXPECT_TRUE(missing.commands.empty());
    EXPECT_EQ(missing.Window(), nullptr);
    DestroyWindow(window);
}

TEST(ModalDialogTest, ADialogStartedInsideAnotherBindsOnlyToItsOwnWindow) {
    UseTemplates("initial_view");
    Scripted<Plain> outer;
    Scripted<Plain> inner;
    HWND outerWindow = nullptr;
    inner.script = [&](Scripted<Plain>& d) {
        EXPECT_NE(d.Window(), outerWindow);
        // The outer dialog still gets its own messages while the inner one runs.
        SendMessageA(outerWindow, WM_COMMAND, MAKEWPARAM(1000, 0), 0);
        d.Press(IDCANCEL);
    };
    outer.script = [&](Scripted<Plain>& d) {
        outerWindow = d.Window();
        EXPECT_EQ(inner.DoModal(), IDCANCEL);
        d.Press(IDOK);
    };
    EXPECT_EQ(outer.DoModal(), IDOK);
    EXPECT_EQ(outer.commands, (std::vector<UINT>{1000, IDOK}));
    EXPECT_EQ(inner.commands, (std::vector<UINT>{IDCANCEL}));
}

// A top-level dialog opens centred over its owner, kept inside the owner's monitor's work area.
TEST(ModalDialogTest, ADialogOpensCentredOverItsOwner) {
    UseTemplates("initial_view");
    HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP | WS_VISIBLE, 300, 200, 420, 360, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    class Owned : public ModalDialog {
    public:
        explicit Owned(HWND parent) : ModalDialog(102, parent) {}
    };
    RECT shown{0, 0, 0, 0};
    Scripted<Owned> dialog(owner);
    dialog.script = [&](Scripted<Owned>& d) {
        GetWindowRect(d.Window(), &shown);
        d.Press(IDCANCEL);
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    RECT over;
    GetWindowRect(owner, &over);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoA(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& area = monitor.rcWork;
    const int width = shown.right - shown.left, height = shown.bottom - shown.top;
    ASSERT_GT(width, 0);
    // Centred, unless that would leave the work area.
    const int x = std::clamp<int>((over.left + over.right) / 2 - width / 2, area.left, area.right - width);
    const int y = std::clamp<int>((over.top + over.bottom) / 2 - height / 2, area.top, area.bottom - height);
    EXPECT_EQ(shown.left, x);
    EXPECT_EQ(shown.top, y);
    EXPECT_GE(shown.left, area.left);
    EXPECT_LE(shown.bottom, area.bottom);
    DestroyWindow(owner);
}

TEST(ModalDialogTest, WorkFromAnotherThreadRunsOnTheUserInterfaceThread) {
    UiThread::EnsureWindow();
    const DWORD ui = GetCurrentThreadId();
    struct Job {
        DWORD ranOn = 0;
        intptr_t answer = 0;
        static intptr_t Run(void* context) {
            static_cast<Job*>(context)->ranOn = GetCurrentThreadId();
            return 42;
        }
    } job;
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](void* context) -> DWORD {
            auto* j = static_cast<Job*>(context);
            j->answer = UiThread::Run(&Job::Run, j);
            return 0;
        },
        &job, 0, nullptr);
    // The UI thread keeps its loop running until the worker is done; the sent request is
    // handled inside this wait.
    kuvo::testing::WaitDispatchingMessages(worker);
    CloseHandle(worker);
    EXPECT_EQ(job.answer, 42);
    EXPECT_EQ(job.ranOn, ui);
    // On the UI thread itself it runs at once.
    job.ranOn = 0;
    EXPECT_EQ(UiThread::Run(&Job::Run, &job), 42);
    EXPECT_EQ(job.ranOn, ui);
}

// Work without an owner window from another thread (a stitcher's Configure on the task thread
// without a main window) goes to the user-interface thread's hidden window, not the caller's thread.
TEST(ModalDialogTest, WorkWithoutAnOwnerFromAnotherThreadRunsOnTheUserInterfaceThread) {
    UiThread::EnsureWindow();
    ASSERT_NE(UiThread::Window(), nullptr);
    struct Job {
        DWORD ranOn = 0;
        intptr_t answer = 0;
        static intptr_t Run(void* context) {
            static_cast<Job*>(context)->ranOn = GetCurrentThreadId();
            return 9;
        }
    } job;
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](void* context) -> DWORD {
            auto* j = static_cast<Job*>(context);
            j->answer = UiThread::Run(nullptr, &Job::Run, j);
            return 0;
        },
        &job, 0, nullptr);
    kuvo::testing::WaitDispatchingMessages(worker);
    CloseHandle(worker);
    EXPECT_EQ(job.answer, 9);
    EXPECT_EQ(job.ranOn, GetCurrentThreadId());
}

// The thread that owns the parent window runs the work, also when this library never made a
// window of its own there (the stitch dialog from the task thread, over the main window).
TEST(ModalDialogTest, WorkForAWindowRunsOnTheWindowsThread) {
    HWND owner =
        CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    struct Job {
        HWND owner;
        DWORD ranOn = 0;
        intptr_t answer = 0;
        static intptr_t Run(void* context) {
            static_cast<Job*>(context)->ranOn = GetCurrentThreadId();
            return 7;
        }
    } job{owner};
    const DWORD saved = UiThread::Thread();
    UiThread::SetThread(0);  // no hidden window known for this thread
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](void* context) -> DWORD {
            auto* j = static_cast<Job*>(context);
            j->answer = UiThread::Run(j->owner, &Job::Run, j);
            return 0;
        },
        &job, 0, nullptr);
    kuvo::testing::WaitDispatchingMessages(worker);
    CloseHandle(worker);
    UiThread::SetThread(saved);
    EXPECT_EQ(job.answer, 7);
    EXPECT_EQ(job.ranOn, GetCurrentThreadId());
    // Without an owner, and for a window of this thread, the work runs at once.
    job.ranOn = 0;
    EXPECT_EQ(UiThread::Run(nullptr, &Job::Run, &job), 7);
    EXPECT_EQ(UiThread::Run(owner, &Job::Run, &job), 7);
    EXPECT_EQ(job.ranOn, GetCurrentThreadId());
    DestroyWindow(owner);
    // A window that is gone: refused, and the work does not run on the caller's thread.
    job.ranOn = 0;
    EXPECT_EQ(UiThread::Run(owner, &Job::Run, &job), static_cast<intptr_t>(static_cast<int32_t>(0x80000000)));
    EXPECT_EQ(job.ranOn, 0u);
}
