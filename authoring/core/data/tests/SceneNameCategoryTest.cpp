// Scene-name categories: their files, the file-name rules and the folder of categories.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "DataTestSupport.h"
#include "TestSupport.h"
#include "data/SceneNameCategory.h"

namespace {

using kuvo::MakeTag;
using kuvo::SceneNameCategory;
using kuvo::SceneNameCategoryFolder;
using kuvo::String;
using kuvo::TagData;
using kuvo::TagDocument;
using kuvo::URL;
using kuvo::testing::ScratchDir;

// Scene names are an ordered list, not a set: the empty name and the repeated "Kitchen" both
// survive, so three names go in and three come out. The same file then serves to test which
// objects may load it.
TEST(SceneNameCategoryTest, SaveAndLoadKeepNameFlagAndNames) {
    ScratchDir dir("category-roundtrip");
    SceneNameCategory rooms("Rooms");
    rooms.AddSceneName("Kitchen");
    rooms.AddSceneName("");
    rooms.AddSceneName("Kitchen");
    const std::string path = dir.File("Rooms.dat");
    ASSERT_TRUE(rooms.Save(URL(path.c_str())));

    // The empty constructor name means "not named yet", so this object takes its name from the
    // file.
    SceneNameCategory loaded("");
    ASSERT_TRUE(loaded.Load(URL(path.c_str())));
    EXPECT_EQ(loaded.GetName(), "Rooms");
    EXPECT_EQ(loaded.IsEditable(), 1);
    ASSERT_EQ(loaded.GetSceneNameCount(), 3u);
    EXPECT_EQ(loaded.GetSceneName(0), "Kitchen");
    EXPECT_EQ(loaded.GetSceneName(1), "");
    // Index 3 is one past the end and gives the same empty text as the stored empty name at index
    // 1. Only GetSceneNameCount tells the two apart.
    EXPECT_EQ(loaded.GetSceneName(3), "");

    // A category that already has another name refuses the file; the same name is accepted.
    SceneNameCategory other("Halls");
    // A refusal for the name leaves the object as it was, with its own name and no scene names
    // from the file.
    EXPECT_FALSE(other.Load(URL(path.c_str())));
    EXPECT_EQ(other.GetName(), "Halls");
    EXPECT_EQ(other.GetSceneNameCount(), 0u);
    SceneNameCategory same("Rooms");
    EXPECT_TRUE(same.Load(URL(path.c_str())));

    // No name: nothing written. No file: false.
    EXPECT_FALSE(SceneNameCategory("").Save(URL(dir.File("none.dat").c_str())));
    // The failed save must not leave even an empty file. The load below also depends on this,
    // since it needs a path with no file.
    EXPECT_FALSE(kuvo::testing::FileExists(dir.File("none.dat")));
    EXPECT_FALSE(SceneNameCategory("").Load(URL(dir.File("none.dat").c_str())));
}

TEST(SceneNameCategoryTest, FixedCategoriesAndIncompleteFiles) {
    ScratchDir dir("category-fixed");
    // Builds a category file tag by tag, so the flag or the scene list can be left out on its own,
    // and returns the URL ready for Load. The stored name is "Fixed" each time.
    auto write = [&](const char* file, bool withFlag, bool withScenes, uint8_t editable) {
        TagDocument document(MakeTag("KVRT"));
        document.AddChild(new TagData(MakeTag("name"), "Fixed"));
        if (withFlag) document.AddChild(new TagData(MakeTag("cnmd"), editable));
        if (withScenes) {
            auto* scenes = new TagData(MakeTag("scns"));
            scenes->AddChild(new TagData(MakeTag("scen"), "North"));
            scenes->AddChild(new TagData(MakeTag("xxxx"), uint32_t(5)));  // not text: an empty name
            scenes->AddChild(new TagData(MakeTag("scen"), "North"));
            document.AddChild(scenes);
        }
        kuvo::testing::WriteDocument(dir.File(file), document);
        return URL(dir.File(file).c_str());
    };
    SceneNameCategory fixed("");
    ASSERT_TRUE(fixed.Load(write("fixed.dat", true, true, 0)));
    EXPECT_EQ(fixed.IsEditable(), 0);
    ASSERT_EQ(fixed.GetSceneNameCount(), 3u);
    EXPECT_EQ(fixed.GetSceneName(1), "");
    // With a stored flag of 0 the list is locked. Adding gives no sign of being ignored and the
    // removals return an empty name, so the unchanged count of 3 is the proof.
    fixed.AddSceneName("South");
    EXPECT_EQ(fixed.RemoveSceneNameAt(0), "");
    EXPECT_EQ(fixed.RemoveSceneName("North"), "");
    EXPECT_EQ(fixed.GetSceneNameCount(), 3u);

    SceneNameCategory editable("");
    ASSERT_TRUE(editable.Load(write("editable.dat", true, true, 1)));
    EXPECT_EQ(editable.IndexOf("North"), 0u);
    // IndexOf returns the count when nothing matches: the list is "North", "", "North", so 3 means
    // not found. Callers must compare with the count before using the result as an index.
    EXPECT_EQ(editable.IndexOf("South"), 3u);
    EXPECT_EQ(editable.RemoveSceneName("South"), "");
    // A removal returns the name it took out. The list is now "" and "North", which puts the
    // remaining "North" at index 1.
    EXPECT_EQ(editable.RemoveSceneName("North"), "North");
    ASSERT_EQ(editable.GetSceneNameCount(), 2u);
    EXPECT_EQ(editable.GetSceneName(1), "North");  // the second occurrence stays
    EXPECT_EQ(editable.RemoveSceneNameAt(2), "");

    SceneNameCategory noFlag("");
    // Unlike the refusal of a wrong name, this failure comes after the stored name was taken over,
    // so a false result does not mean the object is unchanged.
    EXPECT_FALSE(noFlag.Load(write("noflag.dat", false, true, 1)));
    EXPECT_EQ(noFlag.GetName(), "Fixed");
    EXPECT_FALSE(SceneNameCategory("").Load(write("noscenes.dat", true, false, 1)));

    // An empty name list is stored as an empty list.
    SceneNameCategory empty("Empty");
    ASSERT_TRUE(empty.Save(URL(dir.File("empty.dat").c_str())));
    SceneNameCategory emptyLoaded("");
    ASSERT_TRUE(emptyLoaded.Load(URL(dir.File("empty.dat").c_str())));
    EXPECT_EQ(emptyLoaded.GetSceneNameCount(), 0u);
}

// The forbidden characters go first and the device-name check follows, which is why "C:ON" is
// refused as "CON". Device names match in any case and also with an extension, as in "Nul.txt",
// but only as a whole: "Console" and "COM10" pass. A name with nothing but blanks left is refused
// too.
TEST(SceneNameCategoryTest, FileNames) {
    const struct {
        const char* name;
        const char* file;  // "" when refused
    } cases[] = {
        {"Rooms", "Rooms.dat"},
        {"a/b:c", "abc.dat"},
        {"/:*?\\\"<>|x", "x.dat"},
        {"Tour 2.1", "Tour 2.1.dat"},
        {"", ""},
        {"///", ""},
        {"  ", ""},
        {" / ", ""},
        {"CON", ""},
        {"con", ""},
        {"Nul.txt", ""},
        {"aux ", ""},
        {"LPT1", ""},
        {"com9", ""},
        {"C:ON", ""},  // a device name once the colon is gone
        {"COM1.txt", ""},
        {"lpt3.dat", ""},
        {"NUL", ""},
        {"prn.", ""},
        {"Console", "Console.dat"},
        {"COM10", "COM10.dat"},
    };
    for (const auto& c : cases) EXPECT_EQ(SceneNameCategory::FileNameFor(c.name), c.file) << c.name;

    // The comparison is between the resulting file names, not the category names: "a/b:c" becomes
    // "abc.dat", the same file as "abc". Case is ignored, as Windows does for file names.
    EXPECT_TRUE(SceneNameCategory::FileNamesCollide("a/b:c", "abc"));
    EXPECT_TRUE(SceneNameCategory::FileNamesCollide("Rooms", "ROOMS"));
    EXPECT_FALSE(SceneNameCategory::FileNamesCollide("abc", "abd"));
    // "CON" has no file name at all, so even two equal names do not collide here. A caller must
    // check for refused names separately, as CanAdd is expected to below.
    EXPECT_FALSE(SceneNameCategory::FileNamesCollide("CON", "CON"));
}

TEST(SceneNameCategoryTest, FolderKeepsOneFilePerCategory) {
    ScratchDir dir("category-folder");
    SceneNameCategoryFolder folder(dir.File("Categories").c_str());
    std::vector<std::unique_ptr<SceneNameCategory>> categories;
    categories.push_back(std::make_unique<SceneNameCategory>("abc"));
    categories[0]->AddSceneName("one");
    ASSERT_TRUE(folder.Save(*categories[0]));  // creates the folder
    EXPECT_TRUE(kuvo::testing::FileExists(dir.File("Categories\\abc.dat")));

    // CanAdd is static and judges against the list it is given, not against the files on disk.
    // This name would lead to "abc.dat", which "abc" already uses.
    EXPECT_FALSE(SceneNameCategoryFolder::CanAdd("a/b:c", categories));
    EXPECT_FALSE(SceneNameCategoryFolder::CanAdd("ABC", categories));
    EXPECT_FALSE(SceneNameCategoryFolder::CanAdd("prn", categories));
    EXPECT_FALSE(SceneNameCategoryFolder::CanAdd("", categories));
    EXPECT_FALSE(SceneNameCategoryFolder::CanAdd("*?", categories));
    EXPECT_TRUE(SceneNameCategoryFolder::CanAdd("abcd", categories));
    EXPECT_FALSE(folder.Save(SceneNameCategory("aux")));
    URL path;
    EXPECT_FALSE(folder.PathFor("aux", path));

    // The stripped name gives "abc d.dat", which does not clash with "abc.dat". The full name,
    // slash and colon included, must come back from the contents of the file.
    categories.push_back(std::make_unique<SceneNameCategory>("a/b:c d"));
    ASSERT_TRUE(folder.Save(*categories[1]));
    // Folders and files that do not load are left out.
    CreateDirectoryA(dir.File("Categories\\sub.dat").c_str(), nullptr);
    // The folder and this three-byte file both end in ".dat", so the extension alone would not
    // keep them out of LoadAll.
    kuvo::testing::WriteBytes(dir.File("Categories\\broken.dat"), {1, 2, 3});
    auto loaded = folder.LoadAll();
    ASSERT_EQ(loaded.size(), 2u);
    std::vector<std::string> names = {loaded[0]->GetName(), loaded[1]->GetName()};
    // Sorting makes the test independent of the order in which LoadAll finds the files. The slash
    // sorts before "b", so "a/b:c d" comes first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names[0], "a/b:c d");
    EXPECT_EQ(names[1], "abc");

    // Saving again replaces the file whole.
    categories[0]->AddSceneName("two");
    ASSERT_TRUE(folder.Save(*categories[0]));
    SceneNameCategory reread("abc");
    ASSERT_TRUE(reread.Load(URL(dir.File("Categories\\abc.dat").c_str())));
    EXPECT_EQ(reread.GetSceneNameCount(), 2u);

    EXPECT_TRUE(folder.Remove(*categories[0]));
    EXPECT_FALSE(kuvo::testing::FileExists(dir.File("Categories\\abc.dat")));
    // The file is already gone, and removing a category without a file reports false.
    EXPECT_FALSE(folder.Remove(*categories[0]));
}

TEST(SceneNameCategoryTest, AFailedSaveIsReportedAndKeepsTheOldFile) {
    ScratchDir dir("category-save");
    const std::string path = dir.File("Rooms.dat");
    SceneNameCategory rooms("Rooms");
    rooms.AddSceneName("Hall");
    ASSERT_TRUE(rooms.Save(URL(path.c_str())));
    const auto before = kuvo::testing::ReadBytes(path);
    rooms.AddSceneName("Attic");
    // Held open by another program: the rename over it fails.
    HANDLE held =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // The handle shares reading but not deletion, which is what makes Windows refuse to replace
    // the file. If the open itself failed, the save below would succeed and the test would
    // mislead.
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(rooms.Save(URL(path.c_str())));
    CloseHandle(held);
    // The object in memory already holds "Attic", so equal bytes show that no part of the new list
    // reached the file.
    EXPECT_EQ(kuvo::testing::ReadBytes(path), before);
    // A category's own Save does not create a missing folder; the folder's Save above does.
    EXPECT_FALSE(rooms.Save(URL(dir.File("missing\\Rooms.dat").c_str())));
}

}  // namespace
