// The ten scene-type libraries as the host meets them at start-up: one export, one class in the
// factory, the version resource, the plug-in information and the registration description
// (category, type entry, slots with their bitmaps and labels, accepted kinds and file types),
// merged by category code as the workspace merges them.
#include <string>
#include <vector>

#include "SceneTestSupport.h"

namespace kuvo::testing {
namespace {

// One row per library, holding the values its constructor should register. They are written out
// again here because the class identifiers sit in unnamed namespaces inside the plug-in sources,
// so a change there must be repeated in this table.
struct Registration {
    const char* library;
    GUID classId;
    const char* pluginName;
    uint32_t category;
    const char* categoryName;
    uint8_t flag;
    uint32_t type;
    const char* typeName;
    // One label per slot, so the size is also the expected slot count: {""} means one unlabelled
    // slot, not none.
    std::vector<const char*> labels;
    // Compared element by element with what the scene reports, so order matters here and in
    // fileTypes; an empty list means the scene must report no codes.
    std::vector<uint32_t> kinds;
    std::vector<uint32_t> fileTypes;
};

// Row order matters beyond the loop: the merged type lists at the end of the first test follow it.
// Cube strip comes before cube faces, which gives {'cbst', 'cube'}, and the fisheye rows run from
// one shot to three.
const std::vector<Registration>& Table() {
    static const std::vector<Registration> table = {
        {"kvo_source",
         KUVO_GUID(0xCB866198, 0x3785, 0x46EA, 0x9B, 0x4D, 0x97, 0x95, 0x49, 0x59, 0x24, 0x51),
         "Kuvo Images",
         FourCC("kuvo"),
         "Kuvo Images",
         1,
         FourCC("kuvo"),
         "Kuvo Images",
         {""},
         {FourCC("kuvo")},
         {}},
        {"flat_source",
         KUVO_GUID(0xA9DA6475, 0xB63B, 0x4023, 0xBA, 0x99, 0x22, 0x2C, 0xDA, 0xCC, 0xE9, 0x90),
         "Flat Images",
         FourCC("flat"),
         "Flat Images",
         1,
         FourCC("flat"),
         "1-Shot Flat Images",
         {""},
         {FourCC("flat")},
         {}},
        {"qtcubic_source",
         KUVO_GUID(0x8E854CA5, 0x79ED, 0x4DD5, 0x81, 0x3B, 0x09, 0x35, 0xF0, 0x8D, 0xBD, 0x6E),
         "QuickTime Cubic Panorama",
         FourCC("qtim"),
         "QuickTime",
         1,
         FourCC("qtcp"),
         "QuickTime Cubic Panorama",
         {""},
         {},
         {FourCC("mov ")}},
        {"bubble_source",
         KUVO_GUID(0xF8527F99, 0xFE50, 0x43B8, 0x9B, 0x2A, 0xAB, 0x39, 0xC8, 0x75, 0x4E, 0x3E),
         "Bubble",
         FourCC("bubl"),
         "Bubble",
         1,
         FourCC("bubl"),
         "Bubble",
         {""},
         {FourCC("flat")},
         {}},
        {"cube_strip_source",
         KUVO_GUID(0x7A075012, 0x95D3, 0x4B22, 0x8B, 0x0E, 0xA2, 0xE2, 0x3A, 0xBD, 0x5F, 0x68),
         "Cube Strip",
         FourCC("cube"),
         "Cubes",
         1,
         FourCC("cbst"),
         "Cube Strip",
         {""},
         {FourCC("flat")},
         {}},
        {"equirect_source",
         KUVO_GUID(0xC93D8915, 0xDAF1, 0x4E6D, 0xB1, 0xFB, 0xC7, 0x2A, 0xD1, 0xFD, 0x21, 0xED),
         "Equirectangular Projection",
         FourCC("equi"),
         "Equirectangular Projection",
         1,
         FourCC("equi"),
         "Equirectangular Projection",
         {""},
         {FourCC("flat")},
         {}},
        {"cube_faces_source",
         KUVO_GUID(0x9E245801, 0x897B, 0x4B06, 0x9E, 0xCF, 0x60, 0x05, 0x7C, 0x55, 0xFB, 0xAD),
         "Cube Faces",
         FourCC("cube"),
         "Cubes",
         1,
         FourCC("cube"),
         "Cube Faces",
         {"Front", "Back", "Left", "Right", "Top", "Bottom"},
         {FourCC("flat")},
         {}},
        {"hemi1_source",
         KUVO_GUID(0xAC61F1DE, 0xB4D2, 0x4F49, 0xA9, 0x4E, 0x64, 0x71, 0x39, 0xBA, 0x8D, 0xB0),
         "Fisheye (1-Shot)",
         FourCC("fish"),
         "Fisheye",
         0,
         FourCC("fhmi"),
         "1-Shot Fisheye",
         {""},
         {FourCC("flat")},
         {}},
        {"hemi2_source",
         KUVO_GUID(0xE665C86E, 0x7AD9, 0x408D, 0x91, 0xBF, 0x31, 0x73, 0x3A, 0x2A, 0x21, 0x4D),
         "Fisheye (2-Shot)",
         FourCC("fish"),
         "Fisheye",
         0,
         FourCC("2hmi"),
         "2-Shot Fisheye",
         {"Front", "Back"},
         {FourCC("flat")},
         {}},
        {"hemi3_source",
         KUVO_GUID(0x54CB251B, 0x2665, 0x46E0, 0xB1, 0xC1, 0xF1, 0x65, 0xE1, 0xAE, 0xF8, 0x48),
         "Fisheye (3-Shot)",
         FourCC("fish"),
         "Fisheye",
         0,
         FourCC("3hmi"),
         "3-Shot Fisheye",
         {"First Hemi", "Next Hemi (Clockwise)", "Next Hemi (Clockwise)"},
         {FourCC("flat")},
         {}},
    };
    return table;
}

// Copies a counted array into a vector so that it can be compared with the table. A null pointer
// becomes an empty vector, whatever the count, which lets a scene without kinds or file types
// match {}.
std::vector<uint32_t> Codes(const uint32_t* codes, uint32_t count) {
    return codes ? std::vector<uint32_t>(codes, codes + count) : std::vector<uint32_t>();
}

// What the workspace keeps of a category: its name, flag and entries from every library.
struct MergedCategory {
    std::string name;
    uint8_t flag;
    std::vector<uint32_t> types;
};

// Each pass loads one library, checks its factory, version resource, plug-in information and
// scene-type record against the table row, then adds the category to a map that outlives the loop.
// The sharing of categories can only be checked after the last row.
TEST(SceneTypeRegistration, EveryLibraryRegistersItsCategoryTypeSlotsAndKinds) {
    std::map<uint32_t, MergedCategory> categories;
    for (const Registration& expected : Table()) {
        // Adds the library's name to any failure message below, since all rows run through the
        // same checks.
        SCOPED_TRACE(expected.library);
        SceneLibrary library(expected.library);
        ASSERT_NE(library.Factory(), nullptr);
        ASSERT_EQ(library.ClassCount(), 1u);
        EXPECT_TRUE(IsEqualGUID(library.ClassId(), expected.classId));
        // 1.002 has no exact binary form, so the comparison allows for rounding.
        EXPECT_FLOAT_EQ(library.Class()->version, 1.002f);

        // The version resource, read through the platform's version API.
        DWORD handle = 0;
        // A size of 0 would mean that the file has no version resource to read.
        DWORD size = GetFileVersionInfoSizeA(library.Path().c_str(), &handle);
        ASSERT_GT(size, 0u);
        std::vector<char> data(size);
        ASSERT_TRUE(GetFileVersionInfoA(library.Path().c_str(), 0, size, data.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        // The path "\\" asks for the root block. The pointer returned points into data, so the
        // buffer must stay alive while fixed is read.
        ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
        // Each half packs two 16-bit numbers: 0x00010000 is 1.0 and 0x00000003 is 0.3, so the file
        // version is 1.0.0.3.
        EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
        EXPECT_EQ(fixed->dwFileVersionLS, 0x00000003u);
        EXPECT_EQ(fixed->dwProductVersionLS, 0x00000003u);

        kvISceneType* scene = library.NewScene();
        ASSERT_NE(scene, nullptr);
        // The three identifiers lead to the same object.
        for (const GUID& iid : {IID_kvIUnknown, IID_kvIPlugin, IID_kvISceneType}) {
            void* out = nullptr;
            ASSERT_EQ(scene->QueryInterface(iid, &out), kOk);
            EXPECT_EQ(out, static_cast<void*>(scene));
            // A successful QueryInterface added a reference; it is given back here so that the
            // loop leaves the count as it found it.
            static_cast<kvIUnknown*>(out)->Release();
        }

        PluginInfo plugin{};
        // The caller states the record's size and hands over an empty name before the call.
        plugin.size = sizeof plugin;
        plugin.name = EmptySafeArrayString();
        ASSERT_EQ(scene->GetInfo(&plugin), kOk);
        EXPECT_EQ(plugin.name.Ansi(), expected.pluginName);
        // The 2 and the missing preferences are the last two arguments the scene constructors pass
        // to SetInfo (1, 0, 0, 2, false).
        EXPECT_EQ(plugin.version[3], 2);
        EXPECT_EQ(plugin.hasPreferences, 0u);
        plugin.name.Clear();

        SceneTypeInfo info{};
        info.name = EmptySafeArrayString();
        // One byte short of the real size, to show that a record of the wrong size is refused; the
        // correct size is set before the call that must succeed.
        info.size = sizeof info - 1;
        EXPECT_EQ(scene->GetSceneTypeInfo(&info), kInvalidArg);
        EXPECT_EQ(scene->GetSceneTypeInfo(nullptr), kNullPointer);
        info.size = sizeof info;
        ASSERT_EQ(scene->GetSceneTypeInfo(&info), kOk);
        EXPECT_EQ(info.category, expected.category);
        EXPECT_EQ(info.name.Ansi(), expected.categoryName);
        EXPECT_EQ(info.flag, expected.flag);
        EXPECT_EQ(Codes(info.imageKinds, info.imageKindCount), expected.kinds);
        EXPECT_EQ(Codes(info.fileTypes, info.fileTypeCount), expected.fileTypes);
        ASSERT_EQ(info.typeCount, 1u);
        // The type record belongs to the scene, not to info, so its icon and slot images are not
        // released here and it is read only while the scene is alive.
        const FileTypeInfo& type = info.types[0];
        EXPECT_EQ(type.type, expected.type);
        EXPECT_EQ(type.name.Ansi(), expected.typeName);
        ASSERT_NE(type.icon, nullptr);
        EXPECT_EQ(SizeOf(type.icon).width, 16);
        EXPECT_EQ(SizeOf(type.icon).height, 16);
        // This must stop the test on a mismatch, because the loop below uses the slot index on
        // expected.labels as well.
        ASSERT_EQ(type.slotCount, expected.labels.size());
        for (uint32_t i = 0; i < type.slotCount; ++i) {
            EXPECT_EQ(type.slotLabels[i].Ansi(), expected.labels[i]) << "slot " << i;
            ASSERT_NE(type.slotImages[i], nullptr) << "slot " << i;
            EXPECT_EQ(SizeOf(type.slotImages[i]).width, 73);
            // The slot drawings of the native panorama library are one row shorter than those of
            // the others.
            EXPECT_EQ(SizeOf(type.slotImages[i]).height,
                      std::string(expected.library) == "kvo_source" ? 74 : 75);
        }
        // A scene made as the workspace makes one: the type gives the slots.
        uint32_t current = 0;
        // A new scene already reports its type before one is set, but it has no slots until
        // SetSceneType creates them.
        EXPECT_EQ(scene->GetSceneType(&current), kOk);
        EXPECT_EQ(current, expected.type);
        ASSERT_EQ(scene->SetSceneType(expected.type), kOk);
        uint32_t slots = 0;
        scene->GetSourceImageCount(&slots);
        EXPECT_EQ(slots, expected.labels.size());

        kvIImage* about = nullptr;
        ASSERT_EQ(scene->GetAboutImage(&about), kOk);
        EXPECT_EQ(SizeOf(about).width, 420);
        EXPECT_EQ(SizeOf(about).height, 247);
        // GetAboutImage hands the caller a reference, unlike the images in the type record.
        about->Release();

        // The first library with a given code creates the entry; later ones overwrite its name and
        // flag and append their type.
        MergedCategory& merged = categories[info.category];
        merged.name = info.name.Ansi();
        merged.flag = info.flag;
        merged.types.push_back(type.type);
        info.name.Clear();
        // Comes last because type still points into the scene's own data.
        scene->Release();
    }
    // Libraries share categories: one fisheye category with its three entries, one for cubes.
    ASSERT_EQ(categories.size(), 7u);
    EXPECT_EQ(categories[FourCC("fish")].name, "Fisheye");
    EXPECT_EQ(categories[FourCC("fish")].flag, 0);
    // The order is the order of loading, which is the order of the table rows.
    EXPECT_EQ(categories[FourCC("fish")].types,
              (std::vector<uint32_t>{FourCC("fhmi"), FourCC("2hmi"), FourCC("3hmi")}));
    EXPECT_EQ(categories[FourCC("cube")].name, "Cubes");
    EXPECT_EQ(categories[FourCC("cube")].types, (std::vector<uint32_t>{FourCC("cbst"), FourCC("cube")}));
}

// The slot pictures are the library's 256-colour drawings read through their palettes: the
// three-shot entry's sector pictures differ from each other and are not black, and the record
// hands out the object's own arrays.
TEST(SceneTypeRegistration, SlotPicturesAreTheLibrarysBitmaps) {
    // This library is used because its one type has three slots, each with a bitmap of its own.
    SceneLibrary library("hemi3_source");
    kvISceneType* scene = library.NewScene();
    ASSERT_NE(scene, nullptr);
    SceneTypeInfo info{};
    info.size = sizeof info;
    info.name = EmptySafeArrayString();
    ASSERT_EQ(scene->GetSceneTypeInfo(&info), kOk);
    const FileTypeInfo& type = info.types[0];
    ASSERT_EQ(type.slotCount, 3u);
    std::vector<std::vector<uint8_t>> pixels;
    for (uint32_t i = 0; i < 3; ++i) {
        kvIImage* image = type.slotImages[i];
        SizeRecord size = SizeOf(image);
        uint8_t* bits = nullptr;
        int32_t rowBytes = 0;
        ASSERT_EQ(image->GetBits(&bits), kOk);
        image->GetRowBytes(&rowBytes);
        // Copies whole rows, using the row length in bytes and not the width, so any padding at
        // the row ends is included.
        pixels.emplace_back(bits, bits + size_t(rowBytes) * size_t(size.height));
        size_t lit = 0;
        for (uint8_t b : pixels.back()) lit += b != 0;
        // Counts non-zero bytes, not pixels; more than half must be non-zero, which an all-black
        // picture would fail.
        EXPECT_GT(lit, pixels.back().size() / 2) << "slot " << i;
    }
    EXPECT_NE(pixels[0], pixels[1]);
    EXPECT_NE(pixels[1], pixels[2]);
    SceneTypeInfo again{};
    again.size = sizeof again;
    again.name = EmptySafeArrayString();
    ASSERT_EQ(scene->GetSceneTypeInfo(&again), kOk);
    // Compares addresses, not contents: two calls must return the same array. The callers
    // therefore clear only the names they were given and leave the types alone.
    EXPECT_EQ(again.types, info.types);
    info.name.Clear();
    again.name.Clear();
    scene->Release();
}

}  // namespace
}  // namespace kuvo::testing
