#pragma once
// A stream over a Win32 file handle: position and size.
#include <windows.h>

#include "basic/stream/Stream.h"

namespace kuvo {

class PDFileStream : public virtual Stream {
public:
    PDFileStream() = default;
    ~PDFileStream() override;
    PDFileStream(const PDFileStream&) = delete;
    PDFileStream& operator=(const PDFileStream&) = delete;

    int64_t Tell() override;
    int64_t GetSize() override;
    int64_t Seek(int64_t offset, int origin) override;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

protected:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace kuvo
