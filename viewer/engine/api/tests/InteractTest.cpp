// The engine's interaction through its exports and real window messages: a drag on the attached
// window turns the view at the view timer's ticks, scripts load through kvoLoad and play on the
// window's posted steps to their end, the script rows read and edit the lines, the navigation
// speed and its dialog.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
// after windows.h, which it needs
#include <commctrl.h>

#include "EngineHost.h"

namespace {

using namespace kuvo;
using namespace kuvo::viewer;
using namespace kuvo::viewer::enginetest;

// The window's queue without its own timers (the test gives the ticks).
void Dispatch() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_TIMER) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void Ticks(HWND window, int n) {
    for (int i = 0; i < n; ++i) {
        Dispatch();
        SendMessageA(window, WM_TIMER, 101, 0);
        Sleep(5);
    }
    Dispatch();
}

LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

TEST(ViewerInteract, DragTurnsTheViewAtTheTimerTicks) {
    const Engine& e = TheEngine();
    Attached host(NewHostWindow(WS_POPUP | WS_VISIBLE));
    ASSERT_EQ(e.kvoLoad(host.h, WriteContentFile("drag.kvo", kit::ContentSpec{}).c_str(), 0), 0);
    Dispatch();
    ::kvoPTRZ before{};
    e.kvoGetPTRZ(host.h, &before);
    SendMessageA(host.window, WM_MOUSEMOVE, MK_LBUTTON, At(630, 240));
    SendMessageA(host.window, WM_LBUTTONDOWN, MK_LBUTTON, At(630, 240));
    Ticks(host.window, 3);
    SendMessageA(host.window, WM_LBUTTONUP, 0, At(630, 240));
    ::kvoPTRZ after{};
    e.kvoGetPTRZ(host.h, &after);
    EXPECT_GT(after.pan, before.pan) << "right of the centre turns right";
    EXPECT_NEAR(after.tilt, before.tilt, 1e-9) << "straight right: no tilt";
    Ticks(host.window, 2);
    ::kvoPTRZ released{};
    e.kvoGetPTRZ(host.h, &released);
    EXPECT_EQ(released.pan, after.pan) << "released: the view stays";
    int method = -1;
    EXPECT_EQ(e.kvoGetUIMethod(host.h, &method), 0);
    EXPECT_EQ(method, 1);
}

TEST(ViewerInteract, ScriptsLoadPlayAndAnswerTheirRows) {
    const Engine& e = TheEngine();
    Attached host(NewHostWindow(WS_POPUP | WS_VISIBLE));
    host.Notify(VN_SCRIPTSTARTED);
    host.Notify(VN_SCRIPTSTOPPED);
    WriteContentFile("scene.kvo", kit::ContentSpec{});
    const std::string path = ExeDir() + "tour.kvs";
    std::ofstream(path) << "[START]\n[LAUNCH][scene.kvo][KUVO][][p:30][t:X][z:X]\n[DWELL][][][][][][][n:0]\n"
                           "[SETVIEW][][][][p:45][t:X][z:X][n:0]\n";
    int state = 0;
    EXPECT_EQ(e.kvoGetScriptState(host.h, &state), -16) << "no script yet";
    ASSERT_EQ(e.kvoLoad(host.h, path.c_str(), 0), 0);
    int count = 0, position = -1;
    ASSERT_EQ(e.kvoGetScriptCount(host.h, &count), 0);
    EXPECT_EQ(count, 5) << "START, three lines, the END added";
    kvoScriptCmd cmd{};
    ASSERT_EQ(e.kvoGetScriptCmd(host.h, 1, &cmd), 0);
    EXPECT_EQ(cmd.command, 2);
    EXPECT_STREQ(cmd.media.name, "scene.kvo");
    EXPECT_EQ(e.kvoGetScriptCmd(host.h, 5, &cmd), -10);
    // The host makes the last move go further, before the script reaches it.
    ASSERT_EQ(e.kvoGetScriptCmd(host.h, 3, &cmd), 0);
    EXPECT_EQ(cmd.command, 4);
    cmd.media.view.pan = 60;
    EXPECT_EQ(e.kvoSetScriptCmd(host.h, 3, cmd, 0), 0);
    for (int i = 0; i < 20 && (e.kvoGetScriptState(host.h, &state), state != 16 || i < 2); ++i)
        Ticks(host.window, 1);
    EXPECT_EQ(state, 16);
    EXPECT_EQ(e.kvoGetScriptPos(host.h, &position), 0);
    EXPECT_EQ(position, 4) << "at its END line";
    ::kvoPTRZ view{};
    e.kvoGetPTRZ(host.h, &view);
    EXPECT_NEAR(view.pan, 60, 1e-6);
    int loaded = 0;
    e.kvoIsKUVOLoaded(host.h, &loaded);
    EXPECT_EQ(loaded, 1) << "the script launched the panorama";
    std::vector<LPARAM> started, stopped;
    for (const Sent& s : g_sent) {
        if (s.message == VN_SCRIPTSTARTED) started.push_back(s.lParam);
        if (s.message == VN_SCRIPTSTOPPED) stopped.push_back(s.lParam);
    }
    EXPECT_EQ(started, std::vector<LPARAM>{0x00100002});
    EXPECT_EQ(stopped, std::vector<LPARAM>{0x00020010});
    // Inserted behind line 0: the count grows, the position does not move.
    EXPECT_EQ(e.kvoSetScriptCmd(host.h, 0, cmd, 1), 0);
    e.kvoGetScriptCount(host.h, &count);
    EXPECT_EQ(count, 6);
    // A rewind asks the host first (29991), which may veto it.
    host.Notify(VN_PREREWIND);
    e.kvoGetScriptPos(host.h, &position);
    const int end = position;
    g_answers[VN_PREREWIND] = [](LPARAM) { return LRESULT(1); };
    EXPECT_EQ(e.kvoRewindScript(host.h), 0);
    Dispatch();
    e.kvoGetScriptPos(host.h, &position);
    EXPECT_EQ(position, end) << "vetoed";
    g_answers.erase(VN_PREREWIND);
    g_sent.clear();
    EXPECT_EQ(e.kvoRewindScript(host.h), 0);
    Dispatch();
    e.kvoGetScriptPos(host.h, &position);
    EXPECT_EQ(position, 0);
    int asked = 0;
    for (const Sent& sent : g_sent) asked += sent.message == VN_PREREWIND;
    EXPECT_EQ(asked, 1);
}

TEST(ViewerInteract, NavigationSpeedAndItsDialog) {
    const Engine& e = TheEngine();
    Attached host(NewHostWindow(WS_POPUP | WS_VISIBLE));
    ASSERT_EQ(e.kvoLoad(host.h, WriteContentFile("speed.kvo", kit::ContentSpec{}).c_str(), 0), 0);
    int speed = 0;
    EXPECT_EQ(e.kvoSetNavigationSpeed(host.h, 150), 0);
    e.kvoGetNavigationSpeed(host.h, &speed);
    EXPECT_EQ(speed, 100);
    e.kvoSetNavigationSpeed(host.h, 50);
    SendMessageA(host.window, WM_COMMAND, 55103, 0);
    Dispatch();
    HWND dialog = kuvo::testing::FindThreadDialog("Navigation Speed");
    ASSERT_NE(dialog, nullptr);
    HWND slider = GetDlgItem(dialog, 1047);
    EXPECT_EQ(SendMessageA(slider, TBM_GETPOS, 0, 0), 50);
    EXPECT_EQ(e.kvoSetNavigationSpeed(host.h, 80), 0);
    EXPECT_EQ(SendMessageA(slider, TBM_GETPOS, 0, 0), 80) << "the open dialog's slider follows";
    SendMessageA(slider, WM_KEYDOWN, VK_HOME, 0);
    SendMessageA(slider, WM_KEYUP, VK_HOME, 0);
    Ticks(host.window, 1);
    e.kvoGetNavigationSpeed(host.h, &speed);
    EXPECT_EQ(speed, 0) << "read at the next view timer";
    SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    Dispatch();
    EXPECT_FALSE(IsWindow(dialog));
}

}  // namespace

TEST(ViewerInteract, TheIdleActionRunsOnceAfterTheIdleTime) {
    const Engine& e = TheEngine();
    Attached host(NewHostWindow(WS_POPUP | WS_VISIBLE));
    ASSERT_EQ(e.kvoLoad(host.h, WriteContentFile("busy.kvo", kit::ContentSpec{}).c_str(), 0), 0);
    WriteContentFile("idle.kvo", kit::ContentSpec{});
    Dispatch();
    host.Notify(VN_PREOPENMEDIA);
    auto opened = [] {
        int n = 0;
        for (const Sent& s : g_sent) n += s.message == VN_PREOPENMEDIA;
        return n;
    };
    ASSERT_EQ(e.kvoSetAutoIdleQuit(host.h, Media("idle.kvo", 1), 1), 0);
    // Input keeps it away: 1.5 s of mouse moves, each resting less than the idle second.
    for (DWORD start = GetTickCount(); GetTickCount() - start < 1500;) {
        SendMessageA(host.window, WM_MOUSEMOVE, 0, At(100 + (GetTickCount() / 50) % 20, 100));
        Ticks(host.window, 1);
    }
    EXPECT_EQ(opened(), 0) << "no idle action while the user moves";
    for (DWORD start = GetTickCount(); GetTickCount() - start < 1600;) Ticks(host.window, 1);
    EXPECT_EQ(opened(), 1) << "the idle item opened, once";
    kvoMediaInfo media{};
    int time = -5;
    EXPECT_EQ(e.kvoGetAutoIdleQuit(host.h, &media, &time), 0);
    EXPECT_STREQ(media.name, "idle.kvo") << "the host's item as it gave it";
    EXPECT_EQ(time, 0) << "run once: the idle time is off";
}
