/*
 * Runs the mixer, plug-in list and preferences dialogs for real and checks what they show, return
 * and store. Steps are queued on a DialogDriver before DoModal, and each step receives the next
 * dialog or message box that opens, so the queue has to match the order of the windows. The steps
 * record texts and button states into locals, which are compared once the dialog has closed. The
 * tests share one workspace, so scenes and hooks that a test sets up have to be undone before the
 * next one.
 */
#include <gtest/gtest.h>
#include <windows.h>
// The common controls' declarations need the types above.
#include <commctrl.h>

#include "DialogDriver.h"
#include "OpenRoadTesting.h"
#include "TestSupport.h"
#include "ui/AboutPluginsDlg.h"
#include "ui/MixerDialogs.h"
#include "ui/PrefsDlg.h"

namespace kuvo {
namespace {

using testing::DialogDriver;
using testing::TestWorkspace;

// Windows gives the text of a message box the control id 0xFFFF.
std::string MessageText(HWND box) { return DialogDriver::Text(box, 0xFFFF); }

// Opens n flat scenes and selects exactly them; closes them again when it goes.
struct SelectedScenes {
    explicit SelectedScenes(int n) {
        Workspace* w = TestWorkspace();
        for (int i = 0; i < n; ++i) {
            ComPtr<kvISceneType> scene(w->CreateScene(FourCC("flat"), "Exposure " + std::to_string(i)));
            // A fatal ASSERT cannot be used in a constructor, so a scene that fails to open is
            // reported here and skipped by the null checks.
            EXPECT_TRUE(scene);
            if (scene) w->SelectScenes(scene.Get(), 1);
            scenes.push_back(scene);
        }
    }
    // Declared ahead of the dialogs in the tests, so it is destroyed after them and no open dialog
    // loses its scenes.
    ~SelectedScenes() {
        for (auto& s : scenes)
            if (s) TestWorkspace()->CloseScenes(s.Get());
    }
    std::vector<ComPtr<kvISceneType>> scenes;
};

TEST(MixerDialogs, CountRangeOfADeclaredMinimumOfZeroStartsAtOne) {
    const struct {
        uint32_t min, max;
        int64_t count;
        uint32_t clamped;
    } cases[] = {{2, 5, 8, 5}, {2, 5, 1, 2}, {2, 5, 3, 3}, {0, 4, 0, 1},
                 {0, 0, 7, 1}, {3, 1, 2, 3}, {2, 6, -4, 2}};
    // A minimum of 0 is raised to 1, so a count of 0 in 0..4 gives 1. A maximum below the minimum
    // is raised to it: 3..1 becomes 3..3 and a count of 2 gives 3. Counts are signed, so -4 in
    // 2..6 ends at 2 and does not wrap to a huge number.
    for (const auto& c : cases) {
        const MixCountRange range = MixCountRange::From(c.min, c.max);
        EXPECT_EQ(range.Clamp(c.count), c.clamped) << c.min << ".." << c.max << " " << c.count;
        EXPECT_GE(range.minimum, 1u);
        EXPECT_GE(range.maximum, range.minimum);
    }
}

TEST(MixerDialogs, SelectMixerShowsTheClampedCountAndRefusesCountsThatDoNotDivide) {
    Workspace* w = TestWorkspace();
    ASSERT_GE(w->GetMixerCount(), 1u);
    SelectedScenes six(6);
    ASSERT_EQ(w->GetSelectedSceneCount(), 6u);
    // Six scenes are selected: a count of 3 makes two mixes and 2 makes three, while 4 leaves two
    // scenes over and is refused.
    const struct {
        int32_t remembered;
        std::string typed;
        INT_PTR result;
        int32_t count;
        bool refused;
    } cases[] = {
        {8, "", IDOK, 6, false},  // the real mixer takes 2 to 6: 8 shows as 6, six in one mix
        {2, "4", IDCANCEL, 4, true},
        {2, "3", IDOK, 3, false},
        {2, "2", IDOK, 2, false},
    };
    for (const auto& c : cases) {
        DialogDriver driver;
        std::string shown, refusal;
        std::string mixerName;
        // A refused OK opens its message box inside the Press call. The second queued step answers
        // that box, and then this step goes on.
        driver.Then([&](HWND d) {
            shown = DialogDriver::Text(d, CSelectMixerDlg::kCountId);
            mixerName = DialogDriver::Text(d, CSelectMixerDlg::kListId);
            if (!c.typed.empty()) DialogDriver::Type(d, CSelectMixerDlg::kCountId, c.typed);
            DialogDriver::Press(d, IDOK);
            // A refusal leaves the dialog open, so it has to be cancelled or DoModal would not
            // return.
            if (c.refused) DialogDriver::Press(d, IDCANCEL);
        });
        // Queued just for the refused case, as no second window opens in the others.
        if (c.refused)
            driver.Then([&](HWND box) {
                refusal = MessageText(box);
                DialogDriver::Press(box, IDOK);
            });
        CSelectMixerDlg dialog(w, nullptr);
        dialog.mixerIndex = 5;  // beyond the list: the last mixer
        dialog.count = c.remembered;
        EXPECT_EQ(dialog.DoModal(), c.result) << c.typed;
        EXPECT_EQ(shown, std::to_string(std::min(c.remembered, 6))) << c.typed;
        EXPECT_FALSE(mixerName.empty());
        // The typed count is kept even when it was refused and the dialog cancelled: the second
        // case ends with 4, not the remembered 2.
        EXPECT_EQ(dialog.count, c.count) << c.typed;
        EXPECT_EQ(dialog.mixerIndex, int32_t(w->GetMixerCount()) - 1);
        EXPECT_EQ(refusal,
                  c.refused ? "The number of scenes selected must be\na multiple of the number of scenes to "
                              "mix."
                            : "")
            << c.typed;
    }
}

TEST(MixerDialogs, MixingShowsProgressAndAConfirmedCancelStandsUntilTheEnd) {
    Workspace* w = TestWorkspace();
    SelectedScenes two(2);
    DialogDriver driver;
    std::vector<std::string> texts;
    std::vector<bool> answers;
    int percent = -1;
    std::string error, question;
    CMixingDlg dialog(w, 0, 2, nullptr);
    driver.Then([&](HWND d) {
        // The task's reports as the task thread makes them; the posted repaint is handled here.
        answers.push_back(dialog.OnProgress("Mixing Exposure 0", 40));
        SendMessageA(d, CMixingDlg::kProgressMessage, 0, 0);
        texts.push_back(DialogDriver::Text(d, CMixingDlg::kTextId));
        // Read after the first report, so 40 is expected although later reports carry 60, 80 and
        // 0.
        percent = int(SendDlgItemMessageA(d, CMixingDlg::kProgressId, PBM_GETPOS, 0, 0));
        // Cancel asks first; No changes nothing.
        DialogDriver::Press(d, IDCANCEL);
        // The first question was answered No, so this report is still told to go on.
        answers.push_back(dialog.OnProgress("Mixing Exposure 1", 60));
        DialogDriver::Press(d, IDCANCEL);
        // After the confirmed cancel a repaint shows the waiting text in place of the last report.
        SendMessageA(d, CMixingDlg::kProgressMessage, 0, 0);
        texts.push_back(DialogDriver::Text(d, CMixingDlg::kTextId));
        // Confirmed: every further report asks to stop, an empty one too.
        answers.push_back(dialog.OnProgress("Mixing Exposure 1", 80));
        answers.push_back(dialog.OnProgress("", 0));
        EXPECT_TRUE(dialog.CancelRequested());
        // A confirmed cancel does not close the dialog by itself; the task's end does, here
        // reported by hand.
        dialog.OnTaskFinished(kFail, nullptr);
    });
    // The two Cancel presses each open a question: this step answers the first with No, the next
    // one answers the second with Yes.
    driver.Then([&](HWND box) {
        question = MessageText(box);
        DialogDriver::Press(box, IDNO);
    });
    driver.Then([&](HWND box) { DialogDriver::Press(box, IDYES); });
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_EQ(question, "Are you sure you want to cancel this operation?");
    EXPECT_EQ(texts, (std::vector<std::string>{"Mixing Exposure 0", "Cancelled. Please wait."}));
    EXPECT_EQ(percent, 40);
    // In order: the first report, the one after No, then the two after Yes.
    EXPECT_EQ(answers, (std::vector<bool>{true, true, false, false}));
    EXPECT_TRUE(error.empty());
    // Let the queued combine end before the scenes go.
    for (int i = 0; i < 200 && w->GetTaskCount(nullptr) > 0; ++i) Sleep(25);
}

TEST(MixerDialogs, MixingEndsWithTheFailureTextOrByItselfWhenNothingWasQueued) {
    Workspace* w = TestWorkspace();
    {
        // Nothing selected: nothing is queued and no task will end the dialog, so it ends.
        DialogDriver driver;
        CMixingDlg dialog(w, 0, 2, nullptr);
        // The step does nothing, which shows that the dialog closes without help.
        driver.Then([&](HWND) {});
        EXPECT_EQ(dialog.DoModal(), 2);
    }
    SelectedScenes two(2);
    // Pairs a task's result with the dialog's: success gives 1, failure and an uncompleted task
    // give 2.
    for (const auto& c : {std::make_pair(int32_t(kFail), 2), std::make_pair(int32_t(kOk), 1),
                          std::make_pair(int32_t(kNotCompleted), 2)}) {
        DialogDriver driver;
        std::string shown;
        CMixingDlg dialog(w, 0, 2, nullptr);
        const String text("Mixing Exposure 0 failed. Error 0x80000000");
        // The text is passed with each result, success too, so the check below also shows that
        // success does not display it.
        driver.Then([&](HWND) { dialog.OnTaskFinished(c.first, &text); });
        // Negative results are the ones that bring up a message box, so the answering step is
        // queued for those alone.
        if (c.first < 0)
            driver.Then([&](HWND box) {
                shown = MessageText(box);
                DialogDriver::Press(box, IDOK);
            });
        EXPECT_EQ(dialog.DoModal(), c.second);
        EXPECT_EQ(shown, c.first < 0 ? text : String());
        for (int i = 0; i < 200 && w->GetTaskCount(nullptr) > 0; ++i) Sleep(25);
    }
}

TEST(PluginLists, KindPrefixesAndFinalDotsDropped) {
    const struct {
        const GUID* kind;
        const char* name;
        PrefixStyle style;
        const char* line;
    } cases[] = {
        {&IID_kvIFilter, "Levels...", PrefixStyle::kAboutList, "Filter -  Levels"},
        {&IID_kvIFilter, "Levels...", PrefixStyle::kPreferencesList, "Filter -  Levels"},
        {&IID_kvIImageMixer, "HDR", PrefixStyle::kAboutList, "Image Mixer - HDR"},
        {&IID_kvIImageMixer, "HDR", PrefixStyle::kPreferencesList, "Image Mixer -HDR"},
        {&IID_kvIExporterPlugin, "Native", PrefixStyle::kAboutList, "Exporter - Native"},
        {&IID_kvIWarp, "Lens..", PrefixStyle::kAboutList, "Warp - Lens.."},
        {&IID_kvIUnknown, "Other...", PrefixStyle::kAboutList, "Other"},
    };
    // Exactly three final dots are cut: "Levels..." loses them, "Lens.." keeps its two. The styles
    // differ for image mixers, where the preferences list has no space after the dash, and an
    // unknown kind gets no prefix.
    for (const auto& c : cases) EXPECT_EQ(PluginLineText(*c.kind, c.name, c.style), c.line) << c.line;
}

// Reads one column of a list view from top to bottom, so a row has the same index in the results
// for different columns. Texts longer than 255 characters are cut to the buffer. It has to run
// while the dialog is open.
std::vector<std::string> ListTexts(HWND list, int column = 0) {
    std::vector<std::string> lines;
    const int n = int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        char text[256] = {};
        LVITEMA item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        // The row travels in wParam, so item.iItem is not needed.
        SendMessageA(list, LVM_GETITEMTEXTA, WPARAM(i), LPARAM(&item));
        lines.push_back(text);
    }
    return lines;
}

// Selects and focuses a row, or clears both when the row is negative: index -1 addresses all
// items, and a state of 0 under the same mask switches the two bits off.
void SelectRow(HWND list, int row) {
    LVITEMA state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = row >= 0 ? LVIS_SELECTED | LVIS_FOCUSED : 0;
    SendMessageA(list, LVM_SETITEMSTATE, WPARAM(row >= 0 ? row : -1), LPARAM(&state));
}

TEST(AboutPlugins, ListsEveryClassAndEnablesAboutForASelection) {
    Workspace* w = TestWorkspace();
    DialogDriver driver;
    std::vector<std::string> lines;
    std::vector<bool> about;
    int shown = 0;
    // Replaces the display of the about image with a counter, so no further window opens that the
    // driver would have to answer.
    CAboutPluginsDlg::ShowImage() = [&](const Pixmap& image, const char* caption, HWND) {
        EXPECT_GT(image.GetWidth(), 0);
        EXPECT_STREQ(caption, "About Plug-in");
        ++shown;
    };
    driver.Then([&](HWND d) {
        HWND list = GetDlgItem(d, CAboutPluginsDlg::kListId);
        lines = ListTexts(list);
        about.push_back(DialogDriver::Enabled(d, CAboutPluginsDlg::kAboutId));
        // A double click with nothing selected does nothing.
        NMITEMACTIVATE click{};
        click.hdr.hwndFrom = list;
        click.hdr.idFrom = CAboutPluginsDlg::kListId;
        click.hdr.code = NM_DBLCLK;
        click.iItem = -1;
        // If this double click opened an image, the count at the end would be 2 instead of 1.
        SendMessageA(d, WM_NOTIFY, CAboutPluginsDlg::kListId, LPARAM(&click));
        SelectRow(list, 0);
        about.push_back(DialogDriver::Enabled(d, CAboutPluginsDlg::kAboutId));
        DialogDriver::Press(d, CAboutPluginsDlg::kAboutId);
        // Clearing the selection has to disable the button again, which the third reading checks.
        SelectRow(list, -1);
        about.push_back(DialogDriver::Enabled(d, CAboutPluginsDlg::kAboutId));
        DialogDriver::Press(d, IDOK);
    });
    CAboutPluginsDlg dialog(w, nullptr);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // The hook captures this test's locals by reference, so it has to be removed before they go.
    CAboutPluginsDlg::ShowImage() = nullptr;
    EXPECT_EQ(driver.captions, std::vector<std::string>{"About Plugins"});
    EXPECT_EQ(lines.size(), size_t(w->GetPluginCount()));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Filter -  Levels"), lines.end());
    // The size is checked first because it is unsigned: a two-letter line would turn 2 - 3 into a
    // huge offset and make substr throw.
    for (const std::string& line : lines)
        EXPECT_NE(line.substr(line.size() >= 3 ? line.size() - 3 : 0), "...");
    EXPECT_EQ(about, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(shown, 1);  // the plug-in base draws every plug-in's about image
}

// Finds the first row whose text matches exactly; -1 means none, so callers test the sign before
// they use it as an index.
int RowOf(const std::vector<std::string>& rows, const std::string& text) {
    auto at = std::find(rows.begin(), rows.end(), text);
    return at == rows.end() ? -1 : int(at - rows.begin());
}

TEST(Preferences, ApplyThenCancelKeepsWhatWasApplied) {
    Workspace* w = TestWorkspace();
    Settings settings;
    settings.autoStitchOnLoad = 1;
    DialogDriver driver;
    std::vector<bool> apply;
    std::vector<std::string> autoRows, autoChoices;
    std::string naRow, naChoice, stitcherRow;
    CPrefsDlg dialog(w, &settings, nullptr);
    driver.Then([&](HWND d) {
        apply.push_back(DialogDriver::Enabled(d, CPrefsDlg::kApplyId));
        // The Application page is the one shown first.
        HWND page = dialog.Page(0)->m_hWnd;
        ASSERT_TRUE(page);
        EXPECT_TRUE(GetWindowLongA(page, GWL_STYLE) & WS_VISIBLE);
        // The same text again is no change.
        SetDlgItemTextA(page, CAppPrefsPage::kNameTextId, "Scene ");
        apply.push_back(DialogDriver::Enabled(d, CPrefsDlg::kApplyId));
        // BM_SETCHECK changes the mark without telling the page, so the press after it delivers
        // the click.
        SendDlgItemMessageA(page, CAppPrefsPage::kAutoStitchId, BM_SETCHECK, BST_UNCHECKED, 0);
        DialogDriver::Press(page, CAppPrefsPage::kAutoStitchId);
        apply.push_back(DialogDriver::Enabled(d, CPrefsDlg::kApplyId));
        DialogDriver::Press(d, CPrefsDlg::kApplyId);
        apply.push_back(DialogDriver::Enabled(d, CPrefsDlg::kApplyId));

        // The Auto Stitch page: a scene type without a stitcher shows N/A.
        HWND tab = GetDlgItem(d, CPrefsDlg::kTabId);
        SendMessageA(tab, TCM_SETCURSEL, 1, 0);
        NMHDR change{tab, UINT_PTR(CPrefsDlg::kTabId), UINT(TCN_SELCHANGE)};
        SendMessageA(d, WM_NOTIFY, CPrefsDlg::kTabId, LPARAM(&change));
        HWND stitch = dialog.Page(1)->m_hWnd;
        ASSERT_TRUE(stitch);
        EXPECT_TRUE(GetWindowLongA(stitch, GWL_STYLE) & WS_VISIBLE);
        // Changing the tab has to hide the first page as well as show the second.
        EXPECT_FALSE(GetWindowLongA(page, GWL_STYLE) & WS_VISIBLE);
        HWND list = GetDlgItem(stitch, CPreferredChoicePage::kListId);
        autoRows = ListTexts(list);
        const std::vector<std::string> choices = ListTexts(list, 1);
        const int flat = RowOf(autoRows, "1-Shot Flat Images");
        if (flat >= 0) naRow = choices[size_t(flat)];
        const int two = RowOf(autoRows, "2-Shot Fisheye");
        if (two >= 0) stitcherRow = choices[size_t(two)];
        if (flat >= 0) {
            // Picks the scene type by its row in the list, which relies on the combo box having
            // the same order. The CBN_SELENDOK sent next tells the page of the choice, and the
            // other box is read after that.
            DialogDriver::Choose(stitch, 1064, flat);
            SendMessageA(stitch, WM_COMMAND, MAKEWPARAM(1064, CBN_SELENDOK),
                         LPARAM(GetDlgItem(stitch, 1064)));
            naChoice = DialogDriver::Text(stitch, 1065);
        }
        // Choosing the choice shown again is no change.
        if (two >= 0) {
            DialogDriver::Choose(stitch, 1064, two);
            SendMessageA(stitch, WM_COMMAND, MAKEWPARAM(1064, CBN_SELENDOK),
                         LPARAM(GetDlgItem(stitch, 1064)));
            // Choosing entry 0 is expected to repeat what the box already shows, so Apply has to
            // stay disabled.
            DialogDriver::Choose(stitch, 1065, 0);
            SendMessageA(stitch, WM_COMMAND, MAKEWPARAM(1065, CBN_SELENDOK),
                         LPARAM(GetDlgItem(stitch, 1065)));
        }
        apply.push_back(DialogDriver::Enabled(d, CPrefsDlg::kApplyId));
        // A further change, not applied, is lost with Cancel.
        SendMessageA(tab, TCM_SETCURSEL, 0, 0);
        // The same notification serves again, since it names the tab control and not the page
        // chosen.
        SendMessageA(d, WM_NOTIFY, CPrefsDlg::kTabId, LPARAM(&change));
        DialogDriver::Press(page, CAppPrefsPage::kFileNamesId);
        apply.push_back(DialogDriver::Enabled(d, CPrefsDlg::kApplyId));
        DialogDriver::Press(d, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // In order: on opening, after the same text, after the changed check box, after Apply, after
    // the repeated stitcher choice, and after the change that Cancel drops.
    EXPECT_EQ(apply, (std::vector<bool>{false, false, true, false, false, true}));
    EXPECT_EQ(settings.autoStitchOnLoad, 0);      // applied
    EXPECT_EQ(settings.namesFromSourceFiles, 0);  // not applied
    EXPECT_EQ(naRow, "N/A");
    EXPECT_EQ(naChoice, "N/A");
    // An empty text means the row was not found, and it would pass the comparison with "N/A"
    // below, so it is ruled out first.
    EXPECT_FALSE(stitcherRow.empty());
    EXPECT_NE(stitcherRow, "N/A") << TestWorkspace()->GetAutoStitcherCount(FourCC("2hmi"));
    // Looking at the choices and picking the current one again must not store a preference.
    EXPECT_TRUE(settings.preferredAutoStitchers.empty());
}

}  // namespace
}  // namespace kuvo
