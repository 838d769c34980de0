// Decoding and encoding time of the JPEG component through the installed file manager (a
// measurement, not a test; run_bench.sh sets it beside djpeg and cjpeg on the same files):
//   image_formats_bench <photo.jpg> <photo.ppm> <out.jpg> [quality [repeats]]
// prints the best of the repeats, in milliseconds, of a whole import (open, header, image) and of
// a whole export (image handed over, quality byte, file written).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "basic/graphic/BufferPixmap.h"
#include "object/Unknown.h"
#include "runtime/IOPlugin.h"
#include "runtime/ImageObject.h"
#include "runtime/Managers.h"

using kuvo::ComPtr;

namespace {

// The steady clock is not moved by changes to the system time, so a span cannot come out negative;
// the double keeps fractions of a millisecond.
double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A binary PPM as a top-down 'BGRA' image object.
kvIImage* ReadPpm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // Extraction stops right after the digits of the maximum, so the single separator byte is
    // still unread. Left there, it would become the first sample and shift every colour by one
    // byte.
    in.get();
    // A maximum of 255 means one byte a sample, which the buffer size of w * h * 3 below relies
    // on.
    if (magic != "P6" || w <= 0 || h <= 0 || max != 255) return nullptr;
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    auto* pixmap = new kuvo::BufferPixmap(w, h, kuvo::kFormatBGRA, true);
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = rgb.data() + size_t(y) * size_t(w) * 3;
        uint8_t* q = pixmap->GetPixelAddress(0, y);
        for (int x = 0; x < w; ++x, p += 3, q += 4) {
            // The file stores red first and the pixmap blue first, so the outer two bytes swap.
            // With w = 4, pixel (2, 1) is read from byte (1 * 4 + 2) * 3 = 18.
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = 255;
        }
    }
    return new kuvo::ImageObject(pixmap, true);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: image_formats_bench <photo.jpg> <photo.ppm> <out.jpg> [quality [repeats]]\n");
        return 2;
    }
    const uint8_t quality = uint8_t(argc > 4 ? std::atoi(argv[4]) : 90);
    // At least one round runs: text that is not a number gives 0 and is raised to 1, so the
    // starting value of 1e30 is never printed.
    const int repeats = argc > 5 ? std::max(1, std::atoi(argv[5])) : 3;
    HMODULE library = LoadLibraryA(KUVO_COMMON_DIR "\\kvo_file_manager.dll");
    auto get = library ? reinterpret_cast<kvoGetFileManagerFn>(
                             reinterpret_cast<void*>(GetProcAddress(library, "kvoGetFileManager")))
                       : nullptr;
    ComPtr<kvIFileManager> files;
    if (!get || get(files.Put()) == 0) return 1;

    double decode = 1e30, encode = 1e30;
    int32_t width = 0, height = 0;
    for (int i = 0; i < repeats; ++i) {
        // Each round asks for a new importer, because one that is kept would answer the second
        // GetImage from its cached picture and the time would show no decoding.
        const auto start = std::chrono::steady_clock::now();
        ComPtr<kvIImporter> importer;
        ComPtr<kvIImage> image;
        if (files->OpenImporter(argv[1], 0, importer.Put()) != kuvo::kOk ||
            importer->ParseHeader() != kuvo::kOk || importer->GetImage(0, image.Put()) != kuvo::kOk) {
            std::fprintf(stderr, "image_formats_bench: cannot import %s\n", argv[1]);
            return 1;
        }
        // The time is taken before the size queries and before the image and importer are released
        // at the end of the round.
        decode = std::min(decode, Since(start));
        image->GetWidth(&width);
        image->GetHeight(&height);
    }
    ComPtr<kvIImage> source(ReadPpm(argv[2]));
    if (!source) return 1;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ComPtr<kvIExporter> exporter;
        // The encoding happens inside ExportFile, so the image and the quality byte must both be
        // in place before it.
        if (files->GetExporterForFile(argv[3], exporter.Put()) != kuvo::kOk ||
            exporter->WriteImage(source.Get()) != kuvo::kOk ||
            exporter->SetProperty(kuvo::FourCC("cmpl"), &quality, 1) != kuvo::kOk ||
            exporter->ExportFile(argv[3]) != kuvo::kOk) {
            std::fprintf(stderr, "image_formats_bench: cannot export %s\n", argv[3]);
            return 1;
        }
        encode = std::min(encode, Since(start));
    }
    std::printf("decode %dx%d %.0f ms\nencode q%d %.0f ms\n", width, height, decode, quality, encode);
    // The manager's code lives in the library, so its last reference has to go before the library
    // is unloaded.
    files.Reset();
    FreeLibrary(library);
    return 0;
}
