// The settings file: defaults, a full round trip, damaged files, the reading rules and safe
// saving. check_settings_file.py reads the file RoundTripKeepsEveryValue leaves behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "DataTestSupport.h"
#include "TestSupport.h"
#include "data/ProgramHelpers.h"
#include "data/Settings.h"

namespace {

using kuvo::AppSettings;
using kuvo::MakeTag;
using kuvo::OutputType;
using kuvo::OutputTypeGroup;
using kuvo::Settings;
using kuvo::String;
using kuvo::TagData;
using kuvo::TagDocument;
using kuvo::URL;
using kuvo::testing::Bytes;
using kuvo::testing::ScratchDir;

// Fills the 16 bytes with consecutive values from first, so Guid(0) holds 0 to 15 and Guid(16)
// holds 16 to 31, with no byte in common. The copy sets the bytes in memory order, so they do not
// read in the same order through the GUID's integer fields.
GUID Guid(uint8_t first) {
    GUID id;
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = uint8_t(first + i);
    std::memcpy(&id, bytes, 16);
    return id;
}

// Every value away from its default; check_settings_file.py expects exactly these.
void FillAll(AppSettings& s, const std::string& openFolder, const std::string& saveFolder) {
    s.mainWindowRect = kuvo::Rect(11, 22, 1011, 722);
    s.sceneListWidth = 321;
    s.mainWindowShowState = 3;
    // The shown flags alternate and the three positions differ, so a palette read back under its
    // neighbour's index would be noticed.
    s.paletteShown[0] = 1;
    s.paletteShown[1] = 0;
    s.paletteShown[2] = 1;
    s.palettePosition[0] = kuvo::Point(10, 20);
    s.palettePosition[1] = kuvo::Point(30, 40);
    s.palettePosition[2] = kuvo::Point(50, 60);
    // Each brush has a different diameter and hardness, so swapping the two values or the two
    // brushes shows up in the comparison.
    s.AddBrush(9, 50);
    s.AddBrush(31, 100);
    s.paintToolsWidth = 2;
    s.selectedBrush = 1;
    s.brushScrollPosition = 4;
    s.opacity = 55;
    // The three low bytes of each colour differ, so a swap of colour channels cannot go unnoticed.
    s.foregroundColor = 0x123456;
    s.backgroundColor = 0x654321;
    s.lastSceneType = MakeTag("fhmi");
    s.showPreviews = 0;
    s.fileTypeBySceneType[MakeTag("flat")] = MakeTag("jpeg");
    s.fileTypeBySceneType[MakeTag("fhmi")] = MakeTag("tif ");
    // The list of an object that was never loaded is empty, so "_a" gets index 0 and "_b" index 1.
    // Both must be added before SetCurrentSuffix(1) can point at "_b".
    s.AddSuffix("_a");
    s.AddSuffix("_b");
    s.SetCurrentSuffix(1);
    s.lastOutputChoice = 3;
    auto* group = new OutputTypeGroup("Web");
    auto* type = new OutputType("Small", "JPEG Exporter");
    type->SetSuffix("_s");
    const uint8_t quality[] = {1, 2, 3};
    type->SetSetting(MakeTag("size"), nullptr, 0);  // an empty blob survives too
    // The blob is passed with its length, since its bytes may hold any value and have no
    // terminator.
    type->SetSetting(MakeTag("qual"), quality, sizeof quality);
    group->AddType(type);
    // The group is handed over as a raw pointer and not deleted here, just like the type added to
    // it above.
    s.AddGroup(group);
    s.sceneNamePrefix = "Pano ";
    s.namesFromSourceFiles = 1;
    s.autoStitchOnLoad = 0;
    s.autoStitchForSaves = 0;
    s.combineMixer = 1;
    s.combineCount = 3;
    // Both folders must exist on disk before the settings are loaded again. Reading replaces a
    // folder that is gone with the program folder, and the comparison would then fail.
    s.openFolder = openFolder.c_str();
    s.saveFolder = saveFolder.c_str();
    // The map of manual stitchers stays empty, so the round trip also covers a map without
    // entries.
    s.preferredAutoStitchers[MakeTag("fhmi")] = Guid(0);
    s.preferredLoaders[MakeTag("jpeg")] = Guid(16);
    // A version is packed with one byte for each part, the first part highest: 0x02010000 is
    // 2.1.0.0.
    s.lastAnnouncedVersion = 0x02010000;
}

// Compares types and their settings by position, so their order counts as part of what must be
// kept. An ASSERT that fails in here leaves only this function; the calling test goes on.
void ExpectSameGroup(const OutputTypeGroup& a, const OutputTypeGroup& b) {
    EXPECT_EQ(a.GetName(), b.GetName());
    ASSERT_EQ(a.GetTypeCount(), b.GetTypeCount());
    for (uint32_t i = 0; i < a.GetTypeCount(); ++i) {
        const OutputType* x = a.GetType(i);
        const OutputType* y = b.GetType(i);
        EXPECT_EQ(x->GetName(), y->GetName());
        EXPECT_EQ(x->GetExporterName(), y->GetExporterName());
        EXPECT_EQ(x->GetSuffix(), y->GetSuffix());
        ASSERT_EQ(x->GetSettingCount(), y->GetSettingCount());
        for (uint32_t k = 0; k < x->GetSettingCount(); ++k) {
            // The id taken from x is used to look up the data on both sides, so each blob is
            // compared with the one stored under the same id, not just at the same position.
            uint32_t id = x->GetSettingId(k);
            EXPECT_EQ(id, y->GetSettingId(k));
            ASSERT_EQ(x->GetSettingSize(id), y->GetSettingSize(id));
            // An empty blob has no bytes to compare, and memcmp must not be given a null pointer
            // even for a length of zero.
            if (x->GetSettingSize(id)) {
                EXPECT_EQ(std::memcmp(x->GetSettingData(id), y->GetSettingData(id), x->GetSettingSize(id)),
                          0);
            }
        }
    }
}

// The fields are compared one by one, so a new setting has to be added here and in FillAll, or the
// round trip will not notice when it gets lost. The counts use ASSERT because the loops after them
// index both objects with the same number.
void ExpectSame(const AppSettings& a, const AppSettings& b) {
    EXPECT_EQ(a.mainWindowRect.left, b.mainWindowRect.left);
    EXPECT_EQ(a.mainWindowRect.top, b.mainWindowRect.top);
    EXPECT_EQ(a.mainWindowRect.right, b.mainWindowRect.right);
    EXPECT_EQ(a.mainWindowRect.bottom, b.mainWindowRect.bottom);
    EXPECT_EQ(a.sceneListWidth, b.sceneListWidth);
    EXPECT_EQ(a.mainWindowShowState, b.mainWindowShowState);
    for (int p = 0; p < Settings::kPaletteCount; ++p) {
        EXPECT_EQ(a.paletteShown[p], b.paletteShown[p]) << p;
        EXPECT_EQ(a.palettePosition[p], b.palettePosition[p]) << p;
    }
    ASSERT_EQ(a.GetBrushCount(), b.GetBrushCount());
    for (uint32_t i = 0; i < a.GetBrushCount(); ++i) {
        // The zeros matter because GetBrush leaves its outputs untouched when it has nothing to
        // return, which ListOperations checks.
        uint32_t d1 = 0, h1 = 0, d2 = 0, h2 = 0;
        a.GetBrush(i, &d1, &h1);
        b.GetBrush(i, &d2, &h2);
        EXPECT_EQ(d1, d2);
        EXPECT_EQ(h1, h2);
    }
    EXPECT_EQ(a.paintToolsWidth, b.paintToolsWidth);
    EXPECT_EQ(a.selectedBrush, b.selectedBrush);
    EXPECT_EQ(a.brushScrollPosition, b.brushScrollPosition);
    EXPECT_EQ(a.opacity, b.opacity);
    EXPECT_EQ(a.foregroundColor, b.foregroundColor);
    EXPECT_EQ(a.backgroundColor, b.backgroundColor);
    EXPECT_EQ(a.lastSceneType, b.lastSceneType);
    EXPECT_EQ(a.showPreviews, b.showPreviews);
    EXPECT_EQ(a.fileTypeBySceneType, b.fileTypeBySceneType);
    EXPECT_EQ(a.smru, b.smru);
    EXPECT_EQ(a.lastOutputChoice, b.lastOutputChoice);
    EXPECT_EQ(a.GetCurrentSuffix(), b.GetCurrentSuffix());
    ASSERT_EQ(a.GetSuffixCount(), b.GetSuffixCount());
    for (uint32_t i = 0; i < a.GetSuffixCount(); ++i) EXPECT_EQ(a.GetSuffix(i), b.GetSuffix(i));
    ASSERT_EQ(a.GetGroupCount(), b.GetGroupCount());
    for (uint32_t i = 0; i < a.GetGroupCount(); ++i) ExpectSameGroup(*a.GetGroup(i), *b.GetGroup(i));
    EXPECT_EQ(a.sceneNamePrefix, b.sceneNamePrefix);
    EXPECT_EQ(a.namesFromSourceFiles, b.namesFromSourceFiles);
    EXPECT_EQ(a.autoStitchOnLoad, b.autoStitchOnLoad);
    EXPECT_EQ(a.autoStitchForSaves, b.autoStitchForSaves);
    EXPECT_EQ(a.combineMixer, b.combineMixer);
    EXPECT_EQ(a.combineCount, b.combineCount);
    EXPECT_EQ(a.openFolder, b.openFolder);
    EXPECT_EQ(a.saveFolder, b.saveFolder);
    // Pointers to members let one loop compare three maps of the same type. A further map of this
    // type only needs an entry here.
    Settings::ClassMap Settings::*const maps[] = {
        &Settings::preferredAutoStitchers, &Settings::preferredManualStitchers, &Settings::preferredLoaders};
    for (auto map : maps) {
        const Settings::ClassMap& x = a.*map;
        const Settings::ClassMap& y = b.*map;
        ASSERT_EQ(x.size(), y.size());
        // Both iterators advance together and only i is tested against its end. This works because
        // the sizes were asserted equal just before.
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
            EXPECT_EQ(i->first, j->first);
            EXPECT_TRUE(kuvo::SameGuid(i->second, j->second));
        }
    }
    EXPECT_EQ(a.lastAnnouncedVersion, b.lastAnnouncedVersion);
}

// The values of an object that was never loaded.
void ExpectUnloaded(const AppSettings& s) {
    // Compares against a new object instead of listed values, so changed defaults need no change
    // here. It differs from the result of a successful load, which also fills in things such as
    // the "No Suffix" entry.
    AppSettings fresh;
    ExpectSame(fresh, s);
}

// A missing file counts as success, unlike a damaged one: Load returns true and still completes
// the settings, which is why one suffix is present here and none after a failed load.
TEST(SettingsTest, WithoutAFileTheDefaultsApply) {
    ScratchDir dir("settings-defaults");
    AppSettings s;
    EXPECT_TRUE(s.Load(URL(dir.File("Scenewright.cfg").c_str())));
    EXPECT_EQ(s.mainWindowRect.left, 0);
    EXPECT_EQ(s.mainWindowRect.top, 0);
    EXPECT_EQ(s.mainWindowRect.right, 800);
    EXPECT_EQ(s.mainWindowRect.bottom, 600);
    EXPECT_EQ(s.sceneListWidth, 200);
    EXPECT_EQ(s.opacity, 100);
    EXPECT_EQ(s.foregroundColor, 0x00FFFFFFu);
    EXPECT_EQ(s.backgroundColor, 0u);
    EXPECT_EQ(s.sceneNamePrefix, "Scene ");
    EXPECT_EQ(s.showPreviews, 1);
    EXPECT_EQ(s.autoStitchOnLoad, 1);
    // The largest 32-bit value cannot be the index of a real brush, which fits the empty brush
    // list checked below.
    EXPECT_EQ(s.selectedBrush, 0xFFFFFFFFu);
    EXPECT_EQ(s.combineCount, 2);
    EXPECT_EQ(s.smru, 10);
    EXPECT_EQ(s.mainWindowShowState, 5);
    EXPECT_EQ(s.nextSceneNumber, 1);
    // The program folder: the test program's own folder, without the trailing backslash.
    std::string exeDir = kuvo::testing::ExeDir();
    EXPECT_EQ(std::string(s.openFolder), exeDir.substr(0, exeDir.size() - 1));
    EXPECT_EQ(s.saveFolder, s.openFolder);
    ASSERT_EQ(s.GetSuffixCount(), 1u);
    EXPECT_EQ(s.GetSuffix(0), "No Suffix");
    EXPECT_EQ(s.GetCurrentSuffix(), 0u);
    EXPECT_EQ(s.GetBrushCount(), 0u);
    EXPECT_EQ(s.GetGroupCount(), 0u);
    // Loading only reads. The file comes into being with the first Save.
    EXPECT_FALSE(kuvo::testing::FileExists(dir.File("Scenewright.cfg")));
}

TEST(SettingsTest, RoundTripKeepsEveryValue) {
    ScratchDir dir("settings-roundtrip");
    // The folders are created first because loading checks that they exist and would otherwise put
    // the program folder in their place.
    CreateDirectoryA(dir.File("open").c_str(), nullptr);
    CreateDirectoryA(dir.File("save").c_str(), nullptr);
    AppSettings original;
    FillAll(original, dir.File("open"), dir.File("save"));
    const std::string path = dir.File("Scenewright.cfg");
    ASSERT_TRUE(original.Save(URL(path.c_str())));

    Bytes file = kuvo::testing::ReadBytes(path);
    ASSERT_FALSE(file.empty());
    // The cipher works on blocks of 8 bytes, so a complete file has a length that is a multiple of
    // 8.
    EXPECT_EQ(file.size() % 8, 0u);
    // Enciphered: no text of the tree shows in the file.
    EXPECT_EQ(std::string(file.begin(), file.end()).find("Pano"), std::string::npos);

    AppSettings loaded;
    ASSERT_TRUE(loaded.Load(URL(path.c_str())));
    ExpectSame(original, loaded);

    // Saving again replaces the file as a whole: the same values give the same bytes.
    ASSERT_TRUE(loaded.Save(URL(path.c_str())));
    // Equal bytes require that the file depends on the values alone. A time stamp, random padding
    // or an unstable order of entries would break this check.
    EXPECT_EQ(kuvo::testing::ReadBytes(path), file);

    // For the outside reader (check_settings_file.py).
    std::string independent = kuvo::testing::ExeDir() + "independent";
    CreateDirectoryA(independent.c_str(), nullptr);
    // This copy goes beside the test program and not into the scratch folder, because it is needed
    // after the test has ended. The result of creating the folder is not checked, since it may
    // exist from an earlier run.
    ASSERT_TRUE(original.Save(URL((independent + "\\Scenewright.cfg").c_str())));
}

TEST(SettingsTest, DamagedFilesLeaveTheDefaults) {
    ScratchDir dir("settings-damaged");
    CreateDirectoryA(dir.File("f").c_str(), nullptr);
    AppSettings original;
    FillAll(original, dir.File("f"), dir.File("f"));
    const std::string good = dir.File("good.cfg");
    ASSERT_TRUE(original.Save(URL(good.c_str())));
    const Bytes bytes = kuvo::testing::ReadBytes(good);
    // The cuts below take up to 13 bytes off the end and 8 from the start. The minimum length
    // keeps those ranges valid and leaves something to damage.
    ASSERT_GT(bytes.size(), 64u);

    TagDocument plainDocument(MakeTag("KVRT"));
    // The same tags are written without a cipher, with another key and under another root. Each of
    // these files differs from a good one in a single respect, so each refusal has one cause.
    original.WriteTags(plainDocument);
    const std::string plain = dir.File("plain.cfg");
    kuvo::testing::WriteDocument(plain, plainDocument);
    const std::string otherKey = dir.File("otherkey.cfg");
    kuvo::testing::WriteDocument(otherKey, plainDocument, 0x01234567, 0x89ABCDEF);
    TagDocument otherRoot(MakeTag("ROOT"));
    original.WriteTags(otherRoot);
    const std::string foreign = dir.File("foreign.cfg");
    // This file uses the real settings key, so it deciphers correctly and only the root tag can be
    // the reason for refusing it.
    kuvo::testing::WriteDocument(foreign, otherRoot, kuvo::kSettingsKey.low, kuvo::kSettingsKey.high);

    struct Case {
        const char* what;
        Bytes contents;
        std::string path;  // or an existing file
    };
    Bytes flipped = bytes;
    // The change is made in a copy because the cases below still cut their pieces from the good
    // bytes.
    flipped[3] ^= 0x40;  // inside the root's header
    // Three of the cuts keep a length divisible by 8, so the length alone does not give them away.
    // For a file of 200 bytes the middle cut is (200 / 16) * 8 = 96. Taking off 13 bytes leaves a
    // remainder of 3 and tests an incomplete block.
    std::vector<Case> cases = {
        {"empty file", {}, ""},
        {"cut to one block", Bytes(bytes.begin(), bytes.begin() + 8), ""},
        {"cut inside a chunk, on a block", Bytes(bytes.begin(), bytes.begin() + (bytes.size() / 16) * 8), ""},
        {"cut off the last block", Bytes(bytes.begin(), bytes.end() - 8), ""},
        {"cut off an odd tail", Bytes(bytes.begin(), bytes.end() - 13), ""},
        {"root header damaged", flipped, ""},
        {"noise", Bytes(200, 0xA5), ""},
        {"not enciphered", {}, plain},
        {"another key", {}, otherKey},
        {"another root", {}, foreign},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string path = cases[i].path;
        // The path decides, not the contents, because the "empty file" case has no contents either
        // and must still be written. The index gives each case a file of its own.
        if (path.empty()) {
            path = dir.File("case" + std::to_string(i) + ".cfg");
            kuvo::testing::WriteBytes(path, cases[i].contents);
        }
        // A new object for each case, so nothing from an earlier one can hide a value that was
        // taken over.
        AppSettings s;
        EXPECT_FALSE(s.Load(URL(path.c_str()))) << cases[i].what;
        // The checks inside ExpectUnloaded do not say which case they belong to. The trace adds
        // that to their failure messages.
        SCOPED_TRACE(cases[i].what);
        // Nothing taken over, and the checks of a good load not applied.
        ExpectUnloaded(s);
        // A load that went through would have added "No Suffix" and given a count of 1.
        EXPECT_EQ(s.GetSuffixCount(), 0u) << cases[i].what;
    }
}

// The tree is built in memory and handed straight to ReadTags, with no file or cipher involved.
// That allows incomplete, repeated and mistyped tags that Save would not write.
TEST(SettingsTest, ReadingRules) {
    TagDocument document(MakeTag("KVRT"));
    auto* window = new TagData(MakeTag("mwin"));
    // The width is expected as a signed number, so this unsigned 99 is ignored and the default of
    // 200 stays. The casts throughout this test choose the stored type and must be kept.
    window->AddChild(new TagData(MakeTag("lstw"), uint32_t(99)));  // of the wrong type
    window->AddChild(new TagData(MakeTag("rtop"), int32_t(7)));
    window->AddChild(new TagData(MakeTag("rtop"), int32_t(8)));  // only the first counts
    document.AddChild(window);
    auto* paint = new TagData(MakeTag("pant"));
    auto* brushes = new TagData(MakeTag("brsh"));
    // The list and its entries carry the same tag "brsh" and differ only by level: the list lies
    // in "pant", the brushes inside the list.
    auto* noHardness = new TagData(MakeTag("brsh"));
    // An incomplete brush is kept and completed: this one becomes diameter 12 with hardness 100,
    // and the one without a diameter becomes diameter 1 with hardness 40.
    noHardness->AddChild(new TagData(MakeTag("diam"), uint32_t(12)));
    auto* noDiameter = new TagData(MakeTag("brsh"));
    noDiameter->AddChild(new TagData(MakeTag("hard"), uint32_t(40)));
    brushes->AddChild(noHardness);
    // It stands between the two brushes to show that an unknown entry is skipped and does not end
    // the list.
    brushes->AddChild(new TagData(MakeTag("othr"), uint32_t(1)));  // not a brush
    brushes->AddChild(noDiameter);
    paint->AddChild(brushes);
    // "Paint Tools" lies on no monitor; "Brushes" does.
    paint->AddChild(new TagData(MakeTag("shpt"), uint8_t(1)));
    // The palette is stored as shown, but this position makes the reader hide it and move it to
    // (0, 0). A window opened out there could not be reached by the user.
    paint->AddChild(new TagData(MakeTag("ptlx"), int32_t(-30000)));
    paint->AddChild(new TagData(MakeTag("ptly"), int32_t(-30000)));
    paint->AddChild(new TagData(MakeTag("shbb"), uint8_t(1)));
    paint->AddChild(new TagData(MakeTag("bblx"), int32_t(100)));
    paint->AddChild(new TagData(MakeTag("bbly"), int32_t(100)));
    document.AddChild(paint);
    auto* open = new TagData(MakeTag("fopn"));
    auto* types = new TagData(MakeTag("typs"));
    types->AddChild(new TagData(MakeTag("flat"), uint32_t(MakeTag("bmp "))));
    // This is the opposite of the rule for "rtop" above: entries of a map are stored under their
    // key, so a later one overwrites an earlier one.
    types->AddChild(new TagData(MakeTag("flat"), uint32_t(MakeTag("png "))));  // the later one wins
    open->AddChild(types);
    document.AddChild(open);
    auto* save = new TagData(MakeTag("fsav"));
    auto* suffixes = new TagData(MakeTag("sfxs"));
    suffixes->AddChild(new TagData(MakeTag("sufx"), "_x"));
    // AddSuffix would answer the second "_x" with the index of the first, so the count of 2 below
    // shows that reading does not filter repeats that way.
    suffixes->AddChild(new TagData(MakeTag("sufx"), "_x"));  // read as stored, repeats included
    save->AddChild(suffixes);
    document.AddChild(save);
    auto* paths = new TagData(MakeTag("path"));
    paths->AddChild(new TagData(MakeTag("opdr"), "C:\\no such folder\\deleted"));
    paths->AddChild(new TagData(MakeTag("svdr"), kuvo::GetProgramDirectory() + "\\.."));
    document.AddChild(paths);
    auto* stitchers = new TagData(MakeTag("asti"));
    const uint8_t tooShort[8] = {};
    // Eight bytes cannot be a GUID, which has 16. The entry is dropped, not padded, and the valid
    // one after it is still read.
    stitchers->AddChild(new TagData(MakeTag("fhmi"), tooShort, sizeof tooShort));
    GUID id = Guid(5);
    stitchers->AddChild(new TagData(MakeTag("flat"), &id, sizeof id));
    document.AddChild(stitchers);

    AppSettings s;
    // Only ReadTags runs here, yet the expectations include the monitor check and the folder
    // check, so both belong to reading the tags and not just to loading a file.
    ASSERT_TRUE(s.ReadTags(document));
    EXPECT_EQ(s.sceneListWidth, 200);
    EXPECT_EQ(s.mainWindowRect.top, 7);
    ASSERT_EQ(s.GetBrushCount(), 2u);
    uint32_t diameter = 0, hardness = 0;
    s.GetBrush(0, &diameter, &hardness);
    EXPECT_EQ(diameter, 12u);
    EXPECT_EQ(hardness, 100u);
    s.GetBrush(1, &diameter, &hardness);
    EXPECT_EQ(diameter, 1u);
    EXPECT_EQ(hardness, 40u);
    EXPECT_EQ(s.palettePosition[0], kuvo::Point(0, 0));
    EXPECT_EQ(s.paletteShown[0], 0);
    EXPECT_EQ(s.palettePosition[1], kuvo::Point(100, 100));
    EXPECT_EQ(s.paletteShown[1], 1);
    // The size is checked before the lookup because operator[] would add a missing key and hide
    // its absence.
    EXPECT_EQ(s.fileTypeBySceneType.size(), 1u);
    EXPECT_EQ(s.fileTypeBySceneType[MakeTag("flat")], MakeTag("png "));
    ASSERT_EQ(s.GetSuffixCount(), 2u);  // stored ones present: no "No Suffix"
    EXPECT_EQ(s.GetSuffix(1), "_x");
    // The deleted open folder falls back to the program folder; the save folder exists.
    EXPECT_EQ(s.openFolder, kuvo::GetProgramDirectory());
    // The stored path is kept as written, with its "\\..". It is tested for existence but not
    // shortened.
    EXPECT_EQ(s.saveFolder, kuvo::GetProgramDirectory() + "\\..");
    ASSERT_EQ(s.preferredAutoStitchers.size(), 1u);
    EXPECT_TRUE(kuvo::SameGuid(s.preferredAutoStitchers[MakeTag("flat")], id));
    // Sections that are missing leave their values alone.
    EXPECT_EQ(s.sceneNamePrefix, "Scene ");
    EXPECT_EQ(s.lastAnnouncedVersion, 0u);
}

// Works on the base class directly, so none of the additions of AppSettings or of a load take
// part.
TEST(SettingsTest, ListOperations) {
    Settings s;
    // An empty suffix is refused with -1 and takes no place in the list, so "_web" still gets
    // index 0.
    EXPECT_EQ(s.AddSuffix(""), -1);
    EXPECT_EQ(s.AddSuffix("_web"), 0);
    EXPECT_EQ(s.AddSuffix("_print"), 1);
    // Adding a suffix again returns the index it already has and leaves the count at 2.
    EXPECT_EQ(s.AddSuffix("_web"), 0);
    EXPECT_EQ(s.GetSuffixCount(), 2u);
    EXPECT_EQ(s.GetSuffix(2), "");
    s.ClearSuffixes();
    EXPECT_EQ(s.GetSuffixCount(), 0u);

    // An index past the end gives a null pointer, so callers must test the result before using it.
    EXPECT_EQ(s.GetGroup(0), nullptr);
    s.AddGroup(new OutputTypeGroup("a"));
    EXPECT_NE(s.GetGroup(0), nullptr);
    EXPECT_EQ(s.GetGroup(1), nullptr);
    s.ClearGroups();
    EXPECT_EQ(s.GetGroupCount(), 0u);

    s.AddBrush(3, 4);
    // The 77s mark outputs that were not written. Index 1 lies past the only brush, and in the
    // next call one pointer is null; in both cases GetBrush writes nothing, not even through the
    // pointer that is valid.
    uint32_t diameter = 77, hardness = 77;
    s.GetBrush(1, &diameter, &hardness);
    s.GetBrush(0, &diameter, nullptr);
    EXPECT_EQ(diameter, 77u);
    s.GetBrush(0, &diameter, &hardness);
    EXPECT_EQ(diameter, 3u);
    EXPECT_EQ(hardness, 4u);
}

TEST(SettingsTest, FailedSavesAreReportedAndKeepTheOldFile) {
    ScratchDir dir("settings-save");
    AppSettings s;
    s.sceneListWidth = 250;
    const std::string path = dir.File("Scenewright.cfg");
    ASSERT_TRUE(s.Save(URL(path.c_str())));
    const Bytes before = kuvo::testing::ReadBytes(path);

    // A folder that does not exist, and a folder standing where the file should be.
    EXPECT_FALSE(s.Save(URL(dir.File("missing\\Scenewright.cfg").c_str())));
    CreateDirectoryA(dir.File("folder.cfg").c_str(), nullptr);
    EXPECT_FALSE(s.Save(URL(dir.File("folder.cfg").c_str())));

    // A file another program holds open is not replaced; the old contents stay and no
    // temporary file is left.
    s.sceneListWidth = 260;
    HANDLE held =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // The handle allows others to read but not to write or delete, so the file can be neither
    // overwritten nor replaced while it is open.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(s.Save(URL(path.c_str())));
    CloseHandle(held);
    EXPECT_EQ(kuvo::testing::ReadBytes(path), before);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(dir.File("*.tmp").c_str(), &found);
    // An invalid handle is the wanted result here, because it means that no name matched. The file
    // name is only printed on failure, when the search has filled it in.
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << found.cFileName;
    if (find != INVALID_HANDLE_VALUE) FindClose(find);

    AppSettings loaded;
    ASSERT_TRUE(loaded.Load(URL(path.c_str())));
    EXPECT_EQ(loaded.sceneListWidth, 250);
}

TEST(SettingsTest, AMissingFileIsLoggedOnce) {
    const std::string log = kuvo::testing::ExeDir() + "kuvo.log";
    // The log starts with a known line of three bytes, so the test can show that new text is
    // appended and the old content stays.
    kuvo::testing::WriteBytes(log, {'x', '\r', '\n'});
    AppSettings s;
    EXPECT_TRUE(s.Load(URL((kuvo::testing::ExeDir() + "no-such.cfg").c_str())));
    std::string text;
    for (uint8_t c : kuvo::testing::ReadBytes(log)) text += char(c);
    // The log is deleted before the first check, so a failing ASSERT cannot leave it behind for
    // other tests.
    DeleteFileA(log.c_str());
    ASSERT_GT(text.size(), 3u);
    EXPECT_EQ(text.compare(0, 3, "x\r\n"), 0);
    std::string line = text.substr(3);
    EXPECT_EQ(line.find("FileException in "), 0u) << line;
    // The first line break must also be the last two characters, which proves that exactly one
    // line was added.
    EXPECT_EQ(line.find("\r\n"), line.size() - 2) << line;
}

}  // namespace
