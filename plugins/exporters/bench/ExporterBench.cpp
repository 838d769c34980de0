// Export time and peak memory of one exporter for a 2048 x 4096 sphere (a measurement, not a
// test; run_bench.sh runs each case in a process of its own so that the peak is that case's):
//   KUVO_EXPORTER_BENCH="<library> <percent>" exporter_bench.exe
// The cube exporters export twice: the first export renders the faces, the second reuses them.
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: psapi.h needs its types.
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "SceneTestSupport.h"
#include "TestSupport.h"
#include "base/interfaces/ExporterInterface.h"

namespace kuvo {
namespace {

// Runs one export case, chosen by an environment variable, and prints its time and the process's
// peak memory. The table maps a library name to the class, file extension and size setting that
// the test needs to drive it. The test loads the library, builds a scene around a synthetic
// sphere, creates the exporter through the library's factory and then times each round from
// AddScene to Reset. Row order matters, because the row's index decides whether a second round
// runs.
const struct {
    const char* name;
    GUID classId;
    const char* extension;
    const char* sizeId;  // the setting that holds the size
} kLibraries[] = {
    {"cube_strip_exporter",
     KUVO_GUID(0xB320F2C7, 0x4058, 0x4B25, 0xB8, 0x4F, 0x60, 0x9D, 0x9A, 0x42, 0x27, 0xB8), "jpg", "wdth"},
    {"equirect_exporter",
     KUVO_GUID(0xC8693C14, 0x20C7, 0x411D, 0xB1, 0xE8, 0x60, 0x60, 0xD4, 0xB5, 0xA5, 0x4A), "jpg", "wdth"},
    {"qtcubic_exporter",
     KUVO_GUID(0x9E2A9722, 0xE700, 0x41EE, 0x94, 0xB5, 0xB9, 0x65, 0xF3, 0xAA, 0x75, 0xF3), "mov", "size"},
    {"w3d_exporter", KUVO_GUID(0xCBF5DC2C, 0x7753, 0x40A7, 0xA0, 0xF3, 0x41, 0x7A, 0x02, 0x72, 0xB8, 0x35),
     "w3d", "size"},
    {"thumbnail_exporter",
     KUVO_GUID(0x5F49F6AB, 0x7114, 0x449E, 0x8B, 0x80, 0x7C, 0xC2, 0xBB, 0x56, 0x91, 0xC0), "jpg", ""},
    {"bubble_exporter", KUVO_GUID(0x8463CE61, 0x4CB9, 0x4662, 0xB5, 0x84, 0x70, 0x61, 0x9E, 0x1F, 0x98, 0xAA),
     "jpg", "wdth"},
    {"kvo_exporter", KUVO_GUID(0x6559FF31, 0xB232, 0x479E, 0xA2, 0xE5, 0x11, 0x18, 0x3B, 0xB9, 0x1C, 0x1E),
     "kvo", "size"},
    {"proof_exporter", KUVO_GUID(0x4926BA5F, 0x7EB1, 0x4895, 0x81, 0x8C, 0x7F, 0xF0, 0x9E, 0xCB, 0x77, 0xFE),
     "kvo", "size"},
};

// Reads the peak commit charge, not the working set. It covers the whole life of the process and
// never falls, so a second round can't print less than the first.
double PeakMegabytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return double(counters.PeakPagefileUsage) / (1024.0 * 1024.0);
}

TEST(ExporterBench, OneCase) {
    const char* spec = std::getenv("KUVO_EXPORTER_BENCH");
    if (!spec) GTEST_SKIP() << "KUVO_EXPORTER_BENCH=\"<library> <percent>\" names the case";
    std::istringstream in(spec);
    std::string name;
    // Stays 100 when the text holds only a name, because the stream is already at its end. A
    // second word that is not a number stores 0 instead.
    int32_t percent = 100;
    in >> name >> percent;
    int index = -1;
    for (int i = 0; i < int(std::size(kLibraries)); ++i)
        if (name == kLibraries[i].name) index = i;
    // Stops an unknown name here, before -1 is used as an index.
    ASSERT_GE(index, 0) << name;
    const auto& lib = kLibraries[index];

    HMODULE module =
        testing::LoadOrFail(testing::ProgramDir() + "\\Plugins\\Exporters\\" + lib.name + ".dll");
    ASSERT_NE(module, nullptr);
    ComPtr<testing::FakeWorkspace> host(new testing::FakeWorkspace);
    {
        // The enclosing block releases the scene and the exporter before the library is unloaded
        // below. An exporter released after that would run code no longer mapped.
        testing::SceneLibrary scenes("hemi2_source");
        ComPtr<kvISceneType> scene(scenes.NewScene(host.Get()));
        ASSERT_NE(scene.Get(), nullptr);
        // The sphere: two discs of smooth colour, as a stitch leaves them.
        auto* pixmap = new BufferPixmap(2048, 4096, FourCC("BGRA"), true);
        // The shifts bring each coordinate into one byte without wrapping: x = 2047 gives 255, and
        // so does y = 4095.
        for (int32_t y = 0; y < 4096; ++y) {
            uint8_t* row = pixmap->GetPixelAddress(0, y);
            for (int32_t x = 0; x < 2048; ++x) {
                row[4 * x] = uint8_t(x >> 3), row[4 * x + 1] = uint8_t(y >> 4),
                        row[4 * x + 2] = uint8_t((x ^ y) >> 4);
                row[4 * x + 3] = 255;
            }
        }
        ComPtr<kvIImage> sphere(new ImageObject(pixmap, true));
        scene->SetKindImage(FourCC("vsph"), sphere.Get());
        scene->SetCurrentKind(FourCC("vsph"));
        sphere.Reset();
        // This is already a peak, so the export's own share shows only as far as later figures
        // rise above it.
        const double before = PeakMegabytes();

        auto entry = reinterpret_cast<kvoGetObjectFactoryFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "kvoGetObjectFactory")));
        ComPtr<kvIObjectFactory> factory;
        ASSERT_GE(entry(factory.Put()), 0);
        ComPtr<kvIExporterPlugin> exporter;
        factory->CreateInstance(lib.classId, IID_kvIExporterPlugin, exporter.PutVoid());
        factory.Reset();
        ASSERT_NE(exporter.Get(), nullptr);
        exporter->SetWorkspace(host.Get());
        // The thumbnail row has no size id, so its percentage is printed but not passed to the
        // exporter.
        if (*lib.sizeId) {
            // Packs the first character highest: "size" becomes 0x73697A65.
            const uint32_t id = (uint32_t(uint8_t(lib.sizeId[0])) << 24) |
                                (uint32_t(uint8_t(lib.sizeId[1])) << 16) |
                                (uint32_t(uint8_t(lib.sizeId[2])) << 8) | uint32_t(uint8_t(lib.sizeId[3]));
            exporter->SetSetting(id, &percent, 4);
            // Makes the size count as a percentage: 50 gives the bubble exporter a width of 1024
            // from 2048.
            const uint8_t on = 1;
            exporter->SetSetting(FourCC("pcnt"), &on, 1);
        }
        const std::string path = testing::ExeDir() + "bench." + lib.extension;
        // Covers rows 0 to 3, so inserting or moving a row there changes which exporters run
        // twice.
        const bool twice = index <= 3;  // the cube exporters
        for (int round = 0; round < (twice ? 2 : 1); ++round) {
            const auto t0 = std::chrono::steady_clock::now();
            ASSERT_EQ(exporter->AddScene(scene.Get()), kOk);
            ASSERT_EQ(exporter->SetOutputName(0, path.c_str()), kOk);
            const kvResult r = exporter->Export();
            // Lets go of the scene inside the timed span, so the next round's AddScene finds the
            // exporter empty.
            exporter->Reset();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            EXPECT_EQ(r, kOk);
            std::printf(
                "BENCH %-20s %3d %% %-7s %8.0f ms  peak %6.0f MB (sphere and program before: %.0f MB)\n",
                lib.name, percent, twice ? (round ? "reuse" : "render") : "", ms, PeakMegabytes(), before);
        }
        DeleteFileA(path.c_str());
    }
    host.Reset();
    FreeLibrary(module);
}

}  // namespace
}  // namespace kuvo
