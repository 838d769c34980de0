// The script player on a view whose clock the test turns: timed moves against their curves, waits,
// pause and resume, launch failures, the host's notifications, and whole sample scripts played
// through the controller to the view that the end-state reduction predicts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

#include "FakeView.h"
#include "TestSupport.h"
#include "engine/HostLayer.h"
#include "mfc/Dialog.h"

namespace kuvo::viewer {
namespace {

using fake::FakeView;

// One line made current in the view's script, executed at the view's present time.
CScriptLine* PlayLine(FakeView& view, CBasicScriptPlayer& player, const char* text) {
    // Starts from an empty script, so a test can call this several times on one view and player.
    view.script.Clear();
    auto* start = new CScriptLine("[START]");
    auto* line = new CScriptLine(text);
    view.script.Lines().Append(start);
    view.script.Lines().Append(line);
    view.script.Rewind();
    player.Execute();  // START: playing
    // Execute works on the script's current line, so the script has to be moved on between the two
    // calls.
    view.script.Next();
    player.Execute();
    return line;
}

// The cases take two seconds, so halfway is the pan after 1000 ms. A pan is not wrapped during the
// move: from 350 to 10 the positive way passes through 360.
struct PanCase {
    const char* line;
    double startPan;
    double halfway;  // pan after half the time
    double end;      // pan at the end
};

TEST(ScriptPlayer, TimedMovesFollowTheirCurves) {
    const PanCase cases[] = {
        // 350 to 10: the negative way by default, the positive way with S (shorter) or R
        {"[SETVIEW][][][][p:10][t:X][z:X][n:2]", 350, 180, 10},
        {"[SETVIEW][][][][p:10][t:X][z:X][n:2][][][S]", 350, 360, 10},
        {"[SETVIEW][][][][p:10][t:X][z:X][n:2][RIGHT]", 350, 360, 10},
        {"[SETVIEW][][][][p:10][t:X][z:X][n:2][][][R]", 350, 360, 10},
        // a twentieth of a degree does not turn during the move; the end sets the target
        {"[SETVIEW][][][][p:30.05][t:X][z:X][n:2]", 30, 30, 30.05},
        // ease: halfway is halfway, a quarter of the time a seventh of the way
        {"[SETVIEW][][][][p:100][t:X][z:X][n:2][][][AS]", 0, 50, 100},
    };
    // The first case turns 340 degrees the negative way and stands at 350 - 170 = 180 after half
    // the time. With S, R or RIGHT it turns 20 degrees the positive way and stands at 360.
    for (size_t i = 0; i < std::size(cases); ++i) {
        FakeView view;
        CBasicScriptPlayer player(&view);
        // Set before the line runs, so that the move starts from this pan.
        view.view[0] = cases[i].startPan;
        PlayLine(view, player, cases[i].line);
        view.now += 1000;
        // Tick answers 1 while the line still needs time and 0 once it is done.
        EXPECT_EQ(player.Tick(), 1) << i;
        EXPECT_NEAR(view.view[0], cases[i].halfway, 1e-6) << i;
        view.now += 1000;
        EXPECT_EQ(player.Tick(), 0) << i;
        EXPECT_DOUBLE_EQ(view.view[0], cases[i].end) << i;
        // The test script has no END line; running past its last line reads as kCmdEnd.
        EXPECT_EQ(view.script.GetCommand(), kCmdEnd) << i << " advanced past the move";
        // The finished move posts a step message, and it is the answer to that message that
        // executes the next line.
        EXPECT_EQ(view.TakePosted(kMsgScriptStep), 1) << i;
    }
}

// The move lasts 2000 ms, so the ticks come exactly at its end or up to 58 seconds after it. From
// 0 to 40 it turns the negative way, towards -320, yet the end must store the target 40 itself and
// not a value worked out from the curve.
TEST(ScriptPlayer, AnEasedMoveEndsAtItsTimeHoweverLateTheTick) {
    for (const DWORD late : {2000u, 2001u, 3000u, 4000u, 60000u}) {
        FakeView view;
        CBasicScriptPlayer player(&view);
        PlayLine(view, player, "[SETVIEW][][][][p:40][t:X][z:X][n:2][][][A]");
        view.now += late;
        EXPECT_EQ(player.Tick(), 0) << late;
        EXPECT_EQ(view.view[0], 40) << late;
        EXPECT_EQ(view.script.GetCommand(), kCmdEnd) << late;
    }
}

TEST(ScriptPlayer, TiltZoomAndPositionMoveTogether) {
    FakeView view;
    CBasicScriptPlayer player(&view);
    view.view[1] = -10;
    view.view[3] = 1;
    PlayLine(view, player, "[SETVIEW][][][][p:X][t:30][z:3][n:4][][][][100, X]");
    // A quarter of the four seconds: tilt goes 10 of its 40 degrees, from -10 to 0, and zoom a
    // quarter of the way from 1 to 3, which is 1.5.
    view.now += 1000;
    player.Tick();
    EXPECT_NEAR(view.view[1], 0, 1e-9);
    EXPECT_NEAR(view.view[3], 1.5, 1e-9);
    // position: from the centre towards 100 units right, scaled by the zoom of the moment
    EXPECT_NEAR(view.posX, 25 * 1.5 + 319.5, 1e-9);
    // The X in the position field leaves the vertical place at the centre.
    EXPECT_NEAR(view.posY, 239.5, 1e-9);
    view.now += 3000;
    player.Tick();
    EXPECT_DOUBLE_EQ(view.view[3], 3);
    // At the end the full 100 units count, scaled by the final zoom of 3.
    EXPECT_NEAR(view.posX, 300 + 319.5, 1e-9);
}

TEST(ScriptPlayer, ZeroTimeMoveSetsTheTargetAtTheFirstTick) {
    FakeView view;
    CBasicScriptPlayer player(&view);
    PlayLine(view, player, "[SETVIEW][][][][p:45][t:12][z:X][n:0]");
    // The clock hasn't moved, so this is 0 ms of a 0 ms move. It has to count as finished and must
    // not be divided.
    EXPECT_EQ(player.Tick(), 0);
    EXPECT_EQ(view.view[0], 45);
    EXPECT_EQ(view.view[1], 12);
}

// The time is rounded to whole milliseconds, and the wait goes on while the elapsed time is not
// above it. So 1.4 seconds still waits at 1400 and ends at 1401, 0.4 ms becomes 0 and ends at 1,
// and 0.5 ms becomes 1 and ends at 2.
TEST(ScriptPlayer, DwellWaitsItsRoundedTime) {
    struct {
        const char* line;
        DWORD lastWaiting;  // the last elapsed time that still waits
    } cases[] = {{"[DWELL][][][][][][][n:1.4]", 1400},
                 {"[DWELL][][][][][][][n:0.0004]", 0},
                 {"[DWELL][][][][][][][n:0.0005]", 1}};
    for (const auto& c : cases) {
        FakeView view;
        CBasicScriptPlayer player(&view);
        const DWORD start = view.now;
        PlayLine(view, player, c.line);
        view.now = start + c.lastWaiting;
        EXPECT_EQ(player.Tick(), 1) << c.line;
        view.now += 1;
        EXPECT_EQ(player.Tick(), 0) << c.line;
        EXPECT_EQ(view.script.GetCommand(), kCmdEnd) << c.line;
    }
}

TEST(ScriptPlayer, PauseAndResumeContinueWhereTheMoveWas) {
    FakeView view;
    CBasicScriptPlayer player(&view);
    PlayLine(view, player, "[SETVIEW][][][][p:100][t:X][z:X][n:5]");
    view.now += 2500;
    player.Tick();
    ASSERT_NEAR(view.view[0], -130, 1e-9) << "the negative way: 0 to 100 is -260 degrees";
    EXPECT_EQ(player.Pause(1), 1);
    EXPECT_EQ(player.GetState(), kScriptPaused);
    EXPECT_EQ(player.Pause(1), 1) << "a second pause changes nothing";
    view.view[0] = 77;  // the user looks around while paused
    // Time spent in the pause must not count towards the move: these ten seconds are twice its
    // whole length.
    view.now += 10000;
    EXPECT_EQ(player.Tick(), 0) << "no tick while paused";
    EXPECT_EQ(player.Pause(0), 0);
    EXPECT_EQ(player.GetState(), kScriptPlaying);
    EXPECT_NEAR(view.view[0], -130, 1e-9) << "resume restores the paused view";
    // With the 2500 ms from before the pause this makes 3750 of 5000 ms, and three quarters of
    // -260 is -195.
    view.now += 1250;
    player.Tick();
    EXPECT_NEAR(view.view[0], -195, 1e-9) << "three quarters of the move";
    EXPECT_EQ(player.Pause(0), 0) << "resuming while playing changes nothing";
}

TEST(ScriptPlayer, StoppedPlayerIgnoresPause) {
    FakeView view;
    CBasicScriptPlayer player(&view);
    EXPECT_EQ(player.GetState(), kScriptStopped);
    // Pause answers whether the player is paused afterwards, so a stopped player answers 0 even
    // when asked to pause.
    EXPECT_EQ(player.Pause(1), 0);
    EXPECT_EQ(player.GetState(), kScriptStopped);
    // A player without a view is refused as it is built, by an exception and not by a later error
    // code.
    EXPECT_THROW(CBasicScriptPlayer{nullptr}, kuvo::CUserException);
}

// Execute answers 0 when the failure ends the script, 1 when the script goes on without the item,
// and 2 when the item opened. Panoramas, bitmaps and scripts are vital; the E option makes a
// bitmap unvital, and a sound is unvital without it. The wording for a panorama depends on the
// code, and a RealAudio failure is passed over without a message.
TEST(ScriptPlayer, LaunchFailuresByTypeAndCode) {
    struct {
        const char* line;
        kvResult code;
        int result;
        const char* message;  // "" none
        bool discarded;
    } cases[] = {
        {"[LAUNCH][p.kvo][KUVO]", kIOError, 0, "Error reading KUVO.", true},
        {"[LAUNCH][p.kvo][KUVO]", kLayoutRefused, 0, "This KUVO format no longer supported.", true},
        {"[LAUNCH][p.kvo][KUVO]", kWinOutOfMemory, 0, "Out of memory.", true},
        {"[LAUNCH][p.kvo][KUVO]", kWinFail, 0, "Incompatible KUVO format.", true},
        {"[LAUNCH][i.bmp][BITMAP]", kWinFail, 0, "Failure loading vital media.", true},
        {"[LAUNCH][i.bmp][BITMAP][][][][][][][][E]", kWinFail, 1, "Failure loading unvital media.", false},
        {"[LAUNCH][n.kvs][KVSCRIPT]", kWinFail, 0, "Failure loading vital media.", true},
        {"[LAUNCH][s.wav][WAVE]", kWinFail, 1, "Failure loading unvital media.", false},
        {"[LAUNCH][r.ra][RealAudio]", kWinFail, 1, "", false},
        {"[LAUNCH][p.kvo][KUVO]", 0, 2, "", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        FakeView view;
        CBasicScriptPlayer player(&view);
        const kvResult code = cases[i].code;
        view.openAnswer = [code](CMediaItem&) { return code; };
        view.script.Lines().Append(new CScriptLine("[START]"));
        view.script.Lines().Append(new CScriptLine(cases[i].line));
        // Done by hand and not through PlayLine, which drops the answer of Execute that this test
        // needs.
        view.script.Rewind();
        player.Execute();
        view.script.Next();
        EXPECT_EQ(player.Execute(), cases[i].result) << i;
        // One entry, also on failure: the player doesn't try the same item twice.
        ASSERT_EQ(view.opened.size(), 1u) << i;
        EXPECT_TRUE(view.opened[0].flags & kFlagLaunched) << i << " marked as the player's";
        if (*cases[i].message) {
            ASSERT_EQ(view.errors.size(), 1u) << i;
            EXPECT_EQ(view.errors[0], cases[i].message) << i;
        } else {
            EXPECT_TRUE(view.errors.empty()) << i;
        }
        // A vital failure empties the script as well as stopping the player, so no later line can
        // run.
        EXPECT_EQ(view.script.IsEmpty() != 0, cases[i].discarded) << i;
        if (cases[i].discarded) {
            EXPECT_EQ(player.GetState(), kScriptStopped) << i;
        }
    }
}

TEST(ScriptPlayer, FirstVisitSoundsAndHiddenTargets) {
    FakeView view;
    CBasicScriptPlayer player(&view);
    view.firstVisit = 0;
    view.targetsShown = true;
    PlayLine(view, player, "[LAUNCH][s.wav][WAVE][][][][][][][][O]");
    EXPECT_TRUE(view.opened.empty()) << "a first-visit sound on a later visit is skipped";
    view.firstVisit = 1;
    // Goes back to the same launch line without executing START again; the player is still
    // playing.
    view.script.Rewind();
    view.script.Next();
    EXPECT_EQ(player.Execute(), 2);
    EXPECT_EQ(view.opened.size(), 1u);
    PlayLine(view, player, "[LAUNCH][p.kvo][KUVO][][][][][][][][-]");
    EXPECT_FALSE(view.targetsShown);
}

// The rows fit a search for "on" anywhere in the name, with case ignored. That is why turnon and
// even none switch interaction on, while an empty name switches it off.
TEST(ScriptPlayer, InteractNames) {
    const struct {
        const char* name;
        int interact;
    } cases[] = {{"Off", 0}, {"on", 1}, {"ON", 1}, {"turnon", 1}, {"", 0}, {"none", 1}};
    for (const auto& c : cases) {
        FakeView view;
        CBasicScriptPlayer player(&view);
        PlayLine(view, player, (std::string("[INTERACT][") + c.name + "]").c_str());
        EXPECT_EQ(player.GetInteract(), c.interact) << c.name;
    }
}

TEST(ScriptPlayer, ResumeAndRewindMenuItemsWhilePaused) {
    FakeView view;
    CBasicScriptPlayer player(&view);
    PlayLine(view, player, "[DWELL][][][][][][][n:5]");
    HMENU menu = ::CreatePopupMenu();
    EXPECT_EQ(player.AddMenuItems(menu, 0), 0) << "nothing while playing";
    player.Pause(1);
    EXPECT_EQ(player.AddMenuItems(menu, 1), 1);
    // One entry comes before the two commands, so they are found at positions 1 and 2.
    ASSERT_EQ(::GetMenuItemCount(menu), 3);
    char text[32];
    ::GetMenuStringA(menu, 1, text, sizeof(text), MF_BYPOSITION);
    EXPECT_STREQ(text, "Resume &Script");
    EXPECT_EQ(::GetMenuItemID(menu, 1), kCmdPlayScript);
    ::GetMenuStringA(menu, 2, text, sizeof(text), MF_BYPOSITION);
    EXPECT_STREQ(text, "Re&wind Script");
    EXPECT_EQ(::GetMenuItemID(menu, 2), kCmdRewindScript);
    ::DestroyMenu(menu);
}

// ---------------------------------------------------------------- the host's notifications

TEST(HostScriptPlayer, StateChangesTellTheHost) {
    FakeView view;
    CScriptPlayer player(&view);
    PlayLine(view, player, "[DWELL][][][][][][][n:5]");
    // The value packs both states, the old one in the high word and the new one in the low word.
    // Here that is 0x10 stopped to 2 playing; the pause below gives 2 to 8, and the resume 8 to 2.
    EXPECT_EQ(view.Notified(VN_SCRIPTSTARTED), std::vector<LPARAM>{0x00100002});
    player.Pause(1);
    EXPECT_EQ(view.Notified(VN_SCRIPTSTOPPED), std::vector<LPARAM>{0x00020008});
    player.Pause(0);
    EXPECT_EQ(view.Notified(VN_SCRIPTSTARTED).back(), 0x00080002);
    player.SetState(kScriptWaiting);
    EXPECT_EQ(view.Notified(VN_SCRIPTSTARTED).size(), 2u) << "running to running tells nothing";
    player.StopAndDiscard();
    EXPECT_EQ(view.Notified(VN_SCRIPTENDED).size(), 1u);
    // The old state is 4, waiting, which shows that the change the host wasn't told of was still
    // recorded.
    EXPECT_EQ(view.Notified(VN_SCRIPTSTOPPED).back(), 0x00040010);
}

TEST(HostScriptPlayer, HostEditsTheLineAndHotSpotTimersArePosted) {
    FakeView view;
    CScriptPlayer player(&view);
    // The host gets a pointer to the command and changes it in place. The player takes the changes
    // over before it acts on the line, whatever the host returns.
    view.host = [](UINT message, LPARAM lParam) -> LRESULT {
        if (message != VN_SCRIPTCOMMAND) return 0;
        auto* cmd = reinterpret_cast<kvoScriptCmd*>(lParam);
        if (cmd->command == kCmdDwell) cmd->time = 0.25;  // a shorter wait
        if (cmd->command == kCmdLaunch) std::strcpy(cmd->media.name, "other.kvo");
        return 1;  // the answer is ignored
    };
    CScriptLine* line = PlayLine(view, player, "[DWELL][][][][][][][n:30]");
    EXPECT_DOUBLE_EQ(line->time, 0.25);
    // The edited 0.25 seconds is 250 ms, and a wait ends at the first millisecond above its time.
    view.now += 251;
    EXPECT_EQ(player.Tick(), 0) << "the edited time counts";
    PlayLine(view, player, "[LAUNCH][p.kvo][KUVO]");
    ASSERT_EQ(view.opened.size(), 1u);
    EXPECT_EQ(view.opened[0].name, "other.kvo");
    // Drops what the earlier lines posted, so that the count below belongs to the timer line.
    view.posted.clear();
    PlayLine(view, player, "[HSTIMER][][][][][][][n:4.9]");
    ASSERT_EQ(view.posted.size(), 1u);
    EXPECT_EQ(view.posted[0].message, VN_HSTIMER);
    EXPECT_EQ(view.posted[0].wParam, 0u) << "posted without the instance's handle";
    // The fraction is cut off and not rounded: 4.9 gives 4.
    EXPECT_EQ(view.posted[0].lParam, 4);
    EXPECT_TRUE(view.Notified(VN_HSTIMER).empty()) << "posted, not sent through the table";
}

// ---------------------------------------------------------------- whole scripts

class SampleScripts : public ::testing::Test {
protected:
    kuvo::testing::ScratchDir dir_{"sample_scripts"};

    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = dir_.File(name);
        // Binary mode keeps the text byte for byte, which the mutated scripts need. The temporary
        // stream closes at once, and a second write to the same name replaces the file.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Posted steps and view ticks of 54 ms until the script has stopped (or a bound).
    static int Play(CScriptController& controller, FakeView& view, int bound = 2000) {
        // Each round handles the posted steps, then one timer tick, then moves the clock. The
        // default bound of 2000 rounds is 108 seconds of script time. A result equal to the bound
        // means that the script didn't finish, so callers check that it is below.
        int ticks = 0;
        for (; ticks < bound; ++ticks) {
            // The count is taken once per round, so a step posted while these run waits for the
            // next round.
            for (int n = view.TakePosted(kMsgScriptStep); n > 0; --n) controller.ExecuteScriptCommand(0, 0);
            // A stopped state doesn't count in the first round, so a run gets at least one timer
            // tick unless its script is empty.
            if (view.script.IsEmpty() || (controller.GetScriptState() == kScriptStopped && ticks > 0)) break;
            controller.OnTimer(101);
            view.now += 54;
        }
        return ticks;
    }

    static void Start(CScriptController& controller, FakeView& view) {
        view.script.Rewind();
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(controller.StartScript(), 1);
        // Nothing has executed a line yet; this step is what the first round of Play picks up.
        view.Post(kMsgScriptStep, 0, 0);
    }
};

TEST_F(SampleScripts, EndAtTheViewTheReductionPredicts) {
    const std::string path = Write("Sample.kvs",
                                   "[START]\n"
                                   "[LAUNCH][Pano.kvo][KUVO][][p:10][t:5][z:1.5]\n"
                                   "[SETVIEW][][][][p:350][t:-5][z:X][n:1.5][][][S]\n"
                                   "[DWELL][][][][][][][n:0.4]\n"
                                   "[LAUNCH][s.wav][WAVE]\n"
                                   "[SNDWAIT][s.wav][WAVE]\n"
                                   "[QTIMER][Idle.kvo][KUVO][][][][][n:30]\n"
                                   "[HSTIMER][][][][][][][n:4]\n"
                                   "[SETVIEW][][][][p:X][t:X][z:2][n:0.3][][][A]\n"
                                   "[MOVE][][][][p:90][t:X][z:X][n:0.5]\n");
    FakeView view;
    CUIController controller(&view);
    controller.Init(15);
    ASSERT_EQ(view.script.ReadFile(path), 1);
    int soundTicks = 10;
    // Each question about the wave uses up one tick, so it counts as playing ten times and then as
    // ended. Other items don't touch the counter.
    view.playing = [&soundTicks](const CMediaItem& m) { return m.type == kMediaWave && soundTicks-- > 0; };
    CScript reduced;
    // Reduced before playing starts, since a played script is moved along and can end up empty.
    view.script.ReduceToEnd(reduced);
    Start(controller, view);
    const int ticks = Play(controller, view);
    EXPECT_LT(ticks, 2000);
    EXPECT_EQ(controller.GetScriptState(), kScriptStopped);
    EXPECT_LE(soundTicks, 0) << "SNDWAIT waited for the sound";
    EXPECT_EQ(view.idleItem.name, "idle.kvo");
    EXPECT_EQ(controller.GetIdleTimeout(), 30);
    EXPECT_EQ(view.TakePosted(VN_HSTIMER), 1);
    const double played[4] = {view.view[0], view.view[1], view.view[2], view.view[3]};
    EXPECT_DOUBLE_EQ(played[0], 90);
    EXPECT_DOUBLE_EQ(played[1], -5);
    EXPECT_DOUBLE_EQ(played[3], 0) << "a MOVE line's zoom is its stored 0";

    // The reduced script, played on a fresh view, shows the same view at once.
    FakeView fresh;
    CUIController second(&fresh);
    second.Init(15);
    fresh.script = reduced;
    Start(second, fresh);
    Play(second, fresh);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(fresh.view[i], played[i]) << i;
    // The reduced script leaves out the sound and opens the panorama alone.
    EXPECT_EQ(fresh.opened.size(), 1u) << "only the panorama";
}

// Each sample script played to its end with the fake clock ends at the view that its end-state
// reduction names (every component the reduced line gives), and the reduced script played on a
// fresh view shows the same view at once.
TEST_F(SampleScripts, EachEndsAtItsReducedView) {
    // An X in a SETVIEW keeps the value reached, but an X in a LAUNCH doesn't carry over the last
    // panorama's: the first sample launches with pan 10, then with X, and ends at 0. The ZOOM
    // sample ends at pan and tilt 0, neither the launch's 10 and 5 nor the 70 and 9 on its own
    // line.
    const struct {
        const char* name;
        const char* text;
        double end[4];  // pan, tilt, rotation, zoom after playing
    } samples[] = {
        {"LAUNCH",
         "[START]\n[LAUNCH][A.kvo][KUVO][][p:10][t:5][z:1.5]\n[LAUNCH][B.kvo][KUVO][][p:X][t:-20][z:2]\n",
         {0, -20, 0, 2}},
        {"MOVE",
         "[START]\n[LAUNCH][P.kvo][KUVO][][p:10][t:5][z:1.5]\n"
         "[MOVE][][][][p:350][t:-5][z:X][n:0.5][][][S]\n[SETVIEW][][][][p:X][t:X][z:2.5][n:0.3][][][A]\n"
         "[SETVIEW][][][][p:200][t:X][z:X][n:0.2][RIGHT]\n",
         {200, -5, 0, 2.5}},
        {"ZOOM",
         "[START]\n[LAUNCH][P.kvo][KUVO][][p:10][t:5][z:1.5]\n[ZOOM][][][][p:70][t:9][z:3][n:0.4]\n",
         {0, 0, 0, 3}},
        {"MOVE without a launch",
         "[START]\n[SETVIEW][][][][p:45][t:X][z:X][n:0.2]\n[SETVIEW][][][][p:X][t:12][z:X][n:0.2]\n",
         {45, 12, 0, 1}},
        {"DWELL",
         "[START]\n[LAUNCH][P.kvo][KUVO][][p:20][t:X][z:X]\n[DWELL][][][][][][][n:0.3]\n"
         "[SETVIEW][][][][p:60][t:X][z:X][n:0.2]\n[DWELL][][][][][][][n:0.0004]\n",
         {60, 0, 0, 1}},
        {"SNDWAIT",
         "[START]\n[LAUNCH][P.kvo][KUVO][][p:20][t:3][z:X]\n[LAUNCH][s.wav][WAVE][PAUSE]\n[SNDWAIT][s.wav]["
         "WAVE]\n"
         "[SETVIEW][][][][p:X][t:-8][z:X][n:0.2]\n",
         {20, -8, 0, 1}},
        {"QTIMER",
         "[START]\n[LAUNCH][P.kvo][KUVO][][p:20][t:X][z:X]\n[QTIMER][Idle.kvo][KUVO][][][][][n:1]\n"
         "[SETVIEW][][][][p:80][t:X][z:X][n:2]\n",
         {80, 0, 0, 1}},
        {"HSTIMER",
         "[START]\n[LAUNCH][P.kvo][KUVO][][p:20]\n[HSTIMER][][][][][][][n:3]\n"
         "[SETVIEW][][][][p:X][t:X][z:1.25][n:0.2]\n",
         {20, 0, 0, 1.25}},  // a launch's missing tilt and zoom fields read as 0
    };
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.name);
        FakeView view;
        CUIController controller(&view);
        controller.Init(15);
        ASSERT_EQ(view.script.ReadFile(Write("sample.kvs", sample.text)), 1);
        int soundTicks = 8;
        view.playing = [&soundTicks](const CMediaItem& m) {
            return m.type == kMediaWave && soundTicks-- > 0;
        };
        CScript reduced;
        ASSERT_EQ(view.script.ReduceToEnd(reduced), 1);
        ASSERT_GE(reduced.GetCount(), 3);
        const CMediaItem predicted = reduced.GetLineAt(1)->media;
        Start(controller, view);
        EXPECT_LT(Play(controller, view), 2000);
        EXPECT_EQ(controller.GetScriptState(), kScriptStopped);
        // The QTIMER sample puts this to the test: its idle time is one second and the move after
        // it takes two.
        EXPECT_EQ(view.idleRuns, 0) << "the idle timer never runs out while the script plays";
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(view.view[i], sample.end[i], 1e-9) << "component " << i;
            // A component the reduction leaves unchanged predicts nothing, so it is checked
            // against the table alone.
            if (!IsUnchanged(predicted.view[i])) {
                EXPECT_NEAR(view.view[i], predicted.view[i], 1e-9)
                    << "component " << i << " of the reduction";
            }
        }
        FakeView fresh;
        CUIController second(&fresh);
        second.Init(15);
        fresh.script = reduced;
        Start(second, fresh);
        // Twenty rounds are 1080 ms on the fake clock, less than the samples with waits or long
        // moves need.
        EXPECT_LT(Play(second, fresh), 20) << "the reduced script takes no time";
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(fresh.view[i], view.view[i], 1e-9) << "reduced, component " << i;
    }
}

TEST_F(SampleScripts, EscapeInALockedScriptSkipsToTheEnd) {
    FakeView view;
    CUIController controller(&view);
    controller.Init(15);
    ASSERT_EQ(view.script.ReadFile(Write("Locked.kvs",
                                         "[START]\n[INTERACT][off]\n[LAUNCH][A.kvo][KUVO][][p:20]\n"
                                         "[DWELL][][][][][][][n:60]\n[LAUNCH][B.kvo][KUVO][][p:40]\n")),
              1);
    Start(controller, view);
    // Ten rounds are 540 ms, so the script is still inside its 60 second wait when the input
    // arrives.
    Play(controller, view, 10);
    ASSERT_EQ(controller.GetInteract(), 0);
    ASSERT_EQ(controller.IsScriptMode(), 1);
    const double pan = view.view[0];
    // Clicks and drags do nothing while the script forbids interaction.
    controller.OnMouseMove(0, POINT{600, 240});
    controller.OnLButtonDown(MK_LBUTTON, POINT{600, 240});
    controller.OnTimer(101);
    controller.OnLButtonUp(0, POINT{600, 240});
    EXPECT_EQ(view.view[0], pan);
    EXPECT_EQ(controller.GetScriptState(), kScriptPlaying);
    EXPECT_EQ(controller.OnKeyDown(VK_LEFT), 1) << "keys are swallowed";
    // The answer of 1 for the arrow key means that it was consumed, not that it did something.
    EXPECT_EQ(view.restarts, 0);
    EXPECT_EQ(controller.OnKeyDown(VK_ESCAPE), 1);
    EXPECT_EQ(view.restarts, 1) << "the view restarts the reduced script";
    // Escape has put the reduced script in place of the running one: the wait and the first
    // panorama are gone, and the last launch keeps its pan of 40.
    ASSERT_EQ(view.script.GetCount(), 3);
    EXPECT_EQ(view.script.GetLineAt(1)->media.name, "b.kvo");
    EXPECT_EQ(view.script.GetLineAt(1)->media.view[0], 40);
}

}  // namespace
}  // namespace kuvo::viewer

namespace kuvo::viewer {
namespace {

// Mutated scripts through the reader and then the player under the top view's controller: every
// line runs, with moves, waits, launches and host edits, and every run ends (stopped or out of
// lines) with the player in one of its states; no mutant crashes or hangs the window.
TEST_F(SampleScripts, MutatedScriptsPlayToAnEnd) {
    // Uses many kinds of line, with values at the edge already in it: a zoom of 1e300, a negative
    // time, a timer of 1e9 seconds and an option field with a position after it.
    const std::string seed =
        "[START][][][][][][][][][][C]\n[LAUNCH][Pano.kvo][KUVO][][p:10][t:X][z:2][n:0][][FADE][+O][1, 2]\n"
        "[SETVIEW][][][][p:350][t:-5][z:X][n:0.5][RIGHT][][AS]\n[DWELL][][][][][][][n:0.0004]\n"
        "[LAUNCH][s.wav][WAVE][PAUSE][][][][][][][PL][X, 3]\n[SNDWAIT][s.wav][WAVE]\n[INTERACT][off]\n"
        "[QTIMER][i.kvo][KUVO][][][][][n:2.5]\n[HSTIMER][][][][][][][n:1e9]\n[SPIN][][][][][][][n:1]\n"
        "[STOP][s.wav][WAVE]\n[VERSION][][][][][][][n:2]\n[ZOOM][][][][][][z:1e300][n:-4]\n"
        "[LAUNCH][Next.kvs][KVSCRIPT]\n[END]\n";
    const char pieces[] = "[]:,X.-+e\n STARTENDMOVEDWELLLAUNCH";
    // The fixed seed gives the same mutants each time, so a run named in a failure can be
    // repeated.
    std::mt19937 random(20261218);
    const int states = kScriptPlaying | kScriptWaiting | kScriptPaused | kScriptStopped;
    int ended = 0;
    const DWORD start = ::GetTickCount();
    for (int run = 0; run < 200; ++run) {
        std::string bytes = seed;
        for (int e = 1 + int(random() % 10); e > 0; --e) {
            // An erase may have emptied the text, and a remainder by 0 is undefined. Position 0 is
            // still valid for the insert and erase below.
            const size_t at = bytes.empty() ? 0 : random() % bytes.size();
            switch (random() % 4) {
                case 0:
                    if (!bytes.empty()) bytes[at] = char(random());
                    break;
                case 1:
                    // One less than the array's size, so that its closing zero is not picked.
                    bytes.insert(at, 1, pieces[random() % (sizeof(pieces) - 1)]);
                    break;
                case 2:
                    // Takes out up to 29 bytes; erase stops at the end of the text by itself.
                    bytes.erase(at, random() % 30);
                    break;
                default:
                    // Up to 1499 equal characters make a very long number or a long row of opened
                    // fields.
                    bytes.insert(at, size_t(random() % 1500), char(random() % 2 ? '9' : '['));
            }
        }
        SCOPED_TRACE(::testing::Message() << "run " << run);
        FakeView view;
        CUIController controller(&view);
        controller.Init(15);
        const kvResult answers[] = {0, kWinFail, kIOError, kLayoutRefused, kWinOutOfMemory};
        // One launch in five succeeds on average, so the discarding of scripts after a failure is
        // exercised as well.
        view.openAnswer = [&](CMediaItem&) { return answers[random() % 5]; };
        // A sound goes on with a chance of three in four at each question, so a wait for it ends
        // sooner or later.
        view.playing = [&](const CMediaItem&) { return random() % 4 != 0; };
        view.host = [&](UINT message, LPARAM lParam) -> LRESULT {
            // About one command in eight is replaced by a number from -2 to 17, so the player also
            // meets negative ones.
            if (message == VN_SCRIPTCOMMAND && random() % 8 == 0)
                reinterpret_cast<kvoScriptCmd*>(lParam)->command = int(random() % 20) - 2;
            return 0;
        };
        ASSERT_EQ(view.script.ReadFile(Write("mutant.kvs", bytes)), 1);
        Start(controller, view);
        // At most 600 rounds, or 32.4 seconds of script time; a mutated wait can be longer than
        // that.
        Play(controller, view, 600);
        // Escape and the mouse while it plays or after it ended.
        controller.OnKeyDown(VK_ESCAPE);
        controller.OnLButtonDown(MK_LBUTTON, POINT{10, 10});
        controller.OnTimer(101);
        // Plays on because Escape may have put a reduced script in place, which then needs rounds
        // of its own.
        Play(controller, view, 600);
        EXPECT_NE(controller.GetScriptState() & states, 0);
        // Adds 1 for a run that ended. The others were cut off by the bound, which is why the
        // check below asks for more than half of the runs and not for all of them.
        ended += view.script.IsEmpty() || controller.GetScriptState() == kScriptStopped;
    }
    EXPECT_GT(ended, 100) << "most runs reach their end";
    // Real time, not the fake clock. The unsigned difference stays right even if the tick count
    // wraps to 0 in between.
    EXPECT_LT(::GetTickCount() - start, 60000u);
}

}  // namespace
}  // namespace kuvo::viewer
