// A scene writes its images, edited sources, parameters and metadata to an enciphered scene file
// and reads them back byte for byte on its next use; a file that cannot be read keeps the scene
// swapped out, refusing changes, and is never written over.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "UndoTestSupport.h"
#include "basic/simple/TagData.h"
#include "basic/stream/input/DecipherInputStream.h"
#include "basic/stream/input/FileInputStream.h"

namespace kuvo::testing {
namespace {

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class SceneFile : public UndoFixture {
protected:
    // A top-down BGRA and a bottom-up 24-bit kind image (odd width: padded rows), a metadata
    // list with two children and a plain node, one parameter and an edited source in slot 1.
    void Fill() {
        scene = OpenScene();
        ComPtr<kvIImage> sphere(PatternImage(33, 17, kFormatBGRA, true, 1));
        ComPtr<kvIImage> cube(PatternImage(31, 9, kFormat24BG, false, 2));
        ASSERT_EQ(scene->SetKindImage(kImageSphere, sphere.Get()), kOk);
        ASSERT_EQ(scene->SetKindImage(kCube, cube.Get()), kOk);
        ASSERT_EQ(scene->SetCurrentKind(kCube), kOk);
        ComPtr<kvIProperty> list(PropertyNodeList(FourCC("exif")));
        ComPtr<kvIProperty> a(PropertyNodeUInt32(FourCC("isoa"), 400));
        ComPtr<kvIProperty> b(PropertyNodeString(FourCC("make"), "Maker"));
        list->AddChild(a.Get());
        list->AddChild(b.Get());
        ASSERT_EQ(scene->SetMetaData(FourCC("exif"), list.Get()), kOk);
        ComPtr<kvIProperty> plain(PropertyNodeBinary(FourCC("invp"), "12345", 5));
        ASSERT_EQ(scene->SetMetaData(FourCC("invp"), plain.Get()), kOk);
        const uint32_t radius = 0x01020304;
        ASSERT_EQ(scene->SetSetting(FourCC("rads"), &radius, sizeof radius), kOk);
        ComPtr<kvIImage> pristine(PatternImage(16, 8, kFormatBGRA, true, 3));
        source = new PixelSource(pristine.Get());
        ASSERT_EQ(scene->SetSourceImage(1, source), kOk);
        // The source's image edited in place, bracketed as a filter does it.
        ComPtr<kvIImage> full;
        source->GetImage(full.Put());
        scene->BeginChange(kChangeSourceImage, 1);
        ImagePixmap(full.Get()).GetPixelAddress(5, 5)[0] ^= 0xFF;
        scene->EndChange(kChangeSourceImage, 1, 1);
        edited = PixelBytes(full.Get());
        sphereBytes = KindBytes(scene, kImageSphere);
        cubeBytes = KindBytes(scene, kCube);
    }
    void TearDown() override {
        if (scene) scene->Release();
        if (source) source->Release();
        UndoFixture::TearDown();
    }
    std::string Location() const { return folder_.Path() + "scene_.tmp"; }

    PlainScene* scene = nullptr;
    PixelSource* source = nullptr;
    std::vector<uint8_t> edited, sphereBytes, cubeBytes;
};

TEST_F(SceneFile, ASavedSceneReadsBackByteForByteAndDeletesItsFile) {
    Fill();
    ASSERT_EQ(scene->Save(Location().c_str()), kOk);
    ASSERT_TRUE(FileExists(Location()));
    EXPECT_EQ(source->unloads, 1);

    // Enciphered with the scene's stamp: the root tag is not readable as it stands, and a
    // decipher with another key gives no document.
    const std::vector<uint8_t> stored = ReadFileBytes(Location());
    ASSERT_GE(stored.size(), 8u);
    EXPECT_NE(std::memcmp(stored.data(), "KVRT", 4), 0);
    {
        FileInputStream file(URL(Location().c_str()));
        DecipherInputStream in(&file, 0x12345678, 0x9ABCDEF0);
        TagDocument document(FourCC("KVRT"));
        EXPECT_FALSE(document.Read(&in) && document.GetRoot()->GetTag() == FourCC("KVRT") &&
                     document.FindChild(FourCC("proj"), 0));
    }

    // The next use reads it back: kinds, current kind, pixels, metadata, parameter, edit.
    uint32_t count = 0, current = 0;
    ASSERT_EQ(scene->GetKindCount(&count), kOk);
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(FileExists(Location()));
    scene->GetCurrentKind(&current);
    EXPECT_EQ(current, kCube);
    EXPECT_EQ(KindBytes(scene, kImageSphere), sphereBytes);
    EXPECT_EQ(KindBytes(scene, kCube), cubeBytes);
    ComPtr<kvIImage> cube;
    ASSERT_EQ(scene->GetKindImage(kCube, cube.Put()), kOk);
    uint8_t topDown = 1;
    uint32_t format = 0;
    cube->IsTopDown(&topDown);
    cube->GetFormat(&format);
    EXPECT_EQ(topDown, 0);
    EXPECT_EQ(format, kFormat24BG);

    uint32_t value = 0, size = 0;
    ASSERT_EQ(scene->GetSettingSize(FourCC("rads"), &size), kOk);
    EXPECT_EQ(size, 4u);
    scene->GetSetting(FourCC("rads"), &value);
    EXPECT_EQ(value, 0x01020304u);

    ComPtr<kvIProperty> list, child, plain;
    ASSERT_EQ(scene->GetMetaData(FourCC("exif"), list.Put()), kOk);
    uint32_t children = 0, type = 0, iso = 0;
    list->CountChildren(0, &children);
    ASSERT_EQ(children, 2u);
    ASSERT_EQ(list->GetChild(0, 0, child.Put()), kOk);
    child->GetType(&type);
    child->GetData(&iso);
    EXPECT_EQ(type, FourCC("ui32"));
    EXPECT_EQ(iso, 400u);
    ASSERT_EQ(scene->GetMetaData(FourCC("invp"), plain.Put()), kOk);
    char text[6] = {};
    plain->GetData(text);
    EXPECT_STREQ(text, "12345");

    ComPtr<kvIImageSource> back;
    ASSERT_EQ(scene->GetSourceImage(1, back.Put()), kOk);
    uint8_t flag = 0;
    back->GetFlag(&flag);
    EXPECT_EQ(flag, 1);
    ComPtr<kvIImage> full;
    back->GetImage(full.Put());
    EXPECT_EQ(PixelBytes(full.Get()), edited);
}

// The file as written, its key and the pixels of two of its records, left for a reader written in
// Python with a cipher of its own (check_scene_file.py), which knows what Fill stored.
TEST_F(SceneFile, AFileIsLeftWithItsKeyForTheOutsideReader) {
    Fill();
    ASSERT_EQ(scene->Save(Location().c_str()), kOk);
    CreateDirectoryA(KUVO_UNDO_CHECK_DIR, nullptr);
    ASSERT_TRUE(CopyFileA(Location().c_str(), KUVO_UNDO_CHECK_DIR "scene_.tmp", FALSE));
    const uint64_t key = scene->FileKey();
    char words[32];
    std::snprintf(words, sizeof words, "%08x %08x\n", unsigned(uint32_t(key)), unsigned(uint32_t(key >> 32)));
    std::ofstream(KUVO_UNDO_CHECK_DIR "scene_key.txt") << words;
    // Top-down and without row padding: the pixel memory is the rows, top row first.
    WriteFileBytes(KUVO_UNDO_CHECK_DIR "scene_vsph.bin", sphereBytes);
    WriteFileBytes(KUVO_UNDO_CHECK_DIR "scene_slot1.bin", edited);
}

// Pixels are kept as the image holds them, whatever their depth: pixels below a byte (rows that
// end inside a byte), 16-bit words, palette indices (the palette itself is not kept), either row
// order.
TEST_F(SceneFile, KindImagesOfEveryDepthReadBackByteForByte) {
    struct Case {
        PixelFormat format;
        int32_t width;
        bool topDown;
    };
    const Case cases[] = {{kFormat1, 13, true},    {kFormat4, 7, false},   {kFormat8, 5, true},
                          {kFormatL565, 9, false}, {kFormatL555, 3, true}, {kFormatARGB, 2, false}};
    scene = OpenScene();
    std::vector<std::vector<uint8_t>> stored;
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const int32_t bits = PixelFormatBits(c.format);
        ComPtr<PaletteObject> palette(bits <= 8 ? new PaletteObject(new Palette(1u << bits, nullptr))
                                                : nullptr);
        ComPtr<kvIImage> image(PatternImage(c.width, 6, c.format, c.topDown, i, palette.Get()));
        ASSERT_EQ(scene->SetKindImage(FourCC("k000") + i, image.Get()), kOk) << i;
        stored.push_back(PixelBytes(image.Get()));
        ASSERT_FALSE(stored.back().empty()) << i;
    }
    ASSERT_EQ(scene->Save(Location().c_str()), kOk);
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        ComPtr<kvIImage> image;
        ASSERT_EQ(scene->GetKindImage(FourCC("k000") + i, image.Put()), kOk) << i;
        ImagePixmap view(image.Get());
        EXPECT_EQ(view.GetFormat(), cases[i].format) << i;
        EXPECT_EQ(view.GetWidth(), cases[i].width) << i;
        EXPECT_EQ(view.GetHeight(), 6) << i;
        EXPECT_EQ(view.IsTopDown(), cases[i].topDown) << i;
        EXPECT_EQ(PixelBytes(image.Get()), stored[i]) << i;
    }
}

TEST_F(SceneFile, AnEmptySceneWritesOnlyTheRootAndSavingTwiceReadsTheFirstFileBack) {
    scene = OpenScene();
    ASSERT_EQ(scene->Save(Location().c_str()), kOk);
    {
        FileInputStream file(URL(Location().c_str()));
        // Not the scene's key, but an empty root is all there is: 5 header bytes and padding.
        EXPECT_LE(file.GetSize(), 16);
    }
    const std::string second = folder_.Path() + "second_.tmp";
    ASSERT_EQ(scene->Save(second.c_str()), kOk);
    EXPECT_FALSE(FileExists(Location()));
    EXPECT_TRUE(FileExists(second));
    uint32_t count = 9;
    scene->GetKindCount(&count);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(FileExists(second));
}

TEST_F(SceneFile, ADamagedFileKeepsTheSceneSwappedOutRefusingChangesAndIsNeverOverwritten) {
    Fill();
    ASSERT_EQ(scene->Save(Location().c_str()), kOk);
    const std::vector<uint8_t> good = ReadFileBytes(Location());
    std::vector<uint8_t> damaged(good.begin(), good.begin() + ptrdiff_t(good.size() / 2));
    WriteFileBytes(Location(), damaged);

    uint32_t count = 9;
    EXPECT_EQ(scene->GetKindCount(&count), kOk);
    EXPECT_EQ(count, 0u);  // answers from the empty state
    ComPtr<kvIImage> image(PatternImage(4, 4, kFormatBGRA, true, 9));
    EXPECT_LT(scene->SetKindImage(kImageSphere, image.Get()), 0);
    const uint32_t v = 7;
    EXPECT_LT(scene->SetSetting(FourCC("rads"), &v, 4), 0);
    EXPECT_LT(scene->SetMetaData(FourCC("invp"), nullptr), 0);
    // A swap-out now must not write the empty scene over the only copy of its data.
    const std::string other = folder_.Path() + "other_.tmp";
    EXPECT_LT(scene->Save(other.c_str()), 0);
    EXPECT_FALSE(FileExists(other));
    EXPECT_EQ(ReadFileBytes(Location()), damaged);

    // Mended, the file is read on the next use as if nothing had happened.
    WriteFileBytes(Location(), good);
    scene->GetKindCount(&count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(KindBytes(scene, kImageSphere), sphereBytes);
    EXPECT_FALSE(FileExists(Location()));
}

TEST_F(SceneFile, AFailedWriteLeavesTheSceneLoadedWithAllItsData) {
    Fill();
    EXPECT_LT(scene->Save((folder_.Path() + "missing\\scene_.tmp").c_str()), 0);
    EXPECT_EQ(source->unloads, 0);
    EXPECT_EQ(KindBytes(scene, kImageSphere), sphereBytes);
    uint32_t count = 0;
    scene->GetMetaDataCount(&count);
    EXPECT_EQ(count, 2u);
}

}  // namespace
}  // namespace kuvo::testing
