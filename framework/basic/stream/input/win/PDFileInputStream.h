#pragma once
// Reading a file through a Win32 handle.
#include "basic/stream/FileStream.h"

namespace kuvo {

class PDFileInputStream : public InputStream, public FileStream {
public:
    PDFileInputStream() = default;

    int Read(void* buffer, int count) override;
    // Opens the file named by the URL's text as it stands, for reading, sharing reading and
    // writing. Throws FileException kFileAlreadyOpen when already open, kFileCannotOpen when the file cannot
    // be opened.
    virtual void Open(const URL& url);
};

}  // namespace kuvo
