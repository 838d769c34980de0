#pragma once
// Reads data enciphered by EncipherOutputStream: whole 8-byte blocks are read from the source,
// deciphered once and kept, and the plain bytes are served with positioning. A zero key
// passes the source's bytes through unchanged.
#include "basic/simple/Buffer.h"
#include "basic/simple/DesCipher.h"
#include "basic/stream/Stream.h"

namespace kuvo {

class DecipherInputStream : public InputStream {
public:
    // The source is not owned and must outlive the stream; the enciphered data begins at the
    // source's position now.
    DecipherInputStream(InputStream* source, uint32_t keyLow, uint32_t keyHigh);
    ~DecipherInputStream() override = default;
    DecipherInputStream(const DecipherInputStream&) = delete;
    DecipherInputStream& operator=(const DecipherInputStream&) = delete;

    // A null buffer skips: the bytes are deciphered and the position moves. A failure of the
    // source passes to the caller (it is not taken for the end of the data).
    int Read(void* buffer, int count) override;
    int64_t Tell() override;
    // The size of the enciphered data, from where it begins to the end of the source.
    int64_t GetSize() override;
    int64_t Seek(int64_t offset, int origin) override;
    void GetURL(URL& url) override { source_->GetURL(url); }

private:
    bool Plain() const { return keyLow_ == 0 && keyHigh_ == 0; }
    // Deciphers blocks until the plain text reaches end (raised to a block) or the source ends.
    void Fill(uint64_t end);
    void SkipTo(uint64_t target);

    InputStream* source_;
    DesCipher cipher_;
    uint32_t keyLow_;
    uint32_t keyHigh_;
    BufferList plain_;
    uint64_t buffered_ = 0;
    uint64_t position_ = 0;
    int64_t start_;
};

}  // namespace kuvo
