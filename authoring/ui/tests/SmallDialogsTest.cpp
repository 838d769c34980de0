/*
 * Runs three small modal dialogs for real and checks what they answer. Each test queues a script
 * on a DialogDriver before it calls DoModal; the script gets the dialog's window, works its
 * controls, keeps what it saw in locals of the test and ends the dialog. The expectations on those
 * locals therefore stand after DoModal.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "DialogDriver.h"
#include "ui/SmallDialogs.h"

namespace kuvo {
namespace {

using testing::DialogDriver;

// Sent, not posted: the edit has handled the character when this returns, so a script can read the
// state of OK straight after it.
void TypeChar(HWND dialog, int id, char c) { SendMessageA(GetDlgItem(dialog, id), WM_CHAR, WPARAM(c), 1); }

void EmptyLine(HWND dialog, int id) {
    // From 0 to -1 selects the whole text, so a single backspace empties the line however long it
    // is.
    SendDlgItemMessageA(dialog, id, EM_SETSEL, 0, -1);
    TypeChar(dialog, id, '\b');
}

// A key as the dialog's own loop receives it.
void Key(HWND dialog, int id, WPARAM key) { PostMessageA(GetDlgItem(dialog, id), WM_KEYDOWN, key, 1); }

TEST(SmallDialogs, YesAllAnswers) {
    const struct {
        const char* what;
        DialogDriver::Script script;
        // What DoModal must return: 6 is IDYES and 2 is IDCANCEL, while 4 is the id of the button
        // itself. Escape and the close box must answer like Cancel.
        INT_PTR result;
    } cases[] = {
        {"Yes", [](HWND d) { DialogDriver::Press(d, IDYES); }, 6},
        {"Yes All", [](HWND d) { DialogDriver::Press(d, 4); }, 4},
        {"Cancel", [](HWND d) { DialogDriver::Press(d, IDCANCEL); }, 2},
        {"Escape", [](HWND d) { Key(d, IDYES, VK_ESCAPE); }, 2},
        {"close box", [](HWND d) { PostMessageA(d, WM_CLOSE, 0, 0); }, 2},
    };
    for (const auto& c : cases) {
        DialogDriver driver;
        std::string shown;
        driver.Then([&](HWND d) {
            shown = DialogDriver::Text(d, CYesAllDlg::kMessageId);
            c.script(d);
        });
        CYesAllDlg dialog("Scene 1 is modified.\nDelete it anyway?", nullptr);
        EXPECT_EQ(dialog.DoModal(), c.result) << c.what;
        EXPECT_EQ(shown, "Scene 1 is modified.\nDelete it anyway?");
        // Asserted, because the next line indexes the first caption.
        ASSERT_EQ(driver.captions.size(), 1u);
        EXPECT_EQ(driver.captions[0], "Scenewright");
    }
}

TEST(SmallDialogs, EmptyPromptKeepsOkDisabledUntilTyping) {
    DialogDriver driver;
    std::vector<bool> enabled;
    std::string prompt;
    driver.Then([&](HWND d) {
        prompt = DialogDriver::Text(d, CTextPromptDlg::kPromptId);
        enabled.push_back(DialogDriver::Enabled(d, IDOK));
        // Enter while OK is disabled does not end it.
        SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        TypeChar(d, CTextPromptDlg::kEditId, 'O');
        enabled.push_back(DialogDriver::Enabled(d, IDOK));
        EmptyLine(d, CTextPromptDlg::kEditId);
        enabled.push_back(DialogDriver::Enabled(d, IDOK));
        // The line was emptied before, so the 'O' typed earlier does not count and the result is
        // "Outdoor", not "OOutdoor".
        for (char c : std::string("Outdoor")) TypeChar(d, CTextPromptDlg::kEditId, c);
        DialogDriver::Press(d, IDOK);
    });
    CTextPromptDlg dialog("Category name:", "", "New Category", nullptr);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(driver.captions, std::vector<std::string>{"New Category"});
    EXPECT_EQ(prompt, "Category name:");
    EXPECT_EQ(enabled, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(dialog.GetText(), "Outdoor");
}

TEST(SmallDialogs, PromptCancelKeepsTheInitialText) {
    DialogDriver driver;
    bool enabled = false;
    std::string line;
    driver.Then([&](HWND d) {
        enabled = DialogDriver::Enabled(d, IDOK);
        line = DialogDriver::Text(d, CTextPromptDlg::kEditId);
        // Changes the line before Escape, so that GetText can only give "Scene 3" if cancelling
        // drops the edit.
        DialogDriver::Type(d, CTextPromptDlg::kEditId, "Changed");
        Key(d, CTextPromptDlg::kEditId, VK_ESCAPE);
    });
    CTextPromptDlg dialog("Scene name:", "Scene 3", "Rename Scene", nullptr);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(line, "Scene 3");
    EXPECT_EQ(dialog.GetText(), "Scene 3");
}

TEST(SmallDialogs, SceneTypeChoiceWithoutTypesAnswersNoSelection) {
    DialogDriver driver;
    // Starts at -1, so that the expected 0 proves the script has asked the list.
    int entries = -1;
    driver.Then([&](HWND d) {
        entries = int(SendDlgItemMessageA(d, CSelectSceneTypeDlg::kListId, CB_GETCOUNT, 0, 0));
        DialogDriver::Press(d, IDOK);
    });
    // With no types OK still ends the dialog with IDOK, so a caller has to check the selection for
    // -1 as well.
    CSelectSceneTypeDlg dialog(nullptr, 0, nullptr);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(driver.captions, std::vector<std::string>{"Select Scene Type"});
    EXPECT_EQ(entries, 0);
    EXPECT_EQ(dialog.GetSelection(), -1);
}

}  // namespace
}  // namespace kuvo
