#pragma once
// Reads a document from a web server as an input stream: one GET request through WinINet; the
// received bytes go to a cache file so that a reader can seek back without new traffic.
#include <windows.h>
// windows.h first: wininet.h needs its types.
#include <wininet.h>

#include <memory>

#include "basic/simple/Mutex.h"
#include "basic/stream/Stream.h"

namespace kuvo {

class FileInputStream;
class FileOutputStream;

class PDHttpInputStream : public InputStream {
public:
    // Only the cached mode (buffered false) is provided: every stream of the suite uses it.
    PDHttpInputStream(bool buffered, uint32_t capacity);
    ~PDHttpInputStream() override;

    // Reads until count bytes have arrived or the response body has ended (the server closed
    // the connection or its Content-Length was reached); fewer than count means the end.
    int Read(void* buffer, int count) override;
    // Sends the request. Throws OSException when the server cannot be reached and when it answers
    // with any status other than 200; the stream is closed then.
    virtual void Open(const URL& url);
    int64_t Tell() override;
    // The Content-Length, -1 while the server sent none and the body has not ended.
    int64_t GetSize() override;
    // Origins as every stream has them; from the end means size + offset. A target beyond what
    // was received is reached by reading on.
    int64_t Seek(int64_t offset, int origin) override;
    void GetURL(URL& url) override;
    void Close();
    bool EndOfData() const { return endOfData_; }

protected:
    URL url_;

private:
    // Reads from the network until count bytes or the end of the body; appends them to the cache.
    int ReadNetwork(char* buffer, int count);

    HINTERNET client_ = nullptr;
    HINTERNET connection_ = nullptr;
    HINTERNET request_ = nullptr;
    int64_t size_ = 0;
    int64_t contentLength_ = -1;
    int64_t received_ = 0;
    bool bodyEnded_ = false;
    bool endOfData_ = false;
    URL cacheURL_;
    std::unique_ptr<FileOutputStream> cacheOut_;
    std::unique_ptr<FileInputStream> cacheIn_;
    Mutex lock_;
    bool buffered_;
};

}  // namespace kuvo
