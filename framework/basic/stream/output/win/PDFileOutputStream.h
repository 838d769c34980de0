#pragma once
// Writing a file through a Win32 handle.
#include "basic/stream/FileStream.h"

namespace kuvo {

class PDFileOutputStream : public OutputStream, public FileStream {
public:
    PDFileOutputStream() = default;

    // Returns the number of bytes the file took; fewer than count when the system stopped
    // taking them without reporting an error. A failed write throws FileException kFileWriteFailed.
    int Write(const void* buffer, int count) override;
    // Creates the file named by the URL's text as it stands (an existing file is truncated),
    // sharing reading. Throws FileException kFileAlreadyOpen when already open, IOException when the file
    // cannot be created.
    virtual void Open(const URL& url);
};

}  // namespace kuvo
