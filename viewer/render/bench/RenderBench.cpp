// Frames per second of the view renderer, one thread: the sphere chain at 640 x 480, 1024 x 768
// and 1920 x 1080 from stacked sources of 1024 x 2048, 2048 x 4096 and 4096 x 8192 (24 bits), per
// family, looking along the lens axis (no horizon) and across the horizon, at three zooms; the
// any-size stages from 2000 x 4000; the flat and surround renderers. The process runs pinned to one
// core (the last one it may use, or "--core N"). Goal ("goal"): 1024 x 768 from 2048 x 4096, the
// plain family under 1 ms a frame, the smooth (six-point) family under 2.5 ms, the SSE family no
// slower than before.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ViewRenderer.h"
#include "render/BubbleDewarp.h"

using namespace kuvo;
using namespace kuvo::viewer;

namespace {

struct Source {
    MemoryImage image;
    MemoryContent content;
    Source(int w, int h, int bpp, bool stacked) : image(w, h, bpp), content(&image, w / 2 - 2) {
        std::mt19937 rng(1);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = image.PixelAt(0, y);
            for (int x = 0; x < w * bpp; x += 4) {
                const uint32_t r = rng();
                std::memcpy(row + x, &r, std::min(4, w * bpp - x));
            }
        }
        content.Header().backHemisphere = stacked ? 1 : 0;
        content.Header().mirrorFlag = stacked ? 0 : 1;
        const double c = w * 0.5 - 0.5;
        image.SetOrigin({c, c});
    }
};

double Now() {
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return static_cast<double>(c.QuadPart) / f.QuadPart;
}

const char* Name(Family f) {
    switch (f) {
        case Family::kPlain:
            return "plain";
        case Family::kMmx:
            return "mmx";
        case Family::kSse:
            return "sse";
        case Family::kSmooth:
            return "smooth";
        case Family::kLarge:
            return "large";
        case Family::kPacked:
            return "packed";
        case Family::kDirect:
            return "direct";
        case Family::kDirectMmx:
            return "direct-mmx";
        case Family::kFlat:
            return "flat";
        case Family::kSurround:
            return "surround";
        default:
            return "none";
    }
}

// Milliseconds a frame: the median of kRuns runs' medians, each over at least 20 frames and
// 0.04 s, and the fastest frame of all (the machine may be shared: the median is the typical
// frame, the fastest what the code can do); the view moves a little every frame, as while the
// user looks around, and starts again at each run.
struct Timing {
    double median = -1, fastest = -1;
};

constexpr int kRuns = 5;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? -1 : (n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

// One run of frames of either renderer (ours or the image I/O chain).
template <class Renderer, class View>
Timing TimeRun(Renderer& r, View view) {
    std::vector<double> frames;
    const double start = Now();
    while (frames.size() < 20 || Now() - start < 0.04) {
        view.pan += 0.05;
        r.SetView(0, &view);
        const double t = Now();
        r.Render();
        frames.push_back((Now() - t) * 1000.0);
    }
    return {Median(frames), *std::min_element(frames.begin(), frames.end())};
}

template <class Renderer, class View>
Timing TimeFrames(Renderer& r, View view) {
    std::vector<double> medians;
    double fastest = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        const Timing t = TimeRun(r, view);
        medians.push_back(t.median);
        fastest = std::min(fastest, t.fastest);
    }
    return {Median(medians), fastest};
}

// Pins the process and this thread to one core: `core`, or the last one the process may use
// when negative. The core, or -1 when the system refused.
int PinToOneCore(int core) {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return -1;
    if (core < 0)
        for (int k = 0; k < static_cast<int>(8 * sizeof(DWORD_PTR)); ++k)
            if (process & (DWORD_PTR{1} << k)) core = k;
    if (core < 0 || core >= static_cast<int>(8 * sizeof(DWORD_PTR))) return -1;
    const DWORD_PTR mask = DWORD_PTR{1} << core;
    if (!SetProcessAffinityMask(GetCurrentProcess(), mask)) return -1;
    if (!SetThreadAffinityMask(GetCurrentThread(), mask)) return -1;
    return core;
}

SixPointKernel g_kernel = BestSixPointKernel();

Timing Measure(RenderContent& content, int w, int h, bool mmx, bool sse, int filter, ViewAngles view,
               Family* family) {
    MemoryImage dest(w, h, content.MainImage()->BytesPerPixel());
    CViewRenderer r;
    r.SetMmxFlag(mmx);
    r.SetSseFlag(sse);
    r.SetFilter(filter);
    r.SetKernel(g_kernel);
    r.SetWideFlag(g_kernel == SixPointKernel::kAvx2);
    r.SetDestination(&dest);
    r.SetSource(&content);
    r.SetView(0, &view);
    if (r.Render() != 0) return {};
    *family = r.LastFamily();
    return TimeFrames(r, view);
}

std::string g_only, g_source;
int g_width = 0;

void Row(const char* source, RenderContent& content, int w, int h, bool mmx, bool sse, int filter, double pan,
         double zoom) {
    if (!g_only.empty()) {
        const char* kind = filter ? "smooth" : (sse ? "sse" : (mmx ? "mmx" : "plain"));
        if (g_only != kind) return;
    }
    if ((!g_source.empty() && g_source != source) || (g_width && g_width != w)) return;
    Family family = Family::kNone;
    const Timing t = Measure(content, w, h, mmx, sse, filter, {pan, 0, 0, zoom}, &family);
    printf("%-10s %4dx%-4d %-10s %-8s zoom %.1f  %7.3f ms  %7.1f fps  (fastest %.3f ms)\n", source, w, h,
           filter ? (filter == 3 ? "smooth+sh" : "smooth") : Name(family), pan == 0 ? "axis" : "horizon",
           zoom, t.median, t.median > 0 ? 1000.0 / t.median : 0.0, t.fastest);
}

// One line a frame: the frame's FNV-1a hash for each smooth view over a table of sources (stacked
// and mirrored), output sizes (odd ones included), views and both smooth filters; run before and
// after a change to the smooth family's kernels, the lines must be the same (and the same from
// every kernel).
int HashFrames(SixPointKernel kernel) {
    uint64_t all = 1469598103934665603ull;
    for (int side : {256, 1024, 2048})
        for (bool stacked : {true, false}) {
            Source s(side, 2 * side, 3, stacked);
            const int sizes[][2] = {{640, 480}, {1024, 768}, {1022, 767}, {1920, 1080}, {333, 201}};
            for (auto& o : sizes) {
                const ViewAngles views[] = {{0, 0, 0, 1},      {90, 0, 0, 1},   {37, 21, 5, 0.5},
                                            {180, -45, 0, 2},  {271, 80, 0, 1}, {10, -89, 0, 0.7},
                                            {133, 3, -30, 1.6}};
                for (const ViewAngles& view : views)
                    for (int filter : {1, 3}) {
                        MemoryImage dest(o[0], o[1], 3);
                        CViewRenderer r;
                        r.SetMmxFlag(true);
                        r.SetSseFlag(true);
                        r.SetKernel(kernel);
                        r.SetFilter(filter);
                        r.SetDestination(&dest);
                        r.SetSource(&s.content);
                        ViewAngles v = view;
                        r.SetView(0, &v);
                        const int result = r.Render();
                        uint64_t h = 1469598103934665603ull;
                        for (int y = 0; y < o[1]; ++y) {
                            const uint8_t* row = dest.PixelAt(0, y);
                            for (int x = 0; x < o[0] * 3; ++x) h = (h ^ row[x]) * 1099511628211ull;
                        }
                        all = (all ^ h) * 1099511628211ull;
                        printf("%dx%d %s %dx%d %.0f/%.0f/%.0f/%.1f f%d r%d %s %016llx\n", side, 2 * side,
                               stacked ? "stacked" : "mirrored", o[0], o[1], view.pan, view.tilt,
                               view.rotation, view.zoom, filter, result, Name(r.LastFamily()),
                               static_cast<unsigned long long>(h));
                    }
            }
        }
    printf("all %016llx\n", static_cast<unsigned long long>(all));
    return 0;
}

// The same for the nearest-pixel families (plain, MMX, SSE) over 8-, 16- and 24-bit sources:
// "hash nearest" before and after a change to their loops, the lines must be the same; plain,
// MMX and SSE lines of one view are the same where the families draw alike ("hash nearest
// sse2": the SSE family without its 256-bit loop).
int HashNearest(bool wide) {
    uint64_t all = 1469598103934665603ull;
    const char* names[] = {"plain", "mmx", "sse"};
    for (int side : {256, 1024, 2048})
        for (int bpp : {1, 2, 3})
            for (bool stacked : {true, false}) {
                Source s(side, 2 * side, bpp, stacked);
                const int sizes[][2] = {{640, 480}, {1024, 768}, {1022, 767}, {1920, 1080}, {333, 201}};
                for (auto& o : sizes) {
                    const ViewAngles views[] = {{0, 0, 0, 1},       {90, 0, 0, 1},   {37, 21, 5, 0.5},
                                                {180, -45, 0, 2},   {271, 80, 0, 1}, {10, -89, 0, 0.7},
                                                {133, 3, -30, 1.6}, {90, 0, 0, 0.5}, {0, 0, 0, 0.5}};
                    for (const ViewAngles& view : views)
                        for (int f = 0; f < 3; ++f) {
                            MemoryImage dest(o[0], o[1], bpp);
                            CViewRenderer r;
                            r.SetMmxFlag(f >= 1);
                            r.SetSseFlag(f == 2);
                            r.SetFilter(0);
                            r.SetWideFlag(wide);
                            r.SetDestination(&dest);
                            r.SetSource(&s.content);
                            ViewAngles v = view;
                            r.SetView(0, &v);
                            const int result = r.Render();
                            uint64_t h = 1469598103934665603ull;
                            for (int y = 0; y < o[1]; ++y) {
                                const uint8_t* row = dest.PixelAt(0, y);
                                for (int x = 0; x < o[0] * bpp; ++x) h = (h ^ row[x]) * 1099511628211ull;
                            }
                            all = (all ^ h) * 1099511628211ull;
                            printf("%dx%d %d %s %dx%d %.0f/%.0f/%.0f/%.1f %s r%d %s %016llx\n", side,
                                   2 * side, 8 * bpp, stacked ? "stacked" : "mirrored", o[0], o[1], view.pan,
                                   view.tilt, view.rotation, view.zoom, names[f], result,
                                   Name(r.LastFamily()), static_cast<unsigned long long>(h));
                        }
                }
            }
    printf("all %016llx\n", static_cast<unsigned long long>(all));
    return 0;
}

// The SSE and smooth families against the image I/O renderer chain's quad and smoothing layers
// on the same frames (1024 x 768 from the 2048 x 4096 source, the same views), measured in turns
// so that both see the same load ("compare").
Timing MeasureChain(Source& s, int w, int h, bool smooth, ViewAngles view) {
    MemoryImage dest(w, h, 3);
    MemoryBubble bubble(&s.image);
    bubble.SetStacked(true);
    bubble.SetRadius(s.content.GetRadius());
    CBubbleDewarp r;
    r.SetMmxFlag(true);
    r.SetSseFlag(true);
    r.SetSmoothing(smooth ? 1 : 0);
    r.SetDestination(&dest);
    r.SetSource(&bubble);
    r.SetView(0, &view);
    if (r.Render() != 0 || r.LastLayer() != (smooth ? RenderLayer::kSmooth : RenderLayer::kSse)) return {};
    return TimeFrames(r, view);
}

int Compare() {
    Source s(2048, 4096, 3, true);
    for (int round = 0; round < 3; ++round)
        for (double pan : {0.0, 90.0})
            for (double zoom : {0.5, 1.0, 2.0})
                for (bool smooth : {false, true}) {
                    Family family;
                    const ViewAngles view{pan, 0, 0, zoom};
                    const Timing ours =
                        Measure(s.content, 1024, 768, true, true, smooth ? 1 : 0, view, &family);
                    const Timing chain = MeasureChain(s, 1024, 768, smooth, view);
                    printf(
                        "round %d %-7s %-8s zoom %.1f  viewer %7.3f ms (fastest %.3f)  image_io %7.3f ms "
                        "(fastest %.3f)\n",
                        round, smooth ? "smooth" : "sse", pan == 0 ? "axis" : "horizon", zoom, ours.median,
                        ours.fastest, chain.median, chain.fastest);
                }
    return 0;
}

// The goal's frames ("goal"): 1024 x 768 from the 2048 x 4096 source, the plain, SSE and smooth
// families (with and without sharpening), along the lens axis and across the horizon at three
// zooms. Rounds of one run per family and view, in turns, so that every family sees the same
// load; a view's figure is the median of its runs, a family's the mean of its views' figures.
int Goal() {
    Source s(2048, 4096, 3, true);
    struct Kind {
        const char* name;
        bool mmx, sse;
        int filter;
        double goal;  // milliseconds, 0 for none
    };
    const Kind kinds[] = {{"plain", false, false, 0, 1.0},
                          {"sse", true, true, 0, 0},
                          {"smooth", true, true, 1, 2.5},
                          {"smooth+sh", true, true, 3, 2.5}};
    const ViewAngles views[] = {{0, 0, 0, 0.5},  {0, 0, 0, 1},  {0, 0, 0, 2},
                                {90, 0, 0, 0.5}, {90, 0, 0, 1}, {90, 0, 0, 2}};
    constexpr int kKinds = static_cast<int>(std::size(kinds)), kViews = static_cast<int>(std::size(views));
    std::vector<std::unique_ptr<MemoryImage>> dests;
    std::vector<std::unique_ptr<CViewRenderer>> renderers;
    for (const Kind& k : kinds) {
        dests.push_back(std::make_unique<MemoryImage>(1024, 768, 3));
        renderers.push_back(std::make_unique<CViewRenderer>());
        CViewRenderer& r = *renderers.back();
        r.SetMmxFlag(k.mmx);
        r.SetSseFlag(k.sse);
        r.SetFilter(k.filter);
        r.SetKernel(g_kernel);
        r.SetWideFlag(g_kernel == SixPointKernel::kAvx2);
        r.SetDestination(dests.back().get());
        r.SetSource(&s.content);
        ViewAngles v = views[0];
        r.SetView(0, &v);
        if (r.Render() != 0) {
            printf("%s: no frame\n", k.name);
            return 1;
        }
    }
    std::vector<double> runs[kKinds][kViews];
    double fastest[kKinds][kViews];
    for (auto& f : fastest) std::fill(std::begin(f), std::end(f), 1e30);
    for (int round = 0; round < kRuns; ++round)
        for (int k = 0; k < kKinds; ++k)
            for (int v = 0; v < kViews; ++v) {
                const Timing t = TimeRun(*renderers[k], views[v]);
                runs[k][v].push_back(t.median);
                fastest[k][v] = std::min(fastest[k][v], t.fastest);
            }
    for (int k = 0; k < kKinds; ++k) {
        double sum = 0, worst = 0;
        for (int v = 0; v < kViews; ++v) {
            const double m = Median(runs[k][v]);
            sum += m;
            worst = std::max(worst, m);
            printf("2048x4096  1024x768  %-10s %-8s zoom %.1f  %7.3f ms  (fastest %.3f ms)\n", kinds[k].name,
                   views[v].pan == 0 ? "axis" : "horizon", views[v].zoom, m, fastest[k][v]);
        }
        const double mean = sum / kViews;
        if (kinds[k].goal > 0)
            printf("%-10s mean of the views %7.3f ms, slowest view %7.3f ms  (goal under %.1f ms: %s)\n",
                   kinds[k].name, mean, worst, kinds[k].goal, worst < kinds[k].goal ? "met" : "not met");
        else
            printf("%-10s mean of the views %7.3f ms, slowest view %7.3f ms\n", kinds[k].name, mean, worst);
    }
    return 0;
}

}  // namespace

// "goal": the goal's frames, families in turns (see Goal). "compare": the SSE and smooth families against the
// image I/O chain's layers, same frames. With an argument, only the rows of that family name (plain, mmx,
// sse, smooth); a second and a third narrow them to one source (2048x4096) and one output width (1024), a
// fourth ("sse2", "ssse3") draws the smooth rows with that kernel instead of the fastest (and the SSE rows
// without the 256-bit loop). With "hash", the
// smooth frames' hashes instead of timings ("hash sse2", "hash ssse3": drawn with that kernel;
// "hash nearest": the plain, MMX and SSE frames').
// "--core N" (anywhere) pins to core N instead of the last one.
int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    int core = -1;
    for (int k = 1; k + 1 < argc; ++k)
        if (std::string(argv[k]) == "--core") {
            core = std::atoi(argv[k + 1]);
            for (int m = k; m + 2 <= argc; ++m) argv[m] = argv[m + 2];
            argc -= 2;
            break;
        }
    g_only = argc > 1 ? argv[1] : "";
    if (g_only != "hash") {
        const int pinned = PinToOneCore(core);
        if (pinned < 0)
            printf("not pinned: the system refused the affinity mask\n");
        else
            printf("pinned to core %d; each figure the median of %d runs\n", pinned, kRuns);
    }
    if (g_only == "goal") return Goal();
    if (g_only == "compare") return Compare();
    if (g_only == "hash" && argc > 2 && std::string(argv[2]) == "nearest")
        return HashNearest(!(argc > 3 && std::string(argv[3]) == "sse2"));
    if (g_only == "hash") {
        const std::string k = argc > 2 ? argv[2] : "";
        return HashFrames(k == "sse2"    ? SixPointKernel::kSse2
                          : k == "ssse3" ? SixPointKernel::kSsse3
                                         : BestSixPointKernel());
    }
    g_source = argc > 2 ? argv[2] : "";
    g_width = argc > 3 ? std::atoi(argv[3]) : 0;
    const std::string kernel = argc > 4 ? argv[4] : "";
    if (kernel == "sse2") g_kernel = SixPointKernel::kSse2;
    if (kernel == "ssse3") g_kernel = SixPointKernel::kSsse3;
    const int outputs[][2] = {{640, 480}, {1024, 768}, {1920, 1080}};
    struct Flags {
        bool mmx, sse;
        int filter;
    };
    const Flags families[] = {
        {false, false, 0}, {true, false, 0}, {true, true, 0}, {true, true, 1}, {true, true, 3}};
    for (int side : {1024, 2048, 4096}) {
        const std::string name = std::to_string(side) + "x" + std::to_string(2 * side);
        if (!g_source.empty() && g_source != name) continue;
        Source s(side, 2 * side, 3, true);
        for (auto& o : outputs)
            for (const Flags& f : families) {
                if (side == 4096 && (f.mmx || f.filter)) continue;  // one stage draws them all
                for (double pan : {0.0, 90.0})
                    for (double zoom : {0.5, 1.0, 2.0})
                        Row(name.c_str(), s.content, o[0], o[1], f.mmx, f.sse, f.filter, pan, zoom);
            }
    }
    if (!g_source.empty()) return 0;
    {
        Source s(2000, 4000, 3, true);
        for (bool mmx : {false, true})
            for (double pan : {0.0, 90.0}) Row("2000x4000", s.content, 1024, 768, mmx, mmx, 0, pan, 1.0);
    }
    {
        Source s(2048, 1024, 3, false);
        s.content.Header().flatFlag = 1;
        s.image.SetOrigin({1023.5, 511.5});
        Row("flat", s.content, 1024, 768, true, true, 0, 0, 1.0);
    }
    {
        Source s(2048, 4096, 3, true);
        s.content.Header().flatFlag = 5;
        MemoryImage dest(1024, 768, 3);
        CViewRenderer r;
        r.SetDestination(&dest);
        r.SetSource(&s.content);
        r.SetSurroundParams(90, -90, 0);
        int frames = 0;
        const double start = Now();
        while (frames < 3 || Now() - start < 0.3) {
            r.Render();
            ++frames;
        }
        const double ms = (Now() - start) * 1000.0 / frames;
        printf("%-10s %4dx%-4d %-10s %7.3f ms  %7.1f fps\n", "2048x4096", 1024, 768, "surround", ms,
               1000.0 / ms);
    }
    return 0;
}
