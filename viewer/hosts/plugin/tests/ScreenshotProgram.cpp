// A page with two embedded panoramas, shown by the test browser and photographed by
// screenshots.py: the expected picture is the white page with each instance's view, taken from
// the engine's destination bitmap of that instance, at the instance's place. Both turn by
// themselves ("autospin"), so neither shows the engine's idle logo; the view timers' ticks are
// held back while the picture is taken.
//   plugin_screenshots.exe <work folder>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ContentKit.h"
#include "Plugin.h"
#include "ScreenshotHandshake.h"
#include "npapi/TestBrowser.h"

namespace {

using kuvo::npapi::TestBrowser;

constexpr int kPageWidth = 660, kPageHeight = 260;
struct Place {
    int x, y, width, height;
    double pan;
};
// PaintView does not clip to the page, so each place must lie inside it: the second ends at x 640
// of 660 and y 230 of 260.
constexpr Place kPlaces[] = {{10, 20, 300, 200, 0.0}, {340, 30, 300, 200, 120.0}};

std::string ViewerDir() {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string dir = exe;
    // Each pass cuts the last path component: the program's name, then its folder, then "tests".
    for (int up = 0; up < 3; ++up)
        dir = dir.substr(0, dir.find_last_of('\\'));  // tests\plugin_screenshots\x.exe
    return dir + "\\stage\\Viewer";
}

// Returns the pixel as 0xRRGGBB, with y counted from the top of the picture whichever way the
// bitmap is stored.
uint32_t Pixel(const BITMAPINFOHEADER* h, const RGBQUAD* colours, const uint8_t* bits, int x, int y) {
    const int height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    // A positive biHeight means the rows are stored bottom-up: with height 200, y 0 is row 199.
    const int row = h->biHeight < 0 ? y : height - 1 - y;
    // DIB rows are padded to whole 32-bit words: 301 pixels of 24 bits take 903 bytes and occupy
    // 904.
    const int stride = ((h->biWidth * h->biBitCount + 31) / 32) * 4;
    const uint8_t* p = bits + size_t(row) * stride;
    switch (h->biBitCount) {
        case 32:
        case 24: {
            const uint8_t* q = p + size_t(x) * (h->biBitCount / 8);
            return (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
        }
        case 16: {
            const uint16_t v = reinterpret_cast<const uint16_t*>(p)[x];
            const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;  // 5-5-5
            // Scales 0..31 to 0..255, rounding down: 31 gives 255 and 16 gives 131.
            return ((r * 255 / 31) << 16) | ((g * 255 / 31) << 8) | (b * 255 / 31);
        }
        case 8: {
            const RGBQUAD c = colours[p[x]];
            return (uint32_t(c.rgbRed) << 16) | (uint32_t(c.rgbGreen) << 8) | c.rgbBlue;
        }
        default:
            return 0;
    }
}

// The instance's view as the engine drew it into its destination bitmap; black (the window's
// background) when the engine has none.
void PaintView(kuvo::screenshots::Picture& page, const Place& place, KVOHANDLE engine) {
    // Filled first, so the early return below and any part the bitmap does not cover leave black.
    page.Fill(place.x, place.y, place.x + place.width, place.y + place.height, 0x000000);
    HMODULE dll = GetModuleHandleA("kvoview32.dll");
    auto destDib = reinterpret_cast<decltype(&kvoGetDestDibAddr)>(
        reinterpret_cast<void (*)()>(GetProcAddress(dll, MAKEINTRESOURCEA(10))));
    intptr_t address = 0;
    if (!destDib || destDib(engine, &address) != 0 || !address) return;
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(address);
    // A biClrUsed of zero stands for the full table, 256 entries at 8 bits. Above 8 bits no table
    // is counted and the pixels are looked for right after the header.
    const int colours = h->biBitCount <= 8 ? (h->biClrUsed ? int(h->biClrUsed) : 1 << h->biBitCount) : 0;
    const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(h) + h->biSize);
    // With BI_BITFIELDS three 4-byte colour masks stand between the header and the pixels.
    const uint8_t* bits =
        reinterpret_cast<const uint8_t*>(table + colours) + (h->biCompression == BI_BITFIELDS ? 12 : 0);
    const int height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    // Copies only what both the place and the bitmap cover, so a bitmap of another size is neither
    // read past its end nor drawn outside its place.
    for (int y = 0; y < place.height && y < height; ++y) {
        for (int x = 0; x < place.width && x < h->biWidth; ++x) {
            page.pixels[size_t(place.y + y) * page.width + place.x + x] = Pixel(h, table, bits, x, y);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The exit code is 2 without a work folder, 1 when a later step fails and 0 when the picture
    // was handed over.
    if (argc < 2) return 2;
    kuvo::screenshots::SetFolder(argv[1]);
    TestBrowser browser;
    if (browser.Load(ViewerDir() + "\\np_kvo32.dll") != 0) {
        std::fprintf(stderr, "the plug-in did not load\n");
        return 1;
    }
    browser.SetPageSize(kPageWidth, kPageHeight);
    kuvo::viewer::kit::ContentSpec spec;
    spec.width = 256;  // two hemispheres, one below the other
    spec.height = 512;
    spec.records = false;
    spec.mediaSlots = 0;
    const std::vector<uint8_t> room = kuvo::viewer::kit::WriteContent(spec);
    std::vector<TestBrowser::Instance*> instances;
    for (const Place& place : kPlaces) {
        TestBrowser::Instance* i =
            browser.New("application/x-kuvo", NP_EMBED, {{"palette", "foreground"}, {"autospin", "true"}});
        if (browser.Show(i, place.x, place.y, place.width, place.height) != 0) return 1;
        kuvo::npapi::StreamPlan plan;
        plan.url = "http://example.test/tour/room.kvo";
        plan.mime = "application/x-kuvo";
        plan.bytes = room;
        browser.Stream(i, plan);
        instances.push_back(i);
    }
    // The loads settle on the stream timer's ticks.
    for (int n = 0; n < 300; ++n) {
        // Sent directly to both windows in every round, so the two loads advance side by side. The
        // loop does not look for the end of a load; it always runs its 300 rounds, about three
        // seconds at least.
        for (TestBrowser::Instance* i : instances) SendMessageA(i->window, WM_TIMER, 200, 0);
        TestBrowser::Pump();
        Sleep(10);
    }
    HMODULE dll = GetModuleHandleA("kvoview32.dll");
    auto setPtrz = reinterpret_cast<decltype(&kvoSetPTRZ)>(
        reinterpret_cast<void (*)()>(GetProcAddress(dll, MAKEINTRESOURCEA(5))));
    for (size_t k = 0; k < instances.size(); ++k) {
        auto* d = static_cast<kuvo::plugin::PluginInstanceData*>(instances[k]->npp.pdata);
        // Set only after the loads, giving the two instances different views, 0 and 120 degrees.
        // They may turn on from there while messages are pumped below, so the expected picture is
        // read from the bitmaps and not computed from these angles.
        setPtrz(d->engine, kPlaces[k].pan, 0, 0, 1);
    }
    for (int n = 0; n < 20; ++n) {
        TestBrowser::Pump();
        Sleep(20);
    }
    // RDW_UPDATENOW has the windows painted before the call returns, and RDW_ALLCHILDREN includes
    // the instances' windows inside the frame.
    RedrawWindow(browser.Frame(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    TestBrowser::Pump();
    // GDI may batch drawing calls; the flush completes this thread's batch before the bitmap's
    // memory is read directly.
    GdiFlush();
    kuvo::screenshots::Picture page(kPageWidth, kPageHeight, 0xFFFFFF);
    // No messages are pumped between here and the hand-over, so no posted timer tick turns a view
    // after its bitmap was copied.
    for (size_t k = 0; k < instances.size(); ++k) {
        auto* d = static_cast<kuvo::plugin::PluginInstanceData*>(instances[k]->npp.pdata);
        PaintView(page, kPlaces[k], d->engine);
    }
    RECT screen{0, 0, kPageWidth, kPageHeight};
    // The rectangle is passed as its two corner points, turning page coordinates into the screen
    // coordinates that HandOver is given.
    MapWindowPoints(browser.Page(), HWND_DESKTOP, reinterpret_cast<POINT*>(&screen), 2);
    // The callback pumps messages without the timers, since a view tick would turn the panoramas
    // away from the expected picture.
    if (!kuvo::screenshots::HandOver("two_panoramas", screen, page, [] { TestBrowser::PumpWithoutTimers(); }))
        return 1;
    return 0;
}
