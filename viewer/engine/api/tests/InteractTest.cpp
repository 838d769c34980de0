// The engine's interaction through its exports and real window messages: a drag on the attached
// window turns the view at the view timer's ticks, scripts load through kvoLoad and play on the
// window's posted steps to their end, the script rows read and edit the lines, the navigation
// speed and its dialog.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
// after windows.h, which it needs
#include <commctrl.h>

#include "EngineHost.h"
#include "engine/Script.h"

namespace {

using namespace kuvo;
using namespace kuvo::viewer;
using namespace kuvo::viewer::enginetest;

// The window's queue without its own timers (the test gives the ticks) and without the display's
// own pointer (the test gives the mouse): when the press takes the capture, Wine queues a move to
// where the display's pointer is, with no button down there, which would end the test's drag.
void Dispatch() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_TIMER) continue;
        if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) continue;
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
    ASSERT_EQ(e.kvoLoad(host.h, WriteContentFile("drag.kvo", Sphere()).c_str(), 0), 0);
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
    WriteContentFile("scene.kvo", Sphere());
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
    ASSERT_EQ(e.kvoLoad(host.h, WriteContentFile("speed.kvo", Sphere()).c_str(), 0), 0);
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
    ASSERT_EQ(e.kvoLoad(host.h, WriteContentFile("busy.kvo", Sphere()).c_str(), 0), 0);
    WriteContentFile("idle.kvo", Sphere());
    Dispatch();
    host.Notify(VN_PREOPENMEDIA);
    int panoramas = 0;  // (the panorama's own sounds open beside it)
    g_answers[VN_PREOPENMEDIA] = [&panoramas](LPARAM l) {
        panoramas += reinterpret_cast<const kvoMediaInfo*>(l)->type == 1;
        return LRESULT(0);
    };
    auto opened = [&panoramas] { return panoramas; };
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

namespace {

// The end state's line as script text: the launch of the reduction's panorama, or its SETVIEW.
std::string ReducedText(const kuvo::viewer::CScript& reduced) {
    using kuvo::viewer::IsUnchanged;
    const kuvo::viewer::CScriptLine* line = reduced.GetLineAt(1);
    auto field = [&](const char* key, int i) {
        char text[48];
        if (IsUnchanged(line->media.view[i]))
            std::snprintf(text, sizeof(text), "[%s:X]", key);
        else
            std::snprintf(text, sizeof(text), "[%s:%.9g]", key, line->media.view[i]);
        return std::string(text);
    };
    const std::string view = field("p", 0) + field("t", 1) + field("z", 3);
    if (line->command == kuvo::viewer::kCmdLaunch)
        return "[START]\n[LAUNCH][" + line->media.name + "][KUVO][]" + view + "\n";
    return "[START]\n[SETVIEW][][][]" + view + "[n:0]\n";
}

}  // namespace

// The sample scripts played to their end in the engine's window end at the view their end-state
// reduction names, and the reduced script shows that view at once.
TEST(ViewerInteract, SampleScriptsEndAtTheirReducedView) {
    const Engine& e = TheEngine();
    // One hemisphere (pans within a quarter turn of the front) large enough for the view of a
    // 320 x 240 window to zoom, in its square (as the renderer draws it).
    kit::ContentSpec spec;
    spec.width = 400;
    spec.height = 400;
    WriteContentFile("ra.kvo", spec);
    spec.version = 5;  // another picture, the same start view
    WriteContentFile("rb.kvo", spec);
    const struct {
        const char* name;
        const char* text;
    } samples[] = {
        {"LAUNCH",
         "[START]\n[LAUNCH][ra.kvo][KUVO][][p:10][t:5][z:1.2]\n[LAUNCH][rb.kvo][KUVO][][p:X][t:-20][z:0.9]"
         "\n"},
        {"MOVE",
         "[START]\n[LAUNCH][ra.kvo][KUVO][][p:10][t:5][z:1.2]\n[MOVE][][][][p:350][t:-5][z:X][n:0.2][][][S]\n"
         "[SETVIEW][][][][p:X][t:X][z:0.8][n:0.15][][][A]\n[SETVIEW][][][][p:40][t:X][z:X][n:0.1][RIGHT]\n"},
        {"ZOOM",
         "[START]\n[LAUNCH][ra.kvo][KUVO][][p:10][t:5][z:1.2]\n[ZOOM][][][][p:70][t:9][z:1.1][n:0.2]\n"},
        {"MOVE without a launch",
         "[START]\n[SETVIEW][][][][p:45][t:X][z:X][n:0.1]\n[SETVIEW][][][][p:X][t:12][z:X][n:0.1]\n"},
        {"DWELL",
         "[START]\n[LAUNCH][ra.kvo][KUVO][][p:20][t:X][z:X]\n[DWELL][][][][][][][n:0.15]\n"
         "[SETVIEW][][][][p:60][t:X][z:X][n:0.1]\n[DWELL][][][][][][][n:0.0004]\n"},
        {"SNDWAIT",
         "[START]\n[LAUNCH][ra.kvo][KUVO][][p:20][t:3][z:X]\n[LAUNCH][s.wav][WAVE][PAUSE]\n"
         "[SNDWAIT][s.wav][WAVE]\n[SETVIEW][][][][p:X][t:-8][z:X][n:0.1]\n"},
        {"QTIMER",
         "[START]\n[LAUNCH][ra.kvo][KUVO][][p:20][t:X][z:X]\n[QTIMER][rb.kvo][KUVO][][][][][n:1]\n"
         "[SETVIEW][][][][p:80][t:X][z:X][n:0.3]\n"},
        {"HSTIMER",
         "[START]\n[LAUNCH][ra.kvo][KUVO][][p:20]\n[HSTIMER][][][][][][][n:3]\n"
         "[SETVIEW][][][][p:X][t:X][z:1.15][n:0.1]\n"},
    };
    // One window for every run (a visible window takes Wine's display seconds to go away); each
    // run opens the other panorama first, then the script.
    Attached host(NewHostWindow(WS_POPUP | WS_VISIBLE, 320, 240));
    host.Notify(VN_ERRORMESSAGE);  // the sound that is not there: no message box
    g_answers[VN_ERRORMESSAGE] = [](LPARAM) { return LRESULT(1); };
    auto playToEnd = [&](const std::string& path) {
        EXPECT_EQ(e.kvoLoad(host.h, (ExeDir() + "rb.kvo").c_str(), 0), 0);
        Dispatch();
        EXPECT_EQ(e.kvoLoad(host.h, path.c_str(), 0), 0);
        int state = 0;
        for (int i = 0; i < 400 && (e.kvoGetScriptState(host.h, &state), state != 16 || i < 2); ++i)
            Ticks(host.window, 1);
        EXPECT_EQ(state, 16);
        ::kvoPTRZ view{};
        e.kvoGetPTRZ(host.h, &view);
        return view;
    };
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.name);
        const std::string path = ExeDir() + "sample.kvs";
        std::ofstream(path, std::ios::binary) << sample.text;
        CScript script;
        ASSERT_EQ(script.ReadFile(path), 1);
        CScript reduced;
        script.ReduceToEnd(reduced);
        const CMediaItem predicted = reduced.GetLineAt(1)->media;
        const ::kvoPTRZ played = playToEnd(path);
        const double got[4] = {played.pan, played.tilt, played.rotate, played.zoom};
        for (int i = 0; i < 4; ++i) {
            if (i != 2 && !IsUnchanged(predicted.view[i])) {
                EXPECT_NEAR(got[i], predicted.view[i], 1e-6) << "component " << i;
            }
        }
        const std::string reducedPath = ExeDir() + "reduced.kvs";
        std::ofstream(reducedPath, std::ios::binary) << ReducedText(reduced);
        const ::kvoPTRZ again = playToEnd(reducedPath);
        EXPECT_NEAR(again.pan, played.pan, 1e-6);
        EXPECT_NEAR(again.tilt, played.tilt, 1e-6);
        EXPECT_NEAR(again.rotate, played.rotate, 1e-6);
        EXPECT_NEAR(again.zoom, played.zoom, 1e-6);
    }
}

namespace {

void CALLBACK EndTheMenu(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    EndMenu();
}

}  // namespace

// A right click in the engine's window: the host finds the engine's items in the menu of 29978,
// the menu is tracked at the record's point, and 55100 afterwards executes the hot spot there.
TEST(ViewerInteract, TheContextMenuPointIsWhere55100Executes) {
    const Engine& e = TheEngine();
    Attached host(NewHostWindow(WS_POPUP | WS_VISIBLE));
    ASSERT_EQ(e.kvoLoad(host.h, WriteContentFile("menu.kvo", Sphere()).c_str(), 0), 0);
    Dispatch();
    // A window point on a hot spot and one on none, looking left of the start view.
    ASSERT_EQ(e.kvoSetPTRZ(host.h, -40, 0, 0, 1), 0);
    Dispatch();
    POINT on{-1, -1}, off{-1, -1};
    std::string name;
    for (int y = 4; y < 480 && (on.x < 0 || off.x < 0); y += 8)
        for (int x = 4; x < 640 && (on.x < 0 || off.x < 0); x += 8) {
            int hit = 0;
            kvoHotSpotInfo info{};
            ASSERT_EQ(e.kvoHitTest(host.h, x, y, &hit, &info), 0);
            if (hit && on.x < 0) on = POINT{x, y}, name = info.target.name;
            if (!hit && off.x < 0) off = POINT{x, y};
        }
    ASSERT_GE(on.x, 0) << "a hot spot in view";
    ASSERT_GE(off.x, 0);
    host.Notify(VN_CONTEXTMENU);
    host.Notify(VN_PREOPENMEDIA);
    std::vector<std::string> items;
    POINT moved = off;  // the host moves the menu's point onto the hot spot
    g_answers[VN_CONTEXTMENU] = [&](LPARAM l) {
        auto* info = reinterpret_cast<VN_CONTEXTMENUINFO*>(l);
        items.clear();
        for (int i = 0; i < GetMenuItemCount(info->menu); ++i) {
            char text[64] = {};
            GetMenuStringA(info->menu, UINT(i), text, sizeof(text), MF_BYPOSITION);
            items.push_back(text);
        }
        info->x = moved.x;
        info->y = moved.y;
        SetTimer(nullptr, 0, 50, EndTheMenu);  // ends the tracked menu from inside its loop
        return LRESULT(0);
    };
    std::vector<std::string> opened;
    g_answers[VN_PREOPENMEDIA] = [&](LPARAM l) {
        opened.push_back(reinterpret_cast<const kvoMediaInfo*>(l)->name);
        return LRESULT(1);  // taken over: nothing opens
    };
    moved = on;
    SendMessageA(host.window, WM_RBUTTONDOWN, MK_RBUTTON, At(off.x, off.y));
    Dispatch();
    EXPECT_EQ(items, (std::vector<std::string>{"&Reset Viewpoint", "&Navigation Speed", "&Back", "&Forward",
                                               "", "&Disable Hot Spots", "&Show Hot Spot Targets"}))
        << "clicked off the hot spots: no execute item";
    SendMessageA(host.window, WM_COMMAND, 55100, 0);
    Dispatch();
    ASSERT_EQ(opened.size(), 1u) << "the hot spot at the point the host gave";
    EXPECT_EQ(opened[0].substr(0, name.size()), name) << "the hit test names the file part";
    moved = off;
    SendMessageA(host.window, WM_RBUTTONDOWN, MK_RBUTTON, At(on.x, on.y));
    Dispatch();
    EXPECT_EQ(items.back(), "&Execute Hot Spot");
    SendMessageA(host.window, WM_COMMAND, 55100, 0);
    Dispatch();
    EXPECT_EQ(opened.size(), 1u) << "the menu's point lies on no hot spot";
}

// The panorama's own media items go to the channels once it is shown: its first slot as the
// background (B set), its second as the foreground (B clear, stored items marked O play on the
// first visit only); a panorama without them opens nothing, and none while a script is loaded.
TEST(ViewerInteract, TheContentsOwnSoundsAreOpenedAfterItIsShown) {
    const Engine& e = TheEngine();
    Attached host(NewHostWindow(WS_POPUP | WS_VISIBLE));
    host.Notify(VN_PREOPENMEDIA);
    std::vector<kvoMediaInfo> opened;
    g_answers[VN_PREOPENMEDIA] = [&](LPARAM l) {
        opened.push_back(*reinterpret_cast<const kvoMediaInfo*>(l));
        return LRESULT(opened.back().type == 1 ? 0 : 1);  // panoramas open, the sounds are the host's
    };
    const std::string sounds = WriteContentFile("sounds.kvo", Sphere());
    kit::ContentSpec quiet = Sphere();
    quiet.mediaSlots = 0;
    const std::string silent = WriteContentFile("silent.kvo", quiet);
    auto soundsOpened = [&](const std::string& path) {
        opened.clear();
        EXPECT_EQ(e.kvoLoad(host.h, path.c_str(), 0), 0);
        Dispatch();
        std::vector<std::string> names;
        for (const kvoMediaInfo& m : opened)
            if (m.type != 1 && m.type != 7)
                names.push_back(m.name + std::string((m.flags & 0x20000) ? "+B" : ""));
        return names;
    };
    EXPECT_EQ(soundsOpened(sounds), (std::vector<std::string>{"sea.wav+B", "Voice.VOX"}));
    EXPECT_EQ(soundsOpened(silent), std::vector<std::string>{});
    EXPECT_EQ(soundsOpened(sounds), std::vector<std::string>{"sea.wav+B"}) << "the second visit";
    const std::string script = ExeDir() + "quiet.kvs";
    std::ofstream(script, std::ios::binary) << "[START]\n[LAUNCH][silent.kvo][KUVO][][p:X][t:X][z:X]\n"
                                               "[LAUNCH][sounds.kvo][KUVO][][p:X][t:X][z:X]\n";
    EXPECT_EQ(soundsOpened(script), std::vector<std::string>{}) << "a script plays its own sounds only";
    for (int i = 0; i < 10; ++i) Ticks(host.window, 1);
    int loaded = 0;
    e.kvoIsKUVOLoaded(host.h, &loaded);
    EXPECT_EQ(loaded, 1);
}

// Programs and exits named by a script's lines pass the rule of every other content: without
// the host's permission (29971) nothing starts and the host's window stays; the script goes on.
TEST(ViewerInteract, ScriptLinesStartNoProgramAndCloseNothingUnpermitted) {
    const Engine& e = TheEngine();
    Attached host(NewHostWindow(WS_POPUP | WS_VISIBLE));
    host.Notify(VN_ERRORMESSAGE);
    std::vector<std::string> errors;
    g_answers[VN_ERRORMESSAGE] = [&errors](LPARAM l) {
        errors.push_back(reinterpret_cast<const char*>(l));
        return LRESULT(1);
    };
    const std::string path = ExeDir() + "exits.kvs";
    std::ofstream(path, std::ios::binary) << "[START]\n[LAUNCH][" << ExeDir() << "no-such-program.exe][EXE]\n"
                                          << "[LAUNCH][][EXIT]\n[LAUNCH][scene.kvo][KUVO][][p:X][t:X][z:X]\n";
    WriteContentFile("scene.kvo", Sphere());
    const int destroys = g_destroys;
    for (bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "29971 answered 0" : "29971 off");
        if (answered) {
            host.Notify(VN_PREOPENMEDIA);
            g_answers[VN_PREOPENMEDIA] = [](LPARAM) { return LRESULT(0); };
        }
        errors.clear();
        ASSERT_EQ(e.kvoLoad(host.h, path.c_str(), 0), 0);
        int state = 0;
        for (int i = 0; i < 50 && (e.kvoGetScriptState(host.h, &state), state != 16 || i < 2); ++i) {
            MSG msg;
            EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_NOREMOVE)) << "no close posted";
            Ticks(host.window, 1);
        }
        EXPECT_EQ(state, 16);
        EXPECT_TRUE(IsWindow(host.window));
        EXPECT_EQ(g_destroys, destroys);
        EXPECT_EQ(errors, (std::vector<std::string>{"Failure loading unvital media.",
                                                    "Failure loading unvital media."}))
            << "both refused, neither vital";
        int loaded = 0;
        e.kvoIsKUVOLoaded(host.h, &loaded);
        EXPECT_EQ(loaded, 1) << "the script went on to its panorama";
    }
}

// The stops before a sound plays are the view's, so the host's veto (29976, 29977) sees them.
TEST(ViewerInteract, TheStopsBeforeASoundAskTheHost) {
    const Engine& e = TheEngine();
    Attached host(NewHostWindow(WS_POPUP | WS_VISIBLE));
    host.Notify(VN_PRESTOPMEDIA);
    host.Notify(VN_PRESTOPBKGND);
    std::vector<std::pair<UINT, LPARAM>> asked;
    for (UINT m : {UINT(VN_PRESTOPMEDIA), UINT(VN_PRESTOPBKGND)})
        g_answers[m] = [&asked, m](LPARAM l) {
            asked.push_back({m, l});
            return LRESULT(1);  // vetoed: whatever plays goes on
        };
    // Files that are there (a missing one is the host's to find before anything stops) but hold
    // no sound the devices can play.
    for (const char* name : {"none.wav", "none.mid"}) std::ofstream(ExeDir() + name) << "not a sound";
    e.kvoPlayMedia(host.h, Media(ExeDir() + "none.wav", 3));
    e.kvoPlayMedia(host.h, Media(ExeDir() + "none.mid", 4));
    const std::vector<std::pair<UINT, LPARAM>> expected = {{VN_PRESTOPMEDIA, 0x10},
                                                           {VN_PRESTOPBKGND, 0x20010}};
    EXPECT_EQ(asked, expected);
}
