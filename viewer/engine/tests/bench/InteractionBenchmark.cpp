// Timings of interaction (a measurement, not a test; run by hand under Wine and Xvfb):
// - a drag tick of the controller to the presented 1024 x 768 frame (the tick, the render of a
//   2048 x 4096 stacked source, the copy to a window): median and slowest against one display
//   frame of a 60 Hz screen (16.7 ms);
// - the view timers: ticks a second with timers 101 and 102, with MMX 103 and with SSE 104, each
//   every 54 ms (about 74 a second with all four) against a 60 Hz display;
// - a one-second timed script move whose frames take 5, 40 and 120 ms: the move keeps its
//   duration.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "Output.h"
#include "engine/HostLayer.h"

using namespace kuvo;
using namespace kuvo::viewer;

namespace {

double Now() {
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return static_cast<double>(c.QuadPart) / f.QuadPart;
}

// A stacked source filled with noise from a fixed seed, so that runs render the same pixels. image
// stands before content because members are built in that order and content takes its address.
struct Source {
    MemoryImage image;
    MemoryContent content;
    Source(int w, int h) : image(w, h, 3), content(&image, w / 2 - 2) {
        std::mt19937 rng(1);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = image.PixelAt(0, y);
            // Four random bytes go in at a time and the last copy is cut to the row: 2048 pixels
            // make 6144 bytes and divide evenly, while 2049 would make 6147 and leave three bytes
            // at x = 6144.
            for (int x = 0; x < w * 3; x += 4) {
                const uint32_t r = rng();
                std::memcpy(row + x, &r, std::min(4, w * 3 - x));
            }
        }
        content.Header().backHemisphere = 1;
        // For w = 2048 this is 1023.5, the middle of pixels 0 to 2047. It serves for y too, so the
        // origin lies in the centre of the upper 2048 x 2048 half.
        const double c = w * 0.5 - 0.5;
        image.SetOrigin({c, c});
    }
};

// The interaction view over the renderer's output, with the system clock.
class BenchView : public CInteractionView {
public:
    explicit BenchView(COutput& out, HWND window) : out_(out), window_(window) {}
    // The array holds pan, tilt, rotation and zoom in this order; SetPTRZ has to unpack it the
    // same way.
    void GetPTRZ(double v[4], bool radians) const override {
        viewer::kvoPTRZ p{};
        out_.GetPTRZ(&p, radians ? 1 : 0);
        v[0] = p.pan, v[1] = p.tilt, v[2] = p.rotation, v[3] = p.zoom;
    }
    void SetPTRZ(const double v[4], bool radians) override {
        viewer::kvoPTRZ p{v[0], v[1], v[2], v[3]};
        out_.SetPTRZ(radians ? 1 : 0, &p);
    }
    // The position is dropped, as GetPosition gives the fixed centre of 1024 x 768: 1023 / 2 and
    // 767 / 2.
    void SetViewAndPosition(const double v[4], double, double) override { SetPTRZ(v, false); }
    void GetPosition(double& x, double& y) const override { x = 511.5, y = 383.5; }
    void GetDefaultPTRZ(double v[4]) const override { v[0] = v[1] = v[2] = 0, v[3] = 1; }
    void SetDefaultPTRZ(const double*) override {}
    void ResetPTRZ() override { out_.ResetPTRZ(); }
    // Size and rectangle are constants and must match the window and the output rectangle set in
    // main.
    void GetDestSize(int& w, int& h) const override { w = 1024, h = 768; }
    RECT OutputRect() const override { return RECT{0, 0, 1024, 768}; }
    bool HasContent() const override { return true; }
    bool WindowToImage(POINT w, POINT& i, bool& back) const override {
        i = w, back = false;
        return true;
    }
    bool ImageToWindow(POINT i, int, POINT& w) const override {
        w = i;
        return true;
    }
    CItemList* HotSpots() override { return &none_; }
    bool HotSpotsDisabled() const override { return false; }
    bool TargetsShown() const override { return false; }
    void SetTargetsShown(bool) override {}
    bool PopupLabelsEnabled() const override { return true; }
    kvResult OpenMediaItem(CMediaItem&) override { return 0; }
    kvResult StopMediaItem(CMediaItem&) override { return 1; }
    void StopMedia(uint32_t) override {}
    bool IsMediaPlaying(const CMediaItem&) override { return false; }
    void ReportError(const char*) override {}
    int FirstVisit() const override { return 1; }
    CScript& Script() override { return script; }
    void RestartScript() override {}
    void SetIdleItem(const CMediaItem&) override {}
    int RunIdleAction() override { return 0; }
    HWND Window() const override { return window_; }
    // Nothing is queued: script steps are counted and other messages dropped, so main has to
    // advance the script itself with Next.
    void Post(UINT message, WPARAM, LPARAM) override { steps += message == kMsgScriptStep; }
    LRESULT Notify(UINT, LPARAM) override { return 0; }

    CScript script;
    int steps = 0;

private:
    COutput& out_;
    HWND window_;
    CItemList none_;
};

void Present(HWND window, COutput& out) {
    OutputBitmap& d = out.Destination();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = d.Width();
    // A negative height marks the rows as top-down; with a positive one GDI would take the first
    // row for the bottom of the frame.
    info.bmiHeader.biHeight = -d.Height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = WORD(d.BytesPerPixel() * 8);
    // GDI may batch calls, so the flush below makes the copy count in this frame's time instead of
    // a later one.
    HDC dc = ::GetDC(window);
    ::SetDIBitsToDevice(dc, 0, 0, DWORD(d.Width()), DWORD(d.Height()), 0, 0, 0, UINT(d.Height()), d.Pixels(),
                        &info, DIB_RGB_COLORS);
    ::GdiFlush();
    ::ReleaseDC(window, dc);
}

int g_ticks = 0;
// A window procedure gets no context argument, hence the global counter. Timer messages still go
// on to the default handling.
LRESULT CALLBACK CountTicks(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_TIMER) ++g_ticks;
    return ::DefWindowProcA(w, m, wp, lp);
}

}  // namespace

int main() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = CountTicks;
    wc.lpszClassName = "KuvoBenchView";
    ::RegisterClassA(&wc);
    HWND window = ::CreateWindowExA(0, wc.lpszClassName, "bench", WS_POPUP | WS_VISIBLE, 0, 0, 1024, 768,
                                    nullptr, nullptr, nullptr, nullptr);
    Source source(2048, 4096);
    COutput out;
    out.SetContent(&source.content);
    out.SetOutputRect(RECT{0, 0, 1024, 768});
    if (out.SetSrcImage(0) != 0) {
        std::printf("the output took no content\n");
        return 1;
    }
    BenchView view(out, window);
    CUIController controller(&view);
    controller.Init(15);
    controller.OnCreate();
    controller.OnSize(1024, 768);

    // Drag tick to presented frame: look right and up from near the edge.
    const POINT at{1000, 200};
    controller.OnMouseMove(MK_LBUTTON, at);
    controller.OnLButtonDown(MK_LBUTTON, at);
    std::vector<double> ms;
    // The tick is called directly, without waiting for a real timer, so a sample holds only the
    // work of one tick, render and copy.
    for (int i = 0; i < 200; ++i) {
        const double t0 = Now();
        controller.OnTimer(101);
        out.Render();
        Present(window, out);
        ms.push_back((Now() - t0) * 1000);
    }
    controller.OnLButtonUp(0, at);
    // Sorted so that the figures can be read by index: of 200 samples, 100 is the median, 190 the
    // 95th percentile and 199 the slowest.
    std::sort(ms.begin(), ms.end());
    std::printf(
        "drag tick to presented 1024 x 768 frame: median %.2f ms, 95th percentile %.2f ms, slowest %.2f ms "
        "(one 60 Hz frame: 16.7 ms)\n",
        ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back());

    // The view timers.
    const bool mmx = HasMMX(), sse = HasSSE();
    UINT ids[] = {101, 102, 103, 104};
    // The count takes ids from the front: two without extensions, 101 to 103 with MMX alone, all
    // four with both.
    const int timers = 2 + (mmx ? 1 : 0) + (sse ? 1 : 0);
    for (int i = 0; i < timers; ++i) ::SetTimer(window, ids[i], 54, nullptr);
    g_ticks = 0;
    const double start = Now();
    MSG msg;
    while (Now() - start < 3.0) {
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    for (int i = 0; i < timers; ++i) ::KillTimer(window, ids[i]);
    std::printf("view timers: %d (MMX %d, SSE %d), %.1f ticks a second (a 60 Hz display shows 60)\n", timers,
                mmx, sse, g_ticks / (Now() - start));

    // A one-second timed move with slow frames.
    for (const DWORD frame : {5u, 40u, 120u}) {
        // Each frame time starts from a cleared script and the same view, so the three moves cover
        // the same way.
        view.script.Clear();
        view.script.Lines().Append(new CScriptLine("[START]"));
        view.script.Lines().Append(new CScriptLine("[SETVIEW][][][][p:90][t:X][z:X][n:1][][][S]"));
        view.script.Rewind();
        viewer::kvoPTRZ zero{0, 0, 0, 1};
        out.SetPTRZ(0, &zero);
        controller.StartScript();
        // Runs [START]; Next then steps to the move and the second call starts it. The clock is
        // read only after that.
        controller.ExecuteScriptCommand(0, 0);
        view.script.Next();
        controller.ExecuteScriptCommand(0, 0);
        const double t0 = Now();
        int frames = 0;
        // Ends when the script stops, when its command is no longer the move, or after 5 s. The
        // condition is checked after the frame's sleep, so the printed time takes in the last
        // frame whole and can pass one second by more than that sleep.
        while (controller.GetScriptState() == kScriptPlaying && view.script.GetCommand() == kCmdMove &&
               Now() - t0 < 5) {
            controller.OnTimer(101);
            out.Render();
            Present(window, out);
            ::Sleep(frame);
            ++frames;
        }
        std::printf("timed move of 1 s with %3lu ms frames: %.3f s in %d frames\n", frame, Now() - t0,
                    frames);
    }
    ::DestroyWindow(window);
    return 0;
}
