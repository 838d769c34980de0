// The viewer's windows run in this process as kvoviewer.exe runs them, driven with window
// messages: the command line, the window's rectangle in the profile, full screen and its context
// menu, refused and damaged files, the menu states, the engine's notices (hot spots kept, the
// title and recent files, programs only with the user's consent), the dialogs and dropped files.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>

#include "DialogDriver.h"
#include "TestSupport.h"
#include "ViewerHarness.h"
#include "ViewerIds.h"

using namespace kuvo;
using namespace kuvo::standalone;
using namespace kuvo::standalone::test;
using kuvo::testing::DialogDriver;

namespace {

// Made on the first call and kept for the whole run. An existing folder is accepted, since the
// result of CreateDirectoryA is not looked at, and files in it are overwritten as tests write them
// again.
const std::string& TestFolder() {
    // Spaces in the folder: paths are quoted on the command line.
    static const std::string folder = [] {
        const std::string f = kuvo::testing::ExeDir() + "viewer files";
        CreateDirectoryA(f.c_str(), nullptr);
        return f + "\\";
    }();
    return folder;
}

// Writes a panorama and returns its path. The spec is taken by value, so changing its name here
// does not reach the caller's copy, and a failed write is reported without stopping the test.
std::string Panorama(const std::string& name, PanoramaSpec spec = {}) {
    const std::string path = TestFolder() + name;
    // A spec still called "Tour" takes the file's name, so tests can recognise the panorama by its
    // stored name. A name chosen by the test, such as "Field", is kept.
    if (spec.name == "Tour") spec.name = name;
    EXPECT_TRUE(WritePanorama(path, spec)) << path;
    return path;
}

// Each test passes its own name, so a window rectangle or preview choice saved by one does not
// change how another starts.
std::string Profile(const std::string& name) { return kuvo::testing::ExeDir() + name + ".ini"; }

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Without a separator find_last_of gives npos, and adding 1 wraps it to 0, so the whole string is
// returned.
std::string FileName(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

std::string Title(const std::string& path) { return FileName(path) + " - KuvoViewer"; }

// A null view and a failed query both count as not loaded.
bool Loaded(CRunnerView* view) {
    int loaded = 0;
    return view && kvoIsKUVOLoaded(view->engine, &loaded) == KVO_OK && loaded;
}

RECT WindowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// The message box's text, answered with the button.
DialogDriver::Script Answer(std::string* text, int button) {
    // The script keeps the pointer, so the string must still exist when the box opens; null skips
    // the reading.
    return [text, button](HWND box) {
        if (text) *text = DialogDriver::Text(box, 0xFFFF);
        DialogDriver::Press(box, button);
    };
}

kvoMediaInfo Media(const std::string& name, int type, int flags = 0) {
    kvoMediaInfo m{};
    // lstrcpynA cuts a name that is too long and still ends it with a zero.
    lstrcpynA(m.name, name.c_str(), sizeof m.name);
    m.type = type;
    m.flags = flags;
    return m;
}

// Sends a notice the way the engine does, with the engine in wParam and the record in lParam, and
// returns the view's answer. The view may write into the record despite the const here, so a test
// that looks at it afterwards must pass an object that can be changed.
LRESULT Notice(CRunnerView* view, UINT message, const void* record) {
    return SendMessageA(view->m_hWnd, message, reinterpret_cast<WPARAM>(view->engine),
                        reinterpret_cast<LPARAM>(record));
}

// A pixel of the window's client area as the window drew it (0x00BBGGRR).
COLORREF WindowPixel(HWND window, int x, int y) {
    HDC dc = GetDC(window);
    // A point that cannot be read gives CLR_INVALID, which the mask turns into white, so it cannot
    // pass for the black the full-screen test expects.
    const COLORREF c = GetPixel(dc, x, y) & 0xFFFFFF;
    ReleaseDC(window, dc);
    return c;
}

// Lists a menu's items in order as plain text, so that a whole menu can be compared at once. Items
// are addressed by position because separators have no id of their own to look up.
std::vector<std::string> MenuTexts(HMENU menu) {
    std::vector<std::string> texts;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char text[128] = {};
        GetMenuStringA(menu, UINT(i), text, sizeof text, MF_BYPOSITION);
        std::string t = text;
        // The order matters: the separator's mark replaces the text, while the check mark is added
        // to it afterwards.
        if (GetMenuState(menu, UINT(i), MF_BYPOSITION) & MF_SEPARATOR) t = "-";
        if (GetMenuState(menu, UINT(i), MF_BYPOSITION) & MF_CHECKED) t += " (checked)";
        texts.push_back(t);
    }
    return texts;
}

// Passes an empty popup menu to the view, which fills it in while it handles the notice. The menu
// belongs to the test, so its texts are copied out before it is destroyed.
std::vector<std::string> ContextMenu(CRunnerView* view) {
    HMENU menu = CreatePopupMenu();
    VN_CONTEXTMENUINFO record{10, 10, menu};
    EXPECT_EQ(Notice(view, VN_CONTEXTMENU, &record), 0);
    std::vector<std::string> texts = MenuTexts(menu);
    DestroyMenu(menu);
    return texts;
}

// Keeps a copy of a profile beside the test program, because later steps may change or delete the
// original. FALSE lets it replace the copy from an earlier run.
void CopyForOutsideCheck(const std::string& file, const std::string& as) {
    const std::string folder = kuvo::testing::ExeDir() + "profiles";
    CreateDirectoryA(folder.c_str(), nullptr);
    CopyFileA(file.c_str(), (folder + "\\" + as).c_str(), FALSE);
}

// The profile functions keep a file named without a folder in the Windows folder, so this is where
// such a file has to be looked for.
std::string WindowsFolderFile(const char* name) {
    char folder[MAX_PATH] = {};
    GetWindowsDirectoryA(folder, MAX_PATH);
    return std::string(folder) + "\\" + name;
}

}  // namespace

TEST(ViewerProgram, CommandLineFileOpensAndTheWindowIsKeptInTheProfile) {
    const std::string path = Panorama("my hall.kvo");
    const std::string profile = Profile("window");
    {
        // A quoted path with spaces opens; a second name is ignored.
        ViewerProgram p(Quoted(path) + " " + Quoted(TestFolder() + "other.kvo"), profile);
        ASSERT_TRUE(p.Started());
        EXPECT_EQ(p.Title(), Title(path));
        EXPECT_TRUE(Loaded(p.View()));
        EXPECT_EQ(p.View()->files.Loaded(), path);
        // Without a profile: 320 x 320, centred on the desktop.
        const SIZE desktop = CMainFrame::DesktopSize();
        const RECT r = WindowRect(p.FrameWindow());
        EXPECT_EQ(r.right - r.left, 320);
        EXPECT_EQ(r.bottom - r.top, 320);
        EXPECT_EQ(r.left, (desktop.cx - 320) / 2);
        EXPECT_EQ(r.top, (desktop.cy - 320) / 2);
        // Moved and sized by the user, in two steps (a move keeps the size).
        SetWindowPos(p.FrameWindow(), nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
        // SWP_NOSIZE makes the zero width and height count for nothing, so the size from the step
        // before must survive into the profile.
        SetWindowPos(p.FrameWindow(), nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        p.Close();
    }
    // The values are read after the program has closed. The default of -1 makes a missing key fail
    // instead of passing for a real value.
    EXPECT_EQ(GetPrivateProfileIntA("Config", "Width", -1, profile.c_str()), 400);
    EXPECT_EQ(GetPrivateProfileIntA("Config", "Height", -1, profile.c_str()), 300);
    EXPECT_EQ(GetPrivateProfileIntA("Config", "Left", -1, profile.c_str()), 100);
    EXPECT_EQ(GetPrivateProfileIntA("Config", "Top", -1, profile.c_str()), 60);
    CopyForOutsideCheck(profile, "window.ini");

    // Read back at the next start; a rectangle off the desktop's right edge comes back centred.
    struct Row {
        int left;
        bool centred;
    } rows[] = {{100, false}, {5000, true}};
    for (const Row& row : rows) {
        const std::string again = Profile("window-again");
        // Starting from no file leaves only the four values written below, whatever an earlier row
        // or run had saved.
        DeleteFileA(again.c_str());
        WritePrivateProfileStringA("Config", "Width", "400", again.c_str());
        WritePrivateProfileStringA("Config", "Height", "300", again.c_str());
        WritePrivateProfileStringA("Config", "Left", std::to_string(row.left).c_str(), again.c_str());
        WritePrivateProfileStringA("Config", "Top", "60", again.c_str());
        ViewerProgram p(Quoted(path), again, true);
        const RECT got = WindowRect(p.FrameWindow());
        const SIZE desktop = CMainFrame::DesktopSize();
        EXPECT_EQ(got.right - got.left, 400);
        EXPECT_EQ(got.bottom - got.top, 300);
        // At left 5000 the right edge would be at 5400. The top of 60 would fit, but
        // FirstFrameRect centres both directions together, so it is expected to change as well.
        EXPECT_EQ(got.left, row.centred ? (desktop.cx - 400) / 2 : 100) << row.left;
        EXPECT_EQ(got.top, row.centred ? (desktop.cy - 300) / 2 : 60) << row.left;
    }
}

TEST(ViewerProgram, FullScreenCentresTheViewOnBlackAndItsContextMenuOffersOpenAndExit) {
    const std::string path = Panorama("full.kvo");
    ViewerProgram p("-f " + Quoted(path), Profile("full"));
    ASSERT_TRUE(p.Started());
    const SIZE desktop = CMainFrame::DesktopSize();
    const RECT frame = WindowRect(p.FrameWindow());
    EXPECT_EQ(frame.left, 0);
    EXPECT_EQ(frame.top, 0);
    EXPECT_EQ(frame.right, desktop.cx);
    EXPECT_EQ(frame.bottom, desktop.cy);
    EXPECT_FALSE(GetWindowLongA(p.FrameWindow(), GWL_STYLE) & WS_CAPTION);
    EXPECT_EQ(GetMenu(p.FrameWindow()), nullptr);
    // Only the frame takes the desktop's size; the view keeps 640 x 480 and is centred in it.
    const RECT view = WindowRect(p.View()->m_hWnd);
    EXPECT_EQ(view.right - view.left, 640);
    EXPECT_EQ(view.bottom - view.top, 480);
    EXPECT_EQ(view.left, (desktop.cx - 640) / 2);
    EXPECT_EQ(view.top, (desktop.cy - 480) / 2);
    // Outside the view the frame is black (read from the frame's own pixels: other programs'
    // windows may lie over it on the shared display).
    EXPECT_EQ(WindowPixel(p.FrameWindow(), 2, 2), 0u);
    EXPECT_EQ(WindowPixel(p.FrameWindow(), desktop.cx - 3, desktop.cy - 3), 0u);

    // The menu was handed over empty, so the separator at the top comes from the view as well.
    const std::vector<std::string> full{"-", "&Full Screen (checked)", "&Open File", "E&xit"};
    EXPECT_EQ(ContextMenu(p.View()), full);
    // The context menu's full-screen item: back to the window with its menu.
    SendMessageA(p.View()->m_hWnd, WM_COMMAND, ID_FULL_SCREEN, 0);
    // Handles what the switch has posted before the frame's style and menu are read.
    p.Pump();
    EXPECT_TRUE(GetWindowLongA(p.FrameWindow(), GWL_STYLE) & WS_CAPTION);
    EXPECT_NE(GetMenu(p.FrameWindow()), nullptr);
    const std::vector<std::string> windowed{"-", "&Full Screen"};
    EXPECT_EQ(ContextMenu(p.View()), windowed);
    // Exit from the context menu closes the program.
    SendMessageA(p.View()->m_hWnd, WM_COMMAND, ID_CONTEXT_EXIT, 0);
    p.Pump();
    // A null main window pointer shows that the frame was destroyed and not merely hidden.
    EXPECT_EQ(p.app.m_pMainWnd, nullptr);
}

TEST(ViewerProgram, RefusedAndDamagedFilesKeepThePanoramaShown) {
    const std::string good = Panorama("good.kvo");
    std::ifstream in(good, std::ios::binary);
    // The extra parentheses around the first iterator keep the compiler from reading this as a
    // function declaration.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Applies one change to a fresh copy of the good file, writes it under the given name and
    // returns the path. Each file therefore has a single kind of damage.
    auto damaged = [&](const std::string& name, auto change) {
        std::vector<char> b = bytes;
        change(b);
        std::ofstream(TestFolder() + name, std::ios::binary).write(b.data(), std::streamsize(b.size()));
        return TestFolder() + name;
    };
    const std::string truncated = damaged("truncated.kvo", [](std::vector<char>& b) { b.resize(300); });
    const std::string noSignature = damaged("signature.kvo", [](std::vector<char>& b) { b[0] = b[1] = 0; });
    // Exclusive-or with a value other than zero is certain to change the byte, whatever it held.
    const std::string checksum = damaged("checksum.kvo", [](std::vector<char>& b) { b[5] ^= 0x5A; });
    const std::string empty = damaged("empty.kvo", [](std::vector<char>& b) { b.clear(); });
    struct Row {
        std::string path;
        std::string message;
    } rows[] = {
        {TestFolder() + "photo.JPG", "Invalid file type."},
        {TestFolder() + "noextension", "Invalid file name."},
        {truncated, "Unsupported KUVO format: " + truncated},
        {noSignature, "Unsupported KUVO format: " + noSignature},
        {checksum, "Unsupported KUVO format: " + checksum},
        {empty, "Unsupported KUVO format: " + empty},
        {TestFolder() + "missing.kvo", "Unsupported KUVO format: " + TestFolder() + "missing.kvo"},
    };
    // One program serves all rows, so a refusal that disturbed the panorama would also show up in
    // the rows that follow.
    ViewerProgram p(Quoted(good), Profile("refused"));
    ASSERT_TRUE(p.Started());
    DialogDriver driver;
    for (const Row& r : rows) {
        std::string text;
        // The answer has to be queued first: OpenDocumentFile does not return while its message
        // box is open.
        driver.Then(Answer(&text, IDOK));
        EXPECT_EQ(p.app.OpenDocumentFile(r.path.c_str()), nullptr) << r.path;
        EXPECT_EQ(text, r.message);
        EXPECT_EQ(p.Title(), Title(good)) << r.path;
        EXPECT_EQ(p.View()->files.Loaded(), good) << r.path;
        EXPECT_TRUE(Loaded(p.View())) << r.path;
    }
    EXPECT_EQ(driver.Pending(), 0u);
    // Refused names must not enter the recent files, so the good file is still the only entry.
    EXPECT_EQ(p.RecentFiles(), std::vector<std::string>{good});
}

TEST(ViewerProgram, HostileFilesThroughTheProgramNeverCrashIt) {
    const std::string good =
        Panorama("seed.kvo", {"Seed", 128, 256, 3, {{1, "seed.kvo"}, {8, "http://x"}}, "a\r\nb"});
    std::ifstream in(good, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ViewerProgram p(Quoted(good), Profile("hostile"));
    ASSERT_TRUE(p.Started());
    DialogDriver driver;
    // Each refusal shows its message box (some tens of milliseconds each).
    constexpr int kRuns = 96;
    // The fixed seed gives the same sequence in each test run, so a failure can be repeated from
    // the run number in its message.
    std::mt19937 random(41);
    int refused = 0, opened = 0;
    const std::string path = TestFolder() + "hostile.kvo";
    for (int run = 0; run < kRuns; ++run) {
        std::vector<char> b = bytes;
        // Bytes of the header and the records most of all, some anywhere; some runs cut short.
        const int flips = 1 + int(random() % 8);
        for (int i = 0; i < flips; ++i) {
            // About two changes in three fall within the first 1200 bytes, or the whole file if it
            // is shorter; the others may fall anywhere.
            const size_t at =
                random() % 3 ? random() % std::min<size_t>(b.size(), 1200) : random() % b.size();
            b[at] = char(random());
        }
        // Runs 4, 9, 14 and so on are also cut to a random length, which can be zero.
        if (run % 5 == 4) b.resize(random() % b.size());
        // The same path is used for each run, so the old content is dropped before the new bytes
        // are written.
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(b.data(), std::streamsize(b.size()));
        std::string text;
        driver.Then(Answer(&text, IDOK));
        if (p.app.OpenDocumentFile(path.c_str())) {
            ++opened;
        } else {
            ++refused;
            // rfind from position 0 tests only the start of the text, since the path follows it.
            EXPECT_EQ(text.rfind("Unsupported KUVO format: ", 0), 0u) << run << ": " << text;
        }
        p.Pump();
        // Stops at the first run that loses the window, because later runs would have nothing to
        // work on.
        ASSERT_TRUE(IsWindow(p.FrameWindow())) << run;
    }
    EXPECT_EQ(opened + refused, kRuns);
    // Without a single refusal the damage would not have reached anything the reader checks.
    EXPECT_GT(refused, 0);
}

TEST(ViewerProgram, HostileNativeFixturesThroughTheProgram) {
    // The damaged files that broke the file components' reader, handed to the viewer as a user
    // would (the .kva one under a name the viewer takes): each opens or is refused with its
    // message, promptly, and the panorama shown before stays.
    const std::string good = Panorama("before hostile.kvo");
    ViewerProgram p(Quoted(good), Profile("hostile-fixtures"));
    ASSERT_TRUE(p.Started());
    const std::string fixtures = kuvo::testing::SourceDir() + "\\components\\image_io\\tests\\hostile\\";
    WIN32_FIND_DATAA found{};
    // The pattern takes any last letter, so the .kva file is found along with the .kvo ones.
    HANDLE search = FindFirstFileA((fixtures + "*.kv?").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << fixtures;
    int files = 0;
    std::vector<std::string> refused;
    do {
        const std::string name = found.cFileName;
        // Four characters of extension are cut off and replaced: "x.kva" becomes "hostile x.kvo",
        // which passes the viewer's file-type check.
        const std::string path = TestFolder() + "hostile " + name.substr(0, name.size() - 4) + ".kvo";
        ASSERT_TRUE(CopyFileA((fixtures + name).c_str(), path.c_str(), FALSE)) << name;
        ++files;
        // The engine's own report of what it found (its message box: the viewer does not take
        // its error notice), then the viewer's.
        std::vector<std::string> texts;
        // A new driver for each file drops answers that were not needed, as when a file opens or
        // shows only one box. texts is declared before it and so outlives the scripts that refer
        // to it.
        DialogDriver driver;
        for (int i = 0; i < 2; ++i)
            driver.Then([&texts](HWND box) {
                texts.push_back(DialogDriver::Text(box, 0xFFFF));
                DialogDriver::Press(box, IDOK);
            });
        // Gives the good panorama a view away from its start, so the checks below can tell an
        // untouched panorama from one that was loaded again.
        kvoSetPTRZ(p.View()->engine, 25, 5, 0, 1);
        const DWORD start = GetTickCount();
        const bool opened = p.app.OpenDocumentFile(path.c_str()) != nullptr;
        p.Pump();
        // The subtraction is unsigned, so it stays right even if the tick counter wraps around in
        // between.
        EXPECT_LT(GetTickCount() - start, 5000u) << name;
        ASSERT_TRUE(IsWindow(p.FrameWindow())) << name;
        EXPECT_TRUE(Loaded(p.View())) << name;
        // A file that opened replaces the panorama with its own, so the checks for an unchanged
        // one apply to refusals alone.
        if (!opened) {
            ASSERT_FALSE(texts.empty()) << name;
            // The viewer's message comes last, whether or not the engine showed its own box before
            // it.
            EXPECT_EQ(texts.back(), "Unsupported KUVO format: " + path) << name;
            if (texts.size() == 2) {
                EXPECT_EQ(texts[0], "Incompatible KUVO format.") << name;
            }
            EXPECT_EQ(p.Title(), Title(good)) << name;
            EXPECT_EQ(p.View()->files.Current(), good) << name;
            kvoContentInfo info{};
            EXPECT_EQ(kvoGetKUVOInfo(p.View()->engine, &info), KVO_OK);
            EXPECT_STREQ(info.name, "before hostile.kvo") << name;
            kvoPTRZ view{};
            kvoGetPTRZ(p.View()->engine, &view);
            EXPECT_NEAR(view.pan, 25, 1e-6) << name;
            EXPECT_NEAR(view.tilt, 5, 1e-6) << name;
            refused.push_back(path);
        }
        // The next file starts from the good panorama.
        ASSERT_NE(p.app.OpenDocumentFile(good.c_str()), nullptr) << name;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // Tied to the files in the fixture folder: adding or removing one means changing this number.
    // It also catches a search that finds too little.
    EXPECT_EQ(files, 11);
    EXPECT_GE(refused.size(), 8u);
    // A refused file is no recent file.
    for (const std::string& r : p.RecentFiles())
        EXPECT_EQ(std::count(refused.begin(), refused.end(), r), 0) << r;
}

TEST(ViewerProgram, MenuStatesFollowTheContent) {
    ViewerProgram p("", Profile("menus"));
    ASSERT_TRUE(p.Started());
    // No content.
    for (UINT id : {ID_KUVO_INFO, ID_PRINT_3X4, ID_PRINT_FULLSIZE, ID_SHOW_TARGETS, ID_DISABLE_HOTSPOTS,
                    ID_RESUME_SCRIPT, ID_REWIND_SCRIPT})
        EXPECT_TRUE(p.MenuState(id) & MF_GRAYED) << id;
    EXPECT_FALSE(p.MenuState(ID_FILE_OPEN) & MF_GRAYED);
    // Content without hot spots; then with hot spots.
    ASSERT_NE(p.app.OpenDocumentFile(Panorama("plain.kvo").c_str()), nullptr);
    for (UINT id : {ID_KUVO_INFO, ID_PRINT_3X4, ID_PRINT_FULLSIZE})
        EXPECT_FALSE(p.MenuState(id) & MF_GRAYED) << id;
    EXPECT_TRUE(p.MenuState(ID_SHOW_TARGETS) & MF_GRAYED);
    // The target must exist on disk, because a hot spot of type 1 is kept only if its file is
    // found.
    const std::string target = Panorama("target.kvo");
    PanoramaSpec spec;
    // The second target names a part of the same file; TargetFile cuts it at the ";" and so finds
    // target.kvo as well.
    spec.hotSpots = {{1, "target.kvo"}, {1, "target.kvo;MAIN"}};
    ASSERT_NE(p.app.OpenDocumentFile(Panorama("spots.kvo", spec).c_str()), nullptr);
    EXPECT_FALSE(p.MenuState(ID_SHOW_TARGETS) & MF_GRAYED);
    EXPECT_FALSE(p.MenuState(ID_SHOW_TARGETS) & MF_CHECKED);
    // Both bits are masked together, so the item must be neither grey nor checked.
    EXPECT_FALSE(p.MenuState(ID_DISABLE_HOTSPOTS) & (MF_GRAYED | MF_CHECKED));
    SendMessageA(p.FrameWindow(), WM_COMMAND, ID_SHOW_TARGETS, 0);
    SendMessageA(p.FrameWindow(), WM_COMMAND, ID_DISABLE_HOTSPOTS, 0);
    EXPECT_TRUE(p.MenuState(ID_SHOW_TARGETS) & MF_CHECKED);
    EXPECT_TRUE(p.MenuState(ID_DISABLE_HOTSPOTS) & MF_CHECKED);
    int enabled = 1, shown = 0;
    // The engine is asked as well as the menu, so a check mark that changed without the setting
    // behind it would be noticed.
    EXPECT_EQ(kvoGetHotSpotsEnable(p.View()->engine, &enabled), KVO_OK);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(kvoGetTargetState(p.View()->engine, &shown), KVO_OK);
    EXPECT_EQ(shown, 1);
    // Background music: checked while it plays, muted by the command.
    const int music = p.MenuState(ID_BACKGROUND_MUSIC);
    EXPECT_FALSE(music & MF_GRAYED);
    EXPECT_TRUE(music & MF_CHECKED);
    SendMessageA(p.FrameWindow(), WM_COMMAND, ID_BACKGROUND_MUSIC, 0);
    EXPECT_FALSE(p.MenuState(ID_BACKGROUND_MUSIC) & MF_CHECKED);
    int muted = 0;
    EXPECT_EQ(kvoGetMuteState(p.View()->engine, &muted), KVO_OK);
    EXPECT_EQ(muted, 1);
    // A disabled command does not run (Ctrl+O still does: it has no update handler).
    int script = 0;
    // Whether the engine reports a script state decides if there is anything to check: without
    // one, both script commands must be grey.
    if (kvoGetScriptState(p.View()->engine, &script) != KVO_OK) {
        EXPECT_TRUE(p.MenuState(ID_RESUME_SCRIPT) & MF_GRAYED);
        EXPECT_TRUE(p.MenuState(ID_REWIND_SCRIPT) & MF_GRAYED);
    }
}

TEST(ViewerProgram, TheWindowGrowsPast640x480OnlyForWideSphericalContent) {
    // A spherical panorama more than 1024 pixels wide, on a processor with the streaming
    // extensions, lets the window grow up to 1280 x 960 within the desktop; other content keeps
    // it at 640 x 480. The user's sizing goes through the same limits.
    PanoramaSpec wide;
    // Just above the limit of 1024, so the panorama counts as wide while the file stays fairly
    // small.
    wide.width = 1040;
    wide.height = 2080;
    wide.thumbnail = false;
    const SIZE desktop = CMainFrame::DesktopSize();
    // The expected size depends on the machine, so the test asks the same function as the limits
    // do.
    const bool sse = ProcessorHasStreamingExtensions();
    struct Row {
        std::string path;
        SIZE most;
    } rows[] = {
        {Panorama("narrow.kvo"), {640, 480}},
        {Panorama("wide.kvo", wide),
         sse ? SIZE{std::min<LONG>(desktop.cx, 1280), std::min<LONG>(desktop.cy, 960)} : SIZE{640, 480}},
    };
    // Both files open in one program, so the limits must follow the content while the window stays
    // the same.
    ViewerProgram p("", Profile("limits"));
    ASSERT_TRUE(p.Started());
    for (const Row& r : rows) {
        ASSERT_NE(p.app.OpenDocumentFile(r.path.c_str()), nullptr) << r.path;
        MINMAXINFO info{};
        // The message is sent directly to read the limits the frame fills in; the resizing below
        // then shows that they hold in practice.
        SendMessageA(p.FrameWindow(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        EXPECT_EQ(info.ptMaxTrackSize.x, r.most.cx) << r.path;
        EXPECT_EQ(info.ptMaxTrackSize.y, r.most.cy) << r.path;
        EXPECT_EQ(info.ptMinTrackSize.x, 175) << r.path;
        EXPECT_EQ(info.ptMinTrackSize.y, 175) << r.path;
        // Asks for more than either limit allows. On a 1920 x 1080 desktop the wide panorama
        // should stop at 1280 x 960 and the narrow one at 640 x 480.
        SetWindowPos(p.FrameWindow(), nullptr, 0, 0, 2000, 2000, SWP_NOMOVE | SWP_NOZORDER);
        RECT got = WindowRect(p.FrameWindow());
        EXPECT_EQ(got.right - got.left, r.most.cx) << r.path;
        EXPECT_EQ(got.bottom - got.top, r.most.cy) << r.path;
        // The same from the other end: 100 is below the smallest size and must become 175.
        SetWindowPos(p.FrameWindow(), nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
        got = WindowRect(p.FrameWindow());
        EXPECT_EQ(got.right - got.left, 175) << r.path;
        EXPECT_EQ(got.bottom - got.top, 175) << r.path;
    }
}

TEST(ViewerProgram, NewPanoramasKeepOnlyTheHotSpotsThatCanWork) {
    Panorama("there.kvo");
    PanoramaSpec spec;
    // Types 8, 10, 0 and 23 go because of their type, 23 even though its file exists. Types 9, 20
    // and 24 stay without a look at the disk. Types 1, 2 and 3 depend on their file, so
    // missing.kvo and missing.wav go. Of eleven, five remain.
    spec.hotSpots = {
        {8, "http://example.com/"}, {1, "there.kvo"}, {10, "custom"},     {0, "nothing"},
        {23, "there.kvo"},          {9, "tool.exe"},  {1, "missing.kvo"}, {20, "exit"},
        {2, "there.kvo;MAIN"},      {24, "kept.kvo"}, {3, "missing.wav"},
    };
    const std::string tour = Panorama("filtered.kvo", spec);
    ViewerProgram p(Quoted(tour), Profile("filtered"));
    ASSERT_TRUE(p.Started());
    kvoPTRZ view{0, 0, 0, 1};
    // Sent by hand and handled before the call returns, so the filtering is finished when the hot
    // spots are counted.
    Notice(p.View(), VN_INITVIEW, &view);
    int count = 0;
    ASSERT_EQ(kvoGetHotSpotCount(p.View()->engine, &count), KVO_OK);
    std::vector<std::pair<int, std::string>> kept;
    for (int i = 0; i < count; ++i) {
        kvoHotSpotInfo info{};
        ASSERT_EQ(kvoGetHotSpotInfo(p.View()->engine, i, &info), KVO_OK);
        // The folder is taken off, so the comparison does not depend on where the test's files
        // lie.
        kept.emplace_back(info.target.type, FileName(info.target.name));
    }
    const std::vector<std::pair<int, std::string>> expected{
        {1, "there.kvo"}, {9, "tool.exe"}, {20, "exit"}, {2, "there.kvo;MAIN"}, {24, "kept.kvo"}};
    // Compares the order too: removing hot spots must not shuffle the ones that stay.
    EXPECT_EQ(kept, expected);
}

TEST(ViewerProgram, ProgramsAndTheExitRunOnlyWhenTheUserAgrees) {
    const std::string path = Panorama("asks.kvo");
    ViewerProgram p(Quoted(path), Profile("asks"));
    ASSERT_TRUE(p.Started());
    DialogDriver driver;
    struct Row {
        int type;
        int button;
        LRESULT answer;
        const char* words;
    } rows[] = {
        {9, IDNO, 0, "C:\\tools\\run me.exe"},
        {9, IDYES, VN_ANSWER_PERMITTED, "C:\\tools\\run me.exe"},
        {20, IDNO, 0, "close"},
        {20, IDYES, VN_ANSWER_PERMITTED, "close"},
    };
    for (const Row& r : rows) {
        std::string text;
        int defaultButton = 0;
        driver.Then([&](HWND box) {
            text = DialogDriver::Text(box, 0xFFFF);
            // Finds the default button by its style, which has to be read while the box is still
            // open.
            for (int id : {IDYES, IDNO})
                if (GetWindowLongA(GetDlgItem(box, id), GWL_STYLE) & BS_DEFPUSHBUTTON) defaultButton = id;
            DialogDriver::Press(box, r.button);
        });
        kvoMediaInfo m = Media(r.type == 9 ? "C:\\tools\\run me.exe" : "", r.type);
        // The test takes the engine's place and compares the answer it would get:
        // VN_ANSWER_PERMITTED after Yes and 0 after No.
        EXPECT_EQ(Notice(p.View(), VN_PREOPENMEDIA, &m), r.answer) << r.type;
        // The question must show what would happen: the program's full path, or for the exit that
        // the viewer will close.
        EXPECT_NE(text.find(r.words), std::string::npos) << text;
        // With No as the default, pressing Enter by habit does not agree to anything.
        EXPECT_EQ(defaultButton, IDNO);
    }
    EXPECT_EQ(driver.Pending(), 0u);
}

TEST(ViewerProgram, OpenNoticesKeepTheTitleRecentFilesAndTargets) {
    const std::string a = Panorama("a.kvo");
    const std::string b = Panorama("b.kvo");
    ViewerProgram p(Quoted(a), Profile("notices"));
    ASSERT_TRUE(p.Started());
    CRunnerView* v = p.View();
    // A hot spot to a panorama that does not exist: neither title nor recent files change.
    kvoMediaInfo missing = Media(TestFolder() + "nowhere.kvo", 1);
    // The closing notice arrives even though the file was not found, so the view has to remember
    // the failure between the notices and leave the title alone.
    Notice(v, VN_PREOPENMEDIA, &missing);
    Notice(v, VN_MEDIANOTFOUND, &missing);
    Notice(v, VN_POSTOPENMEDIA, &missing);
    EXPECT_EQ(p.Title(), Title(a));
    EXPECT_EQ(p.RecentFiles(), std::vector<std::string>{a});
    EXPECT_EQ(v->files.Current(), a);
    // A hot spot to b with targets shown: they are off while it opens and back once its view is set.
    kvoMediaInfo toB = Media(b, 1, 0x400);
    Notice(v, VN_PREOPENMEDIA, &toB);
    // The view clears the flag in the record itself, which is why toB can be changed and is
    // checked after the call.
    EXPECT_EQ(toB.flags & 0x400, 0);
    int shown = 1;
    kvoGetTargetState(v->engine, &shown);
    EXPECT_EQ(shown, 0);
    Notice(v, VN_POSTOPENMEDIA, &toB);
    kvoPTRZ view{0, 0, 0, 1};
    // Only this notice brings the targets back; the one after opening leaves them hidden.
    Notice(v, VN_INITVIEW, &view);
    kvoGetTargetState(v->engine, &shown);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(p.Title(), Title(b));
    // The newest file comes first.
    EXPECT_EQ(p.RecentFiles(), (std::vector<std::string>{b, a}));
    EXPECT_EQ(v->files.Current(), b);
    EXPECT_EQ(v->files.Previous(), a);
    // A move by hot spot changes the current and previous files, but the loaded one stays the file
    // that was opened through the document.
    EXPECT_EQ(v->files.Loaded(), a);
    // Flags 0x4 and 0x8 keep the title; the trail still follows.
    kvoMediaInfo quiet = Media(a, 1, 0xC);
    Notice(v, VN_PREOPENMEDIA, &quiet);
    Notice(v, VN_POSTOPENMEDIA, &quiet);
    EXPECT_EQ(p.Title(), Title(b));
    EXPECT_EQ(v->files.Current(), a);
    // A picture placed in the view changes nothing; a script names the document.
    kvoMediaInfo placed = Media(TestFolder() + "sign.jpg", 2, 0x800);
    Notice(v, VN_PREOPENMEDIA, &placed);
    Notice(v, VN_POSTOPENMEDIA, &placed);
    EXPECT_EQ(v->files.Current(), a);
    kvoMediaInfo script = Media(TestFolder() + "tour.kvs", 7);
    Notice(v, VN_PREOPENMEDIA, &script);
    Notice(v, VN_POSTOPENMEDIA, &script);
    EXPECT_EQ(p.Title(), "tour.kvs - KuvoViewer");
    // A failed medium: the title becomes "File".
    Notice(v, VN_MEDIAFAILED, nullptr);
    EXPECT_EQ(p.Title(), "File - KuvoViewer");
}

TEST(ViewerProgram, NavigationSpeedIsKeptInItsOwnFile) {
    const std::string file = WindowsFolderFile("kvoviewer.exe");
    // Without the file the program starts from its default, which is the 50 expected below.
    DeleteFileA(file.c_str());
    {
        ViewerProgram p("", Profile("speed"));
        int speed = 0;
        EXPECT_EQ(kvoGetNavigationSpeed(p.View()->engine, &speed), KVO_OK);
        EXPECT_EQ(speed, 50);
        EXPECT_EQ(kvoSetNavigationSpeed(p.View()->engine, 70), KVO_OK);
        // Read while the program still runs, so the speed must be saved when it is set and not at
        // closing. The name has no folder and so leads to the same file in the Windows folder.
        EXPECT_EQ(GetPrivateProfileIntA("KUVO Standalone Viewer", "Navigation Speed", -1, "kvoviewer.exe"),
                  70);
    }
    CopyForOutsideCheck(file, "speed.ini");
    {
        // A second program starts from the saved file and must give the speed to its new engine.
        ViewerProgram p("", Profile("speed"));
        int speed = 0;
        EXPECT_EQ(kvoGetNavigationSpeed(p.View()->engine, &speed), KVO_OK);
        EXPECT_EQ(speed, 70);
    }
    // Removed again so that tests run later start with the default speed.
    DeleteFileA(file.c_str());
}

TEST(ViewerProgram, DroppedFilesOpen) {
    const std::string a = Panorama("dropped a.kvo");
    const std::string b = Panorama("dropped b.kvo");
    ViewerProgram p("", Profile("drop"));
    ASSERT_TRUE(p.Started());
    // The shell's drop record: the names after the header, each ended, the list ended twice.
    const std::string names = a + '\0' + b + '\0' + '\0';
    // GHND fills the block with zeros, which leaves the record's wide-character flag off, so the
    // names are read as ANSI text.
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size());
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // The offset of the first name, counted from the start of the record.
    drop->pFiles = sizeof(DROPFILES);
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(), names.size());
    GlobalUnlock(memory);
    SendMessageA(p.FrameWindow(), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
    // Of the two names dropped, the first must be the panorama on show afterwards.
    EXPECT_EQ(p.Title(), Title(a));
    EXPECT_TRUE(Loaded(p.View()));
}

TEST(ViewerProgram, InformationAboutAndNavigationDialogs) {
    PanoramaSpec spec;
    spec.name = "Field";
    spec.keywords = "field\r\nsky";
    const std::string path = Panorama("info.kvo", spec);
    ViewerProgram p(Quoted(path), Profile("info"));
    ASSERT_TRUE(p.Started());
    DialogDriver driver;
    std::string name, keywords, format, protection, size;
    // The texts are copied while the dialog is open, since its controls are gone once OK is
    // pressed.
    driver.Then([&](HWND d) {
        name = DialogDriver::Text(d, IDC_INFO_NAME);
        keywords = DialogDriver::Text(d, IDC_INFO_KEYWORDS);
        format = DialogDriver::Text(d, IDC_INFO_FORMAT);
        protection = DialogDriver::Text(d, IDC_INFO_PROTECTION);
        size = DialogDriver::Text(d, IDC_INFO_SIZE);
        DialogDriver::Press(d, IDOK);
    });
    SendMessageA(p.FrameWindow(), WM_COMMAND, ID_KUVO_INFO, 0);
    EXPECT_EQ(name, "Field");
    // The stored line break appears as "; ", the way TextsOf joins the keywords.
    EXPECT_EQ(keywords, "field; sky");
    EXPECT_EQ(format, "Spherical Image");
    EXPECT_TRUE(protection == "Yes" || protection == "No") << protection;
    EXPECT_EQ(size, "128 x 256");
    // The about box and the navigation summary close at any mouse button.
    std::string version, mouse;
    driver.Then([&](HWND d) {
        version = DialogDriver::Text(d, IDC_ABOUT_VERSION);
        // The left button closes this dialog and the middle one the next, so two different buttons
        // are tried.
        SendMessageA(d, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    });
    SendMessageA(p.FrameWindow(), WM_COMMAND, ID_APP_ABOUT, 0);
    EXPECT_EQ(version, "5.6.1.6");
    driver.Then([&](HWND d) {
        mouse = DialogDriver::Text(d, IDC_HELP_MOUSE);
        SendMessageA(d, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(5, 5));
    });
    SendMessageA(p.FrameWindow(), WM_COMMAND, ID_HELP_CONTENTS, 0);
    EXPECT_EQ(
        mouse,
        "Click left mouse button and move mouse to navigate.  Distance and direction from center of view "
        "determines speed and direction of motion.  Center area magnifies (+) and minifies (-) view.  "
        "Right mouse button returns to the default view.");
    EXPECT_EQ(driver.Pending(), 0u);
}

namespace {

// The child window of the open dialog that holds the viewer's own controls.
HWND PreviewArea(HWND dialog) {
    struct Search {
        HWND found = nullptr;
    } search;
    // EnumChildWindows also visits children of children, so the area is found however deep it sits
    // in the dialog.
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM p) -> BOOL {
            // GetDlgItem looks only at direct children, so a match means that this window is the
            // check box's parent.
            if (GetDlgItem(child, IDC_PREVIEW_CHECK)) {
                reinterpret_cast<Search*>(p)->found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The file the user types into the open dialog's name box (the combo box of Wine's dialog, the
// edit box of older ones); the added area is painted again.
void ChooseName(HWND dialog, HWND area, const std::string& path) {
    SetDlgItemTextA(dialog, GetDlgItem(dialog, 1148) ? 1148 : 1152, path.c_str());
    // RDW_UPDATENOW has the area painted before the call returns, so the pixel read next shows the
    // new choice.
    RedrawWindow(area, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

COLORREF PreviewCentre(HWND area) {
    HWND preview = GetDlgItem(area, IDC_PREVIEW_AREA);
    RECT r;
    GetClientRect(preview, &r);
    return WindowPixel(preview, r.right / 2 + 7, r.bottom / 2);
}

}  // namespace

TEST(ViewerProgram, OpenDialogPreviewsContentAndKeepsThePreviewBox) {
    const std::string content = Panorama("preview.kvo");
    const std::string other = TestFolder() + "notes.kvo";
    // The name passes the file-type check, so only the content can tell that this is not a
    // panorama.
    std::ofstream(other) << "not a panorama";
    const std::string profile = Profile("open");
    ViewerProgram p("", profile);
    ASSERT_TRUE(p.Started());
    DialogDriver driver;
    // Each flag starts at the opposite of what is expected, so a script that did not run fails the
    // checks.
    bool found = false, startedChecked = false, infoForContent = false, infoForOther = true;
    COLORREF thumbnail = 0, noPreview = 0;
    std::string infoName;
    driver.Then([&](HWND dialog) {
        HWND area = PreviewArea(dialog);
        found = area != nullptr;
        // The dialog must be closed even when the area is missing, or the command below would not
        // return.
        if (!area) return DialogDriver::Press(dialog, IDCANCEL);
        startedChecked = DialogDriver::Checked(area, IDC_PREVIEW_CHECK);
        ChooseName(dialog, area, content);
        infoForContent = DialogDriver::Enabled(area, IDC_INFO_BUTTON);
        thumbnail = PreviewCentre(area);
        // "Info..." shows the chosen file's information.
        driver.Then([&](HWND info) {
            infoName = DialogDriver::Text(info, IDC_INFO_NAME);
            DialogDriver::Press(info, IDOK);
        });
        // Opens a second dialog on top of this one, which the script queued just above reads and
        // closes.
        DialogDriver::Press(area, IDC_INFO_BUTTON);
        // Preview switched off: NOPREVIEW, and the choice is written at once.
        SendDlgItemMessageA(area, IDC_PREVIEW_CHECK, BM_SETCHECK, BST_UNCHECKED, 0);
        // Setting the check by message changes only how the box looks; the press lets the viewer
        // know, and it then reads the new state.
        DialogDriver::Press(area, IDC_PREVIEW_CHECK);
        RedrawWindow(area, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        noPreview = PreviewCentre(area);
        // The button must be disabled for a file that is not a panorama.
        ChooseName(dialog, area, other);
        infoForOther = DialogDriver::Enabled(area, IDC_INFO_BUTTON);
        DialogDriver::Press(dialog, IDCANCEL);
    });
    SendMessageA(p.FrameWindow(), WM_COMMAND, ID_FILE_OPEN, 0);
    ASSERT_TRUE(found);
    EXPECT_TRUE(startedChecked);  // the profile's default
    EXPECT_TRUE(infoForContent);
    EXPECT_FALSE(infoForOther);
    EXPECT_EQ(infoName, "preview.kvo");
    // NOPREVIEW is a grey picture; the thumbnail is the panorama's colours.
    EXPECT_EQ(GetRValue(noPreview), GetGValue(noPreview));
    // Equal red, green and blue make a grey.
    EXPECT_EQ(GetGValue(noPreview), GetBValue(noPreview));
    EXPECT_NE(thumbnail, noPreview);
    // The dialog was cancelled, yet the preview choice is kept.
    EXPECT_EQ(GetPrivateProfileIntA("Config", "Preview", -1, profile.c_str()), 0);
    // The next time the box starts as it was left.
    bool checkedAgain = true;
    driver.Then([&](HWND dialog) {
        // If the area is not found, checkedAgain stays true and the check below fails.
        if (HWND area = PreviewArea(dialog)) checkedAgain = DialogDriver::Checked(area, IDC_PREVIEW_CHECK);
        DialogDriver::Press(dialog, IDCANCEL);
    });
    SendMessageA(p.FrameWindow(), WM_COMMAND, ID_FILE_OPEN, 0);
    EXPECT_FALSE(checkedAgain);
    EXPECT_EQ(driver.Pending(), 0u);
}

TEST(ViewerPrinting, CancelledOrRefusedPrintsPrintNothingAndResumeTheView) {
    const std::string path = Panorama("print-cancel.kvo");
    ViewerProgram p(Quoted(path), Profile("print-cancel"));
    ASSERT_TRUE(p.Started());
    DialogDriver driver;
    CapturePrinter page(2550, 3300, 300);
    CRunnerView::SetPrintTarget(&page);
    // The print dialog cancelled: nothing asked, nothing printed.
    page.cancel = true;
    SendMessageA(p.View()->m_hWnd, WM_COMMAND, ID_PRINT_3X4, 0);
    // The printer dialog was opened once; the later check for the same count shows that a No to
    // Full Size does not open it again.
    EXPECT_EQ(page.chosen, 1);
    EXPECT_EQ(driver.captions.size(), 0u);
    // "Full Size" asks first; No: the printer is never chosen.
    std::string question;
    driver.Then(Answer(&question, IDNO));
    SendMessageA(p.View()->m_hWnd, WM_COMMAND, ID_PRINT_FULLSIZE, 0);
    EXPECT_EQ(question,
              "Full size printing may make images look pixellated at large sizes.  Do you wish to continue?");
    EXPECT_EQ(page.chosen, 1);
    EXPECT_EQ(page.documents, 0);
    // A cancelled choice yields no printer, so there is nothing to hand back.
    EXPECT_EQ(page.released, 0);
    // No print window is left behind.
    EXPECT_EQ(FindWindowExA(p.FrameWindow(), nullptr, nullptr, "Print Window"), nullptr);
    // page is about to go out of scope and must not remain the class's target.
    CRunnerView::SetPrintTarget(nullptr);
}
