// Media names resolved against the document's base folder, and document path names.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <string>

#include "TestSupport.h"
#include "engine/MediaNames.h"

namespace {

using namespace kuvo::viewer;

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(MediaNames, ResolvedAgainstTheBaseFolder) {
    kuvo::testing::ScratchDir scratch("names");
    CreateDirectoryA(scratch.File("Sub").c_str(), nullptr);
    HANDLE f = CreateFileA(scratch.File("Sub\\File.KVO").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                           nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    // The folder as a host would spell it: the letter case is taken from the disk.
    const std::string base = Lower(scratch.Path()) + "\\";
    // The drive stays as given; every component after it comes from the disk.
    const std::string real = Lower(scratch.Path().substr(0, 3)) + scratch.Path().substr(3) + "\\";
    struct Row {
        const char* name;
        std::string base;
        std::string expected;
    } rows[] = {
        {"http://host/a/./b/../c.kvo", base, "http://host/a/c.kvo"},
        {"\\\\server\\share\\x.kvo", base, "\\\\server\\share\\x.kvo"},
        {"pic.jpg", "http://host/dir/", "http://host/dir/pic.jpg"},
        {"\\pic.jpg", "http://host/dir/", "http://host/pic.jpg"},
        {"\\pic.jpg", "\\\\server\\share\\dir\\", "\\\\server\\pic.jpg"},
        {"http://host/../a", base, "http://a"},
        {"sub\\file.kvo", base, real + "Sub\\File.KVO"},
        {"sub/file.kvo", base, real + "Sub\\File.KVO"},
        {"sub\\.\\file.kvo", base, real + "Sub\\File.KVO"},
        {"sub\\..\\sub\\file.kvo", base, real + "Sub\\File.KVO"},
        // The first component not on disk ends the lookup; nothing after it is kept.
        {"sub\\missing\\..\\file.kvo", base, real + "Sub\\missing"},
        // Wildcards never match another file.
        {"sub\\*.kvo", base, real + "Sub\\*.kvo"},
        {"sub\\fil?.kvo", base, real + "Sub\\fil?.kvo"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ResolveMediaName(row.name, row.base), row.expected) << row.name << " in " << row.base;
    }
    // A name beginning with "\" on a drive goes to the drive's root.
    EXPECT_EQ(Lower(ResolveMediaName("\\windows", base)), Lower(real.substr(0, 3) + "windows"));
}

TEST(MediaNames, RootsAndAbsoluteNames) {
    struct Row {
        const char* name;
        int absolute;
        const char* root;
    } rows[] = {
        {"\\\\server\\share\\a", 1, "\\\\server\\"},
        {"ftp://host/a/b", 1, "ftp://host/"},
        {"c:\\dir\\x", 1, "c:\\"},
        {"c:dir", 0, "c:dir"},
        {"\\\\", 0, "\\\\"},
        {"dir\\x", 0, "dir\\x"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IsAbsoluteMediaName(row.name), row.absolute) << row.name;
        EXPECT_EQ(MediaNameRoot(row.name), row.root) << row.name;
    }
}

TEST(MediaNames, PathNamesAreFullWithOneSeparator) {
    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    const std::string here = std::string(current) + (current[strlen(current) - 1] == '\\' ? "" : "\\");
    struct Row {
        const char* path;
        std::string expected;
        const char* title;
    } rows[] = {
        {"http://host/a/../b.kvo", "http://host/b.kvo", "b.kvo"},
        {"http://host\\dir\\x.kvo", "http://host/dir/x.kvo", "x.kvo"},
        {"file:\\\\server\\a\\.\\b", "file://server/a/b", "b"},
        {"c:/dir/./x.kvo", "c:\\dir\\x.kvo", "x.kvo"},
        {"x.kvo", here + "x.kvo", "x.kvo"},
    };
    for (const Row& row : rows) {
        const std::string name = NormalisePathName(row.path);
        EXPECT_EQ(Lower(name), Lower(row.expected)) << row.path;
        EXPECT_EQ(PathTitle(name), row.title) << row.path;
    }
    EXPECT_EQ(FolderOf("a/b\\c.kvo"), "a/b\\");
    EXPECT_EQ(FolderOf("c.kvo"), "");
}

}  // namespace
