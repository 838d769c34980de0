// The resource data file: entries by path, the texts, the pictures of the staged
// "Scenewright.dat" and the temporary copies the image loader reads.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "DataTestSupport.h"
#include "TestSupport.h"
#include "data/ResourceFile.h"

namespace {

using kuvo::MakeTag;
using kuvo::ResourceFile;
using kuvo::TagData;
using kuvo::TagDocument;
using kuvo::URL;
using kuvo::testing::ScratchDir;

std::string StagedResourceFile() {
    return kuvo::testing::ProgramDir() + "\\resources\\English\\Scenewright.dat";
}

// The files in a folder, "." and ".." left out.
int CountFiles(const std::string& folder) {
    int n = 0;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++n;
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return n;
}

// Points the system's temporary folder at a scratch folder while it lives.
class TempFolder {
public:
    // Windows looks at TMP before the other variables when asked for the temporary folder, so
    // changing this one is enough. The change holds for the whole process, not just for this
    // object.
    explicit TempFolder(const std::string& path) {
        GetEnvironmentVariableA("TMP", old_, sizeof old_);
        SetEnvironmentVariableA("TMP", (path + "\\").c_str());
    }
    // An empty old_ means that TMP was not set before; passing null removes the variable again
    // instead of leaving it empty.
    ~TempFolder() { SetEnvironmentVariableA("TMP", old_[0] ? old_ : nullptr); }

private:
    char old_[MAX_PATH] = {};
};

TEST(ResourceFileTest, EntriesAreFoundByPath) {
    ScratchDir dir("resources-entries");
    TagDocument document(MakeTag("KVRT"));
    auto* strings = new TagData(MakeTag("strs"));
    strings->AddChild(new TagData(MakeTag("name"), "first"));
    strings->AddChild(new TagData(MakeTag("name"), "second of the tag"));
    strings->AddChild(new TagData(MakeTag("list")));
    // The zero in the middle makes the stored size four bytes, but GetString must end the text
    // there and give "ab".
    const char cut[] = {'a', 'b', 0, 'c'};
    strings->AddChild(new TagData(MakeTag("cut "), cut, sizeof cut));
    document.AddChild(strings);
    auto* later = new TagData(MakeTag("strs"));  // a second section of the tag is never read
    later->AddChild(new TagData(MakeTag("titl"), "not this one"));
    document.AddChild(later);
    const std::string path = dir.File("test.dat");
    kuvo::testing::WriteDocument(path, document);

    ResourceFile file{URL(path.c_str())};
    EXPECT_EQ(file.GetString(MakeTag("name")), "first");
    EXPECT_EQ(file.GetString(MakeTag("titl")), "");
    EXPECT_EQ(file.GetString(MakeTag("cut ")), "ab");

    const uint8_t* data = nullptr;
    // Six bytes for five letters: the text is stored with its terminating zero, which is why the
    // data can be compared as a C string.
    ASSERT_EQ(file.FindEntry(MakeTag("strs"), MakeTag("name"), &data), 6u);
    EXPECT_STREQ(reinterpret_cast<const char*>(data), "first");
    // A failed request keeps the entry read last.
    const uint8_t* none = nullptr;
    // Two ways to fail: "list" exists but carries no data, and the section "imgs" is not in the
    // document. Both give size 0 and leave the caller's pointer as it was.
    EXPECT_EQ(file.FindEntry(MakeTag("strs"), MakeTag("list"), &none), 0u);
    EXPECT_EQ(file.FindEntry(MakeTag("imgs"), MakeTag("name"), &none), 0u);
    EXPECT_EQ(none, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(data), "first");

    // A missing file does not make the constructor throw; the requests answer with an empty text
    // or null instead.
    ResourceFile missing{URL(dir.File("missing.dat").c_str())};
    EXPECT_EQ(missing.GetString(MakeTag("titl")), "");
    EXPECT_EQ(missing.LoadBitmap(MakeTag("spls"), 0), nullptr);
    EXPECT_EQ(missing.LoadIcon(MakeTag("main"), kuvo::Size(32, 32)), nullptr);
}

TEST(ResourceFileTest, TheStagedFileHoldsTitleSplashAndIcon) {
    ScratchDir temp("resources-temp");
    // Declared after the scratch folder and so destroyed before it: TMP is restored while the
    // folder it points to still exists.
    TempFolder tempFolder(temp.Path());
    ResourceFile file{URL(StagedResourceFile().c_str())};
    EXPECT_EQ(file.GetString(MakeTag("titl")), "Scenewright");

    HBITMAP splash = file.LoadBitmap(MakeTag("spls"), 0);
    ASSERT_NE(splash, nullptr);
    DIBSECTION dib = {};
    // GetObject fills the whole DIBSECTION only for a DIB section; for other bitmaps it returns
    // the smaller size of a BITMAP, and the test stops.
    ASSERT_EQ(GetObjectA(splash, sizeof dib, &dib), int(sizeof dib));  // a DIB section
    EXPECT_EQ(dib.dsBm.bmWidth, 480);
    EXPECT_EQ(dib.dsBm.bmHeight, 300);
    DeleteObject(splash);

    // Size 0 asks for the system's default icon size, which depends on the display settings and is
    // therefore queried at run time.
    const struct { int asked, expected; } sizes[] = {{32, 32}, {16, 16}, {0, GetSystemMetrics(SM_CXICON)}};
    for (const auto& size : sizes) {
        HICON icon = file.LoadIcon(MakeTag("main"), kuvo::Size(size.asked, size.asked));
        ASSERT_NE(icon, nullptr) << size.asked;
        ICONINFO info = {};
        // GetIconInfo creates new bitmaps for the mask and the colours, which the caller must
        // delete in addition to the icon; hbmColor is null for a black and white icon.
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP mask = {};
        // The width is taken from the mask because every icon has one. Its height would not do as
        // well, since a black and white icon stacks two masks in one bitmap.
        GetObjectA(info.hbmMask, sizeof mask, &mask);
        EXPECT_EQ(mask.bmWidth, size.expected) << size.asked;
        if (info.hbmColor) DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    // Every temporary copy handed to the image loader is gone again.
    EXPECT_EQ(CountFiles(temp.Path()), 0);

    // The pictures as stored, for ImageMagick (check_resource_images.sh).
    std::string out = kuvo::testing::ExeDir() + "extracted";
    // The result is not checked, as the folder may remain from an earlier run.
    CreateDirectoryA(out.c_str(), nullptr);
    const uint8_t* data = nullptr;
    uint32_t size = file.FindEntry(MakeTag("imgs"), MakeTag("spls"), &data);
    ASSERT_GT(size, 54u);
    EXPECT_EQ(std::memcmp(data, "BM", 2), 0);
    // The bytes are copied and written before the next FindEntry, which reuses data and size for
    // the icon.
    kuvo::testing::WriteBytes(out + "\\splash.bmp", kuvo::testing::Bytes(data, data + size));
    size = file.FindEntry(MakeTag("icns"), MakeTag("main"), &data);
    ASSERT_GT(size, 6u);
    kuvo::testing::WriteBytes(out + "\\main.ico", kuvo::testing::Bytes(data, data + size));
}

TEST(ResourceFileTest, UnreadablePicturesGiveNullAndLeaveNoCopies) {
    ScratchDir dir("resources-bad");
    ScratchDir temp("resources-bad-temp");
    TempFolder tempFolder(temp.Path());
    TagDocument document(MakeTag("KVRT"));
    auto* images = new TagData(MakeTag("imgs"));
    // The text starts with "BM" like a real bitmap file, so a look at the first two bytes would
    // not reject it; the loader itself has to fail.
    const char junk[] = "BM this is no bitmap";
    images->AddChild(new TagData(MakeTag("spls"), junk, sizeof junk));
    document.AddChild(images);
    auto* icons = new TagData(MakeTag("icns"));
    icons->AddChild(new TagData(MakeTag("main"), junk, sizeof junk));
    document.AddChild(icons);
    kuvo::testing::WriteDocument(dir.File("bad.dat"), document);

    ResourceFile file{URL(dir.File("bad.dat").c_str())};
    EXPECT_EQ(file.LoadBitmap(MakeTag("spls"), 1), nullptr);
    EXPECT_EQ(file.LoadIcon(MakeTag("main"), kuvo::Size(32, 32)), nullptr);
    // Counted before TMP is changed again below: both failed loads must have deleted their copies,
    // just as successful ones do.
    EXPECT_EQ(CountFiles(temp.Path()), 0);

    // A temporary copy that cannot be written is not handed out.
    SetEnvironmentVariableA("TMP", (dir.File("no such folder") + "\\").c_str());
    // The folder in TMP was never created, so the copy cannot be opened, and the empty path tells
    // the caller so. tempFolder still restores the value it saved at the start, whatever TMP holds
    // by then.
    EXPECT_TRUE(file.WriteTempFile(junk, sizeof junk).IsEmpty());
}

}  // namespace
