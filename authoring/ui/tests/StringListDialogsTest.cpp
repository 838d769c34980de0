// The string-list dialogs from the program's templates, driven through their controls.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "DialogDriver.h"
#include "data/Settings.h"
#include "ui/SmallDialogs.h"
#include "ui/StringListDialogs.h"

namespace kuvo {
namespace {

using testing::DialogDriver;

// Reads the list box while its dialog is still open, in display order. LB_GETTEXT takes no buffer
// size, so the lines of these tests have to fit in 256 characters with their end zero.
std::vector<std::string> ListLines(HWND dialog, int id) {
    std::vector<std::string> lines;
    const int count = int(SendDlgItemMessageA(dialog, id, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char text[256] = {};
        SendDlgItemMessageA(dialog, id, LB_GETTEXT, WPARAM(i), LPARAM(text));
        lines.push_back(text);
    }
    return lines;
}

// Selects exactly these lines of a multiple-selection list.
void SelectLines(HWND dialog, int id, std::vector<int> lines) {
    // Index -1 means all lines: the old selection is cleared first, and an empty set of lines
    // leaves nothing selected.
    SendDlgItemMessageA(dialog, id, LB_SETSEL, FALSE, -1);
    for (int line : lines) SendDlgItemMessageA(dialog, id, LB_SETSEL, TRUE, line);
}

// Answers the text prompt that the dialog opens next with the text, or cancels it.
void AnswerPrompt(DialogDriver& driver, std::string text, std::string* caption = nullptr) {
    // The text is captured by value because the script runs long after this function has returned.
    // The caption is written through the pointer, so its string must live until the prompt has
    // been answered.
    driver.Then([text, caption](HWND prompt) {
        if (caption) {
            char title[128] = {};
            GetWindowTextA(prompt, title, sizeof title);
            *caption = title;
        }
        // An empty text stands for Cancel.
        if (text.empty()) {
            DialogDriver::Press(prompt, IDCANCEL);
            return;
        }
        // Through the edit's own change notification, which enables OK.
        SetDlgItemTextA(prompt, CTextPromptDlg::kEditId, text.c_str());
        DialogDriver::Press(prompt, IDOK);
    });
}

// The removed strings in the order in which the dialog reports them, not in list order.
std::vector<std::string> Removed(const CRemoveStringsDlg& dialog) {
    std::vector<std::string> removed;
    for (int i = 0; i < dialog.GetRemovedCount(); ++i) removed.push_back(dialog.GetRemovedString(i));
    return removed;
}

// Each case starts from x, y, z and compares both sides of the deletion: what the dialog reports
// as removed and what its list still shows.
TEST(StringListDialogs, RemoveStringsReturnsTheDeletedLinesLastFirst) {
    const struct {
        const char* what;
        // Indexes count in the list as it stands at that moment. In "z, then x", {2} removes z
        // from x, y, z, and {0} then removes x from x, y. An inner empty set presses Delete with
        // nothing selected; an outer empty list does not press it here at all.
        std::vector<std::vector<int>> deletions;  // the lines selected before each Delete
        bool selectAll;
        // Lines deleted by one press come out from the bottom up: selecting 1 and 2 gives z, then
        // y.
        std::vector<std::string> removed;
        std::vector<std::string> left;
    } cases[] = {
        {"y and z", {{1, 2}}, false, {"z", "y"}, {"x"}},
        {"z, then x", {{2}, {0}}, false, {"z", "x"}, {"y"}},
        {"nothing selected", {{}}, false, {}, {"x", "y", "z"}},
        {"Select All", {}, true, {"z", "y", "x"}, {}},
    };
    for (const auto& c : cases) {
        DialogDriver driver;
        std::vector<std::string> shown, left;
        driver.Then([&](HWND d) {
            shown = ListLines(d, CRemoveStringsDlg::kListId);
            for (const auto& lines : c.deletions) {
                SelectLines(d, CRemoveStringsDlg::kListId, lines);
                DialogDriver::Press(d, CRemoveStringsDlg::kDeleteId);
            }
            if (c.selectAll) {
                DialogDriver::Press(d, CRemoveStringsDlg::kSelectAllId);
                DialogDriver::Press(d, CRemoveStringsDlg::kDeleteId);
            }
            // Read before OK, since the list box is gone once the dialog has ended.
            left = ListLines(d, CRemoveStringsDlg::kListId);
            DialogDriver::Press(d, IDOK);
        });
        CRemoveStringsDlg dialog("Remove Categories", nullptr);
        for (const char* s : {"x", "y", "z"}) dialog.AddString(s);
        EXPECT_EQ(dialog.DoModal(), IDOK) << c.what;
        EXPECT_EQ(driver.captions, std::vector<std::string>{"Remove Categories"}) << c.what;
        EXPECT_EQ(shown, (std::vector<std::string>{"x", "y", "z"})) << c.what;
        EXPECT_EQ(Removed(dialog), c.removed) << c.what;
        EXPECT_EQ(left, c.left) << c.what;
        // One past the last removed string, and -1 below, must both give an empty string. With z
        // and y removed the first index asked is 2.
        EXPECT_EQ(dialog.GetRemovedString(int(c.removed.size())), "") << c.what;
        EXPECT_EQ(dialog.GetRemovedString(-1), "") << c.what;
    }
}

// A line already deleted in the list does not change the answer: Cancel still returns IDCANCEL.
TEST(StringListDialogs, RemoveStringsCancelled) {
    DialogDriver driver;
    driver.Then([](HWND d) {
        SelectLines(d, CRemoveStringsDlg::kListId, {0});
        DialogDriver::Press(d, CRemoveStringsDlg::kDeleteId);
        DialogDriver::Press(d, IDCANCEL);
    });
    CRemoveStringsDlg dialog("Remove Scene Names", nullptr);
    dialog.AddString("Hall");
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST(StringListDialogs, EditedSuffixesBecomeTheSettingsListWithoutRepeats) {
    DialogDriver driver;
    std::vector<std::string> lines, captions;
    std::string caption;
    driver.Then([&](HWND d) {
        // Each press opens a text prompt on top of this dialog, which the next queued script
        // answers.
        DialogDriver::Press(d, CEditSuffixesDlg::kAddId);
        DialogDriver::Press(d, CEditSuffixesDlg::kAddId);
        DialogDriver::Press(d, CEditSuffixesDlg::kAddId);
        DialogDriver::Press(d, CEditSuffixesDlg::kAddId);  // cancelled: nothing added
        SelectLines(d, CEditSuffixesDlg::kListId, {0});
        DialogDriver::Press(d, CEditSuffixesDlg::kDeleteId);
        lines = ListLines(d, CEditSuffixesDlg::kListId);
        DialogDriver::Press(d, IDOK);
    });
    // Queued after the dialog's own script and in the order of the Add presses, because the
    // scripts are used up in that order: a, b, a, then the cancelled one.
    AnswerPrompt(driver, "a", &caption);
    AnswerPrompt(driver, "b");
    AnswerPrompt(driver, "a");
    AnswerPrompt(driver, "");
    CEditSuffixesDlg dialog(nullptr);
    dialog.AddString("_lo");
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(caption, "New Suffix");
    // The dialog itself keeps the repeated "a"; it is dropped only when the list is stored in the
    // settings.
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(dialog.GetString(3), "");

    Settings settings;
    settings.AddSuffix("No Suffix");
    settings.AddSuffix("_lo");
    // The edited lines replace the old suffixes: "_lo" goes, the second "a" is left out, and "No
    // Suffix" stays first although the dialog never listed it.
    StoreEditedSuffixes(dialog, settings);
    std::vector<std::string> stored;
    for (uint32_t i = 0; i < settings.GetSuffixCount(); ++i) stored.push_back(settings.GetSuffix(i));
    EXPECT_EQ(stored, (std::vector<std::string>{"No Suffix", "a", "b"}));
    // Index 2 is "b", the last suffix stored.
    EXPECT_EQ(settings.GetCurrentSuffix(), 2u);
}

TEST(StringListDialogs, AddTypeNeedsAName) {
    DialogDriver driver;
    std::vector<bool> enabled;
    std::string name;
    driver.Then([&](HWND d) {
        name = DialogDriver::Text(d, CAddTypeDlg::kNameId);
        // Three looks at OK: with the name given beforehand, with the name emptied, and with a new
        // name, hence true, false, true.
        enabled.push_back(DialogDriver::Enabled(d, IDOK));
        SetDlgItemTextA(d, CAddTypeDlg::kNameId, "");
        enabled.push_back(DialogDriver::Enabled(d, IDOK));
        DialogDriver::Press(d, IDOK);  // refused while there is no name
        // This can only reach the result if the refused OK has left the dialog open.
        SetDlgItemTextA(d, CAddTypeDlg::kNameId, "Web JPEG");
        SetDlgItemTextA(d, CAddTypeDlg::kSuffixId, "_web");
        enabled.push_back(DialogDriver::Enabled(d, IDOK));
        DialogDriver::Press(d, IDOK);
    });
    CAddTypeDlg dialog(nullptr);
    // Set before DoModal, the member fills the name field; after OK it holds what the field
    // contained, as the suffix member does.
    dialog.typeName = "Equirectangular Projection";
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(name, "Equirectangular Projection");
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(dialog.typeName, "Web JPEG");
    EXPECT_EQ(dialog.suffix, "_web");
}

}  // namespace
}  // namespace kuvo
