// The slider filters' settings dialog from the libraries' own templates, driven through its
// controls: trackbars and number fields follow each other, values are kept in range, OK keeps
// the values and the box's state.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "LevelsDialog.h"
#include "SceneTestSupport.h"
#include "TestSupport.h"
#include "XformTesting.h"
#include "filters/base/SliderFilterDialog.h"
#include "object/Result.h"

// The trackbar messages, after windows.h.
#include <commctrl.h>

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

TEST(LevelsDialogTest, OpensNeutralOnRgbAndKeepsEachChannelsRecord) {
    Library library("levels_filter");
    ASSERT_TRUE(library.module);
    LevelsDialog dialog;
    HWND window = dialog.Create(library.module, nullptr, FourCC("simg"));
    ASSERT_TRUE(window);
    using D = LevelsDialog;
    const int fields[] = {D::kInputBlack, D::kGamma, D::kInputWhite, D::kOutputBlack, D::kOutputWhite};
    auto shown = [&] {
        std::string all;
        for (int id : fields) all += Text(window, id) + " ";
        return all;
    };
    EXPECT_EQ("0 1.00 255 0 255 ", shown());
    EXPECT_EQ(4, SendDlgItemMessageA(window, D::kChannel, CB_GETCOUNT, 0, 0));
    EXPECT_EQ(0, SendDlgItemMessageA(window, D::kChannel, CB_GETCURSEL, 0, 0));
    EXPECT_EQ("Apply to source images\nof all selected scenes", Text(window, D::kApplyToAll));

    // Typed text is stored as typed and held to the range when the field loses the focus.
    SetDlgItemTextA(window, D::kInputBlack, "300");
    EXPECT_EQ(300, dialog.Records()[kLevelsComposite].inputBlack);
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(D::kInputBlack, EN_KILLFOCUS), 0);
    EXPECT_EQ("255", Text(window, D::kInputBlack));
    EXPECT_EQ(255, dialog.Records()[kLevelsComposite].inputBlack);
    SetDlgItemTextA(window, D::kInputBlack, "20");
    SetDlgItemTextA(window, D::kGamma, "1.5");
    EXPECT_FLOAT_EQ(1.5f, dialog.Records()[kLevelsComposite].gamma);

    // "Red" shows the red record, still neutral; the composite keeps its edits.
    SendDlgItemMessageA(window, D::kChannel, CB_SETCURSEL, 1, 0);
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(D::kChannel, CBN_SELCHANGE), 0);
    EXPECT_EQ(1, dialog.Channel());
    EXPECT_EQ("0 1.00 255 0 255 ", shown());
    EXPECT_EQ(20, dialog.Records()[kLevelsComposite].inputBlack);

    // A drag of the input white handle through the control's mouse messages changes the field,
    // which stores the red record's value.
    HWND histogram = GetDlgItem(window, D::kHistogram);
    RECT client;
    GetClientRect(histogram, &client);
    const RECT white = dialog.Histogram().GetHandleRect(kInputWhiteHandle, client);
    const int32_t x = (white.left + white.right) / 2, y = white.top + 2;
    SendMessageA(histogram, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageA(histogram, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x - 55, y));
    SendMessageA(histogram, WM_LBUTTONUP, 0, MAKELPARAM(x - 55, y));
    EXPECT_EQ("200", Text(window, D::kInputWhite));
    EXPECT_EQ(200, dialog.Records()[kLevelsRed].inputWhite);
    EXPECT_EQ(0, SendMessageA(histogram, WM_KEYDOWN, '7', 0));

    CheckDlgButton(window, D::kApplyToAll, BST_CHECKED);
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    EXPECT_TRUE(dialog.ApplyToAll());
    DestroyWindow(window);
}

namespace {

// What the dialog's modal loop meets on its first timer tick: the fields set, the box set, then
// OK or Cancel.
struct Answer {
    const char* caption;
    int field;
    const char* text;
    bool check;
    int button;
    bool seen = false;
};
Answer* gAnswer = nullptr;

void CALLBACK AnswerDialog(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = FindWindowA("#32770", gAnswer->caption);
    if (!dialog) return;
    KillTimer(nullptr, timer);
    gAnswer->seen = true;
    SetDlgItemTextA(dialog, gAnswer->field, gAnswer->text);
    CheckDlgButton(dialog, 1002, gAnswer->check ? BST_CHECKED : BST_UNCHECKED);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(gAnswer->button, BN_CLICKED), 0);
}

}  // namespace

TEST(FilterConfigure, TheDialogDecidesTheScopeAndTheValues) {
    struct Case {
        const char* file;
        GUID classId;
        Answer answer;
        kvResult expected;
        uint32_t scope;
    } cases[] = {
        {"levels_filter", CLSID_LevelsPlugin, {"Levels", 1051, "20", true, IDOK}, kOk, 2},
        {"levels_filter", CLSID_LevelsPlugin, {"Levels", 1051, "20", true, IDCANCEL}, kNotCompleted, 9},
        {"sharpen_blur_filter",
         KUVO_GUID(0x763A02B5, 0x16B9, 0x40F7, 0x94, 0xE4, 0x7A, 0x97, 0x4A, 0x1F, 0x9A, 0xD0),
         {"Sharpen/Blur", 1045, "-2", false, IDOK},
         kOk,
         1},
    };
    for (Case& c : cases) {
        Library library(c.file);
        ASSERT_TRUE(library.module);
        auto entry = reinterpret_cast<kvoGetObjectFactoryFn>(
            reinterpret_cast<void*>(GetProcAddress(library.module, "kvoGetObjectFactory")));
        kvIObjectFactory* factory = nullptr;
        entry(&factory);
        kvIFilter* filter = nullptr;
        ASSERT_EQ(kOk, factory->CreateInstance(c.classId, IID_kvIFilter, reinterpret_cast<void**>(&filter)));
        SceneLibrary scenes("hemi2_source");
        ComPtr<RecordingHost> host(new RecordingHost);
        ComPtr<kvISceneType> scene(scenes.NewScene(host.Get(), FourCC("2hmi")));
        ASSERT_TRUE(scene);
        const std::vector<uint8_t> picture = TestPicture(64, 128, 3);
        ComPtr<kvIImage> image = NewImage(64, 128, picture);
        ASSERT_EQ(kOk, scene->SetKindImage(FourCC("vsph"), image.Get()));
        ASSERT_EQ(kOk, scene->SetCurrentKind(FourCC("vsph")));
        filter->SetWorkspace(host.Get());
        gAnswer = &c.answer;
        SetTimer(nullptr, 0, 1, &AnswerDialog);
        uint32_t scope = 9;
        EXPECT_EQ(c.expected, filter->Configure(scene.Get(), FourCC("proj"), 0, nullptr, &scope)) << c.file;
        EXPECT_TRUE(c.answer.seen) << c.file;
        EXPECT_EQ(c.scope, scope) << c.file;
        // The dialog's values are what the next Apply uses.
        if (c.expected == kOk) {
            ASSERT_EQ(kOk, filter->Apply(scene.Get(), FourCC("proj"), 0)) << c.file;
            EXPECT_NE(picture, PixelsOf(image.Get())) << c.file;
        }
        filter->Release();
        factory->Release();
    }
}
