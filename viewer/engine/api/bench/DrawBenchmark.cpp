// The engine's drawing timed (a benchmark, not a test): a 1024 x 768 frame rendered and presented
// through GDI and through DirectDraw, a 2048 x 4096 panorama from kvoLoad to its first frame on
// the screen, and a download of the same content in 4 KB blocks to its first frame. It writes
// the panorama's image (two discs side by side) for ffmpeg's v360 filter, which
// draw_bench.py times on the same flat view in the same run.
// Every phase is bounded: an error the engine would show in a message box is printed instead
// (the window answers the error notification), and a watchdog ends the run with the phase it
// was in when the whole run takes longer than two minutes.
//   viewer_draw_benchmark.exe [folder] [panorama width]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ContentKit.h"
#include "api/Instance.h"
#include "api/OurView.h"

using namespace kuvo;
using namespace kuvo::viewer;

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr double kRunLimitMs = 120000;

std::atomic<const char*> g_phase{"start"};

double Now() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message != WM_TIMER) DispatchMessageA(&msg);
}

// The host window: error texts and failed loads are printed, never shown in a box.
LRESULT CALLBACK HostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == VN_ERRORMESSAGE) {
        std::printf("engine error in %s: %s\n", g_phase.load(), reinterpret_cast<const char*>(lParam));
        return 1;
    }
    if (message == VN_MEDIAFAILED || message == VN_LOADABORTED) {
        std::printf("load failed in %s (notification %u)\n", g_phase.load(), message);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND Window() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = HostProcedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KvoBench";
    RegisterClassA(&wc);
    HWND w = CreateWindowA("KvoBench", "bench", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
    UpdateWindow(w);
    return w;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Render and paint at once, n times, turning the view a little each time; then the frame's
// rendering alone (into the back buffer, and for DirectDraw onto its surface), the rest being
// the paint that presents it.
void Frames(HWND window, CEngineInstance& instance, const char* what) {
    std::vector<double> times, renders;
    for (int i = 0; i < 60; ++i) {
        kuvo::viewer::kvoPTRZ view{i * 0.5, 0, 0, 1};
        instance.View().SetPTRZ(0, &view);
        const double t = Now();
        SendMessageA(window, WM_VIEWREDRAWNOW, 0, 0);
        GdiFlush();
        times.push_back(Now() - t);
        Pump();
    }
    for (int i = 0; i < 60; ++i) {
        kuvo::viewer::kvoPTRZ view{i * 0.5, 0, 0, 1};
        instance.View().SetPTRZ(0, &view);
        const double t = Now();
        instance.View().Render();
        renders.push_back(Now() - t);
    }
    std::printf(
        "%-34s median %.3f ms, fastest %.3f ms, of it rendering %.3f ms (DirectDraw %s; aim: under 2 ms)\n",
        what, Median(times), *std::min_element(times.begin(), times.end()), Median(renders),
        instance.View().DirectDrawEnabled() ? "on" : "off");
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::thread([] {
        const double start = Now();
        while (Now() - start < kRunLimitMs) Sleep(200);
        std::printf("timed out after %.0f s in %s\n", kRunLimitMs / 1000, g_phase.load());
        ExitProcess(4);
    }).detach();
    const std::string folder = argc > 1 ? argv[1] : ".";
    kit::ContentSpec spec;
    spec.name = "Bench";
    spec.width = argc > 2 ? std::atoi(argv[2]) : 2048;
    spec.height = 2 * spec.width;
    spec.quality = 95;
    const double w0 = Now();
    const std::vector<uint8_t> bytes = kit::WriteContent(spec);
    const std::string path = folder + "\\bench.kvo";
    if (bytes.empty() || !kit::WriteFileBytes(path, bytes.data(), bytes.size())) return 1;
    std::printf("content: %zu bytes (written in %.0f ms)\n", bytes.size(), Now() - w0);

    HWND window = Window();
    KVOHANDLE h = nullptr;
    if (AttachInstance(window, 0, 0, 0, &h) != 0) return 2;
    CEngineInstance& instance = *FindRecord(h)->instance;
    for (UINT message : {VN_ERRORMESSAGE, VN_MEDIAFAILED, VN_LOADABORTED})
        instance.SetNotification(message, 1);
    instance.SetColourDepth(32);
    // From kvoLoad to the first frame on the screen.
    g_phase = "load";
    const double l0 = Now();
    if (instance.Load(path.c_str(), 0) != 0) return 3;
    UpdateWindow(window);
    GdiFlush();
    std::printf("%-34s %.1f ms (aim: under 300 ms)\n", "load 2048 x 4096 to first frame", Now() - l0);
    g_phase = "frames";
    Frames(window, instance, "1024 x 768 frame, DirectDraw");
    instance.View().SetDirectDrawEnabled(0);
    Frames(window, instance, "1024 x 768 frame, GDI");
    instance.View().SetDirectDrawEnabled(1);
    instance.Close();

    // A download in 4 KB blocks, the stream timer ticked after every 256 blocks, to its first frame.
    g_phase = "stream";
    const double s0 = Now();
    CMediaItem item;
    item.name = "http://example.test/bench.kvo";
    item.type = 1;
    CMediaStream* stream = instance.CreateMediaStream(item);
    double first = 0;
    size_t blocks = 0;
    for (size_t at = 0; at < bytes.size(); at += 4096, ++blocks) {
        instance.ProcessStreamBlock(stream, bytes.data() + at,
                                    int(std::min<size_t>(4096, bytes.size() - at)));
        if (blocks % 256 == 0) instance.OnStreamTimer();
    }
    while (first == 0 && Now() - s0 < 60000) {
        instance.OnStreamTimer();
        Pump();
        if (instance.View().Destination().PackedDib()) first = Now() - s0;
        Sleep(1);
    }
    if (first > 0)
        std::printf("%-34s %.1f ms (%.1f MB in %zu blocks)\n", "stream in 4 KB blocks to first frame", first,
                    bytes.size() / 1048576.0, blocks);
    else
        std::printf("%-34s none within 60 s\n", "stream in 4 KB blocks to first frame");
    if (stream) instance.DestroyMediaStream(stream);
    g_phase = "picture for ffmpeg";

    // The image for ffmpeg: the two discs of the stacked image side by side, a 24-bit bitmap.
    CContentReader reader(0, 0);
    if (reader.LoadFile(path.c_str(), 32, 0) == kOk && reader.GetBytesPerPixel() == 3) {
        const int w = reader.GetWidth(), side = w;
        kuvo::CDib sbs(true);
        std::vector<uint8_t> rows(size_t(2 * side) * 3 * side);
        for (int y = 0; y < side; ++y)
            for (int half = 0; half < 2; ++half)
                std::memcpy(&rows[(size_t(y) * 2 * side + size_t(half) * side) * 3],
                            reader.GetBits() + size_t(y + half * side) * reader.GetStride(),
                            size_t(side) * 3);
        BITMAPFILEHEADER file{};
        BITMAPINFOHEADER info{sizeof(BITMAPINFOHEADER), 2 * side, -side, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
        const int stride = (2 * side * 3 + 3) & ~3;
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof(file) + sizeof(info);
        file.bfSize = file.bfOffBits + DWORD(stride) * side;
        FILE* f = std::fopen((folder + "\\dfisheye.bmp").c_str(), "wb");
        if (f) {
            std::fwrite(&file, sizeof(file), 1, f);
            std::fwrite(&info, sizeof(info), 1, f);
            for (int y = 0; y < side; ++y) std::fwrite(&rows[size_t(y) * 2 * side * 3], 1, size_t(stride), f);
            std::fclose(f);
        }
    }
    g_phase = "end";
    if (InstanceRecord* record = FindRecord(h)) DetachInstance(record);
    DestroyWindow(window);
    return first > 0 ? 0 : 5;
}
