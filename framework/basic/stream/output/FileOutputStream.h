#pragma once
// The portable file output stream: writes under the stream's lock and opens "file:" URLs.
#include "basic/stream/output/win/PDFileOutputStream.h"

namespace kuvo {

class FileOutputStream : public PDFileOutputStream {
public:
    FileOutputStream() = default;
    // Creates the file at once; the exception of a failed Open leaves the constructor.
    explicit FileOutputStream(const URL& url) { Open(url); }

    int Write(const void* buffer, int count) override;
    // Creates the file at the local path of the URL and, once open, records the URL as given.
    void Open(const URL& url) override;
};

}  // namespace kuvo
