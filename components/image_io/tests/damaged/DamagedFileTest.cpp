// Damaged native panorama files, read as a host reads them (header, whole image, preview) through
// the file manager's importer: each gives a result code, promptly and within bounded memory. The
// test runs with the platform's heap checking on, and a heap warning fails it as a crash would.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "TestSupport.h"
#include "damaged/Mutator.h"
#include "object/Result.h"
#include "runtime/Managers.h"
#include "runtime/testing/FileManagerTest.h"

namespace kuvo {
namespace {

using damaged::Outcome;

class DamagedFiles : public testing::FileManagerTest {};

// Files that once crashed the reader, corrupted its heap, ran for minutes or took gigabytes.
TEST_F(DamagedFiles, KnownHostileFilesGiveResultCodes) {
    constexpr int32_t ok = 0, failed = int32_t(0x80000000u);
    struct Case {
        const char* file;
        int32_t open, image, preview;
    } cases[] = {
        {"dib-13667.kvo", ok, failed, ok},               // a tile's bitmap 21845 rows high
        {"dib-13664.kvo", ok, failed, ok},               // a tile's bitmap -256 rows high
        {"field-04480.kvo", ok, failed, ok},             // the 32-bit section's size changed
        {"tiles-10492.kvo", ok, failed, ok},             // one tile's position in the table
        {"tile-dib-one-row-more.kvo", ok, failed, ok},   // a tile's bitmap one row taller than its tile
        {"dib-512mb-8bit-claimed.kvo", ok, failed, ok},  // a bitmap block claiming 512 MB
        {"hotspot-14711.kva", ok, failed, ok},           // a region 2^31-1 pixels wide with 16 runs
        {"hotspot-16-runs-of-2g-pixels.kvo", ok, failed, ok},
        {"jpeg-11100.kvo", ok, failed, ok},  // a JPEG frame of 65500 x 65500
        {"jpeg-11865.kvo", ok, ok, ok},      // the thumbnail's frame 16000 x 8000: no thumbnail
        {"jpeg-12607.kvo", ok, ok, ok},      // the thumbnail with 2000 extra progressive scans
    };
    const std::string dir = testing::SourceDir() + "\\components\\image_io\\tests\\hostile\\";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string name = c.file;
        const Outcome o = damaged::ReadAsHost(manager_, dir + name, name.substr(name.size() - 4) == ".kva");
        EXPECT_EQ(o.open, c.open);
        EXPECT_EQ(o.image, c.image);
        EXPECT_EQ(o.preview, c.preview);
        EXPECT_LT(o.seconds, 2.0);
    }
    EXPECT_LT(damaged::PeakMemory(), size_t(512) << 20);
}

// A few hundred mutations of every form the suite writes; each read ends with a result code
// within seconds. (The long-run fuzzer, image_io_fuzz, runs the same mutations by the thousand.)
TEST_F(DamagedFiles, MutatedFilesGiveResultCodes) {
    const std::vector<damaged::Seed> seeds = damaged::MakeSeeds();
    ASSERT_EQ(seeds.size(), 6u);
    testing::ScratchDir dir("mutated");
    std::mt19937 random(20261217);
    double slowest = 0;
    std::string slowestWhat;
    int refused = 0, total = 0;
    for (int i = 0; i < 360; ++i) {
        const damaged::Seed& seed = seeds[i % seeds.size()];
        std::string what;
        const std::vector<uint8_t> bytes = damaged::Mutate(seed, random, &what);
        const std::string path = dir.File(seed.gold ? "m.kva" : "m.kvo");
        {
            std::ofstream out(path.c_str(), std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        const Outcome o = damaged::ReadAsHost(manager_, path, seed.gold);
        ++total;
        if (o.open != kOk || o.image != kOk) ++refused;
        EXPECT_LT(o.seconds, 5.0) << what;
        if (o.seconds > slowest) {
            slowest = o.seconds;
            slowestWhat = what;
        }
    }
    std::printf("%d mutated files, %d refused; slowest %.2f s (%s); peak %zu MB\n", total, refused, slowest,
                slowestWhat.c_str(), damaged::PeakMemory() >> 20);
    EXPECT_GT(refused, 0);
    EXPECT_LT(damaged::PeakMemory(), size_t(768) << 20);
}

}  // namespace
}  // namespace kuvo
