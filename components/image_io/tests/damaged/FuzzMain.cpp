// The long-run fuzzer of the native reader (not a test): image_io_fuzz [count] [seed]. Each mutated
// file is written to "current.kvo" (or .kva) beside the program before it is read, so a crash leaves
// the file that caused it. Prints the files tried, the refusals, the slowest file and the peak memory.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "damaged/Mutator.h"
#include "runtime/Managers.h"

using namespace kuvo;

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 10000;
    const unsigned seedValue = argc > 2 ? unsigned(std::strtoul(argv[2], nullptr, 10)) : 1;
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string folder = exe;
    folder = folder.substr(0, folder.find_last_of('\\') + 1);
    // The kits folder of the build: stage\CommonFiles\Kuvo from the tests folder.
    const char* kits = std::getenv("KUVO_COMMON_DIR");
    std::string manager =
        std::string(kits ? kits : "C:\\Program Files\\Common Files\\Kuvo") + "\\kvo_file_manager.dll";
    HMODULE module = LoadLibraryA(manager.c_str());
    if (!module) {
        std::printf("cannot load %s\n", manager.c_str());
        return 2;
    }
    auto get = reinterpret_cast<kvoGetFileManagerFn>(GetProcAddress(module, "kvoGetFileManager"));
    kvIFileManager* files = nullptr;
    if (!get || get(&files) != 1) return 2;
    const std::vector<damaged::Seed> seeds = damaged::MakeSeeds();
    std::mt19937 random(seedValue);
    long refused = 0;
    double slowest = 0;
    std::string slowestWhat;
    for (long i = 0; i < count; ++i) {
        const damaged::Seed& seed = seeds[size_t(i) % seeds.size()];
        std::string what;
        const std::vector<uint8_t> bytes = damaged::Mutate(seed, random, &what);
        const std::string path = folder + (seed.gold ? "current.kva" : "current.kvo");
        {
            std::ofstream out(path.c_str(), std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        const damaged::Outcome o = damaged::ReadAsHost(files, path, seed.gold);
        if (o.open != 0 || o.image != 0) ++refused;
        if (o.seconds > slowest) {
            slowest = o.seconds;
            slowestWhat = what;
        }
        if ((i + 1) % 1000 == 0) {
            std::printf("%ld files, %ld refused, slowest %.2f s, peak %zu MB\n", i + 1, refused, slowest,
                        damaged::PeakMemory() >> 20);
            std::fflush(stdout);
        }
    }
    std::printf("done: %ld files, %ld refused; slowest %.2f s (%s); peak %zu MB\n", count, refused, slowest,
                slowestWhat.c_str(), damaged::PeakMemory() >> 20);
    files->Release();
    FreeLibrary(module);
    return 0;
}
