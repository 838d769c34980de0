// A large panorama streamed through the plug-in in 4 KB writes, to its first frame and to full
// quality, beside the same bytes pushed straight into the engine's own stream. A measurement,
// not a test. Run by hand:
//   scripts/wine-run.sh build/x86_64/benchmarks/kvo_plugin_benchmark.exe [megabytes]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ContentKit.h"
#include "api/KvoView.h"
#include "npapi/TestBrowser.h"

namespace {

using Clock = std::chrono::steady_clock;
// Both runs use this size, as the plan's block size and as the step of the engine's push loop, so
// the two timings cover the same cuts of the same bytes.
constexpr int kBlock = 4096;
// The stream timer's tick is given every this many bytes, as a 54 ms timer would at a fast link.
constexpr size_t kTickEvery = 256 * 1024;

// Measured on the steady clock, so a change of the system time during a run cannot bend a result.
double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Filled by HostProc, which gets no pointer to the timing code's locals, and read by the seen
// lambda in ThroughEngine.
std::vector<UINT> g_seen;
// Notes the three messages that end a phase and answers 0 to the whole VN range, so that none of
// those notifications reaches DefWindowProcA.
LRESULT CALLBACK HostProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == VN_CONTENTSHOWN || m == VN_MEDIALOADED || m == VN_MEDIAFAILED) g_seen.push_back(m);
    return m >= VN_FIRST && m <= VN_LAST ? 0 : DefWindowProcA(w, m, wp, lp);
}

// Compares the message alone and ignores the window, which is enough here because the benchmark
// makes a single instance in its browser.
bool Seen(const std::vector<std::pair<HWND, UINT>>& messages, UINT m) {
    for (const auto& p : messages) {
        if (p.second == m) return true;
    }
    return false;
}

// The times are in seconds from the start of the stream. A -1 means the moment never came, and it
// is printed as it stands; a run whose library does not load keeps all three defaults.
struct Timing {
    double firstFrame = -1, full = -1, pushed = 0;
};

// Finds the staged viewer from the place of the running program: C:\out\benchmarks\x.exe is cut to
// C:\out\benchmarks, then to C:\out, and gives C:\out\stage\Viewer. The program must therefore
// stay one folder below the build tree.
std::string StageViewer() {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string dir = exe;
    dir = dir.substr(0, dir.find_last_of('\\'));  // benchmarks
    dir = dir.substr(0, dir.find_last_of('\\'));  // the build tree
    return dir + "\\stage\\Viewer";
}

Timing ThroughPlugin(const std::vector<uint8_t>& bytes) {
    kuvo::npapi::TestBrowser browser;
    Timing t;
    if (browser.Load(StageViewer() + "\\np_kvo32.dll") != 0) {
        std::printf("the plug-in did not load\n");
        return t;
    }
    auto* i = browser.New("application/x-kuvo", NP_EMBED, {});
    browser.Show(i, 0, 0, 640, 480);
    kuvo::npapi::StreamPlan plan;
    plan.url = "http://example.test/tour/big.kvo";
    plan.mime = "application/x-kuvo";
    plan.bytes = bytes;
    plan.blockSize = kBlock;
    const Clock::time_point start = Clock::now();
    size_t lastTick = 0;
    // Runs inside Stream, so ticks fall between writes as they would on a live link. lastTick
    // moves up to the current position, which puts at least 262144 bytes, or 64 blocks, between
    // two ticks.
    plan.afterEachWrite = [&](size_t at) {
        if (at - lastTick < kTickEvery) return;
        lastTick = at;
        // SendMessageA returns after the window has handled the tick, so a first frame shown by it
        // is already in windowMessages when the next line looks.
        SendMessageA(i->window, WM_TIMER, 200, 0);
        if (t.firstFrame < 0 && Seen(browser.windowMessages, VN_CONTENTSHOWN)) t.firstFrame = Seconds(start);
    };
    browser.Stream(i, plan);
    t.pushed = Seconds(start);
    // The bytes are in, but the content may still be loading, so ticks go on until the loaded
    // message. After 20000 rounds of at least a millisecond's sleep the loop gives up, and full
    // stays at -1.
    for (int n = 0; n < 20000 && !Seen(browser.windowMessages, VN_MEDIALOADED); ++n) {
        SendMessageA(i->window, WM_TIMER, 200, 0);
        if (t.firstFrame < 0 && Seen(browser.windowMessages, VN_CONTENTSHOWN)) t.firstFrame = Seconds(start);
        Sleep(1);
    }
    if (Seen(browser.windowMessages, VN_MEDIALOADED)) t.full = Seconds(start);
    browser.Destroy(i);
    return t;
}

// The comparison run: the same bytes, window size and tick spacing as ThroughPlugin, but pushed by
// direct calls into the engine's library, so the difference between the two is what the plug-in
// path adds.
Timing ThroughEngine(const std::vector<uint8_t>& bytes) {
    Timing t;
    // The altered search path makes Windows look for the library's own dependencies in the
    // library's folder instead of the benchmark's.
    HMODULE dll =
        LoadLibraryExA((StageViewer() + "\\kvoview32.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!dll) return t;
    // Exports are fetched by ordinal and cast to the type of the function declared in KvoView.h.
    // decltype does not evaluate its operand, so the declarations serve without linking to the
    // library.
    auto bind = [&](int ordinal) {
        return reinterpret_cast<void (*)()>(GetProcAddress(dll, MAKEINTRESOURCEA(ordinal)));
    };
    auto attach = reinterpret_cast<decltype(&kvoAttachKUVO)>(bind(1));
    auto detach = reinterpret_cast<decltype(&kvoDetachKUVO)>(bind(2));
    auto create = reinterpret_cast<decltype(&kvoCreateMediaStream)>(bind(20));
    auto destroy = reinterpret_cast<decltype(&kvoDestroyMediaStream)>(bind(21));
    auto push = reinterpret_cast<decltype(&kvoProcessStreamBlock)>(bind(22));
    auto notify = reinterpret_cast<decltype(&kvoSetNotification)>(bind(66));
    WNDCLASSA wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KuvoBenchHost";
    RegisterClassA(&wc);
    HWND w = CreateWindowA(wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                           wc.hInstance, nullptr);
    KVOHANDLE h = nullptr;
    attach(w, 0, 1, 1, &h);
    for (UINT m : {VN_CONTENTSHOWN, VN_MEDIALOADED, VN_MEDIAFAILED}) notify(h, m, 1);
    kvoMediaInfo media{};
    std::strcpy(media.name, "http://example.test/tour/big.kvo");
    media.type = 1;
    KVOSTREAM stream = nullptr;
    // Drops whatever arrived while the engine was being attached, so that an early message cannot
    // pass for the stream's first frame.
    g_seen.clear();
    const Clock::time_point start = Clock::now();
    create(h, media, &stream);
    size_t lastTick = 0;
    auto seen = [](UINT m) {
        for (UINT s : g_seen) {
            if (s == m) return true;
        }
        return false;
    };
    // The last block is cut to what is left: 10000 bytes go as 4096, 4096 and 1808.
    for (size_t at = 0; at < bytes.size(); at += kBlock) {
        push(h, stream, bytes.data() + at, static_cast<int>(std::min<size_t>(kBlock, bytes.size() - at)));
        // at + kBlock is the end of the block just pushed. The first tick comes after block 64,
        // where at is 258048 and the end is 262144.
        if (at + kBlock - lastTick >= kTickEvery) {
            lastTick = at + kBlock;
            SendMessageA(w, WM_TIMER, 200, 0);
            if (t.firstFrame < 0 && seen(VN_CONTENTSHOWN)) t.firstFrame = Seconds(start);
        }
    }
    t.pushed = Seconds(start);
    for (int n = 0; n < 20000 && !seen(VN_MEDIALOADED); ++n) {
        SendMessageA(w, WM_TIMER, 200, 0);
        if (t.firstFrame < 0 && seen(VN_CONTENTSHOWN)) t.firstFrame = Seconds(start);
        Sleep(1);
    }
    if (seen(VN_MEDIALOADED)) t.full = Seconds(start);
    // Taken down in reverse order: the stream before its engine, then the window, and the library
    // last because the calls before it run its code.
    destroy(h, stream);
    detach(h);
    DestroyWindow(w);
    FreeLibrary(dll);
    return t;
}

}  // namespace

// A megabyte is 1e6 bytes here, and 20 is the default. An argument that is no number counts as 0,
// so the first and smallest content is used.
int main(int argc, char** argv) {
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 20;
    // The content grows until it has the size asked for.
    kuvo::viewer::kit::ContentSpec spec;
    spec.quality = 100;
    spec.records = false;
    spec.mediaSlots = 0;
    spec.depths = 8 | 16 | 32;
    spec.segment = 0;
    std::vector<uint8_t> bytes;
    // Two hemispheres, one below the other.
    for (int side = 512; side <= 4096; side += 128) {
        // Sides go from 512 to 4096 in steps of 128. If even 4096 x 8192 falls short of the size
        // asked for, that largest content is measured, and the printed line gives its true size.
        spec.width = side;
        spec.height = side * 2;
        bytes = kuvo::viewer::kit::WriteContent(spec);
        if (bytes.size() >= megabytes * 1e6) break;
    }
    // The number of writes is rounded up to count a short last block: 10000 bytes give (10000 +
    // 4095) / 4096 = 3.
    std::printf("content: %d x %d, %.1f MB, %zu writes of %d bytes\n", spec.width, spec.height,
                bytes.size() / 1e6, (bytes.size() + kBlock - 1) / kBlock, kBlock);
    const Timing engine = ThroughEngine(bytes);
    const Timing plugin = ThroughPlugin(bytes);
    std::printf("engine stream: blocks pushed %.3f s, first frame %.3f s, full quality %.3f s\n",
                engine.pushed, engine.firstFrame, engine.full);
    std::printf("through the plug-in: blocks pushed %.3f s, first frame %.3f s, full quality %.3f s\n",
                plugin.pushed, plugin.firstFrame, plugin.full);
    return 0;
}
