// Dialogs from templates driven with real keys and clicks: Escape and Enter, data exchange with
// its range check, modeless dialogs, and the system's file dialog with a child template.
#include <gtest/gtest.h>

#include <string>

#include "DialogDriver.h"
#include "TestFrame.h"
#include "TestSupport.h"
// The system file dialog's control ids.
#include <dlgs.h>

using namespace kuvo;
using namespace kuvo::mfctest;
using kuvo::testing::DialogDriver;

namespace {

class NumberDialog : public CDialog {
public:
    NumberDialog() : CDialog(IDD_TEST_NUMBER) {}
    int value = 5;
    int initialised = 0;
    BOOL OnInitDialog() override {
        ++initialised;
        return CDialog::OnInitDialog();
    }
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Text(dx, IDC_TEST_NUMBER, value);
        DDV_MinMaxInt(dx, value, 1, 10);
    }
};

// A key as the user gives it: to the control with the focus, through the dialog's loop.
void Key(HWND dialog, UINT key) {
    HWND focus = GetFocus();
    if (!focus || (focus != dialog && !IsChild(dialog, focus))) focus = dialog;
    PostMessageA(focus, WM_KEYDOWN, key, 1);
    PostMessageA(focus, WM_KEYUP, key, 0xC0000001);
}

TEST(Dialog, EscapeGivesCancelAndEnterGivesOK) {
    App();
    struct Case {
        UINT key;
        INT_PTR result;
    } cases[] = {{VK_ESCAPE, IDCANCEL}, {VK_RETURN, IDOK}};
    for (const Case& c : cases) {
        DialogDriver driver;
        driver.Then([&](HWND dialog) { Key(dialog, c.key); });
        NumberDialog dialog;
        EXPECT_EQ(dialog.DoModal(), c.result) << "key " << c.key;
        EXPECT_EQ(dialog.initialised, 1);
        EXPECT_EQ(dialog.m_hWnd, nullptr);  // unbound once gone
    }
    EXPECT_EQ(IDCANCEL, 2);
}

TEST(Dialog, DataExchangeChecksTheRangeAndKeepsTheDialogOpen) {
    App();
    DialogDriver driver;
    std::string shown;
    NumberDialog dialog;
    driver.Then([&](HWND d) {
        EXPECT_EQ(DialogDriver::Text(d, IDC_TEST_NUMBER), "5");  // the member went in
        DialogDriver::Type(d, IDC_TEST_NUMBER, "42");
        DialogDriver::Press(d, IDOK);  // the range message runs inside
        EXPECT_TRUE(IsWindow(d));
        EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_TEST_NUMBER));
        DialogDriver::Type(d, IDC_TEST_NUMBER, "x");
        DialogDriver::Press(d, IDOK);  // not a number
        EXPECT_TRUE(IsWindow(d));
        DialogDriver::Type(d, IDC_TEST_NUMBER, "7");
        DialogDriver::Press(d, IDOK);
    });
    driver.Then([&](HWND box) {
        char text[256] = {};
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        shown = text;
        char caption[64] = {};
        GetWindowTextA(box, caption, sizeof caption);
        EXPECT_STREQ(caption, "Kuvo Test Frame");  // the application's title
        DialogDriver::Press(box, IDOK);
    });
    driver.Then([&](HWND box) { DialogDriver::Press(box, IDOK); });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.value, 7);
    EXPECT_EQ(shown, "Please enter an integer between 1 and 10.");
}

TEST(Dialog, ModelessDialogEndsWithItsWindow) {
    App();
    NumberDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_TEST_NUMBER));
    HWND window = dialog.m_hWnd;
    EXPECT_EQ(CWnd::FromHandlePermanent(window), &dialog);
    EXPECT_EQ(dialog.initialised, 1);
    // Cancel of a modeless dialog destroys it.
    SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(window), nullptr);
}

TEST(Dialog, MessageBoxIsCaptionedWithTheApplicationTitle) {
    App();
    DialogDriver driver;
    std::string caption;
    driver.Then([&](HWND box) {
        char text[64] = {};
        GetWindowTextA(box, text, sizeof text);
        caption = text;
        DialogDriver::Press(box, IDNO);
    });
    EXPECT_EQ(AfxMessageBox("Sure?", MB_YESNO), IDNO);
    EXPECT_EQ(caption, "Kuvo Test Frame");
}

// The file dialog with the child template, as the Open and Save dialogs use it.
class ChildTemplateDialog : public CFileDialog {
public:
    ChildTemplateDialog(char* buffer, DWORD size)
        : CFileDialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT,
                      "Text Files|*.txt;|All Files|*.*||") {
        m_ofn.Flags |= OFN_ENABLETEMPLATE;
        m_ofn.Flags &= ~DWORD(OFN_ENABLESIZING);
        m_ofn.lpTemplateName = MAKEINTRESOURCEA(IDD_TEST_FILE_CHILD);
        m_ofn.lpstrFile = buffer;
        m_ofn.nMaxFile = size;
    }
    int initDialog = 0, initDone = 0, refusals = 0, typeChanges = 0;
    bool allFound = true;
    std::string missing;
    RECT cancelBefore{}, cancelAfter{}, typesAfter{}, listAfter{};
    bool hiddenAfter = false;

    BOOL OnInitDialog() override {
        ++initDialog;
        CheckDlgButton(IDC_TEST_PREVIEWS, BST_CHECKED);
        return CFileDialog::OnInitDialog();
    }
    void OnInitDone() override {
        ++initDone;
        CWnd* system = GetParent();
        for (int id : {lst1, cmb1, edt1, stc3, stc2, IDOK, IDCANCEL}) {
            if (!GetSystemControl(id)) {
                allFound = false;
                missing += std::to_string(id) + " ";
            }
        }
        if (!allFound) {
            // A test that cannot go on must not leave the dialog waiting for a user.
            EndDialog(IDCANCEL);
            return;
        }
        // Hide the name box, its label, the type label and OK; move Cancel and the type list.
        for (int id : {edt1, stc3, stc2, IDOK}) GetSystemControl(id)->ShowWindow(SW_HIDE);
        CWnd* cancel = GetSystemControl(IDCANCEL);
        cancel->GetWindowRect(&cancelBefore);
        system->ScreenToClient(&cancelBefore);
        cancel->SetWindowPos(nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        cancel->GetWindowRect(&cancelAfter);
        system->ScreenToClient(&cancelAfter);
        CWnd* types = GetSystemControl(cmb1);
        CWnd* list = GetSystemControl(lst1);
        list->SetWindowPos(nullptr, 0, 0, 300, 100, SWP_NOMOVE | SWP_NOZORDER);
        list->GetWindowRect(&listAfter);
        types->SetWindowPos(nullptr, 100, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        types->GetWindowRect(&typesAfter);
        system->ScreenToClient(&typesAfter);
        // The dialog itself is not shown yet: the controls' own styles tell.
        auto shown = [&](int id) { return (GetSystemControl(id)->GetStyle() & WS_VISIBLE) != 0; };
        hiddenAfter =
            !shown(edt1) && !shown(stc3) && !shown(stc2) && !shown(IDOK) && shown(lst1) && shown(IDCANCEL);
        // The name the user would type, then OK (the system dialog's own button).
        SetControlText(edt1, "chosen.txt");
        system->PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                            reinterpret_cast<LPARAM>(system->GetDlgItem(IDOK)->m_hWnd));
    }
    BOOL OnFileNameOK() override {
        // The first OK is refused and the dialog stays; the second one goes through.
        if (refusals++ == 0) {
            GetParent()->PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                                     reinterpret_cast<LPARAM>(GetParent()->GetDlgItem(IDOK)->m_hWnd));
            return TRUE;
        }
        return FALSE;
    }
    void OnTypeChange() override { ++typeChanges; }
};

TEST(FileDialog, ChildTemplateFindsHidesAndMovesTheSystemControls) {
    App();
    kuvo::testing::ScratchDir dir("file_dialog");
    SetCurrentDirectoryA(dir.Path().c_str());
    static char buffer[26000];
    lstrcpyA(buffer, (dir.Path() + "\\junk.jnk").c_str());
    ChildTemplateDialog dialog(buffer, sizeof buffer);
    const INT_PTR result = dialog.DoModal();
    EXPECT_EQ(dialog.initDialog, 1);
    EXPECT_EQ(dialog.initDone, 1);
    EXPECT_TRUE(dialog.allFound) << "missing: " << dialog.missing;
    EXPECT_TRUE(dialog.hiddenAfter);
    EXPECT_EQ(dialog.cancelAfter.left, 10);
    EXPECT_EQ(dialog.cancelAfter.top, 10);
    EXPECT_EQ(dialog.cancelAfter.right - dialog.cancelAfter.left,
              dialog.cancelBefore.right - dialog.cancelBefore.left);
    EXPECT_EQ(dialog.typesAfter.left, 100);
    EXPECT_EQ(dialog.listAfter.right - dialog.listAfter.left, 300);
    EXPECT_EQ(dialog.refusals, 2);
    EXPECT_EQ(result, IDOK);
    // The caller's buffer holds the answer.
    EXPECT_EQ(dialog.m_ofn.lpstrFile, buffer);
    EXPECT_EQ(dialog.GetFileName(), CString("chosen.txt"));
    EXPECT_EQ(dialog.GetFileExt(), CString("txt"));
    EXPECT_EQ(dialog.GetFileTitle(), CString("chosen"));
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    SetCurrentDirectoryA(kuvo::testing::ExeDir().c_str());
}

TEST(FileDialog, EndingFromTheChildAndCancel) {
    App();
    struct Ending : CFileDialog {
        int result;
        explicit Ending(int r) : CFileDialog(TRUE), result(r) {}
        void OnInitDone() override { EndDialog(result); }
    };
    for (int wanted : {IDCANCEL, IDOK}) {
        Ending dialog(wanted);
        EXPECT_EQ(dialog.DoModal(), wanted == IDOK ? IDOK : IDCANCEL);
    }
}

}  // namespace
