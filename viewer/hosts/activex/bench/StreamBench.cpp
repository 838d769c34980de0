// A large panorama (20 MB unless told) to its first frame (the content shown) and to full quality
// (the whole item loaded) three ways: through the control, from the loopback server over URL
// monikers; through the browser plug-in in the plug-in test browser, which fetches the same URL
// over WinINet and then streams it to the plug-in in 4 KB writes; and straight into the engine's
// own stream from memory in 64 KB blocks. Each clock starts before the window and its engine are
// made (a page that creates the viewer and names the panorama). The engine's stream timer (every 2 s by
// itself) is ticked after every 256 KB handed over and every 20 ms after that, the same for all three. A
// measurement, not a test; bench/run_stream_bench.sh starts the server and runs it:
//   bench/activex_stream_bench.exe <server root (Windows path)> <base URL> [megabytes]
#include <windows.h>
// WinINet after the system's main header.
#include <wininet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../tests/Container.h"
#include "ContentKit.h"
#include "KuvoXCtrl.h"
#include "npapi/TestBrowser.h"

using namespace kuvo::activex;
using namespace kuvo::activex::testing;

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kTickEvery = 256 * 1024;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

struct Timing {
    double handedOver = -1, firstFrame = -1, full = -1;
};

// The notifications of interest as they reach a window, with their times.
Clock::time_point g_start;
Timing* g_timing = nullptr;
void Note(UINT m) {
    if (!g_timing) return;
    if (m == VN_CONTENTSHOWN && g_timing->firstFrame < 0) g_timing->firstFrame = Seconds(g_start);
    if (m == VN_MEDIALOADED && g_timing->full < 0) g_timing->full = Seconds(g_start);
}

WNDPROC g_controlProc = nullptr;
KuvoXCtrl* g_control = nullptr;
size_t g_lastTick = 0;
int g_dataMessages = 0;
double g_firstData = -1;
LRESULT CALLBACK WatchControl(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    Note(m);
    if (m == WM_DOWNLOADDATA) {
        ++g_dataMessages;
        if (g_firstData < 0) g_firstData = Seconds(g_start);
    }
    const LRESULT r = CallWindowProcA(g_controlProc, w, m, wp, lp);
    if (m == WM_DOWNLOADDATA && g_control) {
        size_t arrived = 0;
        for (const auto& object : g_control->host.downloadObjects) arrived += object->Data().size();
        if (arrived - g_lastTick >= kTickEvery) {
            g_lastTick = arrived;
            SendMessageA(w, WM_TIMER, 200, 0);
        }
    }
    return r;
}

LRESULT CALLBACK EngineHost(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    Note(m);
    return m >= VN_FIRST && m <= VN_LAST ? 0 : DefWindowProcA(w, m, wp, lp);
}

// Ticks the stream timer until the item is loaded (or the time is up).
void TickUntilLoaded(HWND w, const Timing& t, std::function<bool()> loaded = nullptr) {
    const Clock::time_point until = Clock::now() + std::chrono::seconds(300);
    while ((loaded ? !loaded() : t.full < 0) && Clock::now() < until && IsWindow(w)) {
        SendMessageA(w, WM_TIMER, 200, 0);
        const Clock::time_point next = Clock::now() + std::chrono::milliseconds(20);
        PumpUntil([&] { return Clock::now() >= next; }, 100);
    }
}

std::string StageViewer() {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string dir = exe;
    dir = dir.substr(0, dir.find_last_of('\\'));  // bench
    dir = dir.substr(0, dir.find_last_of('\\'));  // the build tree
    return dir + "\\stage\\Viewer";
}

Timing ThroughControl(const std::string& baseUrl) {
    Timing t;
    FakeBrowser browser;
    browser.location = baseUrl + "/page.html";
    Site site(800, 600, &browser);
    PropertyBag bag;
    bag.values[L"SRC"] = L"big.kvo";
    kuvo::ComPtr<IOleObject> object;
    CreateKuvoX(IID_IOleObject, object.PutVoid());
    g_control = static_cast<KuvoXCtrl*>(static_cast<ControlBase*>(object.Get()));
    object->SetClientSite(&site);
    kuvo::ComPtr<IPersistPropertyBag> persist;
    object->QueryInterface(IID_IPersistPropertyBag, persist.PutVoid());
    persist->Load(&bag, nullptr);
    g_timing = &t;
    g_lastTick = 0;
    g_start = Clock::now();
    // The window exists once activated; the watch goes on before the first data can arrive
    // (they come through this thread's messages).
    object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, site.window, &site.position);
    HWND w = g_control->Window();
    g_controlProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchControl)));
    PumpUntil(
        [&] {
            for (const auto& r : g_control->host.downloads)
                if (r->download) return false;
            return true;
        },
        300000);
    t.handedOver = Seconds(g_start);
    TickUntilLoaded(w, t);
    g_timing = nullptr;
    std::printf("  (the control's first data after %.2f s, %d data messages)\n", g_firstData, g_dataMessages);
    object->Close(OLECLOSE_NOSAVE);
    object->SetClientSite(nullptr);
    g_control = nullptr;
    return t;
}

Timing ThroughPlugin(const std::string& url) {
    Timing t;
    kuvo::npapi::TestBrowser browser;
    if (browser.Load(StageViewer() + "\\np_kvo32.dll") != 0) {
        std::printf("the plug-in did not load\n");
        return t;
    }
    g_start = Clock::now();
    auto* instance = browser.New("application/x-kuvo", NP_EMBED, {});
    browser.Show(instance, 0, 0, 640, 480);
    auto seen = [&](UINT m) {
        for (const auto& p : browser.windowMessages)
            if (p.second == m) return true;
        return false;
    };
    auto note = [&] {
        if (t.firstFrame < 0 && seen(VN_CONTENTSHOWN)) t.firstFrame = Seconds(g_start);
        if (t.full < 0 && seen(VN_MEDIALOADED)) t.full = Seconds(g_start);
    };
    // The test browser's fetch, with the stream timer's ticks given while it writes.
    kuvo::npapi::StreamPlan plan;
    plan.url = url;
    plan.mime = "application/x-kuvo";
    HINTERNET net = InternetOpenA("Kuvo benchmark", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET request = net ? InternetOpenUrlA(net, url.c_str(), nullptr, 0,
                                               INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0)
                            : nullptr;
    static char buffer[65536];
    DWORD got = 0;
    while (request && InternetReadFile(request, buffer, sizeof buffer, &got) && got)
        plan.bytes.insert(plan.bytes.end(), buffer, buffer + got);
    if (request) InternetCloseHandle(request);
    if (net) InternetCloseHandle(net);
    const double fetched = Seconds(g_start);
    size_t lastTick = 0;
    plan.afterEachWrite = [&](size_t at) {
        if (at - lastTick < kTickEvery) return;
        lastTick = at;
        SendMessageA(instance->window, WM_TIMER, 200, 0);
        note();
    };
    browser.Stream(instance, plan);
    t.handedOver = Seconds(g_start);
    note();
    TickUntilLoaded(instance->window, t, [&] {
        note();
        return t.full >= 0;
    });
    std::printf("  (the test browser had the whole body after %.2f s)\n", fetched);
    browser.Destroy(instance);
    return t;
}

Timing ThroughEngine(const std::vector<uint8_t>& bytes) {
    Timing t;
    WNDCLASSA wc{};
    wc.lpfnWndProc = EngineHost;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KuvoXBenchEngineHost";
    RegisterClassA(&wc);
    HWND w = CreateWindowA(wc.lpszClassName, "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, wc.hInstance,
                           nullptr);
    SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    const Engine& e = TheEngine();
    KVOHANDLE h = nullptr;
    g_timing = &t;
    g_start = Clock::now();
    e.kvoAttachKUVO(w, 0, 1, 1, &h);
    for (UINT m : {VN_CONTENTSHOWN, VN_MEDIALOADED}) e.kvoSetNotification(h, m, 1);
    kvoMediaInfo media{};
    std::strcpy(media.name, "http://127.0.0.1/big.kvo");
    media.type = 1;
    KVOSTREAM stream = nullptr;
    e.kvoCreateMediaStream(h, media, &stream);
    size_t lastTick = 0;
    for (size_t at = 0; at < bytes.size(); at += 65536) {
        e.kvoProcessStreamBlock(h, stream, bytes.data() + at,
                                int(std::min<size_t>(65536, bytes.size() - at)));
        if (at + 65536 - lastTick >= kTickEvery) {
            lastTick = at + 65536;
            SendMessageA(w, WM_TIMER, 200, 0);
        }
    }
    t.handedOver = Seconds(g_start);
    TickUntilLoaded(w, t);
    g_timing = nullptr;
    e.kvoDestroyMediaStream(h, stream);
    e.kvoDetachKUVO(h);
    DestroyWindow(w);
    return t;
}

void Report(const char* way, const Timing& t) {
    std::printf("%-34s handed over %6.2f s, first frame %6.2f s, full quality %6.2f s\n", way, t.handedOver,
                t.firstFrame, t.full);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: activex_stream_bench <server root> <base URL> [megabytes]\n");
        return 2;
    }
    const double megabytes = argc > 3 ? std::atof(argv[3]) : 20;
    // The content grows until it has the size asked for.
    kuvo::viewer::kit::ContentSpec spec;
    spec.quality = 100;
    spec.records = false;
    spec.mediaSlots = 0;
    spec.depths = 8 | 16 | 32;
    spec.segment = 0;
    std::vector<uint8_t> bytes;
    for (int side = 512; side <= 4096; side += 128) {
        spec.width = side;
        spec.height = side * 2;
        bytes = kuvo::viewer::kit::WriteContent(spec);
        if (bytes.size() >= megabytes * 1e6) break;
    }
    const std::string file = std::string(argv[1]) + "\\big.kvo";
    if (!kuvo::viewer::kit::WriteFileBytes(file, bytes.data(), bytes.size())) return 1;
    std::printf("panorama: %d x %d, %.1f MB\n", spec.width, spec.height, bytes.size() / 1e6);
    std::fflush(stdout);
    OleInitialize(nullptr);
    Report("control, loopback server:", ThroughControl(argv[2]));
    Report("plug-in, test browser's fetch:", ThroughPlugin(std::string(argv[2]) + "/big.kvo"));
    Report("engine's own stream, memory:", ThroughEngine(bytes));
    OleUninitialize();
    return 0;
}
