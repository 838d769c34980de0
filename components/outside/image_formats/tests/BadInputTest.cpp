// Damaged and hostile files give a clear result code and no image; none crashes a component or
// makes it take memory by what a header claims (the limits of common/ImageFormat.h).
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "FormatTestSupport.h"
#include "Mutator.h"

namespace {

using kuvo::ComPtr;
using namespace kuvo::testing;

// Opens the file, reads its header and image 0; the first failure or 0. The preview must fail or
// succeed alike.
kvResult Import(kvIFileManager* files, const std::string& path) {
    ComPtr<kvIImporter> importer;
    kvResult r = files->OpenImporter(path.c_str(), 0, importer.Put());
    if (kuvo::Failed(r)) return r;
    r = importer->ParseHeader();
    ComPtr<kvIImage> image, preview;
    if (kuvo::Succeeded(r)) r = importer->GetImage(0, image.Put());
    const kvResult p = importer->GetPreview(preview.Put());
    EXPECT_EQ(kuvo::Failed(p), kuvo::Failed(r)) << path;
    if (kuvo::Succeeded(r)) {
        int32_t w = 0, h = 0;
        image->GetWidth(&w);
        image->GetHeight(&h);
        EXPECT_TRUE(w > 0 && h > 0 && int64_t(w) * h <= (int64_t(1) << 28)) << path;
    }
    return r;
}

TEST(FormatBadInput, DamagedFilesGiveTheirCode) {
    kvIFileManager* files = SuiteFileManager();
    ASSERT_TRUE(files);
    struct Case {
        const char* file;
        kvResult result;
    } cases[] = {
        {"truncated.jpg", kuvo::kMoreData},
        {"marker_in_data.jpg", kuvo::kFail},
        {"huge.jpg", kuvo::kOutOfMemory},
        {"zero_width.jpg", kuvo::kFail},
        {"not_jpeg.jpg", kuvo::kFail},
        {"empty.jpg", kuvo::kMoreData},
        {"truncated.bmp", kuvo::kMoreData},
        {"huge.bmp", kuvo::kOutOfMemory},
        {"zero_width.bmp", kuvo::kFail},
        {"bad_bits.bmp", kuvo::kUnsupportedVersion},
        {"not_bmp.bmp", kuvo::kFail},
        {"truncated.png", kuvo::kMoreData},
        {"bad_crc.png", kuvo::kChecksumMismatch},
        {"huge.png", kuvo::kOutOfMemory},
        {"zero_width.png", kuvo::kFail},
        {"bad_zlib.png", kuvo::kFail},
        {"tiny_data.png", kuvo::kFail},  // 1 GiB of pixels promised by 1000 bytes
        {"good_lzw.gif", kuvo::kOk},
        {"bad_lzw.gif", kuvo::kFail},
        {"short_lzw.gif", kuvo::kFail},
        {"code_size.gif", kuvo::kFail},
        {"huge.gif", kuvo::kOutOfMemory},
        {"zero_screen.gif", kuvo::kFail},
        {"truncated.gif", kuvo::kMoreData},
        {"strip_past_end.tif", kuvo::kMoreData},
        {"truncated.tif", kuvo::kMoreData},
        {"huge.tif", kuvo::kOutOfMemory},
        {"zero_width.tif", kuvo::kFail},
        {"directory_loop.tif", kuvo::kOk},
        {"bigtiff.tif", kuvo::kUnsupportedVersion},
        {"missing.png", kuvo::kIOError},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(uint32_t(Import(files, BadDir() + c.file)), uint32_t(c.result))
            << "case " << i << ": " << c.file;
    }
}

// A few hundred mutated copies of the good photographs, each through its importer: every answer
// is an image or one of the codes the components give for bad files.
TEST(FormatBadInput, MutatedFilesNeverCrash) {
    kvIFileManager* files = SuiteFileManager();
    ASSERT_TRUE(files);
    ScratchDir scratch("fuzz");
    const std::set<kvResult> allowed = {kuvo::kOk,
                                        kuvo::kFail,
                                        kuvo::kOutOfMemory,
                                        kuvo::kMoreData,
                                        kuvo::kUnsupportedVersion,
                                        kuvo::kChecksumMismatch};
    const char* seeds[] = {"baseline.jpg", "progressive.jpg", "bmp24.bmp", "bmp8_rle.bmp",
                           "rgb.tif",      "lzw.tif",         "alpha.png", "palette.gif"};
    std::mt19937 random(16);
    int accepted = 0, refused = 0;
    for (const char* seed : seeds) {
        const std::vector<uint8_t> good = ReadBytes(InputDir() + seed);
        ASSERT_FALSE(good.empty()) << seed;
        const std::string extension = std::string(seed).substr(std::string(seed).rfind('.'));
        for (int i = 0; i < 40; ++i) {
            const std::string path = scratch.File("m" + std::to_string(i) + extension);
            ASSERT_TRUE(WriteBytes(path, kuvo::fuzz::Mutate(good, random)));
            const kvResult r = Import(files, path);
            EXPECT_TRUE(allowed.count(r)) << seed << " mutant " << i << ": 0x" << std::hex << uint32_t(r);
            (r == kuvo::kOk ? accepted : refused)++;
        }
    }
    // Both kinds occur: the run reaches the decoders, not only the header checks.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
