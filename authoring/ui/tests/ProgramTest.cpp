// Scenewright.exe itself, started as a user starts it from a copy of the program folder: the main
// window comes up, left-over temp files go at the start but not while another instance started
// from the same folder still uses them, the window's place, its palettes, brushes and colours
// are kept from one run to the next, and a close in the middle of a stitch or with a task's
// failure waiting for its box ends the program within seconds with its settings written.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"

namespace kuvo::testing {
namespace {

std::string Folder() { return ExeDir() + "program"; }
std::string Temp() { return Folder() + "\\temp"; }

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void Touch(const std::string& path) { std::ofstream(path, std::ios::binary) << "x"; }

struct Found {
    DWORD process;
    HWND window;
};

BOOL CALLBACK FindFrame(HWND window, LPARAM data) {
    auto* found = reinterpret_cast<Found*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char title[256] = {};
    GetWindowTextA(window, title, int(sizeof title));
    // The splash and message boxes bear the program's name too, but no menu.
    if (process == found->process && IsWindowVisible(window) && GetMenu(window) &&
        strcmp(title, "Kuvo Scenewright") == 0) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

// One run of the program; the destructor closes its window and waits for it to end.
class ProgramRun {
public:
    explicit ProgramRun(const std::string& arguments = "") {
        STARTUPINFOA start = {sizeof start};
        std::string command = "\"" + Folder() + "\\Scenewright.exe\"";
        if (!arguments.empty()) command += " " + arguments;
        const auto begin = std::chrono::steady_clock::now();
        ok_ = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, Folder().c_str(),
                             &start, &info_) != FALSE;
        if (!ok_) return;
        for (int i = 0; i < 600 && !frame_; ++i) {
            Found found = {info_.dwProcessId, nullptr};
            EnumWindows(FindFrame, LPARAM(&found));
            frame_ = found.window;
            if (!frame_ && WaitForSingleObject(info_.hProcess, 50) == WAIT_OBJECT_0) break;
        }
        shownAfter_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    ~ProgramRun() { Close(); }
    HWND Frame() const { return frame_; }
    DWORD Process() const { return info_.dwProcessId; }
    // Waits for the program to end (its exit code) or gives up (STILL_ACTIVE) after the
    // milliseconds, answering Yes to the question about running tasks and Yes All to the one
    // about modified scenes meanwhile.
    DWORD WaitForEnd(DWORD milliseconds);
    double ShownAfter() const { return shownAfter_; }
    // Why there is no frame: the program's end, or the windows it shows instead.
    std::string Why() const;
    // The exit code, or STILL_ACTIVE when the program did not end within half a minute.
    DWORD Close() {
        if (!ok_) return STILL_ACTIVE;
        if (frame_) PostMessageA(frame_, WM_CLOSE, 0, 0);
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(info_.hProcess, 30000) == WAIT_OBJECT_0)
            GetExitCodeProcess(info_.hProcess, &code);
        else
            TerminateProcess(info_.hProcess, 99);
        CloseHandle(info_.hProcess);
        CloseHandle(info_.hThread);
        ok_ = false;
        frame_ = nullptr;
        return code;
    }

private:
    PROCESS_INFORMATION info_ = {};
    bool ok_ = false;
    HWND frame_ = nullptr;
    double shownAfter_ = 0;
};

TEST(Program, StartsWithItsWindowAndCleansTheTempFolder) {
    CreateDirectoryA(Temp().c_str(), nullptr);
    Touch(Temp() + "\\left-over.tmp");
    Touch(Temp() + "\\notes.txt");
    ProgramRun run;
    ASSERT_NE(run.Frame(), nullptr) << run.Why();
    EXPECT_FALSE(Exists(Temp() + "\\left-over.tmp"));
    EXPECT_TRUE(Exists(Temp() + "\\notes.txt"));
    EXPECT_EQ(run.Close(), 0u);
    DeleteFileA((Temp() + "\\notes.txt").c_str());
}

TEST(Program, ASecondInstanceLeavesTheFirstOnesTempFiles) {
    ProgramRun first;
    ASSERT_NE(first.Frame(), nullptr) << first.Why();
    Touch(Temp() + "\\in-use.tmp");
    {
        ProgramRun second;
        ASSERT_NE(second.Frame(), nullptr) << second.Why();
        EXPECT_TRUE(Exists(Temp() + "\\in-use.tmp"));
        EXPECT_EQ(second.Close(), 0u);
    }
    EXPECT_EQ(first.Close(), 0u);
    // Alone again, the next start cleans up.
    ProgramRun third;
    ASSERT_NE(third.Frame(), nullptr) << third.Why();
    EXPECT_FALSE(Exists(Temp() + "\\in-use.tmp"));
}

// The process's visible top-level windows of a class, by title (empty: any).
struct Windows {
    DWORD process;
    const char* className;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindows(HWND window, LPARAM data) {
    auto* windows = reinterpret_cast<Windows*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char name[64] = {};
    GetClassNameA(window, name, int(sizeof name));
    if (process == windows->process && IsWindowVisible(window) && strcmp(name, windows->className) == 0)
        windows->found.push_back(window);
    return TRUE;
}

std::vector<HWND> MessageBoxes(DWORD process) {
    Windows windows = {process, "#32770", {}};
    EnumWindows(CollectWindows, LPARAM(&windows));
    return windows.found;
}

// Asked of the window itself: an edit control of another process keeps its text to itself.
std::string TextOf(HWND window) {
    char text[512] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, LPARAM(text), SMTO_BLOCK, 5000, &copied);
    return text;
}

// The text of a message box (its static control 0xFFFF).
std::string BoxText(HWND box) { return TextOf(GetDlgItem(box, 0xFFFF)); }

BOOL CALLBACK FindStatusText(HWND window, LPARAM data) {
    if (GetDlgCtrlID(window) != 1008) return TRUE;
    *reinterpret_cast<HWND*>(data) = window;
    return FALSE;
}

// The task pane's status text ("Stitching Scene 1" while the stitch runs).
std::string StatusText(HWND frame) {
    HWND text = nullptr;
    EnumChildWindows(frame, FindStatusText, LPARAM(&text));
    return text ? TextOf(text) : std::string();
}

BOOL CALLBACK DescribeWindow(HWND window, LPARAM data) {
    auto* look = reinterpret_cast<std::pair<DWORD, std::string>*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != look->first) return TRUE;
    char name[64] = {}, title[128] = {};
    GetClassNameA(window, name, int(sizeof name));
    GetWindowTextA(window, title, int(sizeof title));
    look->second += std::string(" [") + name + " \"" + title + "\"" +
                    (IsWindowVisible(window) ? "" : " hidden") + (GetMenu(window) ? " menu" : "") + "]";
    return TRUE;
}

std::string ProgramRun::Why() const {
    if (!ok_) return "the program did not start";
    const std::string after = " after " + std::to_string(shownAfter_) + " s";
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0 && GetExitCodeProcess(info_.hProcess, &code))
        return "the program ended with code " + std::to_string(code) + after;
    std::pair<DWORD, std::string> look = {info_.dwProcessId, ""};
    EnumWindows(DescribeWindow, LPARAM(&look));
    return "no frame" + after +
           "; the program's top-level windows:" + (look.second.empty() ? " none" : look.second);
}

DWORD ProgramRun::WaitForEnd(DWORD milliseconds) {
    if (!ok_) return STILL_ACTIVE;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
        if (WaitForSingleObject(info_.hProcess, 20) == WAIT_OBJECT_0) {
            DWORD code = STILL_ACTIVE;
            GetExitCodeProcess(info_.hProcess, &code);
            CloseHandle(info_.hProcess);
            CloseHandle(info_.hThread);
            ok_ = false;
            frame_ = nullptr;
            return code;
        }
        for (HWND box : MessageBoxes(info_.dwProcessId)) {
            if (BoxText(box).find("tasks currently running") != std::string::npos)
                PostMessageA(box, WM_COMMAND, IDYES, 0);
            // The Yes / Yes All / Cancel question about a modified scene: Yes All.
            if (TextOf(box) == "Scenewright") PostMessageA(box, WM_COMMAND, 4, 0);
        }
    }
    return STILL_ACTIVE;
}

bool WaitFor(const std::function<bool()>& condition, DWORD milliseconds) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > milliseconds) return false;
        Sleep(10);
    }
    return true;
}

// The two sample shots (2048 x 2048, made by the fixture) open as a 2-Shot Fisheye scene and
// are stitched at once; a broken shot makes the stitch fail, and its failure waits for the box
// the frame shows. The program is closed while the stitch runs (at varying moments of it) or
// while the failure's box is up or still to come; the questions about the running task and the
// modified scene are answered Yes. Each time the program ends within seconds, with exit code 0, and has
// written its settings.
TEST(Program, EndsWithinSecondsWhenClosedDuringAStitchOrWithAFailurePending) {
    const std::string shots = ExeDir() + "shots";
    ASSERT_TRUE(Exists(shots + "\\front.jpg")) << "the fixture makes the sample shots";
    const std::string broken = shots + "\\broken.jpg";
    std::ofstream(broken, std::ios::binary) << "\xFF\xD8\xFF\xE0 not a picture at all";
    const std::string settings = Folder() + "\\Scenewright.cfg";
    const struct {
        bool failing;
        DWORD delay;  // after the stitch showed its progress, or after the failure's box
        bool beforeTheBox;
    } runs[] = {
        {false, 0, false}, {true, 0, false}, {false, 300, false}, {true, 0, true}, {true, 300, false},
    };
    for (size_t i = 0; i < sizeof runs / sizeof runs[0]; ++i) {
        const auto& r = runs[i];
        SCOPED_TRACE("run " + std::to_string(i));
        DeleteFileA(settings.c_str());
        ProgramRun run("/shots=2hmi," + (r.failing ? broken : shots + "\\front.jpg") + "," + shots +
                       "\\back.jpg");
        ASSERT_NE(run.Frame(), nullptr) << run.Why();
        HWND frame = run.Frame();
        if (r.failing && !r.beforeTheBox) {
            ASSERT_TRUE(WaitFor(
                [&] {
                    for (HWND box : MessageBoxes(run.Process()))
                        if (TextOf(box) == "Error") return true;
                    return false;
                },
                20000))
                << "no failure box";
        } else if (!r.failing) {
            ASSERT_TRUE(WaitFor([&] { return StatusText(frame).compare(0, 10, "Stitching ") == 0; }, 20000))
                << "the stitch showed no progress";
        }
        Sleep(r.delay);
        const DWORD closing = GetTickCount();
        PostMessageA(frame, WM_CLOSE, 0, 0);
        const DWORD code = run.WaitForEnd(15000);
        EXPECT_EQ(code, 0u) << std::hex << code;
        EXPECT_LT(GetTickCount() - closing, 8000u);
        EXPECT_TRUE(Exists(settings)) << "no settings written";
    }
    DeleteFileA(broken.c_str());
}

// A visible top-level window of the process with that title (a floating palette's frame, a
// dialog), or null.
HWND TopLevel(DWORD process, const char* title) {
    struct Look {
        DWORD process;
        const char* title;
        HWND found;
    } look = {process, title, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* l = reinterpret_cast<Look*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != l->process || !IsWindowVisible(window) || TextOf(window) != l->title) return TRUE;
            l->found = window;
            return FALSE;
        },
        LPARAM(&look));
    return look.found;
}

HWND Descendant(HWND parent, int id) {
    std::pair<int, HWND> look = {id, nullptr};
    EnumChildWindows(
        parent,
        [](HWND window, LPARAM data) -> BOOL {
            auto* l = reinterpret_cast<std::pair<int, HWND>*>(data);
            if (GetDlgCtrlID(window) != l->first) return TRUE;
            l->second = window;
            return FALSE;
        },
        LPARAM(&look));
    return look.second;
}

// A press in the brush grid's cell (3 columns of cells of the grid window's size / 3).
void PressCell(HWND grid, int cell) {
    RECT r;
    GetClientRect(grid, &r);
    const int w = r.right / 3, h = r.bottom / 3;
    PostMessageA(grid, WM_LBUTTONDOWN, MK_LBUTTON,
                 MAKELPARAM((cell % 3) * w + w / 2, (cell / 3) * h + h / 2));
    PostMessageA(grid, WM_LBUTTONUP, 0, MAKELPARAM((cell % 3) * w + w / 2, (cell / 3) * h + h / 2));
}

// The window's place, the palettes and theirs, the brushes, the opacity and the paint colour set
// in one run come back at the next start: the Brushes and Color palettes shown where they were
// left, a brush made in the grid's empty cell (one brush: its cell selects, the next one is the
// empty cell again), the opacity field and the red of the foreground colour.
TEST(Program, KeepsItsLayoutBrushesOpacityAndColoursFromOneRunToTheNext) {
    DeleteFileA((Folder() + "\\Scenewright.cfg").c_str());
    const RECT wanted = {40, 30, 40 + 620, 30 + 520};
    {
        ProgramRun run;
        ASSERT_NE(run.Frame(), nullptr) << run.Why();
        SetWindowPos(run.Frame(), nullptr, wanted.left, wanted.top, wanted.right - wanted.left,
                     wanted.bottom - wanted.top, SWP_NOZORDER | SWP_NOACTIVATE);
        PostMessageA(run.Frame(), WM_COMMAND, 32784, 0);  // Show Brushes
        PostMessageA(run.Frame(), WM_COMMAND, 32785, 0);  // Show Color
        HWND brushes = nullptr, color = nullptr;
        ASSERT_TRUE(WaitFor(
            [&] {
                brushes = TopLevel(run.Process(), "Brushes");
                color = TopLevel(run.Process(), "Color");
                return brushes && color;
            },
            10000));
        SetWindowPos(brushes, nullptr, 700, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(color, nullptr, 700, 400, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        HWND opacity = Descendant(brushes, 1031), red = Descendant(color, 1027),
             grid = Descendant(brushes, 1024);
        ASSERT_TRUE(opacity && red && grid);
        SetWindowTextA(opacity, "37");
        SetWindowTextA(red, "201");
        // A new brush from the empty cell, through Brush Options.
        PressCell(grid, 0);
        HWND options = nullptr;
        ASSERT_TRUE(
            WaitFor([&] { return (options = TopLevel(run.Process(), "Brush Options")) != nullptr; }, 10000));
        PostMessageA(options, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(WaitFor([&] { return TopLevel(run.Process(), "Brush Options") == nullptr; }, 10000));
        EXPECT_EQ(run.Close(), 0u);
    }
    ProgramRun again;
    ASSERT_NE(again.Frame(), nullptr) << again.Why();
    RECT now = {};
    GetWindowRect(again.Frame(), &now);
    EXPECT_EQ(now.left, wanted.left);
    EXPECT_EQ(now.top, wanted.top);
    EXPECT_EQ(now.right, wanted.right);
    EXPECT_EQ(now.bottom, wanted.bottom);
    HWND brushes = TopLevel(again.Process(), "Brushes"), color = TopLevel(again.Process(), "Color");
    ASSERT_TRUE(brushes && color) << "the palettes are not shown again";
    RECT place = {};
    GetWindowRect(brushes, &place);
    EXPECT_EQ(place.left, 700);
    EXPECT_EQ(place.top, 120);
    GetWindowRect(color, &place);
    EXPECT_EQ(place.left, 700);
    EXPECT_EQ(place.top, 400);
    EXPECT_EQ(TextOf(Descendant(brushes, 1031)), "37");
    EXPECT_EQ(TextOf(Descendant(color, 1027)), "201");
    // Cell 0 holds the brush: a press selects it and opens nothing; cell 1 is the empty one.
    HWND grid = Descendant(brushes, 1024);
    PressCell(grid, 0);
    EXPECT_FALSE(WaitFor([&] { return TopLevel(again.Process(), "Brush Options") != nullptr; }, 1000));
    PressCell(grid, 1);
    HWND options = nullptr;
    EXPECT_TRUE(
        WaitFor([&] { return (options = TopLevel(again.Process(), "Brush Options")) != nullptr; }, 10000));
    if (options) PostMessageA(options, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(WaitFor([&] { return TopLevel(again.Process(), "Brush Options") == nullptr; }, 10000));
}

}  // namespace
}  // namespace kuvo::testing
