// Long fuzz runs of the image-format importers (not a test): mutated copies of the seed files go
// through the installed file manager's importer for their extension. Each copy is written to
// "current.<ext>" in the work folder before it is opened, so a run that dies leaves the file that
// killed it; the counts of every result code are printed at the end.
//   image_formats_fuzz <seed folder> [iterations [seed]]
//   image_formats_fuzz --one <file>          opens one file and prints its result
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Mutator.h"
#include "object/Unknown.h"
#include "runtime/IOPlugin.h"
#include "runtime/ImageInterface.h"
#include "runtime/Managers.h"

using kuvo::ComPtr;

namespace {

// Returns the first failure of opening, header check and decoding, in that order. The preview is
// requested even after a failed header or decode, so that path runs on damaged files too; its
// result is not counted.
kvResult Import(kvIFileManager* files, const std::string& path) {
    ComPtr<kvIImporter> importer;
    kvResult r = files->OpenImporter(path.c_str(), 0, importer.Put());
    if (kuvo::Failed(r)) return r;
    r = importer->ParseHeader();
    ComPtr<kvIImage> image, preview;
    if (kuvo::Succeeded(r)) r = importer->GetImage(0, image.Put());
    importer->GetPreview(preview.Put());
    return r;
}

// Stream-buffer iterators take the bytes as they are, without skipping white space. A file that
// cannot be opened gives an empty vector.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Exits with 2 for missing arguments, 1 when there is no file manager or no seed file, and 0 after
// a run, whatever the importers returned.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: image_formats_fuzz <seed folder> [iterations [seed]] | --one <file>\n");
        return 2;
    }
    HMODULE library = LoadLibraryA(KUVO_COMMON_DIR "\\kvo_file_manager.dll");
    auto get = library ? reinterpret_cast<kvoGetFileManagerFn>(
                             reinterpret_cast<void*>(GetProcAddress(library, "kvoGetFileManager")))
                       : nullptr;
    ComPtr<kvIFileManager> files;
    // This entry point reports failure by returning 0, unlike the kvResult calls.
    if (!get || get(files.Put()) == 0) {
        std::fprintf(stderr, "image_formats_fuzz: no file manager in %s\n", KUVO_COMMON_DIR);
        return 1;
    }
    // Repeats a single import, for instance of the "current" file left by a run that died.
    if (std::string(argv[1]) == "--one" && argc > 2) {
        std::printf("%s: 0x%08lX\n", argv[2],
                    static_cast<unsigned long>(uint32_t(Import(files.Get(), argv[2]))));
        return 0;
    }
    const std::string folder = argv[1];
    // Text that is not a number gives 0, hence a run without iterations.
    const long iterations = argc > 2 ? std::atol(argv[2]) : 10000;
    const unsigned seed = argc > 3 ? unsigned(std::strtoul(argv[3], nullptr, 10)) : 1;
    struct Seed {
        std::string extension;
        std::vector<uint8_t> bytes;
    };
    std::vector<Seed> seeds;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\*.*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            const size_t dot = name.rfind('.');
            if (dot == std::string::npos) continue;
            const std::string extension = name.substr(dot);
            // The comparison is exact: ".JPG" and ".jpeg" are passed over, as are the "." and ".."
            // entries.
            for (const char* known : {".jpg", ".bmp", ".tif", ".png", ".gif"}) {
                if (extension == known) seeds.push_back({extension, ReadBytes(folder + "\\" + name)});
            }
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "image_formats_fuzz: no .jpg, .bmp, .tif, .png or .gif files in %s\n",
                     folder.c_str());
        return 1;
    }
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string work = exe;
    // The work folder sits beside the executable, whatever the current directory; one left from an
    // earlier run is used again.
    work = work.substr(0, work.find_last_of('\\')) + "\\fuzz-work";
    CreateDirectoryA(work.c_str(), nullptr);
    // The choice of seed file and Mutate draw from this one generator, so repeating a run takes
    // the same seed number and the same files found in the same order.
    std::mt19937 random(seed);
    // Keyed by the unsigned form of the result, so the summary comes out sorted by code.
    std::map<uint32_t, long> results;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < iterations; ++i) {
        const Seed& s = seeds[size_t(random() % seeds.size())];
        const std::string path = work + "\\current" + s.extension;
        const std::vector<uint8_t> data = kuvo::fuzz::Mutate(s.bytes, random);
        {
            // The inner block closes the stream, so the whole copy is written before Import opens
            // it. Each iteration overwrites the previous copy with the same extension.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        }
        ++results[uint32_t(Import(files.Get(), path))];
        if ((i + 1) % 1000 == 0) std::printf("%ld files\n", i + 1);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld files from %zu seeds in %.1f s (seed %u)\n", iterations, seeds.size(), seconds, seed);
    for (const auto& [code, count] : results)
        std::printf("  0x%08lX  %ld\n", static_cast<unsigned long>(code), count);
    // The file manager's code lives in the library, so its reference must go before the library is
    // unloaded; releasing it later would call into unmapped code.
    files.Reset();
    FreeLibrary(library);
    return 0;
}
