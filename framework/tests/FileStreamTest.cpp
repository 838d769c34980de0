/*
 * Exercises the file and memory streams through their public calls: open, write, seek, read and
 * ask for size or URL. The two file tests write a file into a scratch directory and read it back;
 * WriteFile's output stream is gone before a reader opens the same path. Failures are checked by
 * the class name and code that the exception carries. The memory test passes the bytes of an
 * output stream on to an input stream through a Buffer.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "basic/simple/Exception.h"
#include "basic/stream/input/FileInputStream.h"
#include "basic/stream/input/MemoryInputStream.h"
#include "basic/stream/output/FileOutputStream.h"
#include "basic/stream/output/MemoryOutputStream.h"

namespace {

using kuvo::FileInputStream;
using kuvo::FileOutputStream;
using kuvo::Stream;
using kuvo::URL;

// The ASSERT leaves only this helper, not the calling test, so a short write is recorded as a
// failure while the test runs on.
void WriteFile(const std::string& path, const std::string& bytes) {
    FileOutputStream out{URL(path.c_str())};
    ASSERT_EQ(out.Write(bytes.data(), int(bytes.size())), int(bytes.size()));
}

// Path text as a file URL: file:///C:/dir/name with spaces escaped.
std::string FileUrlOf(const std::string& path) {
    std::string url = "file:///";
    for (char c : path) {
        if (c == '\\') url += '/';
        else if (c == ' ') url += "%20";
        else url += c;
    }
    return url;
}

TEST(FileStreamTest, ReadsSeeksAndReportsTheEnd) {
    kuvo::testing::ScratchDir dir("FileStreamTest");
    std::string path = dir.File("a b.txt");
    WriteFile(path, "0123456789ABCDEF");

    std::string url = FileUrlOf(path);
    FileInputStream in{URL(url.c_str())};
    URL opened;
    in.GetURL(opened);
    EXPECT_EQ(std::string(opened.GetText()), url);  // the URL as given, not the converted path
    EXPECT_EQ(in.GetSize(), 16);

    char buffer[16] = {};
    EXPECT_EQ(in.Seek(12, Stream::kFromStart), 12);
    // From position 12 only 4 of the 16 bytes are left, so asking for 10 gives 4. The next read,
    // at the end, answers 0 and does not throw.
    EXPECT_EQ(in.Read(buffer, 10), 4);
    EXPECT_EQ(std::string(buffer, 4), "CDEF");
    EXPECT_EQ(in.Read(buffer, 10), 0);
    EXPECT_EQ(in.Seek(-8, Stream::kFromEnd), 8);
    EXPECT_EQ(in.Seek(3, 7), 8);  // unknown origin: no move
    // 8 - 2 = 6, so the next two bytes are "67" and the position ends at 8 again.
    EXPECT_EQ(in.Seek(-2, Stream::kFromCurrent), 6);
    EXPECT_EQ(in.Read(buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "67");
    EXPECT_EQ(in.Tell(), 8);
}

TEST(FileStreamTest, FailuresThrowTheirCodes) {
    kuvo::testing::ScratchDir dir("FileStreamFailures");
    std::string path = dir.File("x.bin");
    WriteFile(path, "old contents");

    struct Expect {
        const char* className;
        int code;
    };
    // Runs the body and turns a kuvo exception into plain values. The names returned are string
    // literals, so they stay valid after the exception object is gone. A body that throws nothing
    // gives "none" and -1.
    auto thrown = [](auto&& body) -> Expect {
        try {
            body();
        } catch (const kuvo::Exception& e) {
            return {e.className == "IOException" ? "IOException" : e.className == "FileException" ? "FileException" : "?",
                    e.code};
        }
        return {"none", -1};
    };

    Expect e = thrown([&] { FileInputStream in{URL(dir.File("missing.bin").c_str())}; });
    EXPECT_STREQ(e.className, "FileException");
    EXPECT_EQ(e.code, 1);
    e = thrown([&] { FileOutputStream out{URL(dir.File("no\\such\\dir.bin").c_str())}; });
    EXPECT_STREQ(e.className, "IOException");
    // Opening a stream that is already open throws, even for the same path.
    e = thrown([&] {
        FileInputStream in{URL(path.c_str())};
        in.Open(URL(path.c_str()));
    });
    EXPECT_STREQ(e.className, "FileException");
    EXPECT_EQ(e.code, 0);
    e = thrown([&] {
        FileInputStream closed;
        char b;
        closed.Read(&b, 1);
    });
    EXPECT_EQ(e.code, 4);

    // An IOException is a FileException.
    try {
        FileOutputStream out{URL(dir.File("no\\such\\dir.bin").c_str())};
        FAIL();
    } catch (const kuvo::FileException& f) {
        EXPECT_EQ(f.className, "IOException");
        EXPECT_EQ(f.sourceFile, "stream\\output\\win\\PDFileOutputStream");
    }

    // Creating truncates; writing nothing answers 0.
    {
        // The file held 12 bytes; opening it for output leaves 0. The scope closes this stream
        // before the reader below opens the path.
        FileOutputStream out{URL(path.c_str())};
        EXPECT_EQ(out.Write("ab", 0), 0);
        EXPECT_EQ(out.Write(nullptr, 4), 0);
        EXPECT_EQ(out.GetSize(), 0);
    }
    FileInputStream in{URL(path.c_str())};
    EXPECT_EQ(in.GetSize(), 0);
}

TEST(FileStreamTest, MemoryStreamsKeepPositionsInRange) {
    kuvo::MemoryOutputStream out;
    EXPECT_EQ(out.Write("abcdef", 6), 6);
    EXPECT_EQ(out.Seek(2, Stream::kFromStart), 2);
    EXPECT_EQ(out.Write("XY", 2), 2);
    // A seek past the end stops at the end, 6, so the "g" is appended there without a gap.
    EXPECT_EQ(out.Seek(100, Stream::kFromStart), 6);
    EXPECT_EQ(out.Write("g", 1), 1);
    EXPECT_EQ(std::string(out.GetBytes().begin(), out.GetBytes().end()), "abXYefg");

    kuvo::Buffer wrapped(const_cast<uint8_t*>(out.GetData()), uint32_t(out.GetSize()));
    kuvo::MemoryInputStream in(wrapped);
    char buffer[8] = {};
    // The stream holds 7 bytes, and 7 - 3 = 4.
    EXPECT_EQ(in.Seek(-3, Stream::kFromEnd), 4);
    EXPECT_EQ(in.Read(buffer, 8), 3);
    EXPECT_EQ(std::string(buffer, 3), "efg");
    EXPECT_EQ(in.Read(buffer, 8), 0);
    EXPECT_EQ(in.Seek(-100, Stream::kFromCurrent), 0);
}

}  // namespace
