// Framework streams behind the stream interfaces: result codes in place of exceptions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "basic/simple/Exception.h"
#include "basic/stream/input/MemoryInputStream.h"
#include "runtime/StreamAdapter.h"

namespace {

// A stream that cannot seek, at a long location, that records whether it was deleted.
class OneWay : public kuvo::InputStream, public kuvo::OutputStream {
public:
    // The flag must outlive the stream, as the destructor writes through this pointer.
    explicit OneWay(bool* deleted) : deleted_(deleted) {}
    ~OneWay() override { *deleted_ = true; }
    // Gives half of what is asked, so a request for 10 bytes yields 5 and shows that the adapter
    // reports the stream's own count. The buffer is left untouched.
    int Read(void*, int count) override { return count / 2; }
    int Write(const void*, int count) override { return count; }
    int64_t Tell() override { return 7; }
    int64_t GetSize() override { return 11; }
    int64_t Seek(int64_t, int) override { KUVO_THROW(UnsupportedException, kuvo::kNoDetail, 0); }
    // 300 characters do not fit the 260-byte buffer the test passes to GetURL, so the copy has to
    // be cut.
    void GetURL(kuvo::URL& url) override { url = kuvo::URL(std::string(300, 'u').c_str()); }

private:
    bool* deleted_;
};

TEST(StreamAdapterTest, InputAdapterResults) {
    bool deleted = false;
    {
        // Passing true hands the stream to the adapter; the inner block ends the adapter's life
        // before the flag is checked again.
        kuvo::ComPtr<kuvo::InputStreamAdapter> adapter(
            new kuvo::InputStreamAdapter(new OneWay(&deleted), true));
        char buffer[260];
        // 99 is not a count this stream could give for the read below, so the 0 must have been
        // stored by the call.
        uint32_t read = 99;
        EXPECT_EQ(adapter->Read(buffer, 0, &read), kuvo::kOk);
        EXPECT_EQ(read, 0u);
        EXPECT_EQ(adapter->Read(buffer, 10, &read), kuvo::kOk);
        EXPECT_EQ(read, 5u);
        EXPECT_EQ(adapter->Read(nullptr, 10, &read), kuvo::kNullPointer);
        EXPECT_EQ(adapter->Seek(0, kuvo::Stream::kFromStart), kuvo::kSeekUnsupported);
        int64_t value = 0;
        EXPECT_EQ(adapter->GetPosition(&value), kuvo::kOk);
        EXPECT_EQ(value, 7);
        EXPECT_EQ(adapter->GetSize(&value), kuvo::kOk);
        EXPECT_EQ(value, 11);
        EXPECT_EQ(adapter->GetSize(nullptr), kuvo::kNullPointer);
        // Leaves no zero byte in the buffer, so strlen can stop at 259 only if GetURL put a
        // terminator in the last of the 260 bytes.
        std::memset(buffer, 'x', sizeof buffer);
        ASSERT_EQ(adapter->GetURL(buffer), kuvo::kOk);
        EXPECT_EQ(std::strlen(buffer), 259u);
        void* stream = nullptr;
        ASSERT_EQ(adapter->QueryInterface(kuvo::IID_kvIStream, &stream), kuvo::kOk);
        EXPECT_EQ(stream, static_cast<kvIInputStream*>(adapter.Get()));
        // Gives back the reference QueryInterface added; the ComPtr still holds its own, so the
        // stream must survive this.
        adapter->Release();
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);  // the last reference took the owned stream with it

    // With no stream behind it, the adapter has to answer kFail rather than reach through the null
    // pointer.
    kuvo::ComPtr<kuvo::InputStreamAdapter> empty(new kuvo::InputStreamAdapter(nullptr, false));
    uint32_t read = 0;
    char byte;
    EXPECT_EQ(empty->Read(&byte, 1, &read), kuvo::kFail);
    EXPECT_EQ(empty->Seek(0, kuvo::Stream::kFromStart), kuvo::kFail);
}

TEST(StreamAdapterTest, SeekOriginsReachTheStreamUnchanged) {
    // The component interface numbers its origins as the Framework streams do: start 0, end 1,
    // current position 2. A swapped pair lands elsewhere in this 100-byte stream.
    std::vector<uint8_t> bytes(100);
    // The vector is declared first and so outlives the adapter and the stream that was given its
    // address.
    kuvo::ComPtr<kuvo::InputStreamAdapter> adapter(
        new kuvo::InputStreamAdapter(new kuvo::MemoryInputStream(bytes.data(), bytes.size()), true));
    const struct {
        int64_t offset;
        uint32_t origin;
        int64_t position;
    } cases[] = {
        {30, kuvo::Stream::kFromStart, 30}, {10, kuvo::Stream::kFromCurrent, 40},
        {-25, kuvo::Stream::kFromEnd, 75},  {-5, kuvo::Stream::kFromCurrent, 70},
        {0, kuvo::Stream::kFromStart, 0},
    };
    // The rows share one stream and depend on their order, as a relative seek starts where the
    // last row ended: 30, then 30 + 10 = 40, then 100 - 25 = 75, then 75 - 5 = 70.
    for (const auto& c : cases) {
        ASSERT_EQ(adapter->Seek(c.offset, c.origin), kuvo::kOk);
        int64_t position = -1;
        ASSERT_EQ(adapter->GetPosition(&position), kuvo::kOk);
        EXPECT_EQ(position, c.position) << "offset " << c.offset << " from origin " << c.origin;
    }
}

TEST(StreamAdapterTest, OutputAdapterLeavesCountOfAnEmptyWrite) {
    bool deleted = false;
    OneWay stream(&deleted);
    kuvo::ComPtr<kuvo::OutputStreamAdapter> adapter(new kuvo::OutputStreamAdapter(&stream, false));
    // A count the stream would not return for zero bytes: if it is still there after the empty
    // write, the adapter stored nothing.
    uint32_t written = 1234;
    EXPECT_EQ(adapter->Write("abc", 0, &written), kuvo::kOk);
    EXPECT_EQ(written, 1234u);
    EXPECT_EQ(adapter->Write("abc", 3, &written), kuvo::kOk);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(adapter->Write(nullptr, 3, &written), kuvo::kNullPointer);
    // Drops the only reference while the stream is still in scope, so a wrong delete would show in
    // the flag.
    adapter.Reset();
    EXPECT_FALSE(deleted);  // not owned
}

TEST(StreamAdapterTest, SchemeKinds) {
    struct Case {
        const char* location;
        int kind;
    } cases[] = {{"http://a/b", 1}, {"HTTP://a/b", 1},   {"https://a/b", 1}, {"ftp://a", 2}, {"RTSP://a", 3},
                 {"C:\\a.txt", 0},  {"file:///C:/a", 0}, {"http:/a", 0},     {"", 0}};
    // Letter case in the scheme does not matter, but both slashes do: "http:/a" has one and counts
    // as kind 0, like a plain path.
    for (const Case& c : cases) EXPECT_EQ(kuvo::SchemeKind(c.location), c.kind) << c.location;
    EXPECT_EQ(kuvo::SchemeKind(nullptr), 0);
}

}  // namespace
