// The log line: written only while "kuvo.log" exists beside the program, one CRLF line of at
// most 255 characters per call, in call order; the plug-in base writes the same line.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "TestSupport.h"
#include "base/PluginBase.h"
#include "core/ErrorLog.h"

namespace {

std::string LogPath() { return kuvo::testing::ExeDir() + "kuvo.log"; }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ErrorLog, LinesOnlyWhileTheLogFileExists) {
    DeleteFileA(LogPath().c_str());
    EXPECT_TRUE(kuvo::LogError("FileException", "simple\\TagData", 12, 4, 2));
    EXPECT_EQ(GetFileAttributesA(LogPath().c_str()), INVALID_FILE_ATTRIBUTES);  // never created

    std::ofstream(LogPath(), std::ios::binary | std::ios::trunc) << "earlier\r\n";
    EXPECT_TRUE(kuvo::LogError("FileException", "simple\\TagData", 12, 4, 2));
    EXPECT_TRUE(kuvo::PluginBase::WriteLog("MemoryException", "base\\PluginBase", -3, 0, 8));
    const std::string longWhat(400, 'w');
    EXPECT_TRUE(kuvo::LogError(longWhat, "core\\X", 1, 2, 3));
    std::string text = ReadAll(LogPath());
    DeleteFileA(LogPath().c_str());

    const std::string expected =
        "earlier\r\n"
        "FileException in simple\\TagData (12): 4, 2\r\n"
        "MemoryException in base\\PluginBase (-3): 0, 8\r\n";
    ASSERT_EQ(text.substr(0, expected.size()), expected);
    std::string last = text.substr(expected.size());
    // The over-long line is cut to 255 characters and keeps its line end.
    EXPECT_EQ(last.size(), 255u);
    EXPECT_EQ(last.substr(0, 10), std::string(10, 'w'));
    EXPECT_EQ(last.substr(last.size() - 2), "\r\n");
    EXPECT_EQ(last.find('\n'), last.size() - 1);
}

}  // namespace
