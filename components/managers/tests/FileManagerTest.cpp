// The file manager over the test I/O library: types from extensions, raw data in blocks of
// 100000 bytes, attributes copied by cloning.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FileManager.h"
#include "ManagerFixture.h"
#include "TestLibraries.h"

namespace {

using kuvo::ComPtr;
using kuvo::FourCC;
using kuvo::testing::ManagerFolder;

// Pins the rule for building a type code: the lower-cased extension, cut to three characters and
// padded with a space, then the letter. So "jpeg" with 'i' gives "jpei" and "ab" gives "ab i". An
// extension of five characters, an empty one or none at all leaves only the letter, 0x69 for 'i'.
// The dot in the folder name "a.b" does not count as an extension.
TEST(FileManagerTypes, FormedFromTheExtension) {
    struct Case {
        const char* path;
        char letter;
        uint32_t type;
    } cases[] = {
        {"C:\\a\\pano.kva", 'i', FourCC("kvai")},
        {"C:\\a\\PANO.KVA", 'e', FourCC("kvae")},
        {"x.jpeg", 'i', FourCC("jpei")},
        {"x.jpg", 'e', FourCC("jpge")},
        {"x.tiff5", 'i', 0x00000069u},
        {"C:\\a.b\\noext", 'i', 0x00000069u},
        {"name.", 'e', 0x00000065u},
        {"x.ab", 'i', FourCC("ab i")},
    };
    for (const Case& c : cases) EXPECT_EQ(kuvo::FileManager::TypeOfPath(c.path, c.letter), c.type) << c.path;
}

class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager_.Reset(folder_.NewFileManager());
        ASSERT_TRUE(manager_);
    }
    // Reads the exporter's record in two calls, first the size and then the bytes. The test
    // exporter creates this property at its first block, so an exporter that received nothing has
    // none and the list comes back empty.
    std::vector<uint32_t> Blocks(kvIExporter* exporter) {
        uint32_t size = 0;
        if (exporter->GetPropertySize(kBlockSizesKey, &size) != kuvo::kOk) return {};
        // Each record is four bytes, so three blocks arrive as 12 bytes.
        std::vector<uint32_t> blocks(size / 4);
        exporter->GetProperty(kBlockSizesKey, blocks.data());
        return blocks;
    }
    // Declared before manager_ because members are destroyed in reverse order: the manager's
    // reference is given up first, and only then does the folder unload the library that holds its
    // code.
    ManagerFolder folder_{"file", "kvo_file_manager.dll", {{"test_io.dll", "io\\test_io.dll"}}};
    ComPtr<kvIFileManager> manager_;
};

// Comparing the sizes also checks the contents, since the exporter records 0xFFFFFFFF in place of
// the size when a block's bytes or kind are wrong.
TEST_F(FileManagerTest, PumpsRawDataInBlocks) {
    struct Case {
        uint32_t length;
        std::vector<uint32_t> blocks;
    } cases[] = {
        {250000, {100000, 100000, 50000}},
        // A multiple of the block size ends without an empty block (and without starting over).
        {200000, {100000, 100000}},
        {99999, {99999}},
        {0, {}},
    };
    for (const Case& c : cases) {
        // The test importer takes its length from the digits of the name and opens no file, so the
        // path need not exist. The upper-case extension must still lead to the type "tsti".
        std::string path = "C:\\data\\" + std::to_string(c.length) + ".TST";
        ComPtr<kvIImporter> importer;
        ASSERT_EQ(manager_->OpenImporter(path.c_str(), 1, importer.Put()), kuvo::kOk) << path;
        ComPtr<kvIExporter> exporter;
        ASSERT_EQ(manager_->GetExporterForFile("C:\\out\\copy.tst", exporter.Put()), kuvo::kOk);
        // The length 0 must also succeed, without a write, because the exporter refuses a block of
        // size 0.
        EXPECT_EQ(manager_->CopyImageData(importer.Get(), exporter.Get()), kuvo::kOk) << c.length;
        EXPECT_EQ(Blocks(exporter.Get()), c.blocks) << c.length;
    }
    EXPECT_EQ(manager_->CopyImageData(nullptr, nullptr), kuvo::kInvalidArg);
}

TEST_F(FileManagerTest, CopiesAttributesAsDeepCopies) {
    ComPtr<kvIImporter> importer;
    ASSERT_EQ(manager_->OpenImporter("C:\\data\\10.tst", 0, importer.Put()), kuvo::kOk);
    ComPtr<kvIExporter> exporter;
    ASSERT_EQ(manager_->GetExporter(FourCC("tste"), exporter.Put()), kuvo::kOk);
    ASSERT_EQ(manager_->CopyAttributes(importer.Get(), exporter.Get()), kuvo::kOk);
    int32_t count = 0;
    ASSERT_EQ(exporter->GetAttributeCount(&count), kuvo::kOk);
    // The importer's constructor sets up exactly these two attributes.
    EXPECT_EQ(count, 2);
    for (uint32_t key : {FourCC("ttl1"), FourCC("ttl2")}) {
        ComPtr<kvIProperty> original, copy;
        ASSERT_EQ(importer->GetAttribute(key, original.Put()), kuvo::kOk);
        ASSERT_EQ(exporter->GetAttribute(key, copy.Put()), kuvo::kOk);
        EXPECT_NE(original.Get(), copy.Get());  // a copy, not the importer's node
        uint32_t n = 0;
        copy->CountChildren(0, &n);
        // "ttl2" is a list with one child and "ttl1" a plain string, so the count shows that
        // children are copied along with their node.
        EXPECT_EQ(n, key == FourCC("ttl2") ? 1u : 0u);
    }
    ComPtr<kvIProperty> title;
    ASSERT_EQ(exporter->GetAttribute(FourCC("ttl1"), title.Put()), kuvo::kOk);
    // The value is stored as five bytes without a terminator; the sixth byte, zeroed here, ends
    // the string for the comparison.
    char text[6] = {};
    title->GetData(text);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(manager_->CopyAttributes(importer.Get(), nullptr), kuvo::kInvalidArg);
}

TEST_F(FileManagerTest, MissingTypesAreRequestedOtherFailuresReported) {
    // Starts as a non-null value that is never dereferenced, so the check for null below proves
    // that a failed call clears the output.
    kvIImporter* importer = reinterpret_cast<kvIImporter*>(1);
    EXPECT_EQ(manager_->GetImporter(FourCC("nono"), &importer), kuvo::kNotAvailable);
    EXPECT_EQ(importer, nullptr);
    EXPECT_EQ(manager_->OpenImporter("C:\\no\\extension", 0, &importer), kuvo::kNotAvailable);
    kvIExporter* exporter = nullptr;
    // The test importer's exporter type is no exporter.
    EXPECT_EQ(manager_->GetExporter(FourCC("tsti"), &exporter), kuvo::kNotAvailable);
    // The importer refuses a name that does not start with its length: the failure comes back
    // and no importer is left.
    EXPECT_EQ(manager_->OpenImporter("C:\\data\\x.tst", 0, &importer), kuvo::kInvalidArg);
    EXPECT_EQ(importer, nullptr);
    // A listed class whose library fails to make it: that failure, not a download request.
    SetEnvironmentVariableA("KUVO_TEST_BROKEN", "1");
    // The variable is set only now, after SetUp has made the manager. While it is set, the
    // library's maker function returns null for this class.
    EXPECT_EQ(manager_->GetImporter(FourCC("brki"), &importer), kuvo::kOutOfMemory);
    // A null value removes the variable, so the same manager can make the class in the next call
    // and later tests are not affected.
    SetEnvironmentVariableA("KUVO_TEST_BROKEN", nullptr);
    ComPtr<kvIImporter> made;
    EXPECT_EQ(manager_->GetImporter(FourCC("brki"), made.Put()), kuvo::kOk);
}

}  // namespace
