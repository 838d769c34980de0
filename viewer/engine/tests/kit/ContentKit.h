#pragma once
// What the engine's tests, fuzzer and benchmark share: native content written by the file I/O
// components' own document, loading it whole or fed in pieces to the threaded loader, comparing
// and dumping the images, and the fuzz run of mutated content.
#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bubble/Dib.h"
#include "engine/ContentLoader.h"
#include "engine/LockedMemFile.h"

namespace kuvo::viewer::kit {

// A 24-bit picture (the document's image type) with a smooth pattern and some detail.
void PaintPicture(kuvo::CDib& image, int width, int height, int seed = 0);

struct ContentSpec {
    const char* name = "";
    int version = 6;
    int depths = 32;   // image blocks written: 8, 16, 32 bits or several (the document's depths)
    int coding = 153;  // format code of every block
    int quality = 90;  // JPEG quality
    int segment = 0;   // tile code; 0 whole
    int width = 160;
    int height = 96;
    bool thumbnail = true;
    bool records = true;   // two hot spots and two media items
    int mediaSlots = 0x3;  // the slots (bits 0 to 2) that the two media items and a picture fill, in order
    int projection = 0;
};
// The content as the document writes it.
std::vector<uint8_t> WriteContent(const ContentSpec& spec);
// The picture WriteContent paints for spec.
void PictureOf(const ContentSpec& spec, kuvo::CDib& image);

// Recomputes the header checksum of content bytes (when its length is sane).
void FixChecksum(std::vector<uint8_t>& bytes);
// Inserts a skipped record block of count bytes into version-6 content written whole.
std::vector<uint8_t> WithSkippedBlock(const std::vector<uint8_t>& bytes, uint32_t count);

// An image's header values, colour table and rows, hashed.
uint64_t Signature(const CDib& image);
// Writes the image as a bitmap file (file header, information header, colour table, rows).
bool WriteBmp(const CDib& image, const std::string& path);
bool WriteFileBytes(const std::string& path, const void* data, size_t size);

// Loads content from memory in one piece on this thread (repeating Load while a pass is made).
kvResult LoadWhole(CContentReader& reader, const std::vector<uint8_t>& bytes, int depth, int progressive);

// A download fed to a threaded loader in pieces of 1 to maxPiece bytes (sizes from seed), the
// way a host pushes blocks: the total is reserved once its header has arrived. Waits for the
// worker to end; a worker still asking for data once everything is there is stopped.
struct Download {
    std::unique_ptr<CLockedMemFile> stream;
    kvResult exitCode = 0;
    bool stopped = false;       // the worker had to be stopped
    uint32_t firstImageAt = 0;  // bytes appended when the image was first there (0: never)
    int appends = 0;
};
// lockstep: each piece waits until the worker has looked at it (every stage meets every cut).
Download FeedLoader(CContentLoader& loader, const std::vector<uint8_t>& bytes, int depth, int progressive,
                    uint32_t seed, int maxPiece = 100, bool yield = true, bool lockstep = false);

// The fuzz run: mutated copies of the seed contents through the reader (whole, and fed to the
// threaded loader, and from a file with tiles asked for afterwards).
struct FuzzReport {
    int runs = 0;
    std::map<kvResult, int> results;
    std::vector<std::string> problems;  // codes outside the readers' set, broken invariants
    double seconds = 0;
    double slowestRun = 0;
    uint64_t peakCommit = 0;  // the process's peak committed bytes at the end
};
// trace: each run is announced on stderr before it starts (to find a run that never ends).
FuzzReport Fuzz(const std::vector<std::vector<uint8_t>>& seeds, uint32_t seed, int iterations,
                const std::string& scratchFolder, bool trace = false);
// The seed contents of the fuzz run: small files of every kind the writers make.
std::vector<std::vector<uint8_t>> FuzzSeeds();

}  // namespace kuvo::viewer::kit
