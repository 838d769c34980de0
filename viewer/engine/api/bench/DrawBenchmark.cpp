// The engine's drawing timed (a benchmark, not a test): a 1024 x 768 frame rendered and presented
// through GDI and through DirectDraw, a 2048 x 4096 panorama from kvoLoad to its first frame on
// the screen, and a download of the same content in 4 KB blocks to its first frame. It writes
// the panorama's image (two discs side by side) for ffmpeg's v360 filter, which
// draw_bench.py times on the same flat view in the same run.
//   viewer_draw_benchmark.exe [folder]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ContentKit.h"
#include "api/Instance.h"
#include "api/OurView.h"

using namespace kuvo;
using namespace kuvo::viewer;

namespace {

constexpr int kWidth = 1024, kHeight = 768;

double Now() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message != WM_TIMER) DispatchMessageA(&msg);
}

HWND Window() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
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

// Render and paint at once, n times, turning the view a little each time.
void Frames(HWND window, CEngineInstance& instance, const char* what) {
    std::vector<double> times;
    for (int i = 0; i < 60; ++i) {
        kuvo::viewer::kvoPTRZ view{i * 0.5, 0, 0, 1};
        instance.View().SetPTRZ(0, &view);
        const double t = Now();
        SendMessageA(window, WM_VIEWREDRAWNOW, 0, 0);
        GdiFlush();
        times.push_back(Now() - t);
        Pump();
    }
    std::printf("%-34s median %.3f ms, fastest %.3f ms (DirectDraw %s)\n", what, Median(times),
                *std::min_element(times.begin(), times.end()),
                instance.View().DirectDrawEnabled() ? "on" : "off");
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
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
    instance.SetColourDepth(32);
    // From kvoLoad to the first frame on the screen.
    const double l0 = Now();
    if (instance.Load(path.c_str(), 0) != 0) return 3;
    UpdateWindow(window);
    GdiFlush();
    std::printf("%-34s %.1f ms\n", "load 2048 x 4096 to first frame", Now() - l0);
    Frames(window, instance, "1024 x 768 frame, DirectDraw");
    instance.View().SetDirectDrawEnabled(0);
    Frames(window, instance, "1024 x 768 frame, GDI");
    instance.View().SetDirectDrawEnabled(1);
    instance.Close();

    // A download in 4 KB blocks, the stream timer ticked after every 256 blocks, to its first frame.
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
    std::printf("%-34s %.1f ms (%zu blocks)\n", "stream in 4 KB blocks to first frame", first, blocks);
    instance.DestroyMediaStream(stream);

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
    if (InstanceRecord* record = FindRecord(h)) DetachInstance(record);
    DestroyWindow(window);
    return 0;
}
