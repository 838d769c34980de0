/*
 * Drives the application's command handlers as the menus would and checks the scenes, undo steps,
 * message boxes and menu states that result. Some handlers open modal dialogs, so a test queues
 * its answers on a dialog driver before the dialog can appear. Stitches run as tasks; a test pumps
 * messages until the task count is zero before it reads their results. The application, workspace
 * and settings are shared between the tests, so a test sets the options it depends on and empties
 * the scene list where it counts scenes.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "DialogDriver.h"
#include "MainWindowSupport.h"
#include "OpenRoadTesting.h"
#include "core/Workspace.h"
#include "ui/OpenDlg.h"

namespace kuvo {
namespace {

using testing::DialogDriver;

// A command-state object as a menu item's: what the handler made of it.
struct RecordingCmdUI : CCmdUI {
    explicit RecordingCmdUI(UINT id) { m_nID = id; }
    void Enable(BOOL on) override { enabled = on != FALSE; }
    // A null text is kept as empty, which stays distinct from the initial "(unchanged)" left when
    // a handler sets no text at all.
    void SetText(const char* t) override { text = t ? t : ""; }
    bool enabled = false;
    std::string text = "(unchanged)";
};

std::string SceneName(kvISceneType* scene) {
    SafeArrayString name = EmptySafeArrayString();
    scene->GetName(&name);
    const std::string text = name.Ansi();
    name.Clear();
    return text;
}

Workspace* Work() { return testing::App().GetWorkspace(); }

// Copies of the two fisheye shots the fixture made, under the names given in turn.
void CopyShots(const ::kuvo::testing::ScratchDir& dir, const std::vector<std::string>& names) {
    // Contents go by position, not by name: even places get the front shot and odd ones the back,
    // so a, b, c, d make two pairs.
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string from =
            ::kuvo::testing::ExeDir() + (i % 2 == 0 ? "shots\\front.bmp" : "shots\\back.bmp");
        ASSERT_TRUE(CopyFileA(from.c_str(), dir.File(names[i]).c_str(), FALSE)) << from;
    }
}

// Waits for running tasks first, so no scene is closed while one may still work on it. Each pass
// closes whichever scene is then at index 0, so the loop ends only if every close takes effect.
// The scenes are closed through the workspace and not by a command, so the frame's list is rebuilt
// explicitly at the end.
void CloseAllScenes() {
    Workspace* w = Work();
    testing::PumpUntil([&] { return w->GetTaskCount(nullptr) == 0; });
    while (w->GetSceneCount() > 0) {
        ComPtr<kvISceneType> scene(w->GetScene(0));
        w->CloseScenes(scene.Get());
    }
    testing::Frame()->RebuildSceneList();
}

// File > Open as the user works it: the shots added with Add Files into the fisheye type of
// that many slots, then Open.
void OpenShots(const std::string& folder, const std::vector<std::string>& names) {
    DialogDriver driver;
    // Queued before the command, because OnFileOpen below runs the dialog modally and this step
    // works it from inside that call. The names captured by reference are therefore still alive
    // when it runs.
    driver.Then([&](HWND system) {
        HWND box = GetDlgItem(system, 1152) ? GetDlgItem(system, 1152) : GetDlgItem(system, 1148);
        std::string typed;
        for (const std::string& n : names) typed += "\"" + n + "\" ";
        SetWindowTextA(box, typed.c_str());
        HWND panel = testing::FindChildWithControl(system, COpenDlg::kAddFilesId);
        DialogDriver::Press(panel, COpenDlg::kAddFilesId);
        // Open is enabled only when the slots are full; otherwise Cancel ends the dialog, or the
        // modal call would not return.
        if (DialogDriver::Enabled(panel, COpenDlg::kOpenId))
            DialogDriver::Press(panel, COpenDlg::kOpenId);
        else
            DialogDriver::Press(system, IDCANCEL);
    });
    AppSettings& settings = testing::App().Settings();
    settings.openFolder = folder;
    settings.lastSceneType = FourCC("fish");
    testing::App().OnFileOpen();
}

TEST(AppCommands, OpenNamesScenesInTurnAndStitchesOnlyTheNewOne) {
    testing::Frame();
    CloseAllScenes();
    ::kuvo::testing::ScratchDir dir("commands_open");
    CopyShots(dir, {"a.bmp", "b.bmp", "c.bmp", "d.bmp"});
    AppSettings& settings = testing::App().Settings();
    settings.autoStitchOnLoad = 1;
    settings.namesFromSourceFiles = 0;
    // Read before the first Open: if it is 5, the scenes must be named "Scene 5" and "Scene 6".
    const int first = settings.nextSceneNumber;
    OpenShots(dir.Path(), {"a.bmp", "b.bmp"});
    testing::PumpUntil([&] { return Work()->GetTaskCount(nullptr) == 0; });
    // Taken after the first task has ended, so the first stitch is already counted and the
    // difference below belongs to the second Open alone. A difference of two would mean the first
    // scene was stitched again.
    const size_t undoAfterFirst = Work()->SceneUndo().GetUndoCount();
    OpenShots(dir.Path(), {"c.bmp", "d.bmp"});
    testing::PumpUntil([&] { return Work()->GetTaskCount(nullptr) == 0; });
    ASSERT_EQ(Work()->GetSceneCount(), 2u);
    ComPtr<kvISceneType> one(Work()->GetScene(0)), two(Work()->GetScene(1));
    EXPECT_EQ(SceneName(one.Get()), "Scene " + std::to_string(first));
    EXPECT_EQ(SceneName(two.Get()), "Scene " + std::to_string(first + 1));
    // The second Open stitched the second scene alone: one more undo step, and the first scene
    // is no longer selected.
    EXPECT_EQ(Work()->SceneUndo().GetUndoCount(), undoAfterFirst + 1);
    EXPECT_FALSE(Work()->IsSceneSelected(one.Get()));
    EXPECT_TRUE(Work()->IsSceneSelected(two.Get()));
    CloseAllScenes();
}

// Damaged shots open (their slots show the placeholder) and fail at the stitch with the failure
// box naming the scene and the error; the scene opened before keeps its stitch and the program
// goes on.
TEST(AppCommands, DamagedShotsFailAtTheStitchWithTheSceneAndTheError) {
    testing::Frame();
    CloseAllScenes();
    ::kuvo::testing::ScratchDir dir("commands_damaged");
    CopyShots(dir, {"a.bmp", "b.bmp"});
    // The explicit length is needed because the data holds zero bytes: built from the literal
    // alone, the string would end after four bytes. These 20 bytes are a JPEG start marker and a
    // JFIF header with no image behind them.
    const std::string jpegStart("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"cut.jpg", jpegStart},
                                      std::pair<std::string, std::string>{"empty.jpg", ""}}) {
        HANDLE f = CreateFileA(dir.File(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        if (!bytes.empty()) WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
        CloseHandle(f);
    }
    AppSettings& settings = testing::App().Settings();
    settings.autoStitchOnLoad = 1;
    settings.namesFromSourceFiles = 0;
    OpenShots(dir.Path(), {"a.bmp", "b.bmp"});
    testing::PumpUntil([&] { return Work()->GetTaskCount(nullptr) == 0; });
    ComPtr<kvISceneType> good(Work()->GetScene(0));
    ComPtr<kvIImage> stitched;
    // The reference is held through the failing stitches, so the first image stays alive and a
    // different one cannot turn up at the same address; the pointer comparison further down
    // depends on that.
    ASSERT_GE(good->GetKindImage(FourCC("vsph"), stitched.Put()), 0);
    const size_t undo = Work()->SceneUndo().GetUndoCount();
    for (const char* damaged : {"cut.jpg", "empty.jpg"}) {
        // Read before the Open uses it up, to know which scene the error must name.
        const int number = settings.nextSceneNumber;
        OpenShots(dir.Path(), {"a.bmp", damaged});
        DialogDriver driver;
        std::string text;
        driver.Then([&](HWND box) {
            text = DialogDriver::Text(box, 0xFFFF);
            DialogDriver::Press(box, IDOK);
        });
        // A task count of zero alone does not show that the failure box has been answered, so the
        // wait also asks that no step is pending.
        testing::PumpUntil([&] { return Work()->GetTaskCount(nullptr) == 0 && driver.Pending() == 0; });
        EXPECT_EQ(driver.captions, std::vector<std::string>{"Error"}) << damaged;
        // A starts-with test; the newline after the number keeps "Scene 1" from matching "Scene
        // 12".
        EXPECT_EQ(text.rfind("Failed to stitch Scene " + std::to_string(number) + "\n", 0), 0u)
            << damaged << ": " << text;
        EXPECT_NE(text.find("0x"), std::string::npos) << damaged << ": " << text;
    }
    ComPtr<kvIImage> still;
    EXPECT_GE(good->GetKindImage(FourCC("vsph"), still.Put()), 0);
    EXPECT_EQ(still.Get(), stitched.Get()) << "the scene opened before keeps its image";
    EXPECT_EQ(Work()->SceneUndo().GetUndoCount(), undo) << "a failed stitch leaves no undo step";
    EXPECT_EQ(Work()->GetSceneCount(), 3u);
    CloseAllScenes();
}

// More names than the dialog's 26000-byte buffer holds (the system here hands the list over cut,
// without an error): said so, and nothing placed or opened in part.
TEST(AppCommands, ASelectionTooLongForTheBufferIsReportedNotCut) {
    testing::Frame();
    CloseAllScenes();
    ::kuvo::testing::ScratchDir dir("commands_many");
    std::vector<std::string> names;
    for (int i = 0; i < 180; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "_%03d.bmp", i);
        // Each name is 148 characters, 140 of filler and eight such as "_007.bmp". Quoted and
        // followed by a space it takes 151, so 180 names make 27180, over the limit even without
        // the folder.
        names.push_back(std::string(140, 'n') + name);
    }
    CopyShots(dir, names);
    std::string typed;
    for (const std::string& n : names) typed += "\"" + n + "\" ";
    ASSERT_GT(typed.size() + dir.Path().size(), size_t(COpenDlg::kBufferSize));
    DialogDriver driver;
    std::string message;
    bool stillOpen = false;
    driver.Then([&](HWND system) {
        // Queued from inside the first step and before Add Files is pressed, as the press brings
        // up the message box while the open dialog is still there.
        driver.Then([&](HWND box) {
            message = DialogDriver::Text(box, 0xFFFF);
            DialogDriver::Press(box, IDOK);
        });
        HWND box = GetDlgItem(system, 1152) ? GetDlgItem(system, 1152) : GetDlgItem(system, 1148);
        SetWindowTextA(box, typed.c_str());
        HWND panel = testing::FindChildWithControl(system, COpenDlg::kAddFilesId);
        DialogDriver::Press(panel, COpenDlg::kAddFilesId);
        stillOpen = IsWindow(system) != FALSE;
        if (stillOpen) DialogDriver::Press(system, IDCANCEL);
    });
    AppSettings& settings = testing::App().Settings();
    settings.openFolder = dir.Path();
    settings.lastSceneType = FourCC("fish");
    testing::App().OnFileOpen();
    EXPECT_EQ(message, "Too many files were selected at once.\nPlease select fewer files.");
    EXPECT_TRUE(stillOpen) << "the dialog stays for a smaller selection";
    EXPECT_EQ(Work()->GetSceneCount(), 0u);
}

TEST(AppCommands, StitchTwiceAndSaveWhileATaskRunsAreRefused) {
    testing::Frame();
    CloseAllScenes();
    ::kuvo::testing::ScratchDir dir("commands_busy");
    CopyShots(dir, {"back.bmp", "front.bmp"});
    // Opening must queue no stitch of its own, so that the one started below is the only task.
    testing::App().Settings().autoStitchOnLoad = 0;
    OpenShots(dir.Path(), {"back.bmp", "front.bmp"});
    ASSERT_EQ(Work()->GetSceneCount(), 1u);
    DialogDriver driver;
    std::vector<std::string> messages;
    // Two identical answers are prepared, one per refusal; the second stays unused if the stitch
    // ends before it can be asked for again.
    for (int i = 0; i < 2; ++i)
        driver.Then([&](HWND box) {
            messages.push_back(DialogDriver::Text(box, 0xFFFF));
            DialogDriver::Press(box, IDOK);
        });
    // Save comes straight after the stitch is queued, with no message pumped in between: the
    // task is certainly still running then. The refusal's box pumps messages, so the stitch
    // could end while it shows; the second stitch is asked for only while the task still runs.
    testing::App().OnAutoStitch();
    testing::App().OnFileSave();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(
        messages[0],
        "There are tasks currently running.\nYou must cancel these tasks or wait\nfor them to finish before "
        "saving.");
    if (Work()->GetTaskCount(nullptr) > 0) {
        testing::App().OnAutoStitch();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[1], "The selected scenes are already being stitched.");
    }
    testing::PumpUntil([&] { return Work()->GetTaskCount(nullptr) == 0; });
    // The stitch is the Edit menu's undo step, with its shortcut.
    RecordingCmdUI undo(ID_EDIT_UNDO), redo(ID_EDIT_REDO);
    testing::App().OnUpdateEditUndo(&undo);
    testing::App().OnUpdateEditRedo(&redo);
    EXPECT_EQ(undo.text, "&Undo Stitch\tCtrl+Z");
    EXPECT_TRUE(undo.enabled);
    EXPECT_EQ(redo.text, "&Redo\tCtrl+Y");
    EXPECT_FALSE(redo.enabled);
    CloseAllScenes();
}

TEST(AppCommands, UndoOfAnotherSceneAsksFirstAndNoChangesNothing) {
    testing::Frame();
    CloseAllScenes();
    ::kuvo::testing::ScratchDir dir("commands_undo");
    CopyShots(dir, {"a.bmp", "b.bmp", "c.bmp", "d.bmp"});
    testing::App().Settings().autoStitchOnLoad = 1;
    OpenShots(dir.Path(), {"a.bmp", "b.bmp"});
    testing::PumpUntil([&] { return Work()->GetTaskCount(nullptr) == 0; });
    // The second scene is opened unstitched, so the newest undo step belongs to the first scene
    // while the second is made current. That mismatch is what brings up the question.
    testing::App().Settings().autoStitchOnLoad = 0;
    OpenShots(dir.Path(), {"c.bmp", "d.bmp"});
    ComPtr<kvISceneType> second(Work()->GetScene(1));
    Work()->SetCurrentScene(second.Get(), FourCC("proj"), 0);
    const size_t undo = Work()->SceneUndo().GetUndoCount(), redo = Work()->SceneUndo().GetRedoCount();
    DialogDriver driver;
    std::string asked;
    driver.Then([&](HWND box) {
        asked = DialogDriver::Text(box, 0xFFFF);
        DialogDriver::Press(box, IDNO);
    });
    testing::App().OnEditUndo();
    EXPECT_EQ(asked,
              "The Undo operation does not apply to the current scene.\nAre you sure you want to perform "
              "this Undo?");
    EXPECT_EQ(Work()->SceneUndo().GetUndoCount(), undo);
    EXPECT_EQ(Work()->SceneUndo().GetRedoCount(), redo);
    CloseAllScenes();
}

TEST(AppCommands, PaintToolOptionsFollowTheChosenToolUntilNavigate) {
    testing::Frame();
    Workspace* w = Work();
    ASSERT_GT(w->GetPaintToolCount(), 0u);
    int withOptions = -1;
    for (uint32_t i = 0; i < w->GetPaintToolCount() && withOptions < 0; ++i) {
        ToolInfo info{};
        info.size = sizeof info;
        w->GetPaintToolInfo(&info, i);
        info.name.Clear();
        if (info.hasOptions) withOptions = int(i);
    }
    ASSERT_GE(withOptions, 0);
    // The command number is 36000 plus the tool's index, so the tool at index 2 is chosen with
    // 36002.
    testing::App().OnPaintTool(UINT(36000 + withOptions));
    // One recorder serves all three updates and keeps its last state, so the final check passes
    // only if the handler disables the item itself.
    RecordingCmdUI options(32789);
    testing::App().OnUpdatePaintToolOptions(&options);
    EXPECT_TRUE(options.enabled);
    // A stitch deactivates the tool but the choice stays.
    testing::App().DeactivatePaintTool();
    testing::App().OnUpdatePaintToolOptions(&options);
    EXPECT_TRUE(options.enabled);
    testing::App().OnNavigate();
    testing::App().OnUpdatePaintToolOptions(&options);
    EXPECT_FALSE(options.enabled);
}

}  // namespace
}  // namespace kuvo
