// A large panorama through the control, from a loopback server to its first frame (the content
// shown) and to full quality (the whole item loaded), beside the engine's own stream fed from
// memory. A measurement, not a test:
//   bench/activex_stream_bench.exe <server root (Windows path)> <base URL> [width]
// with the tests' server (tests/server.sh start <root>) serving that root.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/Container.h"
#include "ContentKit.h"
#include "KuvoXCtrl.h"

using namespace kuvo::activex;
using namespace kuvo::activex::testing;

namespace {

double g_shownAt = 0, g_loadedAt = 0;
LARGE_INTEGER g_start, g_frequency;
WNDPROC g_previous = nullptr;

double Seconds() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart - g_start.QuadPart) / double(g_frequency.QuadPart);
}

LRESULT CALLBACK Watch(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == VN_CONTENTSHOWN && g_shownAt == 0) g_shownAt = Seconds();
    if (m == VN_MEDIALOADED && g_loadedAt == 0) g_loadedAt = Seconds();
    return CallWindowProcA(g_previous, w, m, wp, lp);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: activex_stream_bench <server root> <base URL>\n");
        return 2;
    }
    QueryPerformanceFrequency(&g_frequency);
    kuvo::viewer::kit::ContentSpec spec;
    // The width is the third argument (the height half of it): the content writer's time grows
    // fast with the size.
    spec.width = argc > 3 ? std::atoi(argv[3]) : 2048;
    spec.height = spec.width / 2;
    spec.quality = 100;
    spec.depths = 32;
    const std::vector<uint8_t> bytes = kuvo::viewer::kit::WriteContent(spec);
    const std::string file = std::string(argv[1]) + "\\big.kvo";
    if (!kuvo::viewer::kit::WriteFileBytes(file, bytes.data(), bytes.size())) return 1;
    std::printf("panorama: %.1f MB\n", bytes.size() / 1048576.0);
    std::fflush(stdout);
    OleInitialize(nullptr);
    {
        FakeBrowser browser;
        browser.location = std::string(argv[2]) + "/page.html";
        Site site(800, 600, &browser);
        PropertyBag bag;
        bag.values[L"SRC"] = L"big.kvo";
        kuvo::ComPtr<IOleObject> object;
        CreateKuvoX(IID_IOleObject, object.PutVoid());
        auto* control = static_cast<KuvoXCtrl*>(static_cast<ControlBase*>(object.Get()));
        object->SetClientSite(&site);
        kuvo::ComPtr<IPersistPropertyBag> persist;
        object->QueryInterface(IID_IPersistPropertyBag, persist.PutVoid());
        QueryPerformanceCounter(&g_start);
        persist->Load(&bag, nullptr);
        object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, site.window, &site.position);
        g_previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(control->Window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Watch)));
        PumpUntil([] { return g_loadedAt != 0; }, 300000);
        std::printf("control over the loopback server: first frame %.2f s, full quality %.2f s\n", g_shownAt,
                    g_loadedAt);
        std::fflush(stdout);
        object->Close(OLECLOSE_NOSAVE);
        object->SetClientSite(nullptr);
    }
    {
        // The engine's own stream: the same bytes in 64 KB blocks from memory.
        Site site(800, 600, nullptr);
        const Engine& e = TheEngine();
        KVOHANDLE h = nullptr;
        e.kvoAttachKUVO(site.window, 1, 1, 0, &h);
        e.kvoSetNotification(h, VN_CONTENTSHOWN, 1);
        e.kvoSetNotification(h, VN_MEDIALOADED, 1);
        g_shownAt = g_loadedAt = 0;
        g_previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(site.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Watch)));
        kvoMediaInfo media{};
        std::snprintf(media.name, sizeof media.name, "%s/big.kvo", argv[2]);
        media.type = 1;
        KVOSTREAM stream = nullptr;
        QueryPerformanceCounter(&g_start);
        e.kvoCreateMediaStream(h, media, &stream);
        for (size_t at = 0; at < bytes.size(); at += 65536) {
            e.kvoProcessStreamBlock(h, stream, bytes.data() + at,
                                    int(std::min<size_t>(65536, bytes.size() - at)));
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        }
        PumpUntil([] { return g_loadedAt != 0; }, 300000);
        std::printf("engine stream from memory: first frame %.2f s, full quality %.2f s\n", g_shownAt,
                    g_loadedAt);
        e.kvoDestroyMediaStream(h, stream);
        e.kvoDetachKUVO(h);
    }
    OleUninitialize();
    return 0;
}
