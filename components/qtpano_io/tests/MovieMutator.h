#pragma once
// Mutations of a good movie file for the fuzz runs: flipped bytes, 32-bit fields set to edge
// values (mostly where atom sizes, counts and offsets live), cuts and copied runs.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "QTPanoClasses.h"
#include "QTPanoFixture.h"

namespace kuvo::qtpanotest {

class MovieMutator {
public:
    MovieMutator(std::vector<uint8_t> good, uint32_t seed) : good_(std::move(good)), random_(seed) {
        // Every position that looks like an atom header (a size, then four letters).
        for (size_t i = 0; i + 8 <= good_.size(); ++i) {
            bool letters = true;
            for (size_t k = 4; k < 8 && letters; ++k)
                letters = (good_[i + k] >= 'a' && good_[i + k] <= 'z') || good_[i + k] == ' ';
            if (letters) headers_.push_back(i);
        }
    }

    std::vector<uint8_t> Next() {
        std::vector<uint8_t> b = good_;
        int edits = 1 + int(random_() % 4);
        for (int e = 0; e < edits; ++e) Mutate(b);
        return b;
    }

private:
    void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
        if (at + 4 > b.size()) return;
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    }
    uint32_t EdgeValue(uint32_t old) {
        const uint32_t values[] = {0,  1,          7,           8,           16,     19,
                                   20, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFF, 0x10000};
        switch (random_() % 4) {
            case 0:
                return old + 1;
            case 1:
                return old - 1;
            case 2:
                return old * 2 + 1;
            default:
                return values[random_() % (sizeof values / sizeof values[0])];
        }
    }
    void Mutate(std::vector<uint8_t>& b) {
        if (b.size() < 16) return;
        switch (random_() % 6) {
            case 0:
            case 1: {  // a field just after an atom header: sizes, versions, counts, offsets
                size_t at = headers_[random_() % headers_.size()] + 4 * (random_() % 8);
                uint32_t old = at + 4 <= b.size() ? uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 |
                                                        uint32_t(b[at + 2]) << 8 | b[at + 3]
                                                  : 0;
                Put32(b, at, EdgeValue(old));
                break;
            }
            case 2:  // a random byte
                b[random_() % b.size()] ^= uint8_t(1u << (random_() % 8));
                break;
            case 3:  // several random bytes
                for (int i = 0; i < 8; ++i) b[random_() % b.size()] = uint8_t(random_());
                break;
            case 4:  // cut
                b.resize(random_() % b.size());
                break;
            default: {  // a run copied over another place
                size_t from = random_() % b.size(), to = random_() % b.size();
                size_t n = std::min<size_t>({size_t(1 + random_() % 64), b.size() - from, b.size() - to});
                std::memmove(&b[to], &b[from], n);
                break;
            }
        }
    }

    std::vector<uint8_t> good_;
    std::mt19937 random_;
    std::vector<size_t> headers_;
};

// One mutated movie through the importer: every answer must be a result code.
struct FuzzTally {
    int runs = 0, parsed = 0, previews = 0, unexpected = 0;
};

inline void ImportOnce(const std::string& path, FuzzTally& tally) {
    ++tally.runs;
    ComPtr<QTPanoImporter> importer(new QTPanoImporter());
    kvResult r = importer->OpenFile(path.c_str(), false);
    int32_t count = 0;
    kvResult parse = importer->HasImage(&count);
    if (parse == kOk) {
        ++tally.parsed;
        if (count != 6) ++tally.unexpected;
        for (int i = 0; i < 6; ++i) {
            ComPtr<kvIImage> face;
            if (importer->GetImage(i, face.Put()) != kOk || !face) ++tally.unexpected;
        }
    } else if (parse != kFail) {
        ++tally.unexpected;
    }
    ComPtr<kvIImage> preview;
    kvResult p = importer->GetPreview(preview.Put());
    if (p == kOk)
        ++tally.previews;
    else if (p != kFail)
        ++tally.unexpected;
    if (r != kOk) ++tally.unexpected;
}

}  // namespace kuvo::qtpanotest
