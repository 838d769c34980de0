#pragma once
// An input stream over bytes in memory (for example a Buffer wrapping data of a file header).
// The bytes are not copied and must outlive the stream.
#include "basic/simple/Buffer.h"
#include "basic/stream/Stream.h"

namespace kuvo {

class MemoryInputStream : public InputStream {
public:
    MemoryInputStream(const void* data, uint64_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}
    explicit MemoryInputStream(const Buffer& buffer) : MemoryInputStream(buffer.GetData(), buffer.GetSize()) {}

    int Read(void* buffer, int count) override;
    int64_t Tell() override { return int64_t(position_); }
    int64_t GetSize() override { return int64_t(size_); }
    // Positions are kept within the bytes: before the start gives 0, beyond the end the end.
    int64_t Seek(int64_t offset, int origin) override;
    void GetURL(URL& url) override { url = URL(); }

private:
    const uint8_t* data_;
    uint64_t size_;
    uint64_t position_ = 0;
};

}  // namespace kuvo
