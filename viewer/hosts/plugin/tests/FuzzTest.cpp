// A fuzz run through the test browser: random attributes, hostile streams (cut, mutated, wrong
// sizes and types, gaps, long and odd URLs), random notifications with random records and input,
// on instances that come and go. The plug-in answers with messages or -1 and never crashes, and
// gives back every block of browser memory it took.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "ContentKit.h"
#include "PluginFixture.h"

namespace kuvo::plugin::testing {
namespace {

using npapi::StreamPlan;
using npapi::StreamResult;
using npapi::TestBrowser;

// The source of the test's random choices. They all come from one generator, so a seed repeats a
// run's draws, and adding or removing a draw shifts every choice after it.
class Fuzz {
public:
    explicit Fuzz(uint32_t seed) : rng_(seed) {}
    // Gives 0 to n - 1. For n of 0 or less it gives 0 without drawing, which keeps the modulo from
    // dividing by zero.
    int Below(int n) { return n <= 0 ? 0 : static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
    // Chance(3) holds for the draws 0, 1 and 2 out of 0 to 99.
    bool Chance(int percent) { return Below(100) < percent; }
    // The length runs from 0 to most, both included. About 3 in 100 characters are an arbitrary
    // byte from 1 to 255; 0 is left out so that the text is not cut short when read as a C string,
    // and sizeof - 1 keeps the array's own terminator out of the draw.
    std::string Text(int most) {
        static const char kChars[] = "abcXYZ019 ./\\:;%_-?=&|*\"'";
        std::string s;
        const int n = Below(most + 1);
        for (int i = 0; i < n; ++i)
            s += Chance(3) ? static_cast<char>(1 + Below(255)) : kChars[Below(sizeof(kChars) - 1)];
        return s;
    }
    template <typename T>
    const T& Pick(const std::vector<T>& v) {
        // The list must not be empty, since Below(0) still gives index 0. The result refers into
        // the list, so one picked from a temporary has to be copied within the same expression, as
        // the timer ids below are.
        return v[Below(static_cast<int>(v.size()))];
    }
    // Takes its bytes by value, so the caller's content stays whole for the next stream. One of
    // four equally likely things happens to the copy.
    std::vector<uint8_t> Mutate(std::vector<uint8_t> bytes) {
        switch (Below(4)) {
            case 0:
                // A cut: the new length is 0 to size - 1, so content that is not empty loses at
                // least its last byte.
                bytes.resize(Below(static_cast<int>(bytes.size())));
                break;
            case 1:
                // Overwrites 1 to 20 bytes, as k counts down through 0. A place can be hit twice
                // or get the value it had, so the result may differ in fewer bytes.
                for (int k = Below(20); k >= 0 && !bytes.empty(); --k)
                    bytes[Below(static_cast<int>(bytes.size()))] = static_cast<uint8_t>(Below(256));
                break;
            case 2:
                // Up to 4999 copies of a single byte value, with nothing of the content left.
                bytes.assign(Below(5000), static_cast<uint8_t>(Below(256)));
                break;
            // The bytes stay intact in a quarter of the streams, so good content also arrives
            // under the wrong type, name, size or offset.
            default:
                break;
        }
        return bytes;
    }

private:
    std::mt19937 rng_;
};

// The test runs a short fixed run; the fuzz target of the same source (plugin_fuzz, not a test)
// takes its number of runs and its seed from KUVO_PLUGIN_FUZZ_RUNS and KUVO_PLUGIN_FUZZ_SEED.
#ifndef KUVO_PLUGIN_FUZZ_RUNS
#define KUVO_PLUGIN_FUZZ_RUNS 30
#endif
// An unset or empty variable gives the fallback. Text that is no number becomes 0 through atoi,
// and a run count of 0 fails the checks at the end, since nothing was refused.
int Setting(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

// Each run makes one instance, usually shows it, takes up to eight random steps with it, destroys
// it and empties the browser's records. The counters and the browser's allocation count run on
// across all runs and are judged at the end.
TEST_F(PluginTest, HostileStreamsAttributesAndNotificationsFuzz) {
    Fuzz f(static_cast<uint32_t>(Setting("KUVO_PLUGIN_FUZZ_SEED", 20261217)));
    const std::vector<uint8_t> room = RoomContent(128, 256);
    // Known names are mixed with random text, so that the attributes reach the parsing of values
    // instead of being dropped for their names.
    const std::vector<std::string> names = {"palette",  "LOADALL",  "language", "newtimeout",
                                            "xrefresh", "autospin", "src",      ""};
    // Includes numbers a 32-bit int cannot hold: -2147483649 is one below its lowest value.
    const std::vector<std::string> values = {"foreground",  "TRUE", "true", "-2147483649",
                                             "99999999999", "0",    "",     "1e9"};
    const std::vector<std::string> mimes = {"application/x-kuvo",
                                            "application/x-kvscript",
                                            "application/orbishot",
                                            "application/obautomation",
                                            "text/html",
                                            "",
                                            "image/jpeg",
                                            "text/htmlx"};
    // A URL or media name is a start, random text and an end joined together. The empty start
    // makes a relative name, and the empty end leaves off the extension.
    const std::vector<std::string> starts = {"http://example.test/",   "HTTP://h/", "file:///C|/",
                                             "FILE:////srv/",          "",          "https://h/a/../../",
                                             "http://h/x?file:///C|/", "\\\\srv\\", "C:\\"};
    const std::vector<std::string> ends = {".kvo", ".KVS", ".jpg", ".wav",  ".mid",
                                           ".exe", "",     ".bub", ";main", ".aut"};
    const std::vector<UINT> notices = {
        VN_CONTENTSHOWN,   VN_MEDIALOADED,    VN_MEDIAFAILED,   VN_PRECURSOR,     VN_DRAWTYPEICON,
        VN_DRAWTARGETICON, VN_DRAWSELECTICON, VN_ACCEPTHOTSPOT, VN_PREOPENMEDIA,  VN_MEDIANOTFOUND,
        VN_SCRIPTSTOPPED,  VN_SCRIPTSTARTED,  VN_HSTIMER,       VN_SCRIPTCOMMAND, VN_PREREWIND,
        VN_SCRIPTENDED,    VN_DRAWLOGO,       VN_ERRORMESSAGE};
    const std::vector<UINT> inputs = {WM_TIMER,       WM_KEYDOWN,      WM_KEYUP,       WM_MOUSEMOVE,
                                      WM_LBUTTONDOWN, WM_LBUTTONUP,    WM_RBUTTONDOWN, WM_MOUSEACTIVATE,
                                      WM_SETCURSOR,   WM_LBUTTONDBLCLK};
    int writes = 0, refused = 0, streams = 0, notifications = 0;
    const int kRuns = Setting("KUVO_PLUGIN_FUZZ_RUNS", KUVO_PLUGIN_FUZZ_RUNS);
    for (int run = 0; run < kRuns; ++run) {
        std::vector<std::pair<std::string, std::string>> attributes;
        // Zero to five attributes. The same name may come up more than once.
        for (int k = f.Below(6); k > 0; --k) {
            std::string name = f.Chance(70) ? f.Pick(names) : f.Text(40);
            if (f.Chance(10)) name += std::string(f.Below(3000), 'q');
            std::string value = f.Chance(70) ? f.Pick(values) : f.Text(50);
            // Replaces the value with 300 to 3299 characters, longer than the 259 the plug-in
            // keeps of a language.
            if (f.Chance(10)) value = std::string(300 + f.Below(3000), 'v');
            attributes.emplace_back(name, value);
        }
        const uint16_t mode = f.Chance(70) ? NP_EMBED : NP_FULL;
        // Starts at a value that is no success, so a New that leaves it unset fails the check.
        NPError created = -1;
        TestBrowser::Instance* i = browser.New(f.Pick(mimes), mode, attributes, &created);
        ASSERT_EQ(created, 0) << "run " << run;
        // About one instance in ten gets no window, which lets streams reach an instance that has
        // nothing to draw in. The steps that send messages skip such an instance.
        if (f.Chance(90)) {
            ASSERT_EQ(browser.Show(i, f.Below(300), f.Below(300), 1 + f.Below(500), 1 + f.Below(400)), 0);
        }
        bool gone = false;
        // Takes 1 to 8 steps, as the count includes 0. Closing the window sets gone and ends them
        // early.
        for (int step = f.Below(8); step >= 0 && !gone; --step) {
            switch (f.Below(3)) {
                case 0: {
                    StreamPlan plan;
                    plan.url = f.Pick(starts) + f.Text(f.Chance(10) ? 600 : 30) + f.Pick(ends);
                    plan.mime = f.Pick(mimes);
                    plan.bytes = f.Mutate(room);
                    // At least 1, so that each block moves forward through the bytes. Half of the
                    // streams use small blocks of up to 300 bytes, which means many writes for one
                    // stream.
                    plan.blockSize = 1 + f.Below(f.Chance(50) ? 9000 : 300);
                    // Either -1 or a size drawn without regard to the bytes that really follow.
                    plan.expected = f.Chance(50) ? -1 : f.Below(20000);
                    if (f.Chance(20)) {
                        // Eight positions from -100 to 19899 in no order, which gives gaps,
                        // overlaps and places before the start.
                        for (int k = 0; k < 8; ++k) plan.offsets.push_back(f.Below(20000) - 100);
                    }
                    plan.writeAfterAbort = f.Chance(20);
                    StreamResult r = browser.Stream(i, plan);
                    ++streams;
                    for (size_t k = 0; k < r.writes.size(); ++k) {
                        // The length offered in write k is a full block, or the rest for the last
                        // one: 10000 bytes in blocks of 4000 are offered as 4000, 4000 and 2000.
                        const int32_t len = static_cast<int32_t>(
                            std::min<size_t>(plan.blockSize, plan.bytes.size() - k * plan.blockSize));
                        // A write is either refused with -1 or taken whole; a partial count fails.
                        // An answer of 0 is accepted just from an instance without a window.
                        EXPECT_TRUE(r.writes[k] == -1 || r.writes[k] == len ||
                                    (!i->window && r.writes[k] == 0))
                            << "run " << run << " write " << k << ": " << r.writes[k] << " of " << len;
                        ++writes;
                        refused += r.writes[k] == -1;
                    }
                    break;
                }
                case 1: {
                    // The message needs a window to go to and the instance's record for the engine
                    // handle in wParam. Without either, the step passes with nothing sent.
                    if (!i->window || !Data(i)) break;
                    kvoScriptCmd line{};
                    line.command = f.Chance(50) ? 16 : f.Below(30);
                    const std::string name = f.Pick(starts) + f.Text(f.Chance(10) ? 400 : 20) + f.Pick(ends);
                    // line is zeroed and the copy stops one short of the array, so a longer name
                    // is cut but still ends in a zero.
                    std::strncpy(line.media.name, name.c_str(), sizeof(line.media.name) - 1);
                    if (f.Chance(5))
                        std::memset(line.media.name, 'n', sizeof(line.media.name));  // unterminated
                    // From -3 to 26, so negative types are tried as well.
                    line.media.type = f.Below(30) - 3;
                    line.media.flags = f.Below(64);
                    VN_HOTSPOTDRAW draw{};
                    draw.hotSpot.target = line.media;
                    draw.hotSpot.value = static_cast<int>(f.Below(1 << 30));
                    const UINT message = f.Pick(notices);
                    // lParam has to match what the message carries, since the receiver reads it as
                    // a pointer to that record. The media record is the default, and the lines
                    // below replace it for the other kinds. The records are locals, which works
                    // because SendMessageA returns before they go out of scope.
                    LPARAM lParam = reinterpret_cast<LPARAM>(&line.media);
                    if (message == VN_SCRIPTCOMMAND) lParam = reinterpret_cast<LPARAM>(&line);
                    if (message == VN_DRAWTYPEICON || message == VN_DRAWTARGETICON ||
                        message == VN_DRAWSELECTICON || message == VN_ACCEPTHOTSPOT) {
                        lParam = message == VN_ACCEPTHOTSPOT ? reinterpret_cast<LPARAM>(&draw.hotSpot)
                                                             : reinterpret_cast<LPARAM>(&draw);
                    }
                    if (message == VN_MEDIALOADED || message == VN_MEDIAFAILED || message == VN_PRECURSOR ||
                        message == VN_HSTIMER) {
                        // These four carry a plain number instead of a pointer, here 0 to 1048575.
                        lParam = f.Below(1 << 20);
                    }
                    SendMessageA(i->window, message, reinterpret_cast<WPARAM>(Data(i)->engine), lParam);
                    ++notifications;
                    // Served after about 3 in 10 notifications, so requests can also pile up over
                    // several steps. Any left over are dropped at the end of the run.
                    if (f.Chance(30)) browser.ServeRequests(1 + f.Below(5000));
                    break;
                }
                default: {
                    if (!i->window) break;
                    const UINT message = f.Pick(inputs);
                    // Only the timer message gets a parameter, one of five timer ids; the other
                    // inputs go out with 0. The random point in lParam can lie outside the window,
                    // which is at most 500 by 400.
                    WPARAM wp = message == WM_TIMER ? f.Pick(std::vector<WPARAM>{101, 102, 103, 200, 7}) : 0;
                    SendMessageA(i->window, message, wp, MAKELPARAM(f.Below(600), f.Below(600)));
                    if (f.Chance(3)) {
                        SendMessageA(i->window, WM_CLOSE, 0, 0);
                        // Posted messages are handled before the window is looked at, so a close
                        // that finishes through the queue has taken effect.
                        TestBrowser::Pump();
                        // A window that has gone leaves a dead handle, so it is nulled before
                        // Destroy is called below. A window that survived keeps its handle, but
                        // the steps end in both cases.
                        i->window = IsWindow(i->window) ? i->window : nullptr;
                        gone = true;
                    }
                    break;
                }
            }
        }
        TestBrowser::Pump();
        // Must succeed as well when the window was closed first and may have taken the instance
        // with it.
        EXPECT_EQ(browser.Destroy(i), 0);
        // Empties what the browser collected, so that each run starts with fresh lists. The
        // allocation count is left alone on purpose: a block lost in any run still shows at the
        // end.
        browser.requests.clear();
        browser.served = 0;
        browser.statusTexts.clear();
        browser.boxes.clear();
        browser.windowMessages.clear();
    }
    EXPECT_EQ(browser.allocations, 0);
    // These two checks guard the test itself: some writes must have been refused and others not,
    // or the streams would have exercised a single path. A very small number of runs can fail them
    // for lack of streams.
    EXPECT_GT(refused, 0);
    EXPECT_GT(writes, refused);
    std::printf("fuzz: %d runs, %d streams, %d writes (%d refused), %d notifications, %d menus closed\n",
                kRuns, streams, writes, refused, notifications, browser.menus);
}

}  // namespace
}  // namespace kuvo::plugin::testing
