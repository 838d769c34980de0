// Times the two-hemisphere stitcher and the equirectangular converter end to end as the host runs
// them (a fresh object, Stitch on a scene), on 1024-pixel shots and a 4096 x 2048 panorama, and
// then the whole authoring road (kvo_road: open two 2048 x 2048 shots, stitch on the task thread,
// metadata, export native + equirectangular JPEG) with its time and peak memory, on synthetic
// shots and on the main command's sample shots when they exist. Not a test: run it by hand from
// the build's benchmarks folder.
#include <windows.h>
// After windows.h, which it builds on.
#include <psapi.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Bmp24.h"
#include "SyntheticScene.h"
#include "TestScene.h"
#include "TestSupport.h"
#include "base/interfaces/StitcherInterface.h"
#include "basic/graphic/BufferPixmap.h"
#include "runtime/ImageObject.h"
#include "runtime/ObjectFactory.h"

namespace {

using namespace kuvo;
using namespace kuvo::testing;

constexpr GUID CLSID_Hemi2 =
    KUVO_GUID(0xB5416457, 0x6AA7, 0x4D7F, 0xBE, 0x3C, 0x0E, 0xE1, 0xEE, 0x6B, 0x69, 0x69);
constexpr GUID CLSID_Equirect =
    KUVO_GUID(0xDAC66B73, 0x9764, 0x4011, 0x85, 0xA9, 0xF1, 0x3C, 0x9C, 0x02, 0xDC, 0xC4);

ComPtr<kvIImage> Image(int w, int h, const uint8_t* rows) {
    ComPtr<kvIImage> image(new ImageObject(new BufferPixmap(), true));
    image->Create(w, h, FourCC("BGRA"), nullptr, true);
    uint8_t* bits = nullptr;
    image->GetBits(&bits);
    std::memcpy(bits, rows, size_t(w) * h * 4);
    return image;
}

double Run(const char* folder, const char* library, const GUID& id, uint32_t type, uint32_t kind,
           const std::vector<kvIImage*>& sources) {
    HMODULE module = LoadLibraryA((ProgramDir() + "\\Plugins\\" + folder + "\\" + library + ".dll").c_str());
    auto entry = module
                     ? reinterpret_cast<kvoGetObjectFactoryFn>(GetProcAddress(module, "kvoGetObjectFactory"))
                     : nullptr;
    kvIObjectFactory* factory = nullptr;
    if (!entry || !entry(&factory) || !factory) {
        std::printf("%s: cannot load\n", library);
        return -1;
    }
    ComPtr<FakeWorkspace> host(new FakeWorkspace);
    ComPtr<TestScene> scene(new TestScene(type, uint32_t(sources.size())));
    for (uint32_t i = 0; i < sources.size(); ++i) {
        ComPtr<TestSource> source(new TestSource(sources[i], kind));
        scene->SetSourceImage(i, source.Get());
    }
    ComPtr<kvIAutoStitcher> stitcher;
    factory->CreateInstance(id, IID_kvIAutoStitcher, stitcher.PutVoid());
    stitcher->SetWorkspace(host.Get());
    const auto start = std::chrono::steady_clock::now();
    const kvResult r = stitcher->Stitch(scene.Get());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-24s result 0x%08X  %.2f s  (%zu progress reports)\n", library, unsigned(r), seconds,
                host->reports.size());
    stitcher.Reset();
    scene.Reset();
    factory->Release();
    FreeLibrary(module);
    return seconds;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The road as the main command runs it, in a process of its own, on two shots: its wall time and
// peak memory.
void RunRoad(const char* which, int size, const std::string& front, const std::string& back,
             const ScratchDir& scratch) {
    std::string command = "\"" + ProgramDir() + "\\kvo_road.exe\" \"" + front + "\" \"" + back + "\" \"" +
                          scratch.File("out") + "\"";
    std::printf("road (%s, %d x %d): %s\n", which, size, size, command.c_str());
    std::fflush(stdout);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    const auto start = std::chrono::steady_clock::now();
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::printf("road: cannot start kvo_road (%lu)\n", static_cast<unsigned long>(GetLastError()));
        return;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Wine does not keep the figures of a process that has ended: kvo_road prints its own.
    if (counters.PeakWorkingSetSize)
        std::printf("%-24s exit %lu  %.2f s  peak memory %.0f MiB  (goal under 10 s and 1024 MiB)\n", "road",
                    static_cast<unsigned long>(code), seconds,
                    double(counters.PeakWorkingSetSize) / (1024.0 * 1024.0));
    else
        std::printf(
            "%-24s exit %lu  %.2f s  peak memory: kvo_road's \"road:\" line above  (goal under 10 s and "
            "1024 MiB)\n",
            "road", static_cast<unsigned long>(code), seconds);
}

// The road on the synthetic shots written as BMP files, and then on the main command's sample
// shots (JPEGs made from a photographic panorama) when it has made them.
void RunRoads(const StitchImage& first, const StitchImage& second, int size) {
    ScratchDir scratch("road_benchmark");
    const std::string front = scratch.File("front.bmp"), back = scratch.File("back.bmp");
    auto write = [size](const std::string& path, const StitchImage& image) {
        return WriteBmp24(path, size, size, 4, [&](int32_t y) { return image.Row(y); });
    };
    if (write(front, first) && write(back, second))
        RunRoad("synthetic BMP shots", size, front, back, scratch);
    else
        std::printf("road: cannot write the synthetic shots\n");
    const std::string samples = StageDir() + "\\..\\road\\";
    if (Exists(samples + "front.jpg") && Exists(samples + "back.jpg"))
        RunRoad("sample JPEG shots", size, samples + "front.jpg", samples + "back.jpg", scratch);
    else
        std::printf("road: no sample JPEG shots in %s (scripts/run.sh makes them)\n", samples.c_str());
}

}  // namespace

int main() {
    const int size = 1024;
    const scene::Lens lens{size * 0.43, size / 2.0 - 2, size / 2.0 + 3, 40.0, 6.0, 188.0, 1.12};
    StitchImage first, second;
    scene::RenderFisheye(lens, size, true, first);
    scene::RenderFisheye(lens, size, false, second);
    ComPtr<kvIImage> a = Image(size, size, first.Row(0)), b = Image(size, size, second.Row(0));
    Run("Stitchers", "hemi2_autostitcher", CLSID_Hemi2, FourCC("2hmi"), FourCC("fhmi"), {a.Get(), b.Get()});

    const int w = 4096, h = 2048;
    std::vector<uint8_t> pano(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &pano[(size_t(y) * w + x) * 4];
            scene::SceneColour(x * 2400.0 / w, 1200.0 - y * 1200.0 / h, p);
            p[3] = 255;
        }
    ComPtr<kvIImage> e = Image(w, h, pano.data());
    Run("Converters", "equirect_autostitcher", CLSID_Equirect, FourCC("equi"), FourCC("equi"), {e.Get()});
    e.Reset();
    pano = std::vector<uint8_t>();

    const int roadSize = 2048;
    const scene::Lens roadLens{
        roadSize * 0.43, roadSize / 2.0 - 2, roadSize / 2.0 + 3, 40.0, 6.0, 188.0, 1.12};
    StitchImage roadFirst, roadSecond;
    scene::RenderFisheye(roadLens, roadSize, true, roadFirst);
    scene::RenderFisheye(roadLens, roadSize, false, roadSecond);
    RunRoads(roadFirst, roadSecond, roadSize);
    return 0;
}
