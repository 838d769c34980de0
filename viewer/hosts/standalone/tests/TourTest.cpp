// A small tour as a user takes it, in a program of its own: the viewer starts with a script that
// opens a panorama, plays a WAVE sound to its end (ALSA's file device of this program's HOME
// takes the samples) and turns the view, paused and resumed on the way; then double clicks on the
// hot spots lead from that panorama to the other one and back, the title and the recent files
// following; the keys and a drag move the view, and a print prints the panorama shown.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "DialogDriver.h"
#include "TestSupport.h"
#include "ViewerHarness.h"
#include "ViewerIds.h"

using namespace kuvo::standalone;
using namespace kuvo::standalone::test;

namespace {

// 8-bit mono at 8000 Hz: a square wave of the samples 60 and 196, which nothing else plays.
constexpr uint8_t kLow = 60, kHigh = 196;
void WriteWave(const std::string& path, uint32_t samples) {
    std::ofstream out(path, std::ios::binary);
    auto put = [&out](uint32_t v, int bytes) { out.write(reinterpret_cast<const char*>(&v), bytes); };
    out.write("RIFF", 4);
    put(36 + samples, 4);
    out.write("WAVEfmt ", 8);
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(8000, 4);
    put(8000, 4);
    put(1, 2);
    put(8, 2);
    out.write("data", 4);
    put(samples, 4);
    for (uint32_t i = 0; i < samples; ++i) out.put(char((i / 8) % 2 ? kHigh : kLow));
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int ScriptState(CRunnerView* view) {
    int state = -1;
    kvoGetScriptState(view->engine, &state);
    return state;
}

std::string ShownName(CRunnerView* view) {
    kvoContentInfo info{};
    return kvoGetKUVOInfo(view->engine, &info) == KVO_OK ? info.name : "";
}

// The view's timer ticks, as the system gives them, and whatever the engine posts or MCI sends,
// until done() or ten seconds have passed.
template <typename Done>
bool PlayUntil(CRunnerView* view, Done done) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > 10000) return false;
        ViewerProgram::Pump();
        SendMessageA(view->m_hWnd, WM_TIMER, 101, 0);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    ViewerProgram::Pump();
    return true;
}

}  // namespace

TEST(ViewerTour, ScriptSoundAndHotSpotsLeadFromPanoramaToPanorama) {
    const std::string folder = kuvo::testing::ExeDir() + "tour files\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    // Names in lower case: the script's names are (it has no VERSION line).
    const RECT spot{8, 40, 120, 100};
    PanoramaSpec hall;
    hall.name = "Hall";
    hall.hotSpots = {{1, "garden.kvo", spot}};
    PanoramaSpec garden;
    garden.name = "Garden";
    garden.seed = 1;
    garden.hotSpots = {{1, "hall.kvo", spot}};
    ASSERT_TRUE(WritePanorama(folder + "hall.kvo", hall));
    ASSERT_TRUE(WritePanorama(folder + "garden.kvo", garden));
    WriteWave(folder + "chime.wav", 2400);  // 0.3 s
    const std::string script = folder + "tour.kvs";
    std::ofstream(script) << "[START]\n"
                             "[LAUNCH][hall.kvo][KUVO]\n"
                             "[LAUNCH][chime.wav][WAVE][PAUSE]\n"
                             "[MOVE][][][][p:40][t:X][z:X][n:0.3]\n"
                             "[END]\n";
    const std::string sound = kuvo::testing::ExeDir() + "sound_home\\out.raw";
    DeleteFileA(sound.c_str());

    ViewerProgram p("\"" + script + "\"", kuvo::testing::ExeDir() + "tour.ini");
    ASSERT_TRUE(p.Started());
    CRunnerView* view = p.View();
    // While it plays "Resume Script" is grayed and "Rewind Script" is not; a print cancelled in
    // the print dialog leaves it playing; paused, "Resume Script" resumes it.
    EXPECT_TRUE(ScriptState(view) & 2) << ScriptState(view);
    EXPECT_TRUE(p.MenuState(ID_RESUME_SCRIPT) & MF_GRAYED);
    EXPECT_FALSE(p.MenuState(ID_REWIND_SCRIPT) & MF_GRAYED);
    {
        CapturePrinter cancelled(2550, 3300, 300);
        cancelled.cancel = true;
        CRunnerView::SetPrintTarget(&cancelled);
        SendMessageA(view->m_hWnd, WM_COMMAND, ID_PRINT_3X4, 0);
        CRunnerView::SetPrintTarget(nullptr);
        EXPECT_EQ(cancelled.chosen, 1);
        EXPECT_TRUE(ScriptState(view) & 2) << ScriptState(view);
    }
    ASSERT_EQ(kvoSetScriptState(view->engine, 8), KVO_OK);
    EXPECT_FALSE(p.MenuState(ID_RESUME_SCRIPT) & MF_GRAYED);
    SendMessageA(p.FrameWindow(), WM_COMMAND, ID_RESUME_SCRIPT, 0);
    EXPECT_TRUE(ScriptState(view) & 2) << ScriptState(view);
    ASSERT_TRUE(PlayUntil(view, [&] { return ScriptState(view) == 16; })) << "state " << ScriptState(view);
    EXPECT_TRUE(p.MenuState(ID_RESUME_SCRIPT) & MF_GRAYED);
    EXPECT_FALSE(p.MenuState(ID_REWIND_SCRIPT) & MF_GRAYED);
    int position = -1;
    EXPECT_EQ(kvoGetScriptPos(view->engine, &position), KVO_OK);
    EXPECT_EQ(position, 4) << "at its END line";
    kvoPTRZ turned{};
    kvoGetPTRZ(view->engine, &turned);
    EXPECT_NEAR(turned.pan, 40, 1e-6);
    EXPECT_EQ(ShownName(view), "Hall");
    EXPECT_EQ(p.Title(), "hall.kvo - KuvoViewer");
    EXPECT_EQ(p.RecentFiles(), (std::vector<std::string>{folder + "hall.kvo", script}));
    // The sound played to its end before the view turned: its samples are in the device's file.
    const std::vector<uint8_t> samples = ReadAll(sound);
    const size_t wave = size_t(std::count(samples.begin(), samples.end(), kLow) +
                               std::count(samples.begin(), samples.end(), kHigh));
    EXPECT_GE(wave, 2000u) << samples.size() << " bytes in " << sound;
    for (uint8_t s : samples)
        if (s != kLow && s != kHigh && s != 128) {
            ADD_FAILURE() << "a sample the file does not hold: " << int(s);
            break;
        }

    // Hall's hot spot, double-clicked: the garden; the garden's: back in the hall.
    struct Step {
        const char* file;
        const char* name;
        std::vector<std::string> recent;
    } steps[] = {{"garden.kvo", "Garden", {"garden.kvo", "hall.kvo", "tour.kvs"}},
                 {"hall.kvo", "Hall", {"hall.kvo", "garden.kvo", "tour.kvs"}}};
    for (const Step& s : steps) {
        const POINT at = HotSpotPoint(view);
        ASSERT_GE(at.x, 0) << "no hot spot in the view before " << s.file;
        DoubleClick(view->m_hWnd, at);
        ASSERT_TRUE(PlayUntil(view, [&] { return ShownName(view) == s.name; })) << s.file;
        EXPECT_EQ(p.Title(), std::string(s.file) + " - KuvoViewer");
        std::vector<std::string> recent;
        for (const std::string& r : s.recent) recent.push_back(folder + r);
        EXPECT_EQ(p.RecentFiles(), recent) << s.file;
        EXPECT_EQ(view->files.Current(), folder + s.file);
        EXPECT_EQ(view->files.Loaded(), script);
    }

    // The keys turn and zoom the view while held, at the view's timer ticks; a drag right of the
    // centre turns it right.
    struct Input {
        const char* what;
        UINT down, up;
        WPARAM key;
        int pan, zoom;  // the sign of the change
    } inputs[] = {{"right arrow", WM_KEYDOWN, WM_KEYUP, VK_RIGHT, 1, 0},
                  {"left arrow", WM_KEYDOWN, WM_KEYUP, VK_LEFT, -1, 0},
                  {"pad plus", WM_KEYDOWN, WM_KEYUP, VK_ADD, 0, 1},
                  {"minus", WM_KEYDOWN, WM_KEYUP, VK_OEM_MINUS, 0, -1},
                  {"drag", WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, 1, 0}};
    // The drag starts right of the centre off the hot spots (a press on one waits for the
    // double-click time and then takes the system's cursor, which lies anywhere on the shared
    // display).
    RECT client;
    GetClientRect(view->m_hWnd, &client);
    POINT start{-1, -1};
    for (int y = client.bottom / 2; y < client.bottom - 4 && start.x < 0; y += 8)
        for (int x = client.right - 4; x > client.right * 3 / 4 && start.x < 0; x -= 8) {
            int hit = 1;
            kvoHotSpotInfo info{};
            if (kvoHitTest(view->engine, x, y, &hit, &info) == KVO_OK && !hit) start = {x, y};
        }
    ASSERT_GE(start.x, 0) << "no point off the hot spots";
    const LPARAM right = MAKELPARAM(start.x, start.y);
    for (const Input& in : inputs) {
        kvoPTRZ before{}, after{};
        kvoGetPTRZ(view->engine, &before);
        const LPARAM at = in.down == WM_KEYDOWN ? 1 : right;
        if (in.down != WM_KEYDOWN) PostMessageA(view->m_hWnd, WM_MOUSEMOVE, 0, right);
        PostMessageA(view->m_hWnd, in.down, in.key, at);
        int ticks = 0;  // held for four ticks of the view's timer
        if (in.down == WM_KEYDOWN) {
            PlayUntil(view, [&] { return ++ticks > 4; });
        } else {
            // The test gives the mouse: the moves of the shared display's own pointer (Wine
            // reports it when the press takes the capture, and other programs on the display
            // move it), with no button down, would end the drag.
            while (++ticks <= 4) {
                MSG msg;
                while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    if (msg.message == WM_MOUSEMOVE && msg.lParam != right) continue;
                    TranslateMessage(&msg);
                    DispatchMessageA(&msg);
                }
                SendMessageA(view->m_hWnd, WM_TIMER, 101, 0);
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            }
        }
        PostMessageA(view->m_hWnd, in.up, in.down == WM_KEYDOWN ? in.key : 0, at);
        ViewerProgram::Pump();
        kvoGetPTRZ(view->engine, &after);
        auto sign = [](double d) { return d > 1e-9 ? 1 : d < -1e-9 ? -1 : 0; };
        // The pan runs round: the change is the shorter way.
        const double turned = std::remainder(after.pan - before.pan, 360.0);
        EXPECT_EQ(sign(turned), in.pan) << in.what << ": " << before.pan << " to " << after.pan;
        EXPECT_EQ(sign(after.zoom - before.zoom), in.zoom) << in.what;
    }

    // "3 x 4" prints the panorama the hot spots led to, from the script's folder.
    kuvo::testing::DialogDriver driver;
    CapturePrinter page(2550, 3300, 300);
    std::string printed;
    page.onStartDocument = [&] {
        kvoContentInfo info{};
        if (kvoGetKUVOInfo(view->printEngine, &info) == KVO_OK) printed = info.name;
    };
    CRunnerView::SetPrintTarget(&page);
    SendMessageA(view->m_hWnd, WM_COMMAND, ID_PRINT_3X4, 0);
    CRunnerView::SetPrintTarget(nullptr);
    EXPECT_EQ(page.pages, 1);
    EXPECT_EQ(printed, "Hall");
    EXPECT_EQ(driver.captions.size(), 0u);
}
