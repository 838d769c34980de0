#pragma once
// The portable file input stream: reads under the stream's lock and opens "file:" URLs.
#include "basic/stream/input/win/PDFileInputStream.h"

namespace kuvo {

class FileInputStream : public PDFileInputStream {
public:
    FileInputStream() = default;
    // Opens at once; the exception of a failed Open leaves the constructor.
    explicit FileInputStream(const URL& url) { Open(url); }

    int Read(void* buffer, int count) override;
    // Opens the local path of the URL and, once open, records the URL as given.
    void Open(const URL& url) override;
};

}  // namespace kuvo
