/*
 * Works the system's open dialog with the application's own panel in it and checks which scene
 * type, slots and buttons it shows. A run queues a step on the dialog driver and then enters the
 * modal call; inside it the step types names and presses buttons, the visible state is copied out,
 * and Open or Cancel ends the dialog. Results are therefore read in two places: control states
 * from that copy, and the chosen category, type and loaders from the dialog object afterwards.
 * Each dialog gets settings of its own, so no remembered type passes from one case to the next.
 */
#include <gtest/gtest.h>
#include <windows.h>
// The common dialogs' declarations need the types above.
#include <commdlg.h>
#include <dlgs.h>

#include <functional>

#include "DialogDriver.h"
#include "OpenRoadTesting.h"
#include "TestSupport.h"
#include "ui/OpenDlg.h"

namespace kuvo {
namespace {

using testing::DialogDriver;
using testing::TestWorkspace;

// The system dialog's file-name control (Wine's combo box 1148, the edit box 1152 elsewhere).
HWND NameBox(HWND system) {
    HWND box = GetDlgItem(system, edt1);
    return box ? box : GetDlgItem(system, cmb13);
}

// What a user does in the dialog: types names into the (hidden) name box and presses the
// system's OK, which is what a double click in the file list does too.
void OpenTyped(HWND system, const std::string& names) {
    SetWindowTextA(NameBox(system), names.c_str());
    // Sent, not posted, so the dialog has dealt with the press by the time this returns and a step
    // can look at the slots at once.
    SendMessageA(system, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(system, IDOK)));
}

void AddTyped(HWND system, const std::string& names) {
    SetWindowTextA(NameBox(system), names.c_str());
    HWND panel = testing::FindChildWithControl(system, COpenDlg::kAddFilesId);
    DialogDriver::Press(panel, COpenDlg::kAddFilesId);
}

std::string PathOf(COpenDlg& dialog, int slot);

// The controls' state is copied here while the dialog is still open, since its windows are gone
// once DoModal returns; the result alone is filled in afterwards.
struct DialogRun {
    std::vector<std::string> slots;
    std::string sceneTypeShown;
    int sceneTypeCount = 0;
    bool openEnabled = false;
    INT_PTR result = 0;
};

// Runs the dialog: the step works it, then Open (when every slot is filled) or Cancel ends it;
// what the dialog showed just before is returned.
DialogRun RunDialog(COpenDlg& dialog, const std::function<void(HWND, COpenDlg&)>& step, bool open = true) {
    DialogDriver driver;
    DialogRun run;
    // Only queued here; it runs inside DoModal below, so what it captures by reference is still
    // alive.
    driver.Then([&](HWND system) {
        HWND panel = testing::FindChildWithControl(system, COpenDlg::kOpenId);
        step(system, dialog);
        for (int i = 0; i < dialog.Strip().GetSlotCount(); ++i) run.slots.push_back(PathOf(dialog, i));
        run.sceneTypeShown = DialogDriver::Text(panel, COpenDlg::kSceneTypeId);
        char text[128] = {};
        // The chosen entry's text is read from the list by index. The buffer starts zeroed, so it
        // gives an empty string if no text is copied.
        const int chosen = DialogDriver::Chosen(panel, COpenDlg::kSceneTypeId);
        SendDlgItemMessageA(panel, COpenDlg::kSceneTypeId, CB_GETLBTEXT, WPARAM(chosen), LPARAM(text));
        run.sceneTypeShown = text;
        run.sceneTypeCount = int(SendDlgItemMessageA(panel, COpenDlg::kSceneTypeId, CB_GETCOUNT, 0, 0));
        run.openEnabled = DialogDriver::Enabled(panel, COpenDlg::kOpenId);
        // One of the two must be pressed on every path, or DoModal would not return. Passing false
        // for open means Cancel even when every slot is filled.
        if (open && run.openEnabled)
            DialogDriver::Press(panel, COpenDlg::kOpenId);
        else
            DialogDriver::Press(system, IDCANCEL);
    });
    run.result = dialog.DoModal();
    return run;
}

std::string PathOf(COpenDlg& dialog, int slot) {
    const std::string path = dialog.Strip().GetSlotFileName(slot);
    // With no backslash rfind gives npos, and adding 1 wraps it to 0, so an empty slot yields an
    // empty string and not an exception.
    return path.substr(path.rfind('\\') + 1);
}

TEST(OpenDialog, CategoriesAndRememberedSceneTypes) {
    testing::ScratchDir dir("open_categories");
    const int fisheye = testing::CategoryIndex(FourCC("fish"));
    ASSERT_GE(fisheye, 0);
    // A slot count of -1 marks the case whose category is not known; it is checked against the
    // filter's first entry in place of a fixed name.
    const struct {
        const char* what;
        uint32_t category;
        uint32_t rememberedType;
        std::string shown;
        int slots;
    } cases[] = {
        {"unknown category", FourCC("zzzz"), 0, "", -1},
        {"fisheye, nothing remembered", FourCC("fish"), 0, "1-Shot Fisheye", 1},
        {"fisheye, three shots remembered", FourCC("fish"), FourCC("3hmi"), "3-Shot Fisheye", 3},
    };
    for (const auto& c : cases) {
        Settings settings;
        settings.lastSceneType = c.category;
        if (c.rememberedType) settings.fileTypeBySceneType[c.category] = c.rememberedType;
        COpenDlg dialog(TestWorkspace(), &settings, dir.Path(), nullptr);
        COpenDlg* seen = &dialog;
        DialogRun run = RunDialog(
            dialog, [&](HWND, COpenDlg&) {}, false);
        EXPECT_EQ(run.result, IDCANCEL) << c.what;
        ASSERT_NE(seen, nullptr);
        if (c.slots < 0) {
            // The first entry of the list, whose category is the dialog's.
            ASSERT_FALSE(seen->GetFilterCategories().empty());
            EXPECT_EQ(seen->GetCategoryIndex(), seen->GetFilterCategories().front()) << c.what;
            EXPECT_EQ(seen->GetSceneTypeIndex(), 0) << c.what;
        } else {
            EXPECT_EQ(seen->GetCategoryIndex(), fisheye) << c.what;
            EXPECT_EQ(run.sceneTypeShown, c.shown) << c.what;
            EXPECT_EQ(int(run.slots.size()), c.slots) << c.what;
            EXPECT_EQ(run.sceneTypeCount, 3) << c.what;
            // Laid out means remembered, also after Cancel.
            EXPECT_EQ(settings.fileTypeBySceneType[FourCC("fish")], seen->GetSceneTypeCode()) << c.what;
        }
        EXPECT_FALSE(run.openEnabled) << c.what;
    }
}

TEST(OpenDialog, FilterEntriesStayWithTheirCategories) {
    Settings settings;
    COpenDlg dialog(TestWorkspace(), &settings, "C:\\", nullptr);
    // One "name|patterns|" pair per entry, closed by one more "|".
    const String& filter = dialog.GetFilter();
    ASSERT_FALSE(filter.empty());
    EXPECT_EQ(filter.substr(filter.size() - 2), "||");
    size_t bars = 0;
    // Counts the separators, two per entry and the closing one: two entries, "A|*.a|B|*.b||", have
    // five.
    for (char c : filter) bars += c == '|';
    EXPECT_EQ(bars, 2 * dialog.GetFilterCategories().size() + 1);
    // The fisheye entry offers the JPEG files its loaders read.
    const size_t at = filter.find("Fisheye|");
    ASSERT_NE(at, std::string::npos) << filter;
    EXPECT_NE(filter.find("*.jpg;", at), std::string::npos) << filter;
    // Each entry names the category it stands for.
    size_t position = 0;
    for (int category : dialog.GetFilterCategories()) {
        SceneTypeInfo info{};
        info.size = sizeof info;
        TestWorkspace()->GetSceneTypeInfo(&info, uint32_t(category));
        const std::string name = info.name.Ansi();
        info.name.Clear();
        // The bar is part of the comparison, so a longer name that merely begins the same does not
        // pass.
        EXPECT_EQ(filter.compare(position, name.size() + 1, name + "|"), 0) << filter;
        // Steps over two bars, the end of the name and the end of the patterns, to the next name.
        // In "A|*.a|B|*.b||" the start moves from 0 past the bars at 1 and 5 to 6.
        position = filter.find('|', filter.find('|', position) + 1) + 1;
    }
}

TEST(OpenDialog, AddFilesSwitchesToATypeThatTakesThemAll) {
    testing::ScratchDir dir("open_add");
    testing::WriteFiles(dir.Path(), {"c.jpg", "A.jpg", "b.jpg", "d.jpg"});
    const struct {
        const char* what;
        std::string typed;
        std::vector<std::string> slots;
        std::string type;
    } cases[] = {
        {"three files, two slots",
         "\"c.jpg\" \"A.jpg\" \"b.jpg\"",
         {"A.jpg", "b.jpg", "c.jpg"},
         "3-Shot Fisheye"},
        {"four files, at most three slots",
         "\"d.jpg\" \"c.jpg\" \"b.jpg\" \"A.jpg\"",
         {"A.jpg", "b.jpg"},
         "2-Shot Fisheye"},
        {"two files", "\"b.jpg\" \"A.jpg\"", {"A.jpg", "b.jpg"}, "2-Shot Fisheye"},
    };
    // Every case starts from the two-shot type. Three files make the dialog change to the
    // three-shot type; four fit no type, so the type stays and only the first two by name are
    // placed. The order typed does not matter: d, c, b, A gives A and b.
    for (const auto& c : cases) {
        Settings settings;
        settings.lastSceneType = FourCC("fish");
        settings.fileTypeBySceneType[FourCC("fish")] = FourCC("2hmi");
        COpenDlg dialog(TestWorkspace(), &settings, dir.Path(), nullptr);
        COpenDlg* seen = &dialog;
        DialogRun run = RunDialog(dialog, [&](HWND system, COpenDlg&) { AddTyped(system, c.typed); });
        EXPECT_EQ(run.slots, c.slots) << c.what;
        EXPECT_EQ(run.sceneTypeShown, c.type) << c.what;
        EXPECT_TRUE(run.openEnabled) << c.what;
        EXPECT_EQ(run.result, IDOK) << c.what;
        // What the Open command reads afterwards.
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->GetCategoryCode(), FourCC("fish"));
        EXPECT_EQ(seen->GetSceneTypeCode(), c.slots.size() == 3 ? FourCC("3hmi") : FourCC("2hmi")) << c.what;
        EXPECT_EQ(seen->GetSlotCount(), int(c.slots.size()));
        for (int i = 0; i < seen->GetSlotCount(); ++i) {
            // The loader comes with a reference that the caller must release, even when only
            // checking that it is there.
            kvIImageLoader* loader = seen->GetSlotLoader(i);
            EXPECT_NE(loader, nullptr);
            if (loader) loader->Release();
        }
        EXPECT_EQ(seen->GetSlotFileName(0), dir.File("A.jpg"));
    }
}

TEST(OpenDialog, OpeningOnSlotZeroFillsTheNumberedSequence) {
    testing::ScratchDir dir("open_sequence");
    testing::WriteFiles(dir.Path(), {"IMG_0009.jpg", "IMG_0010.jpg", "a1.jpg", "a2.jpg", "x.jpg", "y.jpg"});
    // On slot 0 a numbered name brings its successors along: 0009 is followed by 0010 with its
    // width kept, and a sequence that runs out leaves the remaining slots empty. A file opened on
    // slot 1 fills that slot alone.
    const struct {
        const char* what;
        uint32_t type;
        bool selectSlotOne;
        std::string opened;
        std::vector<std::string> slots;
        bool filled;
    } cases[] = {
        {"IMG_0009 on two slots",
         FourCC("2hmi"),
         false,
         "IMG_0009.jpg",
         {"IMG_0009.jpg", "IMG_0010.jpg"},
         true},
        {"a1 with a3 missing", FourCC("3hmi"), false, "a1.jpg", {"a1.jpg", "a2.jpg", ""}, false},
        {"x on slot 1", FourCC("2hmi"), true, "x.jpg", {"", "x.jpg"}, false},
    };
    for (const auto& c : cases) {
        Settings settings;
        settings.lastSceneType = FourCC("fish");
        settings.fileTypeBySceneType[FourCC("fish")] = c.type;
        int selectedAfter = -1;
        COpenDlg dialog(TestWorkspace(), &settings, dir.Path(), nullptr);
        DialogRun run = RunDialog(
            dialog,
            [&](HWND system, COpenDlg& d) {
                if (c.selectSlotOne) {
                    // Slots count from 0, so this clicks the second one, two pixels inside its
                    // corner, to make it the target of the next file.
                    const RECT hit = d.Strip().GetHitRect(1);
                    SendMessageA(d.Strip().m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON,
                                 MAKELPARAM(hit.left + 2, hit.top + 2));
                }
                OpenTyped(system, c.opened);
                selectedAfter = d.Strip().GetSelectedSlot();
            },
            false);
        EXPECT_EQ(run.slots, c.slots) << c.what;
        EXPECT_EQ(run.openEnabled, c.filled) << c.what;
        // The system dialog stayed open for the Open button.
        EXPECT_EQ(run.result, IDCANCEL) << c.what;
        if (c.selectSlotOne) {
            // Once slot 1 is filled, the selection goes to the slot that is still empty.
            EXPECT_EQ(selectedAfter, 0) << c.what;
        }
    }
}

TEST(OpenDialog, OpenClosesOnlyWithEverySlotFilledAndClearEmptiesThem) {
    testing::ScratchDir dir("open_button");
    testing::WriteFiles(dir.Path(), {"front.jpg", "back.jpg"});
    Settings settings;
    settings.lastSceneType = FourCC("fish");
    settings.fileTypeBySceneType[FourCC("fish")] = FourCC("2hmi");
    settings.showPreviews = 0;
    // Collects the checks made inside the step, in order: Open after one file, after both and
    // after clearing, then slot 0 being empty, then the previews flag.
    std::vector<bool> enabled;
    bool previewsBox = true;
    COpenDlg dialog(TestWorkspace(), &settings, dir.Path(), nullptr);
    DialogRun run = RunDialog(
        dialog,
        [&](HWND system, COpenDlg& d) {
            HWND panel = testing::FindChildWithControl(system, COpenDlg::kOpenId);
            previewsBox = DialogDriver::Checked(panel, COpenDlg::kPreviewsId);
            AddTyped(system, "\"front.jpg\"");
            enabled.push_back(DialogDriver::Enabled(panel, COpenDlg::kOpenId));
            // Pressed anyway (Enter): the dialog stays.
            SendMessageA(panel, WM_COMMAND, MAKEWPARAM(COpenDlg::kOpenId, BN_CLICKED), 0);
            AddTyped(system, "\"back.jpg\"");
            enabled.push_back(DialogDriver::Enabled(panel, COpenDlg::kOpenId));
            DialogDriver::Press(panel, COpenDlg::kClearFilesId);
            enabled.push_back(DialogDriver::Enabled(panel, COpenDlg::kOpenId));
            enabled.push_back(d.Strip().GetSlotFileName(0).empty());
            // The previews box turned on: the dialog's flag follows.
            SendDlgItemMessageA(panel, COpenDlg::kPreviewsId, BM_SETCHECK, BST_CHECKED, 0);
            // Setting the check sends no notification, so the press is what tells the dialog about
            // it.
            DialogDriver::Press(panel, COpenDlg::kPreviewsId);
            enabled.push_back(d.Strip().GetShowPreviews());
        },
        false);
    EXPECT_FALSE(previewsBox);
    EXPECT_EQ(enabled, (std::vector<bool>{false, true, false, true, true}));
    // Cancel is what ends the run, so an IDOK here would mean that the press on the disabled Open
    // had closed the dialog.
    EXPECT_EQ(run.result, IDCANCEL);
}

}  // namespace
}  // namespace kuvo
