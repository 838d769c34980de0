// Stitches two fisheye shots of the test scene, 1024 and 2048 pixels square, end to end and per
// stage (circle finding, alignment, colour matching, rendering) on one thread, and reports the
// peak memory of the process. Not a test: run it by hand.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "KuvoStitchTransform.h"
#include "Progress.h"
#include "SphereRender.h"
#include "Stitch2Hemis.h"
#include "SyntheticScene.h"
#include "basic/graphic/BufferPixmap.h"
#include "runtime/ImageObject.h"
#include "runtime/ObjectFactory.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The shots are rendered before the clock starts, so drawing the scene is in no timing. Each stage
// after circle finding runs only while r is 0: after a failure r keeps the first failing code and
// the skipped stages print times near zero.
void Run(int size) {
    const double radius = size * 0.43;
    const scene::Lens lens{radius, size / 2.0 - 2, size / 2.0 + 3, 40.0, 6.0, 188.0, 1.12};
    kuvo::StitchImage first, second;
    scene::RenderFisheye(lens, size, true, first);
    scene::RenderFisheye(lens, size, false, second);

    auto start = std::chrono::steady_clock::now();
    // The solver gets copies, so colour matching below still starts from the shots as rendered.
    // The copying counts in the end-to-end time but in no stage, so the stages add up to slightly
    // less than the total.
    kuvo::StitchImage copy1 = first, copy2 = second;
    kuvo::Stitch2Hemis solver;
    solver.SetImages(&copy1, &copy2);
    kuvo::StitchResult working, result;
    // Zeroed because result.radius is read for W and for the report even when an earlier stage
    // failed.
    std::memset(&working, 0, sizeof working);
    std::memset(&result, 0, sizeof result);
    auto t = std::chrono::steady_clock::now();
    int r = solver.FindCircles(&working);
    double circle = Seconds(t);
    t = std::chrono::steady_clock::now();
    solver.SetLensCoverage(188);
    if (r == 0) r = solver.Align(working, result);
    double align = Seconds(t);
    t = std::chrono::steady_clock::now();
    kuvo::StitchImage adjusted1, adjusted2;
    if (r == 0) r = kuvo::MatchHemisphereColours(first, second, result, adjusted1, adjusted2);
    double colour = Seconds(t);
    t = std::chrono::steady_clock::now();
    // The disc diameter rounded up to a multiple of 4: a radius of 880.64 gives floor(1761.28) =
    // 1761, and (1761 + 3) & ~3 = 1764. The sphere image has room for two W x W squares, one above
    // the other.
    const int W = (int(std::floor(2 * result.radius)) + 3) & ~3;
    kuvo::StitchImage sphere(W, 2 * W);
    if (r == 0) r = kuvo::RenderTwoHemispheres(adjusted1, adjusted2, result, sphere);
    double render = Seconds(t);
    double total = Seconds(start);
    // The peak is that of the whole process so far and never falls, so it includes the rendered
    // shots and any size run earlier.
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    std::printf(
        "%d x %d: result %d, circle %.3f s, alignment %.3f s, colour matching %.3f s, rendering %.3f s, "
        "end to end %.3f s; lens r %.2f (true %.2f) centre %.2f %.2f (true %.2f %.2f) roll %.2f (40) "
        "pan %.2f (6); peak working set %.1f MiB\n",
        size, size, r, circle, align, colour, render, total, result.radius, radius, result.centreX,
        result.centreY, lens.centreX, lens.centreY, result.rotation, result.offset,
        counters.PeakWorkingSetSize / 1048576.0);
}

// Copies row by row through each image's own row addresses, so the two need not share a row pitch.
// The caller releases the returned image.
kvIImage* AsImage(const kuvo::StitchImage& image) {
    auto* pixmap = new kuvo::BufferPixmap(image.Width(), image.Height(), kuvo::kFormatBGRA, true);
    for (int y = 0; y < image.Height(); ++y)
        std::memcpy(pixmap->GetPixelAddress(0, y), image.Row(y), image.RowBytes());
    return new kuvo::ImageObject(pixmap, true);
}

// The whole request through the transform library, as the auto stitcher makes it.
void RunTransform(int size) {
    const double radius = size * 0.43;
    const scene::Lens lens{radius, size / 2.0 - 2, size / 2.0 + 3, 40.0, 6.0, 188.0, 1.12};
    kuvo::StitchImage first, second;
    scene::RenderFisheye(lens, size, true, first);
    scene::RenderFisheye(lens, size, false, second);
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    dir = dir.substr(0, dir.find_last_of('\\') + 1);
    HMODULE module =
        LoadLibraryA((dir + "..\\stage\\CommonFiles\\Kuvo\\XformKit\\kvo_stitch_xform.dll").c_str());
    if (!module) {
        std::printf("kvo_stitch_xform.dll not found\n");
        return;
    }
    auto get =
        reinterpret_cast<kvResult (*)(kvIObjectFactory**)>(GetProcAddress(module, "kvoGetObjectFactory"));
    kvIObjectFactory* factory = nullptr;
    void* out = nullptr;
    // The two calls report success in opposite ways: the factory getter by a nonzero result,
    // CreateInstance by 0. The order of the tests also keeps a missing export from being called.
    if (!get || !get(&factory) ||
        factory->CreateInstance(kuvo::CLSID_KuvoStitchTransform, kuvo::IID_kvITransform, &out) != 0) {
        std::printf("no stitch transform\n");
        return;
    }
    auto* transform = static_cast<kvITransform*>(out);
    kvIImage* a = AsImage(first);
    kvIImage* b = AsImage(second);
    kuvo::ImageSlot in[2] = {{kuvo::FourCC("fhmi"), a}, {kuvo::FourCC("fhmi"), b}};
    kuvo::ImageSlot slot{kuvo::FourCC("vsph"), nullptr};
    auto t = std::chrono::steady_clock::now();
    // Only Execute is timed; loading the library and copying the shots into pixmaps are done
    // before.
    kvResult r = transform->Execute(in, 2, &slot, 1, nullptr, 0);
    double seconds = Seconds(t);
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    std::printf("%d x %d through kvo_stitch_xform: result %d, %.3f s, peak working set %.1f MiB\n", size,
                size, r, seconds, counters.PeakWorkingSetSize / 1048576.0);
    if (slot.image) slot.image->Release();
    a->Release();
    b->Release();
    // The transform and the factory come from the library, so they are released before it is
    // unloaded.
    transform->Release();
    factory->Release();
    FreeLibrary(module);
}

}  // namespace

// Defined in ThreeShotBenchmark.cpp; a height of 0 or less takes the output height from the radius
// found.
void RunThreeShots(int size, int height);

// Arguments: a size (1024 or 2048) to run only that one, and "dll" to run it through the
// transform library or "three" for three shots, with an optional output height (one size per
// process gives each its own peak memory).
int main(int argc, char** argv) {
    // 0, also what atoi gives for text that is not a number, runs both sizes, so "0 three" times
    // three shots at 1024 and 2048. The mode is read only from the second argument.
    int only = argc > 1 ? std::atoi(argv[1]) : 0;
    bool dll = argc > 2 && std::strcmp(argv[2], "dll") == 0;
    bool three = argc > 2 && std::strcmp(argv[2], "three") == 0;
    for (int size : {1024, 2048}) {
        if (only && only != size) continue;
        if (three)
            RunThreeShots(size, argc > 3 ? std::atoi(argv[3]) : 0);
        else if (dll)
            RunTransform(size);
        else
            Run(size);
    }
    return 0;
}
