// Times the sphere conversions as a plug-in runs them (the transforms from their kit through the
// build manager) and the stitcher's final renders, on every processor or, with "--threads N", on
// the N processors from "--first-cpu K" (0 unless given) on. Prints one line a job: name, output pixels,
// median milliseconds, a checksum of the output (equal for one thread and for many); "--only
// <job>[,<job>...]" runs those jobs alone, "--dump <file>" writes the pixels of its last output to the file,
// "--reuse-output" lets the conversions paint the output of their last run (a whole Execute less making its
// pixels; otherwise each run makes a new output, and the last one is let go of before the clock starts). A
// measurement, not a test: v360_side_by_side.py runs it beside ffmpeg's v360 filter.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SphereRender.h"
#include "Stitch.h"
#include "basic/graphic/BufferPixmap.h"
#include "runtime/ImageKinds.h"
#include "runtime/ImageObject.h"
#include "runtime/Managers.h"
#include "runtime/Transform.h"

namespace {

using kuvo::FourCC;
using kuvo::kImageCubeFaces;
using kuvo::kImageEquirect;
using kuvo::kImageFisheye;
using kuvo::kImageFlat;
using kuvo::kImageSphere;

struct ViewPointRecord {
    float pan, tilt, rotation, scale;
    int32_t reserved;
};

kuvo::ComPtr<kvIImage> NewImage(int32_t w, int32_t h, uint32_t seed) {
    auto* pixmap = new kuvo::BufferPixmap(w, h, kuvo::kFormatBGRA, true);
    uint8_t* bits = pixmap->GetBits();
    if (seed) {
        // Smooth colours with some detail: what a photograph gives the sampler.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* p = bits + (size_t(y) * w + x) * 4;
                p[0] = uint8_t(x * 7 + y + seed), p[1] = uint8_t((x ^ y) + seed), p[2] = uint8_t(y * 3);
                p[3] = 255;
            }
    }
    return kuvo::ComPtr<kvIImage>(new kuvo::ImageObject(pixmap, true));
}

const char* g_dump = nullptr;  // "--dump <file>": the pixels of the last output of the job, row by row

void Dump(const uint8_t* bits, int32_t w, int32_t h, ptrdiff_t rowBytes) {
    if (!g_dump) return;
    if (FILE* f = std::fopen(g_dump, "wb")) {
        for (int32_t y = 0; y < h; ++y) std::fwrite(bits + y * rowBytes, 4, size_t(w), f);
        std::fclose(f);
    }
}

uint32_t Checksum(kvIImage* image) {
    uint8_t* bits = nullptr;
    int32_t w = 0, h = 0, rb = 0;
    if (!image || image->GetBits(&bits) < 0 || !bits) return 0;
    image->GetWidth(&w);
    image->GetHeight(&h);
    image->GetRowBytes(&rb);
    Dump(bits, w, h, rb);
    uint32_t sum = 2166136261u;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t i = 0; i < w * 4; ++i) sum = (sum ^ bits[size_t(y) * rb + i]) * 16777619u;
    return sum;
}

uint32_t Checksum(const kuvo::StitchImage& image) {
    Dump(image.Bits(), image.Width(), image.Height(), ptrdiff_t(image.RowBytes()));
    uint32_t sum = 2166136261u;
    const size_t n = image.RowBytes() * size_t(image.Height());
    for (size_t i = 0; i < n; ++i) sum = (sum ^ image.Bits()[i]) * 16777619u;
    return sum;
}

int g_repeat = 5;
bool g_reuse = false;          // "--reuse-output": the conversions paint the output of their last run
const char* g_only = nullptr;  // "--only name,name,...": those jobs alone

bool Chosen(const char* name) {
    if (!g_only) return true;
    const size_t n = std::strlen(name);
    for (const char* p = g_only; *p;) {
        const char* end = std::strchr(p, ',');
        const size_t len = end ? size_t(end - p) : std::strlen(p);
        if (len == n && !std::strncmp(p, name, n)) return true;
        if (!end) break;
        p = end + 1;
    }
    return false;
}

// Median of the runs after one warm-up run. Only `run` is timed: the checksum of its output,
// `check`, is taken after the clock stops (v360's side leaves reading and writing out too), and
// `before`, when given, runs before the clock starts (letting go of the last run's output, which
// is not part of the next run's work).
void Report(const char* name, double pixels, const std::function<void()>& run,
            const std::function<uint32_t()>& check, const std::function<void()>& before = nullptr) {
    if (!Chosen(name)) return;
    run();
    std::vector<double> ms;
    for (int k = 0; k < g_repeat; ++k) {
        if (before) before();
        const auto t0 = std::chrono::steady_clock::now();
        run();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-14s %10.0f %9.1f %08x\n", name, pixels, ms[ms.size() / 2], check());
    std::fflush(stdout);
}

class Transforms {
public:
    Transforms() {
        module_ = LoadLibraryA(KUVO_COMMON_DIR "\\kvo_build_manager.dll");
        auto get = module_
                       ? reinterpret_cast<kvoGetBuildManagerFn>(GetProcAddress(module_, "kvoGetBuildManager"))
                       : nullptr;
        if (get) get(&manager_);
    }
    ~Transforms() {
        if (manager_) manager_->Release();
    }
    kuvo::ComPtr<kvITransform> Create(const char (&type)[5]) {
        kuvo::ComPtr<kvITransform> t;
        if (manager_) manager_->CreateTransform(FourCC(type), t.Put());
        if (!t) std::fprintf(stderr, "no transform %s\n", type);
        return t;
    }

private:
    HMODULE module_ = nullptr;
    kvIBuildManager* manager_ = nullptr;
};

template <class T>
void Set(kvITransform* t, const char (&tag)[5], const T& value) {
    t->SetParameter(FourCC(tag), &value, int32_t(sizeof value));
}

// One Execute of one input and one output, made anew each run; the last run's output is kept
// for its checksum until the next run is about to start (Release).
struct Runner {
    kvITransform* t;
    uint32_t inKind;
    kvIImage* in;
    uint32_t outKind;
    kuvo::ComPtr<kvIImage> out;
    void operator()() {
        if (g_reuse && out) {
            // The last run's output again: no new pixels to allocate and touch.
            kuvo::ImageSlot input{inKind, in};
            kuvo::ImageSlot output{outKind, out.Get()};
            if (t->Execute(&input, 1, &output, 1, nullptr, 0) != 0) std::fprintf(stderr, "execute failed\n");
            return;
        }
        out = kuvo::ComPtr<kvIImage>();  // the timed runs let go of it before the clock starts
        kuvo::ImageSlot input{inKind, in};
        kuvo::ImageSlot output{outKind, nullptr};
        if (t->Execute(&input, 1, &output, 1, nullptr, 0) != 0) std::fprintf(stderr, "execute failed\n");
        out = kuvo::ComPtr<kvIImage>(output.image);
    }
};

void Report(const char* name, double pixels, kvITransform* t, uint32_t inKind, kvIImage* in,
            uint32_t outKind) {
    Runner runner{t, inKind, in, outKind, {}};
    Report(
        name, pixels, [&] { runner(); }, [&] { return Checksum(runner.out.Get()); },
        [&] {
            if (!g_reuse) runner.out = kuvo::ComPtr<kvIImage>();
        });
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 0, firstCpu = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--first-cpu") && i + 1 < argc) firstCpu = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) g_repeat = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--only") && i + 1 < argc) g_only = argv[i + 1];
        if (!std::strcmp(argv[i], "--dump") && i + 1 < argc) g_dump = argv[i + 1];
        if (!std::strcmp(argv[i], "--reuse-output")) g_reuse = true;
    }
    if (threads > 0) {
        // Processors firstCpu to firstCpu + threads - 1: those the peer is pinned to.
        const DWORD_PTR mask = ((DWORD_PTR(1) << threads) - 1) << firstCpu;
        if (!SetProcessAffinityMask(GetCurrentProcess(), mask)) std::fprintf(stderr, "affinity not set\n");
    }
    Transforms transforms;

    // 'equi' both ways at 4096 x 2048 / 2048 x 4096.
    kuvo::ComPtr<kvIImage> equi = NewImage(4096, 2048, 1);
    kuvo::ComPtr<kvIImage> sphere = NewImage(2048, 4096, 2);
    {
        kuvo::ComPtr<kvITransform> t = transforms.Create("equi");
        if (!t) return 1;
        Report("equi-vsph", 2048.0 * 4096, t.Get(), kImageEquirect, equi.Get(), kImageSphere);
        kuvo::ComPtr<kvIImage> half = NewImage(2048, 2048, 3);
        Report("equi-fhmi", 2048.0 * 2048, t.Get(), kImageEquirect, half.Get(), kImageFisheye);
        Report("vsph-equi", 4096.0 * 2048, t.Get(), kImageSphere, sphere.Get(), kImageEquirect);
    }
    // 'cube' both ways: 1304-pixel faces of a 2048-wide sphere image.
    {
        kuvo::ComPtr<kvITransform> t = transforms.Create("cube");
        if (!t) return 1;
        Report("vsph-cfcs", 7824.0 * 1304, t.Get(), kImageSphere, sphere.Get(), kImageCubeFaces);
        kuvo::ComPtr<kvIImage> faces = NewImage(7824, 1304, 4);
        Report("cfcs-vsph", 2048.0 * 4096, t.Get(), kImageCubeFaces, faces.Get(), kImageSphere);
    }
    // 'fshd': a 90-degree view of 1920 x 1080; 'fshw': the same view painted into the sphere.
    const ViewPointRecord view{0.6f, -0.3f, 0.0f, 960.0f / 1023.0f, 0};
    const uint8_t noFov = 0;
    {
        kuvo::ComPtr<kvITransform> t = transforms.Create("fshd");
        if (!t) return 1;
        Set(t.Get(), "vwpt", view);
        Set(t.Get(), "ufov", noFov);
        kuvo::ComPtr<kvIImage> out = NewImage(1920, 1080, 0);
        Report(
            "fshd", 1920.0 * 1080,
            [&] {
                kuvo::ImageSlot input{kImageSphere, sphere.Get()};
                kuvo::ImageSlot output{kImageFlat, out.Get()};
                if (t->Execute(&input, 1, &output, 1, nullptr, 0) != 0)
                    std::fprintf(stderr, "execute failed\n");
            },
            [&] { return Checksum(out.Get()); });
    }
    {
        kuvo::ComPtr<kvITransform> t = transforms.Create("fshw");
        if (!t) return 1;
        Set(t.Get(), "vwpt", view);
        Set(t.Get(), "ufov", noFov);
        kuvo::ComPtr<kvIImage> picture = NewImage(1920, 1080, 5);
        kuvo::ComPtr<kvIImage> target = NewImage(2048, 4096, 0);
        Report(
            "fshw", 2048.0 * 4096,
            [&] {
                kuvo::ImageSlot in[2] = {{kImageSphere, sphere.Get()}, {kImageFlat, picture.Get()}};
                kuvo::ImageSlot out{kImageSphere, target.Get()};
                t->Execute(in, 2, &out, 1, nullptr, 0);
            },
            [&] { return Checksum(target.Get()); });
    }
    // 'fltw': a 4096 x 2048 picture pasted 1:1 into another.
    {
        kuvo::ComPtr<kvITransform> t = transforms.Create("fltw");
        if (!t) return 1;
        Set(t.Get(), "vwpt", ViewPointRecord{0, 0, 0, 0.5f, 0});
        kuvo::ComPtr<kvIImage> target = NewImage(4096, 2048, 6);
        Report(
            "fltw", 4096.0 * 2048,
            [&] {
                kuvo::ImageSlot in[2] = {{kImageFlat, target.Get()}, {kImageFlat, equi.Get()}};
                t->Execute(in, 2, nullptr, 0, nullptr, 0);
            },
            [&] { return Checksum(target.Get()); });
    }
    // 'shmi': a 3000-pixel photograph of a 185-degree lens to a sphere image of 2824 x 5648.
    {
        kuvo::ComPtr<kvITransform> t = transforms.Create("shmi");
        if (!t) return 1;
        const float ellipse[4] = {1500, 1500, 1450, 1450};
        t->SetParameter(FourCC("elps"), ellipse, int32_t(sizeof ellipse));
        kuvo::ComPtr<kvIImage> photo = NewImage(3000, 3000, 7);
        Report("shmi", 2824.0 * 5648, t.Get(), kImageFisheye, photo.Get(), kImageSphere);
    }
    // The stitcher's final renders from an alignment: two shots to a 2048-wide sphere image, three
    // shots to the sphere image and to the 4096 x 2048 equirectangular image.
    {
        kuvo::StitchImage shots[3];
        for (int i = 0; i < 3; ++i) {
            shots[i].Create(2160, 2160);
            for (int y = 0; y < 2160; ++y)
                for (int x = 0; x < 2160; ++x) {
                    uint8_t* p = shots[i].Pixel(x, y);
                    if (std::hypot(x - 1080.0, y - 1080.0) > 1070) continue;
                    p[0] = uint8_t(x * 5 + y + 40 * i), p[1] = uint8_t((x ^ y) + i), p[2] = uint8_t(y * 3),
                    p[3] = 255;
                }
        }
        kuvo::StitchResult two;
        std::memset(&two, 0, sizeof two);
        two.radius = 1024.5, two.centreX = 1080, two.centreY = 1080, two.exponent = 280, two.rotation = 12,
        two.offset = 3;
        kuvo::StitchImage out(2048, 4096);
        Report(
            "stch2-vsph", 2048.0 * 4096, [&] { kuvo::RenderTwoHemispheres(shots[0], shots[1], two, out); },
            [&] { return Checksum(out); });
        kuvo::StitchResult three;
        std::memset(&three, 0, sizeof three);
        three.radius = 1000, three.centreX = 1080, three.centreY = 1080, three.exponent = 0.28,
        three.rotation = 0.01, three.knots[1] = 100, three.knots[2] = 200, three.knots[3] = 300;
        const kuvo::StitchImage* list[3] = {&shots[0], &shots[1], &shots[2]};
        Report(
            "stch3-vsph", 2048.0 * 4096, [&] { kuvo::RenderThreeHemispheres(list, three, 1, out); },
            [&] { return Checksum(out); });
        kuvo::StitchImage pano(4096, 2048);
        // The whole driver from a record: its tiles, then the picture composed from them.
        const auto equirect = [&](const kuvo::StitchResult& record) {
            kuvo::Stitch driver;
            driver.LoadResult(record);
            driver.SetImages(list);
            driver.SetOutput(&pano);
            driver.tileSize = 2048;
            driver.RenderTiles();
            driver.ComposeEquirect();
        };
        Report(
            "stch3-equi", 4096.0 * 2048, [&] { equirect(three); }, [&] { return Checksum(pano); });
        // The same with seam corrections that move every row, as a real stitch's record has them.
        kuvo::StitchResult corrected = three;
        for (int t = 0; t < 6; ++t)
            for (int z = 0; z < 3; ++z) {
                corrected.tables[t][6 + z] = 0.001 * (t + 1);
                corrected.tables[t][9 + z] = 1.5 - 0.5 * t + z;
            }
        Report(
            "stch3-equi-c", 4096.0 * 2048, [&] { equirect(corrected); }, [&] { return Checksum(pano); });
    }
    return 0;
}
