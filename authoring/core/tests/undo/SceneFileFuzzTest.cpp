// A short mutant run of the scene swap file: a few hundred damaged copies of a real swap file,
// each read back by the scene on its next use. The scene answers with result codes, keeps a file
// it cannot read and its data when it reads one; nothing throws, crashes or takes long.
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "UndoTestSupport.h"
#include "basic/simple/DesCipher.h"
#include "basic/simple/TagData.h"
#include "basic/stream/input/MemoryInputStream.h"

namespace kuvo::testing {
namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Damage as a broken disk or a hand that edits the file would make it, on the clear bytes
// (chunk headers, sizes, image records) and, now and then, on the enciphered ones.
std::vector<uint8_t> Mutate(const std::vector<uint8_t>& clear, std::mt19937& random, bool* enciphered) {
    std::vector<uint8_t> bytes = clear;
    auto at = [&](size_t width) { return size_t(random() % (bytes.size() - width + 1)); };
    static const uint32_t kTelling[] = {0,          1,          0x7F,       0x80,      0xFF,
                                        0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF0};
    *enciphered = false;
    const int count = 1 + int(random() % 3);
    for (int i = 0; i < count && bytes.size() >= 8; ++i) {
        switch (random() % 6) {
            case 0:  // a bit flipped
                bytes[at(1)] ^= uint8_t(1u << (random() % 8));
                break;
            case 1:  // a byte set to a telling value
                bytes[at(1)] = uint8_t(kTelling[random() % 9]);
                break;
            case 2: {  // a 32-bit field (a size, a count, a width) set to a telling value
                const uint32_t v = kTelling[random() % 9];
                std::memcpy(&bytes[at(4) & ~size_t(3)], &v, 4);
                break;
            }
            case 3:  // cut short, to the block
                bytes.resize(std::max<size_t>(8, at(1) & ~size_t(7)));
                break;
            case 4: {  // a stretch copied over another
                const size_t length = 1 + random() % 64;
                if (length >= bytes.size()) break;
                std::memmove(&bytes[at(length)], &bytes[at(length)], length);
                break;
            }
            default:
                *enciphered = true;  // damage after the cipher: whole blocks turn to noise
                break;
        }
    }
    return bytes;
}

class SceneFileFuzz : public UndoFixture {
protected:
    void TearDown() override {
        if (scene) scene->Release();
        if (source) source->Release();
        UndoFixture::TearDown();
    }
    PlainScene* scene = nullptr;
    PixelSource* source = nullptr;
};

TEST_F(SceneFileFuzz, DamagedSwapFilesGiveResultCodes) {
    scene = OpenScene();
    ComPtr<kvIImage> sphere(PatternImage(24, 48, kFormatBGRA, true, 1));
    ComPtr<kvIImage> cube(PatternImage(13, 7, kFormat24BG, false, 2));
    ASSERT_EQ(scene->SetKindImage(kImageSphere, sphere.Get()), kOk);
    ASSERT_EQ(scene->SetKindImage(kCube, cube.Get()), kOk);
    ComPtr<kvIProperty> list(PropertyNodeList(FourCC("exif")));
    ComPtr<kvIProperty> child(PropertyNodeString(FourCC("make"), "Maker"));
    list->AddChild(child.Get());
    ASSERT_EQ(scene->SetMetaData(FourCC("exif"), list.Get()), kOk);
    const uint32_t radius = 77;
    ASSERT_EQ(scene->SetSetting(FourCC("rads"), &radius, sizeof radius), kOk);
    ComPtr<kvIImage> pristine(PatternImage(16, 8, kFormatBGRA, true, 3));
    source = new PixelSource(pristine.Get());
    ASSERT_EQ(scene->SetSourceImage(1, source), kOk);
    const std::vector<uint8_t> sphereBytes = KindBytes(scene, kImageSphere);

    const std::string path = folder_.Path() + "fuzz_.tmp";
    ASSERT_EQ(scene->Save(path.c_str()), kOk);
    const std::vector<uint8_t> good = ReadBytes(path);
    ASSERT_EQ(good.size() % 8, 0u);
    const uint64_t key = scene->FileKey();
    const DesCipher cipher(uint32_t(key), uint32_t(key >> 32));
    std::vector<uint8_t> clear = good;
    cipher.DecipherBuffer(clear.data(), uint32_t(clear.size()));
    {
        // The clear bytes are the tree the scene wrote: the mutations work on its structure.
        MemoryInputStream in(clear.data(), clear.size());
        TagDocument document(FourCC("KVRT"));
        ASSERT_TRUE(document.Read(&in));
        ASSERT_NE(document.FindChild(FourCC("proj"), 0), nullptr);
    }

    std::mt19937 random(20261217);
    std::map<kvResult, int> results;
    int read = 0;
    double slowest = 0;
    const int kRuns = 300;
    for (int run = 0; run < kRuns; ++run) {
        bool enciphered = false;
        std::vector<uint8_t> bytes = Mutate(clear, random, &enciphered);
        if (!enciphered) {
            bytes.resize((bytes.size() + 7) & ~size_t(7));
            cipher.EncipherBuffer(bytes.data(), uint32_t(bytes.size()));
        } else {
            bytes = good;
            const size_t block = (random() % (bytes.size() / 8)) * 8;
            bytes[block + random() % 8] ^= uint8_t(1 + random() % 255);
        }
        WriteBytes(path, bytes);

        // The next use reads the file back: a result code, never a throw or a fault.
        const auto start = std::chrono::steady_clock::now();
        uint32_t count = 0;
        const kvResult r = scene->GetKindCount(&count);
        ComPtr<kvIImage> shown;
        const kvResult image = scene->GetKindImage(kImageSphere, shown.Put());
        slowest = std::max(slowest,
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ++results[image];
        EXPECT_EQ(r, kOk) << "run " << run;
        const bool loaded = GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES;
        if (loaded) {
            // Read: what it read goes out again, and the good file takes its place.
            ++read;
            ASSERT_EQ(scene->Save(path.c_str()), kOk) << "run " << run;
            WriteBytes(path, good);
            continue;
        }
        // Refused: the file stays, the scene stays swapped out and takes no change.
        const uint32_t v = 1;
        EXPECT_LT(scene->SetSetting(FourCC("rads"), &v, sizeof v), 0) << "run " << run;
        EXPECT_EQ(ReadBytes(path), bytes) << "run " << run;
        // The good file put back is read as if nothing had happened, and the scene goes out again.
        WriteBytes(path, good);
        ASSERT_EQ(scene->GetKindCount(&count), kOk) << "run " << run;
        ASSERT_EQ(count, 2u) << "run " << run;
        ASSERT_EQ(KindBytes(scene, kImageSphere), sphereBytes) << "run " << run;
        ASSERT_EQ(scene->Save(path.c_str()), kOk) << "run " << run;
    }
    // Most damage is refused; some lands where it does no harm (padding, pixels).
    EXPECT_GT(read, 0);
    EXPECT_LT(read, kRuns);
    EXPECT_LT(slowest, 2.0);
    std::printf("scene file fuzz: %d files, %d read back, %zu different answers, slowest %.3f s\n", kRuns,
                read, results.size(), slowest);
}

}  // namespace
}  // namespace kuvo::testing
