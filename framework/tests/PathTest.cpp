/*
 * Checks how path text is split, joined, converted from file URLs, copied to a fixed buffer and
 * used for temporary files. The splitting and URL tests run tables of literal cases through one
 * loop, so a new rule usually needs just a new row. The temporary file test works on the real
 * temporary folder: it creates 200 files, keeps them all while it compares names, then removes
 * them.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <set>

#include "basic/simple/Path.h"

namespace {

using kuvo::Path;
using kuvo::URL;

TEST(PathTest, SplitsIntoParts) {
    struct Case {
        const char* text;
        // Keeps its closing separator, so directory and file name joined give the text again.
        const char* directory;
        const char* fileName;
        const char* title;
        const char* extension;
        // The extension in lower case, first character in the highest byte, filled with spaces to
        // four: "JPG" gives 6A 70 67 20 and "Q" gives 71 20 20 20. No extension, or one longer
        // than four characters such as "tiff5", gives 0.
        uint32_t typeCode;
    } cases[] = {
        {"C:\\a\\b.jpg", "C:\\a\\", "b.jpg", "b", "jpg", 0x6A706720},
        {"a/b.jpg", "a/", "b.jpg", "b", "jpg", 0x6A706720},
        {"b.jpg", "", "b.jpg", "b", "jpg", 0x6A706720},
        {"C:\\a\\b.c.jpg", "C:\\a\\", "b.c.jpg", "b.c", "jpg", 0x6A706720},
        // A dot in a folder name is no extension.
        {"C:\\my.dir\\readme", "C:\\my.dir\\", "readme", "readme", "", 0},
        {"x.TIFF", "", "x.TIFF", "x", "TIFF", 0x74696666},
        {"x.JPG", "", "x.JPG", "x", "JPG", 0x6A706720},
        {"x.tiff5", "", "x.tiff5", "x", "tiff5", 0},
        {"noext", "", "noext", "noext", "", 0},
        {"", "", "", "", "", 0},
        {"C:/a\\b/c.Q", "C:/a\\", "b/c.Q", "b/c", "Q", 0x71202020},  // the backslash wins
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        URL url(c.text);
        Path& path = url;
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << c.text);
        EXPECT_STREQ(path.GetText(), c.text);
        EXPECT_EQ(path.GetDirectory(), c.directory);
        EXPECT_EQ(path.GetFileName(), c.fileName);
        EXPECT_EQ(path.GetTitle(), c.title);
        EXPECT_EQ(path.GetExtension(), c.extension);
        EXPECT_EQ(path.GetTypeCode(), c.typeCode);
    }
}

TEST(PathTest, AppendAddsNoSeparator) {
    URL url("C:\\dir");
    // The caller supplies the backslash; without it the folder and the file name run together.
    url.Append("file.txt");
    EXPECT_STREQ(url.GetText(), "C:\\dirfile.txt");
    EXPECT_STREQ(Path().GetText(), "");
}

TEST(PathTest, FileURLsBecomeLocalPaths) {
    struct Case {
        const char* url;
        const char* path;
    } cases[] = {
        {"file://localhost/C:/a.jpg", "C:\\a.jpg"},
        {"FILE:///C:/My%20Photos/x.jpg", "C:\\My Photos\\x.jpg"},
        {"file:///C|/a.jpg", "C:\\a.jpg"},
        {"file://C:/a.jpg", "C:\\a.jpg"},
        {"file:C:/a.jpg", "C:\\a.jpg"},
        {"file://server/share/a%2Bb.jpg", "\\\\server\\share\\a+b.jpg"},
        {"file:///tmp/a.jpg", "\\tmp\\a.jpg"},
        {"C:\\x.jpg", "C:\\x.jpg"},
        {"http://host/a%20b", "http://host/a%20b"},
        // Escapes that are not two hexadecimal digits, and a zero character, stay as written.
        {"file:///C:/a%zz.jpg", "C:\\a%zz.jpg"},
        {"file:///C:/a%00.jpg", "C:\\a%00.jpg"},
        {"file:///C:/a%4", "C:\\a%4"},
        {"file:///C:/%41%62c", "C:\\Abc"},
    };
    // Escapes are decoded and slashes turned just for the file scheme: the http row keeps its %20.
    // A host other than localhost becomes a \\server path, while a drive letter in the host's
    // place is still taken as a drive.
    for (const auto& c : cases) {
        URL path;
        kuvo::FileURLToPath(URL(c.url), path);
        EXPECT_STREQ(path.GetText(), c.path) << c.url;
    }
}

TEST(PathTest, CopyTextFillsFixedBuffer) {
    // One byte more than CopyText may fill, preset to 'x' so that an overrun, or a byte left
    // unwritten, can be seen.
    char buffer[URL::kTextBufferSize + 1];
    std::memset(buffer, 'x', sizeof buffer);
    URL("abc").CopyText(buffer);
    EXPECT_STREQ(buffer, "abc");
    // The rest of the buffer is cleared too, not just the one byte after the text.
    for (size_t i = 3; i < URL::kTextBufferSize; ++i) ASSERT_EQ(buffer[i], 0) << i;
    EXPECT_EQ(buffer[URL::kTextBufferSize], 'x');  // nothing beyond the 260 bytes

    // Too long a text is cut: 259 characters stay, and the last of the 260 bytes holds the
    // terminator.
    URL(std::string(300, 'a').c_str()).CopyText(buffer);
    EXPECT_EQ(std::strlen(buffer), URL::kTextBufferSize - 1);
}

TEST(PathTest, TempFilesAreReservedAndUnique) {
    char folder[MAX_PATH];
    // Windows returns this folder with a closing backslash, which is the form GetDirectory gives.
    GetTempPathA(MAX_PATH, folder);
    std::set<std::string> names;
    for (int i = 0; i < 200; ++i) {
        Path path;
        // The first round passes no extension and expects "tmp" in its place.
        kuvo::MakeTempPath(i == 0 ? "" : "jpg", path);
        ASSERT_FALSE(path.IsEmpty());
        kuvo::String name = path.GetFileName();
        EXPECT_EQ(path.GetDirectory(), folder);
        EXPECT_EQ(name.substr(0, 3), "kvo");
        EXPECT_EQ(path.GetExtension(), i == 0 ? "tmp" : "jpg");
        // The name is taken: the file exists (empty) until the caller removes it.
        EXPECT_NE(GetFileAttributesA(path.GetText()), INVALID_FILE_ATTRIBUTES);
        // The second member of insert's result is false for a name already in the set. Earlier
        // files still exist at this point, so the names must differ from one another while all are
        // in use.
        EXPECT_TRUE(names.insert(path.GetText()).second) << path.GetText();
    }
    for (const auto& name : names) {
        kuvo::RemoveFile(URL(name.c_str()));
        EXPECT_EQ(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES);
    }

    URL url;
    kuvo::MakeTempFileURL("..\\evil", url);
    EXPECT_TRUE(url.IsEmpty());  // an extension may not lead out of the temporary folder
    kuvo::RemoveFile(URL("C:\\no\\such\\file.kvo"));  // not reported
}

}  // namespace
