#pragma once
// Reads data enciphered by EncipherOutputStream: whole 8-byte blocks are read from the source
// and deciphered, and the plain bytes are served with positioning. A long read is deciphered
// straight in the caller's buffer; the blocks of shorter reads are kept until the position
// passes them. Going back before them deciphers again from the source. A zero key passes the
// source's bytes through unchanged.
#include <vector>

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
    // source passes to the caller (it is not taken for the end of the data) and leaves the
    // position where it was.
    int Read(void* buffer, int count) override;
    int64_t Tell() override;
    // The size of the enciphered data, from where it begins to the end of the source.
    int64_t GetSize() override;
    int64_t Seek(int64_t offset, int origin) override;
    void GetURL(URL& url) override { source_->GetURL(url); }

private:
    bool Plain() const { return keyLow_ == 0 && keyHigh_ == 0; }
    // Reads and deciphers the blocks holding the next count bytes (at most one step) into the
    // kept blocks, which then begin at the present end. False at the end of the source.
    bool Fill(uint64_t count);
    // Reads up to count bytes (a multiple of 8) from the source into out; on a failure of the
    // source the source is set back to the present end and the failure passes on.
    uint64_t ReadSource(uint8_t* out, uint64_t count);
    int ReadBlocks(uint8_t* out, uint64_t count);
    void SkipTo(uint64_t target);
    // A position before the kept blocks: later reads decipher again from the source, from the
    // block holding the position.
    void Rewind();

    InputStream* source_;
    DesCipher cipher_;
    uint32_t keyLow_;
    uint32_t keyHigh_;
    std::vector<uint8_t> kept_;  // plain bytes from keptStart_ to deciphered_
    uint64_t keptStart_ = 0;
    uint64_t deciphered_ = 0;  // plain bytes from the start that have been read from the source
    uint64_t position_ = 0;
    int64_t start_;
};

}  // namespace kuvo
