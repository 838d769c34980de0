// The application's parts that need no window: command ranges and their state handlers, the
// profile, the recent-file list, the command line and worker threads.
#include <gtest/gtest.h>

#include <atomic>

#include "TestFrame.h"
#include "TestSupport.h"

using namespace kuvo;
using namespace kuvo::mfctest;

namespace {

// Exercises application services straight from test code, creating no window of its own.
// RangeTarget records the ids that reach its command handler and enables only even ones, so a test
// can tell a routed command from a queried one, and a handler's refusal from a missing handler.
// The profile and command-line tests borrow the one application object from App(), replace its
// members for a while and put them back. The thread test instead accumulates into a global
// counter, so its second half depends on its first.
class RangeTarget : public CCmdTarget {
public:
    std::vector<UINT> ran;
    void OnTool(UINT id) { ran.push_back(id); }
    void OnUpdateTool(CCmdUI* ui) { ui->Enable(ui->m_nID % 2 == 0); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(RangeTarget, CCmdTarget)
ON_COMMAND_RANGE(36000, 36099, OnTool)
ON_UPDATE_COMMAND_UI_RANGE(36000, 36099, OnUpdateTool)
END_MESSAGE_MAP()

struct StateUI : CCmdUI {
    // Starts at -1 so that a DoUpdate that never calls Enable differs from one that disables.
    int enabled = -1;
    void Enable(BOOL on) override {
        enabled = on ? 1 : 0;
        // Tells DoUpdate that the handler has decided. Without it the fallback for unhandled ids
        // could override the answer for 36001, which is odd and disabled yet has a command
        // handler.
        m_bEnableChanged = TRUE;
    }
};

TEST(CommandRange, EveryIdOfTheRangeAndNoOtherReachesTheHandler) {
    RangeTarget target;
    // An enabled value of 0 has two causes: 36001 and 36099 are odd, while 35999 and 36100 lie
    // just outside the range.
    struct Case {
        UINT id;
        bool handled;
        int enabled;
    } cases[] = {{35999, false, 0}, {36000, true, 1}, {36001, true, 0}, {36099, true, 0}, {36100, false, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(target.OnCmdMsg(c.id, CN_COMMAND, nullptr, nullptr) != FALSE, c.handled) << c.id;
        StateUI ui;
        ui.m_nID = c.id;
        ui.DoUpdate(&target, TRUE);
        // Outside the range nobody handles the id: greyed for want of a handler.
        EXPECT_EQ(ui.enabled, c.enabled) << c.id;
    }
    EXPECT_EQ(target.ran, (std::vector<UINT>{36000, 36001, 36099}));
    // Passing a handler info turns the call into a query: the target is filled in and OnTool is
    // not run, so the count stays at three.
    AFX_CMDHANDLERINFO info{nullptr};
    EXPECT_TRUE(target.OnCmdMsg(36050, CN_COMMAND, nullptr, &info));
    EXPECT_EQ(info.pTarget, &target);
    EXPECT_EQ(target.ran.size(), 3u);  // asking runs nothing
}

TEST(Profile, ValuesAndRecentFilesSurviveInTheInitializationFile) {
    TestApp& app = App();
    kuvo::testing::ScratchDir dir("profile");
    const CString saved = app.m_strProfileName;
    app.m_strProfileName = CString(dir.File("test.ini").c_str());
    // Taken again whenever m_strProfileName is assigned, because a pointer into a CString may
    // dangle after the string changes.
    app.m_pszProfileName = app.m_strProfileName;
    EXPECT_EQ(app.GetProfileInt("Config", "Width", 320), 320u);
    EXPECT_TRUE(app.WriteProfileInt("Config", "Width", 640));
    EXPECT_TRUE(app.WriteProfileString("Config", "Name", "pano"));
    // The default is still 320, so 640 can only come from the stored value.
    EXPECT_EQ(app.GetProfileInt("Config", "Width", 320), 640u);
    EXPECT_EQ(app.GetProfileString("Config", "Name"), CString("pano"));
    EXPECT_EQ(app.GetProfileString("Config", "Missing", "dflt"), CString("dflt"));

    app.LoadStdProfileSettings(4);
    CRecentFileList* recent = app.GetRecentFileList();
    ASSERT_NE(recent, nullptr);
    // After the fifth path the list is e, d, c, b, with a dropped; B.KVO then moves b to the
    // front, giving B, e, d, c.
    for (const char* p : {"C:\\a.kvo", "C:\\b.kvo", "C:\\c.kvo", "C:\\d.kvo", "C:\\e.kvo", "c:\\B.KVO"})
        app.AddToRecentFileList(p);
    // Four kept, the newest first; the same path in other letters moves instead of repeating.
    ASSERT_EQ(recent->GetCount(), 4);
    EXPECT_EQ((*recent)[0], CString("c:\\B.KVO"));
    EXPECT_EQ((*recent)[1], CString("C:\\e.kvo"));
    EXPECT_EQ((*recent)[3], CString("C:\\c.kvo"));
    recent->WriteList(&app);
    app.LoadStdProfileSettings(4);
    // Fetched afresh, since loading may have replaced the list that recent points to.
    EXPECT_EQ(app.GetRecentFileList()->GetCount(), 4);
    EXPECT_EQ((*app.GetRecentFileList())[0], CString("c:\\B.KVO"));

    // The menu's placeholder item gives way to the list, and comes back for an empty one.
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, ID_FILE_OPEN, "Open");
    menu.AppendMenu(MF_STRING | MF_GRAYED, ID_FILE_MRU_FILE1, "Recent File");
    menu.AppendMenu(MF_STRING, ID_APP_EXIT, "Exit");
    CCmdUI ui;
    ui.m_pMenu = &menu;
    ui.m_nIndex = 1;
    ui.m_nID = ID_FILE_MRU_FILE1;
    app.GetRecentFileList()->UpdateMenu(&ui);
    // Three items less the placeholder plus four recent files make six, which puts Exit at index
    // 5.
    EXPECT_EQ(menu.GetMenuItemCount(), 6);
    CString text;
    menu.GetMenuString(ID_FILE_MRU_FILE1, text, MF_BYCOMMAND);
    EXPECT_EQ(text, CString("&1 c:\\B.KVO"));
    EXPECT_EQ(menu.GetMenuItemID(5), UINT(ID_APP_EXIT));
    app.LoadStdProfileSettings(0);
    EXPECT_EQ(app.GetRecentFileList(), nullptr);
    app.m_strProfileName = saved;
    app.m_pszProfileName = app.m_strProfileName;
}

TEST(CommandLine, QuotedTokensSwitchesAndTheFile) {
    // Blanks split tokens only outside quotes, and quotes may open in mid-token: a"b c"d gives ab
    // cd. An empty pair still yields one empty token, whereas an empty line yields none.
    struct Case {
        const char* line;
        std::vector<CString> tokens;
    } cases[] = {
        {"", {}},
        {"  -f   \"C:\\My Files\\a.kvo\" /x", {"-f", "C:\\My Files\\a.kvo", "/x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(AfxSplitCommandLine(c.line), c.tokens) << c.line;
    TestApp& app = App();
    char line[] = "-f \"C:\\My Files\\a.kvo\" second.kvo";
    char* saved = app.m_lpCmdLine;
    app.m_lpCmdLine = line;
    CCommandLineInfo info;
    app.ParseCommandLine(info);
    // Restored before the test returns, because line is a local array.
    app.m_lpCmdLine = saved;
    EXPECT_EQ(info.m_nShellCommand, int(CCommandLineInfo::FileOpen));
    EXPECT_EQ(info.m_strFileName, CString("C:\\My Files\\a.kvo"));
}

// Atomic because workers add to it while the test thread reads it.
std::atomic<int> workerRuns{0};
UINT __cdecl Work(LPVOID param) {
    workerRuns += *static_cast<int*>(param);
    return 7;
}

TEST(Threads, WorkerRunsItsProcedureAndReportsItsCode) {
    int add = 3;
    // Starts suspended so that m_bAutoDelete is cleared before the worker can finish; otherwise
    // the object and its handle could be gone before the wait. The test must then delete the
    // object itself.
    CWinThread* thread = AfxBeginThread(&Work, &add, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    thread->m_bAutoDelete = FALSE;
    thread->ResumeThread();
    ASSERT_EQ(WaitForSingleObject(thread->m_hThread, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread->m_hThread, &code);
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(workerRuns.load(), 3);
    delete thread;
    // A thread that deletes itself: only its effect is seen.
    thread = AfxBeginThread(&Work, &add);
    ASSERT_NE(thread, nullptr);
    // Polls for up to about five seconds until the total goes from 3 to 6, which also shows that
    // the worker has read add from this stack frame.
    for (int i = 0; i < 1000 && workerRuns.load() != 6; ++i) Sleep(5);
    EXPECT_EQ(workerRuns.load(), 6);
}

}  // namespace

namespace {

TEST(FileStatus, ReportsFilesAndFoldersAndNothingElse) {
    kuvo::testing::ScratchDir dir("status");
    const std::string file = dir.File("five.bin");
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, "12345", 5, &written, nullptr);
    CloseHandle(h);
    // The last path adds 300 characters to the folder, beyond the 260 of MAX_PATH, and must be
    // reported as absent like the empty one.
    struct Case {
        std::string path;
        bool exists;
        uint64_t size;
        bool folder;
    } cases[] = {{file, true, 5, false},
                 {dir.Path(), true, 0, true},
                 {dir.File("missing.bin"), false, 0, false},
                 {"", false, 0, false},
                 {dir.Path() + "\\" + std::string(300, 'x'), false, 0, false}};
    for (const Case& c : cases) {
        CFileStatus status;
        EXPECT_EQ(CFile::GetStatus(c.path.c_str(), status), c.exists) << c.path;
        if (!c.exists) continue;
        // A folder's size is left unchecked, so the 0 in its row is only a filler.
        if (!c.folder) {
            EXPECT_EQ(status.m_size, c.size);
        }
        EXPECT_EQ((status.m_attribute & FILE_ATTRIBUTE_DIRECTORY) != 0, c.folder);
        EXPECT_EQ(lstrcmpiA(status.m_szFullName, c.path.c_str()), 0);
    }
}

}  // namespace
