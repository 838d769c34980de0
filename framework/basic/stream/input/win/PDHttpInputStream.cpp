/*
 * Open sends one GET request and sets up a temporary cache file with one stream writing it and
 * another reading it. Read serves bytes from the cache while the position lies below received_,
 * then has ReadNetwork fetch more and append them to the cache. The reading stream's position is
 * the position of the whole stream, so Tell and Seek work on it. Close releases the handles and
 * removes the cache; Open calls it first, so a stream can be opened again.
 */
#include "basic/stream/input/win/PDHttpInputStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "basic/simple/Exception.h"
#include "basic/stream/input/FileInputStream.h"
#include "basic/stream/output/FileOutputStream.h"

namespace kuvo {

namespace {
// The answer is fetched from the server, not from WinINet's cache, and is not stored there either.
constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;  // 0x84000000
}

PDHttpInputStream::PDHttpInputStream(bool buffered, uint32_t) : buffered_(buffered) {}

PDHttpInputStream::~PDHttpInputStream() {
    // An exception leaving a destructor would end the program, so a failed close is logged.
    try {
        Close();
    } catch (const Exception& e) {
        LogException(e);
    }
}

void PDHttpInputStream::Close() {
    AutoLock lock(&lock_);
    size_ = 0;
    // Listed from child to parent, the order in which they are closed. The members are cleared
    // first, so a repeated Close finds no handle to close twice.
    HINTERNET handles[3] = {request_, connection_, client_};
    request_ = connection_ = client_ = nullptr;
    int failedLine = 0;
    DWORD failedError = 0;
    // One failure does not stop the loop. The first is remembered and thrown at the very end,
    // after the cache has been cleared away.
    for (HINTERNET h : handles)
        if (h && !InternetCloseHandle(h) && !failedLine) {
            failedLine = __LINE__;
            failedError = GetLastError();
        }
    // Both streams let go of the file before it is removed; Windows refuses to delete a file held
    // open without delete sharing.
    cacheIn_.reset();
    cacheOut_.reset();
    // The cache holds nothing anybody keeps: it goes with the stream.
    if (!cacheURL_.IsEmpty()) RemoveFile(cacheURL_);
    cacheURL_ = URL();
    if (failedLine) throw OSException(SourceName(__FILE__), failedLine, 0, int(failedError));
}

void PDHttpInputStream::Open(const URL& url) {
    Close();
    url_ = url;
    if (buffered_) KUVO_THROW(UnsupportedException, kNoDetail, 0);

    // Break the address up.
    std::vector<char> canonical(2084);
    DWORD length = DWORD(canonical.size());
    if (!InternetCanonicalizeUrlA(url.GetText(), canonical.data(), &length, 0)) {
        // When the buffer is too small, WinINet reports the length it needs. Up to 65536 that gets
        // one more try, so 3000 leads to a buffer of 3001; a larger need or another error throws.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length > (1u << 16))
            KUVO_THROW(OSException, kNoDetail, int(GetLastError()));
        canonical.resize(length + 1);
        length = DWORD(canonical.size());
        if (!InternetCanonicalizeUrlA(url.GetText(), canonical.data(), &length, 0))
            KUVO_THROW(OSException, kNoDetail, int(GetLastError()));
    }
    char host[257] = {};
    char path[2049] = {};
    char extra[2049] = {};
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host - 1;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path - 1;
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = sizeof extra - 1;
    if (!InternetCrackUrlA(canonical.data(), 0, 0, &parts))
        KUVO_THROW(OSException, kNoDetail, int(GetLastError()));
    bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    // An empty path asks for "/"; path "/a" with extra "?b=1" asks for "/a?b=1".
    std::string object = std::string(path[0] ? path : "/") + extra;

    client_ = InternetOpenA("Kuvo", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!client_) KUVO_THROW(OSException, kNoDetail, int(GetLastError()));
    // The address's own port is honoured (a component server need not listen on the default).
    connection_ = InternetConnectA(client_, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!connection_) {
        // Read before Close, whose own system calls could replace the error.
        DWORD error = GetLastError();
        Close();
        KUVO_THROW(OSException, kNoDetail, int(error));
    }
    const char* accept[] = {"*/*", nullptr};
    request_ = HttpOpenRequestA(connection_, "GET", object.c_str(), "HTTP/1.0", nullptr, accept,
                                kRequestFlags | (secure ? INTERNET_FLAG_SECURE : 0), 0);
    if (!request_) {
        DWORD error = GetLastError();
        Close();
        KUVO_THROW(OSException, kNoDetail, int(error));
    }
    if (!HttpSendRequestA(request_, nullptr, 0, nullptr, 0)) {
        DWORD error = GetLastError();
        Close();
        KUVO_THROW(OSException, kNoDetail, int(error));
    }
    // Only a complete answer is a document: 404, 500 and redirects that WinINet did not follow
    // are failures, never content.
    DWORD status = 0, statusSize = sizeof status;
    if (!HttpQueryInfoA(request_, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize,
                        nullptr) ||
        status != 200) {
        Close();
        // Carries the HTTP status, such as 404, where the other throws carry a Win32 error.
        KUVO_THROW(OSException, kNoDetail, int(status));
    }
    DWORD contentLength = 0, lengthSize = sizeof contentLength;
    if (HttpQueryInfoA(request_, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &contentLength,
                       &lengthSize, nullptr))
        contentLength_ = int64_t(contentLength);
    else
        contentLength_ = -1;
    // Only what the server announced, or -1; Read replaces it with the position reached once the
    // data ends.
    size_ = contentLength_;
    received_ = 0;
    bodyEnded_ = false;
    endOfData_ = false;

    try {
        MakeTempFileURL("", cacheURL_);
        if (cacheURL_.IsEmpty()) KUVO_THROW(IOException, kNoDetail, 0);
        // Two streams give the file two positions: the writer stays at the end while the reader
        // moves about.
        cacheOut_.reset(new FileOutputStream(cacheURL_));
        cacheIn_.reset(new FileInputStream(cacheURL_));
    } catch (...) {
        Close();
        throw;
    }
}

int PDHttpInputStream::ReadNetwork(char* buffer, int count) {
    if (!request_) KUVO_THROW(InitializationException, kNoDetail, 0);
    int total = 0;
    // A short answer of one read is not the end: the body ends when the server closes the
    // connection or its Content-Length has arrived.
    while (total < count && !bodyEnded_) {
        DWORD want = DWORD(count - total);
        if (contentLength_ >= 0) {
            // With a length of 100 and 90 received, a wish for 32 is cut to 10; the next round
            // finds 0 left and ends the body.
            int64_t left = contentLength_ - received_;
            if (left <= 0) {
                bodyEnded_ = true;
                break;
            }
            want = DWORD(std::min<int64_t>(want, left));
        }
        DWORD got = 0;
        if (!InternetReadFile(request_, buffer + total, want, &got))
            KUVO_THROW(OSException, kNoDetail, int(GetLastError()));
        // A successful read of 0 bytes is WinINet's end of data, even if less than the
        // Content-Length came.
        if (got == 0) {
            bodyEnded_ = true;
            break;
        }
        // Stored before received_ grows, so positions below received_ can be served from the
        // cache.
        if (!WriteFully(cacheOut_.get(), buffer + total, got)) KUVO_THROW(IOException, kNoDetail, 0);
        received_ += got;
        total += int(got);
    }
    return total;
}

int PDHttpInputStream::Read(void* buffer, int count) {
    // A null buffer reads nothing here instead of skipping, so Seek has to read into a scratch
    // buffer.
    if (!cacheIn_ || !buffer || count <= 0) return 0;
    char* out = static_cast<char*>(buffer);
    int64_t position = cacheIn_->Tell();
    int result = 0;
    if (position < received_) {
        // With 100 received, position 90 and count 30, 10 bytes come from the cache and 20 from
        // the network.
        int cached = int(std::min<int64_t>(count, received_ - position));
        result = int(ReadFully(cacheIn_.get(), out, uint64_t(cached)));
    }
    // If the cache gave less than expected, the network is left alone: its bytes belong after
    // received_ and would hide a gap.
    if (result < count && position + result >= received_) {
        int fresh = ReadNetwork(out + result, count - result);
        // Fresh bytes reached the caller without passing through cacheIn_. Without this step the
        // next Read would serve them again from the cache.
        if (fresh > 0) cacheIn_->Seek(fresh, Stream::kFromCurrent);
        result += fresh;
    }
    if (result < count) {
        endOfData_ = true;
        size_ = cacheIn_->Tell();
    }
    return result;
}

int64_t PDHttpInputStream::Tell() { return cacheIn_ ? cacheIn_->Tell() : 0; }

int64_t PDHttpInputStream::GetSize() { return size_; }

int64_t PDHttpInputStream::Seek(int64_t offset, int origin) {
    int64_t target;
    switch (origin) {
        case Stream::kFromStart:
            target = offset;
            break;
        case Stream::kFromEnd:
            // Without a known size there is no end to count from, so the position stays.
            if (size_ < 0) return Tell();
            target = size_ + offset;
            break;
        case Stream::kFromCurrent:
            target = Tell() + offset;
            break;
        default:
            return Tell();
    }
    if (!cacheIn_) return Tell();
    if (target < 0) KUVO_THROW(InvalidArgException, kNoDetail, 0);
    int64_t position = Tell();
    // Going forward reads the bytes in between, which also fills the cache: 70000 bytes take reads
    // of 32768, 32768 and 4464. A target past the end stops at the end.
    if (target > position) {
        std::vector<char> scratch(32768);
        while (position < target) {
            int want = int(std::min<int64_t>(int64_t(scratch.size()), target - position));
            int got = Read(scratch.data(), want);
            position += got;
            if (got < want) break;
        }
    } else {
        // Going back moves the reader alone; received_ and the writer stay, so no byte is fetched
        // twice.
        cacheIn_->Seek(target, Stream::kFromStart);
    }
    return Tell();
}

void PDHttpInputStream::GetURL(URL& url) { url = url_; }

}  // namespace kuvo
