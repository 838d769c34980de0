// Timings of the content pipeline (a measurement, not a test):
// - a streamed panorama of about 20 MB fed in 4 KB blocks at a steady rate to the threaded
//   loader: time to the first visible image and to full quality, progressive against baseline
//   and tiled against whole;
// - a full decode of one image block at each output depth;
// - ingest of 20 MB in 4 KB blocks into the download buffer, with and without a known total,
//   beside a memory file growing by 1 KB steps.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "ContentKit.h"
#include "bubble/Document.h"
#include "engine/ContentHeader.h"

using namespace kuvo;
using namespace kuvo::viewer;
using Clock = std::chrono::steady_clock;

namespace {

// Both points come from the steady clock, so a change of the system time cannot bend a result.
double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// A large panorama with fine grain (so that its JPEG blocks are large).
std::vector<uint8_t> Panorama(int coding, int segment, int width, int height) {
    // The generator has a fixed seed, so calls with the same size encode the same pixels and
    // differ only in coding and segment code. An empty vector means that the save failed.
    kuvo::CDib image(true);
    kit::PaintPicture(image, width, height, 1);
    std::mt19937 noise(5);
    for (int y = 0; y < height; ++y) {
        uint8_t* p = image.PixelAt(0, y);
        // Runs over bytes, three to a pixel. The shift is -30 to 30; the cast to int comes before
        // the subtraction, since unsigned arithmetic would wrap below zero. A byte of 250 shifted
        // by 20 gives 270 and is clamped to 255.
        for (int x = 0; x < width * 3; ++x)
            p[x] = uint8_t(std::min(255, std::max(0, p[x] + int(noise() % 61) - 30)));
    }
    CBubSave doc;
    doc.SetImage(image, nullptr);
    doc.Header().signature = kBubbleSignature;
    doc.Header().segmentCode = uint8_t(segment);
    CMemFile file;
    if (!doc.Save(file, 16, coding, 95)) return {};
    return std::vector<uint8_t>(file.Data(), file.Data() + file.GetLength());
}

// This thread plays the network while the loader's worker decodes from the same stream. The worker
// starts on an empty stream, so the clock covers the wait for the first bytes too.
void Streamed(const char* what, const std::vector<uint8_t>& bytes, double megabytesPerSecond) {
    CContentLoader loader(1, 1);
    CLockedMemFile stream;
    const auto start = Clock::now();
    loader.StartWorker(&stream, 32, 0);
    size_t fed = 0;
    double firstImage = -1;
    const double rate = megabytesPerSecond * 1048576.0;
    while (fed < bytes.size()) {
        // The feed follows the clock: at 8 MB/s one millisecond allows 8388 bytes, so blocks go in
        // at 0, 4096 and 8192 and the loop stops at 12288, less than one block ahead.
        const double allowed = Seconds(start, Clock::now()) * rate;
        while (fed < bytes.size() && double(fed) < allowed) {
            const size_t n = std::min<size_t>(4096, bytes.size() - fed);
            stream.Append(bytes.data() + fed, unsigned(n));
            fed += n;
            // A header that does not parse leaves the total unknown and is tried again after the
            // next block.
            if (!stream.IsTotalKnown() && fed >= kContentHeaderSize) {
                CMemFile head(const_cast<uint8_t*>(bytes.data()), unsigned(fed));
                ContentHeader h;
                if (h.Parse(head) == kOk) stream.SetLength(h.GetExpectedSize());
            }
        }
        if (firstImage < 0 && !loader.GetProgress().imagePending) firstImage = Seconds(start, Clock::now());
        Sleep(1);
    }
    const double arrived = Seconds(start, Clock::now());
    while (loader.WorkerExitCode() == kWorkerRunning) {
        if (firstImage < 0 && !loader.GetProgress().imagePending) firstImage = Seconds(start, Clock::now());
        Sleep(1);
    }
    const double full = Seconds(start, Clock::now());
    // The worker can end between two polls; the first image then counts as arriving with the full
    // one.
    if (firstImage < 0) firstImage = full;
    std::printf(
        "  %-28s %6.1f MB  all data %5.2f s  first image %5.2f s  full quality %5.2f s  (%u passes, exit "
        "0x%X)\n",
        what, bytes.size() / 1048576.0, arrived, firstImage, full, loader.GetProgress().imageUpdates,
        unsigned(loader.WorkerExitCode()));
}

void DecodeDepths(const std::vector<uint8_t>& block, int format) {
    // Each depth gets its own copy of the block and an empty image, so no run starts from what the
    // one before it left.
    for (int depth : {8, 16, 32}) {
        std::vector<uint8_t> copy(block);
        CMemFile file(copy.data(), unsigned(copy.size()));
        viewer::CDib image;
        RGBQUAD palette[256];
        FillSystemPalette(palette);
        const auto t0 = Clock::now();
        kvResult r;
        // kProgressivePass asks for another call, so the time covers all passes up to the final
        // result.
        do {
            r = image.DecodeBlock(file, depth, format, depth == 8 ? palette : nullptr, depth == 8 ? 256 : 0,
                                  uint32_t(copy.size()));
        } while (r == kProgressivePass);
        const double s = Seconds(t0, Clock::now());
        std::printf("  format %d at %2d bits: %5.2f s (%d x %d, %.1f Mpixel/s, result 0x%X)\n", format, depth,
                    s, image.GetWidth(), image.GetHeight(),
                    image.GetWidth() * double(image.GetHeight()) / s / 1e6, unsigned(r));
    }
}

void Ingest() {
    std::vector<uint8_t> block(4096, 1);
    const size_t total = 20u << 20;
    for (int known = 0; known < 2; ++known) {
        CLockedMemFile f;
        // With a known total the reservation is made before capacity is read, so it does not count
        // as a growth; the counter shows the changes during the 5120 appends.
        if (known) f.SetLength(total);
        int growths = 0;
        uint64_t capacity = f.GetReserved();
        const auto t0 = Clock::now();
        for (size_t n = 0; n < total; n += block.size()) {
            f.Append(block.data(), unsigned(block.size()));
            if (f.GetReserved() != capacity) ++growths, capacity = f.GetReserved();
        }
        std::printf("  download buffer, total %s: %6.3f s, %d reallocations\n", known ? "known  " : "unknown",
                    Seconds(t0, Clock::now()), growths);
    }
    CMemFile steps(1024);
    const auto t0 = Clock::now();
    for (size_t n = 0; n < total; n += block.size()) steps.Write(block.data(), unsigned(block.size()));
    std::printf("  memory file growing by 1 KB steps: %6.3f s\n", Seconds(t0, Clock::now()));
}

}  // namespace

int main() {
    std::printf("content pipeline benchmark\n");
    const int w = 8192, h = 4096;
    struct Variant {
        const char* what;
        int coding, segment;
    } variants[] = {
        {"progressive, whole", 119, 0},
        {"baseline, whole", 103, 0},
        {"progressive, tiled 256", 119, 5},
        {"baseline, tiled 256", 103, 5},
    };
    std::vector<std::vector<uint8_t>> files;
    for (const Variant& v : variants) files.push_back(Panorama(v.coding, v.segment, w, h));
    std::printf("streamed in 4 KB blocks at 8 MB/s:\n");
    for (size_t i = 0; i < files.size(); ++i) Streamed(variants[i].what, files[i], 8.0);
    std::printf("full decode of one image block:\n");
    {
        ContentHeader hd;
        CMemFile head(files[1].data(), unsigned(files[1].size()));
        hd.Parse(head);
        // Panorama adds no records, so the image block follows the header, the palette at four
        // bytes an entry and the thumbnail. A file with records would need their sizes added here.
        const size_t at = hd.headerLength + 4 * hd.paletteCount + hd.thumbnailSize;
        const std::vector<uint8_t> block(files[1].begin() + std::ptrdiff_t(at),
                                         files[1].begin() + std::ptrdiff_t(at + hd.image16Size));
        DecodeDepths(block, 103);
        CMemFile head2(files[0].data(), unsigned(files[0].size()));
        // hd is reused, so the offset and size for the progressive file must be taken after this
        // second parse.
        hd.Parse(head2);
        const size_t at2 = hd.headerLength + 4 * hd.paletteCount + hd.thumbnailSize;
        DecodeDepths(std::vector<uint8_t>(files[0].begin() + std::ptrdiff_t(at2),
                                          files[0].begin() + std::ptrdiff_t(at2 + hd.image16Size)),
                     119);
    }
    std::printf("ingest of 20 MB in 4 KB blocks:\n");
    Ingest();
    return 0;
}
