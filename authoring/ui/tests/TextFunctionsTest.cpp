/*
 * Checks the text helpers against tables and hand-built records: four-character codes, version
 * numbers packed into 32 bits, strings read from wide-only records, and the running program's
 * path. The tests are independent of each other and need no window.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "basic/simple/String.h"
#include "object/Result.h"
#include "ui/TextFunctions.h"

namespace kuvo {
namespace {

TEST(TextFunctions, TagToTextDropsTrailingBlanks) {
    const struct {
        uint32_t code;
        const char* text;
    } cases[] = {
        {FourCC("jpg "), "jpg"}, {FourCC("tif "), "tif"},  {FourCC("jpeg"), "jpeg"},
        {FourCC("    "), ""},    {FourCC(" a b"), " a b"}, {0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TagToText(c.code), c.text) << std::hex << c.code;
}

TEST(TextFunctions, VersionsPackOneBytePerPart) {
    const struct {
        const char* text;
        uint32_t packed;
    } cases[] = {
        {"1.2.3.4", 0x01020304},     {"3.1", 0x03010000},
        {"1.300", 0x012C0000},       {"1.200", 0x01C80000},
        {"1.2.3.4.5.6", 0x01020304}, {"Version File Not Found", 0},
        {" 7. 8", 0x07080000},       {"", 0},
    };
    // A part keeps only its low byte: 300 is 0x12C, so "1.300" expects 0x2C as its second byte,
    // while 200 fits whole as 0xC8. Missing parts are zero and parts after the fourth are dropped.
    for (const auto& c : cases) EXPECT_EQ(ParseVersion(c.text), c.packed) << c.text;
    EXPECT_EQ(ParseVersion("2.0"), ParseVersion("2.0.0.0"));
    EXPECT_EQ(FormatVersion(ParseVersion("2.0"), 3), "2.0.0");
    EXPECT_EQ(FormatVersion(0x01020304, 3), "1.2.3");
    EXPECT_EQ(FormatVersion(0x01020304, 9), "1.2.3.4");
    EXPECT_EQ(FormatVersion(0x01020304, 0), "");
}

TEST(TextFunctions, WideOnlyRecordGainsItsByteText) {
    SafeArrayString record = EmptySafeArrayString();
    record.length = 4;
    record.AllocWide();
    ASSERT_NE(record.wideText, nullptr);
    // Eight bytes are the four UTF-16 units without a terminator, so the wide read below relies on
    // one already being in the buffer.
    std::memcpy(record.wideText, L"Flat", 8);
    EXPECT_EQ(String(record), "Flat");
    ASSERT_NE(record.ansiText, nullptr);
    EXPECT_STREQ(record.ansiText, "Flat");
    EXPECT_EQ(std::wstring(record.wideText), L"Flat");
    // Asked again, the byte text is read as it stands.
    EXPECT_EQ(String(record), "Flat");
    record.Clear();

    SafeArrayString none = EmptySafeArrayString();
    EXPECT_EQ(String(none), "");
    EXPECT_EQ(none.ansiText, nullptr);
}

TEST(TextFunctions, ModulePathNamesTheRunningProgram) {
    String path = GetModulePath().GetText();
    const std::string name = "\\authoring_ui_tests.exe";
    // Guards the subtraction below, which would wrap round on a path shorter than the name.
    ASSERT_GT(path.size(), name.size());
    EXPECT_EQ(path.substr(path.size() - name.size()), name);
    EXPECT_EQ(path[1], ':');
}

}  // namespace
}  // namespace kuvo
