// The hemisphere stitchers' dialogs as their operations show them: the stitch dialog of a
// repeated stitch (from the task thread, run on the thread that owns the main window) and the
// preferences over the defaults file, each worked through its real controls.
#include <windows.h>
// after windows.h
#include <commctrl.h>

#include <cstring>
#include <functional>

#include "DialogDriver.h"
#include "StitcherTesting.h"
#include "dialogs/UiThread.h"

namespace kuvo::testing {
namespace {

using D = DialogDriver;

// Gives all four channels of each pixel, alpha included, the value 0x60: a 64 x 48 photo is 12288
// equal bytes. The tests here read controls and settings, not picture content.
ComPtr<kvIImage> Photo(int w, int h) { return NewImage(w, h, std::vector<uint8_t>(size_t(w) * h * 4, 0x60)); }

// Stores the value's raw bytes, so the argument's type fixes the stored length: int32_t(190) takes
// four bytes, uint8_t(0) one, a float[4] sixteen. The array reference admits only four-character
// ids plus their terminator. Naming PluginBase in the call bypasses any override in TestScene, and
// the tests count on these writes not showing up in host->changes.
template <class T>
void Put(TestScene* scene, const char (&id)[5], const T& value) {
    scene->PluginBase::SetSetting(FourCC(id), &value, sizeof value);
}

// The main window of the test: a window of this thread, as the workspace's frame is the UI
// thread's.
struct MainWindow {
    // "STATIC" is a system class, so nothing has to be registered, and without WS_VISIBLE the
    // window stays hidden.
    HWND window = CreateWindowExA(0, "STATIC", "Scenewright", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                  nullptr, nullptr);
    // Windows lets only the creating thread destroy a window, so this object has to be built and
    // destroyed on the same thread.
    ~MainWindow() { DestroyWindow(window); }
};

// Runs work on a thread of its own while this (the UI) thread keeps handling messages.
void OnTaskThread(const std::function<void()>& work) {
    // The thread procedure must be a plain function, so the lambda captures nothing and receives
    // work through the context pointer. That pointer stays valid because this function waits for
    // the thread before it returns. The const_cast only satisfies the void* parameter; the thread
    // casts back to const.
    HANDLE task = CreateThread(
        nullptr, 0,
        [](void* context) -> DWORD {
            (*static_cast<const std::function<void()>*>(context))();
            return 0;
        },
        const_cast<std::function<void()>*>(&work), 0, nullptr);
    // A failure here leaves only this function, not the calling test, which then goes on with its
    // answer still at the initial -1.
    ASSERT_NE(task, nullptr);
    // A plain blocking wait would deadlock: the task thread waits for the dialog's result, while
    // the dialog needs this thread to dispatch its messages.
    kuvo::testing::WaitDispatchingMessages(task);
    CloseHandle(task);
}

// The pixels of a bitmap as a 32-bit top-down picture.
std::vector<uint32_t> Bits(HBITMAP bitmap) {
    BITMAP info{};
    GetObjectA(bitmap, sizeof info, &info);
    BITMAPINFO header{};
    // The negative height asks for the top row first. At 32 bits a row needs no padding, so a 16 x
    // 16 arrow fills exactly 256 values.
    header.bmiHeader = {sizeof(BITMAPINFOHEADER), info.bmWidth, -info.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint32_t> bits(size_t(info.bmWidth) * info.bmHeight);
    HDC dc = GetDC(nullptr);
    // Converts from whatever depth the bitmap has, so two bitmaps can be compared by colour even
    // if their stored formats differ.
    GetDIBits(dc, bitmap, 0, info.bmHeight, bits.data(), &header, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    return bits;
}

// Configure is called from a second thread while the test thread owns the main window. The dialog
// is first confirmed with edits, then reopened and cancelled on the same scene, so the second half
// starts from the values the first half stored.
TEST(StitcherDialogs, RepeatedStitchAsksOnTheWindowsThreadAndWritesTheCircle) {
    ComPtr<RecordingWorkspace> host(new RecordingWorkspace);
    StitcherLibrary library("Stitchers", "hemi2_autostitcher");
    ComPtr<kvIAutoStitcher> s = library.Create(CLSID_Hemi2, host.Get());
    ASSERT_TRUE(s);
    ComPtr<kvIImage> a = Photo(64, 48), b = Photo(64, 48);
    ComPtr<TestScene> scene =
        MakeScene(FourCC("2hmi"), {a.Get(), b.Get()}, FourCC("fhmi"), "Garden", host.Get());
    const int32_t circle[3] = {300, 310, 250};
    Put(scene.Get(), "circ", circle);
    Put(scene.Get(), "lnsc", int32_t(190));
    Put(scene.Get(), "blns", uint8_t(0));
    MainWindow main;
    DialogDriver driver;
    DWORD dialogThread = 0;
    // The step is queued before Configure is called, because that call returns only once the
    // dialog has been answered.
    driver.Then([&](HWND d) {
        dialogThread = GetWindowThreadProcessId(d, nullptr);
        EXPECT_EQ(D::Text(d, 1012), "300");
        EXPECT_EQ(D::Text(d, 1013), "310");
        EXPECT_EQ(D::Text(d, 1014), "250");
        EXPECT_EQ(D::Text(d, 1010), "190");
        EXPECT_EQ(D::Text(d, 1009), "Color Balance");
        EXPECT_FALSE(D::Checked(d, 1009));
        EXPECT_EQ(SendDlgItemMessageA(d, 1001, TCM_GETITEMCOUNT, 0, 0), 2);
        // For a popup dialog GetParent returns the owner, which must be the window handed to
        // Configure.
        EXPECT_EQ(GetParent(d), main.window);
        D::Press(d, 1005);  // X + 1
        D::Press(d, 1004);  // Y - 1
        D::Type(d, 1014, "260");
        // CheckDlgButton sets the state without sending a click notification, so the new value
        // reaches the scene only if the dialog reads the box itself when OK is pressed.
        CheckDlgButton(d, 1009, BST_CHECKED);
        D::Press(d, IDOK);
    });
    kvResult answer = -1;
    OnTaskThread([&] { answer = s->Configure(scene.Get(), main.window); });
    EXPECT_EQ(answer, kOk);
    EXPECT_EQ(dialogThread, GetCurrentThreadId());
    ASSERT_EQ(driver.captions, std::vector<std::string>{"Stitch Parameters"});
    // X is 300 + 1 and Y is 310 - 1 from one press of each arrow; R is the typed 260.
    const int32_t edited[3] = {301, 309, 260};
    EXPECT_EQ(scene->Setting(FourCC("circ")), Bytes(edited));
    EXPECT_EQ(As<int32_t>(scene->Setting(FourCC("lnsc"))), 190);
    EXPECT_EQ(As<uint8_t>(scene->Setting(FourCC("blns"))), 1);
    // The order counts in this comparison. The lens entry is expected although 190 was never
    // edited: OK writes all three settings, changed or not.
    const std::vector<std::string> changes = {"parm/lnsc", "parm/blns", "parm/circ"};
    EXPECT_EQ(host->changes, changes);

    // Cancel: 1, and the scene keeps what it had.
    host->changes.clear();
    // X is edited before the cancel so that a stray write would show, turning the stored 301 into
    // 5 or adding an entry to the cleared list.
    driver.Then([](HWND d) {
        D::Type(d, 1012, "5");
        D::Press(d, IDCANCEL);
    });
    OnTaskThread([&] { answer = s->Configure(scene.Get(), main.window); });
    EXPECT_EQ(answer, kNotCompleted);
    EXPECT_EQ(scene->Setting(FourCC("circ")), Bytes(edited));
    EXPECT_TRUE(host->changes.empty());
}

// Without a main window the stitch dialog still runs on the user-interface thread: the library
// finds the hidden window the host made there (the host is this program, as the workspace makes
// it when it starts), and the task thread waits.
TEST(StitcherDialogs, RepeatedStitchWithoutAMainWindowAsksOnTheUserInterfaceThread) {
    // Has to come before the task thread starts and on this thread, since a window's messages are
    // handled by the thread that created it.
    UiThread::EnsureWindow();
    ComPtr<RecordingWorkspace> host(new RecordingWorkspace);
    StitcherLibrary library("Stitchers", "hemi2_autostitcher");
    ComPtr<kvIAutoStitcher> s = library.Create(CLSID_Hemi2, host.Get());
    ASSERT_TRUE(s);
    ComPtr<kvIImage> a = Photo(64, 48), b = Photo(64, 48);
    ComPtr<TestScene> scene =
        MakeScene(FourCC("2hmi"), {a.Get(), b.Get()}, FourCC("fhmi"), "Porch", host.Get());
    const int32_t circle[3] = {30, 20, 18};
    Put(scene.Get(), "circ", circle);
    DialogDriver driver;
    DWORD dialogThread = 0;
    driver.Then([&](HWND d) {
        dialogThread = GetWindowThreadProcessId(d, nullptr);
        D::Press(d, IDOK);
    });
    kvResult answer = -1;
    // Static because the hook procedure below must be a captureless function. It is reset on the
    // next line since a static keeps its count if the test is repeated in one process. The task
    // thread writes it and this thread reads it only after that thread has ended.
    static int onTaskThread = 0;  // dialogs shown on the task thread itself, cancelled at once
    onTaskThread = 0;
    OnTaskThread([&] {
        // The hook covers the task thread alone, so the expected dialog on the user-interface
        // thread does not trigger it.
        HHOOK stray = SetWindowsHookExA(
            WH_CBT,
            [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
                if (code == HCBT_ACTIVATE) {
                    ++onTaskThread;
                    // Posted rather than sent, so the cancel is handled from the dialog's message
                    // loop after activation has finished.
                    PostMessageA(reinterpret_cast<HWND>(wParam), WM_COMMAND, IDCANCEL, 0);
                }
                // The result decides whether the activation goes ahead; a nonzero value would
                // prevent it.
                return CallNextHookEx(nullptr, code, wParam, lParam);
            },
            nullptr, GetCurrentThreadId());
        answer = s->Configure(scene.Get(), nullptr);
        UnhookWindowsHookEx(stray);
    });
    EXPECT_EQ(onTaskThread, 0);
    EXPECT_EQ(driver.captions, std::vector<std::string>{"Stitch Parameters"});
    EXPECT_EQ(dialogThread, GetCurrentThreadId());
    EXPECT_EQ(answer, kOk);
}

// Runs the same checks on two libraries that share control ids but number their bitmaps and
// cursors differently, which shows that each dialog loads its resources from its own module.
TEST(StitcherDialogs, ThreeShotsShowThreeTabsWithTheirLibrarysArrowsAndCursors) {
    ComPtr<RecordingWorkspace> host(new RecordingWorkspace);
    struct Case {
        const char* library;
        GUID classId;
        int shots;
        // Entry i belongs to control 1003 + i: control 1003 shows bitmap 106 in the two-shot
        // library and 109 in the three-shot one.
        uint16_t arrows[6];  // bitmaps of 1003..1008
        uint16_t move, resize;
    } cases[] = {{"hemi2_autostitcher", CLSID_Hemi2, 2, {106, 103, 105, 104, 108, 107}, 109, 110},
                 {"hemi3_autostitcher", CLSID_Hemi3, 3, {109, 106, 108, 107, 104, 103}, 102, 105}};
    for (const Case& c : cases) {
        StitcherLibrary library("Stitchers", c.library);
        // This takes no reference on the module, so the handle is good only while the library
        // object above keeps it loaded.
        HMODULE module = GetModuleHandleA((std::string(c.library) + ".dll").c_str());
        ASSERT_NE(module, nullptr);
        ComPtr<kvIAutoStitcher> s = library.Create(c.classId, host.Get());
        ComPtr<kvIImage> photo = Photo(40, 30);
        std::vector<kvIImage*> photos(size_t(c.shots), photo.Get());
        ComPtr<TestScene> scene = MakeScene(c.shots == 3 ? FourCC("3hmi") : FourCC("2hmi"), photos,
                                            FourCC("fhmi"), "Hall", host.Get());
        const int32_t circle[3] = {20, 15, 14};
        Put(scene.Get(), "circ", circle);
        DialogDriver driver;
        driver.Then([&](HWND d) {
            EXPECT_EQ(SendDlgItemMessageA(d, 1001, TCM_GETITEMCOUNT, 0, 0), c.shots) << c.library;
            for (int i = 0; i < 6; ++i) {
                // The handle still belongs to the button and must not be deleted here.
                auto shown =
                    reinterpret_cast<HBITMAP>(SendDlgItemMessageA(d, 1003 + i, BM_GETIMAGE, IMAGE_BITMAP, 0));
                ASSERT_NE(shown, nullptr) << c.library << " " << 1003 + i;
                BITMAP size{};
                GetObjectA(shown, sizeof size, &size);
                EXPECT_EQ(size.bmWidth, 16)
                    << c.library << " " << 1003 + i << ": an arrow, not another picture";
                EXPECT_EQ(size.bmHeight, 16) << c.library << " " << 1003 + i;
                // Loads a separate copy, which the test has to delete. LR_LOADMAP3DCOLORS replaces
                // certain greys with system colours, so the pixels match only if the dialog's
                // bitmap went through the same mapping.
                auto expected = static_cast<HBITMAP>(LoadImageA(module, MAKEINTRESOURCEA(c.arrows[i]),
                                                                IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
                ASSERT_NE(expected, nullptr) << c.library << " " << c.arrows[i];
                // The two handles always differ, so the pixels are compared instead.
                EXPECT_EQ(Bits(shown), Bits(expected)) << c.library << " " << 1003 + i;
                DeleteObject(expected);
            }
            // An unset lens coverage and check box show the preferences' defaults.
            EXPECT_EQ(D::Text(d, 1010), "185");
            EXPECT_TRUE(D::Checked(d, 1009));
            D::Press(d, IDCANCEL);
        });
        EXPECT_EQ(s->Configure(scene.Get(), nullptr), kNotCompleted) << c.library;
        EXPECT_EQ(driver.captions.size(), 1u);
        // The 185 on display was only a default; after a cancel the scene still has no lens
        // setting.
        EXPECT_EQ(scene->Setting(FourCC("lnsc")), "") << c.library;
        // The cursors are the library's own resources under its ids (the other library's cursor
        // ids are bitmaps or nothing there).
        EXPECT_NE(LoadCursorA(module, MAKEINTRESOURCEA(c.move)), nullptr) << c.library;
        EXPECT_NE(LoadCursorA(module, MAKEINTRESOURCEA(c.resize)), nullptr) << c.library;
        // Each id is the other library's move cursor. In the three-shot library 109 is already an
        // arrow bitmap, so loading it as a cursor must fail.
        EXPECT_EQ(LoadCursorA(module, MAKEINTRESOURCEA(c.shots == 3 ? 109 : 102)), nullptr) << c.library;
    }
}

// The one-shot dialog has a single R field for an ellipse with two radii. Pressing OK without any
// edit therefore still changes the setting: 100.7, 200.2, 50.9, 60 is shown as 100, 200, 50 and
// stored as 100, 200, 50, 50.
TEST(StitcherDialogs, OneShotShowsTheEllipseTruncatedAndStoresACircle) {
    ComPtr<RecordingWorkspace> host(new RecordingWorkspace);
    StitcherLibrary library("Stitchers", "hemi1_autostitcher");
    ComPtr<kvIAutoStitcher> s = library.Create(CLSID_Hemi1, host.Get());
    ComPtr<kvIImage> photo = Photo(64, 64);
    ComPtr<TestScene> scene = MakeScene(FourCC("fhmi"), {photo.Get()}, FourCC("fhmi"), "Yard", host.Get());
    const float ellipse[4] = {100.7f, 200.2f, 50.9f, 60.0f};
    Put(scene.Get(), "elps", ellipse);
    Put(scene.Get(), "larc", int32_t(200));
    Put(scene.Get(), "limt", uint8_t(1));
    DialogDriver driver;
    driver.Then([](HWND d) {
        EXPECT_EQ(D::Text(d, 1012), "100");
        EXPECT_EQ(D::Text(d, 1013), "200");
        EXPECT_EQ(D::Text(d, 1014), "50");
        // The byte B0 is the degree sign in the Western ANSI code page, matching the text read
        // from the control.
        EXPECT_EQ(D::Text(d, 1009), "Limit result to 180\xB0");
        EXPECT_EQ(SendDlgItemMessageA(d, 1001, TCM_GETITEMCOUNT, 0, 0), 1);
        D::Press(d, IDOK);
    });
    ASSERT_EQ(s->Configure(scene.Get(), nullptr), kOk);
    // Kept as floats because the comparison is on raw bytes; the same numbers as integers would
    // not match.
    const float stored[4] = {100, 200, 50, 50};
    EXPECT_EQ(scene->Setting(FourCC("elps")), Bytes(stored));
    EXPECT_EQ(As<int32_t>(scene->Setting(FourCC("larc"))), 200);
    EXPECT_EQ(As<uint8_t>(scene->Setting(FourCC("limt"))), 1);
    const std::vector<std::string> changes = {"parm/larc", "parm/limt", "parm/elps"};
    EXPECT_EQ(host->changes, changes);
}

// Three dialogs in a row per library: the first fills the defaults, the second reads them back and
// empties R, the third confirms what was left. Each uses a new stitcher object, so values can pass
// between them only through the file.
TEST(StitcherDialogs, PreferencesEditTheDefaultsFileOnly) {
    ComPtr<RecordingWorkspace> host(new RecordingWorkspace);
    struct Case {
        const char* library;
        GUID classId;
        const char* caption;
        uint32_t circleId;
    } cases[] = {{"hemi2_autostitcher", CLSID_Hemi2, "Fisheye (2-Shot) Auto Stitcher Prefs", FourCC("circ")},
                 {"hemi1_autostitcher", CLSID_Hemi1, "Fisheye (1-Shot) Auto Stitcher Prefs", FourCC("elps")}};
    for (const Case& c : cases) {
        StitcherLibrary library("Stitchers", c.library);
        // Defaults left by an earlier run would fill the fields that the first dialog expects to
        // be empty.
        DeleteFileA(library.DefaultsPath().c_str());
        ComPtr<kvIAutoStitcher> s = library.Create(c.classId, host.Get());
        MainWindow main;
        DialogDriver driver;
        // No defaults yet: empty circle fields, 185 and the box ticked.
        driver.Then([](HWND d) {
            EXPECT_EQ(D::Text(d, 1012), "");
            EXPECT_EQ(D::Text(d, 1013), "");
            EXPECT_EQ(D::Text(d, 1014), "");
            EXPECT_EQ(D::Text(d, 1010), "185");
            EXPECT_TRUE(D::Checked(d, 1009));
            D::Type(d, 1012, "300");
            D::Type(d, 1013, "310");
            D::Type(d, 1014, "250");
            D::Type(d, 1010, "200");
            CheckDlgButton(d, 1009, BST_UNCHECKED);
            D::Press(d, IDOK);
        });
        ASSERT_EQ(s->ShowPreferences(main.window), kOk) << c.library;
        ASSERT_EQ(driver.captions, std::vector<std::string>{c.caption});
        uint32_t size = 0;
        EXPECT_NE(s->GetSettingSize(c.circleId, &size), kOk) << "the object keeps no copy";
        // A new object reads them back from the file; an empty R deletes the circle there.
        ComPtr<kvIAutoStitcher> again = library.Create(c.classId, host.Get());
        driver.Then([](HWND d) {
            EXPECT_EQ(D::Text(d, 1012), "300");
            EXPECT_EQ(D::Text(d, 1013), "310");
            EXPECT_EQ(D::Text(d, 1014), "250");
            EXPECT_EQ(D::Text(d, 1010), "200");
            EXPECT_FALSE(D::Checked(d, 1009));
            // Only R is emptied, yet the next dialog must show X empty too, while the lens
            // coverage stays at 200.
            D::Type(d, 1014, "");
            D::Press(d, IDOK);
        });
        ASSERT_EQ(again->ShowPreferences(main.window), kOk);
        driver.Then([](HWND d) {
            EXPECT_EQ(D::Text(d, 1012), "");
            EXPECT_EQ(D::Text(d, 1014), "");
            EXPECT_EQ(D::Text(d, 1010), "200");
            D::Press(d, IDCANCEL);
        });
        // The temporary pointer lives until the end of the full expression, so the object outlasts
        // the call.
        EXPECT_EQ(library.Create(c.classId, host.Get())->ShowPreferences(main.window), kNotCompleted);
        // Each of the three dialogs must have used up its queued step.
        EXPECT_EQ(driver.Pending(), 0u);
        // Removes the saved 200 and cleared box, since the tab test expects 185 and a ticked box
        // when a scene has neither setting.
        DeleteFileA(library.DefaultsPath().c_str());
    }
}

}  // namespace
}  // namespace kuvo::testing
