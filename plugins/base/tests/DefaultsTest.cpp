// The defaults file beside the plug-in library (here: beside this program, whose module the base
// takes for the library's): written, read back, replaced in place, kept in order, refused when
// of another size, kept aside when damaged, and never left half written.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "base/PluginBase.h"
#include "base/interfaces/WarpInterface.h"

namespace {

using kuvo::FourCC;

class DefaultsTool : public kuvo::PluginObject<kvIWarp> {
public:
    DefaultsTool() { RegisterKind(kuvo::IID_kvIWarp); }
    kvResult STDMETHODCALLTYPE GetInputTypeCount(uint32_t*) override { return 0; }
    kvResult STDMETHODCALLTYPE GetInputType(uint32_t, uint32_t*) override { return 0; }
    kvResult STDMETHODCALLTYPE SetSource(kvIImage*, uint32_t) override { return 0; }
    kvResult STDMETHODCALLTYPE SetTarget(kvIImage*) override { return 0; }
    kvResult STDMETHODCALLTYPE SetMask(kvIImage*) override { return 0; }
    kvResult STDMETHODCALLTYPE SetViewPoint(const kuvo::ViewRecord*) override { return 0; }
    kvResult STDMETHODCALLTYPE SetReferenceView(const kuvo::ViewRecord*) override { return 0; }
    kvResult STDMETHODCALLTYPE Run() override { return 0; }
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DefaultsFile : public ::testing::Test {
protected:
    void SetUp() override {
        tool_ = new DefaultsTool();
        path_ = tool_->DefaultsPath();
        DeleteFileA(path_.c_str());
        RemoveDirectoryA((path_ + ".tmp").c_str());
        DeleteFileA((path_ + ".tmp").c_str());
    }
    void TearDown() override {
        tool_->Release();
        DeleteFileA(path_.c_str());
        RemoveDirectoryA((path_ + ".tmp").c_str());
    }
    DefaultsTool* tool_ = nullptr;
    std::string path_;
};

TEST_F(DefaultsFile, PathIsTheLibrarysWithTheCfgExtension) {
    EXPECT_EQ(path_, kuvo::testing::ExeDir() + "plugin_base_tests.cfg");
}

TEST_F(DefaultsFile, WrittenReplacedInPlaceAndReadBack) {
    uint32_t value = 0;
    EXPECT_FALSE(tool_->LoadDefaultSetting(FourCC("abcd"), &value, 4));  // no file yet

    const uint8_t first[3] = {1, 2, 3}, second[5] = {5, 4, 3, 2, 1}, longer[7] = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_TRUE(tool_->SaveDefaultSetting(FourCC("abcd"), first, 3, false));
    std::string one = ReadAll(path_);
    // One 'KVRT' list holding one 'bin ' chunk: 9 + 9 + 3 bytes.
    ASSERT_EQ(one.size(), 21u);
    EXPECT_EQ(one.substr(0, 4), "KVRT");
    ASSERT_TRUE(tool_->SaveDefaultSetting(FourCC("wxyz"), second, 5, false));
    ASSERT_TRUE(tool_->SaveDefaultSetting(FourCC("abcd"), longer, 7, false));  // in place, longer
    ASSERT_TRUE(tool_->SaveDefaultSetting(FourCC("empt"), nullptr, 0, false));
    uint32_t count = 0;
    tool_->GetSettingCount(&count);
    EXPECT_EQ(count, 0u);  // the object's own settings were not touched

    std::vector<uint8_t> back;
    ASSERT_TRUE(tool_->LoadDefaultSetting(FourCC("abcd"), &back));
    EXPECT_EQ(back, std::vector<uint8_t>(longer, longer + 7));
    uint8_t record[5] = {};
    ASSERT_TRUE(tool_->LoadDefaultSetting(FourCC("wxyz"), record, 5));
    EXPECT_EQ(std::vector<uint8_t>(record, record + 5), std::vector<uint8_t>(second, second + 5));
    ASSERT_TRUE(tool_->LoadDefaultSetting(FourCC("empt"), &back));
    EXPECT_TRUE(back.empty());
    EXPECT_FALSE(tool_->LoadDefaultSetting(FourCC("none"), &back));

    // Kept for the outside reader, which checks the layout and the order of first addition.
    std::string sample = kuvo::testing::ExeDir() + "defaults_sample.cfg";
    EXPECT_TRUE(CopyFileA(path_.c_str(), sample.c_str(), FALSE));

    // Deleting an identifier the file lacks rewrites it unchanged; deleting one removes it.
    std::string before = ReadAll(path_);
    EXPECT_TRUE(tool_->DeleteDefaultSetting(FourCC("none")));
    EXPECT_EQ(ReadAll(path_), before);
    EXPECT_TRUE(tool_->DeleteDefaultSetting(FourCC("wxyz")));
    EXPECT_FALSE(tool_->LoadDefaultSetting(FourCC("wxyz"), &back));
    EXPECT_TRUE(tool_->LoadDefaultSetting(FourCC("abcd"), &back));
}

TEST_F(DefaultsFile, ObjectSettingWinsAndSizesMustMatch) {
    const uint32_t fileValue = 11, objectValue = 22;
    ASSERT_TRUE(tool_->SaveDefaultSetting(FourCC("parm"), &fileValue, 4, false));
    ASSERT_EQ(tool_->SetSetting(FourCC("parm"), &objectValue, 4), kuvo::kOk);
    uint32_t value = 0;
    ASSERT_TRUE(tool_->LoadDefaultSetting(FourCC("parm"), &value, 4));
    EXPECT_EQ(value, objectValue);

    // A record of another size than the stored blob is refused and left alone.
    uint8_t big[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_FALSE(tool_->LoadDefaultSetting(FourCC("parm"), big, 8));
    EXPECT_EQ(big[4], 0xEE);
    tool_->SetSetting(FourCC("parm"), nullptr, 0);
    EXPECT_FALSE(tool_->LoadDefaultSetting(FourCC("parm"), big, 8));
    EXPECT_EQ(big[0], 0xEE);
    ASSERT_TRUE(tool_->LoadDefaultSetting(FourCC("parm"), &value, 4));
    EXPECT_EQ(value, fileValue);

    // Saving with alsoInObject and length 0 removes the object's blob and stores an empty chunk.
    ASSERT_EQ(tool_->SetSetting(FourCC("parm"), &objectValue, 4), kuvo::kOk);
    ASSERT_TRUE(tool_->SaveDefaultSetting(FourCC("parm"), nullptr, 0, true));
    uint32_t size = 0;
    EXPECT_EQ(tool_->GetSettingSize(FourCC("parm"), &size), kuvo::kInvalidArg);
    std::vector<uint8_t> back{1};
    ASSERT_TRUE(tool_->LoadDefaultSetting(FourCC("parm"), &back));
    EXPECT_TRUE(back.empty());
}

// A damaged file reads as not found and blocks nothing: the first change keeps it aside under
// "<name>.damaged" (then ".damaged2", ...), writes a fresh file and says so in the log.
TEST_F(DefaultsFile, DamagedFileIsKeptAsideAndReplaced) {
    const std::string damaged[] = {
        std::string("KVRT\xFF\x40\x00\x00\x00"
                    "abcd\x0E",
                    14),                             // a list that claims more than the file holds
        std::string("XXXX\xFF\x00\x00\x00\x00", 9),  // another root
        std::string("KV"),                           // cut inside the header
    };
    const std::string log = kuvo::testing::ExeDir() + "kuvo.log";
    { std::ofstream(log, std::ios::binary).flush(); }
    const std::string aside[] = {path_ + ".damaged", path_ + ".damaged2", path_ + ".damaged3"};
    for (const std::string& a : aside) DeleteFileA(a.c_str());
    for (size_t i = 0; i < sizeof damaged / sizeof damaged[0]; ++i) {
        {
            std::ofstream out(path_, std::ios::binary | std::ios::trunc);
            out << damaged[i];
        }
        const uint32_t v = 5;
        std::vector<uint8_t> back;
        EXPECT_FALSE(tool_->LoadDefaultSetting(FourCC("abcd"), &back)) << i;
        EXPECT_EQ(ReadAll(path_), damaged[i]) << i << ": reading alone leaves it";
        // Saving on the first file, deleting on the others: both get past it.
        if (i == 0) {
            EXPECT_TRUE(tool_->SaveDefaultSetting(FourCC("abcd"), &v, 4, false)) << i;
            EXPECT_TRUE(tool_->LoadDefaultSetting(FourCC("abcd"), &back)) << i;
            EXPECT_EQ(back, std::vector<uint8_t>({5, 0, 0, 0})) << i;
        } else {
            EXPECT_TRUE(tool_->DeleteDefaultSetting(FourCC("abcd"))) << i;
            EXPECT_EQ(ReadAll(path_).substr(0, 4), "KVRT") << i;
            EXPECT_FALSE(tool_->LoadDefaultSetting(FourCC("abcd"), &back)) << i;
        }
        EXPECT_EQ(ReadAll(aside[i]), damaged[i]) << i;
    }
    const std::string text = ReadAll(log);
    DeleteFileA(log.c_str());
    for (const std::string& a : aside) DeleteFileA(a.c_str());
    EXPECT_NE(text.find("Damaged defaults file kept as plugin_base_tests.cfg.damaged, a new one written in "
                        "base\\DefaultsFile ("),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("kept as plugin_base_tests.cfg.damaged3,"), std::string::npos) << text;
}

TEST_F(DefaultsFile, FailedWriteIsReportedAndTheOldFileStays) {
    const uint32_t v = 1, w = 2;
    ASSERT_TRUE(tool_->SaveDefaultSetting(FourCC("keep"), &v, 4, false));
    std::string before = ReadAll(path_);
    // The temporary file cannot be made: a folder stands in its place.
    ASSERT_TRUE(CreateDirectoryA((path_ + ".tmp").c_str(), nullptr));
    EXPECT_FALSE(tool_->SaveDefaultSetting(FourCC("keep"), &w, 4, false));
    EXPECT_FALSE(tool_->DeleteDefaultSetting(FourCC("keep")));
    EXPECT_EQ(ReadAll(path_), before);
}

}  // namespace
