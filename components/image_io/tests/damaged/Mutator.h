#pragma once
// Damaged copies of native panorama files for the reader tests and the long-run fuzzer: seeds
// written by the suite's own document writer (every form the exporters produce), and mutations
// of them that an attacker or a broken transfer would make.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kuvo::damaged {

struct Seed {
    std::string name;
    std::vector<uint8_t> bytes;
    bool gold;  // archive and editable form: read by the archive importer
};

// Distributable JPEG (baseline and progressive), tiled distributable with plain and sealed DIB
// tiles, archive and editable files; all with a hot spot with region runs and a media record.
std::vector<Seed> MakeSeeds();

// One mutation of a seed, chosen by the generator; what says which (for the failure message).
// Mutations: bit flips; a byte, 16- or 32-bit field set to a telling value; truncation; a header
// field changed with the header's checksum made valid again; a stored bitmap header (in the
// clear: tile and image blocks) changed; a tile-table entry changed.
std::vector<uint8_t> Mutate(const Seed& seed, std::mt19937& random, std::string* what);

}  // namespace kuvo::damaged

struct kvIFileManager;

namespace kuvo::damaged {

// What a host sees reading a file: the open (header), the whole image, the preview, and the time
// the three took.
struct Outcome {
    int32_t open = 0, image = 0, preview = 0;
    double seconds = 0;
};
Outcome ReadAsHost(::kvIFileManager* manager, const std::string& path, bool gold);

// The process's peak committed memory so far, in bytes.
size_t PeakMemory();

}  // namespace kuvo::damaged
