/*
 * Tests path helpers that split, clean and normalise names, find the next file of a numbered
 * series and check existence. The first two tests work on text alone, with inputs and expected
 * results in tables. The others build a scratch folder and fill it before calling the helper,
 * because the answer there depends on what exists on disk. Expected paths are built from the same
 * scratch folder, so they hold wherever it lies.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "TestSupport.h"
#include "ui/PathFunctions.h"

namespace kuvo {
namespace {

using testing::ScratchDir;

// Leaves an empty file at the path, emptying one that is already there. A failed assertion returns
// only from this helper, so the calling test runs on without the file.
void Touch(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    CloseHandle(file);
}

TEST(PathFunctions, TextOperations) {
    const struct {
        // The functions in the table share this signature, so one loop can run them all;
        // RemoveChar takes a second argument and is checked after the loop.
        String (*function)(const String&);
        const char* name;
        const char* path;
        const char* result;
    } cases[] = {
        {PathFileName, "name", "C:\\a\\b.txt", "b.txt"},
        {PathFileName, "name", "b.txt", "b.txt"},
        {PathFileName, "name", "C:\\a\\", ""},
        {PathFileTitle, "title", "archive.tar.gz", "archive.tar"},
        {PathFileTitle, "title", "C:\\a.b\\file", "file"},
        {PathFileTitle, "title", ".profile", ""},
        {PathExtension, "extension", "C:\\a.b\\file", ""},
        {PathExtension, "extension", "C:\\a\\shot.JPG", "JPG"},
        {PathExtension, "extension", "C:\\a\\.profile", "profile"},
        {PathFolder, "folder", "C:\\a\\b\\", "C:\\a"},
        {PathFolder, "folder", "C:\\a\\b.txt", "C:\\a"},
        {PathFolder, "folder", "file.txt", ""},
        {PathFolder, "folder", "", ""},
        {RemoveIllegalFileNameChars, "legal", "a/b:c*d?e\\f\"g<h>i|j", "abcdefghij"},
        {RemoveIllegalFileNameChars, "legal", "Scene 1 (front).jpg", "Scene 1 (front).jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.function(c.path), c.result) << c.name << " of " << c.path;
    EXPECT_EQ(RemoveChar("a.b.c", '.'), "abc");
    EXPECT_EQ(RemoveChar("", '.'), "");
}

// A dot component is dropped and a double dot takes the component before it along, so a\b\..\c
// becomes a\c. The separators stay as typed, as a/c shows.
TEST(PathFunctions, LongPathFormWithoutTheFileSystem) {
    const struct {
        const char* path;
        const char* result;
    } cases[] = {
        {"c:/progra~1/x", "c:/progra~1/x"},  // third character no backslash: left alone
        {"a\\.\\b", "a\\b"},
        {"a\\b\\..\\c", "a\\c"},
        {"a/b/../c", "a/c"},
        {"\\..\\x", ""},  // nothing to step back over
        {"..\\..\\x", ""},
        {"c:", "c:"},
    };
    for (const auto& c : cases) EXPECT_EQ(LongPathForm(c.path), c.result) << c.path;
}

TEST(PathFunctions, LongPathFormAsTheFileSystemNamesIt) {
    ScratchDir scratch("long-path");
    const std::string longFolder = scratch.File("Long Folder Name");
    ASSERT_TRUE(CreateDirectoryA(longFolder.c_str(), nullptr));
    Touch(longFolder + "\\x");
    ASSERT_TRUE(CreateDirectoryA(scratch.File("a").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(scratch.File("b").c_str(), nullptr));

    char shortName[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameA(longFolder.c_str(), shortName, MAX_PATH), 0u);
    std::string shortForm = shortName;
    // On a volume that makes no short names, both forms are equal and the check below would prove
    // nothing, so the test stops here.
    ASSERT_NE(shortForm, longFolder);
    // The drive letter keeps the caller's case; every other component is the file system's.
    shortForm[0] = char(tolower(shortForm[0]));
    std::string expected = longFolder + "\\x";
    expected[0] = char(tolower(expected[0]));
    EXPECT_EQ(LongPathForm(shortForm + "/x"), expected);

    EXPECT_EQ(LongPathForm(scratch.File("a\\..\\b")), scratch.File("b"));
    // The dot goes first, then the double dot removes a, which leaves b; the closing backslash is
    // kept.
    EXPECT_EQ(LongPathForm(scratch.File("a\\.\\..\\b\\")), scratch.File("b") + "\\");
    // One component that is not on disk empties the whole result, even though b itself exists in
    // the scratch folder.
    EXPECT_EQ(LongPathForm(scratch.File("missing\\b")), "");
    EXPECT_EQ(LongPathForm("C:\\no such folder here\\x"), "");
    // A wildcard names no entry of its own.
    EXPECT_EQ(LongPathForm(scratch.File("*")), "");
    // Too long for the system's buffer: nothing, not a cut path.
    EXPECT_EQ(LongPathForm(scratch.Path() + "\\" + std::string(300, 'z')), "");
}

TEST(PathFunctions, NextSequenceFile) {
    ScratchDir scratch("sequence");
    // These are mainly the expected answers. Starting names such as img_0999.jpg are not created,
    // so the helper has to work from the name alone.
    for (const char* name : {"img_1000.jpg", "img_100.jpg", "img_0010.jpg", "shot_b.jpg", "img100.tif",
                             "fronu.jpg", "back1.jpg", "plain1"})
        Touch(scratch.File(name));
    // A result must exist on disk: img_0010.jpg gives nothing because there is no img_0011.jpg.
    // Digits carry and may widen the number, as from 99 to 100. A last letter steps on, front to
    // fronu, while back reaches back1.jpg since no bacl.jpg is there.
    const struct {
        const char* name;
        const char* next;
    } cases[] = {
        {"img_0999.jpg", "img_1000.jpg"},
        {"img_99.jpg", "img_100.jpg"},
        {"img_0009.jpg", "img_0010.jpg"},
        {"shot_a.jpg", "shot_b.jpg"},
        {"img99.tif", "img100.tif"},
        {"front.jpg", "fronu.jpg"},
        {"back.jpg", "back1.jpg"},
        {"plain", "plain1"},
        {"img_0010.jpg", ""},
        {".jpg", ""},
    };
    // An empty next stands for no successor and is compared as it is; joining it to the folder
    // would give a path instead of the empty result.
    for (const auto& c : cases)
        EXPECT_EQ(GetNextSequenceFileName(scratch.File(c.name)), *c.next ? scratch.File(c.next) : "")
            << c.name;
    EXPECT_EQ(GetNextSequenceFileName(""), "");
}

TEST(PathFunctions, FileExists) {
    ScratchDir scratch("exists");
    Touch(scratch.File("here.txt"));
    EXPECT_TRUE(FileExists(scratch.File("here.txt")));
    // A folder counts as existing too, so a true result does not mean the path can be opened as a
    // file.
    EXPECT_TRUE(FileExists(scratch.Path()));
    EXPECT_FALSE(FileExists(scratch.File("gone.txt")));
    EXPECT_FALSE(FileExists(""));
}

}  // namespace
}  // namespace kuvo
