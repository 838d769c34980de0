// The control on an 800 x 600 page, for the screenshot check (screenshots.py): the panorama named
// by "SRC", written here, arrives from the loopback server, the engine draws into the centred
// 640 x 480 area and the control paints the grey bands around it, which are the pictures compared
// here.
#include <windows.h>

#include <cstdio>
#include <fstream>

#include "Container.h"
#include "ContentKit.h"
#include "KuvoXCtrl.h"
#include "ScreenshotHandshake.h"

using namespace kuvo::activex;
using namespace kuvo::activex::testing;

namespace {

std::string BaseUrl() {
    std::ifstream in(std::string(KUVOX_SERVER_ROOT) + "\\port");
    int port = 0;
    in >> port;
    return "http://127.0.0.1:" + std::to_string(port);
}

bool g_shown = false;
WNDPROC g_previous = nullptr;
LRESULT CALLBACK Watch(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == VN_CONTENTSHOWN || m == VN_MEDIALOADED) g_shown = true;
    return CallWindowProcA(g_previous, w, m, wp, lp);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    kuvo::screenshots::SetFolder(argv[1]);
    // The panorama of its own, whatever ran on the server before.
    {
        kuvo::viewer::kit::ContentSpec spec;
        // A sphere image as the renderer draws it (twice as tall as wide), without sounds of its
        // own (the server has none to give).
        spec.width = 512;
        spec.height = 1024;
        spec.depths = 8 | 32;
        spec.mediaSlots = 0;
        const std::vector<uint8_t> bytes = kuvo::viewer::kit::WriteContent(spec);
        const std::string folder = std::string(KUVOX_SERVER_ROOT) + "\\dir";
        CreateDirectoryA(folder.c_str(), nullptr);
        if (!kuvo::viewer::kit::WriteFileBytes(folder + "\\shot.kvo", bytes.data(), bytes.size())) return 1;
    }
    OleInitialize(nullptr);
    int result = 1;
    {
        FakeBrowser browser;
        browser.location = BaseUrl() + "/dir/page.html";
        Site site(800, 600, &browser);
        PropertyBag bag;
        bag.values[L"SRC"] = L"shot.kvo";
        kuvo::ComPtr<IOleObject> object;
        CreateKuvoX(IID_IOleObject, object.PutVoid());
        auto* control = static_cast<KuvoXCtrl*>(static_cast<ControlBase*>(object.Get()));
        object->SetClientSite(&site);
        kuvo::ComPtr<IPersistPropertyBag> persist;
        object->QueryInterface(IID_IPersistPropertyBag, persist.PutVoid());
        persist->Load(&bag, nullptr);
        object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, site.window, &site.position);
        HWND window = control->Window();
        g_previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Watch)));
        // The engine's stream timer (every 2 s by itself) shows what has arrived.
        PumpUntil(
            [&] {
                if (!g_shown) SendMessageA(window, WM_TIMER, 200, 0);
                return g_shown;
            },
            60000);
        // Let the refinement settle, then paint once more.
        const DWORD settle = GetTickCount();
        PumpUntil([&] { return GetTickCount() - settle > 3000; }, 5000);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        GdiFlush();
        PumpUntil([&] { return GetTickCount() - settle > 3500; }, 5000);

        // The four grey bands, each a picture of its own; the view inside them is the engine's.
        RECT bands[4];
        MarginBands(800, 600, bands);
        const char* names[4] = {"top", "left", "right", "bottom"};
        result = g_shown ? 0 : 1;
        for (int i = 0; i < 4; ++i) {
            const RECT& b = bands[i];
            kuvo::screenshots::Picture grey(b.right - b.left, b.bottom - b.top, 0x808080);
            if (!kuvo::screenshots::HandOver(names[i], b, grey)) result = 1;
        }
        object->Close(OLECLOSE_NOSAVE);
        object->SetClientSite(nullptr);
    }
    OleUninitialize();
    return result;
}
