/*
 * Makes damaged test input for the panorama readers and measures how a read goes. A painted
 * picture with a hot spot and a media record is saved through the document writer in several
 * forms, and the forms that could be written become the seeds. Mutate copies one seed, damages the
 * copy and describes the damage. ReadAsHost takes a path, so a caller has to put the mutated bytes
 * in a file in between. The random choices come from the caller's generator, so the same seed and
 * generator state give the same damage again.
 */
#include "damaged/Mutator.h"

// clang-format off
#include <windows.h>
#include <psapi.h>  // needs windows.h first
// clang-format on

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>

#include "bubble/Document.h"
#include "runtime/ImageInterface.h"
#include "runtime/Managers.h"

namespace kuvo::damaged {
namespace {

// Fills the picture from fixed formulas, so each run starts from the same pixels. The first two
// channels wrap at 256 (x = 37 gives 260, stored as 4), while the third stays between 28 and 228
// and needs no clamping.
CDib& Paint(CDib& image, int width, int height) {
    BITMAPINFOHEADER h{};
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = 24;
    image.Create(h, nullptr, nullptr, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.PixelAt(x, y);
            p[0] = uint8_t(x * 7 + 1);
            p[1] = uint8_t(y * 5 + 1);
            p[2] = uint8_t(128 + 100 * std::sin(x * 0.1) * std::cos(y * 0.07));
        }
    return image;
}

// Builds a document in memory and saves it with the given form, coding and quality. When Save does
// not return 1 the seed keeps its name but has no bytes, which is how MakeSeeds recognises a form
// to drop.
Seed Write(const char* name, uint16_t signature, int segment, int coding, int quality) {
    CDib image(true);
    Paint(image, 256, 512);
    CBubGold doc;
    doc.SetImage(image, nullptr);
    BubbleHeader& h = doc.Header();
    h.signature = signature;
    h.segmentCode = uint8_t(segment);
    std::strcpy(h.name, "Harbour");
    h.horizontalFov = 90;
    auto spot = std::make_unique<HotSpot>();
    spot->kind = 2;
    spot->name = "door;next";
    spot->region1 = {40, 40, 80, 60};
    spot->SetFormat(2);
    spot->StoreFormat(3);
    doc.HotSpots().push_back(std::move(spot));
    doc.Media(0).reset(new MediaItem);
    doc.Media(0)->type = 3;
    doc.Media(0)->name = "sea.wav";
    doc.MakeThumbnail(1);
    CMemFile out;
    Seed seed{name, {}, signature == kGoldSignature};
    if (doc.Save(out, 32, coding, quality) == 1) seed.bytes.assign(out.Data(), out.Data() + out.GetLength());
    return seed;
}

// Values that cross a reader's limits: zero, one, signs, powers of two and their neighbours.
uint32_t Telling(std::mt19937& random) {
    static const uint32_t values[] = {
        0,          1,           2,           3,           7,          8,     255,   256,
        1023,       1024,        32767,       32768,       65535,      65536, 21845, 0x7FFF0000,
        0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x00FFFFFF, 16000, 8192,  0x10000000};
    return values[random() % (sizeof(values) / sizeof(values[0]))];
}

// Writes the low bytes of value in little-endian order and stops at the end of the buffer, so the
// size never changes. With value 0x12345678 and width 2 at offset 10, byte 10 becomes 0x78 and
// byte 11 becomes 0x56.
void Put(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width && at + i < bytes.size(); ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

// Header field offsets of both forms (every 16- and 32-bit field below 464 bytes).
size_t HeaderField(std::mt19937& random, int* width) {
    // Half of the draws take a 32-bit field. The rest take a 16-bit one, and half of those get
    // width 1, so that only the field's low byte is edited.
    static const uint16_t wide[] = {8, 12, 16, 20, 24, 28, 32, 36, 372, 376, 380, 384, 416, 420, 460};
    static const uint16_t narrow[] = {2, 6, 10, 362, 364, 444, 446, 448, 450};
    if (random() & 1) {
        *width = 4;
        return wide[random() % (sizeof(wide) / sizeof(wide[0]))];
    }
    *width = random() & 1 ? 2 : 1;
    return narrow[random() % (sizeof(narrow) / sizeof(narrow[0]))];
}

// The header rewritten with a valid checksum after a field edit (distributable form only; the
// gold header's checksum is left as the edit made it).
bool Reseal(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& original) {
    // Reads the intact header to learn where it ends, lays the edited fields over it and writes it
    // out again, followed by the rest of the original file. The edit must already be in bytes,
    // which must be as long as original. On a false return bytes is left as it was passed in.
    if (original.size() < 464) return false;
    CMemFile in(const_cast<uint8_t*>(original.data()), unsigned(original.size()));
    BubbleHeader h;
    if (h.Read(in) != kOk) return false;
    const size_t end = size_t(in.GetPosition());
    std::memcpy(static_cast<BubbleHeaderFields*>(&h), bytes.data(), sizeof(BubbleHeaderFields));
    CMemFile out;
    try {
        if (!h.Write(out)) return false;
    } catch (...) {
        return false;
    }
    std::vector<uint8_t> result(out.Data(), out.Data() + out.GetLength());
    // The position after reading is limited to the file size, since an iterator past the end would
    // be invalid.
    result.insert(result.end(), original.begin() + std::min(end, original.size()), original.end());
    bytes.swap(result);
    return true;
}

// Offsets of stored bitmap headers (size field 40, one plane) in the file.
std::vector<size_t> BitmapHeaders(const std::vector<uint8_t>& bytes) {
    // Tries each byte offset, because the headers need not be aligned. The bound leaves a whole
    // 40-byte header in the file, so the field edits in Mutate stay inside it. Other data that
    // happens to show the same pattern is returned too.
    std::vector<size_t> found;
    for (size_t i = 0; i + 40 <= bytes.size(); ++i) {
        if (bytes[i] == 40 && bytes[i + 1] == 0 && bytes[i + 2] == 0 && bytes[i + 3] == 0 &&
            bytes[i + 12] == 1 && bytes[i + 13] == 0)
            found.push_back(i);
    }
    return found;
}

}  // namespace

std::vector<Seed> MakeSeeds() {
    std::vector<Seed> seeds = {
        Write("distributable-jpeg", kBubbleSignature, 0, 147, 80),
        Write("distributable-progressive", kBubbleSignature, 0, 148, 80),
        Write("tiled-dib", kBubbleSignature, 3, 101, 100),
        Write("tiled-sealed-dib", kBubbleSignature, 3, 153, 100),
        Write("archive", kGoldSignature, 0, 156, 100),
        Write("editable-tiled", kGoldSignature, 3, 157, 100),
    };
    // Empty seeds must go: Mutate takes random numbers modulo the seed's size, which would be a
    // division by zero. The list can therefore be shorter than the table above.
    seeds.erase(std::remove_if(seeds.begin(), seeds.end(), [](const Seed& s) { return s.bytes.empty(); }),
                seeds.end());
    return seeds;
}

// The seed must not be empty. A kind of damage that does not suit the seed starts over with a
// fresh draw, and that inner call then fills in what.
std::vector<uint8_t> Mutate(const Seed& seed, std::mt19937& random, std::string* what) {
    std::vector<uint8_t> bytes = seed.bytes;
    const size_t n = bytes.size();
    char text[96];
    switch (random() % 6) {
        case 0: {
            const int flips = 1 + int(random() % 8);
            // The same bit can be drawn twice and so be restored, which means the result may equal
            // the seed.
            for (int i = 0; i < flips; ++i) bytes[random() % n] ^= uint8_t(1u << (random() % 8));
            std::snprintf(text, sizeof(text), "%d bit flips", flips);
            break;
        }
        case 1: {
            const int width = 1 << (random() % 3);
            const size_t at = random() % n;
            const uint32_t v = Telling(random);
            Put(bytes, at, v, width);
            std::snprintf(text, sizeof(text), "%d bytes at %zu set to 0x%X", width, at, unsigned(v));
            break;
        }
        case 2: {
            // Keeps 0 to n - 1 bytes, so the copy is always shorter than the seed and may be
            // empty.
            const size_t keep = random() % n;
            bytes.resize(keep);
            std::snprintf(text, sizeof(text), "cut to %zu bytes", keep);
            break;
        }
        case 3: {
            int width = 4;
            const size_t at = HeaderField(random, &width);
            const uint32_t v = Telling(random);
            Put(bytes, at, v, width);
            // The field has to be set before this call, since Reseal takes the header fields from
            // the edited bytes. If it fails, the edit stays in place and the description does not
            // mention a checksum.
            const bool sealed = !seed.gold && Reseal(bytes, seed.bytes);
            std::snprintf(text, sizeof(text), "header field %zu (%d bytes) = 0x%X%s", at, width, unsigned(v),
                          sealed ? ", checksum valid" : "");
            break;
        }
        case 4: {
            std::vector<size_t> headers = BitmapHeaders(bytes);
            if (headers.empty()) return Mutate(seed, random, what);
            const size_t at = headers[random() % headers.size()];
            static const uint8_t fields[] = {4,  8,  14,
                                             16, 20, 32};  // width, height, bits, compression, size, colours
            const uint8_t field = fields[random() % sizeof(fields)];
            // The bit count becomes 1, 2, 4, 8, 16 or 32. It is written as two bytes, because four
            // would also overwrite the compression field at offset 16.
            const uint32_t v = field == 14 ? uint32_t(1u << (random() % 6)) : Telling(random);
            Put(bytes, at + field, v, field == 14 ? 2 : 4);
            std::snprintf(text, sizeof(text), "bitmap header at %zu, field %d = 0x%X", at, field,
                          unsigned(v));
            break;
        }
        default: {
            // A tile table entry: the table follows the image section's start; edit one of the
            // first 32-bit words of a section (rows, columns or a tile position).
            BubbleHeaderFields h{};
            if (n < sizeof(h)) return Mutate(seed, random, what);
            std::memcpy(&h, bytes.data(), sizeof(h));
            // The first size is widened before adding, so that the sum does not wrap at 32 bits.
            const uint64_t sections = uint64_t(h.image8Size) + h.image16Size + h.image32Size;
            if (seed.gold || h.segmentCode == 0 || sections == 0 || sections > n)
                return Mutate(seed, random, what);
            // The sections are taken to fill the end of the file. With n = 10000 and sections =
            // 6000, start is 4000 and the edited word lies between 4000 and 4252.
            const size_t start = size_t(n - sections);
            const size_t at = start + 4 * (random() % 64);
            // Half of the values are offsets within the file, which are plausible as tile
            // positions but usually wrong.
            const uint32_t v = random() & 1 ? Telling(random) : uint32_t(random() % n);
            Put(bytes, at, v, 4);
            std::snprintf(text, sizeof(text), "tile table word at %zu = 0x%X", at, unsigned(v));
            break;
        }
    }
    if (what) *what = seed.name + ": " + text;
    return bytes;
}

}  // namespace kuvo::damaged

namespace kuvo::damaged {

// The open result first holds the outcome of asking for the importer and is then replaced by that
// of OpenFile. If the open fails, image and preview keep their initial 0, so check open first.
Outcome ReadAsHost(::kvIFileManager* manager, const std::string& path, bool gold) {
    Outcome o;
    kvIImporter* importer = nullptr;
    o.open = manager->GetImporter(gold ? FourCC("kvai") : FourCC("kvoi"), &importer);
    if (!importer) return o;
    const auto start = std::chrono::steady_clock::now();
    o.open = importer->OpenFile(path.c_str(), false);
    if (o.open == kOk) {
        kvIImage* image = nullptr;
        o.image = importer->GetImage(0, &image);
        // Just the result code and the time matter here, so the picture is released at once.
        if (image) image->Release();
        kvIImage* preview = nullptr;
        o.preview = importer->GetPreview(&preview);
        if (preview) preview->Release();
    }
    // Runs after a failed open as well, and the measured time includes closing and releasing the
    // importer.
    importer->Close();
    importer->Release();
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return o;
}

// The peak covers the whole life of the process and never falls, so the cost of one read shows
// only as growth between two calls. Returns 0 when the query fails.
size_t PeakMemory() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)) ? counters.PeakPagefileUsage
                                                                                  : 0;
}

}  // namespace kuvo::damaged
