/*
 * Builds small panorama files, loads them in different ways and sends damaged copies down the same
 * paths. WriteContent paints a picture, saves it with its records and returns the bytes; LoadWhole
 * decodes them in one call from memory, while FeedLoader appends them in pieces as a worker
 * decodes. Fuzz joins these parts: it damages a seed file with Mutate, loads it whole, streamed or
 * from disk, and records result codes and problems. Its runs share one reader, one loader and one
 * random generator, so the order of the draws decides what a run does.
 */
#include "ContentKit.h"

#include <psapi.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>

#include "DibFile.h"
#include "bubble/BubbleFormat.h"
#include "bubble/Document.h"
#include "bubble/Records.h"
#include "engine/ContentHeader.h"

namespace kuvo::viewer::kit {

// The first byte of a pixel rises with x, the second with y, and the third is a wave that stays
// within 28 and 228 and so needs no clamp. The seed sets grain and phase, so equal arguments give
// equal pixels.
void PaintPicture(kuvo::CDib& image, int width, int height, int seed) {
    BITMAPINFOHEADER h{};
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = 24;
    image.Create(h, nullptr, nullptr, false);
    std::mt19937 noise(uint32_t(seed) * 7919u + 1);
    for (int y = 0; y < height; ++y) {
        uint8_t* p = image.PixelAt(0, y);
        for (int x = 0; x < width; ++x, p += 3) {
            // Grain of -4 to 4. Below, max(1, width - 1) avoids a division by zero for an image
            // one pixel wide, and the clamp keeps 255 plus grain from wrapping to a small byte.
            const int grain = int(noise() % 9) - 4;
            p[0] = uint8_t(std::min(255, std::max(0, (x * 255) / std::max(1, width - 1) + grain)));
            p[1] = uint8_t(std::min(255, std::max(0, (y * 255) / std::max(1, height - 1) + grain)));
            p[2] = uint8_t(128 + 100 * std::sin((x + seed) * 0.11) * std::cos(y * 0.07));
        }
    }
}

// The version doubles as the seed, so a caller can paint the picture of a spec again to compare
// with.
void PictureOf(const ContentSpec& spec, kuvo::CDib& image) {
    PaintPicture(image, spec.width, spec.height, spec.version);
}

namespace {

void AddRecords(CBubSave& doc, int mediaSlots) {
    auto a = std::make_unique<HotSpot>();
    a->kind = 1;
    a->name = "Room2.kvo;Main";
    a->region1 = {10, 8, 30, 20};
    a->StoreFormat(3);
    // The mask has the size of region1, 20 x 12. The loops set a disc around (10, 6): on the
    // middle row x = 5 to 15, since 5 * 5 = 25 is below 30 and 6 * 6 is not.
    a->mask1.Resize(20, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            if ((x - 10) * (x - 10) + (y - 6) * (y - 6) < 30) a->mask1.Set(x, y);
    a->view[0] = 45;
    a->view[3] = 1.5;
    HotSpotLink link{};
    std::strcpy(link.name, "door");
    link.value = 5;
    a->links.push_back(link);
    a->text = "The hall";
    doc.HotSpots().push_back(std::move(a));

    auto b = std::make_unique<HotSpot>();
    b->kind = 19;  // an old kind: a panorama link with flags 0xA
    b->name = "Shop;Front";
    b->flags = 0x1000;
    b->region1 = {40, 40, 60, 50};
    b->region2 = {2, 3, 6, 9};
    b->StoreFormat(4);
    b->view[0] = 90;
    b->view[3] = 1.0;
    HotSpotLink shortLink{};
    std::strcpy(shortLink.name, "shelf");
    shortLink.value = -3;
    b->links.push_back(shortLink);
    doc.HotSpots().push_back(std::move(b));

    std::unique_ptr<MediaItem> items[3] = {std::make_unique<MediaItem>(), std::make_unique<MediaItem>(),
                                           std::make_unique<MediaItem>()};
    items[0]->type = 3;
    items[0]->name = "sea.wav";
    items[0]->flags = 0x20020;
    items[1]->type = 11;
    items[1]->name = "Voice.VOX";
    items[1]->flags = 0x4000;  // O: played on the first visit only
    items[1]->view[0] = 12.5;
    items[1]->x = 12.7;
    items[1]->y = -3.9;
    items[2]->type = 2;
    items[2]->name = "Sign.jpg";
    // Items are dealt out in order to the slots whose bit is set, not by slot number: a mask of 5
    // puts sea.wav in slot 0 and Voice.VOX in slot 2, and Sign.jpg is destroyed with the array.
    for (int slot = 0, next = 0; slot < 3; ++slot) {
        if (mediaSlots & (1 << slot)) doc.Media(slot) = std::move(items[next++]);
    }
}

}  // namespace

// Everything is set on the document before Save turns it into bytes; an empty vector means that
// saving failed. spec.name must fit the header's name field with its terminator, as strcpy checks
// no length.
std::vector<uint8_t> WriteContent(const ContentSpec& spec) {
    kuvo::CDib image(true);
    PictureOf(spec, image);
    CBubSave doc;
    doc.SetImage(image, nullptr);
    BubbleHeader& h = doc.Header();
    h.signature = kBubbleSignature;
    h.version = uint8_t(spec.version);
    h.segmentCode = uint8_t(spec.segment);
    h.projection = uint8_t(spec.projection);
    std::strcpy(h.name, spec.name);
    std::strcpy(h.photographer, "Kit");
    h.startView[0] = 30.0f;
    if (spec.records) AddRecords(doc, spec.mediaSlots);
    if (spec.thumbnail && doc.MakeThumbnail(1) != kOk) doc.MakeThumbnail(0);
    CMemFile file;
    if (!doc.Save(file, spec.depths, spec.coding, spec.quality)) return {};
    return std::vector<uint8_t>(file.Data(), file.Data() + file.GetLength());
}

// Bytes 2 and 3 hold the header length, low byte first, and bytes 4 to 7 the checksum of the
// header from offset 8. D0 01 is 208 + 256 = 464, so 456 bytes are summed. A length below 8 would
// wrap the subtraction and one past the end would read outside, so such input stays as it is.
void FixChecksum(std::vector<uint8_t>& bytes) {
    if (bytes.size() < 8) return;
    const uint32_t length = bytes[2] | uint32_t(bytes[3]) << 8;
    if (length < 8 || length > bytes.size()) return;
    const uint32_t sum = HeaderChecksum(bytes.data() + 8, length - 8);
    std::memcpy(&bytes[4], &sum, 4);
}

// Inserts count filler bytes behind the last record block and adds them to auxSize. With a header
// of 464, no palette, a thumbnail of 1000 and no records they start at 1464. bytes must begin with
// a whole, valid header.
std::vector<uint8_t> WithSkippedBlock(const std::vector<uint8_t>& bytes, uint32_t count) {
    BubbleHeaderFields h;
    std::memcpy(&h, bytes.data(), sizeof(h));
    const uint64_t at = uint64_t(h.headerLength) + 4ull * h.paletteCount + h.thumbnailSize + h.hotSpotSize +
                        h.media1Size + h.media2Size + h.media3Size + h.auxSize;
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + std::ptrdiff_t(at));
    for (uint32_t i = 0; i < count; ++i) out.push_back(uint8_t(0xA5 ^ i));
    out.insert(out.end(), bytes.begin() + std::ptrdiff_t(at), bytes.end());
    h.auxSize += count;
    // The checksum is computed from out, so the changed header has to be copied in first.
    std::memcpy(out.data(), &h, sizeof(h));
    FixChecksum(out);
    return out;
}

// A hash for comparing decoded images. The dimensions go in first, so the same bytes as 4 x 2 and
// as 2 x 4 pixels start from different states. An empty image gives the hash of its four values
// alone.
uint64_t Signature(const CDib& image) {
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    };
    const int values[4] = {image.GetWidth(), image.GetHeight(), image.GetBytesPerPixel(),
                           image.GetColourCount()};
    mix(values, sizeof(values));
    if (image.IsEmpty()) return hash;
    if (image.GetColourCount() > 0) mix(image.GetColours(), size_t(image.GetColourCount()) * 4);
    // Goes row by row over the pixels, so padding at the end of a row cannot make equal pictures
    // differ.
    for (int y = 0; y < image.GetHeight(); ++y) {
        mix(image.GetPixelAddress(0, y), size_t(image.GetWidth()) * size_t(image.GetBytesPerPixel()));
    }
    return hash;
}

bool WriteFileBytes(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}

bool WriteBmp(const CDib& image, const std::string& path) {
    if (image.IsEmpty()) return false;
    // Header of 40 bytes plus four for each colour, with the pixels right behind: 256 colours give
    // 40 + 1024 = 1064. A negative count is taken as no palette.
    const size_t info = 40 + size_t(std::max(image.GetColourCount(), 0)) * 4;
    const uint8_t* dib = image.GetPackedDib();
    return kuvo::testing::WriteDibFile(path, dib, info, dib + info,
                                       size_t(image.GetStride()) * size_t(image.GetHeight()));
}

// Loads from a private copy, so the caller's bytes stay unchanged for another load. The reader is
// not freed first; Fuzz relies on that to load twice in a row.
kvResult LoadWhole(CContentReader& reader, const std::vector<uint8_t>& bytes, int depth, int progressive) {
    std::vector<uint8_t> copy(bytes);
    CMemFile file(copy.data(), unsigned(copy.size()));
    return reader.Load(file, depth, progressive);
}

// Feeds random pieces to the loader's worker and follows it until it ends. The stream is on the
// heap and owned by the result, so the address given to the worker stays valid when d is returned.
// maxPiece must be at least 1, as it is a divisor.
Download FeedLoader(CContentLoader& loader, const std::vector<uint8_t>& bytes, int depth, int progressive,
                    uint32_t seed, int maxPiece, bool yield, bool lockstep) {
    Download d;
    d.stream = std::make_unique<CLockedMemFile>();
    loader.Free();
    loader.StartWorker(d.stream.get(), depth, progressive);
    std::mt19937 random(seed);
    size_t fed = 0;
    while (fed < bytes.size()) {
        const size_t n = std::min<size_t>(1 + random() % uint32_t(maxPiece), bytes.size() - fed);
        const uint32_t callsBefore = loader.GetProgress().loadCalls;
        d.stream->Append(bytes.data() + fed, unsigned(n));
        // In lockstep the feed waits until the worker has ended, or has made a new load call and
        // wants more data. The call count is read before the append, or a quick call could be
        // missed. After 20000 tries the feed goes on anyway.
        for (int wait = 0; lockstep && wait < 20000; ++wait) {
            const LoaderProgress p = loader.GetProgress();
            if (p.exitCode != kWorkerRunning || (p.loadCalls > callsBefore && p.waitingForData)) break;
            Sleep(0);
        }
        fed += n;
        ++d.appends;
        if (!d.stream->IsTotalKnown() && fed >= kContentHeaderSize) {
            // As the host does: the whole size is reserved once the header parses.
            CMemFile head(const_cast<uint8_t*>(bytes.data()), unsigned(fed));
            ContentHeader header;
            if (header.Parse(head) == kOk) d.stream->SetLength(header.GetExpectedSize());
        }
        // Zero stands for not yet. The value is the number of bytes fed when the change was
        // noticed, so it can lie past the point where the image came.
        if (!d.firstImageAt && !loader.GetProgress().imagePending) d.firstImageAt = uint32_t(fed);
        if (yield && random() % 3 == 0) Sleep(0);
    }
    // A waiting worker proves that data is missing only if it made a load call after the last
    // append; without this count a wait from before the end would be taken for one.
    const uint32_t callsAtEnd = loader.GetProgress().loadCalls;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const LoaderProgress p = loader.GetProgress();
        if (!d.firstImageAt && !p.imagePending) d.firstImageAt = uint32_t(fed);
        if (p.exitCode != kWorkerRunning) break;
        if (p.waitingForData && p.loadCalls > callsAtEnd) {
            // Everything is there and the content still asks for more: it is cut short.
            loader.StopWorker();
            d.stopped = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // Reported as still running, which Fuzz lists as a hang. The early return keeps the
            // exit code after the stop from replacing it.
            d.exitCode = kWorkerRunning;
            loader.StopWorker();
            return d;
        }
        Sleep(1);
    }
    d.exitCode = loader.WorkerExitCode();
    return d;
}

// --- fuzzing -----------------------------------------------------------------------------------

std::vector<std::vector<uint8_t>> FuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    ContentSpec s;
    s.width = 48;
    s.height = 32;
    s.name = "fuzz";
    const struct {
        int version, depths, coding, segment;
    } kinds[] = {
        {6, 32, 153, 0},    {5, 8 | 16 | 32, 101, 0}, {6, 16, 119, 0x44}, {6, 8 | 16, 144, 0},
        {5, 16, 147, 0x44}, {6, 16, 139, 0},          {6, 32, 101, 0x44}, {5, 8, 103, 0},
    };
    for (const auto& k : kinds) {
        s.version = k.version;
        s.depths = k.depths;
        s.coding = k.coding;
        s.segment = k.segment;
        seeds.push_back(WriteContent(s));
    }
    ContentSpec stacked = s;
    stacked.width = 32;
    stacked.height = 64;
    stacked.coding = 143;
    stacked.depths = 16;
    stacked.segment = 0x44;
    seeds.push_back(WriteContent(stacked));
    return seeds;
}

namespace {

void Mutate(std::vector<uint8_t>& b, std::mt19937& random) {
    if (b.empty()) return;
    // A position from from up to, but not including, to; an empty range gives from, as the divisor
    // is kept at 1 or more.
    auto at = [&](size_t from, size_t to) { return from + random() % std::max<size_t>(1, to - from); };
    switch (random() % 6) {
        case 0:
            for (uint32_t n = 1 + random() % 8; n; --n) b[at(0, b.size())] ^= uint8_t(1u << (random() % 8));
            break;
        case 1:
            for (uint32_t n = 1 + random() % 4; n; --n) {
                const uint32_t v = random() % 3;
                b[at(0, b.size())] = v == 0 ? 0 : v == 1 ? 0xFF : uint8_t(random());
            }
            break;
        case 2:
            b.resize(at(0, b.size()));
            break;
        case 3: {
            // A header field.
            if (b.size() < 464) break;
            // Offsets 8 to 456 in steps of four: the last field ends at 460, inside the 464 bytes
            // checked above, and the length and checksum in the first 8 bytes are left alone.
            const size_t field = 8 + 4 * (random() % 113);
            uint32_t v;
            std::memcpy(&v, &b[field], 4);
            const uint32_t how = random() % 4;
            v = how == 0   ? random()
                : how == 1 ? v ^ (1u << (random() % 32))
                : how == 2 ? v + random() % 64 - 32
                           : 0xFFFFFFFFu;
            std::memcpy(&b[field], &v, 4);
            break;
        }
        case 4: {
            // The palette, records or tile table right behind the header.
            if (b.size() <= 468) break;
            const size_t p = at(464, std::min(b.size(), size_t(464 + 6000)));
            const uint32_t v = random();
            // Four bytes are written, so a start near the end moves back: in 470 bytes a p of 469
            // becomes 466.
            std::memcpy(&b[std::min(p, b.size() - 4)], &v, 4);
            break;
        }
        default: {
            const size_t from = at(0, b.size()), length = std::min<size_t>(random() % 64, b.size() - from);
            const size_t to = at(0, b.size());
            // Up to 63 bytes are copied out first, since the insertion can move the vector's
            // storage and a range inside it would then be invalid. Everything behind the insertion
            // shifts.
            std::vector<uint8_t> chunk(b.begin() + std::ptrdiff_t(from),
                                       b.begin() + std::ptrdiff_t(from + length));
            b.insert(b.begin() + std::ptrdiff_t(to), chunk.begin(), chunk.end());
            break;
        }
    }
    // In three of four cases the checksum is made to match again, so that header damage gets past
    // that check; otherwise the check itself is put to work.
    if (random() % 4 != 0) FixChecksum(b);
}

// Fuzz counts a result outside this set as a problem, so a new code that the loaders may return
// has to be added here.
const std::set<kvResult>& KnownCodes() {
    static const std::set<kvResult> codes = {kOk,
                                             kMoreData,
                                             kIOError,
                                             kUnsupportedVersion,
                                             kChecksumMismatch,
                                             kLayoutRefused,
                                             kWinUnexpected,
                                             kWinFail,
                                             kWinNullPointer,
                                             kWinInvalidArg,
                                             kWinOutOfMemory,
                                             kWinNotImplemented,
                                             kSealedAllocFailed};
    return codes;
}

std::string Hex(kvResult r) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", unsigned(r));
    return text;
}

}  // namespace

FuzzReport Fuzz(const std::vector<std::vector<uint8_t>>& seeds, uint32_t seed, int iterations,
                const std::string& scratchFolder, bool trace) {
    FuzzReport report;
    // One generator picks the seed file, the damage, the depth and the arguments of the loads, so
    // an added or dropped draw changes all later runs of a given seed.
    std::mt19937 random(seed);
    CContentReader reader(1, 1);
    CContentLoader loader(1, 1);
    const std::string path = scratchFolder + "\\fuzz.kvo";
    const auto start = std::chrono::steady_clock::now();
    // KUVO_FUZZ_FROM=n (traced runs): the runs before n draw their numbers but do not run.
    const char* fromText = trace ? std::getenv("KUVO_FUZZ_FROM") : nullptr;
    const int from = fromText ? std::atoi(fromText) : 0;
    for (int i = 0; i < iterations; ++i) {
        std::vector<uint8_t> bytes = seeds[random() % seeds.size()];
        Mutate(bytes, random);
        const int depths[4] = {8, 16, 32, 2};
        const int depth = depths[random() % 4];
        const int progressive = int(random() % 2);
        const auto t0 = std::chrono::steady_clock::now();
        kvResult r;
        std::string how;
        int mode = i % 10;
        // KUVO_FUZZ_ONLY=whole|streamed|file (traced runs): every run of that kind.
        if (const char* only = trace ? std::getenv("KUVO_FUZZ_ONLY") : nullptr) {
            mode = std::string(only) == "whole" ? 0 : std::string(only) == "streamed" ? 7 : 9;
        }
        if (i < from) {
            // Must match the draws made below: none for whole, one for the feed's seed, and for
            // file six rounds of four rectangle and two point numbers, which make 36.
            const int draws = mode < 7 ? 0 : mode < 9 ? 1 : 36;
            for (int k = 0; k < draws; ++k) random();
            continue;
        }
        if (trace) {
            std::fprintf(stderr, "run %d mode %d depth %d progressive %d size %zu\n", i, mode, depth,
                         progressive, bytes.size());
            std::fflush(stderr);
            // The input of the run before is kept as well, since the reader is shared and a fault
            // may come from what that run left; replay can load both in turn.
            MoveFileExA((scratchFolder + "\\last-run.kvo").c_str(),
                        (scratchFolder + "\\prev-run.kvo").c_str(), MOVEFILE_REPLACE_EXISTING);
            WriteFileBytes(scratchFolder + "\\last-run.kvo", bytes.data(), bytes.size());
        }
        // Traced runs validate the heaps, so that a damaging run is found where it happens.
        auto check = [&](const char* where) {
            if (!trace) return;
            HANDLE heaps[64];
            const DWORD n = GetProcessHeaps(64, heaps);
            for (DWORD k = 0; k < n && k < 64; ++k) {
                if (!HeapValidate(heaps[k], 0, nullptr)) {
                    std::fprintf(stderr, "heap damaged in run %d %s\n", i, where);
                    std::fflush(stderr);
                    std::abort();
                }
            }
        };
        if (mode < 7) {
            how = "whole";
            reader.Free();
            check("after Free");
            r = LoadWhole(reader, bytes, depth, progressive);
            if (r == kOk && !reader.IsEmpty()) {
                // The second load goes into the finished reader without Free; it has to succeed
                // and leave the same pixels.
                const uint64_t before = Signature(reader);
                if (LoadWhole(reader, bytes, depth, progressive) != kOk || Signature(reader) != before) {
                    report.problems.push_back("run " + std::to_string(i) +
                                              ": a load after completion changed the image");
                }
            }
        } else if (mode < 9) {
            how = "streamed";
            Download d = FeedLoader(loader, bytes, depth, progressive, random(), 4096, false);
            r = d.exitCode;
            if (r == kWorkerRunning)
                report.problems.push_back("run " + std::to_string(i) + ": the loader hung");
            loader.Free();
        } else {
            how = "file";
            WriteFileBytes(path, bytes.data(), bytes.size());
            reader.Free();
            r = reader.LoadFile(path.c_str(), depth, 1);
            for (int k = 0; k < 6; ++k) {
                // Left and top are -50 to 149, right and bottom 0 to 399, so a rectangle can be
                // inverted or lie off a small image.
                const RECT a{LONG(random() % 200) - 50, LONG(random() % 200) - 50, LONG(random() % 400),
                             LONG(random() % 400)};
                reader.LoadTileNear(CPointD{double(random() % 300) - 100, double(random() % 300) - 100});
                reader.LoadTilesInRects(a, RECT{});
            }
            reader.LoadAllTiles();
            reader.Free();
        }
        check("after the run");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        report.slowestRun = std::max(report.slowestRun, seconds);
        ++report.runs;
        ++report.results[r];
        if (!KnownCodes().count(r) && r != kWorkerRunning) {
            report.problems.push_back("run " + std::to_string(i) + " (" + how + "): unexpected result " +
                                      Hex(r));
        }
    }
    reader.Free();
    DeleteFileA(path.c_str());
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) {
        // The peak of the process since its start, not of these runs alone.
        report.peakCommit = counters.PeakPagefileUsage;
    }
    return report;
}

}  // namespace kuvo::viewer::kit
