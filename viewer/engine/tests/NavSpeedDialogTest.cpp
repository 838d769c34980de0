// The navigation-speed dialog as a window: its template, the slider over the speed, and the
// slider moved by trackbar messages as the user's keys move it.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include "TestSupport.h"
#include "engine/NavSpeedDialog.h"

namespace kuvo::viewer {
namespace {

struct Parent {
    Parent() {
        window.Attach(::CreateWindowExA(0, "STATIC", "view", WS_POPUP | WS_VISIBLE, 50, 50, 640, 480, nullptr,
                                        nullptr, nullptr, nullptr));
    }
    ~Parent() {
        HWND h = window.Detach();
        ::DestroyWindow(h);
    }
    CWnd window;
};

void Dispatch() {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_TIMER) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
}

TEST(NavSpeedDialog, TemplateAsTheResourceStatesIt) {
    const std::vector<WORD> t = CNavSpeedDialog::Template();
    const auto* dialog = reinterpret_cast<const DLGTEMPLATE*>(t.data());
    EXPECT_EQ(dialog->style, 0x90C800C0u);
    EXPECT_EQ(dialog->cdit, 3);
    EXPECT_EQ(dialog->cx, 187);
    EXPECT_EQ(dialog->cy, 43);
}

TEST(NavSpeedDialog, SliderFollowsTheSpeedBothWays) {
    Parent parent;
    CNavSpeedDialog dialog;
    ASSERT_TRUE(dialog.Create(&parent.window, 50));
    Dispatch();
    HWND window = kuvo::testing::FindThreadDialog("Navigation Speed");
    ASSERT_EQ(window, dialog.m_hWnd);
    EXPECT_TRUE(::IsWindowVisible(window));
    EXPECT_EQ(::GetParent(window), parent.window.m_hWnd) << "owned by the view";
    HWND slider = ::GetDlgItem(window, kNavSpeedSliderId);
    ASSERT_NE(slider, nullptr);
    char cls[64] = {};
    ::GetClassNameA(slider, cls, sizeof(cls));
    EXPECT_STREQ(cls, TRACKBAR_CLASSA);
    EXPECT_EQ(::GetWindowLongA(slider, GWL_STYLE) & 0x18, 0x18);
    EXPECT_EQ(::SendMessageA(slider, TBM_GETRANGEMIN, 0, 0), 0);
    EXPECT_EQ(::SendMessageA(slider, TBM_GETRANGEMAX, 0, 0), 100);
    EXPECT_EQ(dialog.GetPos(), 50) << "the middle";
    // The Home key moves the thumb to the left end; the view reads it at its next tick.
    ::SetFocus(slider);
    ::SendMessageA(slider, WM_KEYDOWN, VK_HOME, 0);
    ::SendMessageA(slider, WM_KEYUP, VK_HOME, 0);
    Dispatch();
    EXPECT_EQ(dialog.GetPos(), 0);
    dialog.SetPos(80);
    EXPECT_EQ(::SendMessageA(slider, TBM_GETPOS, 0, 0), 80);
    // The texts either side.
    std::vector<std::string> texts;
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        char text[32] = {};
        ::GetWindowTextA(child, text, sizeof(text));
        if (child != slider) texts.push_back(text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Slower", "Faster"}));
    // Escape closes it (there is no OK): the window goes, the last speed stays readable.
    ::SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
    Dispatch();
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_FALSE(dialog.IsOpen());
    EXPECT_EQ(dialog.GetPos(), 80);
}

}  // namespace
}  // namespace kuvo::viewer
