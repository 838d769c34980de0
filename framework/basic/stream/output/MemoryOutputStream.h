#pragma once
// A growable output stream in memory; its bytes stay available until the stream is destroyed.
#include <vector>

#include "basic/stream/Stream.h"

namespace kuvo {

class MemoryOutputStream : public OutputStream {
public:
    MemoryOutputStream() = default;

    // Writes at the position, overwriting and then growing the bytes. Throws MemoryException
    // when no memory is left.
    int Write(const void* buffer, int count) override;
    int64_t Tell() override { return int64_t(position_); }
    int64_t GetSize() override { return int64_t(bytes_.size()); }
    // Positions are kept within the bytes written: before the start gives 0, beyond the end the
    // end.
    int64_t Seek(int64_t offset, int origin) override;
    void GetURL(URL& url) override { url = URL(); }

    const uint8_t* GetData() const { return bytes_.data(); }
    const std::vector<uint8_t>& GetBytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t position_ = 0;
};

}  // namespace kuvo
