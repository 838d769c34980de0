#pragma once
// The portable file stream: the Win32 stream's operations under the stream's own lock, and the
// location it was opened on.
#include "basic/simple/Mutex.h"
#include "basic/stream/win/PDFileStream.h"

namespace kuvo {

class FileStream : public PDFileStream {
public:
    FileStream() = default;

    int64_t Tell() override;
    int64_t GetSize() override;
    int64_t Seek(int64_t offset, int origin) override;
    void GetURL(URL& url) override { url = url_; }

protected:
    Mutex lock_;
    URL url_;
};

}  // namespace kuvo
