// The HTTP input stream against the loopback test server, and the stream provider over it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "basic/simple/Exception.h"
#include "basic/stream/input/HttpInputStream.h"
#include "runtime/StreamProvider.h"

namespace {

// The port is read from a file beside the test program on every call. If that file is missing, the
// port stays empty and the address ends in a bare colon.
std::string Base() {
    std::ifstream in(kuvo::testing::ExeDir() + "http\\port");
    std::string port;
    in >> port;
    return "http://127.0.0.1:" + port;
}

// The second server has its own port file; the tests use it for the bodies without a length and
// with a cut.
std::string Base2() {
    std::ifstream in(kuvo::testing::ExeDir() + "http\\port2");
    std::string port;
    in >> port;
    return "http://127.0.0.1:" + port;
}

// The byte the server's data holds at offset i. As 13 is odd, the 256 values each occur once
// before the pattern repeats: offset 1 gives 13, and offset 20 gives 260 & 255 = 4.
uint8_t Expected(int i) { return uint8_t((i * 13) & 255); }

TEST(HttpStreamTest, ReadsInBlocksAndSeeksBackFromTheCache) {
    kuvo::HttpInputStream stream(kuvo::URL((Base() + "/data5000.bin").c_str()));
    EXPECT_EQ(stream.GetSize(), 5000);
    std::vector<uint8_t> buffer(3000);
    // 5000 bytes in blocks of 2048 leave 5000 - 4096 = 904 for the third read, and the fourth
    // finds nothing.
    int expected[] = {2048, 2048, 904, 0};
    int at = 0;
    for (int n : expected) {
        int got = stream.Read(buffer.data(), 2048);
        ASSERT_EQ(got, n);
        for (int i = 0; i < got; ++i) ASSERT_EQ(buffer[i], Expected(at + i)) << at + i;
        at += got;
    }
    EXPECT_TRUE(stream.EndOfData());
    EXPECT_EQ(stream.GetSize(), 5000);
    // From the end is size + offset, as with every stream.
    EXPECT_EQ(stream.Seek(-1000, kuvo::Stream::kFromEnd), 4000);
    EXPECT_EQ(stream.Seek(0, kuvo::Stream::kFromStart), 0);
    // The whole body has been read by now, so these bytes can only come from what the stream kept.
    ASSERT_EQ(stream.Read(buffer.data(), 1000), 1000);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(buffer[i], Expected(i));
    // The position is still 1000 from the read before, which is what an ignored seek has to
    // return.
    EXPECT_EQ(stream.Seek(7, 9), 1000);  // an unknown origin does not move
}

TEST(HttpStreamTest, SeekForwardFetchesAndPartCachedReads) {
    kuvo::HttpInputStream stream(kuvo::URL((Base() + "/data5000.bin").c_str()));
    std::vector<uint8_t> buffer(3000);
    ASSERT_EQ(stream.Read(buffer.data(), 1000), 1000);
    EXPECT_EQ(stream.Seek(0, kuvo::Stream::kFromStart), 0);
    // 1000 cached bytes and 2000 fresh ones.
    ASSERT_EQ(stream.Read(buffer.data(), 3000), 3000);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(buffer[i], Expected(i)) << i;
    // Only 3000 bytes have been read so far, so the stream has to get past 1500 unread ones to
    // reach this position.
    EXPECT_EQ(stream.Seek(4500, kuvo::Stream::kFromStart), 4500);
    ASSERT_EQ(stream.Read(buffer.data(), 100), 100);
    // 4500 * 13 = 58500, and its low byte is 132; a position off by one would give 119 or 145.
    EXPECT_EQ(buffer[0], Expected(4500));
}

TEST(HttpStreamTest, WithoutLengthReadsUntilTheServerCloses) {
    kuvo::HttpInputStream stream(kuvo::URL((Base2() + "/nolength").c_str()));
    // Without an announced length the size is -1 until the end has been seen.
    EXPECT_EQ(stream.GetSize(), -1);
    EXPECT_EQ(stream.Seek(-10, kuvo::Stream::kFromEnd), 0);  // no size: nothing moves
    std::vector<uint8_t> buffer(6000);
    // The body arrives in two parts with a pause: a short network read is not the end.
    ASSERT_EQ(stream.Read(buffer.data(), 5000), 5000);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(buffer[i], Expected(i)) << i;
    // All 5000 bytes are in, but nothing has told the stream so. Only the next read, which returns
    // 0, shows the end and makes the size known.
    EXPECT_FALSE(stream.EndOfData());
    EXPECT_EQ(stream.Read(buffer.data(), 10), 0);
    EXPECT_TRUE(stream.EndOfData());
    EXPECT_EQ(stream.GetSize(), 5000);
}

TEST(HttpStreamTest, BodyCutBeforeItsLengthEndsShort) {
    kuvo::HttpInputStream stream(kuvo::URL((Base2() + "/cut").c_str()));
    EXPECT_EQ(stream.GetSize(), 5000);
    std::vector<uint8_t> buffer(5000);
    // The server announces 5000 bytes and sends 3000. The read returns the short count instead of
    // throwing, and the size is then corrected to what arrived.
    EXPECT_EQ(stream.Read(buffer.data(), 5000), 3000);
    EXPECT_TRUE(stream.EndOfData());
    EXPECT_EQ(stream.GetSize(), 3000);
}

TEST(HttpStreamTest, FailuresThrow) {
    // A status other than 200 is no document.
    EXPECT_THROW(kuvo::HttpInputStream(kuvo::URL((Base() + "/nothere.bin").c_str())), kuvo::OSException);
    // Nobody listens on port 1.
    EXPECT_THROW(kuvo::HttpInputStream(kuvo::URL("http://127.0.0.1:1/x")), kuvo::OSException);
}

TEST(HttpStreamTest, ProviderOpensByScheme) {
    kuvo::ComPtr<kuvo::StreamProvider> provider(new kuvo::StreamProvider());
    kuvo::ComPtr<kvIInputStream> stream;
    std::string url = Base() + "/data5000.bin";
    // Replaces the first four characters, so the scheme must be recognised whatever its case,
    // while GetURL has to return the address just as it was given.
    std::string upper = "HTTP" + url.substr(4);
    ASSERT_EQ(provider->OpenInputStream(upper.c_str(), stream.Put()), kuvo::kOk);
    // A value the call cannot leave by chance: the 0 checked below must have been written by the
    // empty read.
    uint32_t read = 99;
    char buffer[260];
    EXPECT_EQ(stream->Read(buffer, 0, &read), kuvo::kOk);
    EXPECT_EQ(read, 0u);
    ASSERT_EQ(stream->GetURL(buffer), kuvo::kOk);
    EXPECT_EQ(std::string(buffer), upper);
    int64_t size = 0;
    EXPECT_EQ(stream->GetSize(&size), kuvo::kOk);
    EXPECT_EQ(size, 5000);

    kvIInputStream* none = nullptr;
    EXPECT_EQ(provider->OpenInputStream("ftp://127.0.0.1/x", &none), kuvo::kKindMismatch);
    EXPECT_EQ(none, nullptr);
    // The stream's constructor throws for this address, and the provider has to turn that into a
    // result code.
    EXPECT_EQ(provider->OpenInputStream((Base() + "/nothere.bin").c_str(), &none), kuvo::kCaughtException);

    char path[260];
    ASSERT_EQ(provider->DownloadToTempFile((Base() + "/tdwn.cab").c_str(), path), kuvo::kOk);
    std::string temp(path);
    EXPECT_EQ(temp.substr(temp.size() - 4), ".cab");
    std::ifstream got(temp, std::ios::binary),
        want(kuvo::testing::ExeDir() + "http\\tdwn.cab", std::ios::binary);
    std::string a((std::istreambuf_iterator<char>(got)), std::istreambuf_iterator<char>());
    std::string b((std::istreambuf_iterator<char>(want)), std::istreambuf_iterator<char>());
    // Without this check two files that failed to open would both read as empty and compare equal.
    EXPECT_FALSE(b.empty());
    EXPECT_EQ(a, b);
    // Windows refuses to delete the file while this stream holds it open.
    got.close();
    DeleteFileA(temp.c_str());
}

}  // namespace
