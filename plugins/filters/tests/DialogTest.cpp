// The slider filters' settings dialog from the libraries' own templates, driven through its
// controls: trackbars and number fields follow each other, values are kept in range, OK keeps
// the values and the box's state.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "TestSupport.h"
#include "filters/base/SliderFilterDialog.h"
#include "object/Result.h"

using namespace kuvo;
using namespace kuvo::testing;

namespace {

using Dialog = SliderFilterDialog;

std::string Text(HWND dialog, int id) {
    char text[128] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

LRESULT Position(HWND dialog, int id) { return SendDlgItemMessageA(dialog, id, TBM_GETPOS, 0, 0); }

// A trackbar moved as the user moves it: its position, then the scroll notice to the dialog.
void Scroll(HWND dialog, int id, int32_t position) {
    HWND bar = GetDlgItem(dialog, id);
    SendMessageA(bar, TBM_SETPOS, TRUE, position);
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position), reinterpret_cast<LPARAM>(bar));
}

struct Library {
    explicit Library(const char* name) {
        module = LoadOrFail(ProgramDir() + "\\Plugins\\Filters\\" + name + ".dll");
    }
    ~Library() {
        if (module) FreeLibrary(module);
    }
    HMODULE module = nullptr;
};

}  // namespace

TEST(SliderDialog, TrackbarsAndFieldsFollowEachOtherAndOkKeepsTheValues) {
    Library library("bright_contrast_filter");
    ASSERT_TRUE(library.module);
    Dialog dialog(2, {-100, 100}, {-100, 100}, 10, -20);
    HWND window = dialog.Create(library.module, nullptr, FourCC("proj"));
    ASSERT_TRUE(window);
    char caption[64] = {};
    GetWindowTextA(window, caption, sizeof caption);
    EXPECT_STREQ("Brightness/Contrast", caption);
    EXPECT_EQ("10", Text(window, Dialog::kFirstField));
    EXPECT_EQ("-20", Text(window, Dialog::kSecondField));
    EXPECT_EQ(10, Position(window, Dialog::kFirstTrackbar));
    EXPECT_EQ(-20, Position(window, Dialog::kSecondTrackbar));
    EXPECT_EQ("Apply to all selected scenes", Text(window, Dialog::kApplyToAll));

    // Typing moves the trackbar and refreshes the preview; out-of-range text is held to the range.
    const int refreshes = dialog.Refreshes();
    SetDlgItemTextA(window, Dialog::kFirstField, "35");
    EXPECT_EQ(35, dialog.Value(0));
    EXPECT_EQ(35, Position(window, Dialog::kFirstTrackbar));
    EXPECT_GT(dialog.Refreshes(), refreshes);
    SetDlgItemTextA(window, Dialog::kSecondField, "-500");
    EXPECT_EQ(-100, dialog.Value(1));
    EXPECT_EQ(-100, Position(window, Dialog::kSecondTrackbar));
    // Moving a trackbar shows its position in the field, which stores it.
    Scroll(window, Dialog::kSecondTrackbar, 50);
    EXPECT_EQ("50", Text(window, Dialog::kSecondField));
    EXPECT_EQ(50, dialog.Value(1));
    EXPECT_EQ(35, dialog.Value(0));

    CheckDlgButton(window, Dialog::kApplyToAll, BST_CHECKED);
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(dialog.ApplyToAll());
    EXPECT_EQ(35, dialog.Value(0));
    EXPECT_EQ(50, dialog.Value(1));
    DestroyWindow(window);
}

TEST(SliderDialog, OneValueDialogRefreshesOnEveryScrollAndNamesSourceImages) {
    Library library("sharpen_blur_filter");
    ASSERT_TRUE(library.module);
    Dialog dialog(1, {-5, 5}, {0, 0}, 0, 0);
    HWND window = dialog.Create(library.module, nullptr, FourCC("simg"));
    ASSERT_TRUE(window);
    EXPECT_EQ("0", Text(window, Dialog::kFirstField));
    EXPECT_EQ("Apply to source images\nof all selected scenes", Text(window, Dialog::kApplyToAll));
    EXPECT_EQ(nullptr, GetDlgItem(window, Dialog::kSecondTrackbar));
    Scroll(window, Dialog::kFirstTrackbar, -3);
    EXPECT_EQ(-3, dialog.Value(0));
    EXPECT_EQ("-3", Text(window, Dialog::kFirstField));
    const int refreshes = dialog.Refreshes();
    Scroll(window, Dialog::kFirstTrackbar, -3);  // no change, still a refresh
    EXPECT_EQ(refreshes + 1, dialog.Refreshes());
    SetDlgItemTextA(window, Dialog::kFirstField, "9");
    EXPECT_EQ(5, dialog.Value(0));
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_FALSE(dialog.ApplyToAll());
    DestroyWindow(window);
}
